#pragma once
// What the game asks of the actor table (ai/actors/) from above it. The player's actor: once the player's character
// exists and the current area's "Initial" list names the act's NPC definition "Marra", the player code spawns it
// through the player's services: the actor table's player pawn (running id 100, named "Marra") driving the player's
// character, with the act's pistol and ZEPT as its starting items; it follows its character every update, the
// player cameras are set up to follow it, and the table is reset when play ends. The table's actor pass runs in the
// "AI Update" phase, its pending scripted requests are applied at the frame's end ("Update Always"), and its actor
// block is the checkpoint's AI section.

// Fills the player services' actor entries, the table's character hooks, the phase hooks and the checkpoint
// section; 1 on success.
int InstallActorServices();

// No counted actor (the player, bullets, grenades and gun turrets left out) stands alive in the region or in a
// region one door away from it; region -1 (outside every region) stands alone. The door scanners' test of the
// region behind a door, and the actor half of the "Wait for Region Load" key's test.
int RegionClearOfActors(int region);
