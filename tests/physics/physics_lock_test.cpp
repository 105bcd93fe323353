#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "physics_fixture.h"

namespace {

using PhysicsLockTest = PhysicsFixture;

TEST(PhysicsWorldLock, WriterWithoutReadersEntersAtOnceAndMayReenter) {
    PhysicsWorldLock lock;
    uint64_t before = lock.WriterWaitPasses();
    lock.EnterWrite();
    lock.EnterWrite();
    lock.EnterRead();  // the writing thread may read inside its write
    EXPECT_EQ(lock.ReaderCount(), 1);
    lock.LeaveRead();
    lock.LeaveWrite();
    lock.LeaveWrite();
    EXPECT_EQ(lock.WriterWaitPasses(), before);
}

TEST(PhysicsWorldLock, TryReadFailsWhileAWriterHoldsTheSection) {
    PhysicsWorldLock lock;
    lock.EnterWrite();
    int got = -1;
    std::thread([&] { got = lock.TryEnterRead(); }).join();
    EXPECT_EQ(got, 0);
    EXPECT_EQ(lock.ReaderCount(), 0);
    lock.LeaveWrite();
    std::thread([&] { got = lock.TryEnterRead(); }).join();
    EXPECT_EQ(got, 1);
    EXPECT_EQ(lock.ReaderCount(), 1);
    lock.LeaveRead();
}

TEST(PhysicsWorldLock, WaitingWriterHoldsOffNewReadersUntilOldOnesEnd) {
    PhysicsWorldLock lock;
    lock.EnterRead();  // an older reader
    std::atomic<int> wrote{0};
    std::thread writer([&] {
        lock.EnterWrite();
        wrote = 1;
        lock.LeaveWrite();
    });
    while (lock.WriterWaitPasses() == 0) std::this_thread::yield();
    int newReader = -1;
    std::thread([&] { newReader = lock.TryEnterRead(); }).join();
    EXPECT_EQ(newReader, 0);  // the writer holds the section while it waits
    EXPECT_EQ(wrote.load(), 0);
    lock.LeaveRead();
    writer.join();
    EXPECT_EQ(wrote.load(), 1);
    EXPECT_EQ(lock.ReaderCount(), 0);
}

// Six threads cast rays as readers while a writer steps the world; a reader never runs during a
// writer and the writer waits for readers already counted.
TEST_F(PhysicsLockTest, ReadersOnSixThreadsCastRaysWhileWritersStep) {
    PhysWorld* w = GetPhysicsWorld();
    AddBody(PhysCreateBox(MakeVec3(10, 10, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f), 0);
    for (int i = 0; i < 8; ++i)
        AddBody(PhysCreateSphere(0.3f), kPhysMotionSphereInertia, MakeVec3(float(i) - 4.0f, 0, 2.0f + float(i)), 0);
    std::atomic<int> readers{0}, writers{0}, overlaps{0}, misses{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 300; ++k) {
                PhysicsReadScope read;
                readers.fetch_add(1);
                if (writers.load()) overlaps.fetch_add(1);
                PhysClosestRayCollector hit;
                float x = float((k + t * 7) % 17) - 8.0f;
                w->CastRay(PhysRayInput{MakeVec3(x, 1, 20), MakeVec3(x, 1, -5), 0}, hit);
                if (!hit.HasHit()) misses.fetch_add(1);
                if (writers.load()) overlaps.fetch_add(1);
                readers.fetch_sub(1);
            }
        });
    threads.emplace_back([&] {
        for (int k = 0; k < 200 && !stop; ++k) {
            PhysicsWriteScope write;
            writers.fetch_add(1);
            if (readers.load()) overlaps.fetch_add(1);
            {
                PhysicsWriteScope again;  // re-entry by the writing thread
                w->Step(1.0f / 60.0f);
            }
            if (readers.load()) overlaps.fetch_add(1);
            writers.fetch_sub(1);
        }
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(misses.load(), 0);  // the floor is always there
    EXPECT_EQ(GetPhysicsWorldLock().ReaderCount(), 0);
}

}  // namespace
