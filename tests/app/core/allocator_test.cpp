#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "app/core/engine_heap.h"

#if defined(__SANITIZE_ADDRESS__)
#define QENTARA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QENTARA_TEST_ASAN 1
#endif
#endif
#if QENTARA_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Keeps the compiler from pairing away an allocation and its release, and hides where the pointer came from: clang
// takes a pointer from operator new to differ from every other object and would fold an arena's slice comparing
// equal to the arena's own buffer.
template <class T>
T* Escape(T* p) {
    asm volatile("" : "+r"(p) : : "memory");
    return p;
}

bool AllZero(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

bool Inside(const void* p, const void* from, size_t size) {
    auto u = reinterpret_cast<uintptr_t>(p), f = reinterpret_cast<uintptr_t>(from);
    return u >= f && u < f + size;
}

constexpr size_t kHuge = size_t(1) << 46;

struct Form {
    const char* name;
    void* (*alloc)(size_t);
    void (*release)(void*);
    size_t alignment;
};

const Form kForms[] = {
    {"new", [](size_t n) { return ::operator new(n); }, [](void* p) { ::operator delete(p); }, 16},
    {"new[]", [](size_t n) { return ::operator new[](n); }, [](void* p) { ::operator delete[](p); }, 16},
    {"nothrow", [](size_t n) { return ::operator new(n, std::nothrow); }, [](void* p) { ::operator delete(p, std::nothrow); }, 16},
    {"nothrow[]", [](size_t n) { return ::operator new[](n, std::nothrow); }, [](void* p) { ::operator delete[](p); }, 16},
    {"aligned 64", [](size_t n) { return ::operator new(n, std::align_val_t(64)); },
     [](void* p) { ::operator delete(p, std::align_val_t(64)); }, 64},
    {"aligned[] 256", [](size_t n) { return ::operator new[](n, std::align_val_t(256)); },
     [](void* p) { ::operator delete[](p, std::align_val_t(256)); }, 256},
    {"aligned 4096 nothrow", [](size_t n) { return ::operator new(n, std::align_val_t(4096), std::nothrow); },
     [](void* p) { ::operator delete(p, std::align_val_t(4096), std::nothrow); }, 4096},
    {"EngineHeapAlloc", EngineHeapAlloc, EngineHeapFree, 16},
    {"EngineHeapAllocNoContext", EngineHeapAllocNoContext, EngineHeapFree, 16},
};

TEST(EngineHeap, EveryFormGivesAlignedZeroedCountedBlocks) {
    for (const Form& form : kForms) {
        for (size_t size : {size_t(0), size_t(1), size_t(17), size_t(1000), size_t(300000)}) {
            SCOPED_TRACE(testing::Message() << form.name << " size " << size);
            int64_t live = EngineGetAllocStats().liveBlocks;
            // Dirty freed memory first, so a reused block that is not cleared shows.
            for (int round = 0; round < 3; ++round) {
                uint8_t* p = static_cast<uint8_t*>(Escape(form.alloc(size)));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % form.alignment, 0u);
                EXPECT_TRUE(AllZero(p, size));
                EXPECT_EQ(EngineGetAllocStats().liveBlocks, live + 1);
                std::memset(p, 0xAB, size);
                form.release(p);
            }
            EXPECT_EQ(EngineGetAllocStats().liveBlocks, live);
        }
    }
}

TEST(EngineHeap, ExhaustionIsCountedAndReportedByEachForm) {
    EngineAllocStats before = EngineGetAllocStats();
    EXPECT_EQ(EngineHeapAlloc(kHuge), nullptr);
    EXPECT_EQ(EngineHeapAllocNoContext(kHuge), nullptr);
    EXPECT_EQ(::operator new(kHuge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](kHuge, std::align_val_t(64), std::nothrow), nullptr);
    EXPECT_THROW(Escape(::operator new(kHuge)), std::bad_alloc);
    EXPECT_THROW(Escape(::operator new[](SIZE_MAX)), std::bad_alloc);
    EngineAllocStats after = EngineGetAllocStats();
    EXPECT_EQ(after.failedAllocs - before.failedAllocs, 6);
    EXPECT_EQ(uint64_t(after.failedBytes - before.failedBytes), 5 * uint64_t(kHuge) + SIZE_MAX);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
}

TEST(EngineHeap, NullAndForeignReleasesAreHarmless) {
    EngineAllocStats before = EngineGetAllocStats();
    EngineHeapFree(nullptr);
    ::operator delete(nullptr);
    ::operator delete[](nullptr);
    uint8_t* block = static_cast<uint8_t*>(EngineHeapAlloc(256));
    EngineHeapFree(block + 64);  // not a block start: refused, not freed
    EXPECT_EQ(EngineGetAllocStats().badFrees, before.badFrees + 1);
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, before.liveBlocks + 1);
    FreeCountedBlock(reinterpret_cast<void**>(&block));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, before.liveBlocks);
}

// In a sanitizer build the padding, header and slack of every block are poisoned: the first byte past a new[],
// a vector or an engine-heap block is reported like one past a plain allocation.
TEST(EngineHeap, SanitizerSeesTheBytesAroundEveryBlock) {
#if QENTARA_TEST_ASAN
    for (size_t size : {size_t(0), size_t(1), size_t(13), size_t(16), size_t(100)}) {
        SCOPED_TRACE(size);
        uint8_t* a = Escape(new uint8_t[size]);
        if (size) {
            EXPECT_FALSE(__asan_address_is_poisoned(a + size - 1));
        }
        EXPECT_TRUE(__asan_address_is_poisoned(a + size));
        EXPECT_TRUE(__asan_address_is_poisoned(a - 1));
        delete[] a;
        uint8_t* h = static_cast<uint8_t*>(EngineHeapAllocAligned(size, 64));
        EXPECT_TRUE(__asan_address_is_poisoned(h + size));
        EngineHeapFree(h);
    }
    std::vector<int> v(5);
    EXPECT_TRUE(__asan_address_is_poisoned(v.data() + 5));
    uint8_t* a = Escape(new uint8_t[13]);
    volatile uint8_t* past = a + 13;
    EXPECT_DEATH(*past = 1, "use-after-poison");
    delete[] a;
#else
    GTEST_SKIP() << "needs a build with AddressSanitizer";
#endif
}

TEST(EngineHeap, CountersStayExactUnderSeveralThreads) {
    constexpr int kThreads = 8, kRounds = 4000;
    int64_t live = EngineGetAllocStats().liveBlocks;
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &faults] {
            std::vector<uint8_t*> held;
            for (int i = 0; i < kRounds; ++i) {
                size_t size = size_t((i * 37 + t * 11) % 700);
                uint8_t* p = static_cast<uint8_t*>(i % 3 ? ::operator new[](size) : EngineHeapAlloc(size));
                if (reinterpret_cast<uintptr_t>(p) % 16 || !AllZero(p, size)) faults.fetch_add(1);
                std::memset(p, 0x5A, size);
                held.push_back(p);
                if (held.size() > 32) {
                    ::operator delete[](held.front());
                    held.erase(held.begin());
                }
            }
            for (uint8_t* p : held) EngineHeapFree(p);
        });
    }
    for (auto& th : threads) th.join();
    std::vector<std::thread>().swap(threads);
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, live);
}

TEST(ThreadMemRecord, OnePerThreadAtMost64AndReleasedAtThreadEnd) {
    ThreadMemRecord* mine = GetThreadMemRecord();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetThreadMemRecord(), mine);
    EXPECT_EQ(mine->threadId, EngineThreadId());

    int64_t failed = mine->failedAllocs;
    EXPECT_EQ(EngineHeapAlloc(kHuge), nullptr);
    EXPECT_EQ(mine->failedAllocs, failed + 1);
    EXPECT_EQ(EngineHeapAllocNoContext(kHuge), nullptr);  // does not touch the thread's record
    EXPECT_EQ(mine->failedAllocs, failed + 1);

    constexpr int kThreads = kThreadMemRecords + 6;
    std::mutex lock;
    std::condition_variable cv;
    int arrived = 0;
    bool release = false;
    std::vector<ThreadMemRecord*> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            got[t] = GetThreadMemRecord();
            std::unique_lock<std::mutex> hold(lock);
            ++arrived;
            cv.notify_all();
            cv.wait(hold, [&] { return release; });
        });
    }
    {
        std::unique_lock<std::mutex> hold(lock);
        cv.wait(hold, [&] { return arrived == kThreads; });
        release = true;
        cv.notify_all();
    }
    for (auto& th : threads) th.join();
    int held = 0, none = 0;
    for (ThreadMemRecord* r : got) {
        (r ? held : none)++;
        if (r) {
            EXPECT_NE(r, mine);
        }
    }
    EXPECT_LE(held, kThreadMemRecords - 1);
    EXPECT_GE(none, kThreads - (kThreadMemRecords - 1));

    ThreadMemRecord* later = nullptr;
    std::thread([&] { later = GetThreadMemRecord(); }).join();
    EXPECT_NE(later, nullptr);
}

class ArenaTest : public testing::Test {
protected:
    void SetUp() override {
        block = static_cast<uint8_t*>(::operator new[](kBlockBytes));
        std::memset(block, 0xCD, kBlockBytes);
    }
    void TearDown() override {
        if (arena.OwnedByCaller()) arena.End();
        ::operator delete[](block);
    }
    static constexpr size_t kBlockBytes = 256;
    uint8_t* block = nullptr;
    AllocArena arena{};
};

TEST_F(ArenaTest, OwnerThreadGetsConsecutiveZeroedSlicesOthersGetTheHeap) {
    // The other thread exists before the arena does, so that starting it takes nothing from it.
    std::atomic<int> step{0};
    void* other = nullptr;
    std::thread peer([&] {
        while (step.load() != 1) std::this_thread::yield();
        other = ::operator new(16);
        step.store(2);
    });
    ASSERT_EQ(arena.Begin(block, kBlockBytes), 1);
    EngineAllocStats before = EngineGetAllocStats();
    uint8_t* a = static_cast<uint8_t*>(Escape(::operator new(1)));
    uint8_t* b = static_cast<uint8_t*>(Escape(::operator new[](17)));
    uint8_t* c = static_cast<uint8_t*>(Escape(::operator new(0)));
    EngineAllocStats sliced = EngineGetAllocStats();
    void* heap = EngineHeapAlloc(16);  // never from an arena
    step.store(1);
    while (step.load() != 2) std::this_thread::yield();
    peer.join();
    EngineAllocStats mid = EngineGetAllocStats();
    bool zeroed = AllZero(block, 64);
    std::memset(b, 0x11, 32);
    ::operator delete[](b);  // releasing a slice does nothing, also after the arena has ended
    arena.End();
    ::operator delete(c);
    EngineAllocStats end = EngineGetAllocStats();

    EXPECT_EQ(a, block);
    EXPECT_EQ(b, block + 16);
    EXPECT_EQ(c, block + 48);
    EXPECT_TRUE(zeroed);
    EXPECT_FALSE(Inside(heap, block, kBlockBytes));
    EXPECT_FALSE(Inside(other, block, kBlockBytes));
    EXPECT_EQ(mid.arenaSlices - before.arenaSlices, 3);
    EXPECT_EQ(sliced.liveBlocks, before.liveBlocks);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(end.liveBlocks, mid.liveBlocks);
    EXPECT_EQ(end.badFrees, before.badFrees);

    void* after = Escape(::operator new(16));
    EXPECT_FALSE(Inside(after, block, kBlockBytes));
    ::operator delete(after);
    EngineHeapFree(heap);
    ::operator delete(other);
}

TEST_F(ArenaTest, RequestThatDoesNotFitFallsBackToTheHeap) {
    ASSERT_EQ(arena.Begin(block, 64), 1);
    EngineAllocStats before = EngineGetAllocStats();
    void* first = Escape(::operator new(40));  // takes 48 bytes
    void* big = Escape(::operator new(32));    // 16 bytes left
    void* aligned = Escape(::operator new(16, std::align_val_t(64)));
    void* last = Escape(::operator new(16));
    EngineAllocStats after = EngineGetAllocStats();
    arena.End();
    EXPECT_EQ(first, block);
    EXPECT_FALSE(Inside(big, block, kBlockBytes));
    EXPECT_FALSE(Inside(aligned, block, kBlockBytes));
    EXPECT_EQ(last, block + 48);
    EXPECT_EQ(after.arenaFallbacks - before.arenaFallbacks, 1);
    EXPECT_EQ(after.liveBlocks - before.liveBlocks, 2);
    for (size_t i = 64; i < kBlockBytes; ++i) ASSERT_EQ(block[i], 0xCD) << "written past the arena at " << i;
    int64_t live = EngineGetAllocStats().liveBlocks;
    ::operator delete(big);
    ::operator delete(aligned, std::align_val_t(64));
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, live - 2);
}

TEST_F(ArenaTest, FreeingTheArenaBlockReleasesItAndItsRange) {
    ASSERT_EQ(arena.Begin(block, kBlockBytes), 1);
    void* slice = Escape(::operator new(16));
    arena.End();
    EXPECT_EQ(slice, block);
    int64_t live = EngineGetAllocStats().liveBlocks;
    ::operator delete[](block);
    int64_t freed = EngineGetAllocStats().liveBlocks;
    // Memory at the old range is ordinary heap again: blocks placed there are freed normally.
    void* blocks[64];
    for (void*& p : blocks) p = ::operator new[](kBlockBytes);
    for (void* p : blocks) ::operator delete[](p);
    int64_t again = EngineGetAllocStats().liveBlocks;
    EXPECT_EQ(freed, live - 1);
    EXPECT_EQ(again, freed);
    block = static_cast<uint8_t*>(::operator new[](kBlockBytes));
}

TEST_F(ArenaTest, NestedArenaRestoresThePreviousOne) {
    alignas(16) uint8_t inner[64];
    AllocArena second{};
    ASSERT_EQ(arena.Begin(block, kBlockBytes), 1);
    ASSERT_EQ(second.Begin(inner, sizeof inner), 1);
    EXPECT_EQ(Escape(::operator new(16)), static_cast<void*>(inner));
    second.Forget();
    EXPECT_EQ(Escape(::operator new(16)), static_cast<void*>(block));
    EXPECT_FALSE(second.OwnedByCaller());
    EXPECT_TRUE(arena.OwnedByCaller());
}

TEST(LoadScratch, GranulesAreAlignedZeroedAndBoundedByTheBuffer) {
    LoadScratchReset();
    uint8_t* a = static_cast<uint8_t*>(LoadScratchAlloc(1));
    uint8_t* b = static_cast<uint8_t*>(LoadScratchAlloc(129));
    uint8_t* c = static_cast<uint8_t*>(LoadScratchAlloc(0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % kLoadScratchGranule, 0u);
    EXPECT_EQ(b, a + 128);
    EXPECT_EQ(c, a + 384);
    std::memset(a, 0xEE, 512);
    LoadScratchReset();
    EXPECT_EQ(LoadScratchAlloc(300), a);
    EXPECT_TRUE(AllZero(a, 384));

    int64_t failed = EngineGetAllocStats().failedAllocs;
    EXPECT_NE(LoadScratchAlloc(kLoadScratchBytes - 512), nullptr);
    EXPECT_EQ(LoadScratchAlloc(129), nullptr);
    EXPECT_EQ(LoadScratchAlloc(kLoadScratchBytes + 1), nullptr);
    EXPECT_NE(LoadScratchAlloc(128), nullptr);
    EXPECT_EQ(LoadScratchUsed(), kLoadScratchBytes);
    EXPECT_EQ(EngineGetAllocStats().failedAllocs, failed + 2);
    LoadScratchReset();
}

}  // namespace
