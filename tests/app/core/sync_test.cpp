#include "app/core/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Runs f on a thread of its own and waits for it.
template <class F>
auto OnOtherThread(F f) {
    decltype(f()) result{};
    std::thread t([&] { result = f(); });
    t.join();
    return result;
}

TEST(ReadWriteLock, ReadersShareTheLockAndTryReadFailsAtOnceWhileAnotherThreadWrites) {
    ReadWriteLock lock;
    {
        ScopedReadLock read(lock);
        EXPECT_TRUE(OnOtherThread([&] {
            ScopedReadLock second(lock);  // would wait for ever if readers excluded each other
            return ScopedTryReadLock(lock).Held();
        }));
    }
    {
        ScopedWriteLock write(lock);
        EXPECT_FALSE(OnOtherThread([&] { return ScopedTryReadLock(lock).Held(); }));
    }
    EXPECT_TRUE(OnOtherThread([&] { return ScopedTryReadLock(lock).Held(); })) << "the writer left";
}

TEST(ReadWriteLock, WritingThreadReentersToWriteAndToRead) {
    ReadWriteLock lock;
    auto otherMayRead = [&] { return OnOtherThread([&] { return ScopedTryReadLock(lock).Held(); }); };
    lock.EnterWrite();
    lock.EnterWrite();
    {
        ScopedReadLock read(lock);
        ScopedTryReadLock again(lock);
        EXPECT_TRUE(again.Held());
    }
    lock.LeaveWrite();
    EXPECT_FALSE(otherMayRead()) << "still written at depth one";
    lock.LeaveWrite();
    EXPECT_TRUE(otherMayRead());

    // A read begun inside the write outlasts it as an ordinary read: others read beside it, a
    // writer waits for its end.
    lock.EnterWrite();
    lock.EnterRead();
    lock.LeaveWrite();
    EXPECT_TRUE(otherMayRead());
    std::atomic<bool> readEnded{false};
    std::thread writer([&] {
        ScopedWriteLock write(lock);
        EXPECT_TRUE(readEnded.load()) << "the writer got in beside a reader";
    });
    readEnded = true;
    lock.LeaveRead();
    writer.join();
}

// Readers and writers on several threads: a writer never meets anyone inside.
TEST(ReadWriteLock, WritersAreAloneUnderLoad) {
    ReadWriteLock lock;
    std::atomic<int> readers{0}, writers{0}, faults{0};
    int shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if ((i + t) % 4 == 0) {
                    ScopedWriteLock write(lock);
                    if (writers.fetch_add(1) != 0 || readers.load() != 0) faults.fetch_add(1);
                    ++shared;
                    writers.fetch_sub(1);
                } else {
                    ScopedReadLock read(lock);
                    readers.fetch_add(1);
                    if (writers.load() != 0) faults.fetch_add(1);
                    readers.fetch_sub(1);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(shared, 4 * 500);
}

}  // namespace
