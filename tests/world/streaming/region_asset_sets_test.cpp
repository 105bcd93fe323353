// The wanted-asset set and region readiness behind the streaming step, over the generated act of
// the streaming fixture (region r uses assets r and r + 1 of group 0, so neighbours share one).
#include "tests/world/streaming/streaming_fixture.h"

#include <cstring>

#include "app/core/hash.h"
#include "world/regions/asset_set_hooks.h"

using namespace streaming_test;

namespace {

class RegionAssetSets : public StreamingFixture {
protected:
    void SetUp() override {
        StreamingFixture::SetUp();
        // Every region has one asset id of its own (an extra entry: index 100 + r).
        for (int r = 0; r < regions; ++r) {
            map->GetRegion(r)->resourceIds.Clear();
            map->GetRegion(r)->resourceIds.PushBack(uint32_t(100 + r));
        }
    }
    void TearDown() override {
        g_ZWAssetSetHooks = {};
        StreamingFixture::TearDown();
    }
    bool Wanted(uint32_t id) { return IdBitSetHas(ZWWantedAssetSet(*map), id); }
    static void QueueForReal(ZWMap& m, int r) { m.QueueRegionBuild(r); }
};

}  // namespace

TEST_F(RegionAssetSets, RegionsComeInInPriorityOrderUpToTheFirstThatIsNotReady) {
    g_ZWAssetSetHooks.markMapWideAssetIds = [](ZWMap&, IdBitSet& set) { IdBitSetAdd(set, 0x50001u); };
    map->m_staging.extraWantedIds.PushBack(0x60002u);
    map->m_services.movedAssets.PushBack(0x70003u);
    for (int r : {0, 2}) map->GetRegion(r)->packSetLoaded = 1;
    const std::vector<int> order = {1, 0, 2, 3};
    map->BuildWantedPackfileSet(int(order.size()), order.data());
    for (uint32_t id : {0x50001u, 0x60002u, 0x70003u, 101u, 100u, 102u}) EXPECT_TRUE(Wanted(id)) << std::hex << id;
    EXPECT_FALSE(Wanted(103));  // after region 1, which is not ready, only ready regions come in
    // The packfiles asked for follow the set.
    EXPECT_TRUE(map->m_streaming.wanted.Has(ZWPackfileKey(0, 102)));
    EXPECT_FALSE(map->m_streaming.wanted.Has(ZWPackfileKey(0, 104)));

    // The focus region and the always-streamed regions come in whatever the order says.
    map->m_regionBuild.focusRegion = 3;
    map->BuildWantedPackfileSet(int(order.size()), order.data());
    EXPECT_TRUE(Wanted(103));
    map->m_regionBuild.focusRegion = -2;
    map->m_staging.alwaysStreamed.PushBack(3);
    map->BuildWantedPackfileSet(int(order.size()), order.data());
    EXPECT_TRUE(Wanted(103));

    // No region wanted: the set is empty, extra ids and all.
    map->BuildWantedPackfileSet(0, nullptr);
    EXPECT_EQ(ZWWantedAssetSet(*map).count, 0);
    EXPECT_EQ(map->m_streaming.wanted.Count(), 0);
}

TEST_F(RegionAssetSets, ReadinessWaitsForLoadingAssetsAndLightmapsButNotForNamelessOrFailedPacks) {
    ZWRegion* region = map->GetRegion(0);
    ZWAssetGroup& g = map->m_assetGroups[0];
    ASSERT_GE(g.assets.Count(), 2);
    region->resourceIds.Clear();
    region->resourceIds.PushBack(0u);  // asset 0 of group 0: packfile 1 of row 0
    char saved[kZWNameLength];
    std::memcpy(saved, g.assets.At(0)->name, sizeof saved);
    auto reset = [&] {
        std::memcpy(g.assets.At(0)->name, saved, sizeof saved);
        g.activeAssets.Clear();
        map->m_streaming.failed.Clear();
        region->lightmapNameHashes.Clear();
        map->m_streaming.loadedTextures.Clear();
        region->packSetLoaded = 0;
    };
    struct Case {
        const char* what;
        void (*arrange)(ZWMap&, ZWAssetGroup&, ZWRegion&);
        int ready;
    } cases[] = {
        {"asset loading", [](ZWMap&, ZWAssetGroup&, ZWRegion&) {}, 0},
        {"loaded bit set", [](ZWMap&, ZWAssetGroup& g, ZWRegion&) { g.activeAssets.PushBack(1u); }, 1},
        {"name '<'", [](ZWMap&, ZWAssetGroup& g, ZWRegion&) { ZWSetName(g.assets.At(0)->name, kZWNameLength, "<none>"); }, 1},
        {"pack failed", [](ZWMap& m, ZWAssetGroup&, ZWRegion&) { m.m_streaming.failed.Add(ZWPackfileKey(0, 1)); }, 1},
        {"lightmap missing",
         [](ZWMap&, ZWAssetGroup& g, ZWRegion& r) {
             g.activeAssets.PushBack(1u);
             r.lightmapNameHashes.PushBack(HashFileName("lightmaps\\lightmap_00000001_001"));
         },
         0},
        {"lightmap loaded",
         [](ZWMap& m, ZWAssetGroup& g, ZWRegion& r) {
             g.activeAssets.PushBack(1u);
             r.lightmapNameHashes.PushBack(HashFileName("lightmaps\\lightmap_00000001_001"));
             m.m_streaming.loadedTextures.FindOrAdd("lightmaps\\lightmap_00000001_001",
                                                    HashFileName("lightmaps\\lightmap_00000001_001"), 0);
         },
         1},
    };
    for (const Case& c : cases) {
        reset();
        c.arrange(*map, g, *region);
        EXPECT_EQ(map->IsRegionPackSetReady(0), c.ready) << c.what;
        EXPECT_EQ(region->packSetLoaded, uint32_t(c.ready)) << c.what;
    }
    reset();
}

TEST_F(RegionAssetSets, AReadyRegionIsQueuedOnceAFullRingDropsItAndAReleaseCancelsTheEntry) {
    g_ZWStreamingHooks.queueBuildRequest = QueueForReal;
    g_ZWStreamingHooks.cancelBuildRequests = [](ZWMap& m, int r) { m.CancelRegionBuild(r); };
    ASSERT_EQ(map->SetRegionCount(70), 1);
    EXPECT_EQ(map->IsRegionPackSetReady(5), 1);
    EXPECT_EQ(map->IsRegionPackSetReady(5), 1);
    EXPECT_EQ(map->GetQueuedRegionBuilds(), 1);
    map->ReleaseRegion(5);
    EXPECT_EQ(map->m_regionBuild.ring[map->m_regionBuild.head], kZWBuildRequestCancelled);
    EXPECT_EQ(map->GetRegion(5)->packSetLoaded, 0u);
    for (int r = 6; r < 68; ++r) ASSERT_EQ(map->IsRegionPackSetReady(r), 1);
    EXPECT_EQ(map->GetQueuedRegionBuilds(), 63);
    EXPECT_EQ(map->IsRegionPackSetReady(68), 1);  // ready all the same; the ring has no room
    EXPECT_EQ(map->GetQueuedRegionBuilds(), 63);
}

// The scripted walk: every step unloads what is not wanted, and an asset packfile of a resident,
// loaded region is never among the unloaded.
TEST_F(RegionAssetSets, AWalkWithSharedAssetsNeverUnloadsAnAssetOfAResidentRegion) {
    for (int r = 0; r < regions; ++r) SetRegionPackfiles(r);
    static std::atomic<int> violations, unloads;
    violations = unloads = 0;
    g_ZWPackfileServices.unloadPackfile = [](ZWMap& m, int row, int index) {
        const uint32_t key = ZWPackfileKey(row, index);
        for (int r = 0; r < m.GetRegionCount(); ++r) {
            const ZWRegion* region = m.GetRegion(r);
            if (!region->state || !region->loaded) continue;
            for (uint32_t id : region->resourceIds)
                if (ZWPackfileKey(int(id >> 16), int(id & 0xFFFF) + 1) == key) ++violations;
        }
        ++unloads;
        Unload(m, row, index);
    };
    map->m_streaming.idlePassThreshold = 0;  // every step may unload
    StartBuilder();
    JobWorker jobs;
    std::vector<std::vector<int>> walk;
    for (int r = 0; r + 1 < regions; ++r) walk.push_back({r, r + 1});
    for (int r = regions - 1; r > 0; --r) walk.push_back({r - 1, r});
    walk.push_back({0, regions - 1});
    for (const std::vector<int>& wanted : walk) {
        ASSERT_TRUE(UpdateUntil(wanted, [&] { return Settled(wanted); }, &jobs)) << "wanted " << wanted[0];
        for (int r : wanted)
            for (uint32_t id : map->GetRegion(r)->resourceIds) EXPECT_TRUE(Wanted(id)) << r;
    }
    ASSERT_TRUE(UpdateUntil({}, [&] { return LoadedKeys().empty(); }));
    while (g_store->jobsInFlight.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(unloads.load(), 0);
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(store.unloadsWhileRead.load(), 0);
}
