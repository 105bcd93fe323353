// Walks through the game's transition table with the scripted character: from a start state, each step sets the
// character's behaviour state and words, requests an action (or only settles, as a frame does), and must pass
// through the states the rows lead to and stop where they stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera/camera_object.h"
#include "player/player_state_machine.h"
#include "tests/player/player_test_support.h"

namespace {

class PlayerTableWalk;
PlayerTableWalk* g_walk = nullptr;

constexpr int32_t kSettle = -1;  // no request: the frame's settle loop only
constexpr int32_t kKeep = -1;    // the behaviour state stays

struct WalkStep {
    int32_t behaviour;            // the character's behaviour state, or kKeep
    void (*before)();             // words and record fields set before the step; null for none
    int32_t action;               // the request, or kSettle
    std::vector<int32_t> path;    // the states the step's transitions enter, in order
    int32_t at;                   // where the machine stands afterwards
};

struct Walk {
    const char* what;
    int32_t start;
    void (*setup)();
    std::vector<WalkStep> steps;
};

// The demo act with its cameras and the chase camera current (the draws' camera test passes), the pistol and the
// device in the quick slots, five rounds in the clip, firing allowed.
class PlayerTableWalk : public PlayerMapFixture {
public:
    void SetUp() override {
        PlayerMapFixture::SetUp();
        Use3rdPersonCam(*map, 0.0f);
        GiveItems(false);
        g_Player.inventory.entries[0].loaded[0] = 5;
        g_Player.fireEnable = 1;
        g_walk = this;
    }
    void TearDown() override {
        g_walk = nullptr;
        PlayerMapFixture::TearDown();
    }
    void HoldPistol() {
        g_Player.inventory.currentQuickSlot = 0;
        actor->heldItem = g_Player.inventory.quickSlots[0];
    }
    void Run(const Walk& w) {
        SCOPED_TRACE(w.what);
        PlayerStateMachine& m = g_PlayerStateMachine;
        if (w.setup) w.setup();
        m.SetState(w.start);
        for (size_t i = 0; i < w.steps.size(); ++i) {
            const WalkStep& s = w.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            if (s.behaviour != kKeep) character.currentState = s.behaviour;
            if (s.before) s.before();
            const uint32_t before = m.TransitionCount();
            if (s.action == kSettle) m.GetPlayerNextState();
            else m.RequestAction(s.action);
            std::vector<std::string> path, expected;
            const int32_t made = int32_t(m.TransitionCount() - before);
            for (int32_t e = m.HistoryCount() - std::min(made, m.HistoryCount()); e < m.HistoryCount(); ++e)
                path.push_back(PlayerStateMachine::GetStateName(m.HistoryAt(e)->to));
            for (int32_t to : s.path) expected.push_back(PlayerStateMachine::GetStateName(to));
            EXPECT_EQ(path, expected);
            EXPECT_STREQ(PlayerStateMachine::GetStateName(m.GetState()), PlayerStateMachine::GetStateName(s.at));
            if (::testing::Test::HasFailure()) return;
        }
    }
};

ControllerWords W() { return PlayerControllerWords(); }
RecordedWaterPowers& Powers() { return g_walk->powers; }

}  // namespace

TEST_F(PlayerTableWalk, OnFootThePistolIsDrawnAimedFiredAndHolstered) {
    Run({"draw, aim, fire, holster",
         kStateDefault,
         nullptr,
         {
             // 214 lets the draw start and is not yet drawn; 437 is drawn.
             {214, nullptr, kActionHolster, {kStateStoodWeaponDraw}, kStateStoodWeaponDraw},
             {437, nullptr, kSettle, {kStateStoodWeaponIsDrawn}, kStateStoodWeaponIsDrawn},
             {kKeep, nullptr, kActionStartAiming, {kStateStoodWeaponStartAiming}, kStateStoodWeaponStartAiming},
             {45, nullptr, kSettle, {kStateStoodWeaponAiming}, kStateStoodWeaponAiming},
             // The shot of the pistol's plain ammunition does not wait for a charge.
             {kKeep, nullptr, kActionFire,
              {kStateStoodWeaponFireWaitForCharge, kStateStoodWeaponFire, kStateStoodWeaponAiming},
              kStateStoodWeaponAiming},
             {kKeep, nullptr, kActionStopAiming, {kStateStoodWeaponStopAiming, kStateStoodWeaponIsDrawn},
              kStateStoodWeaponIsDrawn},
             {kKeep, nullptr, kActionQuickslotChange, {kStateStoodWeaponHolster}, kStateStoodWeaponHolster},
             {0, nullptr, kSettle, {kStateDefault}, kStateDefault},
         }});
}

// A shot without aiming is a potshot: it waits for the draw and the potshot timer, fires, and idles until the
// potshot's idle timer runs out; the weapon's frame counts both down.
TEST_F(PlayerTableWalk, OnFootAShotWithoutAimingIsAPotshot) {
    Run({"potshot",
         kStateStoodWeaponIsDrawn,
         [] { g_walk->HoldPistol(); },
         {
             {437, nullptr, kActionFire, {kStateStoodWeaponDrawAndFire}, kStateStoodWeaponDrawAndFire},
             {kKeep, nullptr, kSettle, {}, kStateStoodWeaponDrawAndFire},
             // The plain rounds do not wait for a charge; the potshot idles until its idle timer runs out.
             {kKeep, [] { g_Player.UpdateWeaponReady(0.2f); }, kSettle,
              {kStateWeaponFirePotshotWaitForCharge, kStateWeaponFirePotshot, kStateWeaponIdlePotshot},
              kStateWeaponIdlePotshot},
             {kKeep, [] { g_Player.UpdateWeaponReady(0.5f); }, kSettle, {}, kStateWeaponIdlePotshot},
             {kKeep, [] { g_Player.UpdateWeaponReady(0.6f); }, kSettle,
              {kStateWeaponStopPotshot, kStateStoodWeaponIsDrawn}, kStateStoodWeaponIsDrawn},
         }});
}

TEST_F(PlayerTableWalk, ThePowersAreRaisedChargedFiredAndBackfire) {
    Run({"maelstrom",
         kStateStoodWeaponIsDrawn,
         [] {
             g_walk->HoldPistol();
             RecordedWaterPowers& p = Powers();
             p.enabled = 1;
             p.power = 1;
             p.energy = 1.0f;
             p.settings[1] = {2.0f, 1.0f, 0.2f, 0.5f};
         },
         {
             {0, nullptr, kActionToggleWaterPowers, {kStateWaterPowerToggle, kStateWaterPowers}, kStateWaterPowers},
             {kKeep, nullptr, kActionWaterPowerCharge, {kStateWaterPowerMaelstromStart},
              kStateWaterPowerMaelstromStart},
             // At power level 0 the charge waits; a fire makes it a one-shot.
             {kKeep, nullptr, kActionWaterPowerCharge, {kStateWaterPowerMaelstromPrecharging},
              kStateWaterPowerMaelstromPrecharging},
             {kKeep, nullptr, kActionWaterPowerFire,
              {kStateWaterPowerMaelstromOneShotStart, kStateWaterPowerMaelstromOneShot,
               kStateWaterPowerMaelstromActivateNormalFire, kStateWaterPowerMaelstromActivateRecovery,
               kStateWaterPowerMaelstromEnd, kStateWaterPowers},
              kStateWaterPowers},
             // At level 1 the charge runs on, overloads and backfires.
             {kKeep, [] { Powers().level = 1; }, kActionWaterPowerCharge, {kStateWaterPowerMaelstromStart},
              kStateWaterPowerMaelstromStart},
             {kKeep, nullptr, kActionWaterPowerCharge,
              {kStateWaterPowerMaelstromPrecharging, kStateWaterPowerMaelstromCharging},
              kStateWaterPowerMaelstromCharging},
             {kKeep, [] { Powers().overload = 0.5f; }, kActionStartAiming, {kStateWaterPowerMaelstromOverloading},
              kStateWaterPowerMaelstromOverloading},
             {kKeep, nullptr, kActionWaterPowerOverload,
              {kStateWaterPowerMaelstromPunish, kStateWaterPowerMaelstromEnd, kStateWaterPowers}, kStateWaterPowers},
         }});
}

// The column stands for as long as the trigger is held in its window (each frame raises WaterPowerCharge) and ends
// with the first frame that raises WaterPowerNoCharge.
TEST_F(PlayerTableWalk, TheColumnLastsWhileTheTriggerIsHeld) {
    Run({"typhoon held",
         kStateWaterPowers,
         [] {
             g_walk->HoldPistol();
             g_Player.remoteTargetValid = 1;
             RecordedWaterPowers& p = Powers();
             p.enabled = 1;
             p.power = 3;
             p.energy = 1.0f;
             p.settings[3] = {2.0f, 1.0f, 0.2f, 0.5f};
         },
         {
             {0, nullptr, kActionWaterPowerCharge, {kStateWaterPowerTyphoonStart}, kStateWaterPowerTyphoonStart},
             {113, nullptr, kActionWaterPowerCharge, {kStateWaterPowerTyphoonOneShotWeapon},
              kStateWaterPowerTyphoonOneShotWeapon},
             {kKeep, nullptr, kActionWaterPowerCharge, {}, kStateWaterPowerTyphoonOneShotWeapon},
             {kKeep, nullptr, kSettle, {}, kStateWaterPowerTyphoonOneShotWeapon},
             {kKeep, nullptr, kActionWaterPowerCharge, {}, kStateWaterPowerTyphoonOneShotWeapon},
             {kKeep, nullptr, kActionWaterPowerNoCharge, {kStateWaterPowerTyphoonEnd, kStateWaterPowers},
              kStateWaterPowers},
         }});
}

TEST_F(PlayerTableWalk, InWallPressThePistolAimsFiresAndIsPutAway) {
    Run({"wall press with the pistol",
         kStateStoodWeaponIsDrawn,
         [] { g_walk->HoldPistol(); },
         {
             // 54 presses against the wall; 58 is the cover idle with the pistol, 82 its aim.
             {54, nullptr, kSettle, {kStateWallPressStartWithWeapon}, kStateWallPressStartWithWeapon},
             {58, nullptr, kSettle, {kStateWallPressWeaponIsDrawn}, kStateWallPressWeaponIsDrawn},
             {kKeep, nullptr, kActionStartAiming, {kStateWallPressWeaponStartAiming, kStateWallPressWeaponAiming},
              kStateWallPressWeaponAiming},
             {82, nullptr, kActionFire, {kStateWallPressWeaponFire, kStateWallPressWeaponAiming},
              kStateWallPressWeaponAiming},
             {kKeep, nullptr, kActionStopAiming, {kStateWallPressWeaponStopAiming, kStateWallPressWeaponIsDrawn},
              kStateWallPressWeaponIsDrawn},
             // Leaving cover with the pistol drawn.
             {0, nullptr, kSettle, {kStateWallPressStopWithWeapon, kStateStoodWeaponIsDrawn}, kStateStoodWeaponIsDrawn},
         }});
}

TEST_F(PlayerTableWalk, FromStandingToTreadwaterToUnderwaterAndBack) {
    Run({"stand, tread, dive, stand",
         kStateStoodWeaponIsDrawn,
         [] { g_walk->HoldPistol(); },
         {
             {437, [] { g_walk->log.waterDepth = -2.0f, W().waterDepth = 0.5f; }, kSettle,
              {kStateStoodWeaponToTreadwaterWeapon, kStateTreadwaterWeaponIsDrawn}, kStateTreadwaterWeaponIsDrawn},
             {8, [] { W().surfaceOffset = 1.0f; }, kSettle,
              {kStateTreadwaterWeaponToUnderwaterWeapon, kStateUnderwaterWeaponIsDrawn}, kStateUnderwaterWeaponIsDrawn},
             {492, [] { g_walk->log.waterDepth = 0.0f, W().waterDepth = 0.1f, W().surfaceOffset = -0.5f; }, kSettle,
              {kStateUnderwaterWeaponToStoodWeapon, kStateStoodWeaponIsDrawn}, kStateStoodWeaponIsDrawn},
         }});
}

TEST_F(PlayerTableWalk, ACutsceneStartsAndEnds) {
    Run({"cutscene",
         kStateDefault,
         nullptr,
         {
             // The context check moves the machine; the next frame settles it.
             {0, [] { W().sequenceControl = 1, g_Player.sequenceMovedPlayer = 1; }, kSettle, {}, kStateCutsceneStart},
             {kKeep, nullptr, kSettle, {kStateCutsceneIdle}, kStateCutsceneIdle},
             {kKeep, nullptr, kSettle, {}, kStateCutsceneIdle},
             {kKeep, [] { W().sequenceControl = 0; }, kSettle, {kStateCutsceneEnd, kStateDefault}, kStateDefault},
         }});
}

TEST_F(PlayerTableWalk, AHackingGameIsEnteredAndLeft) {
    Run({"hacking game",
         kStateDefault,
         // The game runs (mode 1) once it is started.
         [] { g_PlayerServices.startHackingGame = [] { HackingGame.mode = 1; }; },
         {
             {0, nullptr, kActionZEPTHackGame, {kStateHackingGameEnterIdle, kStateHackingGameActiveIdle},
              kStateHackingGameActiveIdle},
             {kKeep, nullptr, kSettle, {}, kStateHackingGameActiveIdle},
             // The game ends without success: the device closes and the player stands.
             {kKeep, [] { HackingGame.mode = 5; }, kSettle,
              {kStateHackingGameExitIdle, kStateClosingZeptIdle, kStateDefault}, kStateDefault},
         }});
}

TEST_F(PlayerTableWalk, ClimbingWithThePistolGoesThroughAbort) {
    Run({"climb with the pistol",
         kStateStoodWeaponIsDrawn,
         [] { g_walk->HoldPistol(); },
         {
             {0, [] { W().flags = kCharacterFlagClimbing; }, kSettle, {}, kStateAbort},
             {kKeep, nullptr, kSettle, {kStateClimbAbortDecision, kStateClimbingWithPistol}, kStateClimbingWithPistol},
             {kKeep, [] { W().flags = 0; }, kSettle, {kStateStoodWeaponIsDrawn}, kStateStoodWeaponIsDrawn},
         }});
}

TEST_F(PlayerTableWalk, ARagdollAbortsAndRecovers) {
    Run({"ragdoll with the pistol",
         kStateStoodWeaponIsDrawn,
         [] { g_walk->HoldPistol(); },
         {
             {7, nullptr, kSettle, {}, kStateAbort},
             {kKeep, nullptr, kSettle, {kStateAbortWeaponStopDrawn, kStateRagdoll}, kStateRagdoll},
             {kKeep, nullptr, kSettle, {}, kStateRagdoll},
             {0, nullptr, kSettle, {kStateRestoreWeaponIsDrawnFromFall, kStateStoodWeaponIsDrawn},
              kStateStoodWeaponIsDrawn},
         }});
    Run({"ragdoll empty-handed",
         kStateDefault,
         [] {
             g_walk->actor->heldItem = -1;
             g_Player.inventory.currentQuickSlot = -1;
         },
         {
             {46, nullptr, kSettle, {}, kStateAbort},
             {kKeep, nullptr, kSettle, {kStateRagdoll}, kStateRagdoll},
             {0, nullptr, kSettle, {kStateDefault}, kStateDefault},
         }});
}

// The vent byte as the frame writes it from the low-ceiling probe. In the open (the fixture's place, no ceiling over
// her) a roll is the ordinary roll and a standing holster gives the chase camera back; under a low ceiling the roll
// goes into the vent and the holster keeps the gun camera. Each walk starts from the other place's byte.
TEST_F(PlayerTableWalk, TheVentByteTurnsTheRollAndTheHolstersCamera) {
    struct Place {
        const char* what;
        uint8_t byteBefore;
        uint8_t lowCeiling;  // the probe's request; the open one comes from the probe itself
        int32_t roll;
        const char* cameraAfterHolster;
    };
    const Place places[] = {
        {"in the open", 0, 0, kStateEvasionRoll, "3rdPersonCam"},
        {"under a low ceiling", 1, 1, kStateEvasionRollIntoVent, "GunCam"},
    };
    static const Place* place = nullptr;
    for (const Place& p : places) {
        SCOPED_TRACE(p.what);
        TearDown();
        SetUp();
        place = &p;
        ASSERT_FALSE(g_Player.IsLowCeiling()) << "the fixture's place is open";
        const auto fill = [] {
            W().outOfVent = place->byteBefore;
            g_Player.characterInput.ClearFrame();
            g_Player.FillCharacterInput(0.0f, 0.0f, 0.0f, 0.0f, false);
            if (place->lowCeiling) g_Player.characterInput.lowCeiling = 1;
            WritePlayerVentByte();
        };
        // 139 is the character's roll (not the pistol's, 143 to 146).
        Run({"roll", kStateDefault, fill, {{139, nullptr, kSettle, {kStateEvasionRollDecision, p.roll}, p.roll}}});
        Run({"draw and holster",
             kStateDefault,
             fill,
             {
                 {214, nullptr, kActionHolster, {kStateStoodWeaponDraw}, kStateStoodWeaponDraw},
                 {437, nullptr, kSettle, {kStateStoodWeaponIsDrawn}, kStateStoodWeaponIsDrawn},
                 // 437 is a holster done: she stands again at once.
                 {kKeep, nullptr, kActionQuickslotChange, {kStateStoodWeaponHolster, kStateDefault}, kStateDefault},
             }});
        const ZWCameraObject* camera = GetCurrentGameCamera(*map);
        EXPECT_STREQ(camera ? camera->GetName() : "", p.cameraAfterHolster);
    }
    place = nullptr;
}
