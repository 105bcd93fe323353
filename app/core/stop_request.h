#pragma once
// A stop of the game asked from outside (SIGTERM, SIGINT). The signal handler only sets a flag; the
// main loop, the level scripts' count hook and the movie interpreter's action loop read it and end
// their work, so that the game leaves by its normal end path even from inside a long frame.
#include <atomic>
#include <cstdint>

// The signal that asked for the stop; 0 while none did. Lock-free, so the handler may store it.
extern std::atomic<int32_t> GameStopSignal;

inline bool GameStopRequested() { return GameStopSignal.load(std::memory_order_relaxed) != 0; }

// Installs the handlers of SIGTERM and SIGINT; 1 on success. A second signal while a stop is
// already asked ends the process at once, as the signal would without a handler.
int InstallGameStopHandlers();
