#pragma once
// One running copy per user: an flock'ed lock file named after "VLLauncherAppMutex" in the
// user's runtime folder. The system drops the lock when the process ends, however it ends,
// so a crashed run never blocks the next.

// 1 when this process now holds the lock, 0 when another process holds it, -1 when the lock
// file cannot be made (reported; the caller may run anyway).
int AcquireSingleInstance(const char* folder = nullptr);
void ReleaseSingleInstance();
const char* SingleInstanceLockPath();
