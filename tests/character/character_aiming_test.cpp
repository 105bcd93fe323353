// The cover driver (availability bytes and cover actions by edge word and stick, the cover
// variables and the direction mask), the player's aiming and stance driver (aim angles, twist,
// stance, the aiming states' actions) and the water-power aiming driver, on the authored player
// graph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "camera/camera_maths.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/character/character_test_support.h"

namespace {

constexpr float kStep = 1.0f / 30.0f;

constexpr int32_t kCoverSpeed = 22, kWpPush = 30, kTwist = 39, kPeer = 40, kCoverHeight = 108, kVaultLength = 110,
                  kCrouchHeight = 154, kPistolGrip = 183, kBlindfire = 191;

// A smoother that lands on its target, keeping the rate it was given.
float g_lastRate = -1.0f;
void SnapToTarget(float, float* value, float target, float*, float rate) {
    *value = target;
    g_lastRate = rate;
}

Vec4 Flat(float degrees) {
    return Vec4{std::cos(degrees * kDegreesToRadians), std::sin(degrees * kDegreesToRadians), 0.0f, 0.0f};
}

constexpr int32_t kAimingTestEventOut = 72;  // a one-shot clip's end

class CharacterAiming : public ::testing::Test {
protected:
    void SetUp() override {
        saved = CharacterController::SmoothCriticallyDamped;
        CharacterController::SmoothCriticallyDamped = SnapToTarget;
        player = std::make_unique<AuthoredCharacter>();
        std::string error;
        ASSERT_TRUE(player->Load(kGraphSetPlayer, kPlayerGraphFile, error)) << error;
        c().SetUpProxy(2);  // no world: the prepared shapes that requests switch to
    }
    void TearDown() override { CharacterController::SmoothCriticallyDamped = saved; }

    // Starts the graph in the state of the given name (in the root machine or one level below it)
    // with the character facing +y, standing room and a fresh input.
    void Enter(const char* state, int32_t graphSet = kGraphSetPlayer) {
        c().graphSet = kGraphSetPlayer;  // the player graph's state numbering
        bool entered = player->ActivateIn("Qenta_Main_Graph", state);
        for (int32_t j = 0; !entered && j < c().StateMachineCount(); ++j) {
            BhvStateMachine* m = c().StateMachineAt(j);
            for (const BhvStateMachine::StateInfo& s : m->states) {
                if (s.name != state) continue;
                const int32_t start = m->startStateId;
                m->startStateId = s.stateId;
                entered = player->ActivateIn("Qenta_Main_Graph", m->name.c_str());
                m->startStateId = start;
                break;
            }
        }
        ASSERT_TRUE(entered) << state;
        CharacterController& k = c();
        k.graphSet = graphSet;
        k.behaviourFlags = 0;
        k.facing = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        k.forwardAxis = k.facing;
        k.rightAxis = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
        k.desiredFacing = k.facing;
        k.coverBlock = CoverBlock{};
        k.airborneTime = 0.0f;
        k.twistAngle = 0.0f;
        k.aimPitchHold = 0;
        for (int32_t& r : k.regionUnderPoint) r = 5;
        input = CharacterStepInput{};
        input.cameraForward[1] = 1.0f;
        input.standAllowed = 1;
        input.aimDirection = k.facing;
        input.waterAbovePelvis = -1.0f;
    }
    CharacterController& c() { return player->controller; }
    int32_t StateId(const char* name) const {
        for (int32_t s = 0; s < kGlobalStateCount; ++s)
            if (const char* n = CharacterController::StateNameOf(kGraphSetPlayer, s); n && std::string(n) == name)
                return s;
        return -1;
    }

    CharacterController::SmoothFn saved = nullptr;
    std::unique_ptr<AuthoredCharacter> player;
    CharacterStepInput input{};
};

TEST_F(CharacterAiming, CoverAvailabilityAndActionsByEdgeWordAndStick) {
    struct Case {
        const char* label;
        const char* state;
        int32_t graphSet;
        int32_t edge, surface;
        float stickUp, stickRight, cameraDegrees;  // camera forward's angle (90: along the facing)
        float coverHeight;
        uint8_t action, side, vault;
        uint8_t traverse, lateral, canVault, shimmy;
        int32_t stateAfter;  // 327: the vault
    };
    constexpr int32_t P = kCoverEdgePresent, S = kCoverEdgeStrict, L = kCoverEdgeLateralA, H = kCoverEdgeShimmyA;
    constexpr int32_t V = kCoverSurfaceLow | kCoverSurfaceVault;
    const Case cases[] = {
        {"traverse ahead", "Cover_Left_Idle_Pistol", 0, P | S, 0, 1, 0, 90, 1, 1, 0, 0, 1, 0, 0, 0, 58},
        {"traverse needs the strict edge", "Cover_Left_Idle_Pistol", 0, P, 0, 1, 0, 90, 1, 0, 0, 0, 0, 0, 0, 0, 58},
        {"traverse needs the camera along", "Cover_Left_Idle_Pistol", 0, P | S, 0, 1, 0, 60, 1, 0, 0, 0, 0, 0, 0, 0, 58},
        {"lateral left", "Cover_Left_Idle_Pistol", 0, P | L, 0, 0, 1, 90, 1, 0, 1, 0, 0, 1, 0, 0, 90},
        {"lateral right", "Cover_Right_Idle_Pistol", 0, P | L, 0, 0, -1, 90, 1, 0, 1, 0, 0, 1, 0, 0, 91},
        {"lateral offered, side unset", "Cover_Left_Idle_Pistol", 0, P | L, 0, 0, 1, 90, 1, 0, 0, 0, 0, 1, 0, 0, 58},
        {"lateral needs the stick", "Cover_Left_Idle_Pistol", 0, P | L, 0, 0, 0, 90, 1, 0, 1, 0, 0, 0, 0, 0, 58},
        {"vault over low cover", "Cover_Left_Idle_Pistol", 0, P, V, 1, 0, 90, 0, 0, 0, 1, 0, 0, 1, 0, 327},
        {"no vault over high cover", "Cover_Left_Idle_Pistol", 0, P, V, 1, 0, 90, 1, 0, 0, 1, 0, 0, 0, 0, 58},
        {"shimmy with the stick released", "Cover_Right_Idle_Pistol", 0, P | H, V, 0, 0, 90, 0, 0, 1, 0, 0, 0, 0, 1, 59},
        {"first action wins", "Cover_Left_Idle_Pistol", 0, P | S | L | H, V, 1, 0, 90, 0, 0, 0, 0, 1, 0, 0, 0, 58},
        {"the soldier idle in cover gets none", "Cover_Left_Idle_Pistol", 1, P | S | L | H, V, 1, 0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 58},
        {"walking soldier may vault", "Cover_Left_Walk", 1, P, V, 1, 0, 90, 0, 0, 0, 0, 0, 0, 1, 0, 60},
        {"walking vault needs the stick ahead", "Cover_Right_Walk", 0, P, V, 0, 1, 90, 0, 0, 0, 0, 0, 0, 0, 0, 61},
    };
    for (const Case& k : cases) {
        Enter(k.state, k.graphSet);
        CoverSenseResult& r = c().coverBlock.senseResults[kCoverSenseContinual];
        r.surface = 1;
        r.edgeFlags[0] = k.edge;
        r.surfaceFlags = k.surface;
        c().SetVariableFloat(kCoverHeight, k.coverHeight);
        const Vec4 camera = Flat(k.cameraDegrees);
        input.cameraForward[0] = camera.x;
        input.cameraForward[1] = camera.y;
        input.stickUp = k.stickUp;
        input.stickRight = k.stickRight;
        input.actionInput = k.action;
        input.sideInput = k.side;
        input.vaultInput = k.vault;
        c().DriveCover(kStep, input);
        EXPECT_EQ(c().canTraverse, k.traverse) << k.label;
        EXPECT_EQ(c().canLateralMove, k.lateral) << k.label;
        EXPECT_EQ(c().canVault, k.canVault) << k.label;
        EXPECT_EQ(c().canShimmy, k.shimmy) << k.label;
        EXPECT_EQ(c().currentState, k.stateAfter) << k.label;
        EXPECT_EQ(c().canEnterCover, 0) << k.label;
    }
}

TEST_F(CharacterAiming, CoverVariablesAndDirectionMask) {
    struct Case {
        const char* label;
        const char* state;
        int32_t graphSet;
        int32_t surface;
        float stickUp, stickRight;
        Vec4 desired;
        float coverHeightBefore;
        float coverHeight, rate;  // rate -1: no smoothing
        float coverSpeed;
        int32_t mask;
    };
    const Vec4 ahead{0, 1, 0, 0}, right{1, 0, 0, 0};
    const Case cases[] = {
        {"low cover side, at once", "Cover_Left_Pistol", 0, kCoverSurfaceLow, 0, 0, ahead, 1, 0, -1, 0.3f, -1},
        {"high cover side, at once", "Cover_Right_Side", 1, 0, 0, 0, ahead, 0, 1, -1, 0.3f, -1},
        {"lateral move smooths slowly", "Cover_Lateral_Left", 0, 0, 0, 0, ahead, 0, 1, 0.1f, 0.3f, -1},
        {"idle in cover smooths", "Cover_Left_Idle_Pistol", 0, kCoverSurfaceLow, 0, 1, right, 1, 0, 0.2f, 1.0f, -1},
        {"the soldier idle keeps its height", "Cover_Left_Idle_Pistol", 1, 0, 0, 0.5f, right, 0.25f, 0.25f, -1, 0.5f, -1},
        {"out of cover keeps the height", "Idle_Graph", 0, 0, 1, 0, right, 0.25f, 0.25f, -1, 1.0f, -1},
        {"high forward cover closes 0 and 3", "Cover_FWDS_High_Left", 0, 0, 0.6f, 0, right, 0.5f, 0.5f, -1, 0.6f, -10},
        {"cover sprint closes 0 and 3", "Cover_Sprint", 0, 0, 1, 0, ahead, 0.5f, 0.5f, -1, 0.3f, -10},
    };
    for (const Case& k : cases) {
        Enter(k.state, k.graphSet);
        c().coverBlock.senseResults[kCoverSenseContinual].surfaceFlags = k.surface;
        c().desiredFacing = k.desired;
        c().coverHeightVelocity = 3.0f;
        c().SetVariableFloat(kCoverHeight, k.coverHeightBefore);
        c().SetVariableFloat(kPeer, 0.8f);
        c().SetVariableFloat(kVaultLength, 0.0f);
        input.stickUp = k.stickUp;
        input.stickRight = k.stickRight;
        g_lastRate = -1.0f;
        c().DriveCover(kStep, input);
        EXPECT_FLOAT_EQ(c().GetVariableFloat(kCoverHeight), k.coverHeight) << k.label;
        if (k.rate < 0.0f && k.coverHeight != k.coverHeightBefore) {
            EXPECT_EQ(c().coverHeightVelocity, 0.0f) << k.label;
        }
        EXPECT_FLOAT_EQ(c().GetVariableFloat(kCoverSpeed), k.coverSpeed) << k.label;
        EXPECT_EQ(c().coverDirectionMask, k.mask) << k.label;
        EXPECT_EQ(c().GetVariableFloat(kPeer), 0.0f) << k.label;
        EXPECT_EQ(c().GetVariableFloat(kVaultLength), 1.5f) << k.label;
    }
    // The smoothing rates of the cover height: 0.1 in the lateral moves, 0.2 elsewhere in cover (the
    // peer decay runs first at 0.1).
    for (const auto& [state, rate] : {std::pair{"Cover_Lateral_Right", 0.1f}, std::pair{"Cover_Right_Walk", 0.2f}}) {
        Enter(state);
        c().DriveCover(kStep, input);
        EXPECT_FLOAT_EQ(g_lastRate, rate) << state;
    }
}

TEST_F(CharacterAiming, BlindfireDecaysOnlyWhileAimingAwayFromTheCover) {
    struct Case {
        const char* label;
        uint8_t aimMode;
        float aimDegrees, pitch;
        float blindfire;
    };
    const Case cases[] = {
        {"aiming back over the cover", 1, 270, 0, 0},
        {"aiming along the facing", 1, 90, 0, 0.6f},
        {"along the facing, aiming down steeply", 1, 90, -20, 0},
        {"aim mode 2", 2, 270, 0, 0.6f},
    };
    for (const Case& k : cases) {
        Enter("Left_Target");
        c().SetVariableFloat(kBlindfire, 0.6f);
        c().aimPitch = k.pitch;
        input.aimMode = k.aimMode;
        input.aimDirection = Flat(k.aimDegrees);
        c().DriveCover(kStep, input);
        EXPECT_FLOAT_EQ(c().GetVariableFloat(kBlindfire), k.blindfire) << k.label;
    }
}

TEST_F(CharacterAiming, AimYawPitchAndTwist) {
    struct Case {
        const char* label;
        const char* state;
        int32_t flags;
        uint8_t pistol, aimMode;
        Vec4 aim;
        int32_t pitchHold;
        float yaw, pitch;  // pitch 99: left as it was
        float twist, twistVariable;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {"along the facing", "Move_Walk_Target", 0, 1, 0, {0, 1, 0, 0}, 0, 90, 0, 0, 0},
        {"45 to the left", "Move_Walk_Target", 0, 1, 0, {-s, s, 0, 0}, 0, 135, 0, 45, 45},
        {"far left is clamped", "Move_Walk_Target", 0, 0, 1, {-1, 0, 0, 0}, 0, 180, 0, 45, 45},
        {"10 to the right, looking down", "Move_Walk_Target", 0, 1, 0, {0.1736482f * 0.6f, 0.9848078f * 0.6f, -0.8f, 0}, 0, 80, 53.130104f, -10, -10},
        {"looking up", "Move_Walk_Target", 0, 1, 0, {0, 0.6f, 0.8f, 0}, 0, 90, -53.130104f, 0, 0},
        {"straight down keeps the body untwisted", "Move_Walk_Target", 0, 1, 0, {0, 0, -1, 0}, 0, 0, 90, 0, 0},
        {"strafe reload twists toward the yaw", "Strafe_Reload", 0, 1, 0, {1, 0, 0, 0}, 0, 0, 0, -45, -45},
        {"a roll twists without the variable", "Strafe_Roll_Left", 0, 1, 0, {-s, s, 0, 0}, 0, 135, 0, 45, 7},
        {"underwater aim holds the pitch", "UW_Target", 0, 1, 0, {0, 0.6f, -0.8f, 0}, 1, 90, 99, 0, 7},
        {"not armed: no twist", "Move_Walk_Target", 0, 0, 0, {-s, s, 0, 0}, 0, 99, 99, 0, 0},
        {"carrying forbids aiming", "Move_Walk_Target", 0x200, 1, 0, {-s, s, 0, 0}, 0, 99, 99, 0, 0},
        {"hanging forbids aiming", "Move_Walk_Target", 0x100, 1, 0, {-s, s, 0, 0}, 0, 99, 99, 0, 0},
        {"a locked aim", "Move_Walk_Target", 0x400000, 1, 0, {-s, s, 0, 0}, 0, 99, 99, 0, 0},
    };
    for (const Case& k : cases) {
        Enter(k.state);
        c().behaviourFlags = k.flags;
        c().aimYaw = 99.0f;
        c().aimPitch = 99.0f;
        c().aimPitchHold = k.pitchHold;
        c().twistAngle = 7.0f;
        c().SetVariableFloat(kTwist, 7.0f);
        input.pistolDrawn = k.pistol;
        input.aimMode = k.aimMode;
        input.aimDirection = k.aim;
        c().DriveAiming(input);
        EXPECT_NEAR(c().aimYaw, k.yaw, 1e-4f) << k.label;
        EXPECT_NEAR(c().aimPitch, k.pitch, 0.05f) << k.label;  // acos is coarse near 1
        EXPECT_NEAR(c().twistAngle, k.twist, 1e-3f) << k.label;
        EXPECT_NEAR(c().GetVariableFloat(kTwist), k.twistVariable, 1e-3f) << k.label;
        EXPECT_EQ(c().GetVariableFloat(kPistolGrip), k.pistol ? 1.0f : 0.0f) << k.label;
    }
}

TEST_F(CharacterAiming, StanceTarget) {
    struct Case {
        const char* label;
        const char* state;
        float before;
        uint8_t stanceInput, pending, standAllowed, weaponDrawn;
        float after;
    };
    const Case cases[] = {
        {"toggle down", "Move_Walk_Target", 1, 1, 0, 1, 1, 0},
        {"toggle up", "Move_Walk_Target", 0, 1, 0, 1, 1, 1},
        {"no room to stand", "Move_Walk_Target", 0, 1, 0, 0, 1, 0},
        {"the input toggles only while aiming on the move", "Idle_Graph", 0, 1, 0, 1, 1, 0},
        {"the timed toggle anywhere", "Idle_Graph", 1, 0, 1, 1, 1, 0},
        {"armed in the idle stands", "Idle_Graph", 0, 0, 0, 1, 1, 1},
        {"armed sneaking crouches", "Sneak_Walk", 1, 0, 0, 1, 1, 0},
        {"unarmed leaves it", "Idle_Graph", 0, 0, 0, 1, 0, 0},
        {"a roll without room crouches", "Strafe_Roll_Left", 1, 1, 0, 0, 1, 0},
        {"a roll with room leaves it", "Strafe_Roll_Left", 1, 0, 0, 1, 1, 1},
    };
    for (const Case& k : cases) {
        Enter(k.state);
        c().stanceToggle = k.before;
        c().stanceTogglePending = k.pending;
        c().weaponDrawn = k.weaponDrawn;
        input.pistolDrawn = 1;
        input.stanceInput = k.stanceInput;
        input.standAllowed = k.standAllowed;
        c().DriveAiming(input);
        EXPECT_EQ(c().stanceToggle, k.after) << k.label;
        EXPECT_EQ(c().GetVariableFloat(kCrouchHeight), k.after) << k.label;
    }
    // The height snaps to its ends within 0.01 on the cameras' spring.
    CharacterController::SmoothCriticallyDamped = SmoothCD;
    Enter("Idle_Graph");
    c().stanceToggle = 0.0f;
    c().SetVariableFloat(kCrouchHeight, 1.0f);
    for (int i = 0; i < 90; ++i) c().DriveAiming(input);
    EXPECT_EQ(c().GetVariableFloat(kCrouchHeight), 0.0f);
}

TEST_F(CharacterAiming, ActionsOfTheAimingStates) {
    struct Case {
        const char* label;
        const char* state;
        float stickUp, stickRight;
        Vec4 desired;
        uint8_t roll, push, action, standAllowed;
        float airborneTime, water;
        const char* after;
    };
    const Vec4 ahead{0, 1, 0, 0}, back{0, -1, 0, 0}, right{1, 0, 0, 0}, left{-1, 0, 0, 0};
    const Case cases[] = {
        {"roll with the stick released", "Strafe_Brace", 0, 0, back, 1, 0, 0, 1, 0, -1, "Strafe_Roll_Forwards"},
        {"roll back", "Strafe_Brace", 1, 0, back, 1, 0, 0, 1, 0, -1, "Strafe_Roll_Backwards"},
        {"roll right", "Strafe_Brace", 1, 0, right, 1, 0, 0, 1, 0, -1, "Strafe_Roll_Right"},
        {"roll left", "Move_Walk_Target", 1, 0, left, 1, 0, 0, 1, 0, -1, "Strafe_Roll_Left"},
        {"no roll in the air", "Strafe_Brace", 0, 0, ahead, 1, 0, 0, 1, 0.6f, -1, "Strafe_Brace"},
        {"no roll without room", "Strafe_Brace", 0, 0, ahead, 1, 0, 0, 0, 0, -1, "Strafe_Brace"},
        {"push with the stick released", "UW_Target_Idle", 0, 0, ahead, 0, 1, 0, 1, 0, 1, "UW_Push_Forwards"},
        {"push back", "UW_Target_Idle", -1, 0.5f, ahead, 0, 1, 0, 1, 0, 1, "UW_Push_Backwards"},
        {"push right", "UW_Target_Idle", 0.5f, 0.5f, ahead, 0, 1, 0, 1, 0, 1, "UW_Push_Right"},
        {"push left", "UW_Target_Idle", 0, -1, ahead, 0, 1, 0, 1, 0, 1, "UW_Push_Left"},
        {"high cover: water sprint", "Cover_FWDS_High_Left_2", 1, 0, ahead, 0, 0, 1, 1, 0, -0.1f, "Wade_Sprint"},
        {"high cover: dry ground, nothing", "Cover_FWDS_High_Left_2", 1, 0, ahead, 0, 0, 1, 1, 0, -0.5f, "Cover_FWDS_High_Left_2"},
        {"high cover: back to the idle", "Cover_FWDS_High_Right_2", 0, 0, ahead, 0, 0, 0, 1, 0, -1, "Idle_Graph"},
        {"high cover: jog off", "Cover_FWDS_High_Right_2", 1, 0, ahead, 0, 0, 0, 1, 0, -1, "Jog_Graph"},
        {"cover sprint: back to the idle", "Cover_Sprint", 0, 0, ahead, 0, 0, 0, 1, 0, -1, "Idle_Graph"},
        {"cover sprint: jog", "Cover_Sprint", 0, 1, ahead, 0, 0, 0, 1, 0, -1, "Jog_Graph"},
    };
    for (const Case& k : cases) {
        Enter(k.state);
        c().desiredFacing = k.desired;
        c().airborneTime = k.airborneTime;
        input.pistolDrawn = 1;
        input.stickUp = k.stickUp;
        input.stickRight = k.stickRight;
        input.rollInput = k.roll;
        input.pushInput = k.push;
        input.actionInput = k.action;
        input.standAllowed = k.standAllowed;
        input.waterAbovePelvis = k.water;
        c().DriveAiming(input);
        EXPECT_EQ(c().currentState, StateId(k.after)) << k.label;
    }
}

TEST_F(CharacterAiming, WaterPowerTurnsRollsAndTwist) {
    struct Case {
        const char* label;
        const char* state;
        uint8_t powerAim, pistol, roll;
        float aimDegrees;
        Vec4 desired;
        float twist;
        const char* after;
    };
    const Vec4 ahead{0, 1, 0, 0}, right{1, 0, 0, 0};
    const Case cases[] = {
        {"inside the cone", "Power_Idle_Strafe_Pistol_WP", 1, 0, 0, 120, ahead, 30, "Power_Idle_Strafe_Pistol_WP"},
        {"turn left", "Power_Idle_Strafe_Pistol_WP", 1, 0, 0, 150, ahead, 45, "Turn90L_Target_WP"},
        {"turn right", "Power_Idle_Target_Strafe_WP", 1, 0, 0, 20, ahead, -45, "Turn90R_Target_WP"},
        // Still past the cone while the turn plays: the turn goes on (before, the second ask took her into the plain
        // turn on foot, out of the powers' stance, and the column's stance never let the power go).
        {"a turn asked again keeps turning", "Turn90L_Target_WP", 1, 0, 0, 150, ahead, 45, "Turn90L_Target_WP"},
        {"and so the right one", "Turn90R_Target_WP", 1, 0, 0, 20, ahead, -45, "Turn90R_Target_WP"},
        {"roll right", "Power_Idle_Strafe_Pistol_WP", 1, 0, 1, 90, right, 0, "Roll_Rght_PWR"},
        {"outside the aiming states the twist stays", "Idle_Graph", 1, 0, 0, 150, ahead, 7, "Idle_Graph"},
        {"no power, pistol drawn: the twist stays", "Idle_Graph", 0, 1, 0, 150, ahead, 7, "Idle_Graph"},
        {"no power, no pistol: untwisted", "Power_Idle_Strafe_Pistol_WP", 0, 0, 1, 150, ahead, 0, "Power_Idle_Strafe_Pistol_WP"},
    };
    for (const Case& k : cases) {
        Enter(k.state);
        c().twistAngle = 7.0f;
        c().desiredFacing = k.desired;
        input.powerAim = k.powerAim;
        input.pistolDrawn = k.pistol;
        input.rollInput = k.roll;
        input.stickUp = k.roll ? 1.0f : 0.0f;
        input.aimDirection = Flat(k.aimDegrees);
        c().DriveWaterPowerAim(kStep, input);
        EXPECT_NEAR(c().twistAngle, k.twist, 1e-3f) << k.label;
        EXPECT_EQ(c().currentState, StateId(k.after)) << k.label;
    }
    // A water-power turn ends back in the aimed stance.
    for (const char* turn : {"Turn90L_Target_WP", "Turn90R_Target_WP"}) {
        Enter(turn);
        ASSERT_EQ(c().RequestEventInline(kAimingTestEventOut), 1) << turn;
        EXPECT_EQ(c().currentState, StateId("Power_Idle_Target_Strafe_WP")) << turn;
    }
}

// One push input gives one pulse of the push weight: up to exactly 1, then back toward 0 by itself;
// a push input on the step the weight is at 1 does not hold it there.
TEST_F(CharacterAiming, WaterPowerPushPulse) {
    CharacterController::SmoothCriticallyDamped = SmoothCD;
    Enter("Power_Idle_Strafe_Pistol_WP");
    input.powerAim = 1;
    input.aimDirection = c().facing;
    float highest = 0.0f, last = 0.0f;
    int peakStep = -1;
    for (int i = 0; i < 120; ++i) {
        input.powerPushInput = i == 0 || i == peakStep + 1 ? 1 : 0;
        c().DriveWaterPowerAim(kStep, input);
        const float w = c().GetVariableFloat(kWpPush);
        highest = std::fmax(highest, w);
        if (peakStep >= 0) {
            EXPECT_LE(w, last) << "step " << i;
        }
        if (w == 1.0f && peakStep < 0) peakStep = i;
        last = w;
    }
    EXPECT_EQ(highest, 1.0f);
    ASSERT_GE(peakStep, 0);
    EXPECT_EQ(c().pushTarget, 0.0f);
    EXPECT_LT(last, 0.05f);
}

}  // namespace
