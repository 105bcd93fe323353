#pragma once
// Where the running game drives the player: game initialisation and every play reset reset the machine and the
// record, the start of play and a respawn put the machine back to wait for the player (a respawn into Abort), and
// the player's slot of the in-game update ("UpdatePlay_Player") spawns the player actor once the act's start and
// the character allow it, runs the actions asked for on the console, settles the automatic transitions and runs the
// fire gate's frame.
// "qenta.playeraction NAME" asks for an action by name and prints the transitions it made or its refusal.
#include <cstdint>

struct CharacterStepInput;
struct PlayerCharacterInput;

// Whether "qenta.playerstates" is on: the player's trace lines (state changes, regions, aim on a person) print.
bool PlayerStatesTraced();
// The player's slot of one in-game update of dt seconds.
void UpdatePlayerSlot(float dt);
// The play reset: the actor released, the machine reset, the record back to its construction values.
void ResetPlayerForPlay();
// Queues an action for the next slot, as the console command does; 0 for an unknown name or a full queue.
int QueuePlayerAction(const char* name);
// Registers the steps, the phase hook and the console command; gives the gun and device cameras their
// least-form driver once the cameras exist. 1 on success.
int InstallPlayer();
// The character's stick pair, requests and button bytes from the player's input of the last frame, and the water
// hold's two bytes: the limp toggle latched by a press of button 10 (the hold's move clears it), and the
// pistol byte, the quick slot while the player chooses one (choosingQuickSlot), else -1.
void FillPlayerStepInput(const PlayerCharacterInput& input, bool choosingQuickSlot, int32_t quickSlot,
                         CharacterStepInput& in);
