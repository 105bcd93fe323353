// What the mesher's jobs build: coverage of floors, ceilings and walls (area sums and single coverage of sample
// points against the map's own geometry), collision output against render geometry, group splitting at the reach
// of 16-bit indices, tile clip planes, piece merging, strip cleaning, and an abort in the middle of a build.
#include "world/streaming/region_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <cstring>
#include <random>
#include <string>

#include "tests/world/streaming/mesher_fakes.h"
#include "tools/qentara-packfile/demo_packfiles.h"
#include "world/map.h"
#include "world/sections/demo_act.h"

namespace {

struct Tri {
    Vec3 p[3];
};

Vec3 P(const ZWMesherVertex& v) { return MakeVec3(v.position[0], v.position[1], v.position[2]); }

std::vector<Tri> ModelTriangles(int32_t handle) {
    std::vector<Tri> out;
    FakeModel* m = FakeModelTable::Get().Find(handle);
    if (!m) return out;
    for (const FakeModelPart& part : m->parts) {
        std::vector<uint32_t> t;
        StripTriangles(part.strip.data(), int32_t(part.strip.size()), t);
        for (size_t i = 0; i + 2 < t.size(); i += 3)
            out.push_back(Tri{{P(part.vertices[t[i]]), P(part.vertices[t[i + 1]]), P(part.vertices[t[i + 2]])}});
    }
    return out;
}

// Collision output back in map units.
std::vector<Tri> CollisionTriangles(const ZWMesherCollisionOutput& c) {
    std::vector<Tri> out;
    for (int32_t i = 0; i + 2 < c.indexCount; ++i) {
        uint32_t a = c.indices[i], b = c.indices[i + 1], d = c.indices[i + 2];
        if (a == b || b == d || a == d) continue;
        if (i & 1) std::swap(a, b);
        Tri t;
        const uint32_t k[3] = {a, b, d};
        for (int j = 0; j < 3; ++j)
            t.p[j] = MakeVec3(c.vertices[3 * k[j]] * 100.0f, c.vertices[3 * k[j] + 1] * 100.0f,
                              c.vertices[3 * k[j] + 2] * -100.0f);
        out.push_back(t);
    }
    return out;
}

Vec3 Normal(const Tri& t) { return Vec3Cross(Vec3Sub(t.p[1], t.p[0]), Vec3Sub(t.p[2], t.p[0])); }
double Area(const std::vector<Tri>& tris) {
    double a = 0;
    for (const Tri& t : tris) a += 0.5 * Vec3Length(Normal(t));
    return a;
}

// Triangles of the face (projected on the plane of axes u, v) that hold the point.
int Cover(const std::vector<Tri>& tris, const Vec3& u, const Vec3& v, float pu, float pv) {
    int n = 0;
    for (const Tri& t : tris) {
        float x[3], y[3];
        for (int k = 0; k < 3; ++k) x[k] = Vec3Dot(t.p[k], u), y[k] = Vec3Dot(t.p[k], v);
        const float d0 = (x[1] - x[0]) * (pv - y[0]) - (y[1] - y[0]) * (pu - x[0]);
        const float d1 = (x[2] - x[1]) * (pv - y[1]) - (y[2] - y[1]) * (pu - x[1]);
        const float d2 = (x[0] - x[2]) * (pv - y[2]) - (y[0] - y[2]) * (pu - x[2]);
        if ((d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0)) ++n;
    }
    return n;
}

struct Face {
    ZWMesherFace face;
    Vec3 u, v;          // in-plane axes
    float u0, u1, v0, v1;  // extent along them
    Vec3 normal;
};

Face FloorFace(float x0, float y0, float x1, float y1, float z, bool ceiling) {
    Face f;
    f.face = {{x0, x1}, {y0, y1}, {z, z}, {0, 0, ceiling ? 1.0f : -1.0f, 0}};
    f.u = MakeVec3(1, 0, 0), f.v = MakeVec3(0, 1, 0);
    f.u0 = std::min(x0, x1), f.u1 = std::max(x0, x1), f.v0 = std::min(y0, y1), f.v1 = std::max(y0, y1);
    f.normal = MakeVec3(0, 0, ceiling ? 1.0f : -1.0f);
    return f;
}

// A wall of a rectangle's side, facing into the rectangle (sides: 0 min x, 1 min y, 2 max x, 3 max y).
Face WallFace(int side, float x0, float y0, float x1, float y1, float bottom, float top) {
    Face f;
    const bool alongY = (side & 1) == 0;
    const float c = side == 0 ? x0 : side == 1 ? y0 : side == 2 ? x1 : y1;
    const float n = side < 2 ? 1.0f : -1.0f;
    if (alongY) f.face = {{c, c}, {y0, y1}, {bottom, top}, {n, 0, 0, 0}};
    else f.face = {{x0, x1}, {c, c}, {bottom, top}, {0, n, 0, 0}};
    f.u = alongY ? MakeVec3(0, 1, 0) : MakeVec3(1, 0, 0);
    f.v = MakeVec3(0, 0, 1);
    f.u0 = alongY ? y0 : x0, f.u1 = alongY ? y1 : x1, f.v0 = std::min(bottom, top), f.v1 = std::max(bottom, top);
    f.normal = alongY ? MakeVec3(n, 0, 0) : MakeVec3(0, n, 0);
    return f;
}

// Every sample point strictly inside the face (off the grid of tile seams), apart from an optional hole, is
// covered exactly once; every triangle winds as a front face does (clockwise about the face's normal).
void ExpectCoveredOnce(const std::vector<Tri>& tris, const Face& f, const char* what, float hole[4] = nullptr) {
    int bad = 0;
    for (float a = f.u0 + 1.37f; a < f.u1 - 1.0f; a += 23.3f)
        for (float b = f.v0 + 1.29f; b < f.v1 - 1.0f; b += 19.7f) {
            const bool inHole = hole && a > hole[0] && a < hole[1] && b > hole[2] && b < hole[3];
            if (Cover(tris, f.u, f.v, a, b) != (inHole ? 0 : 1)) ++bad;
        }
    EXPECT_EQ(bad, 0) << what;
    int wound = 0;
    for (const Tri& t : tris)
        if (Vec3Dot(Normal(t), f.normal) >= 0.0f) ++wound;
    EXPECT_EQ(wound, 0) << what << ": triangles facing the wrong way at " << f.u0 << ", " << f.v0;
}

class RegionGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeModelTable::Install();
        FakeModelTable::Get().Clear();
        mesher = std::make_unique<ZWMesher>();
        mesher->SetAssetSource(FakeAssetSource);
    }
    void TearDown() override {
        mesher->WaitForJobs();
        for (int32_t i = mesher->FindFinishedJob(); i >= 0; i = mesher->FindFinishedJob()) mesher->DiscardJob(i);
        FakeModelTable::Get().Clear();
    }
    int32_t Floor(const Face& f, uint32_t asset, uint32_t flags = 0, ZWMesherPattern pattern = {}) {
        return mesher->SubmitTiledFloorJob(1, 0, &asset, 1, f.face, pattern, flags);
    }
    int32_t Wall(const Face& f) {
        const uint32_t assets[2] = {kFakeWall, kFakeWallB};
        return mesher->SubmitTiledWallJob(2, 0, assets, 2, f.face, ZWMesherPattern{});
    }
    // A job of `kind` over the given assets, to be run straight on a scratch in collision-output mode.
    void DirectJob(ZWMesherJob& job, int32_t kind, const uint32_t* assets, int32_t count) {
        job.owner = mesher.get();
        job.kind = kind;
        for (int32_t k = 0; k < count; ++k) job.assets[k] = assets[k];
        job.assetCount = count;
        job.handle.store(kZWMesherMarkerHandle);
        job.collisionOutput = 1;
    }
    // Waits for the jobs and takes the results of the given handles.
    std::vector<Tri> Take(int32_t handle) {
        mesher->WaitForJobs();
        EXPECT_GT(handle, 0);
        return ModelTriangles(handle);
    }
    std::unique_ptr<ZWMesher> mesher;
};

struct Room {
    float x0, y0, x1, y1, base, top;
};

TEST_F(RegionGeometryTest, RoomShapesCoverEachFloorCeilingAndWallOnce) {
    const Room rooms[] = {
        {0, 0, 300, 200, 0, -300},              // whole tiles
        {13.5f, -47, 260.25f, 151, -10, -247},  // clipped on every border
        {-350, 20, -110, 95, 40, -60},          // negative corner, low and short walls
        {0, 0, 150, 150, 0, -150},              // walls too small for tiles: single quads
        {0, 0, 1000, 700, 0, -400},             // large
        {0.4f, 0.6f, 200, 199.5f, 0, -200},     // overhangs just under and over 0.5
    };
    for (const Room& r : rooms) {
        const Face floor = FloorFace(r.x0, r.y0, r.x1, r.y1, r.base, false);
        const Face ceiling = FloorFace(r.x1, r.y1, r.x0, r.y0, r.top, true);
        const int32_t hf = Floor(floor, kFakeFloor), hc = Floor(ceiling, kFakeCeiling);
        int32_t walls[4];
        Face wallFaces[4];
        for (int s = 0; s < 4; ++s) {
            wallFaces[s] = WallFace(s, r.x0, r.y0, r.x1, r.y1, r.base, r.top);
            walls[s] = Wall(wallFaces[s]);
        }
        const double floorArea = double(r.x1 - r.x0) * double(r.y1 - r.y0);
        const std::vector<Tri> ft = Take(hf), ct = Take(hc);
        EXPECT_NEAR(Area(ft), floorArea, floorArea * 0.005) << r.x0;
        EXPECT_NEAR(Area(ct), floorArea, floorArea * 0.005) << r.x0;
        ExpectCoveredOnce(ft, floor, "floor");
        ExpectCoveredOnce(ct, ceiling, "ceiling");
        for (int s = 0; s < 4; ++s) {
            const Face& w = wallFaces[s];
            const double area = double(w.u1 - w.u0) * double(w.v1 - w.v0);
            const std::vector<Tri> wt = Take(walls[s]);
            EXPECT_NEAR(Area(wt), area, area * 0.005) << r.x0 << " side " << s;
            ExpectCoveredOnce(wt, w, "wall");
        }
    }
}

TEST_F(RegionGeometryTest, GeneratedActMeshesEveryRegionToTheMapsOwnAreas) {
    ZWMap map;
    ASSERT_EQ(ZWBuildRandomAct(map, 23, 1, 12), 1);
    map.AssignRectRegions();
    const int regions = map.GetRegionCount();
    ASSERT_GE(regions, 4);
    struct Expect {
        int32_t handle;
        double area;
        int region;
    };
    std::vector<Expect> jobs;
    std::vector<double> regionArea(size_t(regions), 0.0);
    for (int region = 0; region < regions; ++region) {
        mesher->SelectStats(region);
        for (int i = 0; i < map.GetRectCount(); ++i) {
            const ZWRect* r = map.GetRect(i);
            if (!r || map.GetRectRegion(i) != region) continue;
            const double area = double(r->MaxX() - r->MinX()) * double(r->MaxY() - r->MinY());
            jobs.push_back({Floor(FloorFace(r->x1, r->y1, r->x2, r->y2, r->base, false), kFakeFloor), area, region});
            jobs.push_back({Floor(FloorFace(r->x1, r->y1, r->x2, r->y2, r->top, true), kFakeCeiling), area, region});
        }
        for (int e = 0; e < map.GetEdgeCount(); ++e) {
            const ZWEdge* edge = map.GetEdge(e);
            Vec3 q[4];
            if (!edge || edge->assetRef == -1 || edge->GetRegion() != region || !edge->GetQuad(q)) continue;
            float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
            for (const Vec3& p : q)
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y),
                z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
            const double area = double(std::max(x1 - x0, y1 - y0)) * double(z1 - z0);
            if (area <= 0) continue;
            const Face w = WallFace(edge->side, x0, y0, x1, y1, z0, z1);
            jobs.push_back({Wall(w), area, region});
        }
        mesher->WaitForJobs();
    }
    std::vector<double> built(size_t(regions), 0.0);
    for (const Expect& j : jobs) {
        ASSERT_GT(j.handle, 0);
        const double a = Area(Take(j.handle));
        EXPECT_NEAR(a, j.area, j.area * 0.005 + 1.0);
        built[size_t(j.region)] += a;
        regionArea[size_t(j.region)] += j.area;
    }
    for (int region = 0; region < regions; ++region) {
        if (regionArea[size_t(region)] == 0.0) continue;
        EXPECT_NEAR(built[size_t(region)], regionArea[size_t(region)], regionArea[size_t(region)] * 0.005) << region;
        // Every region's record counted its models.
        bool found = false;
        for (const MesherRegionStats& s : mesher->Stats())
            if (s.key == region) found = s.models > 0;
        EXPECT_TRUE(found) << region;
    }
}

TEST_F(RegionGeometryTest, CollisionOutputMatchesTheRenderGeometry) {
    const Room r = {13.5f, -47, 460.25f, 151, 10, 247};
    const Face faces[] = {FloorFace(r.x0, r.y0, r.x1, r.y1, r.base, false),
                          FloorFace(r.x0, r.y0, r.x1, r.y1, r.top, true),
                          WallFace(1, r.x0, r.y0, r.x1, r.y1, r.base, r.top),
                          WallFace(2, r.x0, r.y0, r.x1, r.y1, r.base, r.top)};
    for (int k = 0; k < 4; ++k) {
        auto submit = [&] { return k < 2 ? Floor(faces[k], k == 0 ? kFakeFloor : kFakeCeiling) : Wall(faces[k]); };
        const int32_t h = submit();
        const std::vector<Tri> render = Take(h);
        mesher->SetCollisionOutput(1);
        ASSERT_EQ(submit(), kZWMesherMarkerHandle);
        mesher->SetCollisionOutput(0);
        mesher->WaitForJobs();
        int32_t slot = -1;
        for (int i = 0; i < kZWMesherJobCount; ++i)
            if (mesher->GetJob(i)->collisionOutput && mesher->GetJob(i)->handle.load() != 0) slot = i;
        ASSERT_GE(slot, 0);
        const std::vector<Tri> collision = CollisionTriangles(mesher->GetJob(slot)->collision);
        ASSERT_EQ(collision.size(), render.size()) << k;
        auto key = [](const Tri& t) {
            return std::array<float, 3>{(t.p[0].x + t.p[1].x + t.p[2].x), (t.p[0].y + t.p[1].y + t.p[2].y),
                                        (t.p[0].z + t.p[1].z + t.p[2].z)};
        };
        std::vector<std::array<float, 3>> a, b;
        for (const Tri& t : render) a.push_back(key(t));
        for (const Tri& t : collision) b.push_back(key(t));
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        for (size_t i = 0; i < a.size(); ++i)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(a[i][c], b[i][c], 0.05f) << k;
        EXPECT_NEAR(Area(collision), Area(render), Area(render) * 1e-4) << k;
        mesher->ReleaseJob(slot);
    }
}

TEST_F(RegionGeometryTest, GroupOverSixteenBitIndicesSplitsIntoParts) {
    const Face f = FloorFace(0, 0, 700, 600, 0, false);
    const int32_t h = Floor(f, kFakeDenseFloor);
    const std::vector<Tri> tris = Take(h);
    FakeModel* m = FakeModelTable::Get().Find(h);
    ASSERT_TRUE(m);
    EXPECT_GE(m->parts.size(), 2u);
    size_t vertices = 0;
    for (const FakeModelPart& p : m->parts) {
        EXPECT_LE(p.vertices.size(), size_t(kMesherGroupVertexLimit));
        for (uint16_t i : p.strip) ASSERT_LT(i, p.vertices.size());
        vertices += p.vertices.size();
    }
    EXPECT_GT(vertices, size_t(kMesherGroupVertexLimit));
    EXPECT_NEAR(Area(tris), 420000.0, 10.0);
    ExpectCoveredOnce(tris, f, "dense floor");
}

TEST_F(RegionGeometryTest, OpeningWallLeavesTheOpeningAndSegmentAndPanelRunsCoverTheirSpan) {
    const Face w = WallFace(1, 0, 0, 400, 0, 0, 300);
    const uint32_t assets[1] = {kFakeWall};
    // The door leaf stands in the opening, from z 0 to 200.
    const int32_t door = FakeModelTable::Get().AddBox({150, -3, 0, 0}, {250, 3, 200, 0});
    const int32_t ho = mesher->SubmitOpeningWallJob(3, 0, assets, 1, w.face, {150, 0, 0, 1}, {250, 0, 200, 1}, 0, 0,
                                                    0, &door, 1, 0, ZWMesherPattern{});
    const std::vector<Tri> wall = Take(ho);
    EXPECT_NEAR(Area(wall), 400.0 * 300 - 100.0 * 200, 200.0);
    float hole[4] = {150, 250, 0, 200};
    ExpectCoveredOnce(wall, w, "opening wall", hole);

    // A shorter leaf (from z 40): the top piece fills the opening above it, kept inside the opening.
    const int32_t low = FakeModelTable::Get().AddBox({150, -3, 40, 0}, {250, 3, 200, 0});
    const int32_t ht = mesher->SubmitOpeningWallJob(3, 0, assets, 1, w.face, {150, 0, 0, 1}, {250, 0, 200, 1}, 0, 0,
                                                    0, &low, 1, kFakeWallB, ZWMesherPattern{});
    const std::vector<Tri> topped = Take(ht);
    EXPECT_NEAR(Area(topped), 400.0 * 300 - 100.0 * 160, 200.0);
    float smaller[4] = {150, 250, 40, 200};
    ExpectCoveredOnce(topped, w, "opening wall with its top piece", smaller);

    // No door instance (or only stale ones): nothing is built, whichever side of the wall it is.
    const int32_t stale = 999999;
    for (const int32_t* doors : {static_cast<const int32_t*>(nullptr), &stale}) {
        const int32_t hn = mesher->SubmitOpeningWallJob(3, 0, assets, 1, w.face, {150, 0, 0, 1}, {250, 0, 200, 1}, 0,
                                                        0, 0, doors, doors ? 1 : 0, 0, ZWMesherPattern{});
        mesher->WaitForJobs();
        ASSERT_GT(hn, 0);
        EXPECT_FALSE(FakeModelTable::Get().Find(hn)) << "its instance is given back";
        bool negative = false;
        for (int i = 0; i < kZWMesherJobCount; ++i) negative |= mesher->GetJob(i)->handle.load() == -hn;
        EXPECT_TRUE(negative);
    }

    // A run of 950 along x: the first piece takes the remainder.
    const uint32_t run[1] = {kFakeWall};
    const int32_t hs = mesher->SubmitSegmentRunJob(4, 0, run, 1, {0, 0, 0, 1}, {950, 0, 0, 1}, {0, 0, 0, 1},
                                                   {950, 0, 0, 1}, {0, 0, 1, 0}, 0, 0);
    const std::vector<Tri> seg = Take(hs);
    EXPECT_NEAR(Area(seg), 950.0 * 100, 50.0);

    // A panel along y from 0 to 300, 200 high: every 50 x 100 cell holds its clipped piece.
    ZWMesherFace pz = {{0, 0}, {0, 0}, {0, 200}, {0, 0, 0, 0}};
    const int32_t hp = mesher->SubmitPanelGridJob(5, 0, run, 1, {0, 0, 0, 1}, {0, 300, 0, 1}, pz, 0, 0);
    const std::vector<Tri> panel = Take(hp);
    EXPECT_NEAR(Area(panel), 300.0 * 200, 50.0);
}

TEST_F(RegionGeometryTest, JobThatBuildsNothingEndsNegativeAndGivesItsInstanceBack) {
    ZWMesherFace pz = {{0, 0}, {0, 0}, {0, 200}, {0, 0, 0, 0}};
    const uint32_t a[1] = {kFakeWall};
    const int32_t h = mesher->SubmitPanelGridJob(5, 0, a, 1, {0, 0, 0, 1}, {30, 40, 0, 1}, pz, 0, 0);
    ASSERT_GT(h, 0);
    mesher->WaitForJobs();
    EXPECT_EQ(mesher->GetJob(0)->handle.load(), -h);
    EXPECT_EQ(mesher->GetJob(0)->status.load(), kZWJobDone);
    EXPECT_EQ(FakeModelTable::Get().Live(), 0);
    EXPECT_EQ(ZWMesher::LiveReservedInstances(), 0);
}

TEST_F(RegionGeometryTest, FloorTilesGetBorderPlanesOnlyWhereTheyOverhangOrTheRectangleAsks) {
    auto scratch = std::make_unique<MesherScratch>();
    struct Case {
        float x0, x1;
        uint32_t flags;
        int planesFirst;  // of the first tile of a 1-row floor; the last keeps only its interior plane
        float normalZ = -1.0f;  // a floor faces up, towards -z
    } cases[] = {
        {0, 200, 0, 1},                // whole tiles: the interior plane only
        {0.4f, 200, 0, 1},             // overhang 0.4: no border plane
        {0.6f, 200, 0, 2},             // 0.6: a plane at x0
        {0, 200, 0x100u, 2},           // the rectangle's edge flag of side 0 (floors: bits 8-11)
        {0, 200, 0x1000u, 1},          // a ceiling's flag leaves the floor alone
        {0, 200, 0x1000u, 2, 1.0f},    // ceilings (facing +z): bits 12-15
    };
    for (const Case& c : cases) {
        ZWMesherJob job;
        const uint32_t floor[1] = {kFakeFloor};
        DirectJob(job, kZWJobTiledFloor, floor, 1);
        job.face = {{c.x0, c.x1}, {0, 100}, {0, 0}, {0, 0, c.normalZ, 0}};
        job.rectFlags = c.flags;
        scratch->Reset();
        // The tile set measured is the floor set for a face towards -z, the ceiling set for one towards +z.
        scratch->slots[kSlotFloorTiles].size.x = scratch->slots[kSlotCeilingTiles].size.x = -1.0f;
        BuildTiledFloor(job, *scratch);
        EXPECT_NE(scratch->slots[c.normalZ < 0 ? kSlotFloorTiles : kSlotCeilingTiles].size.x, -1.0f);
        EXPECT_EQ(scratch->slots[c.normalZ < 0 ? kSlotCeilingTiles : kSlotFloorTiles].size.x, -1.0f);
        FreeCollisionOutput(job.collision);
        ASSERT_EQ(scratch->pieceCount, 2);
        EXPECT_EQ(scratch->pieces[0].planeCount, c.planesFirst) << c.x0;
        EXPECT_EQ(scratch->pieces[1].planeCount, 1) << c.x0;
    }
}

// The ends of a segment run: a neighbour that turns away puts a cap at that end when its point lies further than a
// squared distance of 0.05 from the end, a joint when nearer; a neighbour running on needs neither. Assets: run piece,
// start cap, end cap, joint (told apart by their references).
TEST_F(RegionGeometryTest, SegmentRunEndsTakeACapForAFarNeighbourAndAJointForANearOne) {
    auto scratch = std::make_unique<MesherScratch>();
    constexpr uint32_t kRun = kFakeWall, kStartCap = kFakeWallB, kEndCap = kFakeTwoMaterialWall, kJoint = kFakeFloor;
    struct Case {
        Vec4 previous, next;
        uint32_t startPiece, endPiece;  // 0: a run piece there
    } cases[] = {
        {{0, 300, 0, 1}, {1000, 300, 0, 1}, kStartCap, kEndCap},  // both neighbours turn away, far
        {{0, 0.1f, 0, 1}, {1000, 0.1f, 0, 1}, kJoint, kJoint},    // both within 0.05 of the ends
        {{-500, 0, 0, 1}, {1500, 0, 0, 1}, 0, 0},                 // the run goes on at both ends
        {{0, 300, 0, 1}, {1000, 0.1f, 0, 1}, kStartCap, kJoint},
    };
    for (const Case& c : cases) {
        ZWMesherJob job;
        const uint32_t assets[4] = {kRun, kStartCap, kEndCap, kJoint};
        DirectJob(job, kZWJobSegmentRun, assets, 4);
        job.points[0] = {0, 0, 0, 1}, job.points[1] = {1000, 0, 0, 1};
        job.points[2] = c.previous, job.points[3] = c.next;
        job.up = {0, 0, 1, 0};
        job.choices[0] = job.choices[1] = 1;
        scratch->Reset();
        BuildSegmentRun(job, *scratch);
        FreeCollisionOutput(job.collision);
        ASSERT_GE(scratch->pieceCount, 2);
        const MesherPiece* first = nullptr;
        const MesherPiece* last = nullptr;
        for (int32_t k = 0; k < scratch->pieceCount; ++k) {
            const MesherPiece& p = scratch->pieces[k];
            if (!first || p.position.x < first->position.x) first = &p;
            if (!last || p.position.x > last->position.x) last = &p;
        }
        EXPECT_EQ(first->assetRef, c.startPiece ? c.startPiece : kRun) << c.previous.y;
        EXPECT_EQ(last->assetRef, c.endPiece ? c.endPiece : kRun) << c.next.y;
    }
}

// In collision-output mode a segment run is one box of 8 vertices and 22 indices per laid piece, the first one cut
// back by its clip plane at the run's start: the boxes cover the run end to end.
TEST_F(RegionGeometryTest, SegmentRunCollisionIsOneBoxPerPiece) {
    auto scratch = std::make_unique<MesherScratch>();
    ZWMesherJob job;
    const uint32_t run[1] = {kFakeWall};
    DirectJob(job, kZWJobSegmentRun, run, 1);
    job.points[0] = job.points[2] = {0, 0, 0, 1};
    job.points[1] = job.points[3] = {950, 0, 0, 1};
    job.up = {0, 0, 1, 0};
    scratch->Reset();
    BuildSegmentRun(job, *scratch);
    const ZWMesherCollisionOutput& c = job.collision;
    ASSERT_EQ(scratch->pieceCount, 10);
    ASSERT_EQ(c.vertexCount, 8 * 10);
    ASSERT_EQ(c.indexCount, 22 * 10);
    double covered = 0;
    float lo = 1e9f, hi = -1e9f;
    for (int32_t b = 0; b < 10; ++b) {
        float blo = 1e9f, bhi = -1e9f;
        for (int32_t v = 8 * b; v < 8 * b + 8; ++v) {
            const float x = c.vertices[3 * v] * 100.0f;
            blo = std::min(blo, x), bhi = std::max(bhi, x);
        }
        for (int32_t i = 22 * b; i < 22 * b + 22; ++i) {
            EXPECT_GE(c.indices[i], uint32_t(8 * b));
            EXPECT_LT(c.indices[i], uint32_t(8 * b + 8));
        }
        covered += bhi - blo;
        lo = std::min(lo, blo), hi = std::max(hi, bhi);
    }
    EXPECT_NEAR(lo, 0.0f, 0.01f);
    EXPECT_NEAR(hi, 950.0f, 0.01f);
    EXPECT_NEAR(covered, 950.0, 0.05) << "the boxes meet without overlapping";
    FreeCollisionOutput(job.collision);
}

// The lining keeps to the opening wherever the leaves are: a region built while its door slides or lifts finds
// them out of their place, and a box on their sides would stand in the doorway.
TEST_F(RegionGeometryTest, OpeningWallCollisionIsTheFaceAroundTheOpeningAndFourBoxesLiningIt) {
    auto scratch = std::make_unique<MesherScratch>();
    const uint32_t wall[1] = {kFakeWall};
    struct Case {
        const char* leaves;
        float shift, lift;  // the leaves' place against the opening (150..250, 0..200)
    } cases[] = {{"shut", 0, 0}, {"slid half open", -60, 0}, {"lifted", 0, 120}};
    for (const Case& k : cases) {
        ZWMesherJob job;
        DirectJob(job, kZWJobOpeningWall, wall, 1);
        job.face = {{0, 400}, {0, 0}, {0, 300}, {0, 1, 0, 0}};
        job.points[0] = {150, 0, 0, 1};
        job.points[1] = {250, 0, 200, 1};
        job.doors[0] = FakeModelTable::Get().AddBox({150 + k.shift, -3, k.lift, 0}, {200 + k.shift, 3, 200 + k.lift, 0});
        job.doors[1] = FakeModelTable::Get().AddBox({200 + k.shift, -3, k.lift, 0}, {250 + k.shift, 3, 200 + k.lift, 0});
        scratch->Reset();
        BuildOpeningWall(job, *scratch);
        const ZWMesherCollisionOutput& c = job.collision;
        ASSERT_EQ(c.vertexCount, 44) << k.leaves;
        ASSERT_EQ(c.indexCount, 114) << k.leaves;
        const std::vector<Tri> tris = CollisionTriangles(c);
        std::vector<Tri> face;
        for (const Tri& t : tris)
            if (std::fabs(t.p[0].y) < 0.01f && std::fabs(t.p[1].y) < 0.01f && std::fabs(t.p[2].y) < 0.01f)
                face.push_back(t);
        EXPECT_EQ(face.size(), 8u) << "four trapezoids from the opening to the wall's edges";
        EXPECT_NEAR(Area(face), 400.0 * 300 - 100.0 * 200, 1.0);
        const Vec3 u = MakeVec3(1, 0, 0), v = MakeVec3(0, 0, 1);
        for (const auto& at : {std::array<float, 2>{50, 150}, {300, 280}, {200, 250}, {140, 10}})
            EXPECT_EQ(Cover(face, u, v, at[0], at[1]), 1) << at[0] << ", " << at[1];
        EXPECT_EQ(Cover(face, u, v, 200, 100), 0) << "the opening is open";
        // The boxes: 0.1 thick about the planes of the opening's sides, as deep as the leaves' combined box.
        // Two across the wall's length at its ends (in either order), two in z at its bottom and top.
        const float planes[4][2] = {{0, 150}, {0, 250}, {2, 0}, {2, 200}};
        std::vector<float> ends;
        for (int b = 0; b < 4; ++b) {
            float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
            for (int32_t i = 12 + 8 * b; i < 20 + 8 * b; ++i)
                for (int a = 0; a < 3; ++a) {
                    const float x = c.vertices[3 * i + a] * (a == 2 ? -100.0f : 100.0f);
                    lo[a] = std::min(lo[a], x), hi[a] = std::max(hi[a], x);
                }
            const int axis = int(planes[b][0]);
            EXPECT_NEAR(hi[axis] - lo[axis], 0.1f, 0.001f) << k.leaves << " " << b;
            if (axis == 0) ends.push_back((hi[axis] + lo[axis]) * 0.5f);
            else EXPECT_NEAR((hi[axis] + lo[axis]) * 0.5f, planes[b][1], 0.001f) << k.leaves << " " << b;
            EXPECT_NEAR(lo[1], -3.0f, 0.001f) << k.leaves << " " << b;
            EXPECT_NEAR(hi[1], 3.0f, 0.001f) << k.leaves << " " << b;
            EXPECT_EQ(c.indices[22 + 23 * b], uint32_t(12 + 8 * b));
        }
        std::sort(ends.begin(), ends.end());
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_NEAR(ends[0], 150.0f, 0.001f) << k.leaves;
        EXPECT_NEAR(ends[1], 250.0f, 0.001f) << k.leaves;
        FreeCollisionOutput(job.collision);
    }
    // Without the door instances the job writes nothing.
    ZWMesherJob bare;
    DirectJob(bare, kZWJobOpeningWall, wall, 1);
    bare.face = {{0, 400}, {0, 0}, {0, 300}, {0, 1, 0, 0}};
    bare.points[0] = {150, 0, 0, 1}, bare.points[1] = {250, 0, 200, 1};
    scratch->Reset();
    BuildOpeningWall(bare, *scratch);
    EXPECT_EQ(bare.collision.vertexCount, 0);
    EXPECT_LT(bare.handle.load(), 0);
}

TEST_F(RegionGeometryTest, PanelColumnsRunFromAStartToAnEndColumnAlignedToThePanelsEnd) {
    auto scratch = std::make_unique<MesherScratch>();
    const uint32_t assets[3] = {kFakeWall, kFakeWallB, kFakeTwoMaterialWall};  // start, middle, end
    struct Case {
        Vec4 b;
        int32_t pieces;
        float endAt;  // where the end piece starts along the panel
    } cases[] = {
        {{0, 300, 0, 1}, 6, 250},    // 50 + 4 x 50 + 50
        {{0, 320, 0, 1}, 7, 270},    // the fifth middle column is cut where the end column starts
        {{0, 100, 0, 1}, 2, 50},     // start and end only
        {{56.5685f, 56.5685f, 0, 1}, 2, 30},  // 80 long on the slant: start and end, each cut at the middle
    };
    for (const Case& c : cases) {
        ZWMesherJob job;
        DirectJob(job, kZWJobPanelGrid, assets, 3);
        job.points[0] = {0, 0, 0, 1};
        job.points[1] = c.b;
        job.face.z[0] = 0, job.face.z[1] = 100;
        scratch->Reset();
        BuildPanelGrid(job, *scratch);
        const float length = std::sqrt(c.b.x * c.b.x + c.b.y * c.b.y);
        ASSERT_EQ(scratch->pieceCount, c.pieces) << length;
        const MesherPiece& first = scratch->pieces[0];
        const MesherPiece& last = scratch->pieces[c.pieces - 1];
        EXPECT_EQ(first.assetRef, uint32_t(kFakeWall));
        EXPECT_EQ(last.assetRef, uint32_t(kFakeTwoMaterialWall)) << length;
        EXPECT_NEAR(std::sqrt(last.position.x * last.position.x + last.position.y * last.position.y), c.endAt, 0.01f);
        for (int i = 1; i + 1 < c.pieces; ++i) EXPECT_EQ(scratch->pieces[i].assetRef, uint32_t(kFakeWallB));
        EXPECT_NEAR(Area(CollisionTriangles(job.collision)), length * 100.0, 1.0) << length;
        FreeCollisionOutput(job.collision);
    }
}

TEST(MesherScratchArena, LifoBlocksOfSixteenBytesEightAtATimeWithTheHeapBeyondTheArena) {
    auto s = std::make_unique<MesherScratch>();
    s->liveCount = 0, s->fill = 0;
    void* a = s->Alloc(10);
    ASSERT_TRUE(a);
    EXPECT_EQ(s->fill, 16u);
    void* big = s->Alloc(kMesherArenaBytes);  // more than is left: from the heap, the arena's fill unchanged
    ASSERT_TRUE(big);
    EXPECT_EQ(s->fill, 16u);
    s->Free(a);  // not the newest: nothing happens
    EXPECT_EQ(s->liveCount, 2);
    s->Free(big);
    EXPECT_EQ(s->liveCount, 1);
    void* blocks[7];
    for (void*& b : blocks) ASSERT_TRUE(b = s->Alloc(33));
    EXPECT_EQ(s->fill, 16u + 7 * 48u);
    EXPECT_EQ(s->Alloc(16), nullptr) << "eight live";
    for (int i = 6; i >= 0; --i) s->Free(blocks[i]);
    s->Free(a);
    EXPECT_EQ(s->fill, 0u);
    EXPECT_EQ(s->liveCount, 0);
    // A reset ends whatever the records hold: a null pointer (which Free ignores), a count past the records.
    ASSERT_TRUE(s->Alloc(16));
    ASSERT_TRUE(s->Alloc(kMesherArenaBytes));
    s->live[0].pointer = nullptr;
    s->Reset();
    EXPECT_EQ(s->liveCount, 0);
    EXPECT_EQ(s->fill, 0u);
    std::memset(s->live, 0, sizeof s->live);
    s->liveCount = kMesherArenaLive + 4;
    s->Reset();
    EXPECT_EQ(s->liveCount, 0);
}

TEST_F(RegionGeometryTest, CoincidentPiecesMergeAndDropOppositePlanes) {
    auto s = std::make_unique<MesherScratch>();
    s->Reset();
    s->pieceCount = 3;
    for (int i = 0; i < 3; ++i) {
        std::memset(&s->pieces[i], 0, sizeof s->pieces[i]);
        s->pieces[i].assetRef = 9;
        s->pieces[i].position = {10, 10, 0, 1};
    }
    s->pieces[0].planes[0] = {1, 0, 0, -5};
    s->pieces[0].planes[1] = {0, 0, 1, 0};
    s->pieces[0].planeCount = 2;
    s->pieces[1].position = {10.2f, 10, 0, 1};
    s->pieces[1].planes[0] = {-1, 0, 0, 5.1f};
    s->pieces[1].planes[1] = {0, 0, 1, 0.05f};
    s->pieces[1].planeCount = 2;
    s->pieces[2].position = {300, 10, 0, 1};
    MergeCoincidentPieces(*s);
    ASSERT_EQ(s->pieceCount, 2);
    ASSERT_EQ(s->pieces[0].planeCount, 1);
    EXPECT_FLOAT_EQ(s->pieces[0].planes[0].nz, 1.0f);
    EXPECT_FLOAT_EQ(s->pieces[1].position.x, 300.0f);
}

TEST_F(RegionGeometryTest, PatternsChooseVariantsRotationsAndDropsAndLargeFacesStopAt1024Pieces) {
    auto scratch = std::make_unique<MesherScratch>();
    auto run = [&](ZWMesherJob& job, bool wall) {
        job.owner = mesher.get();
        job.handle.store(kZWMesherMarkerHandle);
        job.collisionOutput = 1;
        scratch->Reset();
        if (wall) BuildTiledWall(job, *scratch);
        else BuildTiledFloor(job, *scratch);
        FreeCollisionOutput(job.collision);
    };
    // Floor 3 x 2 cells, pattern 2 x 1: byte 0x21 = variant 1, rotation 2; 0x07 = variant 7 (too high: 0).
    const uint8_t floorCells[2] = {0x21, 0x07};
    ZWMesherJob floor;
    floor.kind = kZWJobTiledFloor;
    floor.assets[0] = kFakeFloor, floor.assets[1] = kFakeDenseFloor, floor.assetCount = 2;
    floor.face = {{0, 300}, {0, 200}, {0, 0}, {0, 0, 1, 0}};
    floor.pattern = {floorCells, 2, 1, 0, 0, 0};
    run(floor, false);
    ASSERT_EQ(scratch->pieceCount, 6);
    EXPECT_EQ(scratch->pieces[0].assetRef, uint32_t(kFakeDenseFloor));
    EXPECT_EQ(scratch->pieces[0].rotation, 2);
    EXPECT_EQ(scratch->pieces[1].assetRef, uint32_t(kFakeFloor));
    EXPECT_EQ(scratch->pieces[1].rotation, 0);
    EXPECT_EQ(scratch->pieces[2].assetRef, uint32_t(kFakeDenseFloor));
    // The tile grid holds the same, column by column: (variant, rotation) of cell (column, row) at column x 2 + row.
    const int32_t floorGrid[6][2] = {{1, 2}, {1, 2}, {0, 0}, {0, 0}, {1, 2}, {1, 2}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(scratch->cells[i].variant, floorGrid[i][0]) << i;
        EXPECT_EQ(scratch->cells[i].second, floorGrid[i][1]) << i;
    }

    // Wall 400 x 300 along x: pattern byte 0x11 lowers every tile by 100 (variant 1); the row pushed wholly below
    // the face is left out.
    const uint8_t wallCells[1] = {0x11};
    ZWMesherJob wall;
    wall.kind = kZWJobTiledWall;
    wall.assets[0] = kFakeWall, wall.assets[1] = kFakeWallB, wall.assetCount = 2;
    wall.face = {{0, 400}, {0, 0}, {0, 300}, {0, 1, 0, 0}};
    wall.pattern = {wallCells, 1, 1, 0, 0, 0};
    run(wall, true);
    ASSERT_EQ(scratch->pieceCount, 8);
    float top = -1e9f;
    for (int i = 0; i < scratch->pieceCount; ++i) {
        EXPECT_EQ(scratch->pieces[i].assetRef, uint32_t(kFakeWallB));
        top = std::max(top, scratch->pieces[i].position.z);
    }
    EXPECT_FLOAT_EQ(top, 100.0f);
    for (int i = 0; i < 4 * 3; ++i) {
        EXPECT_EQ(scratch->cells[i].variant, 1) << i;
        EXPECT_EQ(scratch->cells[i].second, 1) << i << ": the drop";
    }

    // 40 x 40 cells: a pattern is not used past 1024 cells and the face stops at 1024 pieces.
    ZWMesherJob big;
    big.kind = kZWJobTiledFloor;
    big.assets[0] = kFakeFloor, big.assetCount = 1;
    big.face = {{0, 4000}, {0, 4000}, {0, 0}, {0, 0, 1, 0}};
    big.pattern = {floorCells, 2, 1, 0, 0, 0};
    run(big, false);
    EXPECT_EQ(scratch->pieceCount, kMesherMaxPieces);
    for (int i = 0; i < scratch->pieceCount; ++i) ASSERT_EQ(scratch->pieces[i].rotation, 0);
    const Face f = FloorFace(0, 0, 4000, 4000, 0, false);
    const std::vector<Tri> tris = Take(Floor(f, kFakeFloor));
    EXPECT_NEAR(Area(tris), 1024.0 * 100 * 100, 10.0);
}

TEST_F(RegionGeometryTest, FeatureSegmentsOfLaidPiecesBecomeBoxesClippedToTheFace) {
    ZWMesherFeatureSegment segments[2] = {{kFakeWall, {10, 0, 50, 1}, {90, 0, 50, 1}},
                                          {kFakeWallB, {50, 0, 0, 1}, {50, 0, 100, 1}}};
    ZWMesherRegionAssets ra;
    ra.segments = segments;
    ra.segmentCount = 2;
    KLTArrayOf<ZWMesherFeatureBox> boxes = {};
    boxes.Init();
    // Face 250 long: the third tile is clipped at 250.1, so its segment ends there.
    const ZWMesherFace face = {{0, 250}, {0, 0}, {0, 200}, {0, 1, 0, 0}};
    const uint32_t assets[1] = {kFakeWall};
    ASSERT_GT(mesher->SubmitTiledWallJob(1, 0, assets, 1, face, ZWMesherPattern{}, &ra, &boxes, 0x77), 0);
    mesher->WaitForJobs();
    ASSERT_EQ(boxes.Count(), 6);  // three columns, two rows, one segment each
    float maxX = 0;
    for (const ZWMesherFeatureBox& b : boxes) {
        uint32_t tag;
        std::memcpy(&tag, &b.max[3], 4);
        EXPECT_EQ(tag, 0x77u);
        maxX = std::max(maxX, b.max[0]);
    }
    EXPECT_NEAR(maxX, 250.1f, 0.01f);

    // With variants in the asset table the boxes come from a second layout with them: the other asset's upright
    // segment, once per laid piece, while the model is still built from the wall's own pieces.
    boxes.Clear();
    const uint32_t variants[1] = {kFakeWallB};
    ra.variants = variants;
    ra.variantCount = 1;
    const int32_t h = mesher->SubmitTiledWallJob(1, 0, assets, 1, face, ZWMesherPattern{}, &ra, &boxes, 0x78);
    mesher->WaitForJobs();
    ASSERT_EQ(boxes.Count(), 6);
    for (const ZWMesherFeatureBox& b : boxes) {
        EXPECT_FLOAT_EQ(b.min[0], b.max[0]) << "upright";
        EXPECT_NEAR(b.max[2] - b.min[2], 100.0f, 0.01f);
    }
    FakeModel* m = FakeModelTable::Get().Find(h);
    ASSERT_TRUE(m);
    for (const FakeModelPart& part : m->parts) EXPECT_EQ(part.material.textures[0], 11) << "the wall's own pieces";
    boxes.Free();
}

// The demo's own wall, floor and ceiling pieces, read from their packfiles: every face of a room is covered once
// and faces into the room.
TEST_F(RegionGeometryTest, DemoPiecesFromTheirPackfilesFaceIntoTheRoom) {
    mesher->SetAssetSource(nullptr);
    uint32_t wall = 0, floor = 0, ceiling = 0;
    const std::vector<DemoPackPiece>& pieces = DemoPackPieces();
    for (size_t k = 0; k < pieces.size(); ++k) {
        const std::vector<uint8_t> bytes = ZWWritePackfile(DemoPieceSource(pieces[k]));
        ASSERT_EQ(mesher->Packfiles().LoadPackfileImage(0, int(k) + 1, "piece.dat", 16, pieces[k].kind, bytes.data(),
                                                        bytes.size()),
                  1);
        const uint32_t ref = uint32_t(k + 1) << 16;
        const std::string name = pieces[k].asset;
        if (name == "demo_wall") wall = ref;
        if (name == "demo_floor") floor = ref;
        if (name == "demo_ceiling") ceiling = ref;
    }
    ASSERT_TRUE(wall && floor && ceiling);
    const Room r = {0, 0, 450, 320, 0, -300};
    const Face ff = FloorFace(r.x0, r.y0, r.x1, r.y1, r.base, false), cf = FloorFace(r.x0, r.y0, r.x1, r.y1, r.top, true);
    const int32_t hf = Floor(ff, floor), hc = Floor(cf, ceiling);
    ExpectCoveredOnce(Take(hf), ff, "demo floor");
    ExpectCoveredOnce(Take(hc), cf, "demo ceiling");
    for (int s = 0; s < 4; ++s) {
        const Face w = WallFace(s, r.x0, r.y0, r.x1, r.y1, r.base, r.top);
        const int32_t h = mesher->SubmitTiledWallJob(2, 0, &wall, 1, w.face, ZWMesherPattern{});
        const std::vector<Tri> tris = Take(h);
        EXPECT_NEAR(Area(tris), double(w.u1 - w.u0) * double(w.v1 - w.v0), 100.0) << s;
        ExpectCoveredOnce(tris, w, "demo wall");
    }
}

TEST(MesherStrips, CleaningKeepsEveryTriangleAndItsWinding) {
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint16_t> strip;
        const int n = 3 + int(rng() % 40);
        for (int i = 0; i < n; ++i) strip.push_back(uint16_t(rng() % 6));
        std::vector<uint32_t> before, after;
        StripTriangles(strip.data(), int32_t(strip.size()), before);
        CleanStrip(strip);
        StripTriangles(strip.data(), int32_t(strip.size()), after);
        auto canon = [](std::vector<uint32_t>& t) {
            std::vector<std::array<uint32_t, 3>> out;
            for (size_t i = 0; i + 2 < t.size(); i += 3) {
                std::array<uint32_t, 3> a = {t[i], t[i + 1], t[i + 2]};
                while (a[0] != std::min({a[0], a[1], a[2]})) std::rotate(a.begin(), a.begin() + 1, a.end());
                out.push_back(a);
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        ASSERT_EQ(canon(before), canon(after)) << round;
    }
}

TEST_F(RegionGeometryTest, AbortInTheMiddleOfABuildLeavesNoInstanceOrJob) {
    const int32_t liveBefore = FakeModelTable::Get().Live();
    for (int i = 0; i < 60; ++i) {
        const Face f = FloorFace(float(i) * 1000, 0, float(i) * 1000 + 500, 400, 0, false);
        ASSERT_GT(Floor(f, kFakeDenseFloor), 0);
    }
    mesher->RaiseAbort();
    mesher->WaitForJobs();
    // The region model creation's drain: a result that will not be used gives its instance back.
    int cancelled = 0;
    for (int32_t i = mesher->FindFinishedJob(); i >= 0; i = mesher->FindFinishedJob()) {
        cancelled += mesher->GetJob(i)->status.load() == kZWJobCancelled;
        mesher->DiscardJob(i);
    }
    EXPECT_GT(cancelled, 0);
    EXPECT_EQ(mesher->GetJobsInUse(), 0);
    EXPECT_EQ(mesher->IsAborting(), 0);
    EXPECT_EQ(FakeModelTable::Get().Live(), liveBefore);
    EXPECT_EQ(ZWMesher::LiveReservedInstances(), 0);
}

}  // namespace
