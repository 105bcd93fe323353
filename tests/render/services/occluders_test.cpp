#include "render/services/occluders.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "render/view.h"
#include "tests/render/scene/test_model_table.h"

namespace {

Vec3 OccludersV(float x, float y, float z) { return MakeVec3(x, y, z); }

constexpr int32_t kUsePoints = 0x7FFFFFFF;

std::vector<uint8_t> Record(uint32_t flags, const std::vector<Vec3>& points, int32_t parent = 0, uint32_t instance = 0,
                            int32_t count = kUsePoints) {
    ByteWriter w;
    w.I32(count != kUsePoints ? count : int32_t(points.size()));
    for (const Vec3& p : points) {
        w.F32(p.x);
        w.F32(p.y);
        w.F32(p.z);
        w.U32(0xDEADBEEFu);
    }
    std::vector<uint8_t> bytes = w.Bytes();
    bytes.resize(kSceneOccluderRecordSize, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(kSceneOccluderFlagsOffset, flags);
    put(kSceneOccluderParentOffset, uint32_t(parent));
    put(kSceneOccluderInstanceOffset, instance);
    return bytes;
}

int32_t Add(const std::vector<uint8_t>& r, SceneLoadPlacement placement = {}) {
    return CreateOccluder(r.data(), r.size(), placement);
}

// A quad in the plane y = 10 over x, z in [-half, half], centred on (cx, 10, cz).
std::vector<Vec3> Quad(float half, float cx = 0.0f, float cz = 0.0f, float y = 10.0f) {
    return {OccludersV(cx - half, y, cz - half), OccludersV(cx + half, y, cz - half), OccludersV(cx + half, y, cz + half),
            OccludersV(cx - half, y, cz + half)};
}

class Occluders : public ::testing::Test {
protected:
    void SetUp() override {
        SetModelInstanceTable(&table);
        InitOccluderTable(kDefaultOccluderCapacity);
        SetOccluderView(0);
        FrameStamp = 10.0f;
        // Eye at the origin looking along +y, z up.
        // A view of its own, whatever earlier tests left behind.
        CurrentView = KLViewState{};
        ViewHoldSwitches = ViewHoldSwitchSet{};
        BuildPerspectiveMatrix(CurrentView.projection, 1.2f, 1.0f, 1.0f, 10000.0f);
        SetViewCamera(OccludersV(0, 0, 0), OccludersV(0, 1, 0), OccludersV(0, 0, 1));
    }
    void TearDown() override {
        SetModelInstanceTable(nullptr);
        InitOccluderTable(kDefaultOccluderCapacity);
    }
    // A box of half extent h at p.
    uint32_t Instance(Vec3 p, float h = 1.0f) {
        const uint32_t handle = table.Add({}, 0.0f);
        TestModelTable::Entry& e = *table.Find(handle);
        for (int i = 0; i < 3; ++i) {
            e.instance->boxMin[i] = -h;
            e.instance->boxMax[i] = h;
        }
        e.world.m[3][0] = p.x;
        e.world.m[3][1] = p.y;
        e.world.m[3][2] = p.z;
        e.instance->opacity = 1.0f;
        return handle;
    }
    TestModelTable table;
};

// A ray from the eye to a point crosses the quad of the given corners.
bool RayHitsQuad(const std::vector<Vec3>& q, const Vec3& target) {
    const Vec3 eye = OccludersV(0, 0, 0);
    for (const Triangle& t : {Triangle{{q[0], q[1], q[2]}}, Triangle{{q[0], q[2], q[3]}}}) {
        float s = 0.0f;
        if (RayTriangleIntersection(t, eye, Vec3Sub(target, eye), &s) && s > 0.0f && s < 1.0f) return true;
    }
    return false;
}

TEST_F(Occluders, NoOccludersHideNothing) {
    const uint32_t h = Instance(OccludersV(0, 50, 0));
    EXPECT_EQ(IsModelInstanceOccluded(h), 0);
    EXPECT_EQ(GetOccluderCounters().tested, 0);
}

TEST_F(Occluders, APolygonHidesWhatLiesWhollyBehindIt) {
    const std::vector<Vec3> quad = Quad(5.0f);
    const int32_t id = Add(Record(4, quad));
    ASSERT_EQ(id, 1);
    EXPECT_EQ(GetOccluderKind(id), kOccluderKindPolygon);
    struct Case { const char* what; Vec3 at; float half; int hidden; } cases[] = {
        {"behind", OccludersV(0, 30, 0), 1.0f, 1},
        {"far behind, off centre", OccludersV(6, 100, -6), 2.0f, 1},
        {"in front", OccludersV(0, 5, 0), 1.0f, 0},
        {"beside", OccludersV(20, 30, 0), 1.0f, 0},
        {"straddling the shadow's edge", OccludersV(15, 30, 0), 1.0f, 0},
        {"through the plane", OccludersV(0, 10, 0), 1.0f, 0},
        {"behind but larger than its shadow", OccludersV(0, 12, 0), 6.0f, 0},
        {"beside the eye", OccludersV(-3, -1, 0), 1.0f, 0},
    };
    for (const auto& c : cases) {
        const uint32_t h = Instance(c.at, c.half);
        EXPECT_EQ(IsModelInstanceOccluded(h), c.hidden) << c.what;
        if (!c.hidden) continue;
        // Nothing hidden that a ray from the eye would see: every corner lies behind the quad.
        for (int i = 0; i < 8; ++i) {
            const Vec3 corner = OccludersV(c.at.x + ((i & 1) ? c.half : -c.half), c.at.y + ((i & 2) ? c.half : -c.half),
                                  c.at.z + ((i & 4) ? c.half : -c.half));
            EXPECT_TRUE(RayHitsQuad(quad, corner)) << c.what << " corner " << i;
        }
    }
    EXPECT_EQ(GetOccluder(id)->planes[0].count, 5);  // a quad: four edges and its own plane
    EXPECT_EQ(Add(Record(4, {OccludersV(-5, 40, -5), OccludersV(5, 40, -5), OccludersV(0, 40, 5)})), 2);
    EXPECT_EQ(GetOccluder(2)->planes[0].count, 0);  // not built before a test asks
    IsModelInstanceOccluded(Instance(OccludersV(40, 50, 0)));  // hidden by neither, so both sets are built
    EXPECT_EQ(GetOccluder(2)->planes[0].count, 4);  // a triangle has four
}

TEST_F(Occluders, TheEyeOnTheOtherSideSeesTheSameShadow) {
    Add(Record(4, Quad(5.0f)));
    SetViewCamera(OccludersV(0, 40, 0), OccludersV(0, 0, 0), OccludersV(0, 0, 1));
    EXPECT_EQ(IsModelInstanceOccluded(Instance(OccludersV(0, -10, 0))), 1);
    EXPECT_EQ(IsModelInstanceOccluded(Instance(OccludersV(0, 30, 0))), 0);
}

TEST_F(Occluders, BoxOccludersActAsClosedRooms) {
    // A room 20 wide round (0, 50, 0).
    const int32_t id = Add(Record(2, {OccludersV(0, 50, 0), OccludersV(10, 0, 0), OccludersV(0, 10, 0), OccludersV(0, 0, 10)}));
    ASSERT_EQ(GetOccluderKind(id), kOccluderKindBox);
    EXPECT_EQ(GetOccluder(id)->boxId, 1);
    const uint32_t inside = Instance(OccludersV(0, 50, 0), 2.0f);
    const uint32_t straddling = Instance(OccludersV(9, 50, 0), 2.0f);
    const uint32_t outside = Instance(OccludersV(30, 50, 0), 2.0f);
    EXPECT_EQ(IsEyeInsideOccluderBox(id), 0);
    EXPECT_EQ(IsModelInstanceOccluded(inside), 1);
    EXPECT_EQ(IsModelInstanceOccluded(straddling), 0);
    EXPECT_EQ(IsModelInstanceOccluded(outside), 0);

    SetViewCamera(OccludersV(0, 45, 0), OccludersV(0, 60, 0), OccludersV(0, 0, 1));  // into the room
    EXPECT_EQ(IsEyeInsideOccluderBox(id), 1);
    EXPECT_EQ(IsModelInstanceOccluded(inside), 0);
    EXPECT_EQ(IsModelInstanceOccluded(straddling), 0);
    EXPECT_EQ(IsModelInstanceOccluded(outside), 1);

    // The masks are cached until the instance moves.
    table.Find(outside)->world.m[3][0] = 0.0f;
    EXPECT_EQ(IsModelInstanceOccluded(outside), 1);
    table.Resolve(outside)->movedStamp = table.Resolve(outside)->boxMaskStamp;
    EXPECT_EQ(IsModelInstanceOccluded(outside), 0);
}

TEST_F(Occluders, TranslucentAttachedInstancesAndPolygonsBehindTheEyeHideNothing) {
    const uint32_t wall = Instance(OccludersV(0, 0, 0));
    Add(Record(4, Quad(5.0f), 0, wall));
    const uint32_t behind = Instance(OccludersV(0, 30, 0));
    EXPECT_EQ(IsModelInstanceOccluded(behind), 1);
    table.Resolve(wall)->opacity = 0.5f;
    EXPECT_EQ(IsOccluderActive(1), 0);
    EXPECT_EQ(IsModelInstanceOccluded(behind), 0);
    // The attached instance carries the polygon: moved behind the eye it is out of view and inactive.
    table.Resolve(wall)->opacity = 1.0f;
    table.Find(wall)->world.m[3][1] = -40.0f;
    table.Resolve(wall)->movedStamp = 1e9f;
    EXPECT_EQ(IsModelInstanceOccluded(Instance(OccludersV(0, -60, 0))), 0);
    EXPECT_EQ(IsOccluderActive(1), 0);
}

TEST_F(Occluders, AHoleInTheHidingPolygonLetsTheNextRootDecide) {
    Add(Record(4, Quad(10.0f)));                        // 1: a wall
    Add(Record(4, Quad(2.0f, 4.0f, 0.0f), 1));          // 2: a window in it
    const uint32_t throughWindow = Instance(OccludersV(8, 20, 0), 0.5f);
    const uint32_t behindWall = Instance(OccludersV(-8, 20, 0), 0.5f);
    EXPECT_EQ(IsModelInstanceOccluded(throughWindow), 0);
    EXPECT_EQ(IsModelInstanceOccluded(behindWall), 1);
    Add(Record(4, Quad(10.0f, 0.0f, 0.0f, 15.0f)));     // 3: a second wall behind the window
    EXPECT_EQ(IsModelInstanceOccluded(throughWindow), 1);
    const OccluderRecord* child = GetOccluder(2);
    EXPECT_EQ(child->parentId, 1);
}

TEST_F(Occluders, RecordsThatDoNotFitAreRefused) {
    SceneLoadPlacement placement;
    placement.scale = 2.0f;
    placement.offset = OccludersV(100, 0, 0);
    const int32_t id = Add(Record(4, Quad(1.0f, 0.0f, 0.0f, 5.0f)), placement);
    ASSERT_EQ(id, 1);
    EXPECT_FLOAT_EQ(GetOccluder(id)->points[0].x, 98.0f);
    EXPECT_FLOAT_EQ(GetOccluder(id)->points[0].y, 10.0f);

    std::vector<Vec3> many(17, OccludersV(0, 0, 0));
    EXPECT_EQ(Add(Record(4, many)), 0);                        // more than 16 points
    EXPECT_EQ(Add(Record(4, Quad(1.0f), 0, 0, 48)), 0);        // a count of 48 over 4 stored points
    EXPECT_EQ(Add(Record(4, {OccludersV(0, 0, 0), OccludersV(1, 0, 0)})), 0);    // no polygon
    EXPECT_EQ(Add(Record(4, Quad(1.0f), 0, 0, -3)), 0);
    EXPECT_EQ(Add(Record(4, Quad(1.0f), GetOccluderCount() + 1)), 0);  // its own parent
    std::vector<uint8_t> shortRecord = Record(4, Quad(1.0f));
    shortRecord.resize(kSceneOccluderRecordSize - 1);
    EXPECT_EQ(Add(shortRecord), 0);
    EXPECT_EQ(CreateOccluder(nullptr, 0, placement), 0);

    InitOccluderTable(200);
    const std::vector<uint8_t> box = Record(2, {OccludersV(0, 0, 0), OccludersV(1, 0, 0), OccludersV(0, 1, 0), OccludersV(0, 0, 1)});
    for (int i = 0; i < kOccluderMaxBoxId; ++i) ASSERT_EQ(Add(box), i + 1);
    EXPECT_EQ(GetOccluder(kOccluderMaxBoxId)->boxId, kOccluderMaxBoxId);
    EXPECT_EQ(Add(box), 0);                      // a 64th box
    EXPECT_EQ(Add(Record(4, Quad(1.0f))), 64);   // polygons still fit
    // The box with the top id still masks.
    UpdateInstanceBoxMasks(Instance(OccludersV(0, 0, 0), 0.5f));
    EXPECT_NE(table.Resolve(uint32_t(table.entries.size()))->boxInside[1] & (1u << 31), 0u);

    InitOccluderTable(1);
    EXPECT_EQ(Add(box), 1);
    EXPECT_EQ(Add(box), 0);  // full
    InitOccluderTable(0);
    EXPECT_EQ(Add(box), 0);
    EXPECT_EQ(IsModelInstanceOccluded(Instance(OccludersV(0, 0, 0))), 0);
}

TEST_F(Occluders, BoxAndPlaneSetTests) {
    const OrientedBox outer{OccludersV(0, 0, 0), {OccludersV(2, 0, 0), OccludersV(0, 2, 0), OccludersV(0, 0, 2)}};
    const OrientedBox tilted{OccludersV(0, 0, 0), {OccludersV(1, 1, 0), OccludersV(-1, 1, 0), OccludersV(0, 0, 1)}};  // corners at x = +-2
    const OrientedBox apart{OccludersV(5, 0, 0), {OccludersV(1, 0, 0), OccludersV(0, 1, 0), OccludersV(0, 0, 1)}};
    const OrientedBox diagonal{OccludersV(3.2f, 3.2f, 0), {OccludersV(1, 1, 0), OccludersV(-1, 1, 0), OccludersV(0, 0, 1)}};
    EXPECT_EQ(PointInsideOrientedBox(OccludersV(2, 2, 2), outer), 1);  // on the surface counts as inside
    EXPECT_EQ(PointOutsideOrientedBox(OccludersV(2.01f, 0, 0), outer), 1);
    EXPECT_EQ(OrientedBoxInsideOrientedBox(outer, tilted), 1);
    EXPECT_EQ(OrientedBoxInsideOrientedBox(outer, apart), 0);
    EXPECT_EQ(OrientedBoxesOverlap(outer, apart), 0);
    EXPECT_EQ(OrientedBoxesOverlap(outer, tilted), 1);
    // Apart only on a cross axis of the two boxes' edges... or a face axis of the tilted one.
    EXPECT_EQ(OrientedBoxesOverlap(outer, diagonal), 0);

    OccluderPlaneSet set;
    set.count = 1;
    set.planes[0].point = Vec4{0, 0, 0, 1};
    set.planes[0].normal = OccludersV(1, 0, 0);
    set.planes[0].normal.w = 0.0f;
    EXPECT_EQ(SphereVsPlaneSet(set, OccludersV(5, 0, 0), 1.0f), 1);
    EXPECT_EQ(SphereVsPlaneSet(set, OccludersV(0.5f, 0, 0), 1.0f), 0);
    EXPECT_EQ(SphereVsPlaneSet(set, OccludersV(-5, 0, 0), 1.0f), -1);
    EXPECT_EQ(SphereTouchesPlaneSet(set, OccludersV(-0.5f, 0, 0), 1.0f), 1);
    EXPECT_EQ(SphereTouchesPlaneSet(set, OccludersV(-1.5f, 0, 0), 1.0f), 0);
    EXPECT_EQ(BoxInsidePlaneSet(set, apart), 1);
    EXPECT_EQ(BoxInsidePlaneSet(set, outer), 0);
    set.count = 0;
    EXPECT_EQ(SphereVsPlaneSet(set, OccludersV(-5, 0, 0), 1.0f), 1);
    EXPECT_EQ(SphereTouchesPlaneSet(set, OccludersV(-5, 0, 0), 1.0f), 1);
    EXPECT_EQ(BoxInsidePlaneSet(set, outer), 1);
}

}  // namespace
