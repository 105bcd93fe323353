#pragma once
// Process start-up and shut-down in their fixed order, and the fatal-error exit.

// The whole program: start-up, main loop, shut-down. Returns the process exit code.
int QentaraMain(int argc, const char* const* argv);

// Releases the device, hides the window, shows the cursor, shows text in a box titled
// "Fatal Error" (stderr when headless) and ends the process with exit code 1.
[[noreturn]] void FatalError(const char* text);
// Called by FatalError before the box: the renderer's device release.
extern void (*FatalErrorReleaseDeviceHook)();

// Minimum-specification check: 0 when the processor lacks SSE2 (the caller ends the
// program); too little memory or a single core only print warnings.
int CheckMinimumSpecification();

// Runs each line of "zwStartup.txt" in the working folder as a console line, except the start-up words
// ("Map:", "Cam:", "Display:") that the game's initialisation reads from the file; the number of lines run,
// -1 when there is no such file.
int RunStartupConsoleFile(const char* path = "zwStartup.txt");
