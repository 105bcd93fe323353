#include "app/core/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "app/core/engine_locks.h"

namespace {

struct Probe {
    char name[32];
    size_t stackSize;
    unsigned csr;
    float denormalProduct;
    void* argument;
    std::atomic<int> ran{0};
};

uint32_t ProbeThread(void* argument) {
    Probe& p = *static_cast<Probe*>(argument);
    pthread_getname_np(pthread_self(), p.name, sizeof(p.name));
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &p.stackSize);
    pthread_attr_destroy(&attr);
#if defined(__SSE__) || defined(__x86_64__)
    p.csr = _mm_getcsr();
#endif
    volatile float tiny = 1e-30f;
    p.denormalProduct = tiny * 1e-10f;  // 1e-40 is denormal: flushed to 0 under FTZ
    p.argument = argument;
    p.ran.store(1);
    return 77;
}

NamedThreadDesc ProbeDesc(Probe* p, const char* name, uint32_t stack, uint32_t flags = 0) {
    NamedThreadDesc d{};
    d.flags = flags;
    d.name = name;
    d.tag = 9;
    d.stackSize = stack;
    d.argument = p;
    d.function = ProbeThread;
    d.priority = kThreadPriorityNormal;
    return d;
}

}  // namespace

TEST(NamedThread, StartsWithNameArgumentStackAndFlushToZero) {
    struct Case {
        const char* name;
        uint32_t stack;
        const char* expectedName;
        size_t minStack;
    } cases[] = {
        {"CreateModelThread", 0, "CreateModelThre", 0x40000},  // 15 characters reach the system
        {"ZWNetwork", 0x80000, "ZWNetwork", 0x80000},
    };
    for (const Case& c : cases) {
        Probe p;
        NamedThreadHandle t = StartNamedThread(ProbeDesc(&p, c.name, c.stack));
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(NamedThreadTag(t), 9);
        EXPECT_EQ(JoinNamedThread(t), 77u);
        EXPECT_STREQ(p.name, c.expectedName);
        EXPECT_GE(p.stackSize, c.minStack) << c.name;
        EXPECT_EQ(p.argument, &p);
        EXPECT_EQ(p.denormalProduct, 0.0f) << c.name;
#if defined(__SSE__) || defined(__x86_64__)
        EXPECT_EQ(p.csr & 0x8040u, 0x8040u) << c.name;
#endif
    }
}

TEST(NamedThread, SuspendedThreadRunsOnlyAfterResume) {
    Probe p;
    NamedThreadHandle t = StartNamedThread(ProbeDesc(&p, "ThreadSoundWork", 0, kThreadStartSuspended));
    ASSERT_NE(t, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(p.ran.load(), 0);
    EXPECT_EQ(ResumeNamedThread(t), 1);
    EXPECT_EQ(ResumeNamedThread(t), 0);  // already running
    EXPECT_EQ(JoinNamedThread(t), 77u);
    EXPECT_EQ(p.ran.load(), 1);
}

TEST(NamedThread, RefusesDescriptorWithoutFunction) {
    NamedThreadDesc d{};
    d.name = "Nothing";
    EXPECT_EQ(StartNamedThread(d), nullptr);
    EXPECT_EQ(ResumeNamedThread(nullptr), 0);
    EXPECT_EQ(JoinNamedThread(nullptr), 0u);
}

TEST(NamedThread, RefusedPriorityStillStartsThread) {
    Probe p;
    NamedThreadDesc d = ProbeDesc(&p, "High", 0);
    d.priority = kThreadPriorityHighest;  // usually refused without privileges
    NamedThreadHandle t = StartNamedThread(d);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(JoinNamedThread(t), 77u);
}

TEST(PerformanceCounter, AdvancesAtItsFrequencyAndIsNeverZero) {
    const uint64_t f = ReadPerformanceFrequency();
    ASSERT_GT(f, 0u);
    const uint64_t a = ReadPerformanceCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t b = ReadPerformanceCounter();
    EXPECT_NE(a, 0u);
    EXPECT_GE(b - a, f / 50);  // at least the 20 ms slept
    EXPECT_NE(ReadPerformanceCounterLow(), 0u);
    const uint32_t low = ReadPerformanceCounterLow();
    EXPECT_LT(static_cast<uint32_t>(ReadPerformanceCounter()) - low, static_cast<uint32_t>(f));
}

TEST(ProcessorCoreCount, IsPositiveAndStable) {
    EXPECT_GE(ProcessorCoreCount(), 1);
    EXPECT_EQ(ProcessorCoreCount(), ProcessorCoreCount());
}

TEST(EngineLocks, FrameLockIsReentrantAndExcludesOtherThreads) {
    ScopedLock outer(GlobalFrameLock);
    ASSERT_TRUE(GlobalFrameLock.TryEnter());
    GlobalFrameLock.Leave();
    bool other = true;
    std::thread([&] { other = GlobalFrameLock.TryEnter(); if (other) GlobalFrameLock.Leave(); }).join();
    EXPECT_FALSE(other);
}

// The main loop's hold is let go for a scope on its own thread and taken back after; on any other thread, or when
// the loop does not hold it, the scope leaves the lock as it is.
TEST(EngineLocks, FrameLockLetGoFreesOnlyTheLoopsOwnHoldForItsScope) {
    auto otherThreadTakes = [] {
        bool took = false;
        std::thread([&] { took = GlobalFrameLock.TryEnter(); if (took) GlobalFrameLock.Leave(); }).join();
        return took;
    };
    GlobalFrameLock.Enter();
    MarkLoopFrameLockHold(true);
    {
        FrameLockLetGo letGo;
        EXPECT_TRUE(otherThreadTakes());
    }
    EXPECT_FALSE(otherThreadTakes());
    MarkLoopFrameLockHold(false);
    {
        FrameLockLetGo letGo;  // a scoped hold, not the loop's
        EXPECT_FALSE(otherThreadTakes());
    }
    GlobalFrameLock.Leave();
}
