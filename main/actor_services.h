#pragma once
// The actors of the running game. Until the player code exists, the demo act's figure stands in for
// the player: at the start of play it gets an actor at its content position, which follows the item
// every update and which the player cameras are set up to follow.

// Registers the steps and the update hook; 1 on success. After the model hooks.
int InstallActorServices();
