// Region unload over three rooms behind walls (three regions): region items of every kind with
// counted live instances, content that keeps its model, map-wide content, a door across a region
// border, particle-system lights and the map's release hooks.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "render/light_removal_queue.h"
#include "room_maps.h"
#include "tests/support/map_invariants.h"

namespace {

std::set<uint32_t>* g_live = nullptr;
int g_effectsReleased = 0, g_animationsStopped = 0;

// Records the hooks the unload calls.
class HookedMap : public ZWMap {
public:
    void StopParticleSystemInstance(int i) override { stopped.push_back(i); }
    void ReleaseModelHandle(uint32_t handle) override { modelHandles.push_back(handle); }
    void ReleaseRegionItem(int record, uint32_t handle) override { gameItems.push_back({record, int(handle)}); }
    void ReleaseDoorItem(ZWEdgeDesc* door, uint32_t handle) override { doorItems.push_back({door, handle}); }
    void ReleaseConstraint(int c) override { constraints.push_back(c); }
    void OnRegionUnloaded(int r) override { unloaded.push_back(r); }
    std::vector<int> stopped, constraints, unloaded;
    std::vector<uint32_t> modelHandles;
    std::vector<std::pair<int, int>> gameItems;
    std::vector<std::pair<ZWEdgeDesc*, uint32_t>> doorItems;
};

class RegionUnload : public RoomMapFixture {
protected:
    void SetUp() override {
        RoomMapFixture::SetUp();
        map->ClearContents();
        map.reset(new HookedMap);
        map->SelectArea(1);
        map->EnableRectGrid();
        g_live = &live;
        g_effectsReleased = g_animationsStopped = 0;
        g_ZWRegionModelOps = {};
        g_ZWRegionModelOps.destroy = [](uint32_t h) { g_live->erase(h); };
        g_ZWRegionModelOps.releaseEffects = [](uint32_t) { ++g_effectsReleased; };
        g_ZWRegionModelOps.stopAnimation = [](uint32_t) { ++g_animationsStopped; };
        g_ZWModelServices = {};
        g_ZWModelServices.isLive = [](uint32_t h) { return int(g_live->count(h)); };
        TakeLightRemovals(nullptr, 0);
        const int joins[] = {0, 0};
        BuildRow(joins, 3);
        ASSERT_EQ(map->GetRegionCount(), 3);
        for (int r = 0; r < 3; ++r) map->GetRegion(r)->state = 1;
    }
    void TearDown() override {
        g_ZWRegionModelOps = {};
        g_ZWModelServices = {};
        g_live = nullptr;
        TakeLightRemovals(nullptr, 0);
        RoomMapFixture::TearDown();
    }
    HookedMap& Hooked() { return static_cast<HookedMap&>(*map); }
    int RegionOf(int room) { return map->GetRect(Room(room))->region; }
    uint32_t NewInstance() {
        live.insert(++next);
        return next;
    }
    // A content item at a point with a live model listed as its region's item (when it has one).
    int AddContentWithModel(float x, float y, uint32_t flags = 0) {
        Vec4 q = {0, 0, 0, 1};
        const int i = map->AddContent(q, -1, 0, Vec4{x, y, -50, 0}, q, 1);
        ZWContent* c = map->GetContent(i);
        c->flags |= flags;
        c->modelInstance = NewInstance();
        if (ZWRegion* region = map->GetRegion(c->region)) region->SetItem(6, int32_t(c->modelInstance), uint32_t(i));
        return i;
    }
    // The wall edge of room 0 towards room 1 made a door owned by room 0's region, its leaves
    // region items of that region.
    ZWEdgeDesc* AddBorderDoor(int leaves, uint32_t heldMask, int* outEdge) {
        int e = -1, f = -1;
        for (int i = 0; i < map->GetEdgeCount(); ++i) {
            const ZWEdge* x = map->GetEdge(i);
            if (x->rectIndex == Room(0) && x->side == 2) e = i;
            if (x->rectIndex == Room(1) && x->side == 0) f = i;
        }
        EXPECT_TRUE(e >= 0 && f >= 0);
        // Walls are not paired by the edge rebuild: the door pairs its two sides.
        ZWEdge* edge = map->GetEdge(e);
        edge->pairedEdge = f, edge->neighbourRect = Room(1);
        map->GetEdge(f)->pairedEdge = e, map->GetEdge(f)->neighbourRect = Room(0);
        ZWEdgeDesc* door = map->m_edgeDescs.PushBack();
        // Both edges of the pair name the door record.
        for (ZWEdge* side : {edge, map->GetEdge(edge->pairedEdge)}) {
            side->doorRecord = map->m_edgeDescs.Count() - 1;
            side->assetLink2 = -1;
        }
        ZWRegion* region = map->GetRegion(RegionOf(0));
        door->region = RegionOf(0);
        door->edge = e;
        door->leafCount = uint32_t(leaves);
        door->heldMask = heldMask;
        door->flags = kZWDoorInUse | 0x1000u;
        door->firstRegionItem = region->items.Count();
        for (int j = 0; j < leaves; ++j) region->AppendItem(3, int32_t(NewInstance()), edge->uid);
        map->ResolveLinks();  // lists the door edge
        *outEdge = e;
        return door;
    }

    std::set<uint32_t> live;
    uint32_t next = 100;
};

}  // namespace

// Every region released: every instance given back except the one whose content keeps its
// model, every hook called with its kind, the records and their links as they were.
TEST_F(RegionUnload, ReleasingEveryRegionGivesEveryInstanceBackAndKeepsTheLinks) {
    const int kept = AddContentWithModel(100, 100, 0x40u);
    ASSERT_EQ(map->GetContent(kept)->region, RegionOf(0));
    const int plain = AddContentWithModel(120, 100);
    const int other = AddContentWithModel(300, 100);
    const int wide = AddContentWithModel(-500, 100);  // outside every rectangle: map-wide
    ASSERT_EQ(map->GetContent(wide)->region, -1);
    ZWRegion* r0 = map->GetRegion(RegionOf(0));
    const uint32_t wall = NewInstance(), rope = NewInstance(), orphan = NewInstance();
    r0->AppendItem(1, int32_t(wall), 0);
    r0->AppendItem(9, int32_t(rope), 77);
    r0->AppendItem(6, int32_t(orphan), 999);  // its content record does not exist
    const int a = map->GetCurrentArea();
    // A connected-content piece built by the region: its model word is cleared with its item.
    map->m_connectedContent.count[a] = 1;
    ASSERT_TRUE(map->m_connectedContent.GrowToCount(a, 16));
    ZWConnectedContent* piece = map->m_connectedContent.At(a, 0);
    *piece = {};
    piece->words2[0] = 55;  // value C, a file word
    piece->modelInstance = NewInstance();
    r0->AppendItem(7, int32_t(piece->modelInstance), 0);
    map->m_constraints.count[a] = 2;
    ASSERT_TRUE(map->m_constraints.GrowToCount(a, 16));
    for (int k = 0; k < 2; ++k) {
        *map->m_constraints.At(a, k) = {};
        map->m_constraints.At(a, k)->position = Vec4{100, 100, -50, 0};
    }
    int doorEdge = -1;
    ZWEdgeDesc* door = AddBorderDoor(2, 0, &doorEdge);  // its link pass lists the constraints in room 0
    map->GetContentRect(RegionOf(0), plain);
    map->GetRegion(RegionOf(1))->state = 0;  // the room across the door is gone: the door stays
    ASSERT_TRUE(map_invariants::LinksAgree(*map));
    const uint32_t keptModel = map->GetContent(kept)->modelInstance;
    const size_t before = live.size();

    for (int r = -1; r < map->GetRegionCount(); ++r) map->UnloadRegion(r);

    EXPECT_EQ(live, std::set<uint32_t>{keptModel}) << "of " << before << " instances only the kept one stays";
    EXPECT_EQ(map->GetContent(kept)->modelInstance, keptModel);
    for (int c : {plain, other, wide}) EXPECT_EQ(map->GetContent(c)->modelInstance, 0u) << c;
    EXPECT_EQ(piece->modelInstance, 0u);
    EXPECT_EQ(piece->words2[0], 55u);
    EXPECT_EQ(g_effectsReleased, int(before) - 1);
    EXPECT_EQ(g_animationsStopped, int(before) - 1);
    EXPECT_EQ(Hooked().gameItems, (std::vector<std::pair<int, int>>{{77, int(rope)}}));
    ASSERT_EQ(Hooked().doorItems.size(), 2u);
    EXPECT_EQ(Hooked().doorItems[0].first, door);
    EXPECT_EQ(Hooked().constraints, (std::vector<int>{1, 0})) << "last to first";
    EXPECT_EQ(Hooked().unloaded, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(door->flags & 0x1000u, 0u);
    EXPECT_EQ(door->firstRegionItem, -1);
    EXPECT_EQ(door->region, RegionOf(0)) << "no present region across the door";
    for (int r = 0; r < map->GetRegionCount(); ++r) {
        EXPECT_EQ(map->GetRegion(r)->items.Count(), 0) << r;
        EXPECT_EQ(map->GetRegion(r)->state, 0u) << r;
    }
    int cached = 0;
    for (auto& bucket : map->m_services.contentRects) cached += bucket.Count();
    EXPECT_EQ(cached, 0) << "released content leaves the content-rectangle cache";
    EXPECT_TRUE(map_invariants::LinksAgree(*map));
}

TEST_F(RegionUnload, AnyRegionsUnloadReleasesTheMapWideContentOnly) {
    const int wide = AddContentWithModel(-500, 100);
    const int keeps = AddContentWithModel(-600, 100);
    map->GetContent(keeps)->flags |= 0x40u;
    ASSERT_EQ(map->GetContent(keeps)->region, -1);
    const int inside = AddContentWithModel(300, 100);
    map->UnloadRegion(RegionOf(2));
    EXPECT_EQ(map->GetContent(wide)->modelInstance, 0u);
    EXPECT_NE(map->GetContent(keeps)->modelInstance, 0u);
    EXPECT_NE(map->GetContent(inside)->modelInstance, 0u) << "region 1 was not unloaded";
    EXPECT_EQ(map->GetRegion(-1)->content.Count(), 2) << "the map-wide list still names its items";
    EXPECT_TRUE(map_invariants::LinksAgree(*map));
}

TEST_F(RegionUnload, ParticleSystemLightsAreQueuedOnlyFromValidSlotsAndAlwaysCleared) {
    ZWRegion* r0 = map->GetRegion(RegionOf(0));
    const uint32_t slots[] = {0, 1, 1024, 1025};
    for (uint32_t slot : slots) {
        int32_t& count = map->m_particleSystems.count[map->GetCurrentArea()];
        ++count;
        ASSERT_TRUE(map->m_particleSystems.GrowToCount(map->GetCurrentArea(), 16));
        ZWParticleSystemInstance* ps = map->m_particleSystems.At(map->GetCurrentArea(), count - 1);
        *ps = {};
        ps->region = RegionOf(0);
        ps->systemId = 40 + slot;
        ps->systemSlot = slot;
        r0->AppendParticleSystem(count - 1);
    }
    map->UnloadRegion(RegionOf(0));
    LightRemoval out[8];
    ASSERT_EQ(TakeLightRemovals(out, 8), 2);
    EXPECT_EQ(out[0].lightId, 41u);
    EXPECT_EQ(out[0].slot, 1u);
    EXPECT_EQ(out[1].slot, 1024u);
    EXPECT_EQ(Hooked().stopped, (std::vector<int>{0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i) {
        const ZWParticleSystemInstance* ps = map->m_particleSystems.At(map->GetCurrentArea(), i);
        EXPECT_EQ(ps->systemId, 0u);
        EXPECT_EQ(ps->systemSlot, 0u);
    }

    // A full queue takes no further light; the instance is cleared all the same.
    for (int k = 0; k < kLightRemovalQueueSize; ++k) ASSERT_EQ(QueueLightRemoval(1, 1), 1);
    ZWParticleSystemInstance* ps = map->m_particleSystems.At(map->GetCurrentArea(), 1);
    ps->systemId = 9, ps->systemSlot = 5;
    map->UnloadRegion(RegionOf(0));
    EXPECT_EQ(QueuedLightRemovals(), kLightRemovalQueueSize);
    EXPECT_EQ(ps->systemSlot, 0u);
    EXPECT_EQ(ps->systemId, 0u);
}

// A door set up by a region passes to the present region across its edge with its leaf models;
// a held leaf goes over as a plain item.
TEST_F(RegionUnload, DoorPassesToThePresentRegionAcrossItsEdge) {
    int e = -1;
    ZWEdgeDesc* door = AddBorderDoor(2, 0x2, &e);
    const int paired = map->GetEdge(e)->pairedEdge;
    ZWRegion* r0 = map->GetRegion(RegionOf(0));
    const uint32_t leaf0 = uint32_t(r0->items.At(door->firstRegionItem)->value);
    const uint32_t leaf1 = uint32_t(r0->items.At(door->firstRegionItem + 1)->value);
    map->UnloadRegion(RegionOf(0));
    EXPECT_TRUE(live.count(leaf0) && live.count(leaf1)) << "the leaves are not deleted";
    EXPECT_TRUE(Hooked().doorItems.empty());
    EXPECT_EQ(door->region, RegionOf(1));
    EXPECT_EQ(door->edge, paired);
    EXPECT_NE(door->flags & 0x1000u, 0u);
    ZWRegion* r1 = map->GetRegion(RegionOf(1));
    const ZWRegionItem* first = r1->items.At(door->firstRegionItem);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(uint32_t(first->value), leaf0);
    EXPECT_EQ(first->flags & 0xFu, 3u);
    EXPECT_EQ(first->user, map->GetEdge(paired)->uid);
    const ZWRegionItem* held = r1->items.At(door->firstRegionItem + 1);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(uint32_t(held->value), leaf1);
    EXPECT_EQ(held->user, 0u) << "a held leaf is a plain value item";

    // The region across unloads in turn: nothing is present behind it, so the door's leaves go.
    map->GetRegion(RegionOf(0))->state = 0;
    map->UnloadRegion(RegionOf(1));
    EXPECT_FALSE(live.count(leaf0));
    EXPECT_EQ(door->flags & 0x1000u, 0u);
    EXPECT_TRUE(map_invariants::LinksAgree(*map));
}

TEST_F(RegionUnload, ReleasingEveryRegionHandsNoDoorOver) {
    int e = -1;
    ZWEdgeDesc* door = AddBorderDoor(2, 0, &e);
    map->UnloadAllRegions();
    EXPECT_EQ(door->region, RegionOf(0));
    EXPECT_TRUE(live.empty()) << "the leaves go with their region";
    EXPECT_TRUE(map_invariants::LinksAgree(*map));
}
