#include <gtest/gtest.h>

#include <vector>

#include "physics/mesher_collision.h"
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

}  // namespace
