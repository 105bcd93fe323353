#pragma once
// The doors in the running game: the map's leaf-model seam filled with the model-instance table's
// services, the door assets' leaf models loaded at the start of play (the models the edges clone
// their leaves from), and the doors' motion reported on the console.

// Fills the seam and registers the game-flow steps and the door report; 1 on success.
int InstallDoorModelServices();
