#pragma once
// Process-wide locks and the quit flag.
#include <atomic>
#include <cstdint>

#include "app/core/sync.h"

// Held by the main loop while it runs a frame, released only while it sleeps. Other threads
// take it around every change of model instances, texture-table entries and device textures
// that a frame may read. Re-entrant on one thread.
extern CriticalSection GlobalFrameLock;

// The main loop marks the thread's hold of GlobalFrameLock while it has it (its own Enter, not a scoped one).
void MarkLoopFrameLockHold(bool held);
// For the length of a scope on the main loop's thread, its hold of GlobalFrameLock is let go, so that workers this
// thread waits for (a task list's Wait) can take the lock to finish; taken back at the end. Does nothing on any
// other thread, or while the loop does not hold the lock.
class FrameLockLetGo {
public:
    FrameLockLetGo();
    ~FrameLockLetGo();
    FrameLockLetGo(const FrameLockLetGo&) = delete;
    FrameLockLetGo& operator=(const FrameLockLetGo&) = delete;

private:
    bool m_letGo = false;
};

// Held around writes into device-object memory (lock, fill and unlock of one texture level).
extern CriticalSection DeviceDataLock;

// The map access lock: held by the game update, the checkpoint respawn, the play reset, the AI start
// and shut-down, the map's destruction, every navigation-mesh build, the editor exports and the
// editor's map messages.
extern CriticalSection MapLock;

// Set to non-zero when the program shuts down; background loops poll it.
extern std::atomic<int32_t> QuitFlag;
