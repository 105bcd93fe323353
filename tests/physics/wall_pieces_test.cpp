#include <gtest/gtest.h>

#include "physics/wall_pieces.h"
#include "physics_fixture.h"

namespace {

using WallPiecesTest = PhysicsFixture;

// Two rooms side by side in region 0, a third in region 1: walls give thin boxes of their edge;
// doors, open edges, the second edge of a shared wall and other regions' walls give none.
TEST_F(WallPiecesTest, DoorlessWallsOfTheRegionBecomeThinBoxes) {
    map->SetRegionCount(2);
    const int a = AddRect(0, 0, 400, 300, 0, 250, 1), b = AddRect(400, 0, 800, 300, 0, 250, 2),
              c = AddRect(0, 400, 400, 700, 0, 250, 3);
    map->GetRect(a)->region = map->GetRect(b)->region = 0;
    map->GetRect(c)->region = 1;
    map->AddRectToRegion(0, a), map->AddRectToRegion(0, b), map->AddRectToRegion(1, c);
    const int area = map->GetCurrentArea();
    const int wall = map->AddEdge(area, a, 1, 0, 0, 0, 0);     // along x at y 0
    const int shared = map->AddEdge(area, a, 2, 0, 0, 0, 0);   // x 400, with its twin on room b
    const int twin = map->AddEdge(area, b, 0, 0, 0, 0, 0);
    const int door = map->AddEdge(area, b, 2, 0, 0, 0, 0);
    const int open = map->AddEdge(area, b, 3, 0, 0, 0, 0);
    map->AddEdge(area, c, 1, 0, 0, 0, 0);                      // region 1
    map->GetEdge(shared)->pairedEdge = twin, map->GetEdge(twin)->pairedEdge = shared;
    map->GetEdge(door)->assetRef = 0;
    map->GetEdge(open)->linkWord = -1;
    RegionCollisionInput in = {};
    ASSERT_EQ(AppendEdgeWallPieces(map.get(), 0, &in), 2);
    const RegionPhysicsPiece& w = *in.pieces.At(0);
    EXPECT_EQ(w.sourceKind, kPieceSourceEdge);
    EXPECT_EQ(w.sourceId, uint32_t(wall));
    EXPECT_FLOAT_EQ(w.position.x, 200.0f);
    EXPECT_FLOAT_EQ(w.position.z, 125.0f);
    EXPECT_FLOAT_EQ(w.size.x, 2.0f);  // half of 400 units, in metres
    EXPECT_FLOAT_EQ(w.size.y, kWallPieceHalfThickness);
    EXPECT_FLOAT_EQ(w.size.z, 1.25f);
    const RegionPhysicsPiece& s = *in.pieces.At(1);
    EXPECT_EQ(s.sourceId, uint32_t(shared));
    EXPECT_FLOAT_EQ(s.size.x, kWallPieceHalfThickness);
    EXPECT_FLOAT_EQ(s.size.y, 1.5f);
    in.Free();
    // The region's collision: its two floors and the two walls.
    RegionCollisionInput full = {};
    ASSERT_EQ(FillRegionPiecesWithWalls(map.get(), 0, &full), 1);
    EXPECT_EQ(full.pieces.Count(), 4);
    full.Free();
}

// A wall part of the side high (an upward height is negative z) stands only that high: above it the side is open.
TEST_F(WallPiecesTest, PartHeightWallStandsOnlyItsHeight) {
    map->SetRegionCount(1);
    const int a = AddRect(0, 0, 400, 300, 0, -500, 1);
    map->GetRect(a)->region = 0;
    map->AddRectToRegion(0, a);
    const struct { float baseOffset, height, centre, half; } rows[] = {
        {0, -250, -125, 1.25f},    // floor to 250 up
        {-300, 0, -400, 1.0f},     // 300 up to the ceiling
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.baseOffset);
        map->AddEdge(map->GetCurrentArea(), a, 3, 0, 0, row.baseOffset, row.height);
        RegionCollisionInput in = {};
        ASSERT_EQ(AppendEdgeWallPieces(map.get(), 0, &in), 1);
        EXPECT_FLOAT_EQ(in.pieces.At(0)->position.z, row.centre);
        EXPECT_FLOAT_EQ(in.pieces.At(0)->size.z, row.half);
        in.Free();
        map->GetEdge(map->GetEdgeCount() - 1)->linkWord = -1;  // open: the next row's edge stands alone
    }
}

}  // namespace
