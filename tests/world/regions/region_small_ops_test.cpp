#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/engine_heap.h"
#include "tests/world/map_fixture.h"
#include "tests/world/regions/demo_door_map.h"
#include "world/game_map.h"
#include "world/regions/region_small_ops.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

int64_t LiveBlocks() { return EngineGetAllocStats().liveBlocks; }

class RegionSmallOps : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        ASSERT_TRUE(map->SetRegionCount(2));
    }
};

TEST_F(RegionSmallOps, AppendsReturnThePreviousCountAndRecordEachCount) {
    const ZWRegionBatch batches[3] = {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}};
    const uint32_t values[4] = {10, 11, 12, 13};
    const Vec3 points[2] = {MakeVec3(1, 2, 3), MakeVec3(4, 5, 6)};
    struct Case {
        const char* name;
        int (*append)(ZWMap&, int region, int n, const void* src);
        const void* src;
    } cases[] = {
        {"batches", [](ZWMap& m, int r, int n, const void* s) { return m.AppendRegionBatches(r, static_cast<const ZWRegionBatch*>(s), n); }, batches},
        {"indices", [](ZWMap& m, int r, int n, const void* s) { return m.AppendRegionIndices(r, static_cast<const uint32_t*>(s), n); }, values},
        {"points", [](ZWMap& m, int r, int n, const void* s) { return m.AppendRegionPoints(r, static_cast<const Vec3*>(s), n); }, points},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.append(*map, 0, 2, c.src), 0);
        EXPECT_EQ(c.append(*map, 0, 1, c.src), 2);
        EXPECT_EQ(c.append(*map, 0, 0, c.src), -1);
        EXPECT_EQ(c.append(*map, 0, -3, c.src), -1);
        EXPECT_EQ(c.append(*map, 5, 1, c.src), -1);  // no such region
        EXPECT_EQ(c.append(*map, -1, 1, c.src), 0);  // the map-wide region has its own lists
    }
    ZWRegion* r = map->GetRegion(0);
    ASSERT_EQ(r->batches.Count(), 3);
    EXPECT_EQ(static_cast<ZWRegionBatch*>(r->batches.At(2))->words[0], 1u);  // copied from the start
    EXPECT_EQ(*r->collisionIndices.At(1), 11u);
    EXPECT_EQ(r->collisionPoints.At(1)->y, 5.0f);
    for (const KLTArrayOf<int32_t>* counts : {&r->batchCounts, &r->indexCounts, &r->pointCounts}) {
        ASSERT_EQ(counts->Count(), 2);
        EXPECT_EQ(*counts->At(0), 2);
        EXPECT_EQ(*counts->At(1), 1);
    }
    // A list emptied by a rebuild starts its counts again.
    r->collisionIndices.Clear();
    EXPECT_EQ(map->AppendRegionIndices(0, values, 4), 0);
    ASSERT_EQ(r->indexCounts.Count(), 1);
    EXPECT_EQ(*r->indexCounts.At(0), 4);
}

TEST_F(RegionSmallOps, ReleasingBuffersListsAndBatchesLeavesNothingLive) {
    const int64_t before = LiveBlocks();
    ZWRegion* r = map->GetRegion(1);
    const uint32_t values[2] = {1, 2};
    const Vec3 points[1] = {MakeVec3(1, 1, 1)};
    const ZWRegionBatch batch = {{1, 2, 3}};
    map->AppendRegionIndices(1, values, 2);
    map->AppendRegionPoints(1, points, 1);
    map->AppendRegionBatches(1, &batch, 1);
    r->collisionDescs.PushBack(ZWCollisionDesc{});
    r->extraBlock = EngineHeapAlloc(64), r->extraSize = 64;
    for (ZWRegion::OwnedArray& owned : r->ownedArrays) owned.data = EngineHeapAlloc(16), owned.words[0] = 4;
    for (int i = 0; i < 3; ++i) {
        ZWBoundsItem* item = r->boundsTree.PushBack();
        ASSERT_TRUE(item);
        item->edges.PushBack(1), item->contacts.PushBack(2), item->neighbours[1].PushBack(3);
        for (auto& b : item->buckets) b.PushBack(4);
    }
    ASSERT_GT(LiveBlocks(), before);

    map->ReleaseRegionBuffers(1);
    map->ReleaseRegionLists(1);
    map->ReleaseRegionModelBatches(1);
    EXPECT_EQ(LiveBlocks(), before);
    for (const KLTArray* a : std::initializer_list<const KLTArray*>{
             &r->collisionPoints, &r->collisionIndices, &r->collisionDescs, &r->batches, &r->batchCounts,
             &r->pointCounts, &r->indexCounts, &r->boundsTree}) {
        EXPECT_EQ(a->data, nullptr);
        EXPECT_LE(a->Count(), 0);
    }
    EXPECT_EQ(r->extraBlock, nullptr);
    EXPECT_EQ(r->extraSize, 0u);
    for (const ZWRegion::OwnedArray& owned : r->ownedArrays) EXPECT_EQ(owned.data, nullptr);
    // The tree is an empty array of bounds items again and takes new items.
    EXPECT_EQ(r->boundsTree.ElementSize(), sizeof(ZWBoundsItem));
    EXPECT_TRUE(r->boundsTree.PushBack());
    map->ReleaseRegionModelBatches(1);
    map->ReleaseRegionBuffers(7);  // no region: nothing happens
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(RegionRenderLists, ListsEmptyAndBucketsBecomeOwningEmptyArrays) {
    ZWBoundsItem item = {};
    item.edges.PushBack(1), item.contacts.PushBack(2), item.neighbours[0].PushBack(3);
    for (auto& b : item.buckets) b.PushBack(9);
    void* edges = item.edges.data;
    ZWMap::InitRegionRenderLists(item);
    EXPECT_EQ(item.edges.Count(), 0);
    EXPECT_EQ(item.edges.data, edges);  // emptied, storage kept for the next fill
    EXPECT_EQ(item.contacts.Count(), 0);
    EXPECT_EQ(item.neighbours[0].Count(), 0);
    for (auto& b : item.buckets) {
        EXPECT_EQ(b.data, nullptr);
        EXPECT_EQ(b.Count(), 0);
        EXPECT_EQ(b.ElementSize(), 4u);
        EXPECT_EQ(b.PushBack(5), 0);
    }
    ZWMap::ReleaseModelBatch(item);
    EXPECT_EQ(item.edges.data, nullptr);
    EXPECT_EQ(item.buckets[16].data, nullptr);
}

std::vector<std::string> g_probeCalls;
int g_busySlot = 0;
char g_loads[4][64];
int g_loadCount = 0;

TEST_F(RegionSmallOps, ProbeReleaseDestroysIdleProbesAndMarksBusyOnes) {
    g_ZWEnvProbeOps.isBusy = [](int slot) { return slot == g_busySlot ? 1 : 0; };
    g_ZWEnvProbeOps.destroy = [](int slot) { g_probeCalls.push_back("destroy " + std::to_string(slot)); };
    g_ZWEnvProbeOps.markForDeletion = [](int slot) { g_probeCalls.push_back("mark " + std::to_string(slot)); };
    g_busySlot = 4;
    struct Case {
        int slot;
        const char* call;  // null: none
    } cases[] = {{3, "destroy 3"}, {4, "mark 4"}, {12, "destroy 12"}, {0, nullptr}, {13, nullptr}, {-2, nullptr}};
    for (const Case& c : cases) {
        g_probeCalls.clear();
        map->GetRegion(0)->probeSlot = c.slot;
        map->ReleaseRegionProbe(0);
        EXPECT_EQ(map->GetRegion(0)->probeSlot, 0) << c.slot;
        if (c.call) {
            ASSERT_EQ(g_probeCalls.size(), 1u) << c.slot;
            EXPECT_EQ(g_probeCalls[0], c.call);
        } else {
            EXPECT_TRUE(g_probeCalls.empty()) << c.slot;
        }
    }
    g_ZWEnvProbeOps = {};
}

TEST_F(RegionSmallOps, EnvMapTaskLoadsIntoHeldProbesAndFreesEveryRequest) {
    g_ZWEnvProbeOps.holdsProbe = [](int slot) { return slot != 7 ? 1 : 0; };
    ZWRegionModelOpsTable saved = g_ZWRegionModelOps;
    g_ZWRegionModelOps.loadEnvMap = [](const char* name, int slot) {
        if (g_loadCount < 4) std::snprintf(g_loads[g_loadCount], sizeof g_loads[0], "%s@%d", name, slot);
        ++g_loadCount;
        return 1;
    };
    g_loadCount = 0;
    const int64_t before = LiveBlocks();
    const struct {
        uint32_t hash;
        int slot;
    } requests[] = {{0xABCDEF12u, 1}, {0x1Fu, 12}, {5, 7}, {5, 0}, {5, 13}};
    for (const auto& q : requests) {
        auto* request = static_cast<ZWEnvMapRequest*>(EngineHeapAlloc(sizeof(ZWEnvMapRequest)));
        ASSERT_TRUE(request);
        request->hash = q.hash, request->slot = q.slot;
        map->LoadEnvMapTask(request);
    }
    map->LoadEnvMapTask(nullptr);
    EXPECT_EQ(LiveBlocks(), before);
    ASSERT_EQ(g_loadCount, 2);
    EXPECT_STREQ(g_loads[0], "textures\\EnvMaps\\abcdef12.dds@1");
    EXPECT_STREQ(g_loads[1], "textures\\EnvMaps\\1f.dds@12");
    g_ZWRegionModelOps = saved;
    g_ZWEnvProbeOps = {};
}

// The end of a region's content stage binds each of its probe records (camera records with flag 4) to a new
// renderer probe, placed at the record with its uid and busy as the region's; the named callback loads the record's
// cube map into it. Bound again, a record gives its old probe back; with no probe left a record keeps its own; the
// region's unloading releases them all.
std::vector<std::string> g_bindCalls;
int g_nextProbe = 0, g_probeLimit = 12;
TEST_F(RegionSmallOps, ARegionsProbeRecordsAreBoundLoadedAndReleasedWithIt) {
    g_bindCalls.clear();
    g_nextProbe = 0, g_probeLimit = 12;
    auto call = [](const char* format, int a, uint32_t b = 0, float c = 0.0f) {
        char text[64];
        std::snprintf(text, sizeof text, format, a, b, double(c));
        g_bindCalls.push_back(text);
    };
    static decltype(call) s_call = call;
    g_ZWEnvProbeOps.create = [] { return g_nextProbe < g_probeLimit ? ++g_nextProbe : 0; };
    g_ZWEnvProbeOps.holdsProbe = [](int slot) { return slot >= 1 && slot <= g_nextProbe ? 1 : 0; };
    g_ZWEnvProbeOps.place = [](int slot, uint32_t uid, const float* at) { s_call("place %d %x %g", slot, uid, at[0]); };
    g_ZWEnvProbeOps.beginLoad = [](int slot, int region) { s_call("busy %d region %u", slot, uint32_t(region)); };
    g_ZWEnvProbeOps.isBusy = [](int) { return 0; };
    g_ZWEnvProbeOps.destroy = [](int slot) { s_call("destroy %d", slot); };
    ZWRegionModelOpsTable saved = g_ZWRegionModelOps;
    g_ZWRegionModelOps.loadEnvMap = [](const char* name, int slot) {
        g_bindCalls.push_back(std::string(name) + "@" + std::to_string(slot));
        return 1;
    };
    const int a = map->GetCurrentArea();
    map->m_cameras.count[a] = 3;
    ASSERT_EQ(map->m_cameras.GrowToCount(a, 16), 1);
    const uint32_t uids[3] = {0xa1, 0xa2, 0xa3}, flags[3] = {4, 0, 5};
    for (int i = 0; i < 3; ++i) {
        ZWCameraRecord* c = map->m_cameras.At(a, i);
        *c = {};
        c->uid = uids[i], c->words[0] = flags[i], c->position = {10.0f * float(i + 1), 0, 0, 0};
        map->GetRegion(0)->cameras.PushBack(i);
    }
    auto slotOf = [&](int i) { return map->m_cameras.At(a, i)->fileWords[kZWProbeSlotWord]; };
    using Calls = std::vector<std::string>;
    map->BindRegionEnvProbes(0);
    EXPECT_EQ(g_bindCalls, (Calls{"place 1 a1 10", "busy 1 region 0", "place 2 a3 30", "busy 2 region 0"}));
    EXPECT_EQ(slotOf(0), 1u);
    EXPECT_EQ(slotOf(1), 0u);
    EXPECT_EQ(slotOf(2), 2u);
    g_bindCalls.clear();
    EXPECT_EQ(map->RunNamedCallbacks(), 2);
    EXPECT_EQ(g_bindCalls, (Calls{"textures\\EnvMaps\\a1.dds@1", "textures\\EnvMaps\\a3.dds@2"}));
    g_bindCalls.clear();
    g_probeLimit = 3;
    map->BindRegionEnvProbes(0);
    EXPECT_EQ(g_bindCalls, (Calls{"destroy 1", "place 3 a1 10", "busy 3 region 0"}));
    EXPECT_EQ(slotOf(2), 2u) << "no probe was left for it";
    EXPECT_EQ(map->RunNamedCallbacks(), 1);
    g_bindCalls.clear();
    map->ReleaseRegionProbe(0);
    EXPECT_EQ(g_bindCalls, (Calls{"destroy 3", "destroy 2"}));
    EXPECT_EQ(slotOf(0) | slotOf(2), 0u);
    map->GetRegion(0)->cameras.Clear();
    map->m_cameras.count[a] = 0;
    g_ZWRegionModelOps = saved;
    g_ZWEnvProbeOps = {};
}

TEST_F(RegionSmallOps, RegionListAccessReadsTheThirtyTwoBitListOfAnyRegion) {
    map->GetRegion(0)->list32.PushBackValue(41);
    map->GetRegion(0)->list32.PushBackValue(42);
    map->GetRegion(-1)->list32.PushBackValue(7);
    EXPECT_EQ(ZWRegion::GetListCount(*map, 0), 2);
    EXPECT_EQ(*ZWRegion::GetListEntry(*map, 0, 1), 42);
    EXPECT_EQ(ZWRegion::GetListCount(*map, -1), 1);
    EXPECT_EQ(*ZWRegion::GetListEntry(*map, -1, 0), 7);
    EXPECT_EQ(ZWRegion::GetListEntry(*map, 0, 2), nullptr);
    EXPECT_EQ(ZWRegion::GetListEntry(*map, 0, -1), nullptr);
    EXPECT_EQ(ZWRegion::GetListCount(*map, 1), 0);
    EXPECT_EQ(ZWRegion::GetListCount(*map, 2), 0);
    EXPECT_EQ(ZWRegion::GetListEntry(*map, -2, 0), nullptr);
}

TEST(ExtendedRectBox, ThinRectanglesReachOutOnTheirExposedSide) {
    // Thin in x (10 wide, 200 deep); border bits 8 + side: side 0 min x, 2 max x, 1 min y, 3 max y.
    struct Case {
        float x1, y1, x2, y2;
        uint32_t flags;
        ZWExtendedBox box;
    } cases[] = {
        {0, 0, 10, 200, 0x0, {0, 10, 0, 200, 50, -50}},                       // not thin
        {10, 200, 0, 0, 0x2 | 0x100, {-190, 10, 0, 200, 50, -50}},            // exposed at min x
        {0, 0, 10, 200, 0x2 | 0x400, {0, 200, 0, 200, 50, -50}},              // exposed at max x
        {0, 0, 10, 200, 0x2, {-190, 200, 0, 200, 50, -50}},                   // borders say nothing
        {0, 0, 200, 10, 0x2 | 0x800, {0, 200, 0, 200, 50, -50}},              // thin in y, max y
    };
    for (const Case& c : cases) {
        ZWRect rect = {};
        rect.x1 = c.x1, rect.y1 = c.y1, rect.x2 = c.x2, rect.y2 = c.y2, rect.top = 50, rect.base = -50;
        rect.flags = c.flags;
        const ZWExtendedBox b = rect.GetExtendedBox();
        SCOPED_TRACE(c.flags);
        EXPECT_FLOAT_EQ(b.minX, c.box.minX);
        EXPECT_FLOAT_EQ(b.maxX, c.box.maxX);
        EXPECT_FLOAT_EQ(b.minY, c.box.minY);
        EXPECT_FLOAT_EQ(b.maxY, c.box.maxY);
        EXPECT_EQ(b.top, 50.0f);
        EXPECT_EQ(b.base, -50.0f);
        EXPECT_EQ(rect.ContainsPointExtended((c.box.minX + c.box.maxX) / 2, 100), 1);
        EXPECT_EQ(rect.ContainsPointExtended(c.box.maxX + 0.5f, 100), 0);
        EXPECT_EQ(rect.ContainsPointExtended(c.box.minX - 0.5f, 100), 0);
        EXPECT_EQ(rect.ContainsPointExtended(c.box.minX, 201), 0);
    }
}

TEST(SmallRecordOps, NamePairsAreCutAndTerminatedAndUnsignedSortHoldsHighBits) {
    char record[80];
    std::memset(record, 'x', sizeof record);
    const std::string longName(100, 'n');
    ZWMap::FillNamePair(record, sizeof record, longName.c_str(), "second text longer than sixteen");
    EXPECT_EQ(std::strlen(record), 63u);
    EXPECT_STREQ(record + 64, "second text lon");
    ZWMap::FillNamePair(record, sizeof record, "Door", nullptr);
    EXPECT_STREQ(record, "Door");
    EXPECT_STREQ(record + 64, "");

    uint32_t values[] = {0x80000000u, 1u, 0xFFFFFFFFu, 0u, 7u, 1u};
    std::qsort(values, 6, sizeof(uint32_t), CompareUnsigned);
    const uint32_t sorted[] = {0u, 1u, 1u, 7u, 0x80000000u, 0xFFFFFFFFu};
    EXPECT_EQ(std::memcmp(values, sorted, sizeof sorted), 0);
}

using DemoRegionOps = DemoDoorMap;

TEST_F(DemoRegionOps, AssetBoundsReadTheBoundsEntryOfTheReferencedAsset) {
    const int32_t ref = map->GetEdge(edge)->assetRef;
    ZWAsset* asset = map->GetAssetOfKind(2, ref);
    ASSERT_TRUE(asset);
    ZWAssetPart bounds = {};
    const float words[8] = {1, 2, 3, 99, 40, 50, 60, 99};
    std::memcpy(bounds.words, words, sizeof words);
    asset->parts[10] = &bounds;  // bounds entry 1
    Vec4 centre = {9, 9, 9, 9}, extents = {9, 9, 9, 9};
    EXPECT_EQ(map->GetAssetBounds(2, ref, 1, centre, extents), 1);
    EXPECT_EQ(centre.x, 1.0f);
    EXPECT_EQ(centre.z, 3.0f);
    EXPECT_EQ(centre.w, 0.0f);
    EXPECT_EQ(extents.y, 50.0f);
    EXPECT_EQ(extents.w, 0.0f);
    struct Case {
        int32_t ref;
        int index;
    } misses[] = {{-1, 1}, {0x7F0000, 1}, {ref, 0}, {ref, 7}, {ref, -1}};
    for (const Case& c : misses) {
        centre = extents = {9, 9, 9, 9};
        EXPECT_EQ(map->GetAssetBounds(2, c.ref, c.index, centre, extents), 0) << c.ref << " " << c.index;
        EXPECT_EQ(centre.x, 0.0f);
        EXPECT_EQ(extents.z, 0.0f);
    }
    asset->parts[10] = nullptr;
}

TEST_F(DemoRegionOps, EdgeReferenceNamesComeFromTheDirtSettingsTable) {
    ASSERT_GT(map->m_dirtSettings.Count(), 0);
    ZWDirtSetting* d = map->m_dirtSettings.At(0);
    const uint32_t uid = d->words[0];
    char name[16] = "WallGrime";
    std::memcpy(&d->words[1], name, sizeof name);
    ZWEdge* e = map->GetEdge(edge);
    e->words4[0] = uid, e->words4[1] = uid, e->words4[2] = 0x5555u, e->words4[3] = uid;
    char out[32];
    struct Case {
        int reference;
        const char* name;
    } cases[] = {{0, "WallGrime"}, {1, "None"}, {2, "None"}, {3, "None"}, {-1, "None"}};
    for (const Case& c : cases) EXPECT_STREQ(map->GetEdgeReferenceName(edge, c.reference, out, sizeof out), c.name) << c.reference;
    e->words4[2] = uid;
    EXPECT_STREQ(map->GetEdgeReferenceName(edge, 2, out, sizeof out), "WallGrime");
    e->words4[0] = 0;
    EXPECT_STREQ(map->GetEdgeReferenceName(edge, 0, out, sizeof out), "None");
    EXPECT_STREQ(map->GetEdgeReferenceName(-5, 0, out, sizeof out), "None");
    char tiny[4];
    EXPECT_STREQ(map->GetEdgeReferenceName(edge, 2, tiny, sizeof tiny), "Wal");
}

std::vector<int32_t> g_scriptRegions;
float g_scriptTicks = 0;

TEST_F(DemoRegionOps, ScriptRegionsAreTheCurrentAndLoadedRegionsAcrossDoorEdges) {
    const ZWEdge* e = map->GetEdge(edge);
    const int a = map->GetRectRegion(e->rectIndex), b = map->GetRectRegion(e->neighbourRect);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_NE(a, b);
    g_ZWRegionScriptUpdate = [](float ticks, int count, const int32_t* regions, int) {
        g_scriptTicks = ticks;
        g_scriptRegions.assign(regions, regions + count);
    };
    for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->loaded = 0;
    g_scriptRegions.clear();
    map->UpdateRegionScripts(2.0f, -1, a, 0);
    EXPECT_EQ(g_scriptRegions, std::vector<int32_t>{a});  // the neighbour is not loaded
    map->GetRegion(b)->loaded = 1;
    map->UpdateRegionScripts(3.0f, -1, a, 0);
    EXPECT_EQ(g_scriptRegions, (std::vector<int32_t>{a, b}));
    EXPECT_EQ(g_scriptTicks, 3.0f);
    // From b with a loaded as the previous region: b first, a once.
    map->GetRegion(a)->loaded = 1;
    map->UpdateRegionScripts(1.0f, a, b, 0);
    EXPECT_EQ(g_scriptRegions, (std::vector<int32_t>{b, a}));
    g_scriptRegions = {99};
    map->UpdateRegionScripts(1.0f, a, -1, 0);  // no current region: nothing runs
    EXPECT_EQ(g_scriptRegions, std::vector<int32_t>{99});
    int32_t one[1];
    EXPECT_EQ(map->CollectScriptRegions(-1, a, one, 1), 1);
    g_ZWRegionScriptUpdate = nullptr;
}

// Region constraint lists name records of the current area: a bad region, an entry outside the
// list or an index outside the records give null; -1 reads the map-wide region's list.
TEST_F(RegionSmallOps, RegionListRecordsFollowTheConstraintListIntoTheArea) {
    auto& column = map->m_constraints;
    const int a = map->GetCurrentArea();
    column.count[a] = 3;
    ASSERT_TRUE(column.GrowToCount(a, 16));
    for (int k = 0; k < 3; ++k) column.At(a, k)->uid = 100 + k;
    for (int32_t index : {1, 5, 0, -1}) map->GetRegion(0)->constraints.PushBack(index);
    map->GetRegion(-1)->constraints.PushBack(2);
    struct Case {
        int region, i;
        uint32_t uid;  // 0: null
    } cases[] = {
        {0, 0, 101}, {0, 1, 0}, {0, 2, 100}, {0, 3, 0}, {0, 4, 0}, {0, -1, 0},
        {-1, 0, 102}, {-1, 1, 0}, {1, 0, 0}, {2, 0, 0}, {-2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region << "/" << c.i);
        const ZWConstraint* rec = map->GetRegionListRecord(c.region, c.i);
        EXPECT_EQ(rec ? rec->uid : 0u, c.uid);
    }
}

// Area item keys: found when listed, null when absent; the find-or-add form adds a zeroed key
// once and finds it after.
TEST(AreaItemKeys, FindAndFindOrAddKeepEachKeyOnce) {
    ZWAreaItem item = {};
    EXPECT_EQ(ZWMap::FindKeyedRecord(item, 7), nullptr);  // no keys yet
    for (uint32_t key : {7u, 9u, 7u, 0u, 9u}) {
        ZWAreaItemKey* k = ZWMap::FindOrAddKeyedRecord(item, key);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->key, key);
        k->words[0] += 1;  // counts the calls that reached this key
    }
    ASSERT_EQ(item.keys.Count(), 3);
    struct Case {
        uint32_t key;
        uint32_t calls;  // 0: absent
    } cases[] = {{7, 2}, {9, 2}, {0, 1}, {8, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const ZWAreaItemKey* k = ZWMap::FindKeyedRecord(item, c.key);
        ASSERT_EQ(k != nullptr, c.calls != 0);
        if (k) {
            EXPECT_EQ(k->words[0], c.calls);
            EXPECT_EQ(k->words[4], 0u);
        }
    }
    item.keys.Free();
}

// Entries of a 456-byte record array: inside the count only, and never from an array of
// another element size.
TEST(Entry456, ReadsOnlyInsideAnArrayOfThatSize) {
    KLTArray array = {};
    ASSERT_TRUE(array.Init(456));
    ASSERT_NE(array.Resize(2), nullptr);
    EXPECT_EQ(ZWMap::GetEntry456(array, 0), array.data);
    EXPECT_EQ(ZWMap::GetEntry456(array, 1), static_cast<uint8_t*>(array.data) + 456);
    EXPECT_EQ(ZWMap::GetEntry456(array, 2), nullptr);
    EXPECT_EQ(ZWMap::GetEntry456(array, -1), nullptr);
    array.Free();
    KLTArray other = {};
    ASSERT_TRUE(other.Init(392));
    ASSERT_NE(other.Resize(2), nullptr);
    EXPECT_EQ(ZWMap::GetEntry456(other, 0), nullptr);
    other.Free();
    EXPECT_EQ(ZWMap::GetEntry456(KLTArray{}, 0), nullptr);
}

}  // namespace
