#pragma once
// Script functions that reach the characters' behaviour graphs.
#include "script/script_value_block.h"

// "ScriptSendBehaviourEvent" (s): turns an event name of the player's graph set into its event id
// and sends the event to the player's character; nothing while there is no player character or
// the name is no event.
void ScriptSendBehaviourEvent(ScriptValueBlock& args, ScriptValueBlock& results);
// (b) The cover actions the player's character could take at its last step: the forward
// traverse, the vault and the lateral move to the next cover. False without a player character,
// while it is out of the world or while it is not in cover.
void script_MarraSprintFromCoverAvailable(ScriptValueBlock& args, ScriptValueBlock& results);
void script_MarraCoverVaultAvailable(ScriptValueBlock& args, ScriptValueBlock& results);
void script_MarraLateralCoverAvailable(ScriptValueBlock& args, ScriptValueBlock& results);
// Enters the functions in the game-function registry.
void RegisterBehaviourEventFuncs();
