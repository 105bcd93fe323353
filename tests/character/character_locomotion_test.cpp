// The locomotion driver: the request chosen per state for the stick and the inputs, the roll, the
// speeds it smooths toward their targets, and its requests reaching the authored player graph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera_maths.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "game/game_flow.h"
#include "tests/character/character_test_support.h"

namespace {

constexpr float kStep = 1.0f / 30.0f;

struct ChoiceCase {
    const char* label;
    int32_t state;
    int32_t graphSet = 0;
    float up = 0.0f, right = 0.0f;
    uint8_t crouch = 0, sneak = 0, aim = 0, lockAlt = 0, noJog = 0, forwardOnly = 0, action = 0, bit21 = 0;
    int32_t phase = 0;
    float delta = 0.0f, axisZ = 1.0f, scale = 0.5f, magnitude = 0.5f;
    int32_t jogSteps = 0, quickTurn = 0, contactWord = 0;
    bool inWater = false, sprintReady = false, dry = false, nearSurface = false;
    float waterTarget = 1.0f;
    Vec4 desired{0.0f, 1.0f, 0.0f, 0.0f};
    uint8_t bit30Clear = 1;
    int32_t controlMode = 0;
    Vec4 camera{0.0f, 1.0f, 0.0f, 0.0f};  // along the facing: across the cover sides
    bool sensed = false;  // the cover sensed by the idles' own (continual) sensing, no end reached
    std::vector<int32_t> want;
};

// Desired facings against the facing (0, 1) with right (1, 0): straight back, left, right, and
// 40 degrees off straight back (inside the cone of control mode 1 only).
const Vec4 kBack{0.0f, -1.0f, 0.0f, 0.0f};
const Vec4 kLeft{-1.0f, 0.0f, 0.0f, 0.0f};
const Vec4 kRight{1.0f, 0.0f, 0.0f, 0.0f};
const Vec4 kBack40{0.64278764f, -0.76604444f, 0.0f, 0.0f};

// Up for a stick in use.
constexpr float kUp = 0.5f;

TEST(CharacterLocomotion, RequestChoiceByStateStickAndInputs) {
    const ChoiceCase cases[] = {
        // Stick at rest.
        {.label = "idle, sneak", .state = 0, .sneak = 1, .want = {93}},
        {.label = "idle, crouch then sneak", .state = 0, .crouch = 1, .sneak = 1, .want = {20, 93}},
        {.label = "cough, crouch; sneak held after the step", .state = 439, .crouch = 1, .sneak = 1, .phase = 2,
         .want = {20}},
        {.label = "water brace takes no crouch", .state = 436, .crouch = 1, .sneak = 1, .want = {93}},
        {.label = "walk stops", .state = 1, .want = {0}},
        {.label = "walk sprints through water", .state = 1, .sprintReady = true, .want = {253}},
        {.label = "soldier ends its walk", .state = 1, .graphSet = 1, .want = {533}},
        {.label = "walk after the step", .state = 1, .phase = 2, .want = {}},
        {.label = "short jog stops at once", .state = 2, .jogSteps = 15, .want = {561}},
        {.label = "long jog stops", .state = 2, .jogSteps = 16, .want = {0}},
        {.label = "soldier jog stops", .state = 2, .graphSet = 1, .jogSteps = 3, .want = {0}},
        {.label = "jog held by bit 21", .state = 2, .bit21 = 1, .want = {}},
        {.label = "run stops", .state = 3, .want = {0}},
        {.label = "sneak idle crouches", .state = 48, .crouch = 1, .sneak = 1, .want = {20}},
        {.label = "sneak idle stands up", .state = 48, .sneak = 1, .want = {0}},
        {.label = "sneak walk stops", .state = 49, .want = {93}},
        {.label = "sneak walk within its quick turn", .state = 49, .quickTurn = 2, .want = {}},
        {.label = "player aims from left cover", .state = 58, .aim = 2, .want = {140}},
        {.label = "soldier peers left", .state = 58, .graphSet = 1, .aim = 1, .want = {102}},
        {.label = "soldier peers right", .state = 59, .graphSet = 1, .aim = 1, .want = {103}},
        {.label = "soldier throws", .state = 59, .graphSet = 1, .aim = 1, .lockAlt = 1, .want = {422}},
        {.label = "cover idle, no aim", .state = 58, .want = {}},
        {.label = "cover walk turns out", .state = 61, .want = {5}},
        {.label = "soldier leaves cover target", .state = 67, .graphSet = 1, .want = {72}},
        {.label = "cover target keeps aiming", .state = 73, .graphSet = 1, .aim = 1, .want = {}},
        {.label = "left target turns out", .state = 82, .want = {5}},
        {.label = "left target, camera along the cover, turns right", .state = 82, .camera = kLeft, .want = {4}},
        {.label = "right target, camera along the cover, turns left", .state = 83, .camera = kRight, .want = {3}},
        {.label = "right target, camera off the cover, turns out", .state = 83, .camera = kLeft, .want = {5}},
        {.label = "soldier strafe stops", .state = 117, .graphSet = 1, .want = {136}},
        {.label = "jog gun change", .state = 127, .want = {572}},
        {.label = "wade gun change out", .state = 138, .want = {573}},
        {.label = "sneak gun change", .state = 133, .want = {580}},
        {.label = "sneak gun change out", .state = 134, .want = {581}},
        {.label = "wade sprint slows in water", .state = 356, .scale = 0.7f, .inWater = true, .want = {1}},
        {.label = "wade sprint stops", .state = 356, .scale = 0.8f, .inWater = true, .want = {0}},
        {.label = "strafe brace", .state = 437, .sneak = 1, .want = {75}},
        {.label = "jog reload", .state = 500, .want = {568}},
        {.label = "sneak walk reload", .state = 502, .want = {570}},
        {.label = "no rule in swimming", .state = 12, .want = {}},
        // Stick in use.
        {.label = "idle walks", .state = 0, .up = kUp, .delta = 10.0f, .want = {1}},
        {.label = "idle jogs", .state = 0, .up = 1.0f, .delta = 10.0f, .magnitude = 0.95f, .want = {2}},
        {.label = "idle walks in water", .state = 346, .up = 1.0f, .delta = 10.0f, .magnitude = 0.95f, .inWater = true,
         .want = {1}},
        {.label = "idle walks without jog", .state = 439, .up = 1.0f, .noJog = 1, .delta = 10.0f,
         .magnitude = 0.95f, .want = {1}},
        {.label = "idle turns first", .state = 0, .up = kUp, .delta = 30.0f, .want = {}},
        {.label = "idle against a contact", .state = 0, .up = kUp, .delta = 10.0f, .contactWord = 1, .want = {}},
        {.label = "soldier walks within 45", .state = 0, .graphSet = 1, .up = kUp, .delta = 30.0f, .want = {1}},
        {.label = "soldier turns first", .state = 0, .graphSet = 1, .up = kUp, .delta = 50.0f, .want = {}},
        {.label = "passenger stays", .state = 0, .graphSet = 12, .up = kUp, .want = {}},
        {.label = "walk sprints", .state = 1, .up = kUp, .inWater = true, .sprintReady = true, .want = {253}},
        {.label = "walk in water", .state = 1, .up = kUp, .scale = 0.95f, .inWater = true, .want = {1}},
        {.label = "walk stops at a contact", .state = 1, .up = kUp, .contactWord = 1, .want = {0}},
        {.label = "walk jogs", .state = 1, .up = kUp, .scale = 0.95f, .want = {2}},
        {.label = "walk crawls", .state = 1, .up = kUp, .crouch = 1, .sneak = 1, .want = {23}},
        {.label = "walk sneaks", .state = 1, .up = kUp, .sneak = 1, .want = {315}},
        {.label = "soldier walk turns left", .state = 1, .graphSet = 1, .up = kUp, .delta = 50.0f, .want = {3}},
        {.label = "soldier walk turns right", .state = 1, .graphSet = 1, .up = kUp, .delta = 50.0f, .axisZ = -1.0f,
         .want = {4}},
        {.label = "jog sprints", .state = 2, .up = kUp, .delta = 150.0f, .sprintReady = true, .want = {253}},
        {.label = "jog turns left about", .state = 2, .up = kUp, .delta = 150.0f, .axisZ = 0.0f, .want = {29}},
        {.label = "jog turns right about", .state = 2, .up = kUp, .delta = 150.0f, .axisZ = -1.0f, .want = {30}},
        {.label = "jog forward only", .state = 2, .up = kUp, .forwardOnly = 1, .delta = 150.0f, .want = {}},
        {.label = "jog acts at the surface", .state = 2, .up = kUp, .sneak = 1, .action = 1, .nearSurface = true,
         .want = {}},
        {.label = "jog sneaks", .state = 2, .up = kUp, .crouch = 1, .sneak = 1, .want = {315}},
        {.label = "jog crawls", .state = 2, .up = kUp, .crouch = 1, .want = {23}},
        {.label = "jog acts", .state = 2, .up = kUp, .noJog = 1, .action = 1, .want = {}},
        {.label = "jog walks without jog", .state = 2, .up = kUp, .noJog = 1, .scale = 0.95f, .want = {1}},
        {.label = "jog stops at a contact", .state = 2, .up = kUp, .scale = 0.95f, .contactWord = 1, .want = {0}},
        {.label = "jog keeps going", .state = 2, .up = kUp, .scale = 0.95f, .want = {}},
        {.label = "jog slows to a walk", .state = 2, .up = kUp, .delta = 90.0f, .want = {1}},
        {.label = "jog slows beyond 90", .state = 2, .up = kUp, .delta = 100.0f, .want = {}},
        {.label = "run jogs", .state = 3, .up = kUp, .want = {2}},
        {.label = "run walks in water", .state = 3, .up = kUp, .inWater = true, .want = {1}},
        {.label = "soldier target strafes", .state = 39, .graphSet = 1, .up = kUp, .want = {138}},
        {.label = "sneak idle walks", .state = 48, .up = kUp, .delta = 140.0f, .want = {315}},
        {.label = "sneak idle turns left about", .state = 48, .up = kUp, .delta = 150.0f, .want = {29}},
        {.label = "sneak idle turns right with bit 30", .state = 48, .up = kUp, .delta = 150.0f, .bit30Clear = 0,
         .want = {30}},
        {.label = "sneak walk crawls", .state = 49, .up = kUp, .crouch = 1, .want = {23}},
        {.label = "sneak walk stands to walk", .state = 49, .up = kUp, .sneak = 1, .scale = 0.9f, .want = {1}},
        {.label = "sneak walk stands to jog", .state = 49, .up = kUp, .sneak = 1, .scale = 0.95f, .want = {2}},
        {.label = "sneak walk turns about", .state = 49, .up = kUp, .delta = 150.0f, .axisZ = -1.0f, .want = {30}},
        {.label = "player detaches from cover", .state = 58, .up = kUp, .desired = kBack, .want = {161}},
        {.label = "soldier leaves cover", .state = 59, .graphSet = 1, .up = kUp, .desired = kBack, .want = {72}},
        {.label = "40 off back stays in mode 0", .state = 58, .up = kUp, .desired = kBack40, .want = {}},
        {.label = "40 off back detaches in mode 1", .state = 58, .up = kUp, .desired = kBack40, .controlMode = 1,
         .want = {161}},
        {.label = "left cover turns right", .state = 58, .up = kUp, .desired = kLeft, .want = {4}},
        {.label = "left cover sidesteps", .state = 58, .up = kUp, .desired = kRight, .sensed = true, .want = {100}},
        {.label = "left cover waits for its sensing", .state = 58, .up = kUp, .desired = kRight, .want = {}},
        {.label = "soldier walks along to the left cover's side", .state = 58, .graphSet = 1, .up = kUp,
         .desired = kRight, .sensed = true, .want = {100}},
        {.label = "right cover turns left", .state = 59, .up = kUp, .desired = kRight, .want = {3}},
        {.label = "right cover sidesteps", .state = 59, .up = kUp, .desired = kLeft, .sensed = true, .want = {101}},
        {.label = "player aims in cover", .state = 59, .up = kUp, .aim = 1, .desired = kLeft, .want = {140}},
        {.label = "cover walk turns right", .state = 60, .up = kUp, .desired = kLeft, .want = {4}},
        {.label = "cover walk soldier peers", .state = 61, .graphSet = 1, .up = kUp, .aim = 1, .want = {103}},
        {.label = "soldier out of cover target", .state = 66, .graphSet = 1, .up = kUp, .right = 0.1f, .want = {72}},
        {.label = "soldier out the other way", .state = 72, .graphSet = 1, .up = kUp, .right = -0.5f, .want = {301}},
        {.label = "cover target aiming", .state = 72, .graphSet = 1, .up = kUp, .aim = 1, .want = {}},
        {.label = "target turns out", .state = 82, .up = kUp, .want = {5}},
        {.label = "target aims on", .state = 83, .up = kUp, .aim = 1, .want = {}},
        {.label = "target aiming back turns out", .state = 83, .up = kUp, .aim = 1, .desired = kBack, .want = {5}},
        {.label = "soldier idle strafe moves", .state = 118, .graphSet = 1, .up = kUp, .want = {135}},
        {.label = "jog gun change in water", .state = 127, .up = kUp, .inWater = true, .want = {578}},
        {.label = "jog gun change walks", .state = 127, .up = kUp, .want = {574}},
        {.label = "jog gun change out walks", .state = 128, .up = kUp, .noJog = 1, .scale = 0.95f, .want = {575}},
        {.label = "walk gun change jogs", .state = 129, .up = kUp, .scale = 0.95f, .want = {576}},
        {.label = "walk gun change out wades", .state = 130, .up = kUp, .inWater = true, .want = {579}},
        {.label = "walk gun change out jogs", .state = 130, .up = kUp, .scale = 0.95f, .want = {577}},
        {.label = "idle gun change jogs", .state = 131, .up = kUp, .scale = 0.95f, .want = {576}},
        {.label = "idle gun change out walks", .state = 132, .up = kUp, .want = {575}},
        {.label = "sneak idle gun change", .state = 135, .up = kUp, .want = {582}},
        {.label = "sneak idle gun change out", .state = 136, .up = kUp, .want = {583}},
        {.label = "wade gun change dry", .state = 137, .up = kUp, .dry = true, .want = {574}},
        {.label = "wade gun change out wet", .state = 138, .up = kUp, .want = {}},
        {.label = "wade sprint dry walks", .state = 356, .up = kUp, .scale = 1.0f, .dry = true, .want = {1}},
        {.label = "wade sprint shallow walks", .state = 356, .up = kUp, .scale = 1.0f, .waterTarget = 0.1f,
         .want = {1}},
        {.label = "wade sprint turns about", .state = 356, .up = kUp, .delta = 150.0f, .axisZ = 0.0f, .scale = 1.0f,
         .want = {30}},
        {.label = "idle reload jogs", .state = 498, .up = kUp, .scale = 0.95f, .want = {567}},
        {.label = "walk reload wades", .state = 499, .up = kUp, .inWater = true, .want = {569}},
        {.label = "jog reload walks", .state = 500, .up = kUp, .noJog = 1, .want = {566}},
        {.label = "sneak idle reload", .state = 501, .up = kUp, .want = {571}},
        {.label = "wade reload dry", .state = 503, .up = kUp, .dry = true, .want = {566}},
    };
    const int32_t savedMode = ControlModeWord;
    CharProxyListener listener(nullptr);
    for (const ChoiceCase& k : cases) {
        CharacterController c;
        c.proxyListener = &listener;
        listener.callbackWords[0] = k.contactWord;
        c.graphSet = k.graphSet;
        c.currentState = k.state;
        c.eventPhase = k.phase;
        c.facingDelta = k.delta;
        c.turnAxis = Vec4{0.0f, 0.0f, k.axisZ, 0.0f};
        c.speedScale = k.scale;
        c.stickMagnitude = k.magnitude;
        c.jogSteps = k.jogSteps;
        c.quickTurnSteps = k.quickTurn;
        c.desiredFacing = k.desired;
        c.behaviourBit30Clear = k.bit30Clear;
        c.coverBlock.senseResults[kCoverSenseContinual].surface = k.sensed ? 1 : 0;
        CharacterStepInput input{};
        input.stickUp = k.up;
        input.stickRight = k.right;
        input.crouchInput = k.crouch;
        input.sneakInput = k.sneak;
        input.aimMode = k.aim;
        input.turnLockAlt = k.lockAlt;
        input.noJogTurn = k.noJog;
        input.forwardOnly = k.forwardOnly;
        input.actionInput = k.action;
        input.behaviourBit21 = k.bit21;
        input.aimDirection = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        input.cameraForward[0] = k.camera.x;
        input.cameraForward[1] = k.camera.y;
        CharacterController::LocomotionStep step;
        step.inWater = k.inWater;
        step.sprintReady = k.sprintReady;
        step.wadeSprintDry = k.dry;
        step.nearSurface = k.nearSurface;
        step.waterTarget = k.waterTarget;
        ControlModeWord = k.controlMode;
        // As the driver derives them (the soldier's are fixed world directions).
        step.coneThreshold = k.controlMode == 1 ? 0.70710677f : 0.8f;
        step.back = kBack;
        step.right = kRight;
        step.left = kLeft;
        int32_t events[2] = {-1, -1};
        const int32_t count = c.ChooseLocomotionRequests(input, step, events);
        EXPECT_EQ(std::vector<int32_t>(events, events + count), k.want) << k.label;
        if (k.up != 0.0f && (k.state == 2 || k.state == 49)) {
            EXPECT_EQ(c.quickTurnSteps, 4) << k.label;
        }
        c.proxyListener = nullptr;
    }
    ControlModeWord = savedMode;
}

TEST(CharacterLocomotion, RollByInputStateAirTimeAndStickDirection) {
    struct Case {
        const char* label;
        int32_t state;
        uint8_t roll;
        float airborneTime;
        float up;
        Vec4 desired;
        uint8_t bit30Clear;
        int32_t want;
    };
    const Case cases[] = {
        {"no roll input", 0, 0, 0.0f, 0.0f, {0, 1, 0, 0}, 1, -1},
        {"idle, stick at rest rolls forward", 0, 1, 0.0f, 0.0f, kBack, 1, 330},
        {"jumping gives none", 1, 1, 0.5f, 0.0f, {0, 1, 0, 0}, 1, -1},
        {"jog rolls backward", 2, 1, 0.2f, kUp, kBack, 1, 562},
        {"walk rolls right", 1, 1, 0.0f, kUp, {0.8f, 0.6f, 0, 0}, 1, 564},
        {"cough rolls left", 439, 1, 0.0f, kUp, {-0.8f, -0.6f, 0, 0}, 1, 563},
        {"a tie keeps forward", 4, 1, 0.0f, kUp, {0.70710677f, 0.70710677f, 0, 0}, 1, 330},
        {"sneak idle rolls", 48, 1, 0.0f, 0.0f, {0, 1, 0, 0}, 1, 330},
        {"sneak turn with bit 30 does not", 53, 1, 0.0f, 0.0f, {0, 1, 0, 0}, 0, -1},
        {"not in swimming", 12, 1, 0.0f, 0.0f, {0, 1, 0, 0}, 1, -1},
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.currentState = k.state;
        c.airborneTime = k.airborneTime;
        c.desiredFacing = k.desired;
        c.behaviourBit30Clear = k.bit30Clear;
        CharacterStepInput input{};
        input.rollInput = k.roll;
        input.stickUp = k.up;
        EXPECT_EQ(c.ChooseRollRequest(input), k.want) << k.label;
    }
}

// The smoother of the cameras' maths, as its formula reads, to check the driver's values against.
void ReferenceSmooth(float dt, float& value, float target, float& velocity, float rate) {
    const float omega = 100.0f * rate;
    const float x = omega * dt;
    const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float t = ((value - target) * omega + velocity) * dt;
    velocity = (velocity - omega * t) * e;
    value = target + (value - target + t) * e;
}

constexpr int32_t kSpeed = 2, kMarraState = 8, kVertical = 9, kJogRun = 15, kCrawlSpeed = 16, kClimbSpeed = 17,
                  kWalkSpeed = 18, kTurnSpeed = 19, kSwimSpeed = 20, kJogSpeed = 21, kSwimPanic = 23,
                  kSneakSpeed = 59, kWalkType = 117, kWadeSpeed = 118;

class CharacterLocomotionSpeeds : public ::testing::Test {
protected:
    void SetUp() override {
        saved = CharacterController::SmoothCriticallyDamped;
        CharacterController::SmoothCriticallyDamped = SmoothCD;
        graph = PlayerVariableGraph({"Speed", "Water_Height", "Marra_State", "Vertical", "JogRun", "CrawlSpeed",
                                     "ClimbSpeed", "WalkSpeed", "TurnSpeed", "SwimSpeed", "JogSpeed", "SwimPanic",
                                     "SneakSpeed", "WalkType", "WadeSpeed"});
        c.behaviourGraph = graph.Get();
        c.speedFactor = 1.0f;
        c.currentState = 12;  // no request rule, so the state stays
        c.behaviourBit30Clear = 1;
        input.stepTime = kStep;
        input.breath = 1.0f;
        input.waterAbovePelvis = -2.0f;
    }
    void TearDown() override {
        CharacterController::SmoothCriticallyDamped = saved;
        c.behaviourGraph = nullptr;
    }
    float Var(int32_t id) const { return c.GetVariableFloat(id); }

    CharacterController::SmoothFn saved = nullptr;
    BhvRef<BhvGraph> graph;
    CharacterController c;
    CharacterStepInput input{};
};

TEST_F(CharacterLocomotionSpeeds, SmoothedSpeedsFollowTheReferenceSpringTowardTheirTargets) {
    struct Case {
        const char* label;
        int32_t state;
        float up;
        float turnDegreesPerSecond;
        float vertical;
        int32_t variable;
        float target, rate;
    };
    const Case cases[] = {
        {"sneak speed at full stick", 12, 1.0f, 0.0f, 0.0f, kSneakSpeed, 2.0f, 0.2f},
        {"sneak speed at half stick", 12, 0.5f, 0.0f, 0.0f, kSneakSpeed, 1.25f, 0.2f},
        {"jog speed not turning", 12, 0.0f, 0.0f, 0.0f, kJogSpeed, 0.9f, 0.1f},
        {"jog speed at a full turn", 12, 0.0f, 510.0f, 0.0f, kJogSpeed, 0.7f, 0.1f},
        {"jog speed turning right at half", 12, 0.0f, -255.0f, 0.0f, kJogSpeed, 0.8f, 0.1f},
        {"fast underwater swim near the surface", 360, 1.0f, 0.0f, 0.0f, kSwimSpeed, 0.7f, 0.2f},
        {"fast underwater swim diving steeply", 360, 1.0f, 0.0f, 0.5f, kSwimSpeed, 1.9f, 0.2f},
    };
    for (const Case& k : cases) {
        c.SetVariableFloat(k.variable, 0.3f);
        c.swimSpeedValue = 0.3f;
        c.sneakSpeedVelocity = c.jogSpeedVelocity = c.swimSpeedVelocity = 0.0f;
        c.currentState = k.state;
        c.turnAngle = k.turnDegreesPerSecond * kStep * kDegreesToRadians;
        c.SetVariableFloat(kVertical, k.vertical);
        input.stickUp = k.up;
        float value = 0.3f, velocity = 0.0f;
        for (int i = 0; i < 20; ++i) {
            c.DriveLocomotion(kStep, input);
            ReferenceSmooth(kStep, value, k.target, velocity, k.rate);
            ASSERT_NEAR(Var(k.variable), value, 1e-5f) << k.label << " step " << i;
        }
        EXPECT_NEAR(Var(k.variable), k.target, 0.02f) << k.label;
        EXPECT_EQ(c.currentState, k.state) << k.label;
    }
}

TEST_F(CharacterLocomotionSpeeds, DirectSpeedsByStickStateAndGraphSet) {
    struct Case {
        const char* label;
        int32_t graphSet, state, phase;
        float up, breath, speedOverride;
        uint8_t dive;
        float walk, wade, turn, crawl, swim, panic;
    };
    // Underwater swim: (1 - panic) 0.6 s + 1.3 s + 0.6. Off the underwater states: 0.3 + 0.7 s / 0.9
    // below 0.9, 0.5 + 10 (s - 0.9) from there, times 1.25.
    const Case cases[] = {
        {"player at rest", 0, 12, 0, 0.0f, 1.0f, 0.0f, 0, -1.0f, 0.0f, 5.0f, 0.3f, 0.6f, 1.0f},
        {"player at full stick, panicked", 0, 12, 0, 1.0f, 0.0f, 0.0f, 0, 1.0833334f, 2.0f, 5.0f, 1.9f, 2.5f, 0.0f},
        {"player breathless, half stick", 0, 12, 0, 0.5f, 0.3f, 0.0f, 0, 0.6666667f, 1.0f, 5.0f, 1.1f, 1.2772727f,
         0.9090909f},
        {"player after the step", 0, 12, 2, 0.5f, 1.0f, 0.0f, 0, 1.0f, 1.0f, 5.0f, 1.1f, 1.25f, 1.0f},
        {"soldier at half stick", 1, 12, 0, 0.5f, 1.0f, 0.0f, 0, 1.0f, 1.0f, 1.5f, 1.1f, 1.25f, 1.0f},
        {"passenger at half stick", 12, 12, 0, 0.5f, 1.0f, 0.0f, 0, 1.0f, 1.0f, 1.5f, 1.1f, 1.25f, 1.0f},
        {"surface swim at 0.45", 0, 8, 0, 0.45f, 1.0f, 0.0f, 0, 0.625f, 0.9f, 5.0f, 1.02f, 0.8125f, 1.0f},
        {"surface swim at full stick", 0, 8, 0, 1.0f, 1.0f, 0.0f, 0, 1.0833334f, 2.0f, 5.0f, 1.9f, 1.875f, 1.0f},
        {"breaststroke at full stick", 0, 11, 0, 1.0f, 1.0f, 0.0f, 0, 1.0833334f, 2.0f, 5.0f, 1.9f, 1.1527778f, 1.0f},
        {"surface swim by override", 0, 8, 0, 0.2f, 1.0f, 0.95f, 0, 0.4166667f, 0.4f, 5.0f, 0.62f, 1.25f, 1.0f},
        {"surface swim just below 0.9", 0, 8, 0, 0.89f, 1.0f, 0.0f, 0, 0.9916667f, 1.78f, 5.0f, 1.724f, 1.2402778f, 1.0f},
        {"surfacing", 0, 8, 0, 1.0f, 1.0f, 0.0f, 1, 1.0833334f, 2.0f, 5.0f, 1.9f, 1.0f, 1.0f},
    };
    for (const Case& k : cases) {
        c.SetVariableFloat(kWalkSpeed, -1.0f);  // kept when the rule writes nothing
        c.graphSet = k.graphSet;
        c.currentState = k.state;
        c.eventPhase = k.phase;
        input.stickUp = k.up;
        input.breath = k.breath;
        input.speedOverride = k.speedOverride;
        input.diveInput = k.dive;
        input.stateValue = 3.0f;
        // Twice: the underwater swim reads the panic the step before wrote.
        c.DriveLocomotion(kStep, input);
        c.DriveLocomotion(kStep, input);
        EXPECT_NEAR(Var(kWalkSpeed), k.walk, 1e-5f) << k.label;
        EXPECT_NEAR(Var(kWadeSpeed), k.wade, 1e-5f) << k.label;
        EXPECT_NEAR(Var(kTurnSpeed), k.turn, 1e-5f) << k.label;
        EXPECT_NEAR(Var(kCrawlSpeed), k.crawl, 1e-5f) << k.label;
        EXPECT_NEAR(Var(kSwimSpeed), k.swim, 1e-5f) << k.label;
        EXPECT_NEAR(Var(kSwimPanic), k.panic, 1e-5f) << k.label;
        EXPECT_FLOAT_EQ(Var(kClimbSpeed), 1.4f) << k.label;
        // "Speed" (speedFactor here) is rewritten by the locomotion variables driver that runs inside;
        // a passenger, for which that driver does no work, keeps it.
        EXPECT_FLOAT_EQ(Var(kMarraState), 3.0f) << k.label;
        EXPECT_FLOAT_EQ(Var(kJogRun), 0.0f) << k.label;
        EXPECT_FLOAT_EQ(Var(kWalkType), 0.0f) << k.label;
        if (k.graphSet == kGraphSetPassengerMale) {
            EXPECT_FLOAT_EQ(Var(kSpeed), 1.0f) << k.label;
        }
    }
    input.diveInput = 0;
    input.speedOverride = 0.0f;
    input.breath = 1.0f;
    c.eventPhase = 0;
    // The panic override wins over the breath.
    c.panicOverride = 0.25f;
    input.breath = 0.0f;
    c.DriveLocomotion(kStep, input);
    EXPECT_FLOAT_EQ(Var(kSwimPanic), 0.75f);
}

// Wading: the water at the pelvis raises "Water_Height" and "WalkType"; a wade sprint with the
// pelvis out of the water for 16 steps drops to a walk.
TEST_F(CharacterLocomotionSpeeds, WadingCountersAndTheDryWadeSprint) {
    input.waterDepth = 1.0f;
    input.waterAbovePelvis = 0.0f;
    c.currentState = 356;
    input.stickUp = 1.0f;
    c.speedScale = 1.0f;
    c.facingDelta = 0.0f;
    for (int i = 0; i < 40; ++i) c.DriveLocomotion(kStep, input);
    EXPECT_EQ(c.wadingSteps, 40);
    EXPECT_GT(Var(6), 0.1f);
    EXPECT_FLOAT_EQ(Var(kWalkType), 1.0f);
    EXPECT_EQ(c.dryWadeSprintSteps, 0);
    EXPECT_EQ(c.currentState, 356);

    input.waterAbovePelvis = -0.5f;  // wading still, the pelvis dry
    for (int i = 0; i < 15; ++i) c.DriveLocomotion(kStep, input);
    EXPECT_EQ(c.dryWadeSprintSteps, 15);
    EXPECT_EQ(c.currentState, 356);
    // The sixteenth dry step requests "Walk" (the variable graph has no states, so the request
    // leaves the character in none).
    c.DriveLocomotion(kStep, input);
    EXPECT_EQ(c.dryWadeSprintSteps, 16);
    EXPECT_EQ(c.currentState, -1);

    input.waterDepth = 0.0f;
    c.currentState = 12;
    c.DriveLocomotion(kStep, input);
    EXPECT_EQ(c.wadingSteps, 0);
    EXPECT_EQ(c.dryWadeSprintSteps, 0);
}

TEST_F(CharacterLocomotionSpeeds, StepCountersOfTheTurning) {
    c.currentState = 0;
    input.stickUp = 0.0f;
    c.DriveLocomotion(kStep, input);
    EXPECT_EQ(c.standTurnEnabled, 0);
    c.facingDelta = 90.0f;  // the stick turns the player before it walks
    input.stickUp = 0.5f;
    c.DriveLocomotion(kStep, input);
    EXPECT_EQ(c.standTurnEnabled, 1);
    EXPECT_EQ(c.turnHoldSteps, 3);
    for (int i = 0; i < 5; ++i) c.DriveLocomotion(kStep, input);
    EXPECT_EQ(c.turnHoldSteps, 0);
    EXPECT_EQ(c.standTurnEnabled, 1);
    c.currentState = 12;
    c.quickTurnSteps = 2;
    c.DriveLocomotion(kStep, input);
    EXPECT_EQ(c.standTurnEnabled, 0);
    EXPECT_EQ(c.quickTurnSteps, 1);
    EXPECT_EQ(c.jogSteps, 0);
}

// The requests reach the authored player graph: idle to walk to jog by the stick, and a short
// jog stopping at once when it is released.
TEST(CharacterLocomotionGraph, IdleWalkJogAndBackToIdleOnThePlayerGraph) {
    AuthoredCharacter p;
    std::string error;
    ASSERT_TRUE(p.Load(kGraphSetPlayer, kPlayerGraphFile, error)) << error;
    ASSERT_TRUE(p.ActivateIn("Qenta_Main_Graph", "Idle_Graph"));
    CharacterController& c = p.controller;
    c.graphSet = kGraphSetPlayer;
    c.stanceToggle = 1.0f;
    c.behaviourBit30Timer = -1.0f;
    for (int32_t& r : c.regionUnderPoint) r = 5;
    ASSERT_EQ(c.currentState, 0);
    CharacterStepInput input{};
    input.stepTime = kStep;
    input.breath = 1.0f;
    input.waterAbovePelvis = -2.0f;
    input.stickUp = 0.5f;
    c.stickMagnitude = 0.5f;
    c.speedScale = 0.5f;
    c.DriveLocomotion(kStep, input);
    EXPECT_EQ(c.currentState, 1);
    for (int i = 0; i < 10; ++i) p.Update(kStep);
    input.stickUp = 1.0f;
    c.stickMagnitude = 1.0f;
    c.speedScale = 0.95f;
    c.DriveLocomotion(kStep, input);
    EXPECT_EQ(c.currentState, 2);
    for (int i = 0; i < 10; ++i) p.Update(kStep);
    c.DriveLocomotion(kStep, input);
    EXPECT_EQ(c.jogSteps, 1);
    input.stickUp = 0.0f;
    c.DriveLocomotion(kStep, input);
    EXPECT_EQ(c.currentState, 0);
}

}  // namespace
