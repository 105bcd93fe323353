#include "app/core/engine_locks.h"

// Constant-initialised, so static constructors of other files may already use them.
constinit CriticalSection GlobalFrameLock;
constinit CriticalSection DeviceDataLock;
constinit CriticalSection MapLock;
constinit std::atomic<int32_t> QuitFlag{0};

namespace {
thread_local bool t_loopHoldsFrameLock = false;
}

void MarkLoopFrameLockHold(bool held) { t_loopHoldsFrameLock = held; }

FrameLockLetGo::FrameLockLetGo() {
    if (!t_loopHoldsFrameLock) return;
    t_loopHoldsFrameLock = false;
    m_letGo = true;
    GlobalFrameLock.Leave();
}

FrameLockLetGo::~FrameLockLetGo() {
    if (!m_letGo) return;
    GlobalFrameLock.Enter();
    t_loopHoldsFrameLock = true;
}
