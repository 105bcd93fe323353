#include "physics/physics_lock.h"

PhysicsWorldLock& GetPhysicsWorldLock() {
    static PhysicsWorldLock lock;
    return lock;
}

void BeginPhysicsAccess(int reader) {
    if (reader) GetPhysicsWorldLock().EnterRead();
    else GetPhysicsWorldLock().EnterWrite();
}

void EndPhysicsAccess(int reader) {
    if (reader) GetPhysicsWorldLock().LeaveRead();
    else GetPhysicsWorldLock().LeaveWrite();
}

int TryBeginPhysicsRead() { return GetPhysicsWorldLock().TryEnterRead() ? 1 : 0; }
