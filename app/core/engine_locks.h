#pragma once
// Process-wide locks and the quit flag.
#include <atomic>
#include <cstdint>

#include "app/core/sync.h"

// Held by the main loop while it runs a frame, released only while it sleeps. Other threads
// take it around every change of model instances, texture-table entries and device textures
// that a frame may read. Re-entrant on one thread.
extern CriticalSection GlobalFrameLock;

// Held around writes into device-object memory (lock, fill and unlock of one texture level).
extern CriticalSection DeviceDataLock;

// The map access lock: held by the game update, the checkpoint respawn, the play reset, the AI start
// and shut-down, the map's destruction, every navigation-mesh build, the editor exports and the
// editor's map messages.
extern CriticalSection MapLock;

// Set to non-zero when the program shuts down; background loops poll it.
extern std::atomic<int32_t> QuitFlag;
