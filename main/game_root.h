#pragma once
// The composition root of the game: every subsystem's hooks, services and flow steps.

// Fills the engine frame's, the game flow's and every subsystem's seams; called once before start-up.
void InstallGameSubsystems();
