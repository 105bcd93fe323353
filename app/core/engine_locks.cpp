#include "app/core/engine_locks.h"

// Constant-initialised, so static constructors of other files may already use them.
constinit CriticalSection GlobalFrameLock;
constinit CriticalSection DeviceDataLock;
constinit CriticalSection MapLock;
constinit std::atomic<int32_t> QuitFlag{0};
