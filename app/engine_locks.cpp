#include "app/engine_locks.h"

// Constant-initialised, so static constructors of other files may already use them.
constinit CriticalSection GlobalFrameLock;
constinit CriticalSection DeviceDataLock;
constinit std::atomic<int32_t> QuitFlag{0};
