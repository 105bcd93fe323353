#pragma once
// The doors in the running game: the map's leaf-model seam filled with the model-instance table's
// services, the door assets' leaf models loaded at the start of play (the models the edges clone
// their leaves from), and the demo's door cycle.

// Fills the seam and registers the game-flow steps and the door cycle; 1 on success.
int InstallDoorModelServices();

// The demo's door cycle: every `updates` game updates of play the first set-up door of the current
// area changes its target between shut and open (0 switches the cycle off). 120 (4 s) by default.
void SetDemoDoorCyclePeriod(int updates);
