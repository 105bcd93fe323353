#pragma once
// The actors of the running game in their least form until the AI actors exist: the player actor. Once the player's
// character exists and the current area's "Initial" list names the act's NPC definition "Marra", the player code
// spawns it through the player's services: an actor of the actor table (running id 100, named "Marra") driving the
// player's character, with the act's pistol and ZEPT as its starting items; it follows its character every update,
// the player cameras are set up to follow it, and it goes when play ends.

// Fills the player services' actor entries and registers the steps and the update hook; 1 on success.
int InstallActorServices();
