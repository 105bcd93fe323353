#pragma once
// PhysicsWorldLock: the one lock between the physics world and the threads that use it. Readers
// (queries) enter the section, count themselves and leave it at once, so they run in parallel;
// a writer (a step phase, an add, a removal, a filter or motion change) keeps the section and
// waits, yielding, until no reader is counted, so it works alone and no new reader starts.
//
// The writing thread may take the writer side again and may read inside its own write (the
// section is re-entrant). A thread counted as a reader must not take the writer side before it
// has ended its read: the writer would wait for itself.
#include <atomic>
#include <cstdint>

#include "app/core/sync.h"

class PhysicsWorldLock {
public:
    void BeginWrite();
    void EndWrite();
    void BeginRead();
    void EndRead();
    // 1 and counted as a reader when no writer holds or is taking the section; else 0 at once,
    // with the count unchanged.
    int TryBeginRead();

    int32_t ReaderCount() const { return m_readers.load(); }
    // Passes writers made waiting for readers (the yields), since program start.
    uint64_t WriterWaitPasses() const { return m_waitPasses.load(); }

private:
    CriticalSection m_section;
    std::atomic<int32_t> m_readers{0};
    std::atomic<uint64_t> m_waitPasses{0};
};

// The game's lock, set up before any other static code runs its physics.
PhysicsWorldLock& GetPhysicsWorldLock();

// reader non-zero: the reader side; zero: the writer side.
void BeginPhysicsAccess(int reader);
void EndPhysicsAccess(int reader);
int TryBeginPhysicsRead();

// Scope guards over the game's lock.
class PhysicsWriteScope {
public:
    PhysicsWriteScope() { GetPhysicsWorldLock().BeginWrite(); }
    ~PhysicsWriteScope() { GetPhysicsWorldLock().EndWrite(); }
    PhysicsWriteScope(const PhysicsWriteScope&) = delete;
    PhysicsWriteScope& operator=(const PhysicsWriteScope&) = delete;
};

class PhysicsReadScope {
public:
    PhysicsReadScope() { GetPhysicsWorldLock().BeginRead(); }
    ~PhysicsReadScope() { GetPhysicsWorldLock().EndRead(); }
    PhysicsReadScope(const PhysicsReadScope&) = delete;
    PhysicsReadScope& operator=(const PhysicsReadScope&) = delete;
};
