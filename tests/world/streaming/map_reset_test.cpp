#include "tests/world/streaming/streaming_fixture.h"

#include "world/game_map.h"

using namespace streaming_test;

namespace {

using MapReset = StreamingFixture;

struct ResetCalls {
    std::atomic<int> aborts{0}, modelCreationResets{0};
};
ResetCalls* g_calls = nullptr;

}  // namespace

TEST_F(MapReset, UnloadsEveryRegionAndLeavesStreamingIdleAndNothingQueued) {
    ResetCalls calls;
    g_calls = &calls;
    g_ZWStreamingHooks.abortRegionModels = [](ZWMap&) { ++g_calls->aborts; };
    g_ZWStreamingHooks.resetModelCreation = [](ZWMap&) { ++g_calls->modelCreationResets; };
    const std::vector<int> wanted = {0, 1};
    map->UpdatePackfiles(2, wanted.data());
    ASSERT_EQ(map->AddExplicitRegion(2), 1);
    map->SelectArea(1);
    map->SelectArea(0);
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        store.unloadedSet.clear();
    }
    map->Reset();
    EXPECT_EQ(map->GetCurrentArea(), -1);  // the next selection makes an area live
    for (int r = -1; r < regions; ++r) EXPECT_TRUE(store.unloadedSet.count(r)) << r;
    EXPECT_EQ(calls.aborts.load(), 1);
    EXPECT_EQ(calls.modelCreationResets.load(), 1);
    const ZWPackfileStreamState& s = map->m_streaming;
    EXPECT_EQ(s.residentCount, 0);
    EXPECT_EQ(s.explicitRegions.Count(), 0);
    EXPECT_EQ(s.wanted.Count(), 0);
    EXPECT_EQ(s.memoryThreshold, kZWDefaultMemoryThreshold);
    EXPECT_EQ(s.idlePassThreshold, kZWDefaultIdlePassThreshold);
    EXPECT_EQ(s.updateCounter.load(), 1u);
    EXPECT_EQ(map->GetRegionCount(), 0);
    EXPECT_FLOAT_EQ(map->m_defaultHeight, -300.0f);
    g_calls = nullptr;
}

TEST_F(MapReset, DefaultCameraSlotsAreKeptAndTheFifteenthSlotRequestIsRefused) {
    std::unique_ptr<ZWMap> fresh(new ZWMap);
    EXPECT_EQ(fresh->m_defaultCameraSlots[0], 1);
    EXPECT_EQ(fresh->m_defaultCameraSlots[3], 4);
    fresh->Reset();
    EXPECT_EQ(fresh->m_defaultCameraSlots[3], 4);
    for (int slot = 5; slot <= 14; ++slot) EXPECT_EQ(fresh->AllocCameraSlot(), slot);
    EXPECT_EQ(fresh->AllocCameraSlot(), -1);
    EXPECT_EQ(fresh->AllocCameraSlot(), -1);
}

TEST_F(MapReset, ResetMidBuildLeavesNoLeakAndItsBuilderRunning) {
    // An abort that ends the build in progress: the jobs finish and their instances go.
    g_ZWStreamingHooks.abortRegionModels = [](ZWMap&) {
        while (g_store->jobsInFlight.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    StartBuilder();
    JobWorker jobs;
    auto buildThenReset = [&] {
        ASSERT_EQ(ZWBuildRandomAct(*map, 23, 1, 10), 1);
        map->SelectArea(-1);
        map->SelectArea(0);
        for (int r = 0; r < map->GetRegionCount(); ++r) SetRegionPackfiles(r);
        const std::vector<int> wanted = {0, 1, 2};
        ASSERT_TRUE(UpdateUntil(wanted, [&] { return Settled(wanted); }, &jobs));
        for (int k = 0; k < 30; ++k) jobs.Submit(ZWPackfileKey(0, 1));  // mid-build
        map->Reset();
        EXPECT_TRUE(LoadedKeys().empty());
        std::lock_guard<std::mutex> lock(store.mutex);
        EXPECT_TRUE(store.regionModels.empty());
    };
    // The map's own arrays grow to their sizes over the first rebuilds of the act; a leak never settles.
    int64_t start = -1;
    for (int k = 0; k < 12; ++k) {
        buildThenReset();
        const int64_t live = EngineGetAllocStats().liveBlocks;
        if (live == start) break;
        start = live;
    }
    buildThenReset();
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, start);
    EXPECT_NE(map->m_modelBuilder.thread, nullptr);  // the reset leaves its builder running
    EXPECT_EQ(store.unloadsWhileRead.load(), 0);
    EXPECT_EQ(store.badReads.load(), 0);
}

TEST(GameMapReset, TheGameMapJoinsItsBuilderBeforeItsRecordsGo) {
    InstallModelBuilderThread();
    for (int k = 0; k < 3; ++k) {
        std::unique_ptr<QenMap> map(new QenMap);
        EXPECT_NE(map->m_modelBuilder.thread, nullptr);
        map->Reset();  // the game map's reset runs the map's and keeps its builder
    }
    UninstallModelBuilderThread();
}
