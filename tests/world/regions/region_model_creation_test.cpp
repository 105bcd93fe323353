// Region model creation and region render data over a scripted mesher: jobs finish when the test
// lets them, instances are counted live.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "app/core/engine_locks.h"

#include "room_maps.h"
#include "world/regions/edge_models.h"
#include "world/regions/region_model_creation.h"

namespace {

struct FakeMesher {
    struct Job {
        int32_t handle;
        uint32_t kind, status, tag, words[2], collision;
    };
    std::array<Job, kZWMeshJobSlots> jobs{};
    int inUse = 0, live = 0, next = 0, submitted = 0, collisionSubmits = 0, refuseNext = 0;
    bool finishOnPoll = true;
    int abortCalls = 0;
    uint32_t collisionMode = 0;
    std::vector<uint32_t> kinds;
    std::vector<uint32_t> handedOver;  // the kinds of the jobs handed to the physics layer
    float pts[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
};
FakeMesher* g_fake = nullptr;

int32_t Submit(const ZWMeshRequest& q) {
    FakeMesher& f = *g_fake;
    if (f.refuseNext > 0) {
        --f.refuseNext;
        return 0;
    }
    for (int i = 0; i < kZWMeshJobSlots; ++i) {
        FakeMesher::Job& j = f.jobs[size_t(i)];
        if (j.handle) continue;
        const bool placement = q.kind == kZWMeshPlacement || q.kind == kZWMeshPlacementWord;
        const bool noModel = f.collisionMode || placement;
        // A placement has no collision output of its own, as the mesher's.
        j = {noModel ? kZWMeshNoModelHandle : 1000 + ++f.next, q.kind, 0, q.ownerTag, {q.callerWords[0], q.callerWords[1]},
             placement ? 0u : f.collisionMode};
        if (!noModel) ++f.live;
        ++f.inUse, ++f.submitted;
        f.collisionSubmits += f.collisionMode && !placement ? 1 : 0;
        f.kinds.push_back(q.kind);
        return j.handle;
    }
    return 0;
}
int InUse() { return g_fake->inUse; }
int Find() {
    for (int i = 0; i < kZWMeshJobSlots; ++i) {
        FakeMesher::Job& j = g_fake->jobs[size_t(i)];
        if (j.handle && !j.status && g_fake->finishOnPoll) j.status = 1;
        if (j.handle && j.status) return i;
    }
    return -1;
}
int View(int slot, ZWMeshJobView& out) {
    const FakeMesher::Job& j = g_fake->jobs[size_t(slot)];
    if (!j.handle || !j.status) return 0;
    out = {};
    out.handle = j.handle, out.kind = j.kind, out.status = j.status, out.ownerTag = j.tag;
    out.callerWords[0] = j.words[0], out.callerWords[1] = j.words[1];
    out.collision = j.collision;
    if (j.collision) out.vertices = g_fake->pts, out.pointCount = 3;
    return 1;
}
void Release(int slot) {
    FakeMesher::Job& j = g_fake->jobs[size_t(slot)];
    if (!j.handle || !j.status) return;
    j = {};
    --g_fake->inUse;
}
void AbortJobs() {
    ++g_fake->abortCalls;
    for (FakeMesher::Job& j : g_fake->jobs)
        if (j.handle && !j.status) j.status = 2;
}
void SetCollision(int on) { g_fake->collisionMode = uint32_t(on); }
void Destroy(uint32_t handle) {
    if (handle) --g_fake->live;
}

// A map whose regions are built twice, the first time as the collision (batch) pass.
class LoadedRegionsMap : public ZWMap {
public:
    int IsRegionDataLoaded(int r) const override { return r >= 0 && r < m_regionCount ? 1 : 0; }
    void GameOperation37() override { finishCalls.push_back(-37); }
    void OnRegionLightLoaded(int light) override { finishCalls.push_back(light); }
    std::vector<int> finishCalls;
};

class RegionModelCreation : public RoomMapFixture {
protected:
    void SetUp() override {
        RoomMapFixture::SetUp();
        g_fake = &fake;
        g_ZWRegionMesher = {};
        g_ZWRegionMesher.submit = Submit;
        g_ZWRegionMesher.jobsInUse = InUse;
        g_ZWRegionMesher.findFinishedJob = Find;
        g_ZWRegionMesher.viewJob = View;
        g_ZWRegionMesher.releaseJob = Release;
        g_ZWRegionMesher.abortJobs = AbortJobs;
        g_ZWRegionMesher.setCollisionOutput = SetCollision;
        g_ZWRegionModelOps = {};
        g_ZWRegionModelOps.destroy = Destroy;
        g_ZWRegionModelAbort = 0;
        // Wall, floor and ceiling pieces in group 0 (the door asset of the room maps is first).
        const char* names[3] = {"wall", "floor", "ceiling"};
        for (int k = 0; k < 3; ++k) {
            ZWAsset a = {};
            ZWSetName(a.name, sizeof a.name, names[k]);
            a.kind = k == 0 ? 1 : k + 2;
            map->m_assetGroups[0].assets.PushBack(a);
        }
    }
    void TearDown() override {
        g_ZWRegionMesher = {};
        g_ZWRegionModelOps = {};
        g_fake = nullptr;
        RoomMapFixture::TearDown();
    }
    // Three rooms in a row: a door between the first two, an open way into the third.
    void BuildRooms() {
        const int joins[2] = {2, 1};
        BuildRow(joins, 3);
        ASSERT_GE(map->GetRegionCount(), 1);
    }
    // Updates until idle with nothing queued; the number of updates.
    int Pump(int limit = 1000) {
        int n = 0;
        while (n < limit && (map->m_regionBuild.state != kZWBuildIdle || map->GetQueuedRegionBuilds() > 0)) {
            map->UpdateCreateRegionModels();
            if (map->m_regionBuild.state == kZWBuildStaging) map->FinishRegionStaging();  // the worker's turn
            ++n;
        }
        return n;
    }
    int ItemsOfKinds(int r) {
        int n = 0;
        ZWRegion* region = map->GetRegion(r);
        for (int i = 0; i < region->items.Count(); ++i) n += region->items.At(i)->value > 0 ? 1 : 0;
        return n;
    }
    FakeMesher fake;
};

TEST_F(RegionModelCreation, EveryRegionBuildsItsWallsAndSurfacesIntoListedModels) {
    BuildRooms();
    for (int r = 0; r < map->GetRegionCount(); ++r) ASSERT_EQ(map->QueueRegionBuild(r), 1);
    EXPECT_EQ(map->QueueRegionBuild(0), 0) << "a region is queued once";
    Pump();
    int walls = 0, rects = 0, models = 0;
    for (int r = 0; r < map->GetRegionCount(); ++r) {
        EXPECT_TRUE(map->AreRegionModelsCreated(r)) << r;
        models += ItemsOfKinds(r);
    }
    for (int i = 0; i < map->GetEdgeCount(); ++i) {
        const ZWEdge* e = map->GetEdge(i);
        if (e->linkWord != -1) {
            EXPECT_NE(e->modelInstance, 0u) << "wall edge " << i;
            ++walls;
        }
    }
    for (int i = 0; i < map->GetRectCount(); ++i) {
        EXPECT_NE(map->GetRect(i)->modelHandle[0], 0u);
        EXPECT_NE(map->GetRect(i)->modelHandle[1], 0u);
        rects += 2;
    }
    EXPECT_EQ(walls + rects, fake.submitted);
    EXPECT_EQ(models, fake.live) << "every built instance is a region item";
    EXPECT_EQ(fake.inUse, 0);
    EXPECT_EQ(map->m_regionBuild.key, kZWRegionKeyNone);

    for (int r = 0; r < map->GetRegionCount(); ++r) map->UnloadRegion(r);
    EXPECT_EQ(fake.live, 0) << "unloading gives every instance back";
    for (int i = 0; i < map->GetRectCount(); ++i) EXPECT_EQ(map->GetRect(i)->modelHandle[0], 0u);
}

// The door between the first two rooms: its wall is asked for with the door's placement box as the opening (the
// size the door asset recorded, no loaded leaf model having been measured), and with both of its regions built the door has
// one leaf model per leaf, made once whatever builds the regions on either side. The region across the door is
// built first: its side of the wall is still asked for with the leaf, made for it from the door's own edge.
// A build runs over many frames, each update inside the frame lock and the map lock as the main loop takes them,
// both let go between frames while a loader takes the frame lock: the build holds no lock of its own from one frame
// to the next, which would take the frame lock after it (a lock-order cycle under the thread checker).
TEST_F(RegionModelCreation, ABuildOverFramesHoldsNoLockBetweenThem) {
    BuildRooms();
    map->QueueRegionBuild(0);
    int frames = 0;
    while (frames < 1000 && (map->m_regionBuild.state != kZWBuildIdle || map->GetQueuedRegionBuilds() > 0)) {
        GlobalFrameLock.Enter();
        MapLock.Enter();
        map->UpdateCreateRegionModels();
        if (map->m_regionBuild.state == kZWBuildStaging) map->FinishRegionStaging();
        MapLock.Leave();
        GlobalFrameLock.Leave();
        std::thread([] { ScopedLock frame(GlobalFrameLock); }).join();
        ++frames;
    }
    EXPECT_GT(frames, 2) << "the build spans frames";
    EXPECT_TRUE(map->AreRegionModelsCreated(0));
}

TEST_F(RegionModelCreation, TheDoorWallGetsItsOpeningAndTheDoorOneLeafModelPerLeaf) {
    static std::vector<ZWMeshRequest> openings;
    static int clones = 0;
    openings.clear();
    clones = 0;
    BuildRooms();
    ZWAssetPart leafPart = {};
    leafPart.words[0] = 77;
    ZWAsset* doorAsset = map->GetAssetOfKind(2, 0);
    ASSERT_NE(doorAsset, nullptr);
    doorAsset->parts[0] = &leafPart;
    g_ZWEdgeModelServices = {};
    g_ZWEdgeModelServices.cloneModelInstance = [](uint32_t) { return uint32_t(5000 + ++clones); };
    g_ZWRegionMesher.submit = [](const ZWMeshRequest& q) {
        if (q.kind == kZWMeshOpeningWall) openings.push_back(q);
        return Submit(q);
    };
    int doorEdge = -1;
    for (int i = 0; i < map->GetEdgeCount() && doorEdge < 0; ++i)
        if (map->GetEdge(i)->doorRecord != -1) doorEdge = i;
    ASSERT_GE(doorEdge, 0);
    const ZWDoor* door = map->GetEdgeDesc(map->GetEdge(doorEdge));
    ASSERT_NE(door, nullptr);
    const int ownRegion = map->GetRectRegion(map->GetEdge(door->edge)->rectIndex);
    for (int r = 0; r < map->GetRegionCount(); ++r)
        if (r != ownRegion) map->QueueRegionBuild(r);
    map->QueueRegionBuild(ownRegion);
    Pump();
    doorAsset->parts[0] = nullptr;
    g_ZWEdgeModelServices = {};
    EXPECT_EQ(door->leafCount, 1u);
    EXPECT_EQ(clones, 1) << "one leaf model for the one leaf";
    int leafItems = 0;
    for (int r = 0; r < map->GetRegionCount(); ++r)
        for (int i = 0; i < map->GetRegion(r)->items.Count(); ++i) leafItems += map->GetRegion(r)->items.At(i)->value > 5000;
    EXPECT_EQ(leafItems, 1);

    ASSERT_EQ(openings.size(), 2u) << "the door's edge and its twin";
    Vec3 box[4];
    map->GetEdgeAssetPlacement(door->edge, box);
    for (const ZWMeshRequest& q : openings) {
        EXPECT_EQ(q.doorModels[0], 5001u) << "both sides are built around the leaf";
        // Start corner at the foot, end corner at the top: the asset's 100-wide, 150-high span.
        EXPECT_FLOAT_EQ(q.points[0].z, box[2].z);
        EXPECT_FLOAT_EQ(q.points[1].z, box[1].z);
        EXPECT_FLOAT_EQ(std::fabs((q.points[1].x + q.points[1].y) - (q.points[0].x + q.points[0].y)), 100.0f);
        EXPECT_FLOAT_EQ(std::fabs(q.points[1].z - q.points[0].z), 150.0f);
    }
}

// Connected content: two straight pieces whose ends meet (a squared distance below 1) continue each other in their
// segment-run jobs, the first piece's far end the second's continuation and the reverse; 1.0 apart they do not join
// and each ends on its own point. The pieces' kind-6 asset has no model of its own: it takes the extents of the piece
// the mesher measures, once, for the HUD map's boxes.
TEST_F(RegionModelCreation, ConnectedPiecesJoinWhereTheirEndsMeetAndTheirAssetTakesThePiecesExtents) {
    static std::vector<ZWMeshRequest> runs;
    static int measures = 0;
    runs.clear();
    measures = 0;
    BuildRooms();
    ZWAsset pipe = {};
    ZWSetName(pipe.name, sizeof pipe.name, "pipe");
    pipe.kind = 6;
    map->m_assetGroups[0].assets.PushBack(pipe);
    ZWAsset* own = map->GetAssetOfKind(6, 0);
    ASSERT_NE(own, nullptr);
    g_ZWRegionMesher.submit = [](const ZWMeshRequest& q) {
        if (q.kind == kZWMeshSegmentRun) runs.push_back(q);
        return Submit(q);
    };
    g_ZWRegionMesher.measureAsset = [](int32_t, int32_t, Vec3& size) {
        ++measures;
        size = MakeVec3(100, 8, 8);
        return 1;
    };
    const int a = map->GetCurrentArea();
    const struct {
        float gap;
        bool joined;
    } cases[] = {{0.9f, true}, {1.0f, false}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.gap);
        runs.clear();
        map->m_connectedContent.count[a] = 0;
        const float middles[2] = {50.0f, 110.0f + t.gap};
        for (float x : middles) {
            ++map->m_connectedContent.count[a];
            ASSERT_TRUE(map->m_connectedContent.GrowToCount(a, 4));
            ZWConnectedContent* c = map->m_connectedContent.At(a, map->m_connectedContent.count[a] - 1);
            *c = ZWConnectedContent{};
            c->position = {x, 100, -10, 0};
            c->vectors[0] = {60, 0, 0, 0};
            c->vectors[1] = {0, 1, 0, 0};
        }
        map->ResolveLinks();
        const int r = map->GetRectRegion(Room(0));
        ASSERT_EQ(map->GetRegion(r)->connectedContent.Count(), 2);
        ASSERT_EQ(map->QueueRegionBuild(r), 1);
        Pump();
        ASSERT_EQ(runs.size(), 2u);
        const ZWMeshRequest& first = runs[0].ownerTag == 0x70000u ? runs[0] : runs[1];
        const ZWMeshRequest& second = &first == &runs[0] ? runs[1] : runs[0];
        EXPECT_EQ(second.ownerTag, 0x70001u);
        EXPECT_FLOAT_EQ(first.points[1].x, 80.0f);
        EXPECT_FLOAT_EQ(second.points[0].x, 80.0f + t.gap);
        // Joined: each continues into the other's far end; else each continues from its own end.
        EXPECT_FLOAT_EQ(first.points[3].x, t.joined ? 140.0f + t.gap : 80.0f);
        EXPECT_FLOAT_EQ(second.points[2].x, t.joined ? 20.0f : 80.0f + t.gap);
        EXPECT_EQ(first.marks[1], t.joined ? 1u : 0u) << "flagged where the item comes first";
        EXPECT_EQ(second.marks[0], 0u);
    }
    EXPECT_TRUE(own->size[0] == 100.0f && own->size[1] == 8.0f && own->size[2] == 8.0f);
    EXPECT_EQ(measures, 1) << "measured once: a sized asset keeps its extents";
    map->m_connectedContent.count[a] = 0;
}

// A wall edge of part height stands from its own bottom to its own top: an upward (negative) height, which the end
// points drop for the rectangle's top, no longer runs the wall on to the ceiling (a gallery's face 150 high under a
// ceiling 200 up left an unseen wall over the gallery's lip); a height of 0 still runs to the ceiling.
TEST_F(RegionModelCreation, APartHeightWallStandsFromItsBottomToItsTop) {
    static std::vector<ZWMeshRequest> walls;
    walls.clear();
    BuildRooms();
    const struct {
        uint32_t uid;
        float baseOffset, height, bottom, top;
    } cases[] = {{1001, 0, -150, 0, -150}, {1003, -50, -100, -50, -150}, {1005, -50, 0, -50, -200}};
    for (const auto& c : cases) {
        ZWEdge* e = map->GetEdge(EdgeOf(c.uid));
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->linkWord, -1) << "a wall";
        e->baseOffset = c.baseOffset, e->height = c.height;
    }
    g_ZWRegionMesher.submit = [](const ZWMeshRequest& q) {
        if (q.kind == kZWMeshWallQuad || q.kind == kZWMeshTiledWall) walls.push_back(q);
        return Submit(q);
    };
    for (int r = 0; r < map->GetRegionCount(); ++r) map->QueueRegionBuild(r);
    Pump();
    for (const auto& c : cases) {
        int seen = 0;
        for (const ZWMeshRequest& q : walls) {
            if (q.ownerTag != c.uid) continue;
            ++seen;
            EXPECT_FLOAT_EQ(q.z[0], c.bottom) << c.uid;
            EXPECT_FLOAT_EQ(q.z[1], c.top) << c.uid;
        }
        EXPECT_EQ(seen, 1) << c.uid;
    }
}

// Jobs still in flight when the build is aborted are drained and their instances deleted; the
// region is unloaded and the ring emptied.
TEST_F(RegionModelCreation, AbortMidBuildLeavesNoInstanceOrJob) {
    BuildRooms();
    for (int r = 0; r < map->GetRegionCount(); ++r) map->QueueRegionBuild(r);
    fake.finishOnPoll = false;
    for (int k = 0; k < 4; ++k) map->UpdateCreateRegionModels();
    ASSERT_GT(fake.inUse, 0) << "jobs are in flight";
    ASSERT_GT(fake.live, 0);
    ASSERT_NE(map->m_regionBuild.key, kZWRegionKeyNone) << "a region is being built";
    const int building = map->m_regionBuild.region;
    fake.finishOnPoll = true;
    map->AbortRegionModels();
    EXPECT_EQ(fake.inUse, 0);
    EXPECT_EQ(fake.live, 0) << "no instance of a drained job is left";
    EXPECT_EQ(map->m_regionBuild.state, kZWBuildIdle);
    EXPECT_EQ(map->GetQueuedRegionBuilds(), 0);
    EXPECT_FALSE(map->AreRegionModelsCreated(building));
    EXPECT_EQ(map->m_regionBuild.abort, 0u);

    // The next request builds normally.
    const int before = fake.submitted;
    map->QueueRegionBuild(building);
    Pump();
    EXPECT_TRUE(map->AreRegionModelsCreated(building));
    EXPECT_GT(fake.submitted, before);
    EXPECT_EQ(ItemsOfKinds(building), fake.live);
}

// A build waiting for mesher jobs that do not finish by themselves (their workers do not run them, as when play
// is reset mid-build): the abort ends them through the mesher and drains them, the build state is idle after it,
// and the region builds again on the next request.
TEST_F(RegionModelCreation, AbortOfABuildWaitingForItsJobsEndsThemAndTheNextBuildCompletes) {
    BuildRooms();
    fake.finishOnPoll = false;
    map->QueueRegionBuild(0);
    for (int k = 0; k < 20 && map->m_regionBuild.state != kZWBuildRenderDataDone; ++k) map->UpdateCreateRegionModels();
    map->UpdateCreateRegionModels();
    ASSERT_EQ(map->m_regionBuild.state, kZWBuildRenderDataDone) << "waiting for its jobs";
    ASSERT_GT(fake.inUse, 0);
    map->AbortRegionModels();
    EXPECT_GT(fake.abortCalls, 0);
    EXPECT_EQ(map->m_regionBuild.state, kZWBuildIdle);
    EXPECT_EQ(map->m_regionBuild.key, kZWRegionKeyNone);
    EXPECT_FALSE(map->AreRegionModelsCreated(0));
    EXPECT_EQ(fake.inUse, 0);
    EXPECT_EQ(fake.live, 0) << "no instance of an ended job is left";

    fake.finishOnPoll = true;
    map->QueueRegionBuild(0);
    Pump();
    EXPECT_TRUE(map->AreRegionModelsCreated(0));
    EXPECT_EQ(fake.inUse, 0);
    EXPECT_EQ(ItemsOfKinds(0), fake.live);
}

TEST_F(RegionModelCreation, RingPassesCancelledAndMissingRequestsAndAbortOnIdleOnlyClearsIt) {
    BuildRooms();
    map->QueueRegionBuild(0);
    map->CancelRegionBuild(0);
    map->m_regionBuild.ring[map->m_regionBuild.tail] = 999;  // a region that does not exist
    map->m_regionBuild.tail = (map->m_regionBuild.tail + 1) % kZWBuildRingSlots;
    EXPECT_EQ(map->GetQueuedRegionBuilds(), 2);
    map->UpdateCreateRegionModels();
    EXPECT_EQ(map->m_regionBuild.state, kZWBuildIdle);
    EXPECT_EQ(map->GetQueuedRegionBuilds(), 0);
    EXPECT_EQ(fake.submitted, 0);

    map->QueueRegionBuild(1 % map->GetRegionCount());
    map->AbortRegionModels();
    EXPECT_EQ(map->GetQueuedRegionBuilds(), 0);
    EXPECT_EQ(fake.submitted, 0);
}

// A refused job (no slot or model handle for now) is tried again on the next update: nothing is
// built twice and nothing is lost.
TEST_F(RegionModelCreation, RefusedJobIsRetriedOnTheNextUpdate) {
    BuildRooms();
    map->QueueRegionBuild(0);
    fake.refuseNext = 3;
    Pump();
    EXPECT_TRUE(map->AreRegionModelsCreated(0));
    int walls = 0;
    ZWRegion* region = map->GetRegion(0);
    for (int k = 0; k < region->edgeRefs.Count(); ++k)
        walls += map->GetEdge(*region->edgeRefs.At(k) & 0x3FFFFFFF)->linkWord != -1 ? 1 : 0;
    EXPECT_EQ(fake.submitted, walls + 2 * region->rects.Count());
    EXPECT_EQ(ItemsOfKinds(0), fake.live);
}

TEST_F(RegionModelCreation, WithoutRoomInTheInstanceTableTheRequestWaits) {
    BuildRooms();
    static int allow = 0;
    allow = 0;
    g_ZWRegionMesher.canCreateRegionModels = [](ZWMap&, int, int*) { return allow; };
    map->QueueRegionBuild(0);
    for (int k = 0; k < 5; ++k) map->UpdateCreateRegionModels();
    EXPECT_EQ(map->m_regionBuild.state, kZWBuildIdle);
    EXPECT_EQ(map->GetQueuedRegionBuilds(), 1);
    allow = 1;
    Pump();
    EXPECT_TRUE(map->AreRegionModelsCreated(0));
}

// A region that leaves memory while it is built (an editor's commit reloads the area's regions, whatever the builder
// is doing) ends its build, at whatever stage: the builder does not wait for the models just given back, the queued
// regions after it are built, and it builds again from its records once asked for again, leaving no instance behind.
TEST_F(RegionModelCreation, ARegionUnloadedWhileItIsBuiltIsBuiltAgainWhenAskedFor) {
    struct Case {
        int32_t state;
        bool jobsInFlight;
    };
    const Case cases[] = {{kZWBuildRenderData, true},      {kZWBuildRenderDataDone, true}, {kZWBuildCreatingModels, false},
                          {kZWBuildStaging, false},        {kZWBuildFinishing, false}};
    BuildRooms();
    const int regions = map->GetRegionCount();
    ASSERT_GE(regions, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(ZWRegionBuildStateName(c.state));
        for (int r = 0; r < regions; ++r) map->UnloadRegion(r);
        ASSERT_EQ(fake.live, 0);
        for (int r = 0; r < regions; ++r) ASSERT_EQ(map->QueueRegionBuild(r), 1);
        fake.finishOnPoll = !c.jobsInFlight;
        int steps = 0;  // to the stage, the staging worker's turn taken but at the staging case
        while ((map->m_regionBuild.state != c.state || (c.jobsInFlight && fake.inUse == 0)) && steps++ < 1000) {
            map->UpdateCreateRegionModels();
            if (map->m_regionBuild.state == kZWBuildStaging && c.state != kZWBuildStaging) map->FinishRegionStaging();
        }
        ASSERT_EQ(map->m_regionBuild.state, c.state);
        const int building = map->m_regionBuild.region;
        ASSERT_GE(building, 0);
        if (c.jobsInFlight) { ASSERT_GT(fake.inUse, 0); }
        fake.finishOnPoll = true;
        map->UnloadRegion(building);
        EXPECT_LT(Pump(), 1000) << "the builder never finished the unloaded region's build";
        EXPECT_EQ(map->m_regionBuild.state, kZWBuildIdle);
        EXPECT_FALSE(map->AreRegionModelsCreated(building));
        for (int r = 0; r < regions; ++r)
            if (r != building) { EXPECT_TRUE(map->AreRegionModelsCreated(r)) << "region " << r << " queued after it"; }
        ASSERT_EQ(map->QueueRegionBuild(building), 1);
        Pump();
        EXPECT_TRUE(map->AreRegionModelsCreated(building));
        int items = 0;
        for (int r = 0; r < regions; ++r) items += ItemsOfKinds(r);
        EXPECT_EQ(items, fake.live) << "every instance is a region item";
        EXPECT_EQ(fake.inUse, 0);
        EXPECT_EQ(map->m_regionBuild.abort, 0u);
    }
}

TEST_F(RegionModelCreation, EachStageStopsWhenMoreThan96JobsAreInUse) {
    BuildRooms();
    fake.inUse = 97;  // jobs of someone else
    map->QueueRegionBuild(0);
    for (int k = 0; k < 5; ++k) map->UpdateCreateRegionModels();
    EXPECT_EQ(fake.submitted, 0);
    EXPECT_EQ(map->m_regionBuild.stage, 1);
    fake.inUse = 0;
    Pump();
    EXPECT_TRUE(map->AreRegionModelsCreated(0));
}

}  // namespace

// A loaded map's regions are built twice: a collision pass whose output goes to the region's
// collision block (no models), then the normal pass.
TEST(RegionModelCreationBatch, LoadedRegionIsBuiltAsCollisionThenAsModels) {
    FakeMesher fake;
    g_fake = &fake;
    g_ZWRegionMesher = {};
    g_ZWRegionMesher.submit = Submit;
    g_ZWRegionMesher.jobsInUse = InUse;
    g_ZWRegionMesher.findFinishedJob = Find;
    g_ZWRegionMesher.viewJob = View;
    g_ZWRegionMesher.releaseJob = Release;
    g_ZWRegionMesher.setCollisionOutput = SetCollision;
    g_ZWRegionModelOps = {};
    g_ZWRegionModelOps.destroy = Destroy;
    auto map = std::make_unique<LoadedRegionsMap>();
    map->SelectArea(1);
    for (int k = 0; k < 3; ++k) {
        ZWAsset a = {};
        ZWSetName(a.name, sizeof a.name, "piece");
        a.kind = k == 0 ? 1 : k + 2;
        map->m_assetGroups[0].assets.PushBack(a);
    }
    for (int k = 0; k < 2; ++k) {
        int i = map->AddRect();
        ZWRect* r = map->GetRect(i);
        r->x1 = 200.0f * k, r->y1 = 0, r->x2 = 200.0f * (k + 1), r->y2 = 200, r->base = 0, r->top = 200;
        r->uid = uint32_t(k + 1);
        r->assetRef[0] = r->assetRef[1] = 0;
        UidTableAdd(kUidRect, r->uid, i);
        for (int side = 0; side < 4; ++side) {
            int e = map->AddEdge(1, i, side, 0, 0, 0, 0);
            map->GetEdge(e)->uid = uint32_t(100 + 4 * k + side);
            UidTableAdd(kUidEdge, map->GetEdge(e)->uid, e);
        }
    }
    map->RebuildEdges();
    ASSERT_GE(map->GetRegionCount(), 1);
    // A static item that collides (its asset of physics kind 1, with a model) in region 0: the collision pass places
    // it and hands the placement to the physics layer.
    ZWAsset prop = {};
    prop.kind = 5, prop.flags = 1;
    map->m_assetGroups[0].assets.PushBack(prop);
    const int item = map->AddContent({0, 0, -1, 0}, 0, 0, {100, 100, 0, 0}, {1, 0, 0, 0}, 0);
    map->GetRegion(0)->content.PushBack(item);
    const ZWModelServicesTable savedModels = g_ZWModelServices;
    g_ZWModelServices.assetModel = [](const ZWAsset* a, int, int) { return a && a->kind == 5 ? 7u : 0u; };
    g_ZWRegionMesher.handOverCollision = [](int slot) { g_fake->handedOver.push_back(g_fake->jobs[size_t(slot)].kind); };
    // The finished load tells the game about the region's lights after its own step; free list places are passed.
    for (int32_t light : {3, -1, 0}) map->GetRegion(0)->lights.PushBack(light);
    map->QueueRegionBuild(0);
    for (int n = 0; n < 1000 && (map->m_regionBuild.state != kZWBuildIdle || map->GetQueuedRegionBuilds()); ++n) {
        map->UpdateCreateRegionModels();
        if (map->m_regionBuild.state == kZWBuildStaging) map->FinishRegionStaging();
    }
    EXPECT_TRUE(map->AreRegionModelsCreated(0));
    EXPECT_EQ(map->finishCalls, (std::vector<int>{-37, 3, 0}));
    EXPECT_GT(fake.collisionSubmits, 0);
    EXPECT_EQ(fake.submitted, 2 * fake.collisionSubmits + 1) << "the same geometry, once as collision; the placement";
    g_ZWModelServices = savedModels;
    // The item's placement is one collision description more: kind code 5, its content index the owner.
    ASSERT_EQ(map->GetRegion(0)->collisionDescs.Count(), fake.collisionSubmits + 1);
    int placed = 0;
    for (int k = 0; k < map->GetRegion(0)->collisionDescs.Count(); ++k) {
        const ZWCollisionDesc& d = *map->GetRegion(0)->collisionDescs.At(k);
        if (d.kindCode != 5) continue;
        ++placed;
        EXPECT_EQ(d.owner, uint32_t(item));
    }
    EXPECT_EQ(placed, 1);
    EXPECT_EQ(std::count(fake.handedOver.begin(), fake.handedOver.end(), uint32_t(kZWMeshPlacement)), 1);
    EXPECT_EQ(int(fake.handedOver.size()), fake.collisionSubmits + 1) << "every collision job and the placement";
    EXPECT_GT(fake.live, 0);
    EXPECT_EQ(fake.inUse, 0);
    g_ZWRegionMesher = {};
    g_ZWRegionModelOps = {};
    map->ClearContents();
    g_fake = nullptr;
}
