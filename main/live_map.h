#pragma once
// The one live map of the game: made in the game-initialisation steps, where the act loader is
// installed, and freed in the shut-down steps.

// Registers the live map's set-up and take-down with the game flow; returns 1.
int RegisterLiveMapSteps();
