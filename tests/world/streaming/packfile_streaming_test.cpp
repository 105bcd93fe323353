#include "tests/world/streaming/streaming_fixture.h"

#include <algorithm>
#include <set>

#include "tests/support/map_invariants.h"
#include "world/streaming/bg_content_queue.h"

using namespace streaming_test;

namespace {

using PackfileStreaming = StreamingFixture;

bool Contains(const std::vector<int>& list, int r) { return std::find(list.begin(), list.end(), r) != list.end(); }

void DrainJobs() {
    while (g_store->jobsInFlight.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST_F(PackfileStreaming, WalkThroughTheActLoadsAndReleasesRegionsAndPackfilesAndGivesMemoryBack) {
    StartBuilder();
    JobWorker jobs;
    std::vector<std::vector<int>> walk;
    for (int r = 0; r + 1 < regions; ++r) walk.push_back({r, r + 1});
    for (int r = regions - 1; r >= 0; r -= 2) walk.push_back({r});
    walk.push_back({0, regions - 1});

    auto walkOnce = [&] {
        for (const std::vector<int>& wanted : walk) {
            ASSERT_TRUE(UpdateUntil(wanted, [&] { return Settled(wanted); }, &jobs))
                << "wanted " << wanted[0] << (wanted.size() > 1 ? " and more" : "");
            std::lock_guard<std::mutex> lock(store.mutex);
            for (int r = 0; r < regions; ++r) {
                const ZWRegion* region = map->GetRegion(r);
                const bool isWanted = Contains(wanted, r);
                EXPECT_EQ(region->state, isWanted ? 1u : 0u) << r;
                EXPECT_EQ(region->loaded != 0, isWanted) << r;
                EXPECT_EQ(store.regionModels.count(r) != 0, isWanted) << r;
            }
        }
        // Nothing wanted: every region goes at once, the packfiles after the idle passes.
        ASSERT_TRUE(UpdateUntil({}, [&] { return LoadedKeys().empty(); }));
        for (int r = 0; r < regions; ++r) EXPECT_EQ(map->GetRegion(r)->loaded, 0u);
        EXPECT_EQ(map->m_streaming.residentCount, 0);
        DrainJobs();
    };
    walkOnce();  // the streaming lists reach their sizes
    const int64_t start = EngineGetAllocStats().liveBlocks;
    const int loadsBefore = store.loads.load();
    walkOnce();
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, start);
    EXPECT_GT(store.loads.load(), loadsBefore);
    EXPECT_EQ(store.loads.load(), store.unloads.load());
    EXPECT_EQ(store.unloadsWhileRead.load(), 0);
    EXPECT_EQ(store.badReads.load(), 0);
}

TEST_F(PackfileStreaming, NoPackfileIsUnloadedWhileAJobReadsIt) {
    StartBuilder();
    map->m_streaming.idlePassThreshold = 0;  // every update may unload
    JobWorker jobs;
    for (int round = 0; round < 3; ++round)
        for (int r = 0; r < regions; ++r) {
            const std::vector<int> wanted = {r};
            ASSERT_TRUE(UpdateUntil(wanted, [&] { return map->GetRegion(r)->loaded != 0; }, &jobs));
            // Jobs of the region go on while the next step releases it.
            for (int k = 0; k < 20; ++k) jobs.Submit(ZWPackfileKey(0, r + 1));
        }
    DrainJobs();
    ASSERT_TRUE(UpdateUntil({}, [&] { return LoadedKeys().empty(); }));
    EXPECT_GT(store.unloads.load(), 0);
    EXPECT_EQ(store.unloadsWhileRead.load(), 0);
    EXPECT_EQ(store.badReads.load(), 0);
}

TEST_F(PackfileStreaming, ARegionBeingBuiltStaysResidentUntilItsCreationEnds) {
    static int32_t building;
    building = ZWRegionKey(0, 2);
    g_ZWStreamingHooks.buildingRegionKey = [](ZWMap&) { return building; };
    const std::vector<int> first = {1, 2}, next = {3};
    map->UpdatePackfiles(2, first.data());
    const int unloadsBefore = store.unloadedRegions.load();
    map->UpdatePackfiles(1, next.data());
    EXPECT_EQ(store.unloadedRegions.load() - unloadsBefore, 1);  // region 1 only
    EXPECT_EQ(map->GetRegion(2)->state, 0u);                      // not wanted any more ...
    const int32_t* keys = map->m_streaming.residentKeys;
    EXPECT_TRUE(std::count(keys, keys + map->m_streaming.residentCount, building));  // ... but resident
    EXPECT_TRUE(map->m_streaming.wanted.Has(ZWPackfileKey(0, 3)));  // and its packfiles stay wanted

    building = kZWRegionKeyNone;
    map->UpdatePackfiles(1, next.data());
    EXPECT_EQ(store.unloadedRegions.load() - unloadsBefore, 2);
    EXPECT_EQ(map->m_streaming.residentCount, 1);
}

// A region unloaded behind the streaming's back (an aborted build, an editor's reload) leaves the resident list,
// so the next pass that wants it takes it in as a newly wanted region again.
TEST_F(PackfileStreaming, AnUnloadedRegionLeavesTheResidentListAndIsWantedAnew) {
    const std::vector<int> wanted = {1, 2};
    map->UpdatePackfiles(2, wanted.data());
    ASSERT_EQ(map->m_streaming.residentCount, 2);
    map->GetRegion(2)->newlyWanted = 0;
    map->UnloadRegion(2);
    ASSERT_EQ(map->m_streaming.residentCount, 1);
    EXPECT_EQ(map->m_streaming.residentKeys[0], ZWRegionKey(0, 1));
    map->UpdatePackfiles(2, wanted.data());
    EXPECT_EQ(map->GetRegion(2)->newlyWanted, 1u);
    EXPECT_EQ(map->m_streaming.residentCount, 2);
}

TEST_F(PackfileStreaming, NoRegionsReleasesAllButExplicitOnesAndBuildsEmptySets) {
    const std::vector<int> wanted = {0, 1, 2};
    map->UpdatePackfiles(3, wanted.data());
    EXPECT_GT(map->m_streaming.wanted.Count(), 0);
    ASSERT_EQ(map->AddExplicitRegion(3), 1);
    map->UpdatePackfiles(0, nullptr);
    for (int r : wanted) EXPECT_EQ(map->GetRegion(r)->state, 0u);
    ASSERT_EQ(map->m_streaming.residentCount, 1);
    EXPECT_EQ(map->m_streaming.residentKeys[0], ZWRegionKey(0, 3));
    EXPECT_EQ(map->m_streaming.wantedTextures.Count(), 0);
    // The explicit region asks for its own packfiles; nothing else is wanted.
    EXPECT_TRUE(map->m_streaming.wanted.Has(ZWPackfileKey(0, 4)));
    EXPECT_FALSE(map->m_streaming.wanted.Has(ZWPackfileKey(0, 1)));
    // Once the game wants it, the explicit entry is dropped.
    const std::vector<int> three = {3};
    map->UpdatePackfiles(1, three.data());
    EXPECT_EQ(map->m_streaming.explicitRegions.Count(), 0);
}

TEST_F(PackfileStreaming, TheResidentListHoldsAtMost48Regions) {
    ASSERT_EQ(map->SetRegionCount(70), 1);
    for (int k = 0; k < kZWExplicitRegionMax; ++k) ASSERT_EQ(map->AddExplicitRegion(60 - k % 5), 1);
    EXPECT_EQ(map->AddExplicitRegion(61), 0);
    map->m_streaming.explicitRegions.Clear();
    for (int r = 50; r < 55; ++r) map->AddExplicitRegion(r);
    static int32_t building;
    building = ZWRegionKey(0, 69);
    g_ZWStreamingHooks.buildingRegionKey = [](ZWMap&) { return building; };
    map->UpdatePackfiles(1, std::vector<int>{69}.data());  // 69 becomes resident, then is built
    std::vector<int> wanted;
    for (int r = 0; r < 60; ++r) wanted.push_back(r);
    wanted.push_back(7);     // twice
    wanted.push_back(500);   // no such region
    map->UpdatePackfiles(int(wanted.size()), wanted.data());
    const ZWPackfileStreamState& s = map->m_streaming;
    ASSERT_EQ(s.residentCount, kZWResidentRegionMax);
    std::set<int32_t> keys(s.residentKeys, s.residentKeys + s.residentCount);
    EXPECT_EQ(int(keys.size()), kZWResidentRegionMax);
    EXPECT_TRUE(keys.count(ZWRegionKey(0, 69)));
    for (int r = 50; r < 55; ++r) EXPECT_TRUE(keys.count(ZWRegionKey(0, r))) << r;
    EXPECT_EQ(map->GetRegion(0)->state, 1u);
    EXPECT_EQ(map->GetRegion(59)->state, 0u);  // no room left
}

TEST_F(PackfileStreaming, LoadsStopBelowHalfTheMemoryThresholdAndUnloadsWaitForIdlePasses) {
    const std::vector<int> wanted = {0};
    const uint64_t threshold = map->m_streaming.memoryThreshold;
    ASSERT_EQ(threshold, kZWDefaultMemoryThreshold);
    map->UpdatePackfiles(1, wanted.data());

    store.freeMemory = threshold / 2 - 1;
    map->UpdatePackfileLoads();
    EXPECT_TRUE(LoadedKeys().empty());
    EXPECT_TRUE(map->m_streaming.flags.load() & kZWStreamMemoryShort);
    EXPECT_FALSE(map->m_streaming.flags.load() & kZWStreamLowMemory);  // above 15 MiB
    EXPECT_EQ(g_ZWOutstandingPackfileLoads.load(), 2);

    store.freeMemory = threshold / 2;  // exactly half still loads
    map->UpdatePackfileLoads();
    EXPECT_EQ(LoadedKeys(), PackfilesOf(wanted));
    EXPECT_FALSE(map->m_streaming.flags.load() & kZWStreamMemoryShort);
    EXPECT_EQ(g_ZWOutstandingPackfileLoads.load(), 0);
    EXPECT_EQ(g_ZWPackfilesComplete.load(), 1);
    map->UpdatePackfiles(1, wanted.data());
    EXPECT_EQ(map->GetRegion(0)->loaded, 1u);

    // Region 0 leaves; its packfiles go after more than 150 idle passes, or 16 with memory short.
    struct Case {
        uint64_t freeMemory;
        int passes;
        bool unloaded;
    } cases[] = {{uint64_t(1) << 40, 150, false}, {uint64_t(1) << 40, 151, true},
                 {threshold - 1, 15, false},      {threshold - 1, 16, true}};
    map->m_streaming.idlePassThreshold = kZWDefaultIdlePassThreshold;
    const std::vector<int> one = {1};
    for (const Case& c : cases) {
        store.freeMemory = uint64_t(1) << 40;
        map->UpdatePackfiles(1, wanted.data());
        map->UpdatePackfileLoads();
        ASSERT_TRUE(LoadedKeys().count(ZWPackfileKey(0, 1)));
        map->m_streaming.passesSinceLoad = 0;
        map->UpdatePackfiles(1, one.data());
        store.freeMemory = c.freeMemory;
        map->m_streaming.passesSinceLoad = c.passes;
        const int before = store.unloads.load();
        map->UpdatePackfiles(1, one.data());
        EXPECT_EQ(store.unloads.load() > before, c.unloaded) << c.passes << " passes";
        EXPECT_TRUE(LoadedKeys().count(ZWPackfileKey(0, 2))) << "the packfile region 1 shares stays";
    }
}

TEST_F(PackfileStreaming, ABusyPackfileLockOnlyCountsTheUpdate) {
    const uint32_t before = map->m_streaming.updateCounter.load();
    std::thread holder([&] {
        ScopedLock lock(map->PackfileLock());
        map->UpdatePackfiles(1, std::vector<int>{0}.data());  // the holder itself may enter
    });
    holder.join();
    std::atomic<bool> held{false}, release{false};
    std::thread other([&] {
        ScopedLock lock(map->PackfileLock());
        held = true;
        while (!release) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    const int resident = map->m_streaming.residentCount;
    map->UpdatePackfiles(1, std::vector<int>{2}.data());
    release = true;
    other.join();
    EXPECT_EQ(map->m_streaming.residentCount, resident);
    EXPECT_EQ(map->GetRegion(2)->state, 0u);
    EXPECT_EQ(map->m_streaming.updateCounter.load(), before + 2);
}

TEST_F(PackfileStreaming, RegionTexturesLoadOnceAndAreReleasedWhenNoLongerWanted) {
    static std::atomic<int> loads, releases;
    loads = releases = 0;
    g_ZWPackfileServices.addRegionTextures = [](ZWMap&, int region, TextureRequestList& list) {
        char name[32];
        std::snprintf(name, sizeof name, "textures\\region%d", region);
        list.FindOrAdd(name, uint32_t(0x1000 + region), 0);
        list.FindOrAdd("textures\\shared", 0x999, 0);
    };
    g_ZWPackfileServices.loadTexture = [](const char*) { return int32_t(100 + loads++); };
    g_ZWPackfileServices.releaseTexture = [](int32_t) { ++releases; };
    g_ZWPackfileServices.clearTextureWorldUse = [](int32_t) {};
    map->UpdatePackfiles(1, std::vector<int>{0}.data());
    map->UpdatePackfileLoads();
    map->UpdatePackfileLoads();
    EXPECT_EQ(loads.load(), 2);
    EXPECT_EQ(map->m_streaming.loadedTextures.Count(), 2);
    map->UpdatePackfiles(1, std::vector<int>{1}.data());
    map->UpdatePackfileLoads();
    EXPECT_EQ(loads.load(), 3);  // the shared one stays
    map->m_streaming.passesSinceLoad = 1000;
    map->UpdatePackfiles(1, std::vector<int>{1}.data());
    EXPECT_EQ(releases.load(), 1);
    EXPECT_EQ(map->m_streaming.loadedTextures.Count(), 2);
}

TEST(PackfileSets, KeysOutsideTheBitSetAreRefusedAndMergesAddEachKeyOnce) {
    std::unique_ptr<PackfileSet> a(new PackfileSet()), b(new PackfileSet());
    EXPECT_EQ(a->Add(ZWPackfileKey(127, 1023)), 1);
    EXPECT_EQ(a->Add(ZWPackfileKey(127, 1023)), 0);
    EXPECT_EQ(a->Add(ZWPackfileKey(128, 0)), 0);
    EXPECT_EQ(a->Add(ZWPackfileKey(0, 1024)), 0);
    const uint32_t keys[] = {ZWPackfileKey(3, 5), ZWPackfileKey(127, 1023), ZWPackfileKey(3, 5)};
    EXPECT_EQ(b->AddKeys(keys, 3), 2);
    EXPECT_EQ(a->Merge(*b), 1);
    EXPECT_EQ(a->Count(), 2);
    a->Clear();
    EXPECT_FALSE(a->Has(ZWPackfileKey(3, 5)));
    EXPECT_EQ(a->Add(ZWPackfileKey(3, 5)), 1);
    a->Free();
    b->Free();

    TextureRequestList list = {}, other = {};
    EXPECT_EQ(list.FindOrAdd("a", 1, 0), 0);
    EXPECT_EQ(list.FindOrAdd("again", 1, 0), 0);
    other.FindOrAdd("b", 2, 0);
    other.FindOrAdd("a", 1, 0);
    list.Merge(other);
    EXPECT_EQ(list.Count(), 2);
    list.RemoveAt(0);
    list.RemoveAt(5);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_STREQ(list.At(0)->name, "b");
    EXPECT_EQ(list.Find(1), -1);
    list.Free();
    other.Free();
}

// The streaming step's release is the map's region unload: a region that leaves gives back every
// instance of its items, and the map's links agree after every step.
TEST_F(PackfileStreaming, ReleasedRegionsGiveTheirInstancesBackAndKeepTheMapLinks) {
    static std::set<uint32_t> live;
    live.clear();
    struct Seams {
        Seams() {
            g_ZWRegionModelOps.destroy = [](uint32_t h) { live.erase(h); };
            g_ZWModelServices.isLive = [](uint32_t h) { return int(live.count(h)); };
        }
        ~Seams() {
            g_ZWRegionModelOps = {};
            g_ZWModelServices = {};
        }
    } seams;
    StartBuilder();
    ASSERT_TRUE(map_invariants::LinksAgree(*map));
    uint32_t next = 1;
    for (int r = 0; r + 1 < regions; ++r) {
        const std::vector<int> wanted = {r, r + 1};
        ASSERT_TRUE(UpdateUntil(wanted, [&] { return Settled(wanted); }));
        size_t items = 0;
        for (int k = 0; k < regions; ++k) {
            ZWRegion* region = map->GetRegion(k);
            if (Contains(wanted, k) && region->items.Count() == 0) {
                live.insert(next);
                region->AppendItem(1, int32_t(next++), 0);
            }
            if (!Contains(wanted, k)) {
                EXPECT_EQ(region->items.Count(), 0) << "released region " << k;
            }
            items += size_t(region->items.Count());
        }
        EXPECT_EQ(live.size(), items) << "step " << r;
        EXPECT_TRUE(map_invariants::LinksAgree(*map)) << "step " << r;
    }
    ASSERT_TRUE(UpdateUntil({}, [&] { return map->m_streaming.residentCount == 0; }));
    EXPECT_TRUE(live.empty());
    EXPECT_TRUE(map_invariants::LinksAgree(*map));
}

// A region the streaming releases leaves play with its background content: its requests end cancelled, the
// player's own and those of regions still in play are kept.
TEST_F(PackfileStreaming, AReleasedRegionCancelsItsBackgroundContentButThePlayers) {
    const BGContentServices saved = g_BGContentServices;
    g_BGContentServices = {};
    g_BGContentServices.playerOwnerKey = [] { return int32_t(77); };
    BGContentQueue& queue = GetBGContentQueue();
    queue.Clear();
    const Vec4 p = {0, 0, 0, 0};
    struct Case {
        int32_t owner;
        int region;
        int stateAfter;  // 0: as queued
    } cases[] = {{5, 1, kBGCancelled}, {77, 1, 0}, {6, 2, 0}};
    for (const Case& c : cases) ASSERT_EQ(queue.AddLocked(c.owner, p, p, p, c.region, 3 << 16, 1, 13, nullptr, 0), 1);
    const int queued = queue.At(0)->state;
    const std::vector<int> both = {1, 2}, two = {2};
    map->UpdatePackfiles(2, both.data());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(queue.At(i)->state, queued) << i;
    map->UpdatePackfiles(1, two.data());
    for (int i = 0; i < 3; ++i) {
        const int want = cases[i].stateAfter ? cases[i].stateAfter : queued;
        EXPECT_EQ(queue.At(i)->state, want) << "owner " << cases[i].owner << " region " << cases[i].region;
    }
    queue.Clear();
    g_BGContentServices = saved;
}
