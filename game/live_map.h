#pragma once
// The one live map of the game: made at game initialisation, where the act loader is installed.

// Creates the live map unless one exists and installs the act file loader; returns 1.
int InitLiveMap();
// Frees the live map at shut-down.
void ShutdownLiveMap();
