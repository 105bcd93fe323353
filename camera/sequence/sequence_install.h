#pragma once
// The sequence player and the graph runner in the running game: the map's sequence and graph seams
// filled, the game's key handlers registered at game initialisation, the sequences of the current
// area stepped after the cameras in "Update3" and the graph scripts of the active regions run in
// "UP:GS". Install after the game cameras.

// 1 on success.
int InstallSequencePlayer();
