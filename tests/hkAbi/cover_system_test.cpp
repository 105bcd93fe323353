// The cover system's query on the demo act's climbing hall: the gallery's low wall (content 2030) and
// boxes added beside it, their model boxes given by the test, probes in a world of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

#include "app/core/world_axes.h"
#include "hkAbi/cover_system.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"
#include "tests/hkAbi/hkabi_test_support.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/sections/demo_act.h"
#include "world/uid_table.h"

namespace {

struct Box {
    Vec4 min, max;
    Matrix4 world;
};
std::map<uint32_t, Box> g_boxes;

int TestBox(uint32_t handle, Vec4& min, Vec4& max, Matrix4& world) {
    auto it = g_boxes.find(handle);
    if (it == g_boxes.end()) return 0;
    min = it->second.min;
    max = it->second.max;
    world = it->second.world;
    return 1;
}

// The test's boxes, and the view the on-screen test is given (none while viewVolume is null).
int (*g_viewVolume)(ConvexVolume& out) = nullptr;
class TestCoverSystem : public QenCoverSystem {
public:
    int ModelBox(uint32_t handle, Vec4& min, Vec4& max, Matrix4& world) override {
        return TestBox(handle, min, max, world);
    }
    int ViewVolume(ConvexVolume& out) override { return g_viewVolume ? g_viewVolume(out) : 0; }
};

Matrix4 Placed(float x, float y, float z, float tiltDegrees = 0.0f) {
    const float a = tiltDegrees * 0.017453292f;
    Matrix4 m{};
    m.m[0][0] = 1.0f;
    m.m[1][1] = std::cos(a), m.m[1][2] = std::sin(a);
    m.m[2][1] = -std::sin(a), m.m[2][2] = std::cos(a);
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z, m.m[3][3] = 1.0f;
    return m;
}

class CoverSystemTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(ZWBuildDemoAct(map));
        map.SelectArea(0);
        map.RebuildEdges();
        wallIndex = map.FindIndexByUid(kUidContent, 2030);
        ZWContent* wall = map.GetContent(wallIndex);
        ASSERT_NE(wall, nullptr);
        const int rect = map.FindRectAtPoint(MakeVec3(100, 860, -270), map.m_defaultRangeLow, map.m_defaultRangeHigh);
        ASSERT_GE(rect, 0);
        regionIndex = map.GetRectRegion(rect);
        region = map.GetRegion(regionIndex);
        ASSERT_NE(region, nullptr);
        region->modelsCreated = 1;
        region->content.Clear();
        region->connectedContent.Clear();
        region->edgeRefs.Clear();
        // The wall: 300 along x, 40 deep, 100 high, standing on the gallery floor (z -250).
        AddBox(wallIndex, 100, 930, -300, 150, 20, 50);
        cover.map = &map;
        cover.CreatePhantoms(world.world);
    }
    void TearDown() override { g_boxes.clear(); }
    // Gives content index i a box of half sizes (hx, hy, hz) at (x, y, z), game units, and lists it.
    void AddBox(int i, float x, float y, float z, float hx, float hy, float hz, float tilt = 0.0f) {
        ZWContent* c = map.GetContent(i);
        c->assetCache = nullptr;  // the map's empty asset until the asset is looked up
        c->modelInstance = uint32_t(5000 + i);
        g_boxes[c->modelInstance] = {V(-hx, -hy, -hz), V(hx, hy, hz), Placed(x, y, z, tilt)};
        region->content.PushBack(i);
    }
    // A further cover item like the wall.
    int NewItem() {
        const ZWContent* wall = map.GetContent(wallIndex);
        const int i = map.AddContent(wall->orientationB, wall->assetRef, 0, wall->position, wall->orientationA, 0);
        map.GetContent(i)->flags = 0;
        return i;
    }
    // The character in the gallery 0.7 m short of the wall, looking at it (physics units).
    CoverQuery Facing() const {
        CoverQuery q;
        q.position = V(1.0f, 8.6f, 2.7f);
        q.direction = V(0, 1, 0);
        q.maxSurfaceAngle = 45.0f;
        q.maxDistance = 2.0f;
        q.ignoreApproachAngle = 1;
        q.standOff = 0.23f;
        q.halfWidth = 0.45f;
        return q;
    }
    bool Find(const CoverQuery& q, CoverResult& r) {
        uint8_t found = 7;
        cover.FindCover(found, q, r);
        EXPECT_LE(found, 1);
        return found == 1;
    }

    ZWMap map;
    TestWorld world;
    TestCoverSystem cover;
    int wallIndex = -1;
    int regionIndex = -1;
    ZWRegion* region = nullptr;
};

TEST_F(CoverSystemTest, TheLowWallAheadIsFoundOnItsNearFace) {
    CoverResult r;
    ASSERT_TRUE(Find(Facing(), r));
    EXPECT_EQ(r.surfaceKind, kCoverSourceContent);
    EXPECT_EQ(r.surfaceId, wallIndex);
    EXPECT_EQ(r.surfaceFlags, kCoverLowFlags);  // 1 m high
    // The near face at y 910, stood off 23 units, shrunk 45 at each end.
    EXPECT_NEAR(r.start.y, 8.87f, 1e-4f);
    EXPECT_NEAR(std::fabs(r.end.x - r.start.x), 2.1f, 1e-4f);
    EXPECT_NEAR(r.coverPoint.x, 1.0f, 1e-4f);
    EXPECT_NEAR(r.coverPoint.y, 8.87f, 1e-4f);
    EXPECT_NEAR(r.coverPoint.z, 2.7f, 1e-6f);
    EXPECT_NEAR(r.coverNormal.y, -1.0f, 1e-5f);
    EXPECT_NEAR(r.distance, 0.27f, 1e-4f);
    EXPECT_EQ(r.surface, 0u) << "the valid word is the caller's";
    // The end at x -5 probes beyond the gallery's side: that end is blocked; the other stays free.
    const int32_t atLowX = r.start.x < r.end.x ? r.edgeFlags[0] : r.edgeFlags[1];
    const int32_t atHighX = r.start.x < r.end.x ? r.edgeFlags[1] : r.edgeFlags[0];
    EXPECT_EQ(atLowX, kCoverEdgeBlocked);
    EXPECT_EQ(atHighX, kCoverEdgeDefault);
}

TEST_F(CoverSystemTest, AnObstacleBeyondAFreeEndSetsItsBlockedBit) {
    // A piece of the region's own geometry where the probe beyond the x 205 end stands.
    PhysRigidBody* rock = world.Box(V(3.2f, 8.87f, 3.4f), 0.3f, 0.3f, 0.3f, 1);
    rock->AddProperty(kBodyKeyRegionStatic, PhysPropertyValue(1));
    CoverResult r;
    ASSERT_TRUE(Find(Facing(), r));
    EXPECT_EQ(r.edgeFlags[0] & kCoverEdgeBlocked, kCoverEdgeBlocked);
    EXPECT_EQ(r.edgeFlags[1] & kCoverEdgeBlocked, kCoverEdgeBlocked);
}

// The game's end lets the phantoms go whether the world went first or is still there; the next game's first query
// makes them in its own world and casts its rays there (its rock blocks both ends).
TEST_F(CoverSystemTest, TheNextGameMakesThePhantomsInItsOwnWorld) {
    for (const bool worldGoesFirst : {false, true}) {
        SCOPED_TRACE(worldGoesFirst ? "the world is destroyed before the end" : "the end comes first");
        cover.EndGame();
        EXPECT_EQ(world.world->PhantomCount(), 0);
        auto first = std::make_unique<TestWorld>();
        cover.CreatePhantoms(first->world);
        EXPECT_EQ(first->world->PhantomCount(), 2);
        if (worldGoesFirst) first.reset();
        cover.EndGame();
        if (first) { EXPECT_EQ(first->world->PhantomCount(), 0); }
        first.reset();
        EXPECT_EQ(cover.world, nullptr);

        auto next = std::make_unique<TestWorld>();
        PhysRigidBody* rock = next->Box(V(3.2f, 8.87f, 3.4f), 0.3f, 0.3f, 0.3f, 1);
        rock->AddProperty(kBodyKeyRegionStatic, PhysPropertyValue(1));
        cover.CreatePhantoms(next->world);
        EXPECT_EQ(cover.world, next->world);
        EXPECT_EQ(next->world->PhantomCount(), 2);
        CoverResult r;
        ASSERT_TRUE(Find(Facing(), r));
        EXPECT_EQ(r.edgeFlags[0] & kCoverEdgeBlocked, kCoverEdgeBlocked);
        EXPECT_EQ(r.edgeFlags[1] & kCoverEdgeBlocked, kCoverEdgeBlocked);
        cover.EndGame();
        EXPECT_EQ(next->world->PhantomCount(), 0);
        cover.CreatePhantoms(world.world);
    }
}

TEST_F(CoverSystemTest, NoCoverLeavesTheResultUntouched) {
    struct Case {
        const char* what;
        void (*change)(CoverSystemTest&, CoverQuery&);
    } cases[] = {
        {"region not meshed", [](CoverSystemTest& t, CoverQuery&) { t.region->modelsCreated = 0; }},
        {"wall behind", [](CoverSystemTest&, CoverQuery& q) { q.direction = V(0, -1, 0); }},
        {"beyond reach", [](CoverSystemTest&, CoverQuery& q) { q.maxDistance = 0.2f; }},
        {"preferred direction 90 degrees off", [](CoverSystemTest&, CoverQuery& q) { q.preferredDirection = V(1, 0, 0); }},
        {"preferred direction away", [](CoverSystemTest&, CoverQuery& q) { q.preferredDirection = V(0, -1, 0); }},
        {"foot 50 units off", [](CoverSystemTest&, CoverQuery& q) { q.position.z = 2.0f; }},
        {"item flagged to be left out", [](CoverSystemTest& t, CoverQuery&) { t.map.GetContent(t.wallIndex)->flags |= 4u; }},
    };
    for (const Case& k : cases) {
        SetUp();
        CoverQuery q = Facing();
        k.change(*this, q);
        CoverResult r;
        r.start = V(9, 9, 9);
        r.surfaceId = 1234;
        EXPECT_FALSE(Find(q, r)) << k.what;
        EXPECT_EQ(r.start.x, 9.0f) << k.what;
        EXPECT_EQ(r.surfaceId, 1234) << k.what;
        TearDown();
    }
}

TEST_F(CoverSystemTest, HeightClassAndFaces) {
    struct Case {
        float height;  // game units
        float tilt;    // degrees about x
        int32_t low;
        bool slopedFace;  // a face whose normal leans out of the ground plane took part
    } cases[] = {{120, 0, kCoverLowFlags, false}, {121, 0, 0, false}, {100, 0, kCoverLowFlags, false},
                 {100, 60, kCoverLowFlags, true}};
    for (const Case& k : cases) {
        SetUp();
        region->content.Clear();
        const float hz = k.height * 0.5f;
        AddBox(wallIndex, 100, 930, -250 - hz, 150, 20, hz, k.tilt);
        CoverQuery q = Facing();
        q.maxSurfaceAngle = 180.0f;
        q.ignoreFacingSide = 1;
        q.maxDistance = 5.0f;
        CoverResult r;
        const bool found = Find(q, r);
        bool sloped = false;
        for (int i = 0; i < cover.candidateCount; ++i)
            sloped |= std::fabs(cover.candidates[i].normal.x) + std::fabs(cover.candidates[i].normal.y) < 0.99f;
        EXPECT_EQ(sloped, k.slopedFace) << k.height << " " << k.tilt;
        if (k.tilt == 0.0f) {
            ASSERT_TRUE(found) << k.height;
            EXPECT_EQ(r.surfaceFlags, k.low) << k.height;
            // Its two long sides; the 40-unit ends are shorter than a character's width, top and bottom lie flat.
            EXPECT_EQ(cover.candidateCount, 2) << k.height;
        }
        TearDown();
    }
}

TEST_F(CoverSystemTest, MoreThanThirtyTwoCandidatesKeepTheBest) {
    // 40 walls of one face each in range, listed farthest first: the 32 nearest are kept, best first.
    region->content.Clear();
    for (int k = 39; k >= 0; --k) AddBox(k == 0 ? wallIndex : NewItem(), 100, 880 + 2.0f * k, -300, 150, 1, 50);
    CoverQuery q = Facing();
    q.position.y = 8.1f;
    q.maxDistance = 3.0f;
    CoverResult r;
    ASSERT_TRUE(Find(q, r));
    ASSERT_EQ(cover.candidateCount, QenCoverSystem::kMaxCandidates);
    for (int i = 1; i < cover.candidateCount; ++i)
        EXPECT_GE(cover.candidates[i - 1].score, cover.candidates[i].score);
    // The near faces lie at y 879 + 2k: the worst kept is k = 31.
    EXPECT_NEAR(cover.candidates[31].closest.y, 879.0f + 62.0f + 23.0f * -1.0f, 1e-3f);
    EXPECT_EQ(r.surfaceId, wallIndex);
}

TEST_F(CoverSystemTest, AZeroLengthSegmentProbesAtItsEnds) {
    region->content.Clear();
    AddBox(wallIndex, 100, 930, -300, 45, 20, 50);  // 90 long: nothing left after the two 45s
    CoverResult r;
    ASSERT_TRUE(Find(Facing(), r));
    EXPECT_NEAR(r.start.x, r.end.x, 1e-5f);
    EXPECT_NEAR(r.start.y, r.end.y, 1e-5f);
    // Both probes sit on the point: free floor, nothing blocks.
    EXPECT_EQ(r.edgeFlags[0], kCoverEdgeDefault);
    EXPECT_EQ(r.edgeFlags[1], kCoverEdgeDefault);
}

TEST_F(CoverSystemTest, AnEdgeWithASideOutsideTheTableIsSkippedAndCounted) {
    int e = -1;
    for (int i = 0; i < map.GetEdgeCount() && e < 0; ++i)
        if (map.GetEdge(i)->rect && map.GetRectRegion(map.GetEdge(i)->rectIndex) == regionIndex) e = i;
    ASSERT_GE(e, 0);
    ZWEdge* edge = map.GetEdge(e);
    edge->flags |= 1u;
    edge->doorRecord = 0;
    edge->side = 7;
    region->edgeRefs.PushBack(e);
    region->edgeRefs.PushBack(e);
    CoverResult r;
    EXPECT_TRUE(Find(Facing(), r));
    EXPECT_EQ(cover.badEdges, 2);
    edge->side = 0;
    edge->doorRecord = map.GetDoorCount() + 3;
    EXPECT_TRUE(Find(Facing(), r));
    EXPECT_EQ(cover.badEdges, 4);
}

TEST_F(CoverSystemTest, TheStepThreadsQueriesShareTheWorldWithItsReaders) {
    // The game asks inside a character's step on the physics worker, under the world's writer lock (the
    // probes move the phantoms and switch their layer), while other threads cast rays under the reader lock.
    world.Box(V(1.0f, 10.0f, 3.0f), 1.0f, 0.2f, 1.0f, 1);
    CoverResult first;
    ASSERT_TRUE(Find(Facing(), first));
    std::atomic<bool> stop{false};
    std::atomic<int32_t> rays{0}, hits{0};
    std::thread reader([&] {
        while (!stop.load() || rays.load() == 0) {
            PhysicsReadScope read;
            PhysClosestRayCollector hit;
            const PhysRayInput ray{MakeVec3(1.0f, 8.0f, 3.0f), MakeVec3(1.0f, 11.0f, 3.0f),
                                   QenCoverSystem::kFilterSensing};
            world.world->CastRay(ray, hit);
            rays.fetch_add(1);
            hits.fetch_add(hit.HasHit() ? 1 : 0);
        }
    });
    int32_t same = 0;
    std::thread step([&] {
        for (int i = 0; i < 200; ++i) {
            PhysicsWriteScope write;
            CoverResult r;
            uint8_t found = 0;
            cover.FindCover(found, Facing(), r);
            same += found == 1 && r.surfaceId == first.surfaceId && r.edgeFlags[0] == first.edgeFlags[0] &&
                    r.edgeFlags[1] == first.edgeFlags[1] && r.coverPoint.y == first.coverPoint.y;
        }
    });
    step.join();
    stop.store(true);
    reader.join();
    EXPECT_EQ(same, 200) << "every query on the step thread gives the first answer";
    EXPECT_EQ(hits.load(), rays.load()) << "the readers see the world's body through the queries";
}

TEST_F(CoverSystemTest, TheOnScreenTestUsesTheViewTakenInTheUpdate) {
    // The player's query runs in the physics step while the frame draws, and the renderer moves its view
    // between its passes then: the query tests against the view taken in the frame's update.
    static bool s_wallInView;
    g_viewVolume = [](ConvexVolume& out) {
        out.Clear();
        VolumePlane p{};
        p.plane = s_wallInView ? Plane{0, 1, 0, 0} : Plane{0, -1, 0, 500};  // north of y 0, or south of y 500
        out.AddPlane(p);
        return 1;
    };
    CoverQuery q = Facing();
    q.requireOnScreen = 1;
    const struct {
        bool taken, drawing, found;
    } cases[] = {{true, true, true}, {true, false, true}, {false, true, false}, {false, false, false}};
    for (const auto& k : cases) {
        s_wallInView = k.taken;
        cover.CaptureView();
        s_wallInView = k.drawing;
        CoverResult r;
        EXPECT_EQ(Find(q, r), k.found) << "taken " << k.taken << ", while drawing " << k.drawing;
    }
    g_viewVolume = nullptr;
    cover.CaptureView();
    CoverResult r;
    EXPECT_TRUE(Find(q, r)) << "without a view nothing is off screen";
}

}  // namespace
