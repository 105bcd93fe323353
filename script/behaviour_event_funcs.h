#pragma once
// Script functions that reach the characters' behaviour graphs.
#include "script/script_value_block.h"

// "ScriptSendBehaviourEvent" (s): turns an event name of the player's graph set into its event id
// and sends the event to the player's character; nothing while there is no player character or
// the name is no event.
void ScriptSendBehaviourEvent(ScriptValueBlock& args, ScriptValueBlock& results);
// Enters the functions in the game-function registry.
void RegisterBehaviourEventFuncs();
