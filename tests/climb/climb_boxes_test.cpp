// The built regions' climb boxes: a region's collision piece, built through the map's own registration with the
// hooks the game installs, leaves one box per piece, kept once when the region is built again and gone with
// the play session.
#include <gtest/gtest.h>

#include "../world/map_fixture.h"
#include "climb/climb_boxes.h"
#include "climb/grab_points.h"
#include "game/game_flow.h"
#include "physics/physics_characters.h"
#include "world/regions/region_services.h"

namespace {

class ClimbBoxesTest : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        saved_ = g_PhysicsStepHooks;
        ClearClimbBoxes();
        ASSERT_EQ(InstallGrabPoints(), 1);
    }
    void TearDown() override {
        ClearClimbBoxes();
        g_ZWRegionHooks.registerClimbBox = nullptr;
        g_PhysicsStepHooks = saved_;
        MapFixture::TearDown();
    }
    int Region(float x) {
        int rect = AddRect(x, 0, x + 100, 100, 0, 100);
        int r = map->AddRegionWithRect(rect);
        map->GetRect(rect)->region = r;
        map->GetRegion(r)->state = 1;
        return r;
    }
    void BuildPiece(int region, const Vec3* points, int count, uint32_t kind = 0) {
        static const uint32_t indices[3] = {0, 1, 2};
        uint32_t block[2] = {5, 0};
        ZWBuildResult b = {};
        b.collision = 1, b.kind = kind, b.points = points, b.pointCount = count;
        b.indices = indices, b.indexCount = count >= 3 ? 3 : 0;
        b.descriptionBlock = block;
        map->m_services.buildingRegion = region;
        map->RegisterBuiltModel(b);
    }
    PhysicsStepHooks saved_{};
};

TEST_F(ClimbBoxesTest, ARegionsPiecesLeaveTheirBoxesOnceUntilThePlaySessionEnds) {
    const int a = Region(0), b = Region(200);
    const Vec3 tri[3] = {MakeVec3(0, 0, -50), MakeVec3(40, 0, 10), MakeVec3(0, 20, 0)};
    BuildPiece(a, tri, 3);
    ASSERT_EQ(ClimbBoxCount(), 1);
    ClimbBox box{};
    ASSERT_TRUE(GetClimbBox(0, box));
    EXPECT_EQ(box.region, a);
    EXPECT_FLOAT_EQ(box.centre.x, 20.0f);
    EXPECT_FLOAT_EQ(box.centre.y, 10.0f);
    EXPECT_FLOAT_EQ(box.centre.z, -20.0f);
    EXPECT_FLOAT_EQ(box.halfExtents.x, 20.0f);
    EXPECT_FLOAT_EQ(box.halfExtents.y, 10.0f);
    EXPECT_FLOAT_EQ(box.halfExtents.z, 30.0f);
    EXPECT_FALSE(GetClimbBox(1, box));

    // Built again (streamed out and in): still one box; the same piece in another region is its own.
    BuildPiece(a, tri, 3);
    BuildPiece(b, tri, 3);
    EXPECT_EQ(ClimbBoxCount(), 2);
    ClimbBox of[4];
    ASSERT_EQ(GetRegionClimbBoxes(b, of, 4), 1);
    EXPECT_EQ(of[0].region, b);

    // Pieces that are not climbable surfaces (kind 5), dropped (non-finite) or empty leave none.
    BuildPiece(a, tri, 3, 5);
    const Vec3 bad[3] = {MakeVec3(0, 0, 0), MakeVec3(NAN, 0, 0), MakeVec3(1, 1, 1)};
    BuildPiece(a, bad, 3);
    BuildPiece(a, nullptr, 0);
    EXPECT_EQ(ClimbBoxCount(), 2);

    RunGameFlowSteps(kStepsResetPlaySession);
    EXPECT_EQ(ClimbBoxCount(), 0);
}

TEST_F(ClimbBoxesTest, AFullTableDropsAndCountsTheRest) {
    for (int i = 0; i < kMaxClimbBoxes + 3; ++i)
        RegisterClimbBox(MakeVec3(float(i), 0, 0), MakeVec3(float(i) + 1, 1, 1), 0);
    EXPECT_EQ(ClimbBoxCount(), kMaxClimbBoxes);
    EXPECT_EQ(DroppedClimbBoxCount(), 3);
}

}  // namespace
