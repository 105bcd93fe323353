#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "character/character_controller.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/character/character_test_graphs.h"
#include "tests/character/character_test_support.h"

namespace {

void ExpectVec(const Vec4& got, const Vec4& want, float tolerance, const char* label) {
    EXPECT_NEAR(got.x, want.x, tolerance) << label;
    EXPECT_NEAR(got.y, want.y, tolerance) << label;
    EXPECT_NEAR(got.z, want.z, tolerance) << label;
    EXPECT_EQ(got.w, 0.0f) << label;
}

TEST(CharacterMotion, StepTowardAngleTakesTheShorterWayAndWraps) {
    struct Case {
        float rate, from, to, want;
    };
    const Case cases[] = {
        {10, 350, 10, 353.3333f},  // d -340 becomes 20: forward past 360 is not reached
        {10, 359, 5, 1.75f},       // 361.75 wraps to 1.75
        {10, 10, 350, 6.6666667f}, // d 340 becomes -20: backwards
        {10, 2, 350, 359.0f},      // d -12, step 3: -1 wraps to 359
        {10, 0, 90, 6.25f},
        {10, 0, 180, 10.0f},       // exactly 180 keeps its sign
        {10, 0, 181, 350.041667f}, // d -179: backwards from 0
        {10, 100, 101, 101.0f},    // within one step: the target itself
        {10, 90, 90, 90.0f},
        {10, -20, -20, 340.0f},    // equal angles take the target, a negative one raised by 360
        {10, 400, 400, 400.0f},    // only a step past 360 is wrapped
        {0, 30, 40, 30.0f},        // no rate, no step
        {30, 45, 30, 35.625f},     // step 15/180 x 22.5 + 7.5
    };
    for (const Case& k : cases)
        EXPECT_NEAR(CharacterController::StepTowardAngle(k.rate, k.from, k.to), k.want, 1e-3f)
            << k.rate << " " << k.from << " -> " << k.to;
}

TEST(CharacterMotion, AimPitchBlendByState) {
    struct Case {
        int state;
        float pitch, want;
    };
    const float none = 1e23f;
    const Case cases[] = {
        {45, 90, 0.0f},    {58, -90, 1.0f},   {108, 45, 0.25f},  {396, 0, 0.5f},    {402, 90, 0.0f},
        {473, 45, 0.25f},  {482, -45, 0.75f}, {483, 45, none},   {484, 90, 0.0f},   {486, 0, 0.5f},
        {66, 45, 0.0f},    {73, -45, 1.0f},   {104, 45, 0.0f},   {116, -45, 2.0f},  {437, 90, 1.0f},
        {496, -90, 0.0f},  {0, 45, none},     {-1, 45, none},    {395, 0, none},    {403, 0, none},
        {74, 0, none},     {487, 0, none},
    };
    CharacterController c;
    for (const Case& k : cases) {
        c.currentState = k.state;
        EXPECT_FLOAT_EQ(c.AimPitchBlend(k.pitch), k.want) << k.state << " " << k.pitch;
    }
}

constexpr char kDeadGraphFile[] = "havokbehaviour/Terrorist_SG/behaviors/terrorist_dead_WN.hkx";

// The aim and recoil setters write their variables by id into the authored graphs that have them
// (the soldier's id 9 is spelt "Verticle") and skip the dead soldier's graph, which has neither.
TEST(CharacterMotion, AimPitchAndRecoilWriteTheirVariablesWhereTheGraphHasThem) {
    struct GraphCase {
        const char* file;
        int graphSet;
        bool hasVariables;
    };
    const GraphCase graphs[] = {
        {kPlayerGraphFile, kGraphSetPlayer, true},
        {kSoldierGraphFile, kGraphSetTerrorist, true},
        {kDeadGraphFile, kGraphSetTerroristDead, false},
    };
    struct PitchCase {
        int state;
        float pitch;
        float want;  // -1: "Vertical" keeps what it held
    };
    const PitchCase pitches[] = {
        {0, 45, -1}, {104, 45, 0.0f}, {116, -45, 2.0f}, {45, 90, 0.0f}, {66, 22.5f, 0.25f}, {437, 90, 1.0f},
        {490, 10, -1},
    };
    struct RecoilCase {
        float weight, want;
    };
    const RecoilCase recoils[] = {{0.25f, 0.25f}, {-3.0f, 0.0f}, {1.5f, 1.0f}, {1.0f, 1.0f}};
    for (const GraphCase& g : graphs) {
        AuthoredGraph graph;
        std::string error;
        ASSERT_TRUE(LoadAuthoredGraph(g.file, graph, error)) << error;
        CharacterController c;
        BindAuthoredGraph(c, g.graphSet, graph);
        ASSERT_EQ(c.HasVariable(kVarVertical), g.hasVariables) << g.file;
        ASSERT_EQ(c.HasVariable(kVarRecoil), g.hasVariables) << g.file;
        for (const PitchCase& k : pitches) {
            c.currentState = k.state;
            c.SetVariableFloat(kVarVertical, 0.625f);
            c.SetAimPitch(k.pitch);
            EXPECT_EQ(c.aimPitch, k.pitch) << g.file << " " << k.state;
            const float want = !g.hasVariables ? 0.0f : (k.want < 0 ? 0.625f : k.want);
            EXPECT_FLOAT_EQ(c.GetVariableFloat(kVarVertical), want) << g.file << " " << k.state;
        }
        for (const RecoilCase& k : recoils) {
            c.SetRecoil(k.weight);
            EXPECT_FLOAT_EQ(c.GetVariableFloat(kVarRecoil), g.hasVariables ? k.want : 0.0f) << g.file << " " << k.weight;
        }
    }
}

TEST(CharacterMotion, RagdollSpeedLimitsHoldForOneEpisodeAndAreGivenBack) {
    std::string error;
    BhvRef<BhvResource> file;
    BhvRagdollInstance* ragdoll = LoadPlayerRagdoll(file, error);
    ASSERT_NE(ragdoll, nullptr) << error;
    const std::vector<PhysRigidBody*>& bodies = ragdoll->RigidBodies();
    ASSERT_FALSE(bodies.empty());
    BhvRagdollDriver driver(ragdoll);

    auto expectLimits = [&](float linear, float angular, const char* label) {
        for (const PhysRigidBody* b : bodies) {
            EXPECT_EQ(b->GetMaxLinearVelocity(), linear) << label;
            EXPECT_EQ(b->GetMaxAngularVelocity(), angular) << label;
        }
    };
    struct Case {
        int graphSet;
        uint8_t fast;
        float linear;
    };
    const Case cases[] = {{0, 0, 15.0f}, {0, 1, 15.0f}, {1, 0, 15.0f}, {1, 1, 35.0f}, {12, 1, 35.0f}};
    for (const Case& k : cases) {
        CharacterController c;
        c.graphSet = k.graphSet;
        c.behaviourCharacter.ragdollDriver = &driver;
        c.ragdollSavedLinearLimit = 50.0f;
        c.ragdollSavedAngularLimit = 60.0f;
        for (PhysRigidBody* b : bodies) {
            b->SetMaxLinearVelocity(50.0f);
            b->SetMaxAngularVelocity(60.0f);
        }
        CharacterStepInput input{};
        input.fastRagdollInput = k.fast;

        c.currentState = 0;
        c.UpdateRagdollSpeedLimits(input);
        expectLimits(50.0f, 60.0f, "before");
        EXPECT_EQ(c.ragdollLimitsApplied, 0);

        c.currentState = 7;
        c.UpdateRagdollSpeedLimits(input);
        expectLimits(k.linear, 30.0f, "ragdolling");
        EXPECT_EQ(c.ragdollLimitsApplied, 1);

        input.fastRagdollInput = uint8_t(!k.fast);  // a change within the episode takes no effect
        c.UpdateRagdollSpeedLimits(input);
        expectLimits(k.linear, 30.0f, "same episode");

        c.currentState = 13;
        c.UpdateRagdollSpeedLimits(input);
        expectLimits(50.0f, 60.0f, "after");
        EXPECT_EQ(c.ragdollLimitsApplied, 0);
    }
}

TEST(CharacterMotion, SettersWithoutGraphStoreOnlyThePitch) {
    CharacterController c;
    c.currentState = 104;
    c.SetAimPitch(30.0f);
    EXPECT_FLOAT_EQ(c.aimPitch, 30.0f);
    c.SetRecoil(0.5f);
    EXPECT_FLOAT_EQ(c.GetVariableFloat(kVarRecoil), 0.0f);
}

TEST(CharacterMotion, ClimbExitDampsOnlyUpAndDownInItsStates) {
    const int damped[] = {178, 179, 180, 229, 230, 231, 232, 251, 255, 277, 278, 279, 280, 325, 326};
    const int free[] = {0, 177, 181, 228, 233, 250, 252, 254, 256, 276, 281, 324, 327};
    CharacterController c;
    for (int s : damped) {
        c.currentState = s;
        Vec4 move{1.0f, 2.0f, 5.0f, 0.0f};
        c.DampClimbExitMotion(move);
        ExpectVec(move, Vec4{1.0f, 2.0f, 1.0f, 0.0f}, 1e-6f, "damped");
    }
    for (int s : free) {
        c.currentState = s;
        Vec4 move{1.0f, 2.0f, 5.0f, 0.0f};
        c.DampClimbExitMotion(move);
        ExpectVec(move, Vec4{1.0f, 2.0f, 5.0f, 0.0f}, 0.0f, "free");
    }
}

TEST(CharacterMotion, SurfaceMotionBySwimmingState) {
    struct Case {
        int state;
        float aboveHead;
        uint8_t surfaceInput;
        float moveZ, wantZ;
    };
    const Case cases[] = {
        {35, -0.2f, 0, 1.0f, 0.4f},   // surfacing with the head out: rise slowed
        {460, -0.2f, 0, 1.0f, 0.4f},
        {35, -0.2f, 0, -1.0f, -1.0f}, // sinking is left alone
        {35, -0.18f, 0, 1.0f, 1.0f},  // not below -0.18
        {35, 0.1f, 1, 1.0f, 1.0f},    // surfacing is not a surface-swim state
        {8, 0.1f, 1, 0.0f, 0.5f},     // treading water, asked to surface, head under
        {11, 0.1f, 1, 0.0f, 0.5f},
        {482, 0.1f, 1, 0.0f, 0.5f},   // surface weapon states
        {461, 0.1f, 1, 0.0f, 0.5f},
        {483, 0.1f, 1, 0.0f, 0.0f},
        {8, 0.05f, 1, 0.0f, 0.0f},    // not above 0.05
        {8, 0.1f, 0, 0.0f, 0.0f},     // no surface input
        {0, 0.1f, 1, 0.0f, 0.0f},
        {460, -0.3f, 1, 1.0f, 0.4f},  // 460 is both: slowed, then no rise with the head out
        {460, 0.1f, 1, 1.0f, 1.5f},
    };
    CharacterController c;
    for (const Case& k : cases) {
        c.currentState = k.state;
        CharacterStepInput input{};
        input.waterAboveHead = k.aboveHead;
        input.surfaceInput = k.surfaceInput;
        Vec4 move{0.3f, 0.4f, k.moveZ, 0.0f};
        c.AdjustSurfaceMotion(input, move);
        EXPECT_NEAR(move.z, k.wantZ, 1e-6f) << k.state << " " << k.aboveHead << " " << int(k.surfaceInput);
        EXPECT_EQ(move.x, 0.3f);
        EXPECT_EQ(move.y, 0.4f);
    }
}

TEST(CharacterMotion, ConsumeTurnResetsClearsWhatTheForceFlagsName) {
    struct Case {
        uint8_t forceRotation, forcePosition;
        float wantTurn, wantSpeed;
    };
    const Case cases[] = {{0, 0, 0.7f, 0.9f}, {1, 0, 0.0f, 0.9f}, {0, 1, 0.7f, 0.0f}, {1, 1, 0.0f, 0.0f}};
    for (const Case& k : cases) {
        CharacterController c;
        c.forceRotation = k.forceRotation;
        c.forcePosition = k.forcePosition;
        c.turnAngle = 0.7f;
        c.speedScale = 0.9f;
        c.ConsumeTurnResets();
        EXPECT_EQ(c.turnAngle, k.wantTurn);
        EXPECT_EQ(c.speedScale, k.wantSpeed);
        EXPECT_EQ(c.forceRotation, 0);
        EXPECT_EQ(c.forcePosition, 0);
    }
}

TEST(CharacterMotion, TimersCountWhileTheirConditionHoldsAndResetOtherwise) {
    const float dt = 1.0f / 30.0f;
    CharacterController c;
    CharacterStepInput input{};

    // Under water: swimming with the head probe below -0.05 of the surface or deeper.
    struct Underwater {
        int state;
        float aboveHead;
        bool counts;
    };
    const Underwater underwater[] = {
        {12, 0.5f, true}, {10, -0.04f, true}, {491, 0.0f, true}, {12, -0.05f, false}, {0, 1.0f, false},
        {7, 1.0f, false},
    };
    for (const Underwater& k : underwater) {
        c.currentState = k.state;
        input.waterAboveHead = k.aboveHead;
        c.underwaterTime = 1.0f;
        c.UpdateUnderwaterTime(dt, input);
        EXPECT_FLOAT_EQ(c.underwaterTime, k.counts ? 1.0f + dt : 0.0f) << k.state << " " << k.aboveHead;
    }

    struct Push {
        Vec4 acceleration;
        bool counts;
    };
    const Push pushes[] = {
        {{0.0f, 0.0f, 1.01f, 0.0f}, true}, {{0.8f, 0.8f, 0.0f, 0.0f}, true}, {{1.0f, 0.0f, 0.0f, 0.0f}, false},
        {{0.0f, 0.0f, 0.0f, 9.0f}, false},  // w is not part of the length
    };
    for (const Push& k : pushes) {
        c.waterAcceleration = k.acceleration;
        c.waterPushTime = 2.0f;
        c.UpdateWaterPushTime(dt);
        EXPECT_FLOAT_EQ(c.waterPushTime, k.counts ? 2.0f + dt : 0.0f);
    }
}

TEST(CharacterMotion, AxisTurnRateIsTheAngleTurnedOverTheStep) {
    const float dt = 1.0f / 30.0f;
    struct Case {
        Vec4 previous, forward;
        float wantRate;  // -1: unchanged
    };
    const Case cases[] = {
        {{0, 1, 0, 0}, {-1, 0, 0, 0}, kPi / 2 / dt},
        {{0, 1, 0, 0}, {0, 1, 0, 0}, 0.0f},
        {{0, 1, 0, 0}, {0, -1, 0, 0}, kPi / dt},
        {{0, 1.0001f, 0, 0}, {0, 1.0001f, 0, 0}, 0.0f},    // a dot above 1 is no turn
        {{0, 1.0001f, 0, 0}, {0, -1.0001f, 0, 0}, kPi / dt},
        {{0, 0, 0, 0}, {1, 0, 0, 0}, -1.0f},               // no previous axis yet
        {{0.02f, 0.02f, 0, 0}, {1, 0, 0, 0}, -1.0f},       // squared length 0.0008
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.previousAxis = k.previous;
        c.forwardAxis = k.forward;
        c.axisTurnRate = 123.0f;
        c.UpdateAxisTurnRate(dt);
        EXPECT_NEAR(c.axisTurnRate, k.wantRate < 0 ? 123.0f : k.wantRate, 1e-2f);
        ExpectVec(c.previousAxis, k.forward, 0.0f, "previous axis follows");
    }
    CharacterController c;  // a step of no time measures no rate
    c.previousAxis = Vec4{0, 1, 0, 0};
    c.forwardAxis = Vec4{1, 0, 0, 0};
    c.UpdateAxisTurnRate(0.0f);
    EXPECT_EQ(c.axisTurnRate, 0.0f);
    ExpectVec(c.previousAxis, c.forwardAxis, 0.0f, "previous axis follows");
}

TEST(CharacterMotion, CoverSenseModeByCoverInputGraphSetAndState) {
    struct Case {
        int graphSet, state;
        uint8_t coverInput;
        int want;
    };
    const Case cases[] = {
        {0, 0, 0, 1},   {1, 0, 0, 0},   {0, 0, 1, 3},   {1, 0, 1, 3},   {1, 86, 0, 3},  {0, 87, 0, 3},
        {1, 333, 0, 3}, {0, 139, 1, 0}, {1, 142, 1, 0}, {0, 143, 1, 3}, {0, 54, 0, 1},  {1, 516, 1, 1},
        {0, 75, 1, 1},  {0, 76, 0, 1},  {4, 0, 0, 0},
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.graphSet = k.graphSet;
        c.currentState = k.state;
        CharacterStepInput input{};
        input.coverInput = k.coverInput;
        c.coverSenseMode = -1;
        c.UpdateCoverSenseMode(input);
        EXPECT_EQ(c.coverSenseMode, k.want) << k.graphSet << " " << k.state << " " << int(k.coverInput);
    }
}

// While a transition that must not be interrupted plays (the player's blend into "Get_Up", flagged
// so), a mode that senses walls may not start a cover entry.
TEST(CharacterMotion, CoverSenseModeOnlySensesDuringAnUninterruptibleTransition) {
    AuthoredCharacter player;
    std::string error;
    ASSERT_TRUE(player.Load(kGraphSetPlayer, kPlayerGraphFile, error)) << error;
    player.Activate();
    player.Send("Into_Getup");
    CharacterController& c = player.controller;
    BhvStateMachine* machine = c.FindStateMachine("Qenta_Main_Graph");
    ASSERT_NE(machine, nullptr);
    ASSERT_EQ(machine->ActiveTransitions().size(), 1u);
    auto* blend = const_cast<BhvTransitionInfo*>(machine->ResolveTransition(machine->ActiveTransitions()[0], player.root));
    ASSERT_NE(blend, nullptr);

    struct Case {
        int graphSet, state;
        uint8_t coverInput;
        int plain, uninterruptible;
    };
    const Case cases[] = {
        {1, 86, 0, 3, 1},  // the state rule overrides the soldier's default of 0
        {0, 0, 1, 3, 1},   {0, 0, 0, 1, 1}, {1, 0, 0, 0, 0}, {0, 140, 1, 0, 0}, {0, 55, 1, 1, 1},
    };
    for (const Case& k : cases) {
        c.graphSet = k.graphSet;
        c.currentState = k.state;
        CharacterStepInput input{};
        input.coverInput = k.coverInput;
        blend->flags &= ~BhvTransitionInfo::kFlagUninterruptibleWhilePlaying;
        c.UpdateCoverSenseMode(input);
        EXPECT_EQ(c.coverSenseMode, k.plain) << k.graphSet << " " << k.state;
        blend->flags |= BhvTransitionInfo::kFlagUninterruptibleWhilePlaying;
        c.UpdateCoverSenseMode(input);
        EXPECT_EQ(c.coverSenseMode, k.uninterruptible) << k.graphSet << " " << k.state << " uninterruptible";
    }
    blend->flags &= ~BhvTransitionInfo::kFlagUninterruptibleWhilePlaying;
    c.graphSet = kGraphSetPlayer;
}

TEST(CharacterMotion, StickAlongForwardComparesDirectionsInTheGround) {
    struct Case {
        Vec4 camera;
        float up, right;
        Vec4 forward;
        uint8_t want;
    };
    const Case cases[] = {
        {{0, 1, 0, 0}, 1, 0, {0, 1, 0, 0}, 1},
        {{0, 1, 0, 0}, 0.2f, 0, {0, 1, 0, 0}, 1},        // only the direction counts
        {{0, 1, 0, 0}, 0, 1, {1, 0, 0, 0}, 1},           // stick right turns the camera forward right
        {{0, 1, 0, 0}, 0, -1, {1, 0, 0, 0}, 0},
        {{0, 1, 0, 0}, 1, 1, {0, 1, 0, 0}, 0},           // 45 degrees off: dot 0.707
        {{0, 1, 0, 0}, 1, 0.3f, {0, 1, 0, 0}, 1},        // 16.7 degrees off: dot 0.958
        {{0, 3, 5, 0}, 1, 0, {0, 2, -4, 0}, 1},          // heights and lengths are ignored
        {{0, 1, 0, 0}, 0, 0, {0, 1, 0, 0}, 0},           // a stick at rest
        {{0, 0, 1, 0}, 1, 0, {0, 1, 0, 0}, 0},           // no camera direction in the ground
        {{0, 1, 0, 0}, 1, 0, {0, 0, 1, 0}, 0},           // no forward direction in the ground
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.forwardAxis = k.forward;
        CharacterStepInput input{};
        input.cameraForward[0] = k.camera.x;
        input.cameraForward[1] = k.camera.y;
        input.cameraForward[2] = k.camera.z;
        input.stickUp = k.up;
        input.stickRight = k.right;
        EXPECT_EQ(c.IsStickAlongForward(input), k.want) << k.up << " " << k.right;
    }
}

TEST(CharacterMotion, ClampLengthAndWaterNearPelvis) {
    struct Clamp {
        Vec4 in, want;
    };
    const Clamp clamps[] = {
        {{30, 40, 0, 0}, {6, 8, 0, 0}}, {{6, 8, 0, 0}, {6, 8, 0, 0}}, {{0, 0, -20, 0}, {0, 0, -10, 0}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},   {{10, 0, 0, 0}, {10, 0, 0, 0}},
    };
    for (const Clamp& k : clamps) {
        Vec4 v = k.in;
        CharacterController::ClampLength(v);
        ExpectVec(v, k.want, 1e-5f, "clamp");
    }
    struct Water {
        float abovePelvis;
        uint8_t want;
    };
    const Water waters[] = {{-0.19f, 1}, {-0.2f, 0}, {-1.0f, 0}, {0.5f, 1}};
    for (const Water& k : waters) {
        CharacterStepInput input{};
        input.waterAbovePelvis = k.abovePelvis;
        EXPECT_EQ(CharacterController::IsWaterNearPelvis(input), k.want) << k.abovePelvis;
    }
}

TEST(CharacterMotion, FacingFramesAndTwist) {
    const float h = std::sqrt(0.5f);
    struct Facing {
        Vec4 rotation, want;
    };
    const Facing facings[] = {
        {{0, 0, 0, 1}, {0, 1, 0, 0}},
        {{0, 0, h, h}, {-1, 0, 0, 0}},  // a quarter turn about up: forward to -x
        {{0, 0, 1, 0}, {0, -1, 0, 0}},
        {{h, 0, 0, h}, {0, 0, 1, 0}},   // pitched up a quarter turn
        {{0, 0, 0, 2}, {0, 1, 0, 0}},   // an unnormalised rotation still gives a unit facing
    };
    CharacterController c;
    for (const Facing& k : facings) {
        c.behaviourCharacter.worldFromModel.rotation = k.rotation;
        ExpectVec(c.ComputeFacing(), k.want, 1e-5f, "facing");
    }

    c.facing = Vec4{0, 1, 0, 0};
    struct Twist {
        float angle;
        Vec4 want;
    };
    const Twist twists[] = {{0, {0, 1, 0, 0}}, {90, {-1, 0, 0, 0}}, {-90, {1, 0, 0, 0}}, {180, {0, -1, 0, 0}}};
    for (const Twist& k : twists) {
        c.twistAngle = k.angle;
        ExpectVec(c.GetTwistedFacing(), k.want, 1e-5f, "twist");
    }

    c.rightAxis = Vec4{1, 2, 3, 0};
    c.forwardAxis = Vec4{4, 5, 6, 0};
    c.upAxisWorld = Vec4{7, 8, 9, 0};
    c.bodyAxis = Vec4{10, 11, 12, 0};
    Vec4 r, f, u, b;
    c.GetFrameAxes(r, f, u, b);
    ExpectVec(r, c.rightAxis, 0, "right");
    ExpectVec(f, c.forwardAxis, 0, "forward");
    ExpectVec(u, c.upAxisWorld, 0, "up");
    ExpectVec(b, c.bodyAxis, 0, "body");
}

TEST(CharacterMotion, HeldBodyAxisIsTheSignedColumnItsPropertyNames) {
    PhysBodyDesc d;
    d.shape = PhysCreateSphere(0.2f);
    d.motion = kPhysMotionFixed;
    const float h = std::sqrt(0.5f);
    d.rotation = Vec4{0, 0, h, h};  // a quarter turn about z: x to y, y to -x
    PhysRigidBody* body = PhysRigidBody::Create(d);
    d.shape->Release();
    ASSERT_NE(body, nullptr);
    constexpr uint32_t kKey = 150;

    CharacterController c;
    ExpectVec(c.GetHeldBodyAxis(kKey), Vec4{0, 0, 1, 0}, 0, "no body");
    c.heldWaterBody = body;
    ExpectVec(c.GetHeldBodyAxis(kKey), Vec4{0, 0, 1, 0}, 0, "no property");

    struct Case {
        int64_t k;
        Vec4 want;
    };
    const Case cases[] = {
        {1, {0, 1, 0, 0}}, {-1, {0, -1, 0, 0}}, {2, {-1, 0, 0, 0}}, {-2, {1, 0, 0, 0}},
        {3, {0, 0, 1, 0}}, {-3, {0, 0, -1, 0}}, {0, {0, 0, 1, 0}},  {4, {0, 0, 1, 0}},
    };
    for (const Case& k : cases) {
        body->SetProperty(kKey, PhysPropertyValue(uint64_t(k.k)));
        ExpectVec(c.GetHeldBodyAxis(kKey), k.want, 1e-5f, "axis");
    }
    ExpectVec(c.GetHeldBodyAxis(kKey + 1), Vec4{0, 0, 1, 0}, 0, "another property");
    body->Release();
}

TEST(CharacterMotion, OrdinaryStateNamesAreAllButTheWrappedOnes) {
    struct Case {
        const char* name;
        uint8_t want;
    };
    const Case cases[] = {
        {"Base_State", 0},       {"Ragdoll", 0},           {"Ragdoll_Struggle", 0},     {"Treadwater_Graph", 0},
        {"Pull_Along_Left_Idle", 0}, {"Pull_Along_Right_Idle", 0}, {"ragdoll", 1},     {"Ragdoll ", 1},
        {"Ragdoll_Water", 1},    {"Idle_Graph", 1},        {"", 1},                     {"Base", 1},
    };
    for (const Case& k : cases) EXPECT_EQ(CharacterController::IsOrdinaryStateName(k.name), k.want) << k.name;
}

}  // namespace

// The held water body carries the controller's water contact listener: put on the new body, taken off
// the old one (only there), and off again when the hold ends.
TEST(CharacterHeldBody, TheWaterListenerFollowsTheHeldBody) {
    PhysBodyDesc d;
    d.shape = PhysCreateSphere(0.2f);
    PhysRigidBody* a = PhysRigidBody::Create(d);
    PhysRigidBody* b = PhysRigidBody::Create(d);
    d.shape->Release();
    ASSERT_TRUE(a && b);
    const auto registered = [](PhysRigidBody* body, const PhysContactListener* l) {
        int n = 0;
        PhysContactListener* const* list = body->ContactListeners(&n);
        int found = 0;
        for (int i = 0; i < n; ++i) found += list[i] == l;
        return found;
    };
    CharacterController c;
    c.waterInteractListener = std::make_unique<hkABIWaterRBInteractListener>();
    const PhysContactListener* l = c.waterInteractListener.get();
    c.SetHeldWaterBody(a);
    EXPECT_EQ(c.heldWaterBody, a);
    EXPECT_EQ(registered(a, l), 1);
    c.SetHeldWaterBody(a);  // held again: not registered twice
    EXPECT_EQ(registered(a, l), 1);
    c.SetHeldWaterBody(b);
    EXPECT_EQ(registered(a, l), 0);
    EXPECT_EQ(registered(b, l), 1);
    // A listener someone else took off stays off, and the hold still ends.
    b->RemoveContactListener(c.waterInteractListener.get());
    c.SetHeldWaterBody(nullptr);
    EXPECT_EQ(c.heldWaterBody, nullptr);
    EXPECT_EQ(registered(b, l), 0);
    a->Release();
    b->Release();
}
