#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "camera/camera_maths.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_shapes.h"
#include "tests/character/character_test_support.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

constexpr float kCharacterVariableDriversStep = 1.0f / 30.0f;

// Variable ids the drivers write.
constexpr int32_t kExertion = 0, kBanking = 1, kWaterHeight = 6, kVertical = 9, kHorizontal = 24, kForceFront = 27,
                  kForceSide = 28, kTwist = 39, kTwistH = 41, kTwistV = 42, kUwPowerCharge = 47, kTargetAngle = 51,
                  kCoverHeight = 108, kZeptSpeed = 111, kVerticalZept = 112, kClimbBackwards = 115,
                  kFallControl = 158, kImpact = 159, kLandSpeed = 160;

const std::vector<const char*> kCharacterVariableDriversDriverVariables = {
    "Exertion",     "Banking",     "Water_Height", "Vertical",       "Horizontal",      "Force_Front",
    "Force_Side",   "Twist",       "TwistH",       "TwistV",         "UW_Power_Charge", "Target_Angle",
    "CoverHeight",  "ZEPT_Speed",  "Vertical_ZEPT", "ClimbBackwards", "Fall_Control",   "Impact",
    "Land_Speed"};

// A smoother that lands on its target, so a case states the driver's target; the rate it was
// given is kept.
float g_characterVariableDriversLastRate = -1.0f;
void CharacterVariableDriversSnapToTarget(float, float* value, float target, float*, float rate) {
    *value = target;
    g_characterVariableDriversLastRate = rate;
}

class CharacterVariableDrivers : public ::testing::Test {
protected:
    void SetUp() override {
        saved = CharacterController::SmoothCriticallyDamped;
        CharacterController::SmoothCriticallyDamped = CharacterVariableDriversSnapToTarget;
        g_characterVariableDriversLastRate = -1.0f;
        graph = PlayerVariableGraph(kCharacterVariableDriversDriverVariables);
        c.behaviourGraph = graph.Get();
    }
    void TearDown() override { CharacterController::SmoothCriticallyDamped = saved; }
    float Var(int32_t id) const { return c.GetVariableFloat(id); }

    CharacterController::SmoothFn saved = nullptr;
    BhvRef<BhvGraph> graph;
    CharacterController c;
    CharacterStepInput input{};
};

TEST_F(CharacterVariableDrivers, BankingFollowsTheTurnInDeepWaterAndTheJog) {
    struct Case {
        const char* what;
        int32_t waterClass, state;
        float facingDelta, turnAxisZ, turnDegreesPerStep, want, rate;
    };
    const Case cases[] = {
        {"deep water, left turn", 2, 11, 45, 1, 0, 0.25f, 0.12f},
        {"deep water, right turn", 2, 11, 45, -1, 0, 0.75f, 0.12f},
        {"deep water, turn capped at 90", 2, 0, 150, 1, 0, 0.0f, 0.12f},
        {"jog turning left at 255 a second", 0, 2, 0, 0, 8.5f, 0.25f, 0.2f},
        {"jog turning right at 510 a second", 1, 2, 0, 0, -17.0f, 1.0f, 0.2f},
        {"walk leaves it", 0, 1, 45, 1, 8.5f, 0.3f, -1.0f},
    };
    for (const Case& k : cases) {
        c.SetVariableFloat(kBanking, 0.3f);
        g_characterVariableDriversLastRate = -1.0f;
        c.waterLevelClass = k.waterClass;
        c.currentState = k.state;
        c.facingDelta = k.facingDelta;
        c.turnAxis = Vec4{0, 0, k.turnAxisZ, 0};
        c.turnAngle = k.turnDegreesPerStep * kDegreesToRadians;
        input.stepTime = kCharacterVariableDriversStep;
        c.FeedBanking(kCharacterVariableDriversStep, input);
        EXPECT_NEAR(Var(kBanking), k.want, 1e-4f) << k.what;
        EXPECT_FLOAT_EQ(g_characterVariableDriversLastRate, k.rate) << k.what;
    }
    c.graphSet = kGraphSetTerrorist;
    c.waterLevelClass = 2;
    c.FeedBanking(kCharacterVariableDriversStep, input);
    EXPECT_FLOAT_EQ(Var(kBanking), 0.3f) << "the player's driver only";
}

TEST_F(CharacterVariableDrivers, AimTwistTargetsTheFacingDeltaByStateWeight) {
    struct Case {
        const char* what;
        int32_t state;
        float facingDelta, turnAxisZ, stickUp;
        uint8_t aimReset;
        int32_t infoFlags;
        float wantH, wantV, rate;
    };
    const Case cases[] = {
        {"ordinary state, left", 0, 30, 1, 0, 0, 0, 21.0f, 0.4f, 0.12f},
        {"ordinary state, right", 0, 30, -1, 0, 0, 0, -21.0f, 0.4f, 0.12f},
        {"stick held", 1, 30, 1, 1, 0, 0, 21.0f, 0.4f, 0.08f},
        {"delta capped at 90", 0, 170, 1, 0, 0, 0, 63.0f, 0.4f, 0.12f},
        {"breaststroke", 11, 30, 1, 0, 0, 0, 30.0f, 0.4f, 0.12f},
        {"power swim", 201, 30, 1, 0, 0, 0, 4.5f, 0.4f, 0.12f},
        {"underwater aiming", 396, 30, 1, 0, 0, 0, 0.0f, 0.4f, 0.12f},
        {"dive", 494, 30, -1, 0, 0, 0, 0.0f, 0.4f, 0.12f},
        {"panic, stick along forward", 9, 30, 1, 1, 0, 0, 21.0f, 0.4f, 0.08f},
        {"underwater idle, stick across", 10, 30, 1, 0, 0, 0, 30.0f, 0.4f, 0.3f},
        {"aim reset", 0, 30, 1, 0, 1, 0, 0.0f, 0.4f, -1.0f},
        {"manipulation flag", 0, 30, 1, 0, 0, 0x04, 0.0f, 0.0f, -1.0f},
    };
    c.forwardAxis = Vec4{0, 1, 0, 0};
    input.cameraForward[1] = 1.0f;
    for (const Case& k : cases) {
        c.SetVariableFloat(kTwistH, 5.0f);
        c.SetVariableFloat(kTwistV, 0.4f);
        g_characterVariableDriversLastRate = -1.0f;
        c.currentState = k.state;
        c.facingDelta = k.facingDelta;
        c.turnAxis = Vec4{0, 0, k.turnAxisZ, 0};
        c.stepBehaviourInfoFlags = k.infoFlags;
        input.stickUp = k.stickUp;
        input.aimResetInput[1] = k.aimReset;
        c.FeedAimTwist(kCharacterVariableDriversStep, input);
        EXPECT_NEAR(Var(kTwistH), k.wantH, 1e-4f) << k.what;
        EXPECT_FLOAT_EQ(Var(kTwistV), k.wantV) << k.what;
        EXPECT_FLOAT_EQ(g_characterVariableDriversLastRate, k.rate) << k.what;
    }
}

TEST_F(CharacterVariableDrivers, TargetAngleByState) {
    const float kUnset = -7.0f;
    struct Case {
        const char* what;
        int32_t state;
        float yaw, coverHeight;
        bool strictEdge;
        int32_t variable;
        float want;
    };
    const Case cases[] = {
        {"flat aim state", 45, 70, 0, false, kHorizontal, 0.0f},
        {"no angle in an ordinary state", 0, 70, 0, false, kHorizontal, kUnset},
        {"quarter turn +45", 66, 0, 0, false, kHorizontal, 45.0f / 135.0f},
        {"quarter turn +45, aim left", 67, 90, 0, false, kHorizontal, 1.0f},
        {"quarter turn -45", 72, 0, 0, false, kHorizontal, 45.0f / 135.0f},
        {"left cover, aim ahead", 82, 0, 0.4f, false, kTargetAngle, 90.0f},
        {"left cover, low, aim behind: sign rule", 82, 180, 0.4f, true, kTargetAngle, -90.0f},
        {"left cover, high, aim behind, no edge", 82, 180, 1.0f, false, kTargetAngle, -90.0f},
        {"left cover, high, aim behind round the edge", 82, 180, 1.0f, true, kTargetAngle, 270.0f},
        {"right cover, aim behind", 83, 180, 0.4f, false, kTargetAngle, 90.0f},
        {"right cover, aim ahead", 83, 0, 0.4f, false, kTargetAngle, -90.0f},
        {"manipulation", 104, 40, 0, false, kTargetAngle, 90.0f},
        // Climb target: state angle 330, shifted 60; from 0 + 90 a fifth of the way: 84 - 90.
        {"climb target eases", 496, 30, 0, false, kTargetAngle, 354.0f},
    };
    c.facing = Vec4{0, 1, 0, 0};
    c.forwardAxis = Vec4{0, 1, 0, 0};
    c.rightAxis = Vec4{1, 0, 0, 0};
    for (const Case& k : cases) {
        c.SetVariableFloat(kHorizontal, kUnset);
        c.SetVariableFloat(kTargetAngle, k.state == 496 ? 0.0f : kUnset);
        c.SetVariableFloat(kCoverHeight, k.coverHeight);
        CoverSenseResult& r = c.coverBlock.senseResults[kCoverSenseContinual];
        r.surface = k.strictEdge ? 1 : 0;
        r.edgeFlags[0] = k.strictEdge ? 0xa : 0;
        c.currentState = k.state;
        c.FeedTargetAngle(k.yaw);
        EXPECT_NEAR(Var(k.variable), k.want, 1e-3f) << k.what;
        EXPECT_FLOAT_EQ(c.aimYaw, k.yaw) << k.what;
    }
}

TEST_F(CharacterVariableDrivers, ExertionForceAndWaterHeight) {
    input.exertion = 0.65f;
    c.FeedExertion(input);
    EXPECT_FLOAT_EQ(Var(kExertion), 0.65f);

    // Outside "TreadWater" both forces sit at 0.5; in it a strong push moves them 0.01 a step.
    c.currentState = 0;
    c.SetVariableFloat(kForceFront, 0.2f);
    c.FeedForceDirection();
    EXPECT_FLOAT_EQ(Var(kForceFront), 0.5f);
    EXPECT_FLOAT_EQ(Var(kForceSide), 0.5f);
    c.currentState = 8;
    c.forwardAxis = Vec4{0, 1, 0, 0};
    c.rightAxis = Vec4{1, 0, 0, 0};
    c.waterAcceleration = Vec4{300, 300, 5, 0};
    for (int i = 0; i < 3; ++i) c.FeedForceDirection();
    EXPECT_NEAR(Var(kForceFront), 0.47f, 1e-5f);
    EXPECT_NEAR(Var(kForceSide), 0.53f, 1e-5f);
    c.waterAcceleration = Vec4{0, -2, 0, 0};  // front target 0.51: within a step, reached
    c.SetVariableFloat(kForceFront, 0.505f);
    c.FeedForceDirection();
    EXPECT_NEAR(Var(kForceFront), 0.51f, 1e-6f);
    c.behaviourFlags = 0x10;
    c.currentState = 0;
    c.FeedForceDirection();
    EXPECT_NEAR(Var(kForceFront), 0.51f, 1e-6f) << "nothing while flag 0x10 is set";

    // "Water_Height" stays in 0..1 and its velocity within 2 dt, whatever the target.
    for (float target : {40.0f, -40.0f}) {
        for (int i = 0; i < 200; ++i) {
            c.SmoothWaterHeight(kCharacterVariableDriversStep, target);
            ASSERT_GE(Var(kWaterHeight), 0.0f);
            ASSERT_LE(Var(kWaterHeight), 1.0f);
            ASSERT_LE(std::fabs(c.waterHeightVelocity), 2.0f * kCharacterVariableDriversStep + 1e-7f);
        }
        EXPECT_FLOAT_EQ(Var(kWaterHeight), target > 0 ? 1.0f : 0.0f);
    }
}

TEST_F(CharacterVariableDrivers, MoveLimitsOfLeapsUnderwaterAimAndTheDevice) {
    struct Case {
        const char* what;
        int32_t state, waterClass;
        uint8_t pistol, surfaceMode;
        float vertical, verticalZept, aboveHead, stickUp, wantZ;
    };
    const Case cases[] = {
        {"underwater aim below the surface stops rising", 396, 2, 1, 0, 0.3f, 0, 1.0f, 1, 0.0f},
        {"aim level", 481, 2, 1, 0, 0.5f, 0, 1.0f, 1, 0.5f},
        {"surface mode 2", 397, 2, 1, 2, 0.3f, 0, 1.0f, 1, 0.5f},
        {"no pistol", 398, 2, 0, 0, 0.3f, 0, 1.0f, 1, 0.5f},
        {"deep below the surface", 396, 2, 1, 0, 0.3f, 0, 1.5f, 1, 0.5f},
        {"device rises", 25, 2, 0, 0, 0, 45, 2.0f, 0.8f, 1.5f},
        {"device near the surface does not rise", 25, 2, 0, 0, 0, 45, 1.0f, 0.8f, 0.5f},
        {"device sinks near the surface", 27, 2, 0, 0, 0, -22.5f, 1.0f, 0.8f, 0.0f},
        {"device out of deep water", 27, 1, 0, 0, 0, 45, 2.0f, 0.8f, 0.5f},
    };
    for (const Case& k : cases) {
        c.currentState = k.state;
        c.waterLevelClass = k.waterClass;
        c.SetVariableFloat(kVertical, k.vertical);
        c.SetVariableFloat(kVerticalZept, k.verticalZept);
        input.pistolDrawn = k.pistol;
        input.surfaceMode = k.surfaceMode;
        input.waterAboveHead = k.aboveHead;
        input.stickUp = k.stickUp;
        input.stickRight = 0.6f;
        Vec4 move{0.2f, 0.3f, 0.5f, 0};
        c.BlockSurfaceRise(input, move);
        c.AddDeviceRise(input, move);
        EXPECT_NEAR(move.z, k.wantZ, 1e-5f) << k.what;
        EXPECT_FLOAT_EQ(move.x, 0.2f) << k.what;
    }

    // A backward cat leap latches the right axis on its first step and then moves along it no more.
    c.rightAxis = Vec4{1, 0, 0, 0};
    c.currentState = 251;
    c.SetVariableFloat(kClimbBackwards, -1.0f);
    Vec4 move{0.4f, -0.3f, 0.1f, 0};
    c.LimitLeapMove(move);
    EXPECT_FLOAT_EQ(c.leapAxis.x, 1.0f);
    c.rightAxis = Vec4{0, 1, 0, 0};
    c.LimitLeapMove(move);
    EXPECT_FLOAT_EQ(move.x, 0.0f);
    EXPECT_FLOAT_EQ(move.y, -0.3f);
    c.currentState = 0;
    c.LimitLeapMove(move);
    EXPECT_FLOAT_EQ(c.leapAxis.x, 0.0f) << "leaving the leap lets the axis go";
}

TEST_F(CharacterVariableDrivers, BehaviourBit30TimerFiresInTheSecondHalfSecond) {
    struct Case {
        const char* what;
        float timer;
        uint8_t bit30;
        int32_t eventPhase;
        float stance;
        int32_t regionAhead;
        bool fired;
        float wantTimer;
    };
    const Case cases[] = {
        {"first half second", 0.6f, 0, 0, 0, 5, false, 0.6f - kCharacterVariableDriversStep},
        {"second half second", 0.4f, 0, 0, 0, 5, true, 0.4f - kCharacterVariableDriversStep},
        {"standing", 0.4f, 0, 0, 1, 5, false, 0.4f - kCharacterVariableDriversStep},
        {"at a region border", 0.4f, 0, 0, 0, 6, false, 0.4f - kCharacterVariableDriversStep},
        {"bit held restarts", 0.4f, 1, 0, 0, 5, false, 1.0f},
        {"event phase", 0.4f, 0, 1, 0, 5, false, -1.0f},
        {"run out", 0.0f, 0, 0, 0, 5, false, -1.0f},
    };
    c.regionUnderPoint[3] = 5;
    for (const Case& k : cases) {
        c.behaviourBit30Timer = k.timer;
        c.eventPhase = k.eventPhase;
        c.stanceToggle = k.stance;
        c.regionUnderPoint[4] = k.regionAhead;
        CharacterStepInput in{};
        in.behaviourBit30 = k.bit30;
        c.UpdateBehaviourBit30Timer(in, kCharacterVariableDriversStep);
        EXPECT_EQ(c.behaviourBit30Fired != 0, k.fired) << k.what;
        EXPECT_EQ(in.delayedRequestInput[0] != 0 && in.delayedRequestInput[1] != 0, k.fired) << k.what;
        EXPECT_NEAR(c.behaviourBit30Timer, k.wantTimer, 1e-6f) << k.what;
    }
}

TEST_F(CharacterVariableDrivers, DeviceStatesFaceTheAimAndToggleTheStance) {
    c.currentState = 22;
    input.aimDirection = Vec4{1, 0, 0, 0};
    input.deviceHeight = 0.7f;
    c.SetVariableFloat(kTwist, 4);
    c.SetVariableFloat(kTwistH, 4);
    c.AlignForDeviceStates(input);
    EXPECT_NEAR(c.facing.x, 1.0f, 1e-5f);
    EXPECT_NEAR(c.facing.y, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(Var(kZeptSpeed), 3.0f);
    EXPECT_FLOAT_EQ(Var(kVerticalZept), 0.7f);
    EXPECT_FLOAT_EQ(Var(kTwist), 0.0f);
    EXPECT_FLOAT_EQ(Var(kTwistH), 0.0f);

    c.currentState = 30;
    input.aimDirection = Vec4{0, -1, 0, 0};
    c.AlignForDeviceStates(input);
    EXPECT_NEAR(c.facing.x, 1.0f, 1e-5f) << "the later device states keep the heading";
    EXPECT_FLOAT_EQ(Var(kVerticalZept), 0.0f);

    // In states 26 and 27 a crouch in water deep enough asks to stand, which needs room.
    struct Case {
        const char* what;
        float stance, abovePelvis;
        uint8_t request, standAllowed;
        float want;
    };
    const Case cases[] = {
        {"crouched in deep water, room to stand", 0, 0.5f, 0, 1, 1},
        {"crouched in deep water, no room", 0, 0.5f, 0, 0, 0},
        {"crouched in shallow water", 0, 0.1f, 0, 1, 0},
        {"standing, asked", 1, 0.1f, 1, 1, 0},
    };
    for (const Case& k : cases) {
        c.currentState = 26;
        c.stanceToggle = k.stance;
        c.waterLevels[0] = k.abovePelvis;
        input.stanceInput = k.request;
        input.standAllowed = k.standAllowed;
        c.AlignForDeviceStates(input);
        EXPECT_FLOAT_EQ(c.stanceToggle, k.want) << k.what;
    }
}

// A character with a proxy whose velocity a case sets.
class CharacterFallVariables : public PhysTestWorld {
protected:
    void SetUp() override {
        PhysTestWorld::SetUp();
        InstallProxyHooks();
        c.physicsWorld = world;
        c.collisionGroup = 7;
        c.SetUpProxy(2);
        graph = PlayerVariableGraph(kCharacterVariableDriversDriverVariables);
        c.behaviourGraph = graph.Get();
    }
    void TearDown() override {
        ReleaseProxyAndShapes(c);
        PhysTestWorld::TearDown();
    }
    BhvRef<BhvGraph> graph;
    CharacterController c;
};

TEST_F(CharacterFallVariables, ByDistanceFallen) {
    const float kUnset = -7.0f;
    struct Case {
        const char* what;
        float airborneTime;
        int32_t flags;
        float velocityZ, distance, control;
        float wantDistance, wantControl, wantImpact, wantLandSpeed;
    };
    const Case cases[] = {
        {"supported", 0, 0, -6, 3, 0.3f, 0, 1, kUnset, kUnset},
        {"swimming", 1, 0x08, -6, 3, 0.3f, 0, 1, kUnset, kUnset},
        {"long fall loses control", 1, 0, -6, 4.5f, 1, 4.7f, 1 - 10 * kCharacterVariableDriversStep, 1, 2},
        {"control does not go below 0", 1, 0, -6, 4.5f, 0.1f, 4.7f, 0, 1, 2},
        {"short fall", 1, 0, -3, 1, 1, 1.1f, 1, 0.28f, 4.16f},
        {"rising adds nothing", 1, 0, 3, 1, 1, 1, 1, 0.2f, 4.4f},
        {"impact is full at 2", 1, 0, 0, 2, 1, 2, 1, 1, 2},
        {"flag 0x4000000 keeps impact", 1, 0x4000000, -3, 1, 1, 1.1f, 1, kUnset, kUnset},
    };
    for (const Case& k : cases) {
        c.airborneTime = k.airborneTime;
        c.behaviourFlags = k.flags;
        c.proxy->SetLinearVelocity(MakeVec3(0, 0, k.velocityZ));
        c.fallDistance = k.distance;
        c.SetVariableFloat(kFallControl, k.control);
        c.SetVariableFloat(kImpact, kUnset);
        c.SetVariableFloat(kLandSpeed, kUnset);
        c.FeedFallVariables(kCharacterVariableDriversStep);
        EXPECT_NEAR(c.fallDistance, k.wantDistance, 1e-5f) << k.what;
        EXPECT_NEAR(c.GetVariableFloat(kFallControl), k.wantControl, 1e-5f) << k.what;
        EXPECT_NEAR(c.GetVariableFloat(kImpact), k.wantImpact, 1e-5f) << k.what;
        EXPECT_NEAR(c.GetVariableFloat(kLandSpeed), k.wantLandSpeed, 1e-4f) << k.what;
    }
}

TEST(CharacterTurnRates, ByState) {
    struct Case {
        const char* what;
        int32_t graphSet, state;
        float facingDelta;
        int32_t waterClass;
        float powerCharge;
        int32_t standTurn, holdSteps;
        float stateTime, stickUp;
        bool want;
        float rate;  // checked where want is set, and for the jump's 0
    };
    const Case cases[] = {
        {"idle, no stand turn", 0, 0, 0, 0, 0, 0, 0, 1, 1, false, -1},
        {"idle, stand turn held", 0, 0, 0, 0, 0, 1, 3, 1, 1, true, 5},
        {"player walk", 0, 1, 0, 0, 0, 0, 0, 1, 1, true, 15},
        {"soldier walk", 1, 1, 0, 0, 0, 0, 0, 1, 1, true, 20},
        {"walk reload", 0, 499, 0, 0, 0, 0, 0, 1, 1, true, 15},
        {"jog at 140", 0, 2, 140, 0, 0, 0, 0, 1, 1, true, 17},
        {"jog past 140", 0, 2, 141, 0, 0, 0, 0, 1, 1, false, -1},
        {"state 416", 0, 416, 0, 0, 0, 0, 0, 1, 1, true, 20},
        {"tread water, shallow", 0, 8, 0, 1, 0, 0, 0, 1, 1, true, 20},
        {"tread water, deep", 0, 9, 0, 2, 0, 0, 0, 1, 1, true, 12},
        {"tread water, power charging", 0, 10, 0, 2, 0.5f, 0, 0, 1, 1, true, 0},
        {"breaststroke", 0, 11, 0, 0, 0, 0, 0, 1, 1, true, 8},
        {"swim underwater", 0, 360, 0, 0, 0, 0, 0, 1, 1, true, 6},
        {"soldier sneak", 1, 48, 170, 0, 0, 0, 0, 1, 1, true, 20},
        {"player sneak", 0, 133, 100, 0, 0, 0, 0, 1, 1, true, 10},
        {"player sneak past 140", 0, 49, 150, 0, 0, 0, 0, 1, 1, false, -1},
        {"jog reload", 0, 500, 0, 0, 0, 0, 0, 1, 1, true, 17},
        {"wade sprint", 0, 356, 0, 0, 0, 0, 0, 1, 1, true, 18},
        {"power swim", 0, 201, 0, 0, 0, 0, 0, 1, 1, true, 4},
        {"jump starting", 0, 392, 0, 0, 0, 0, 0, 0.1f, 1, true, 67.5f},
        {"jump under way", 0, 314, 0, 0, 0, 0, 0, 1, 1, false, 0},
        {"wade boost", 0, 355, 0, 0, 0, 0, 0, 1, 1, true, 14},
        {"backspin out", 0, 507, 0, 0, 0, 0, 0, 1, 1, true, 17},
        {"other state", 0, 7, 0, 0, 0, 0, 0, 1, 1, false, -1},
        {"walk, stick released", 0, 1, 0, 0, 0, 0, 0, 1, 0, false, 15},
        {"player sneak idle, stick released", 0, 48, 0, 0, 0, 0, 0, 1, 0, true, 10},
        {"player jump, stick released", 0, 392, 0, 0, 0, 0, 0, 0.1f, 0, true, 67.5f},
        {"soldier sneak idle, stick released", 1, 48, 0, 0, 0, 0, 0, 1, 0, false, 20},
    };
    BhvRef<BhvGraph> graph = PlayerVariableGraph({"UW_Power_Charge"});
    for (const Case& k : cases) {
        CharacterController c;
        c.behaviourGraph = graph.Get();
        c.graphSet = k.graphSet;
        c.currentState = k.state;
        c.facingDelta = k.facingDelta;
        c.waterLevelClass = k.waterClass;
        c.SetVariableFloat(kUwPowerCharge, k.powerCharge);
        c.standTurnEnabled = k.standTurn;
        c.turnHoldSteps = k.holdSteps;
        c.stateTime = k.stateTime;
        CharacterStepInput input{};
        input.stickUp = k.stickUp;
        float rate = -1.0f;
        EXPECT_EQ(c.GetTurnRate(input, rate), k.want) << k.what;
        EXPECT_FLOAT_EQ(rate, k.rate) << k.what;
    }
}

TEST(CharacterDesiredFacing, FromTheStickByGraphSet) {
    const Vec4 kFacing{0, 1, 0, 0};
    const Vec4 kPrevious{1, 0, 0, 0};
    struct Case {
        const char* what;
        int32_t graphSet, state;
        float right, up, cameraX, cameraY;
        float lateral, vertical;  // the second stick pair
        float swimHold;
        int32_t waterClass;
        Vec4 want;
        float wantLateral, wantVertical;
    };
    const float d = 0.70710678f;
    const float s = 1.0f / std::sqrt(1.0625f);  // (0.25, 1) at unit length
    const float t = 1.0f / std::sqrt(1.25f);    // (0.5, 1)
    const Case cases[] = {
        {"player with a rate: squared response", 0, 1, 0.5f, 1, 0, 1, 0, 0, 0, 0, {0.25f * s, s, 0, 0}, 0, 0},
        {"player diagonal keeps its direction", 0, 1, 0.5f, 0.5f, 0, 1, 0, 0, 0, 0, {d, d, 0, 0}, 0, 0},
        {"player without a rate: linear", 0, 0, 0.5f, 1, 0, 1, 0, 0, 0, 0, {0.5f * t, t, 0, 0}, 0, 0},
        {"camera along +x: right is -y", 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, {0, -1, 0, 0}, 0, 0},
        {"player sneak idle, released: kept", 0, 48, 0, 0, 0, 1, 0, 0, 0, 0, kPrevious, 0, 0},
        {"player walk, released: facing", 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, kFacing, 0, 0},
        {"soldier sneak idle, released: facing", 1, 48, 0, 0, 0, 1, 0, 0, 0, 0, kFacing, 0, 0},
        {"player swim hold: facing", 0, 12, 0, 1, 0, 1, 0, 0, 1, 2, kFacing, 0, 0},
        {"player swim hold in shallow water", 0, 12, -1, 0, 0, 1, 0, 0, 1, 0, {-1, 0, 0, 0}, 0, 0},
        {"soldier world stick", 1, 0, 0.6f, 0.8f, 1, 0, 0, 0, 0, 0, {0.6f, 0.8f, 0, 0}, 0, 0},
        {"passenger world stick", 13, 1, -1, 0, 0, 1, 0, 0, 0, 0, {-1, 0, 0, 0}, 0, 0},
        {"soldier strafe takes the stick", 1, 117, 0.6f, 0.8f, 0, 1, 0, 0, 0, 0, {0.6f, 0.8f, 0, 0}, 0.6f, 0.8f},
        {"soldier strafe keeps its pair", 1, 39, 1, 0, 0, 1, 0, -0.5f, 0, 0, {0, -1, 0, 0}, 0, -0.5f},
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.graphSet = k.graphSet;
        c.currentState = k.state;
        c.waterLevelClass = k.waterClass;
        c.facing = kFacing;
        c.desiredFacing = kPrevious;
        CharacterStepInput input{};
        input.stickRight = k.right;
        input.stickUp = k.up;
        input.cameraForward[0] = k.cameraX;
        input.cameraForward[1] = k.cameraY;
        input.lateralStick = k.lateral;
        input.verticalStick = k.vertical;
        input.swimInputHold = k.swimHold;
        c.UpdateDesiredFacing(input);
        EXPECT_NEAR(c.desiredFacing.x, k.want.x, 1e-5f) << k.what;
        EXPECT_NEAR(c.desiredFacing.y, k.want.y, 1e-5f) << k.what;
        EXPECT_FLOAT_EQ(c.desiredFacing.z, 0.0f) << k.what;
        EXPECT_FLOAT_EQ(c.desiredFacing.w, 0.0f) << k.what;
        EXPECT_FLOAT_EQ(input.lateralStick, k.wantLateral) << k.what;
        EXPECT_FLOAT_EQ(input.verticalStick, k.wantVertical) << k.what;
    }
}

// The drivers smooth with the cameras' spring once start-up installs it: a step toward the target
// that does not overshoot.
TEST_F(CharacterVariableDrivers, BankingSmoothsWithTheCameraSpring) {
    CharacterController::SmoothCriticallyDamped = SmoothCD;
    c.waterLevelClass = 2;
    c.facingDelta = 45;
    c.turnAxis = Vec4{0, 0, 1, 0};
    c.SetVariableFloat(kBanking, 0.5f);
    float last = 0.5f;
    for (int i = 0; i < 60; ++i) {
        c.FeedBanking(kCharacterVariableDriversStep, input);
        ASSERT_LE(Var(kBanking), last + 1e-7f);
        ASSERT_GE(Var(kBanking), 0.25f - 1e-5f);
        last = Var(kBanking);
    }
    EXPECT_NEAR(last, 0.25f, 0.01f);
}

}  // namespace
