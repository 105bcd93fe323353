#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <set>

#include "app/core/engine_heap.h"
#include "world/uid_table.h"
#include "world/sections/demo_act.h"
#include "physics_fixture.h"

namespace {

using RegionCollisionTest = PhysicsFixture;

RegionPhysicsPiece Primitive(int kind, const Vec3& size, const Vec3& at) {
    RegionPhysicsPiece p = {};
    p.size = size;
    p.position = at;
    p.forward = MakeVec3(1, 0, 0);
    p.up = MakeVec3(0, 1, 0);
    p.cacheKind = p.cacheKey = -1;
    p.firstSharedVertex = -1;
    p.shapeKind = kind;
    p.friction = 0.5f;
    return p;
}

const float kQuad[] = {-2, -2, 0, 2, -2, 0, -2, 2, 0, 2, 2, 0};
const int32_t kStrip[] = {0, 1, 2, 3};
const int32_t kStripLength[] = {4};

RegionPhysicsPiece MeshPiece(int32_t cacheKey) {
    RegionPhysicsPiece p = Primitive(kPieceSharedMesh, MakeVec3(0, 0, 0), MakeVec3(0, 0, 0));
    p.cacheKind = kCacheKindShared;
    p.cacheKey = cacheKey;
    p.vertexCount = 4;
    p.vertices = kQuad;
    p.stripCount = 1;
    p.stripLengths = kStripLength;
    p.indexCount = 4;
    p.indices = kStrip;
    return p;
}

TEST_F(RegionCollisionTest, SpherePieceGetsOneFixedBodyOfItsLargestSize) {
    RegionCollisionInput in = {};
    in.pieces.PushBack(Primitive(kPieceSphere, MakeVec3(0.2f, 0.5f, 0.3f), MakeVec3(100, 0, -200)));
    ASSERT_EQ(BuildRegionCollision(map.get(), 3, &in), 1);
    in.Free();
    ASSERT_EQ(RegionCollisionBodyCount(3), 1);
    PhysRigidBody* b = RegionCollisionBody(3, 0);
    EXPECT_EQ(b->GetMotionType(), int32_t(kPhysMotionFixed));
    EXPECT_FLOAT_EQ(b->Shape()->Radius(), 0.5f);
    EXPECT_NEAR(b->GetPosition().z, 2.0f, 1e-5f);
    EXPECT_EQ(b->GetCollisionFilterInfo(), uint32_t(kLayerStaticClass0));
    EXPECT_TRUE(b->HasProperty(kBodyKeyRegionStatic));
    EXPECT_EQ(IsRegionCollisionBuilt(3), 1);
    EXPECT_EQ(BuildRegionCollision(map.get(), 3, nullptr), 0);  // one slot per region
}

// A region body names the model of the map record it was built from: the rectangle's floor or ceiling model, the
// edge's, the content item's; a body of no record, or one whose record is gone, names none.
TEST_F(RegionCollisionTest, ABodyNamesTheModelOfItsSourceRecord) {
    const int rect = AddRect(-200, -200, 200, 200, 0, -300, 4101);
    map->GetRect(rect)->modelHandle[0] = 71, map->GetRect(rect)->modelHandle[1] = 72;
    ASSERT_EQ(UidTableAdd(kUidRect, 4101, rect), 1);
    const int edge = map->AddEdge();
    map->GetEdge(edge)->modelInstance = 73;
    const int item = map->AddContent({0, 0, -1, 0}, -1, 0, {0, 0, -50, 1}, {1, 0, 0, 0}, 0);
    map->GetContent(item)->uid = 4102, map->GetContent(item)->modelInstance = 74;
    ASSERT_EQ(UidTableAdd(kUidContent, 4102, item), 1);
    const struct {
        int32_t sourceKind;
        uint32_t sourceId;
        uint32_t model;
    } cases[] = {
        {kPieceSourceRect, 4101, 72},    {kPieceSourceRectB, 4101, 71},  {kPieceSourceEdge, uint32_t(edge), 73},
        {kPieceSourceContent, 4102, 74}, {kPieceSourceContent, 4999, 0}, {kPieceSourceSurface, 4101, 0},
        {kPieceSourceEdge, 9999, 0},
    };
    RegionCollisionInput in = {};
    for (const auto& c : cases) {
        RegionPhysicsPiece p = Primitive(kPieceBox, MakeVec3(0.1f, 0.1f, 0.1f), MakeVec3(0, 0, 0));
        p.sourceKind = c.sourceKind, p.sourceId = c.sourceId;
        in.pieces.PushBack(p);
    }
    ASSERT_EQ(BuildRegionCollision(map.get(), 2, &in), 1);
    in.Free();
    ASSERT_EQ(RegionCollisionBodyCount(2), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(RegionBodyModelInstance(*map, RegionCollisionBody(2, i)), cases[i].model) << i;
    PhysRigidBody* loose =
        AddBody(PhysCreateSphere(0.2f), kPhysMotionSphereInertia, MakeVec3(0, 0, 2), kLayerStaticClass0);
    EXPECT_EQ(RegionBodyModelInstance(*map, loose), 0u) << "not a region's body";
    EXPECT_EQ(RegionBodyModelInstance(*map, nullptr), 0u);
    UidTableRemove(kUidRect, 4101, 4101);
    UidTableRemove(kUidContent, 4102, 4102);
}

TEST_F(RegionCollisionTest, SixtyFiveRegionsDoNotFitTheSlots) {
    for (int region = 0; region < kRegionCollisionSlots; ++region) ASSERT_EQ(BuildRegionCollision(map.get(), region, nullptr), 1);
    EXPECT_EQ(BuildRegionCollision(map.get(), kRegionCollisionSlots, nullptr), 0);
    EXPECT_EQ(IsRegionCollisionBuilt(kRegionCollisionSlots), 0);
    EXPECT_EQ(IsRegionCollisionBuilt(5), 1);  // a region without pieces still counts as built
    RemoveAllRegionCollision();
    EXPECT_EQ(RegionCollisionSlotsInUse(), 0);
}

TEST_F(RegionCollisionTest, SharedMeshLivesWhileARegionHoldsIt) {
    for (int region = 0; region < 2; ++region) {
        RegionCollisionInput in = {};
        in.pieces.PushBack(MeshPiece(42));
        ASSERT_EQ(BuildRegionCollision(map.get(), region, &in), 1);
        in.Free();
    }
    EXPECT_EQ(CachedMeshShapeCount(), 1);
    EXPECT_EQ(RegionCollisionBody(0, 0)->Shape(), RegionCollisionBody(1, 0)->Shape());
    RemoveRegionCollision(0);
    EXPECT_EQ(CachedMeshShapeCount(), 1);
    RemoveRegionCollision(0);  // twice: nothing
    RemoveRegionCollision(9);  // never built: nothing
    EXPECT_EQ(RegionCollisionBodyCount(1), 1);
    RemoveRegionCollision(1);
    EXPECT_EQ(CachedMeshShapeCount(), 0);
    EXPECT_EQ(RegionCollisionSlotsInUse(), 0);
}

TEST_F(RegionCollisionTest, DegeneratePiecesAreRefusedAndTheRestBuilt) {
    const float nanVerts[] = {0, 0, 0, 1, 0, 0, NAN, 1, 0};
    const int32_t past[] = {0, 1, 9};
    const int32_t three[] = {0, 1, 2};
    const int32_t len3[] = {3};
    const int32_t len9[] = {9};
    RegionCollisionInput in = {};
    RegionPhysicsPiece few = MeshPiece(-1);
    few.shapeKind = kPieceMesh, few.cacheKind = -1, few.vertexCount = 2;
    RegionPhysicsPiece pastIndex = MeshPiece(-1);
    pastIndex.shapeKind = kPieceMesh, pastIndex.cacheKind = -1, pastIndex.indices = past, pastIndex.indexCount = 3,
    pastIndex.stripLengths = len3;
    RegionPhysicsPiece pastStrip = MeshPiece(-1);
    pastStrip.shapeKind = kPieceMesh, pastStrip.cacheKind = -1, pastStrip.stripLengths = len9;
    RegionPhysicsPiece notANumber = MeshPiece(-1);
    notANumber.shapeKind = kPieceMesh, notANumber.cacheKind = -1, notANumber.vertices = nanVerts, notANumber.vertexCount = 3,
    notANumber.indices = three, notANumber.indexCount = 3, notANumber.stripLengths = len3;
    RegionPhysicsPiece badPosition = Primitive(kPieceBox, MakeVec3(1, 1, 1), MakeVec3(NAN, 0, 0));
    RegionPhysicsPiece badKind = Primitive(4, MakeVec3(1, 1, 1), MakeVec3(0, 0, 0));
    RegionPhysicsPiece badClass = Primitive(kPieceBox, MakeVec3(1, 1, 1), MakeVec3(0, 0, 0));
    badClass.collisionClass = 9;
    RegionPhysicsPiece sharedPast = MeshPiece(-1);
    sharedPast.shapeKind = kPieceMesh, sharedPast.cacheKind = -1, sharedPast.firstSharedVertex = 7;
    for (const RegionPhysicsPiece& p : {few, pastIndex, pastStrip, notANumber, badPosition, badKind, badClass, sharedPast})
        in.pieces.PushBack(p);
    in.pieces.PushBack(Primitive(kPieceCylinder, MakeVec3(0.5f, 0.2f, 1.0f), MakeVec3(0, 0, 0)));
    for (int k = 0; k < 3; ++k) in.sharedVertices.PushBack(1.0f);
    ASSERT_EQ(BuildRegionCollision(map.get(), 0, &in), 1);
    in.Free();
    EXPECT_EQ(RegionCollisionBodyCount(0), 1);
    EXPECT_EQ(RegionCollisionBody(0, 0)->Shape()->Type(), kPhysShapeCylinder);
}

TEST_F(RegionCollisionTest, BlockerRectangleStopsCharacterProxiesOnly) {
    int rect = AddRect(-200, -200, 200, 200, 0, -50, 5);
    map->GetRect(rect)->flags |= 0x40;
    map->SetRegionCount(1);
    map->GetRegion(0)->rects.PushBack(rect);
    ASSERT_EQ(BuildRegionCollision(map.get(), 0, nullptr), 1);
    ASSERT_EQ(RegionCollisionBodyCount(0), 1);
    EXPECT_EQ(RegionCollisionBody(0, 0)->GetCollisionFilterInfo(), uint32_t(kLayerBlocker));
    PhysRigidBody* proxy = AddBody(PhysCreateSphere(0.2f), kPhysMotionSphereInertia, MakeVec3(-1, 0, 2), kLayerCharacterProxy);
    PhysRigidBody* body = AddBody(PhysCreateSphere(0.2f), kPhysMotionSphereInertia, MakeVec3(1, 0, 2), kLayerStaticClass0);
    for (int i = 0; i < 60; ++i) Step(1.0f);
    EXPECT_NEAR(proxy->GetPosition().z, 0.7f, 0.05f);  // on top of the half-metre box
    EXPECT_LT(body->GetPosition().z, -1.0f);
}

// A build without an input makes its own for the blockers and frees it: a second build and removal leave the
// engine heap as they found it.
TEST_F(RegionCollisionTest, BuildWithoutAnInputFreesTheBlockersItMade) {
    int rect = AddRect(-200, -200, 200, 200, 0, -50, 5);
    map->GetRect(rect)->flags |= 0x40;
    map->SetRegionCount(1);
    map->GetRegion(0)->rects.PushBack(rect);
    ASSERT_EQ(BuildRegionCollision(map.get(), 0, nullptr), 1);
    RemoveRegionCollision(0);
    // The live-block count is process-wide and other threads allocate too: a leak of at least one block a build
    // shows over many builds, where their noise does not add up.
    constexpr int kBuilds = 32;
    const int64_t before = EngineGetAllocStats().liveBlocks;
    for (int i = 0; i < kBuilds; ++i) {
        ASSERT_EQ(BuildRegionCollision(map.get(), 0, nullptr), 1);
        ASSERT_EQ(RegionCollisionBodyCount(0), 1);
        RemoveRegionCollision(0);
    }
    EXPECT_LT(EngineGetAllocStats().liveBlocks - before, kBuilds);
}

// Builds shared meshes: rectangles of one size share one cached shape.
int SharedSource(ZWMap* m, int region, RegionCollisionInput* out) {
    if (!FillRegionPiecesFromRects(m, region, out)) return 0;
    for (int i = 0; i < out->pieces.Count(); ++i) {
        RegionPhysicsPiece* p = out->pieces.At(i);
        p->shapeKind = kPieceSharedMesh;
        p->cacheKind = kCacheKindShared;
        p->cacheKey = int32_t(p->size.x * 1000.0f) * 100000 + int32_t(p->size.y * 1000.0f);
    }
    return 1;
}

TEST_F(RegionCollisionTest, CollisionFollowsRegionsOnAWalkThroughAGeneratedAct) {
    ASSERT_EQ(ZWBuildRandomAct(*map, 7, 1, 16), 1);
    map->SelectArea(0);
    map->RebuildEdges();
    SetRegionPieceSource(SharedSource);
    // The walk visits every room centre in turn; the room under the walker and the one it came
    // from are loaded, every other region is unloaded.
    std::set<int> loaded;
    int previous = -5;
    int visited = 0;
    for (int i = 0; i < map->GetRectCount(); ++i) {
        ZWRect* r = map->GetRect(i);
        Vec3 centre = MakeVec3((r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, (r->base + r->top) * 0.5f);
        int rect = map->FindRectAtPoint(centre, map->m_defaultRangeLow, map->m_defaultRangeHigh);
        int region = rect >= 0 ? map->GetRectRegion(rect) : -1;
        if (region < 0) continue;
        std::set<int> want = {region};
        if (previous >= 0) want.insert(previous);
        for (int old : loaded)
            if (!want.count(old)) RemoveRegionCollision(old);
        for (int add : want) {
            if (!loaded.count(add)) {
                ASSERT_EQ(BuildRegionCollisionFromSource(map.get(), add), 1);
            }
        }
        loaded = want;
        for (int k = -1; k < map->GetRegionCount(); ++k) EXPECT_EQ(IsRegionCollisionBuilt(k), int(want.count(k))) << k;
        EXPECT_GT(RegionCollisionBodyCount(region), 0);
        // A ray straight down at the room's centre meets its floor.
        float f = 1.0f;
        {
            PhysicsReadScope read;
            PhysClosestRayCollector c;
            GetPhysicsWorld()->CastRay(PhysRayInput{GameToPhysics(MakeVec3(centre.x, centre.y, r->base - 50)),
                                                    GameToPhysics(MakeVec3(centre.x, centre.y, r->base + 50)), 0},
                                       c);
            if (c.HasHit()) f = c.Hit().fraction;
        }
        EXPECT_NEAR(f, 0.5f, 0.01f) << "room " << i;
        previous = region;
        ++visited;
    }
    EXPECT_GT(visited, 8);
    EXPECT_GT(CachedMeshShapeCount(), 0);
    for (int old : loaded) RemoveRegionCollision(old);
    EXPECT_EQ(RegionCollisionSlotsInUse(), 0);
    EXPECT_EQ(CachedMeshShapeCount(), 0);
    SetRegionPieceSource(FillRegionPiecesFromRects);
}

}  // namespace
