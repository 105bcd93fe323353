#pragma once
// PhysicsWorldLock: the one lock between the physics world and the threads that use it. Queries read;
// a step phase, an add, a removal, a filter or motion change writes (see ReadWriteLock: readers run in
// parallel, a writer alone, and no new reader starts while a writer waits).
#include "app/core/sync.h"

using PhysicsWorldLock = ReadWriteLock;

// The game's lock, set up before any other static code runs its physics.
PhysicsWorldLock& GetPhysicsWorldLock();

// reader non-zero: the reader side; zero: the writer side.
void BeginPhysicsAccess(int reader);
void EndPhysicsAccess(int reader);
int TryBeginPhysicsRead();

// Scope guards over the game's lock.
class PhysicsWriteScope {
public:
    PhysicsWriteScope() { GetPhysicsWorldLock().EnterWrite(); }
    ~PhysicsWriteScope() { GetPhysicsWorldLock().LeaveWrite(); }
    PhysicsWriteScope(const PhysicsWriteScope&) = delete;
    PhysicsWriteScope& operator=(const PhysicsWriteScope&) = delete;
};

class PhysicsReadScope {
public:
    PhysicsReadScope() { GetPhysicsWorldLock().EnterRead(); }
    ~PhysicsReadScope() { GetPhysicsWorldLock().LeaveRead(); }
    PhysicsReadScope(const PhysicsReadScope&) = delete;
    PhysicsReadScope& operator=(const PhysicsReadScope&) = delete;
};
