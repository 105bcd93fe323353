#include "physics/physics_lock.h"

#include <thread>

void PhysicsWorldLock::BeginWrite() {
    m_section.Enter();
    while (m_readers.load(std::memory_order_acquire) != 0) {
        m_waitPasses.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::yield();
    }
}

void PhysicsWorldLock::EndWrite() { m_section.Leave(); }

void PhysicsWorldLock::BeginRead() {
    m_section.Enter();
    m_readers.fetch_add(1, std::memory_order_acq_rel);
    m_section.Leave();
}

void PhysicsWorldLock::EndRead() { m_readers.fetch_sub(1, std::memory_order_acq_rel); }

int PhysicsWorldLock::TryBeginRead() {
    if (!m_section.TryEnter()) return 0;
    m_readers.fetch_add(1, std::memory_order_acq_rel);
    m_section.Leave();
    return 1;
}

PhysicsWorldLock& GetPhysicsWorldLock() {
    static PhysicsWorldLock lock;
    return lock;
}

void BeginPhysicsAccess(int reader) {
    if (reader) GetPhysicsWorldLock().BeginRead();
    else GetPhysicsWorldLock().BeginWrite();
}

void EndPhysicsAccess(int reader) {
    if (reader) GetPhysicsWorldLock().EndRead();
    else GetPhysicsWorldLock().EndWrite();
}

int TryBeginPhysicsRead() { return GetPhysicsWorldLock().TryBeginRead(); }
