#pragma once
// The main loop: one engine frame per pass while the window is active (or with "nopause"),
// the global frame lock held except while sleeping.
#include <cstdint>

extern int32_t WindowActive;

// Runs until the window closes, QuitFlag is set, or maxFrames engine frames have run (0: no
// limit). Typed console lines from a terminal on standard input run between frames. Returns
// the number of engine frames run.
uint32_t RunMainLoop(uint32_t maxFrames, int noPause);

// "qenta.atframe N LINE": LINE runs as a console line before the main loop's engine frame N (0 the first), so
// that one run shows several settings or views in turn. Lines of one frame run in the order given; a line for a
// frame already run runs before the next. RunMainLoop forgets what is left when it returns.
int ScheduleFrameConsoleLine(uint32_t frame, const char* line);
// Runs the scheduled lines due before frame (RunMainLoop calls it); the number run.
int RunDueFrameConsoleLines(uint32_t frame);
void ClearFrameConsoleLines();

// Drains the window's events into the window state and the input layer; also pumped by
// long start-up work such as the loading screen so the window stays responsive.
void HandleEvents();
