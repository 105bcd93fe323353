#pragma once
// The main loop: one engine frame per pass while the window is active (or with "nopause"),
// the global frame lock held except while sleeping.
#include <cstdint>

extern int32_t WindowActive;

// Runs until the window closes, QuitFlag is set, or maxFrames engine frames have run (0: no
// limit). Typed console lines from a terminal on standard input run between frames. Returns
// the number of engine frames run.
uint32_t RunMainLoop(uint32_t maxFrames, int noPause);

// Drains the window's events into the window state and the input layer; also pumped by
// long start-up work such as the loading screen so the window stays responsive.
void HandleEvents();
