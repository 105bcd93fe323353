// The character ray cast, the collision layer matrix, and the geometry of the behaviour utilities
// (probe grids and the clearance test in a small room, the stick, body axes, bone transforms) with
// the bone-relative target and the control predicate built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "character/behaviour_node_hooks.h"
#include "character/character_placement.h"
#include "hkAbi/behaviour_variables.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_bases.h"
#include "physics/physics_characters.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "tests/hkAbi/hkabi_test_support.h"

namespace {

using Vars = std::vector<std::pair<int32_t, int32_t>>;

void ExpectNear(const Vec4& a, const Vec4& b, float eps = 1e-5f, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

// The stick (63, 64) and camera forward (70-72) of a graph.
Vars StickAndCamera() {
    return {{kBhvVarStickX, kBhvVariableFloat},
            {kBhvVarStickY, kBhvVariableFloat},
            {kBhvVarCameraX, kBhvVariableFloat},
            {kBhvVarCameraX + 1, kBhvVariableFloat},
            {kBhvVarCameraX + 2, kBhvVariableFloat},
            {kBhvVarControlBits, kBhvVariableInt32},
            {kBhvVarRequiredBits, kBhvVariableInt32}};
}

void SetStick(const BhvContext& c, float x, float y, const Vec4& camera = V(0, 1, 0)) {
    hkABIBehavUtils::setVariableFloat(kBhvVarStickX, c, x);
    hkABIBehavUtils::setVariableFloat(kBhvVarStickY, c, y);
    hkABIBehavUtils::setVariableFloat(kBhvVarCameraX, c, camera.x);
    hkABIBehavUtils::setVariableFloat(kBhvVarCameraX + 1, c, camera.y);
    hkABIBehavUtils::setVariableFloat(kBhvVarCameraX + 2, c, camera.z);
}

// The matrix of which layers collide, as the game's filter is to hold it.
const std::vector<int> kCollidesWith[32] = {
    {},  // layer 0: every layer
    {0, 2, 4, 5, 11, 13, 15, 16, 17, 18, 19, 21, 22, 23, 25, 26, 27, 28, 29, 31},
    {0, 1, 2, 5, 6, 13, 14, 22, 26, 27, 31},
    {0, 8, 11, 15, 18, 19, 22, 23},
    {0, 1, 4, 13, 14, 15, 17, 25, 31},
    {0, 1, 2, 5, 6, 8, 11, 13, 14, 15, 19, 25, 26, 27, 31},
    {0, 2, 5, 18, 19},
    {0, 7, 9},
    {0, 3, 5, 14, 19},
    {0, 7},
    {0},
    {0, 1, 3, 5, 11, 13, 14, 17, 25, 31},
    {0, 12},
    {0, 1, 2, 4, 5, 11, 13, 14, 15, 16, 18, 19, 21, 22, 23, 25, 26, 27, 29, 31},
    {0, 2, 4, 5, 8, 11, 13, 14, 16, 17, 18, 19, 21, 22, 23, 25, 27, 28, 29, 31},
    {0, 1, 3, 4, 5, 13, 15, 16, 17, 25, 31},
    {0, 1, 13, 14, 15, 16, 17, 18, 19, 25, 26, 27, 31},
    {0, 1, 4, 11, 14, 15, 16, 17, 18, 19, 21, 22, 23, 26, 28, 29},
    {0, 1, 3, 6, 13, 14, 16, 17, 18, 24, 25, 26, 27, 31},
    {0, 1, 3, 5, 6, 8, 13, 14, 16, 17, 25, 26, 27, 31},
    {0},
    {0, 1, 13, 14, 17, 26, 27, 31},
    {0, 1, 2, 3, 13, 14, 17, 25, 26, 27, 31},
    {0, 1, 3, 13, 14, 17, 25, 26, 27, 31},
    {0, 18, 24},
    {0, 1, 4, 5, 11, 13, 14, 15, 16, 18, 19, 22, 23, 26, 27, 31},
    {0, 1, 2, 5, 13, 16, 17, 18, 19, 21, 22, 23, 25, 27, 29, 31},
    {0, 1, 2, 5, 13, 14, 16, 18, 19, 21, 22, 23, 25, 26, 27, 29, 31},
    {0, 1, 14, 17},
    {0, 1, 13, 14, 17, 26, 27},
    {0, 31},
    {0, 1, 2, 4, 5, 11, 13, 14, 15, 16, 18, 19, 21, 22, 23, 25, 26, 27, 30, 31},
};

class BehaviourHooksInstalled : public ::testing::Test {
protected:
    void SetUp() override { InstallBehaviourUtilityHooks(); }
    void TearDown() override {
        g_CharacterBehaviourHooks = {};
        g_PhysicsStepHooks = {};
    }
};

}  // namespace

TEST_F(BehaviourHooksInstalled, TheWorldMadeAtStartOfPlayHasTheLayerMatrixAndTheBehaviourGlobals) {
    ResetPhysicsWorldForTests();
    ASSERT_EQ(CreatePhysicsWorld(), 1);
    PhysGroupFilter* filter = GetPhysicsWorld()->GetCollisionFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter, GetCollisionFilter()) << "the world creation keeps the filter it installed";
    for (int a = 0; a < 32; ++a)
        for (int b = 0; b < 32; ++b) {
            const std::vector<int>& row = kCollidesWith[a];
            const bool listed = a == 0 || b == 0 || std::find(row.begin(), row.end(), b) != row.end();
            EXPECT_EQ(filter->IsLayerPairEnabled(a, b), listed) << "layer " << a << " with " << b;
            EXPECT_EQ(filter->IsLayerPairEnabled(a, b), filter->IsLayerPairEnabled(b, a)) << a << " " << b;
        }
    EXPECT_EQ(hkABIBehavUtils::createGlobals(), &BhvLoader::Get());
    ResetPhysicsWorldForTests();
}

TEST_F(BehaviourHooksInstalled, CharacterRaysAreClosestHitsPulledBackOnAConvexTranslateAndFilteredByTheirLayer) {
    TestWorld w;
    // Rays meet the core of the translated box, its convex radius inside its faces (top face at 0).
    PhysShape* box = PhysCreateBox(MakeVec3(1.0f, 1.0f, 0.5f), 0.1f);
    PhysShape* moved = PhysCreateConvexTranslate(box, MakeVec3(0.0f, 0.0f, -0.5f));
    box->Release();
    const float radius = moved->ConvexRadius();
    ASSERT_GT(radius, 0.0f);
    w.Add(moved, V(0, 0, 0), 1);
    w.Box(V(5, 0, -0.5f), 1, 1, 0.5f, 20);  // a disabled body: layer 20 meets layer 0 only

    struct Case {
        Vec4 from, to;
        uint32_t filterInfo;
        bool hit;
        float fraction;  // below 0: the raw fraction less the radius over the length
    };
    const Case cases[] = {
        {V(0, 0, -0.05f), V(0, 0, -1.05f), 21, true, 0.0f},   // within the radius of the core: 0, not negative
        {V(0, 0, 2.0f), V(0, 0, -2.0f), 21, true, -1.0f},
        {V(0, 0, 2.0f), V(0, 0, -2.0f), 20, false, 0.0f},     // layer 20 does not meet layer 1
        {V(5, 0, 1.0f), V(5, 0, -1.0f), 21, false, 0.0f},     // nor does layer 21 meet layer 20
        {V(5, 0, 1.0f), V(5, 0, -1.0f), 0, true, 0.5f},       // layer 0 meets every layer
        {V(9, 0, 1.0f), V(9, 0, -1.0f), 0, false, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "ray at x " << k.from.x << " from z " << k.from.z << " info " << k.filterInfo);
        PhysClosestRayCollector raw;
        w.world->CastRay(PhysRayInput{MakeVec3(k.from.x, k.from.y, k.from.z), MakeVec3(k.to.x, k.to.y, k.to.z), k.filterInfo},
                         raw);
        const float length = std::fabs(k.from.z - k.to.z);
        const float want = k.fraction < 0.0f ? raw.Hit().fraction - radius / length : k.fraction;

        float fraction = -7.0f;
        Vec4 normal = V(7, 7, 7);
        EXPECT_EQ(hkABIBehavUtils::castRay(k.from, k.filterInfo, w.world, k.to, fraction, normal), k.hit);
        if (k.hit) {
            EXPECT_NEAR(fraction, want, 1e-5f);
            EXPECT_NEAR(normal.z, 1.0f, 1e-4f);
        } else {
            EXPECT_EQ(fraction, -7.0f) << "a miss leaves the fraction";
            EXPECT_EQ(normal.x, 7.0f) << "and the normal";
        }
        // The controller's caster is the same ray through its seam, with its filter info.
        CharacterControllerRayCast caster(k.filterInfo, w.world);
        bool hit = !k.hit;
        float casterFraction = -7.0f;
        Vec4 casterNormal = V(7, 7, 7);
        EXPECT_EQ(caster.castRay(k.from, k.to, hit, casterFraction, casterNormal), k.hit);
        EXPECT_EQ(hit, k.hit);
        EXPECT_EQ(casterFraction, k.hit ? fraction : -7.0f);
    }
    float fraction = 0.5f;
    Vec4 normal{};
    EXPECT_FALSE(hkABIBehavUtils::castRay(V(0, 0, 1), 0, nullptr, V(0, 0, -1), fraction, normal)) << "no world";
}

TEST(BehaviourGeometry, ProbeGridsRunUpwardFromTheFirstCornerWithThreeColumns) {
    const struct {
        Vec4 first, last;
        int32_t steps;
        size_t points;
    } cases[] = {
        {V(0, 0, 1), V(1, 2, 1), 2, 9},   // 3 x (n + 1)
        {V(1, 2, 1), V(0, 0, 1), 4, 15},  // the steps are sizes: the grid still runs upward from the first
        {V(0, 0, 1), V(1, 0, 1), 2, 3},   // equal y: j only 0
        {V(0, 0, 1), V(0, 3, 1), 3, 4},   // equal x: i only 0
        {V(0, 0, 1), V(0, 0, 1), 2, 1},   // equal x and y: one point
        {V(0, 0, 1), V(1, 2, 1), 0, 0},   // no steps, no points
    };
    for (const auto& k : cases) {
        ProbeGrid grid;
        hkABIBehavUtils::buildProbeGrid(k.first, k.last, k.steps, V(0, 0, 5), grid);
        EXPECT_EQ(grid.points.size(), k.points) << k.steps;
        ASSERT_EQ(grid.ends.size(), grid.points.size());
        for (size_t i = 0; i < grid.points.size(); ++i) {
            EXPECT_EQ(grid.points[i].z, k.first.z);
            EXPECT_EQ(grid.ends[i].z, k.first.z + 5.0f);
            EXPECT_GE(grid.points[i].x, k.first.x);
            EXPECT_GE(grid.points[i].y, k.first.y);
        }
    }
    ProbeGrid grid;
    hkABIBehavUtils::buildProbeGrid(V(0, 0, 0), V(1, 2, 0), 2, V(0, 0, 0), grid);
    ExpectNear(grid.points[4], V(0.5f, 1.0f, 0.0f));  // i = 1, j = 1
    ExpectNear(grid.points[8], V(1.0f, 2.0f, 0.0f));
}

TEST(BehaviourGeometry, TheSpaceAheadIsClearUnlessSomethingStandsBetweenTheHeights) {
    // A room of layer 1: a floor, a shelf from 1 to 1.2 up behind the character (y -1.6 to -1) and
    // a block hanging from 0.4 to 0.6 up, 0.5 to its right.
    TestWorld room;
    room.Box(V(0, 0, -0.5f), 5, 5, 0.5f, 1);
    room.Box(V(0, -1.3f, 1.1f), 1, 0.3f, 0.1f, 1);
    room.Box(V(0.5f, 0, 0.5f), 0.1f, 0.1f, 0.1f, 1);
    const Vec4 p = V(0, 0, 0), ahead = V(0, 1, 0), behind = V(0, -1, 0), right = V(1, 0, 0);
    EXPECT_TRUE(hkABIBehavUtils::isSpaceClear(1.8f, room.world, p, ahead, 0.3f)) << "open ahead";
    EXPECT_FALSE(hkABIBehavUtils::isSpaceClear(1.8f, room.world, V(0, -0.5f, 0), behind, 0.3f))
        << "the shelf begins 0.5 behind the character: within 0.25 to 0.75";
    EXPECT_TRUE(hkABIBehavUtils::isSpaceClear(1.8f, room.world, V(0, 0.3f, 0), behind, 0.3f))
        << "1.3 from the shelf the rays stand before it";
    EXPECT_TRUE(hkABIBehavUtils::isSpaceClear(1.8f, room.world, V(0, -0.5f, 0), behind, 1.3f))
        << "from above the shelf up";
    EXPECT_TRUE(hkABIBehavUtils::isSpaceClear(1.8f, room.world, p, right, 0.7f)) << "above the block";
    EXPECT_FALSE(hkABIBehavUtils::isSpaceClear(1.8f, room.world, p, right, 0.3f)) << "the block within the heights";
    room.Box(V(-0.5f, 0, 1.0f), 0.1f, 0.1f, 0.1f, 20);  // a disabled body: probes do not see it
    EXPECT_TRUE(hkABIBehavUtils::isSpaceClear(1.8f, room.world, p, V(-1, 0, 0), 0.3f));

    // All nine rays down onto the floor hit; over the floor's edge they do not all.
    EXPECT_TRUE(hkABIBehavUtils::probeGrid(2, V(0.25f, -0.25f, 0.5f), V(-0.25f, -0.75f, 0.5f), room.world, 21, p, ahead,
                                           V(0, 0, -1.0f), true));
    EXPECT_FALSE(hkABIBehavUtils::probeGrid(2, V(0.25f, -0.25f, 0.5f), V(-0.25f, -0.75f, 0.5f), room.world, 21,
                                            V(0, 4.5f, 0), ahead, V(0, 0, -1.0f), true));
    EXPECT_TRUE(hkABIBehavUtils::probeGrid(2, V(0.25f, -0.25f, 0.5f), V(-0.25f, -0.75f, 0.5f), room.world, 21,
                                           V(0, 4.5f, 0), ahead, V(0, 0, -1.0f), false))
        << "without the all-hit flag one hit is enough";
}

TEST(BehaviourGeometry, TheStickAsAnAngleAndAsAWorldDirection) {
    VariableGraph g(StickAndCamera());
    const BhvContext c = g.Context();
    const struct {
        float x, y, angle;
    } angles[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, -90}, {1, 1, 45}, {-1, -1, -135}, {-1, 1, 135}};
    for (const auto& k : angles) {
        SetStick(c, k.x, k.y);
        EXPECT_NEAR(hkABIBehavUtils::getStickAngle(c), k.angle, 1e-3f) << k.x << ", " << k.y;
    }
    VariableGraph none({});
    EXPECT_EQ(hkABIBehavUtils::getStickAngle(none.Context()), 0.0f);

    ExpectNear(hkABIBehavUtils::rotateStickDirection(V(0, 0, 0), 1, 0), V(1, 0, 0));
    ExpectNear(hkABIBehavUtils::rotateStickDirection(V(0, 2, 0), 1, 0), V(0, 1, 0));
    ExpectNear(hkABIBehavUtils::rotateStickDirection(V(0, 1, 0), 0, 1), V(1, 0, 0));  // C x up is the right
    ExpectNear(hkABIBehavUtils::rotateStickDirection(V(0, 1, 0), 0, 0), V(1, 0, 0));
    ExpectNear(hkABIBehavUtils::rotateStickDirection(V(0, 1, 0), 1, -1), V(-0.7071068f, 0.7071068f, 0));
    ExpectNear(hkABIBehavUtils::rotateStickDirection(V(0, 0, 0), 0, 1), V(0, 0, 0));  // stays zero

    BhvGeneratorOutput output(0, 0, 0, 0, 0, 0);
    SetStick(c, 1, 0, V(0, 0, 0));
    ExpectNear(hkABIBehavUtils::getStickDirection(c), V(1, 0, 0));
    ExpectNear(hkABIBehavUtils::getStickWorldDirection(c, output), V(0, 0, 0), 1e-5f,
               "the default only for a still stick");
    SetStick(c, 0, 0, V(0, 1, 0));
    ExpectNear(hkABIBehavUtils::getStickWorldDirection(c, output), V(1, 0, 0));
    SetStick(c, 0.5f, 0, V(-1, 0, 0));
    ExpectNear(hkABIBehavUtils::getStickWorldDirection(c, output), V(-1, 0, 0));
}

TEST(BehaviourGeometry, ABodyAxisInAPlaneIsChosenByItsHeight) {
    TestWorld w;
    const float a = 0.5235988f;  // 30 degrees about x: y' = (0, cos, sin), z' = (0, -sin, cos)
    const Vec4 turn = V(std::sin(a / 2), 0, 0, std::cos(a / 2));
    PhysRigidBody* tilted = w.Add(PhysCreateBox(MakeVec3(1, 1, 1), 0.0f), V(0, 0, 0), 0, turn);
    PhysRigidBody* leaning = w.Add(PhysCreateBox(MakeVec3(1, 1, 1), 0.0f), V(0, -3, 1), 0, turn);
    PhysRigidBody* plain = w.Add(PhysCreateBox(MakeVec3(1, 1, 1), 0.0f), V(0, 0, 5));
    ExpectNear(hkABIBehavUtils::pickAxisInPlane(V(1, 0, 0), tilted), V(0, -std::sin(a), std::cos(a)), 1e-4f);
    ExpectNear(hkABIBehavUtils::pickAxisInPlane(V(1, 0, 0), plain), V(0, 0, 1));
    ExpectNear(hkABIBehavUtils::pickAxisInPlane(V(0, 0, 1), plain), V(1, 0, 0), 1e-5f, "equal heights: the first");
    ExpectNear(hkABIBehavUtils::pickAxisInPlane(V(0.577f, 0.577f, 0.577f), plain), V(1, 0, 0), 1e-5f,
               "none in the plane");

    Vec4 second{};
    ExpectNear(hkABIBehavUtils::pickAxisToward(nullptr, V(0, 0, 0), V(1, 0, 0), second), V(0, 0, 1));
    ExpectNear(second, V(1, 0, 0));
    // A body behind the grab line from (1, 0) to (-1, 0) and above it: of its axes that rise more
    // steeply than the line to it and lean to its side, the nearest that line.
    ExpectNear(hkABIBehavUtils::pickAxisToward(leaning, V(1, 0, 0), V(-1, 0, 0), second), V(0, -std::sin(a), std::cos(a)),
               1e-4f);
    ExpectNear(hkABIBehavUtils::pickAxisToward(plain, V(1, 0, 0), V(-1, 0, 0), second), V(1, 0, 0), 1e-5f,
               "straight above: no axis rises more steeply");
}

TEST(BehaviourGeometry, BoneTransformsFromTheAnimatedPoseAndRaysFromTheCharacter) {
    VariableGraph g({});
    BhvRef<BhvSkeleton> skeleton = BhvMake<BhvSkeleton>();
    skeleton->boneNames = {"Root", "Spine", "Head"};
    skeleton->parentIndices = {-1, 0, 1};
    skeleton->referencePose.resize(3);
    g.character.setup->animationSkeleton = skeleton;
    g.character.worldFromModel.translation = V(10, 0, 0);
    g.character.worldFromModel.rotation = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), 1.5707964f);  // forward becomes -x
    BhvGeneratorOutput output(3, 0, 0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) output.Pose()[i] = BhvQsTransform{};
    output.Pose()[1].translation = V(0, 0, 1);
    output.Pose()[2].translation = V(0, 0.5f, 0.5f);

    TestWorld w;
    const BhvContext c = g.Context(w.world);
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(c, output, forward, right, up);
    ExpectNear(forward, V(-1, 0, 0));
    ExpectNear(right, V(0, 1, 0));
    ExpectNear(up, V(0, 0, 1));
    ExpectNear(hkABIBehavUtils::getBonePosition(output, c, -1, true), V(10, 0, 0));
    ExpectNear(hkABIBehavUtils::getBonePosition(output, c, 2, true), V(9.5f, 0, 1.5f));
    bool valid = true;
    ExpectNear(hkABIBehavUtils::getBoneTransform(output, c, 2, false, &valid).translation, V(10, 0, 0));
    EXPECT_FALSE(valid) << "no ragdoll: no body for the bone";
    hkABIBehavUtils::getBoneTransform(output, c, 7, true, &valid);
    EXPECT_FALSE(valid) << "a bone outside the pose";

    // A wall 2 ahead of the character: a ray from 1 up along forward meets it at 1.9.
    w.Box(V(7.9f, 0, 1), 0.1f, 2, 2, 1);
    const float weights[3] = {0, 0, 1};
    Vec4 point{}, normal{};
    EXPECT_TRUE(hkABIBehavUtils::castRayFromCharacter(c, output, V(-3, 0, 0), weights, true, point, normal));
    ExpectNear(point, V(8.0f, 0, 1), 1e-4f);
    ExpectNear(normal, V(1, 0, 0), 1e-4f);
    EXPECT_FALSE(hkABIBehavUtils::castRayFromCharacter(c, output, V(3, 0, 0), weights, true, point, normal));
    ExpectNear(point, V(0, 0, 0));
    const float noWeights[3] = {0, 0, 0};
    const float along[3] = {3, 0, 0};  // from the head to 3 along forward of the given point
    EXPECT_TRUE(hkABIBehavUtils::castRayAlongAxes(V(-1, 0, 0), c, output, V(9.5f, 0, 1.5f), noWeights, 2, true, along,
                                                  point, normal));
    ExpectNear(point, V(8.0f, 0, 1.5f), 1e-4f);
}

TEST(BoneRelTarget, ValidityDirectionAndTheStickRules) {
    VariableGraph g(StickAndCamera());
    const BhvContext c = g.Context();
    BhvGeneratorOutput output(0, 0, 0, 0, 0, 0);
    hkABIBoneRelTarget t;

    // Mode 1 with the default ranges: valid anywhere within 100, zero direction.
    t.mode = kBoneRelTargetNoDirection;
    const float sticks[][2] = {{-100, 0}, {0, 100}, {37, -63}, {0, 0}, {0.5f, 0.5f}};
    for (const auto& s : sticks) {
        SetStick(c, s[0], s[1]);
        const hkABIBoneRelTarget::Result r = t.getTargetTransform(c, output);
        EXPECT_TRUE(r.valid) << s[0] << ", " << s[1];
        ExpectNear(r.direction, V(0, 0, 0));
    }
    VariableGraph none({});
    for (uint8_t mode : {0, 1, 2, 3}) {
        t.mode = mode;
        EXPECT_FALSE(t.getTargetTransform(none.Context(), output).valid) << "no stick variables, mode " << int(mode);
    }

    // Modes 2 and 3 need a moving stick, whatever the ranges say.
    t.stickInside = false;
    t.stickXMin = t.stickXMax = 50.0f;
    for (uint8_t mode : {2, 3}) {
        t.mode = mode;
        SetStick(c, 0.0005f, -0.0005f);
        EXPECT_FALSE(t.getTargetTransform(c, output).valid) << int(mode);
    }
    t = hkABIBoneRelTarget{};
    t.mode = 7;
    EXPECT_FALSE(t.getTargetTransform(c, output).valid) << "a mode outside 0..3";

    // A bone the pose or the ragdoll lacks gives no target, though its place is still delivered.
    for (bool animated : {true, false}) {
        t = hkABIBoneRelTarget{};
        t.mode = kBoneRelTargetNoDirection;
        t.bone = 300;
        t.useAnimatedPose = animated;
        t.offset = V(0, 0, 2);
        SetStick(c, 0.0f, 0.0f);
        const hkABIBoneRelTarget::Result outside = t.getTargetTransform(c, output);
        EXPECT_FALSE(outside.valid) << "animated " << animated;
        t.bone = -1;
        const hkABIBoneRelTarget::Result root = t.getTargetTransform(c, output);
        EXPECT_TRUE(root.valid);
        ExpectNear(outside.position, root.position);
    }

    // Stick direction over (up, right): y drives the right; a tiny turn changes nothing.
    t = hkABIBoneRelTarget{};
    t.mode = kBoneRelTargetStickDirection;
    t.directionAxes[0] = kTargetAxisCharacterForward;
    t.directionAxes[1] = kTargetAxisCharacterRight;
    t.turnAngle = 0.001f;
    SetStick(c, 0.0f, 2.0f);
    hkABIBoneRelTarget::Result r = t.getTargetTransform(c, output);
    EXPECT_TRUE(r.valid);
    ExpectNear(r.direction, V(1, 0, 0));
    t.turnAngle = 1.5707964f;  // a quarter turn about forward x right (down)
    ExpectNear(t.getTargetTransform(c, output).direction, V(0, -1, 0), 1e-5f);

    // Mode 3: the fixed axis inside the stick's cone.
    t = hkABIBoneRelTarget{};
    t.mode = kBoneRelTargetFixedAxisInStickCone;
    t.directionAxes[0] = kTargetAxisCharacterForward;
    t.directionAxes[1] = kTargetAxisCharacterRight;
    SetStick(c, 1.0f, 0.2f);
    EXPECT_TRUE(t.getTargetTransform(c, output).valid);
    SetStick(c, 0.0f, 1.0f);
    r = t.getTargetTransform(c, output);
    EXPECT_FALSE(r.valid) << "the stick points 90 degrees off the axis";
    ExpectNear(r.direction, V(0, 1, 0), 1e-5f, "the direction is still delivered");

    // A stick offset beyond maxOffset is shortened to it along the same direction.
    t = hkABIBoneRelTarget{};
    t.mode = kBoneRelTargetNoDirection;
    t.offset = V(1, 0, 0);
    t.useStickOffset = true;
    t.offsetAxes[0] = kTargetAxisCameraForward;
    t.offsetAxes[1] = kTargetAxisCameraRight;
    t.maxOffset = 2.0f;
    SetStick(c, 6.0f, 8.0f, V(0, 1, 0));  // 6 along the camera forward (0, 1), 8 along its right (1, 0)
    ExpectNear(t.getTargetTransform(c, output).position, V(1.6f, 1.0f + 1.2f, 0));
}

TEST(ControlPredicate, BitsThenTheTargetThenTheCustomTestThenTheInversion) {
    VariableGraph g(StickAndCamera());
    const BhvContext c = g.Context();
    BhvGeneratorOutput output(0, 0, 0, 0, 0, 0);
    SetStick(c, 0, 0);
    hkABIControlPredicate p;
    p.target.mode = kBoneRelTargetNoDirection;
    EXPECT_TRUE(p.evaluate(c, output)) << "no masks: the target decides";
    p.customTest = [](bool& result, const hkABIControlPredicate&, const BhvContext&, const BhvGeneratorOutput&) {
        result = false;
    };
    EXPECT_FALSE(p.evaluate(c, output)) << "then the custom test";
    p.customTest = nullptr;

    const struct {
        uint32_t forbidden, required, bits, requiredBits;
        bool invert, result;
    } cases[] = {
        {0x4, 0, 0x4, 0, false, false}, {0x4, 0, 0x4, 0, true, true},  // forbidden, then inverted
        {0x4, 0, 0x3, 0, false, true},  {0, 0x10, 0, 0x20, false, false},
        {0, 0x30, 0, 0x20, false, true}, {0, 0x10, 0, 0, true, true},
    };
    for (const auto& k : cases) {
        p.forbiddenBits = k.forbidden;
        p.requiredBits = k.required;
        p.invertResult = k.invert;
        hkABIBehavUtils::setVariableInt(kBhvVarControlBits, c, int32_t(k.bits));
        hkABIBehavUtils::setVariableInt(kBhvVarRequiredBits, c, int32_t(k.requiredBits));
        EXPECT_EQ(p.evaluate(c, output), k.result) << k.forbidden << " " << k.required << " " << k.invert;
    }
    hkABIPredicateBase base;
    bool result = false;
    base.evaluate(result, c, output);
    EXPECT_TRUE(result);
}
