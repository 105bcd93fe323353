// The turning driver: the turn requests of the player and the soldier on their authored graphs,
// the latch, re-latch and yaw of the step, a facing with no horizontal part, and the phantom aimed
// for the shape in use; the locomotion variables: the strafe angle in cover, the speed and move
// weights smoothed toward the stick, and the soldier's strafe variables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera_maths.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_shapes.h"
#include "tests/character/character_test_support.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

constexpr float kCharacterTurningStep = 1.0f / 30.0f;
constexpr float kTurnDamping = -6.6943065f;  // ln(0.8) x 30, as the set-up gives it

constexpr int32_t kSpeed = 2, kMoveForwards = 10, kMoveBackwards = 11, kMoveRight = 12, kMoveLeft = 13,
                  kStrafeSpeedX = 36, kStrafeAngle = 37, kHolsterState = 56, kTurnAngleVar = 133,
                  kTurnAngleIdle = 134, kTurnIdle = 135;

const std::vector<const char*> kDriverVariables = {"Speed",          "Move_Forwards", "Move_Backwards",
                                                   "Move_Right",     "Move_Left",     "Strafe_Speed_X",
                                                   "Strafe_Angle",   "Holster_State", "Turn_Angle",
                                                   "Turn_Angle_Idle", "Turn_Idle"};

// The fields the turning and request rules read, as a fresh character standing over the map has
// them, facing +y with the camera looking along +y.
void ResetTurningFields(CharacterController& c, CharacterStepInput& input) {
    c.behaviourFlags = 0;
    c.eventPhase = 0;
    for (int32_t& r : c.regionUnderPoint) r = 5;
    c.pendingEvent = -1;
    c.behaviourBit30Timer = -1.0f;
    c.proxyShapeIndex = 0;
    c.stanceToggle = 1.0f;
    c.turnDamping = kTurnDamping;
    c.facing = Vec4{0, 1, 0, 0};
    c.forwardAxis = Vec4{0, 1, 0, 0};
    c.desiredFacing = c.facing;
    c.turnDirection = c.facing;
    c.latchedFacing = c.facing;
    c.latchedTurnAxis = Vec4{};
    c.latchedTurnAngle = 0.0f;
    c.turnRelatch = 0;
    c.standTurnEnabled = 0;
    c.turnHoldSteps = 0;
    c.quickTurnSteps = 0;
    c.waterLevelClass = 0;
    c.underwaterTurnRate = 0.0f;
    c.speedScale = 0.0f;
    c.facingDelta = 0.0f;
    c.forceRotation = 0;
    c.forcePosition = 0;
    input = CharacterStepInput{};
    input.cameraForward[1] = 1.0f;
    input.stepTime = kCharacterTurningStep;
}

std::unique_ptr<AuthoredCharacter> LoadCharacter(int32_t graphSet, const char* file) {
    auto p = std::make_unique<AuthoredCharacter>();
    std::string error;
    if (!p->Load(graphSet, file, error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return p;
}

struct CharacterTurningRequestCase {
    const char* label;
    const char* state;   // of the root machine
    float stickUp, stickRight;
    int32_t standTurn, holdSteps, quickSteps;
    uint8_t forwardOnly, noJogTurn, action;
    float latchedAxisZ, latchedAngle;  // the latch the step starts from
    const char* event;                 // whose transition the step starts; null: none
};

// Runs each case from its state and checks which event's transition the driver started.
void CheckRequests(AuthoredCharacter& p, const char* machine, const CharacterTurningRequestCase* cases, size_t count) {
    CharacterController& c = p.controller;
    CharacterStepInput input{};
    for (size_t i = 0; i < count; ++i) {
        const CharacterTurningRequestCase& k = cases[i];
        ASSERT_TRUE(p.ActivateIn(machine, k.state)) << k.label;
        ResetTurningFields(c, input);
        c.standTurnEnabled = k.standTurn;
        c.turnHoldSteps = k.holdSteps;
        c.quickTurnSteps = k.quickSteps;
        c.latchedTurnAxis = Vec4{0, 0, k.latchedAxisZ, 0};
        c.latchedTurnAngle = k.latchedAngle;
        input.stickUp = k.stickUp;
        input.stickRight = k.stickRight;
        input.forwardOnly = k.forwardOnly;
        input.noJogTurn = k.noJogTurn;
        input.actionInput = k.action;
        ASSERT_EQ(c.IsAnyTransitionActive(), 0) << k.label;
        c.DriveTurning(input);
        if (!k.event) {
            EXPECT_EQ(c.IsAnyTransitionActive(), 0) << k.label;
            continue;
        }
        const int32_t e = p.EventId(k.event);
        ASSERT_GE(e, 0) << k.label;
        EXPECT_EQ(c.IsNewestTransitionByEvents(&e, 1), 1) << k.label;
    }
}

TEST(CharacterTurning, PlayerTurnRequestsByStateStickAndLatch) {
    auto p = LoadCharacter(kGraphSetPlayer, kPlayerGraphFile);
    ASSERT_TRUE(p);
    const CharacterTurningRequestCase cases[] = {
        // label, state, stick up, right, stand turn, hold steps, quick steps, forward only, no jog turn,
        // action, latched axis z, latched angle, event
        // A full stick asks for "Jog_Right" / "Jog_Left": the soft-start turns, which step off as they turn.
        {"stick right, full: soft start", "Idle_Graph", 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, "Jog_Right"},
        {"stick left, full: soft start", "Idle_Graph", 0, -1, 1, 0, 0, 0, 0, 0, 0, 0, "Jog_Left"},
        {"stick left, half: blend turn", "Idle_Graph", 0, -0.5f, 1, 0, 0, 0, 0, 0, 0, 0, "Turn_Left_Blend"},
        {"stick right, half: blend turn", "Idle_Graph", 0, 0.5f, 1, 0, 0, 0, 0, 0, 0, 0, "Turn_Right_Blend"},
        {"no jog turns", "Idle_Graph", 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, "Turn_Right_Blend"},
        {"stand turn not enabled", "Idle_Graph", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
        {"hold steps still running", "Idle_Graph", 0, 1, 1, 2, 0, 0, 0, 0, 0, 0, nullptr},
        {"within 22.5 degrees", "Idle_Graph", 0.9f, 0.3f, 1, 0, 0, 0, 0, 0, 0, 0, nullptr},
        {"forward only", "Idle_Graph", 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, nullptr},
        {"quick turn back", "Idle_Graph", -1, 0, 0, 0, 4, 0, 0, 0, 0, 0, "Turn_Left180"},
        {"quick turn back, slightly right", "Idle_Graph", -1, 0.3f, 0, 0, 4, 0, 0, 0, 0, 0, "Turn_Right180"},
        {"quick turn held by the action", "Idle_Graph", -1, 0, 0, 0, 4, 0, 0, 1, 0, 0, nullptr},
        {"quick turn under 140 degrees", "Idle_Graph", 0, 1, 1, 0, 4, 0, 0, 0, 0, 0, nullptr},
        {"released: tiny latched left turn", "Idle_Graph", 0, 0, 1, 0, 0, 0, 0, 0, 1, 2, "Turn_Left_Blend"},
        {"released: latched right 20", "Idle_Graph", 0, 0, 1, 0, 0, 0, 0, 0, -1, 20, nullptr},
        {"released: latched right 30", "Idle_Graph", 0, 0, 1, 0, 0, 0, 0, 0, -1, 30, "Turn_Right_Blend"},
        {"released: stand turn off", "Idle_Graph", 0, 0, 0, 0, 0, 0, 0, 0, 1, 30, nullptr},
    };
    CheckRequests(*p, "Qenta_Main_Graph", cases, std::size(cases));
}

TEST(CharacterTurning, SoldierTurnsOnTheSpotPastFortyFiveDegrees) {
    auto p = LoadCharacter(kGraphSetTerrorist, kSoldierGraphFile);
    ASSERT_TRUE(p);
    p->controller.graphSet = kGraphSetTerrorist;
    // The soldier's stick is a world direction: (right, up) = (x, y).
    const CharacterTurningRequestCase cases[] = {
        {"right 90", "Idle", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "Turn_Right"},
        {"left 90", "Idle", 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, "Turn_Left"},
        {"right 30", "Idle", 0.866f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
        {"forward only", "Idle", 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, nullptr},
        {"aiming, 160 left: 180 turn", "Target_Pistol", -0.94f, -0.342f, 0, 0, 0, 0, 0, 0, 0, 0, "Turn_Left180"},
        {"aiming, 160 right: 180 turn", "Target_Pistol", -0.94f, 0.342f, 0, 0, 0, 0, 0, 0, 0, 0, "Turn_Right180"},
        {"aiming, 90 right", "Target_Pistol", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "Turn_Right"},
        {"aiming, forward only", "Target_Pistol", 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, nullptr},
        {"idle strafe with a stick", "Idle_Strafe", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "Strafe"},
        {"strafe released", "Strafe", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Idle_Strafe"},
    };
    ASSERT_NE(p->controller.StateMachineAt(0), nullptr);
    CheckRequests(*p, p->controller.StateMachineAt(0)->name.c_str(), cases, std::size(cases));
}

class CharacterTurningSteps : public ::testing::Test {
protected:
    void SetUp() override {
        graph = PlayerVariableGraph(kDriverVariables);
        c.behaviourGraph = graph.Get();
        ResetTurningFields(c, input);
    }
    BhvRef<BhvGraph> graph;
    CharacterController c;
    CharacterStepInput input{};
};

TEST_F(CharacterTurningSteps, LatchRelatchAndTheYawOfTheStep) {
    struct Case {
        const char* what;
        int32_t graphSet, state;
        float stickUp, stickRight;
        int32_t relatch;           // turnRelatch before
        float latchedX, latchedY;  // latchedFacing before
        float wantTurnDegrees, wantAxisZ, wantLatchedAngle;
        int32_t wantRelatch;
        float wantTurnAngleVar, wantIdleVar;
    };
    const float k45 = 0.70710677f;
    const Case cases[] = {
        // what, set, state, stick up, right, relatch, latched facing, turn (degrees), axis z, latched
        // angle, relatch after, "Turn_Angle", "Turn_Angle_Idle"
        {"walk, 90 right: capped at 15", 0, 1, 0, 1, 0, 0, 1, -15.0f, -1, 90, 0, 90, 90},
        {"walk, 45 right: a fifth of it", 0, 1, 0.5f, 0.5f, 0, 0, 1, -9.0f, -k45, 45, 0, 45, 45},
        {"soldier walk, 90 left: a fifth", 1, 1, 0, -1, 0, 0, 1, 18.0f, 1, 90, 0, 90, 90},
        {"no rate in idle", 0, 0, 0, 1, 0, 0, 1, 0.0f, -1, 90, 0, 90, 90},
        {"jog: no latch", 0, 2, 0, 1, 0, 0, 1, -17.0f, -1, 12, 0, 0, 12},
        {"blend turn released", 0, 370, 0, 0, 0, 0, 1, 0.0f, 0, 12, 1, 0, 12},
        {"blend turn, 30 off the latch, released before", 0, 370, 0.866f, 0.5f, 1, 0, 1, 0.0f, -0.5f, 30, 0, 30, 12},
        {"blend turn, 30 off the latch, held", 0, 370, 0.866f, 0.5f, 0, 0, 1, 0.0f, -0.5f, 12, 0, 0, 12},
        {"idle turn, 30 off the latch: player", 0, 372, 0.866f, 0.5f, 0, 0, 1, 0.0f, -0.5f, 30, 0, 30, 0},
        {"idle turn, 30 off the latch: soldier", 1, 372, 0.866f, 0.5f, 0, 0, 1, 0.0f, -0.5f, 12, 0, 0, 0},
        {"idle turn, 60 off the latch: soldier", 1, 372, 0.5f, 0.866f, 0, 0, 1, 0.0f, -0.866f, 60, 0, 60, 0},
    };
    for (const Case& k : cases) {
        ResetTurningFields(c, input);
        c.SetVariableFloat(kTurnAngleVar, 0.0f);
        c.SetVariableFloat(kTurnAngleIdle, 0.0f);
        c.latchedTurnAngle = 12.0f;
        c.graphSet = k.graphSet;
        c.currentState = k.state;
        c.turnRelatch = k.relatch;
        c.latchedFacing = Vec4{k.latchedX, k.latchedY, 0, 0};
        input.stickUp = k.stickUp;
        input.stickRight = k.stickRight;
        c.DriveTurning(input);
        EXPECT_NEAR(c.turnAngle * kRadiansToDegrees, k.wantTurnDegrees, 1e-3f) << k.what;
        EXPECT_NEAR(c.turnAxis.z, k.wantAxisZ, 1e-3f) << k.what;
        EXPECT_NEAR(c.latchedTurnAngle, k.wantLatchedAngle, 1e-3f) << k.what;
        EXPECT_EQ(c.turnRelatch, k.wantRelatch) << k.what;
        EXPECT_NEAR(c.GetVariableFloat(kTurnAngleVar), k.wantTurnAngleVar, 1e-3f) << k.what;
        EXPECT_NEAR(c.GetVariableFloat(kTurnAngleIdle), k.wantIdleVar, 1e-3f) << k.what;
    }
}

TEST_F(CharacterTurningSteps, StickMagnitudeSpeedScaleAndTheOneShotFlags) {
    c.currentState = 1;
    input.stickRight = 0.5f;
    c.speedScale = 0.2f;
    c.DriveTurning(input);
    EXPECT_FLOAT_EQ(c.stickMagnitude, 0.5f);
    EXPECT_FLOAT_EQ(c.speedScale, 0.5f) << "a longer stick is taken at once";
    c.speedScale = 1.0f;
    c.DriveTurning(input);
    EXPECT_FLOAT_EQ(c.speedScale, 0.975f) << "a shorter one is approached by 5% a step";

    c.forceRotation = 1;
    c.forcePosition = 1;
    c.DriveTurning(input);
    EXPECT_EQ(c.turnAngle, 0.0f);
    EXPECT_EQ(c.speedScale, 0.0f);
    EXPECT_EQ(c.forceRotation, 0);
    EXPECT_EQ(c.forcePosition, 0);

    // Aiming: no turn, and the one-shot flags wait for a step that reaches the end.
    c.forceRotation = 1;
    input.aimMode = 1;
    c.DriveTurning(input);
    EXPECT_EQ(c.turnAngle, 0.0f);
    EXPECT_EQ(c.forceRotation, 1);

    // A stick pushed straight to the side in a turning state loses its small forward part.
    ResetTurningFields(c, input);
    c.currentState = 1;
    input.stickRight = 1.0f;
    input.stickUp = 0.05f;
    c.DriveTurning(input);
    EXPECT_EQ(input.stickUp, 0.0f);
    EXPECT_FLOAT_EQ(c.stickMagnitude, 1.0f);
}

TEST_F(CharacterTurningSteps, UnderwaterIdleRampsItsTurnRate) {
    c.currentState = 10;
    c.waterLevelClass = 2;
    input.stickRight = 1.0f;
    c.DriveTurning(input);
    EXPECT_NEAR(c.turnAngle * kRadiansToDegrees, -1.25f, 1e-4f);
    c.DriveTurning(input);
    EXPECT_NEAR(c.turnAngle * kRadiansToDegrees, -2.5f, 1e-4f);
    // The stick along the body needs no ramp: the rate of the state at once.
    input.stickRight = 0.0f;
    input.stickUp = 1.0f;
    c.desiredFacing = Vec4{0, 1, 0, 0};
    c.DriveTurning(input);
    EXPECT_EQ(c.underwaterTurnRate, 0.0f);
}

TEST_F(CharacterTurningSteps, AFacingWithNoHorizontalPartKeepsThePreviousDirection) {
    c.proxyListener = new CharProxyListener(nullptr);  // the controller deletes it
    struct Case {
        const char* what;
        Vec4 facing;
        Vec4 previous;
    };
    const Case cases[] = {
        {"tipped straight up", Vec4{0, 0, 1, 0}, Vec4{1, 0, 0, 0}},
        {"a fresh record's zero facing", Vec4{0, 0, 0, 0}, Vec4{0, 1, 0, 0}},
        {"nearly vertical", Vec4{1e-7f, 0, 1, 0}, Vec4{0, -1, 0, 0}},
    };
    for (const Case& k : cases) {
        for (float stickRight : {0.0f, 1.0f}) {
            ResetTurningFields(c, input);
            c.currentState = 1;
            c.facing = k.facing;
            c.turnDirection = k.previous;
            input.stickRight = stickRight;
            c.DriveTurning(input);
            const Vec4 d = c.proxyListener->moveDirection;
            EXPECT_EQ(d.x, k.previous.x) << k.what;
            EXPECT_EQ(d.y, k.previous.y) << k.what;
            EXPECT_EQ(d.z, 0.0f) << k.what;
            EXPECT_TRUE(std::isfinite(c.turnAxis.x) && std::isfinite(c.turnAxis.y) && std::isfinite(c.turnAxis.z))
                << k.what;
            EXPECT_TRUE(std::isfinite(c.facingDelta) && std::isfinite(c.turnAngle)) << k.what;
        }
    }
    // A usable facing is taken at unit length.
    c.facing = Vec4{3, 4, 0.5f, 0};
    c.DriveTurning(input);
    EXPECT_FLOAT_EQ(c.proxyListener->moveDirection.x, 0.6f);
    EXPECT_FLOAT_EQ(c.proxyListener->moveDirection.y, 0.8f);
}

class CharacterTurningPhantom : public PhysTestWorld {
protected:
    void SetUp() override {
        PhysTestWorld::SetUp();
        InstallProxyHooks();
        c.physicsWorld = world;
        c.collisionGroup = 7;
        c.SetUpProxy(2);
        ResetTurningFields(c, input);
    }
    void TearDown() override {
        ReleaseProxyAndShapes(c);
        PhysTestWorld::TearDown();
    }
    CharacterController c;
    CharacterStepInput input{};
};

TEST_F(CharacterTurningPhantom, ThePhantomFollowsTheShapeInUse) {
    const Vec4 turned{0.0f, 0.0f, 0.38268343f, 0.92387953f};  // 45 degrees about z
    const Vec4 identity{0, 0, 0, 1};
    const Vec4 untouched{0.0f, 0.0f, 0.70710677f, 0.70710677f};
    struct Case {
        const char* what;
        int32_t shape, state;
        Vec4 wantRotation;
    };
    const Case cases[] = {
        {"standing turns with the character", 0, 0, turned},
        {"lying shape: along the body, in world axes", 1, 0, identity},
        {"swim shape: along the body, in world axes", 16, 11, identity},
        {"wedge while detaching from cover: left alone", 4, 78, untouched},
        {"wedge elsewhere turns with the character", 5, 0, turned},
    };
    for (const Case& k : cases) {
        c.currentState = k.state;
        c.proxyShapeIndex = k.shape;
        c.proxyPhantom->SetShape(c.proxyShapes[k.shape]);
        PhysTransform t = c.proxyPhantom->GetTransform();
        t.rotation = untouched;
        c.proxyPhantom->SetTransform(t);
        c.behaviourCharacter.worldFromModel.rotation = turned;
        c.DriveTurning(input);
        EXPECT_EQ(c.proxyPhantom->Shape(), c.proxyShapes[k.shape]) << k.what;
        EXPECT_EQ(c.proxyShapeIndex, k.shape) << k.what;
        const Vec4 r = c.proxyPhantom->GetTransform().rotation;
        EXPECT_NEAR(r.z, k.wantRotation.z, 1e-5f) << k.what;
        EXPECT_NEAR(r.w, k.wantRotation.w, 1e-5f) << k.what;
    }
}

// A smoother that lands on its target; the last target and rate are kept.
float g_lastTarget = -1.0f, g_lastRate = -1.0f;
void CharacterTurningSnapToTarget(float, float* value, float target, float*, float rate) {
    *value = target;
    g_lastTarget = target;
    g_lastRate = rate;
}

class CharacterLocomotionVariables : public CharacterTurningSteps {
protected:
    void SetUp() override {
        CharacterTurningSteps::SetUp();
        saved = CharacterController::SmoothCriticallyDamped;
        CharacterController::SmoothCriticallyDamped = CharacterTurningSnapToTarget;
        c.rightAxis = Vec4{1, 0, 0, 0};
    }
    void TearDown() override { CharacterController::SmoothCriticallyDamped = saved; }
    float Var(int32_t id) const { return c.GetVariableFloat(id); }
    CharacterController::SmoothFn saved = nullptr;
};

TEST_F(CharacterLocomotionVariables, StrafeAngleInCoverIsTheStickAgainstTheCoverSide) {
    struct Case {
        const char* what;
        int32_t state;
        float cameraX, cameraY, stickUp, stickRight;
        float want;
    };
    // Character right axis +x; the world stick is up x camera forward + right x camera right.
    const Case cases[] = {
        {"left cover, stick right", 58, 0, 1, 0, 1, 0},
        {"left cover, stick left", 58, 0, 1, 0, -1, 180},
        {"left cover, stick ahead", 60, 0, 1, 1, 0, 90},
        {"left cover, diagonal", 62, 0, 1, 0.70710677f, 0.70710677f, 45},
        {"right cover, stick right", 59, 0, 1, 0, 1, 180},
        {"right cover, stick left", 61, 0, 1, 0, -1, 0},
        {"right cover, camera turned: up is +x", 63, 1, 0, 1, 0, 180},
        {"left cover, camera turned, stick right is -y", 58, 1, 0, 0, 1, 90},
        {"left cover, a half stick leans toward the middle", 58, 0, 1, 0, 0.5f, 60},
    };
    for (const Case& k : cases) {
        c.SetVariableFloat(kStrafeAngle, -1.0f);
        c.currentState = k.state;
        input.cameraForward[0] = k.cameraX;
        input.cameraForward[1] = k.cameraY;
        input.stickUp = k.stickUp;
        input.stickRight = k.stickRight;
        c.DriveLocomotionVariables(kCharacterTurningStep, input);
        EXPECT_NEAR(Var(kStrafeAngle), k.want, 1e-3f) << k.what;
    }
}

TEST_F(CharacterLocomotionVariables, SpeedAndMoveWeightsFollowTheStick) {
    struct Case {
        const char* what;
        int32_t state;
        float stickUp, stickRight, stance;
        int32_t infoFlags;
        float desiredX, desiredY;
        float wantSpeed, wantForwards, wantBackwards, wantLeft, wantRight;
    };
    const float u = -1.0f;  // a weight left as it was
    const Case cases[] = {
        {"walking", 1, 0.6f, 0.8f, 1, 0, 0, 1, 1.0f, u, u, u, u},
        {"half stick", 0, 0.5f, 0, 1, 0, 0, 1, 0.5f, u, u, u, u},
        {"manipulating: no speed", 1, 1, 0, 1, 0x04, 0, 1, 0.0f, u, u, u, u},
        {"diving down: no speed", 493, 1, 0, 1, 0, 0, 1, 0.0f, u, u, u, u},
        {"device, wanting ahead", 20, 0.8f, 0, 1, 0, 0, 1, 0.8f, 0.8f, 0, 0, 0},
        {"device, wanting back-left", 25, 1, 0, 1, 0, -0.6f, -0.8f, 1.0f, 0, 0.8f, 0.6f, 0},
        {"device, wanting right, crouched", 33, 0, 1, 0, 0, 1, 0, 0.6f, 0, 0, 0, 1},
        {"device, stick released", 21, 0, 0, 1, 0, 0, 1, 0.0f, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        for (int32_t v : {kSpeed, kMoveForwards, kMoveBackwards, kMoveLeft, kMoveRight}) c.SetVariableFloat(v, u);
        g_lastRate = -1.0f;
        c.currentState = k.state;
        c.stanceToggle = k.stance;
        c.stepBehaviourInfoFlags = k.infoFlags;
        c.desiredFacing = Vec4{k.desiredX, k.desiredY, 0, 0};
        input.stickUp = k.stickUp;
        input.stickRight = k.stickRight;
        c.DriveLocomotionVariables(kCharacterTurningStep, input);
        EXPECT_NEAR(Var(kSpeed), k.wantSpeed, 1e-4f) << k.what;
        EXPECT_NEAR(Var(kMoveForwards), k.wantForwards, 1e-4f) << k.what;
        EXPECT_NEAR(Var(kMoveBackwards), k.wantBackwards, 1e-4f) << k.what;
        EXPECT_NEAR(Var(kMoveLeft), k.wantLeft, 1e-4f) << k.what;
        EXPECT_NEAR(Var(kMoveRight), k.wantRight, 1e-4f) << k.what;
        if (k.infoFlags == 0 && k.state != 493) {
            EXPECT_FLOAT_EQ(g_lastRate, 0.2f) << k.what;
        }
    }

    // Leaving cover: the holster side by where the wanted direction lies.
    c.currentState = 78;
    c.desiredFacing = Vec4{1, 0, 0, 0};
    c.DriveLocomotionVariables(kCharacterTurningStep, input);
    EXPECT_EQ(Var(kHolsterState), 0.0f);
    c.desiredFacing = Vec4{-1, 0, 0, 0};
    c.DriveLocomotionVariables(kCharacterTurningStep, input);
    EXPECT_EQ(Var(kHolsterState), 1.0f);
}

TEST_F(CharacterLocomotionVariables, SpeedIsSmoothedCriticallyDampedTowardTheStick) {
    // The cameras' smoother against a reference run of it: target the stick length, rate 0.2, and
    // one velocity carried from step to step.
    CharacterController::SmoothCriticallyDamped = SmoothCD;
    c.currentState = 1;
    float value = 0.0f, velocity = 0.0f;
    for (int i = 0; i < 20; ++i) {
        const float stick = i < 12 ? 1.0f : 0.3f;
        input.stickUp = stick;
        c.DriveLocomotionVariables(kCharacterTurningStep, input);
        SmoothCD(kCharacterTurningStep, &value, stick, &velocity, 0.2f);
        EXPECT_FLOAT_EQ(Var(kSpeed), value) << "step " << i;
        EXPECT_FLOAT_EQ(c.moveVelocity[0], velocity) << "step " << i;
    }
    EXPECT_GT(Var(kSpeed), 0.3f);
    EXPECT_LT(Var(kSpeed), 1.0f);
}

TEST_F(CharacterLocomotionVariables, SoldierStrafeAngleAndSpeed) {
    c.graphSet = kGraphSetTerrorist;
    struct Case {
        const char* what;
        int32_t state;
        float stickUp, stickRight, angleBefore, speedBefore;
        float wantAngle, wantSpeed;
    };
    // Facing +y; the stick is the world direction the AI wants.
    const Case cases[] = {
        {"not strafing: both held at 0", 1, 0, 1, 33, 0.7f, 0, 0},
        {"strafing right from ahead", 117, 0.70710677f, 0.70710677f, 0, 0.5f, 45, 1.0f},
        {"strafing right, on the way", 117, 0, 1, 30, 0.5f, 90, 1.0f},
        {"across zero", 117, 0.70710677f, -0.70710677f, 20, 0.5f, 315, 1.0f},
        {"far off: speed falls first", 117, -1, 0, 0, 0.5f, 0, 0},
        {"far off with the speed low: snaps", 117, -1, 0, 0, 0.1f, 180, 0.1f},
        {"far off in walk strafe: snaps", 119, 0, -1, 90, 0.9f, 270, 0.9f},
    };
    for (const Case& k : cases) {
        c.currentState = k.state;
        c.SetVariableFloat(kStrafeAngle, k.angleBefore);
        c.SetVariableFloat(kStrafeSpeedX, k.speedBefore);
        input.stickUp = k.stickUp;
        input.stickRight = k.stickRight;
        c.DriveLocomotionVariables(kCharacterTurningStep, input);
        EXPECT_NEAR(Var(kStrafeAngle), k.wantAngle, 1e-3f) << k.what;
        EXPECT_NEAR(Var(kStrafeSpeedX), k.wantSpeed, 1e-3f) << k.what;
    }
}

}  // namespace
