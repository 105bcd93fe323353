#include <gtest/gtest.h>

#include <vector>

#include "physics/content_bodies.h"
#include "physics/mesher_collision.h"
#include "physics/physics_queries.h"
#include "physics_fixture.h"
#include "world/streaming/mesher.h"
#include "world/uid_table.h"

namespace {

class MesherCollisionTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        DropAllMesherCollision();
        map->SetRegionCount(2);
        rect = AddRect(0, 0, 400, 400, 0, -300, 7);
        map->GetRect(rect)->region = 0;
        map->AddRectToRegion(0, rect);
        edge = map->AddEdge(map->GetCurrentArea(), rect, 1, 0, 0, 0, 0);
        map->GetEdge(edge)->uid = 900;
        UidTableAdd(kUidEdge, 900, edge);
    }
    void TearDown() override {
        DropAllMesherCollision();
        PhysicsFixture::TearDown();
    }
    // A 4 x 4 m floor at physics height 0 as the floor quad writes it: strip 0 0 1 2 3 3.
    ZWMesherCollisionOutput Floor() {
        static float v[12] = {0, 0, 0, 0, 4, 0, 4, 0, 0, 4, 4, 0};
        static uint32_t i[6] = {0, 0, 1, 2, 3, 3};
        return ZWMesherCollisionOutput{v, i, 4, 6};
    }
    int rect = -1, edge = -1;
};

TEST_F(MesherCollisionTest, EachJobKindNamesItsSource) {
    const struct {
        int32_t kind;
        uint32_t tag;
        int32_t sourceKind;
        uint32_t sourceId;
    } cases[] = {
        {kZWJobTiledWall, 900, kPieceSourceEdge, 0},  // the edge's index, found by its uid
        {kZWJobWallQuad, 900, kPieceSourceEdge, 0},
        {kZWJobOpeningWall, 900, kPieceSourceEdge, 0},
        {kZWJobPanelGrid, 900, kPieceSourceEdge, 0},
        {kZWJobTiledWall, 901, kPieceSourceSurface, 901},  // no such edge: the tag unchanged
        {kZWJobTiledFloor, 7, kPieceSourceRect, 7},
        {kZWJobFloorQuad, 7, kPieceSourceRect, 7},
        {kZWJobNothing, 55, kPieceSourceSurface, 55},
    };
    for (const auto& c : cases) AddMesherCollision(map.get(), 0, c.tag, c.kind, Floor());
    RegionCollisionInput in = {};
    ASSERT_EQ(FillRegionPiecesFromMesher(map.get(), 0, &in), 1);
    ASSERT_EQ(in.pieces.Count(), int(std::size(cases)));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const RegionPhysicsPiece& p = *in.pieces.At(int(k));
        EXPECT_EQ(p.sourceKind, cases[k].sourceKind);
        EXPECT_EQ(p.sourceId, cases[k].sourceKind == kPieceSourceEdge ? uint32_t(edge) : cases[k].sourceId);
        EXPECT_EQ(p.shapeKind, kPieceMesh);
        EXPECT_EQ(p.vertexCount, 4);
        ASSERT_EQ(p.stripCount, 1);
        EXPECT_EQ(p.stripLengths[0], 6);
        EXPECT_EQ(p.indices[3], 2);
        EXPECT_EQ(p.vertices[10], 4.0f);
    }
    in.Free();
    EXPECT_EQ(HasMesherCollision(0), 0) << "taken once";
}

TEST_F(MesherCollisionTest, KeptOutputBecomesTheRegionsBodiesAndGoesWithTheRegion) {
    // Output that is not a mesh is not kept.
    ZWMesherCollisionOutput thin = Floor();
    thin.vertexCount = 2;
    AddMesherCollision(map.get(), 0, 7, kZWJobFloorQuad, thin);
    EXPECT_EQ(HasMesherCollision(0), 0);

    AddMesherCollision(map.get(), 0, 7, kZWJobFloorQuad, Floor());
    AddMesherCollision(map.get(), 1, 7, kZWJobFloorQuad, Floor());
    EXPECT_EQ(MesherCollisionPieceCount(0), 1);
    SetRegionPieceSource(FillRegionPiecesFromMesher);
    ASSERT_EQ(BuildRegionCollisionFromSource(map.get(), 0), 1);
    SetRegionPieceSource(FillRegionPiecesFromRects);
    ASSERT_EQ(RegionCollisionBodyCount(0), 1);
    PhysRigidBody* body = RegionCollisionBody(0, 0);
    ASSERT_EQ(body->Shape()->Type(), kPhysShapeMesh);
    EXPECT_EQ(body->Shape()->TriangleCount(), 2);
    // Game (200, 200) is physics (2, 2): a ray down from 50 units above meets the floor at height 0.
    PhysClosestRayCollector hit;
    GetPhysicsWorld()->CastRay(
        PhysRayInput{GameToPhysics(MakeVec3(200, 200, -50)), GameToPhysics(MakeVec3(200, 200, 50)), 0}, hit);
    ASSERT_TRUE(hit.HasHit());
    EXPECT_EQ(hit.Hit().body, body);
    EXPECT_NEAR(hit.Hit().fraction, 0.5f, 1e-3f);

    // Unloading drops what was kept of a region not built yet; a region without output fills nothing.
    DropMesherCollision(1);
    EXPECT_EQ(HasMesherCollision(1), 0);
    RegionCollisionInput none = {};
    EXPECT_EQ(FillRegionPiecesFromMesher(map.get(), 1, &none), 0);
    EXPECT_EQ(none.pieces.Count(), 0);
    none.Free();
}

// Static content that collides: a chest of asset physics kind 1 (a box of its model's bounds: 60 along its
// forward, 100 along its up from its origin, 20 along forward x up) and a panel of kind 1 with the asset's own mesh
// (a 60 x 60 square across its forward, about the model's origin), standing in region 0 with forward +x and up +y:
// both models' bounds lie off their origins, and an item's place is its model's middle, where it is drawn.
class StaticContentPieces : public MesherCollisionTest {
protected:
    void SetUp() override {
        MesherCollisionTest::SetUp();
        savedModels = g_ZWModelServices;
        g_ZWModelServices.assetModel = [](const ZWAsset*, int, int) { return 1u; };
        g_ZWModelServices.getBounds = [](uint32_t, Vec3& lo, Vec3& hi) {
            lo = MakeVec3(-30, 0, -10), hi = MakeVec3(30, 100, 10);
            return 1;
        };
        g_ContentBodyHooks = {};
        g_ContentBodyHooks.assetGeometry = [](ZWMap*, const ZWAsset*, float* v, int, int32_t* i, int, int* count) {
            const float square[12] = {0, -0.3f, -0.3f, 0, 0.3f, -0.3f, 0, 0.3f, 0.3f, 0, -0.3f, 0.3f};
            const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
            std::copy(square, square + 12, v);
            std::copy(triangles, triangles + 6, i);
            *count = 6;
            return 4;
        };
        // Slots: 0 static without collision, 1 the crate's, 2 the panel's, 3 movable.
        for (uint32_t flags : {0x0u, 0x1u, 0xDu, 0x2u}) {
            ZWAsset* a = map->GetAssetGroup(0)->assets.PushBack();
            *a = ZWAsset{};
            a->kind = 5, a->flags = flags;
        }
    }
    void TearDown() override {
        g_ZWModelServices = savedModels;
        g_ContentBodyHooks = {};
        map->GetAssetGroup(0)->assets.Free();
        MesherCollisionTest::TearDown();
    }
    int AddItem(int32_t slot, float x, float y, uint32_t uid) {
        const Vec4 at = {x, y, -30, 0}, forward = {1, 0, 0, 0}, up = {0, 1, 0, 0};
        int c = map->AddContent(up, slot, 0, at, forward, 0);
        map->GetContent(c)->uid = uid;
        map->GetContent(c)->region = 0;
        UidTableAdd(kUidContent, uid, c);
        return c;
    }
    // Where a ray along +x at (0, y, z) stops; 400 when it meets nothing.
    float RayStop(float y, uint32_t filter, float z = -30) {
        GameRayHit hit = {};
        PhysicsGameRayCast(MakeVec3(0, y, z), MakeVec3(1, 0, 0), 400.0f, filter, nullptr, 1, &hit);
        return hit.point.x;
    }
    ZWModelServicesTable savedModels = {};
};

TEST_F(StaticContentPieces, AStaticItemStopsRaysAndCharactersUntilItsRegionGoes) {
    const int crate = AddItem(1, 200, 200, 701), panel = AddItem(2, 200, 380, 702);
    EXPECT_EQ(AddStaticContentPiece(map.get(), 0, AddItem(0, 200, 100, 703), 0), 0) << "static, no collision";
    EXPECT_EQ(AddStaticContentPiece(map.get(), 0, AddItem(3, 200, 50, 704), 0), 0) << "movable: a body of its own";
    EXPECT_EQ(AddStaticContentPiece(map.get(), 0, crate, 7), 0) << "a class without a layer";
    ASSERT_EQ(AddStaticContentPiece(map.get(), 0, crate, 0), 1);
    ASSERT_EQ(AddStaticContentPiece(map.get(), 0, panel, 0), 1);
    const int before = PhysLiveBodyCount();
    SetRegionPieceSource(FillRegionPiecesFromMesher);
    ASSERT_EQ(BuildRegionCollisionFromSource(map.get(), 0), 1);
    ASSERT_EQ(RegionCollisionBodyCount(0), 2);
    PhysRigidBody* body = FindContentStaticBody(0, 701);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->Shape()->Type(), kPhysShapeBox);
    EXPECT_EQ(body->GetCollisionFilterInfo(), uint32_t(kLayerStaticClass0));
    ASSERT_NE(FindContentStaticBody(0, 702), nullptr);
    EXPECT_EQ(FindContentStaticBody(0, 702)->Shape()->TriangleCount(), 2);

    // The bullets' and the player's rays, the sight rays and the cover rays stop at the crate's face and at the
    // panel, as at a wall.
    for (uint32_t filter : {11u, 15u, 16u}) {
        SCOPED_TRACE(filter);
        EXPECT_NEAR(RayStop(200, filter), 170.0f, 0.5f);
        EXPECT_NEAR(RayStop(330, filter), 200.0f, 0.5f);
    }
    // The chest is 100 long along its up and 20 high, its middle on its place, as its model is drawn: y 150 to 250.
    EXPECT_NEAR(RayStop(245, 11), 170.0f, 0.5f);
    EXPECT_NEAR(RayStop(155, 11), 170.0f, 0.5f);
    EXPECT_EQ(RayStop(255, 11), 400.0f) << "beside the chest";
    EXPECT_EQ(RayStop(145, 11), 400.0f) << "beside the chest";
    EXPECT_EQ(RayStop(200, 11, -45), 400.0f) << "over the chest";
    // The panel's mesh is taken about the model's middle too: it stands 50 short of its place along its up.
    EXPECT_EQ(RayStop(380, 11), 400.0f);
    // A character's capsule (layer 2) swept along x towards the crate stops at it.
    PhysShape* capsule = PhysCreateCapsule(MakeVec3(0, 0, -0.05f), MakeVec3(0, 0, 0.05f), 0.25f);
    PhysCastHit swept = {};
    const int met = GetPhysicsWorld()->LinearCast(capsule, {MakeVec3(0.5f, 2.0f, 0.3f), PhysIdentityRotation()},
                                                  MakeVec3(3.5f, 2.0f, 0.3f), kLayerCharacterProxy, &swept);
    capsule->Release();
    ASSERT_EQ(met, 1);
    EXPECT_EQ(swept.body, body);
    EXPECT_NEAR(0.5f + 3.0f * swept.fraction, 1.7f - 0.25f, 0.01f);

    // Hidden, the item lets everything through; shown, it stops them again.
    SetContentCollisionLayer(crate, 0);
    EXPECT_EQ(RayStop(200, 11), 400.0f);
    SetContentCollisionLayer(crate, 1);
    EXPECT_NEAR(RayStop(200, 11), 170.0f, 0.5f);

    // The region's unload takes the bodies with it.
    RemoveRegionCollision(0);
    EXPECT_EQ(FindContentStaticBody(0, 701), nullptr);
    EXPECT_EQ(PhysLiveBodyCount(), before);
    EXPECT_EQ(RayStop(200, 11), 400.0f);
}

}  // namespace
