// The frame's input into requests, the ammunition cycle and the per-frame update's stops, on the stand-in player
// with a machine whose every state accepts every action (so each raised request is one history entry).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/engine_frame.h"
#include "app/input.h"
#include "app/core/console_handler.h"
#include "player/player_input.h"
#include "tests/player/player_test_support.h"

namespace {

PlayerTables AcceptAllTables() {
    static std::vector<PlayerTransitionRow> rows;
    if (rows.empty()) {
        for (int32_t from = -1; from < kPlayerMachineActions; ++from)
            for (int32_t key = 0; key < kPlayerMachineActions; ++key)
                rows.push_back(PlayerTransitionRow{from < 0 ? 0 : 100 + from, key, 100 + key, {}});
    }
    return PlayerTables{nullptr, 0, rows.data(), int32_t(rows.size())};
}

class PlayerInputTest : public PlayerFixture {
public:
    void SetUp() override {
        PlayerFixture::SetUp();
        g_InputActionMap.Reset();
        InputClearDeviceState();
        std::memset(PadStates, 0, sizeof PadStates);
        ASSERT_EQ(CreatePlayerActionSets(), 1);
        g_PlayerStateMachine.BuildTables(AcceptAllTables());
        g_PlayerStateMachine.Reset();
        g_Player.fireEnable = 1;
    }
    void TearDown() override {
        g_PlayerStateMachine.BuildTables(GamePlayerTables());
        g_InputActionMap.Reset();
        std::memset(PadStates, 0, sizeof PadStates);
        PlayerFixture::TearDown();
    }
    static void SetState(int32_t position, int32_t action, int32_t state) {
        g_InputActionMap.Set(PlayerActionSetNumber(position))->bindings[action].state = state;
    }
    // The actions raised, by name, in order.
    static std::string Raised() {
        std::string s;
        const PlayerStateMachine& m = g_PlayerStateMachine;
        for (int32_t i = 0; i < m.HistoryCount(); ++i)
            s += std::string(s.empty() ? "" : " ") + PlayerStateMachine::GetActionName(m.HistoryAt(i)->action);
        return s;
    }
};

struct InputCase {
    const char* name;
    int32_t scheme;
    std::vector<std::pair<int32_t, int32_t>> states;  // InGame action, state
    void (*setup)();
    const char* raised;
};

const InputCase kInputCases[] = {
    {"idle", 0, {}, nullptr, "StopAiming WaterPowerNoCharge"},
    {"aim pressed", 0, {{kInAiming, kActionPressed}}, nullptr, "StartAiming WaterPowerNoCharge"},
    {"aim held", 1, {{kInAiming, kActionHeld}}, nullptr, "StartAiming WaterPowerNoCharge"},
    {"aim ignored while the powers key is down", 0,
     {{kInAiming, kActionHeld}, {kInToggleWaterPowers, kActionHeld}}, nullptr, "WaterPowerNoCharge"},
    {"pad toggle on its press", 0, {{kInToggleWaterPowers, kActionPressed}}, nullptr,
     "ToggleWaterPowers WaterPowerNoCharge"},
    {"keyboard toggle while held without the powers", 1, {{kInToggleWaterPowers, kActionHeld}}, nullptr,
     "ToggleWaterPowers WaterPowerNoCharge"},
    {"keyboard toggle drops the powers on release", 1, {{kInToggleWaterPowers, kActionReleased}},
     [] { g_Player.modeFlags |= kModeWaterPowers; }, "StopAiming ToggleWaterPowers WaterPowerNoCharge"},
    {"keyboard toggle kept while the power is held", 1,
     {{kInToggleWaterPowers, kActionUp}, {kInWaterPower, kActionHeld}},
     [] { g_Player.modeFlags |= kModeWaterPowers; }, "StopAiming WaterPowerNoCharge"},
    {"fire held with the gate open", 0, {{kInActivateItem, kActionHeld}}, nullptr,
     "StopAiming Fire WaterPowerNoCharge"},
    {"no fire while venting", 0, {{kInActivateItem, kActionPressed}}, [] { g_Player.ventEndTime = int32_t(GameTicks.load()) + 300; },
     "StopAiming WaterPowerNoCharge"},
    {"no fire before the refire time", 0, {{kInActivateItem, kActionHeld}}, [] { g_Player.fireEnable = 0; },
     "StopAiming WaterPowerNoCharge"},
    {"no sticky device fire while forced", 0, {{kInActivateItem, kActionHeld}},
     [] {
         g_Player.actor->m_iAmmoKind = 7;
         g_Player.ammoForcedAvailable = 1;
     },
     "StopAiming WaterPowerNoCharge"},
    {"charged shot released", 0, {{kInActivateItem, kActionReleased}},
     [] { g_PlayerStateMachine.words[kWordChargedShotPending] = 1; },
     "StopAiming FireChargedShot WaterPowerNoCharge"},
    {"released without a pending charge", 0, {{kInActivateItem, kActionReleased}}, nullptr,
     "StopAiming WaterPowerNoCharge"},
    {"after a paused frame", 0, {}, [] { FrontEndWords.pausedLastFrame = 1; },
     "ForceCancelChargedShot StopAiming WaterPowerNoCharge"},
    {"sprint, tase, reload, secondary and cancel", 0,
     {{kInSprint, kActionHeld}, {kInTase, kActionPressed}, {kInReload, kActionPressed},
      {kInWPSecondary, kActionPressed}, {kInCancelZEPT, kActionPressed}},
     nullptr, "StopAiming WaterPowerSecondry Reload CancelZEPT Sprint Tase WaterPowerNoCharge"},
    {"trigger inside the window charges", 0, {},
     [] {
         PadStates[0].attached = 1;
         PadStates[0].buttons[kPadLeftTrigger] = 128;  // the powers' trigger
         g_Player.remoteTargetValid = 1;
         g_Player.modeFlags |= kModeRemoteTarget;
     },
     "StopAiming WaterPowerCharge"},
    {"trigger without a remote target is no pressure", 0, {},
     [] {
         PadStates[0].attached = 1;
         PadStates[0].buttons[kPadLeftTrigger] = 128;  // the powers' trigger
         g_Player.modeFlags |= kModeRemoteTarget;
     },
     "StopAiming WaterPowerNoCharge"},
    {"suppressed input raises nothing", 0, {{kInAiming, kActionPressed}, {kInActivateItem, kActionHeld}},
     [] { FrontEndWords.inputSuppressFrames = 2; }, ""},
};

TEST_F(PlayerInputTest, FrameInputRaisesTheRequestsOfTheTable) {
    for (const InputCase& c : kInputCases) {
        SCOPED_TRACE(c.name);
        g_PlayerStateMachine.Reset();
        FrontEndWords = {};
        g_Player.ResetRecord();
        g_Player.actor = actor;
        g_Player.fireEnable = 1;
        std::memset(PadStates, 0, sizeof PadStates);
        g_InputActionMap.SetControlScheme(c.scheme);
        for (int32_t a = 0; a < kInGameActionCount; ++a) SetState(kSetInGame, a, kActionUp);
        for (const auto& [action, state] : c.states) SetState(kSetInGame, action, state);
        if (c.setup) c.setup();
        g_Player.HandleInput(1.0f / 30.0f);
        EXPECT_EQ(Raised(), c.raised);
    }
}

TEST_F(PlayerInputTest, ThePowersFireOnceChargedAndHearTheAimStart) {
    powers.power = 1;
    powers.settings[1].chargeTime = 1.0f;
    powers.charge = 0.5f;
    SetState(kSetInGame, kInAiming, kActionPressed);
    g_Player.HandleInput(1.0f / 30.0f);
    EXPECT_EQ(Raised(), "StartAiming WaterPowerFire");
    EXPECT_EQ(g_Player.waterPowerInput.aimState, kActionPressed);
    EXPECT_EQ(g_Player.waterPowerInput.aimStarted, 1);
}

TEST_F(PlayerInputTest, AssignWaterPowerStepsThroughThePowersWhileRaised) {
    powers.enabled = 1;
    const struct { int32_t from; uint32_t mode; int32_t to; } rows[] = {
        {1, kModeWaterPowers, 2}, {3, kModeWaterPowers, 4}, {4, kModeWaterPowers, 1},
        {kWaterPowerNone, kModeWaterPowers, 1}, {2, 0, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.from);
        powers.power = r.from;
        g_Player.modeFlags = r.mode;
        SetState(kSetInGame, kInAssignWaterPower, kActionPressed);
        g_Player.HandleInput(1.0f / 30.0f);
        EXPECT_EQ(powers.power, r.to);
    }
    // Held, it does not step again.
    powers.power = 1;
    g_Player.modeFlags = kModeWaterPowers;
    SetState(kSetInGame, kInAssignWaterPower, kActionHeld);
    g_Player.HandleInput(1.0f / 30.0f);
    EXPECT_EQ(powers.power, 1);
}

TEST_F(PlayerInputTest, RefusedActionsReachTheHudOnce) {
    GiveItems(false);
    powers.enabled = 1;
    PlayerStateMachine& m = g_PlayerStateMachine;
    m.words[kWordPistolRefused] = m.words[kWordWaterPowersRefused] = m.words[kWordZeptRefused] = 1;
    g_Player.HandleInput(0.0f);
    g_Player.HandleInput(0.0f);
    const std::vector<std::string> hud = {"flash\\hud_fullscreen PistolUnavailable",
                                          "flash\\hud_fullscreen WPUnavailable",
                                          "flash\\hud_fullscreen ZeptUnavailable"};
    EXPECT_EQ(log.calls, hud);
    // Without the pistol and with the powers disabled only the device's notice shows.
    log.calls.clear();
    g_Player.inventory.Clear(&g_Player);
    powers.enabled = 0;
    m.words[kWordPistolRefused] = m.words[kWordWaterPowersRefused] = m.words[kWordZeptRefused] = 1;
    g_Player.HandleInput(0.0f);
    EXPECT_EQ(log.calls, std::vector<std::string>{"flash\\hud_fullscreen ZeptUnavailable"});
    EXPECT_EQ(m.words[kWordPistolRefused] | m.words[kWordWaterPowersRefused], 0);
}

TEST_F(PlayerInputTest, TheActionSetsExistByPositionWithTheRemoteDeviceSet) {
    for (int32_t p = 0; p < kPlayerActionSetCount; ++p) {
        SCOPED_TRACE(p);
        EXPECT_NE(PlayerActionSetNumber(p), 0);
        EXPECT_STREQ(g_InputActionMap.GetActionSetName(PlayerActionSetNumber(p)), PlayerActionSetName(p));
    }
    const int remote = PlayerActionSetNumber(kSetRemoteDevice);
    EXPECT_EQ(FindInputActionByName(remote, "Look", &g_InputActionMap), 0);
    EXPECT_EQ(FindInputActionByName(remote, "TriggerRemoteDevice", &g_InputActionMap), 1);
    EXPECT_EQ(FindInputActionByName(PlayerActionSetNumber(kSetInGame), "TriggerDynamicDevice2", &g_InputActionMap),
              kInTriggerDynamicDevice2);
    // A second creation keeps the sets.
    EXPECT_EQ(CreatePlayerActionSets(), 1);
    EXPECT_EQ(PlayerActionSetNumber(kSetMiniMap), remote + (kSetMiniMap - kSetRemoteDevice));
    EXPECT_EQ(PlayerActionState(kSetInGame, kInGameActionCount), kActionInvalid);
}

TEST_F(PlayerInputTest, TheControlSchemeFollowsTheDeviceLastUsed) {
    g_InputActionMap.SetControlScheme(0);
    g_InputActionMap.mouseDx = 4;
    UpdateControlScheme();
    EXPECT_EQ(g_InputActionMap.controlScheme, 1);
    g_InputActionMap.mouseDx = 0;
    PadStates[0].attached = 1;
    g_InputActionMap.padIdleTime[0] = 0.0f;
    UpdateControlScheme();
    EXPECT_EQ(g_InputActionMap.controlScheme, 0);
}

// --- Ammunition ---

struct CycleCase {
    const char* name;
    int32_t current;
    int32_t backwards;
    std::vector<int32_t> stocked;  // kinds with rounds
    int32_t next;                  // 9 none
    std::vector<int32_t> switched = {};  // kinds the weapon's per-kind switches make selectable without rounds
};

const CycleCase kCycleCases[] = {
    {"forwards to the next stocked kind", 1, 0, {2, 3}, 2},
    {"backwards wraps from 1 to 8", 1, 1, {8, 3}, 8},
    {"forwards wraps from 8 to 1, never 0", 8, 0, {0, 1}, 1},
    {"kinds 4 and 6 are passed over", 3, 0, {4, 5, 6}, 5},
    {"only the current kind: none", 2, 0, {2}, 9},
    {"kind 0 (the pistol's own, no clip needed) is never offered", 0, 1, {}, 9},
    {"a switched kind without rounds", 1, 0, {3}, 2, {2}},
};

TEST_F(PlayerInputTest, AmmunitionCyclesOverTheSelectableKinds) {
    GiveItems(true);
    actor->m_iWeaponKind = 7;
    for (const CycleCase& c : kCycleCases) {
        SCOPED_TRACE(c.name);
        for (int32_t& s : g_Player.inventory.stock) s = 0;
        for (int32_t k : c.stocked) g_Player.inventory.stock[k] = 5;
        uint8_t* switches = g_Player.inventory.entries[g_Player.inventory.quickSlots[0]].switches;
        std::memset(switches, 0, Inventory::kAmmoKinds);
        for (int32_t k : c.switched) switches[k] = 1;
        // Every kind has the pistol's definition (a clip of 12), so rounds decide.
        for (int32_t& d : g_Player.ammoModeDefs) d = 0;
        actor->m_iAmmoKind = c.current;
        EXPECT_EQ(g_Player.GetNextAmmoMode(c.backwards), c.next);
        EXPECT_EQ(g_Player.CycleAmmoMode(c.backwards), c.next != 9);
        EXPECT_EQ(actor->m_iAmmoKind, c.next == 9 ? c.current : c.next);
    }
}

TEST_F(PlayerInputTest, CycleAmmoInputSwitchesAndHolstersAndScriptsSelectKindsZeroToEightOnly) {
    GiveItems(true);
    actor->m_iWeaponKind = 7;
    for (int32_t& d : g_Player.ammoModeDefs) d = 0;
    g_Player.inventory.stock[2] = 3;
    actor->m_iAmmoKind = 1;
    g_InputActionMap.SetControlScheme(1);
    SetState(kSetInGame, kInCycleAmmo, kActionPressed);
    KeyboardState[0xCB] = 1;  // the left arrow: x = -1
    g_Player.HandleInput(0.0f);
    KeyboardState[0xCB] = 0;
    EXPECT_EQ(actor->m_iAmmoKind, 2);  // x -1 is the flag 0: forwards
    EXPECT_EQ(g_Player.ammoSwitchRequest, 1);
    EXPECT_EQ(Raised(), "StopAiming WaterPowerNoCharge Holster");

    // A kind without a definition slot is refused; a selectable one is taken.
    EXPECT_EQ(g_Player.SelectAmmoKind(9), 0);
    EXPECT_EQ(g_Player.SelectAmmoKind(-1), 0);
    EXPECT_EQ(g_Player.SelectAmmoKind(5), 0);  // no rounds
    g_Player.ammoModeDefs[0] = -1;
    EXPECT_EQ(g_Player.SelectAmmoKind(0), 1);  // no definition: fires without ammunition
    EXPECT_EQ(actor->m_iAmmoKind, 0);
}

// --- The per-frame update ---

class PlayerUpdateTest : public PlayerInputTest {};

TEST_F(PlayerUpdateTest, FreezeNoActorAndWorldNotReadyStopWhereTheyShould) {
    const int32_t savedReady = WorldReadyFlag;
    struct Stop {
        const char* name;
        void (*setup)(CActor*);
        bool countdownRan, cameraRan, inputRan;
    };
    const Stop stops[] = {
        {"whole frame", [](CActor*) {}, true, true, true},
        {"frozen", [](CActor*) { FrontEndWords.playerFreeze = 1; }, false, false, false},
        {"no actor", [](CActor*) { g_Player.actor = nullptr; }, true, false, false},
        {"world not ready", [](CActor*) { WorldReadyFlag = 0; }, true, false, false},
        {"dead: the input runs, the use timeout does not",
         [](CActor* a) {
             a->m_fHealth = 0.0f;
             g_Player.lastUseInputTime = 77;
         },
         true, true, true},
    };
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.name);
        g_PlayerStateMachine.Reset();
        FrontEndWords = {};
        WorldReadyFlag = 1;
        g_Player.ResetRecord();
        g_Player.actor = actor;
        actor->m_fHealth = 1.0f;
        g_Player.timedValue = 1;
        g_Player.timedValueLeft = g_Player.timedValueTotal = 2.0f;
        g_Player.cameraForward = Vec4{0, 0, 0, 0};
        s.setup(actor);
        g_Player.Update(3.0f);
        EXPECT_EQ(g_Player.timedValueLeft < 2.0f, s.countdownRan);
        EXPECT_EQ(g_Player.cameraForward.x == 1.0f, s.cameraRan);  // no camera: (1, 0, 0)
        EXPECT_EQ(g_PlayerStateMachine.HistoryCount() > 0, s.inputRan);
    }
    EXPECT_EQ(g_Player.lastUseInputTime, 77);
    WorldReadyFlag = savedReady;
}

TEST_F(PlayerUpdateTest, TheUseTimeoutLowersTheRaisedWeapon) {
    const int32_t savedReady = WorldReadyFlag;
    WorldReadyFlag = 1;
    g_Player.modeFlags |= kModeWeaponRaised;
    g_Player.lastUseInputTime = 1;
    GameTicks = 600;
    g_Player.Update(1.0f);
    EXPECT_EQ(g_Player.modeFlags & kModeWeaponRaised, 0u);
    SetState(kSetInGame, kInActivateItem, kActionHeld);
    g_Player.Update(1.0f);
    EXPECT_EQ(g_Player.lastUseInputTime, 600);
    GameTicks = 0;
    WorldReadyFlag = savedReady;
}

}  // namespace

namespace {

TEST(PlayerAmmoConsole, AnUnreadableTrailSpacingIsRefusedAndKept) {
    ASSERT_EQ(RunConsoleLine(0, "qenta.bullettrailspacing 2.5"), 1);
    EXPECT_FLOAT_EQ(g_BulletTrailSpacing, 2.5f);
    RunConsoleLine(0, "qenta.bullettrailspacing fast");
    EXPECT_FLOAT_EQ(g_BulletTrailSpacing, 2.5f);
    RunConsoleLine(0, "qenta.bullettrailspacing 1");
    RunConsoleLine(0, "qenta.infiniteammo 1");
    EXPECT_EQ(g_InfiniteAmmo, 1);
    RunConsoleLine(0, "qenta.infiniteammo 0");
    EXPECT_EQ(g_InfiniteAmmo, 0);
}

}  // namespace
