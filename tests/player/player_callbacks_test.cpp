#include "player/player_callbacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input.h"
#include "game/game_flow.h"
#include "camera/camera_object.h"
#include "player/player_input.h"
#include "tests/player/player_test_support.h"
#include "world/map.h"

namespace {

class CallbackTest;
CallbackTest* g_test = nullptr;

// The demo act with the game's cameras and the free camera current, so that every switch shows.
class CallbackTest : public PlayerMapFixture {
public:
    void SetUp() override {
        PlayerMapFixture::SetUp();
        GiveItems(false);
        g_Player.inventory.stock[0] = 12;
        PadVibrationRequests = 0;
        g_test = this;
    }
    void TearDown() override {
        g_test = nullptr;
        PlayerMapFixture::TearDown();
    }
    std::string Camera() {
        const ZWCameraObject* c = GetCurrentGameCamera(*map);
        return c ? c->GetName() : "";
    }
    void HoldPistol(int loaded) {
        g_Player.inventory.currentQuickSlot = 0;
        actor->heldItem = g_Player.inventory.quickSlots[0];
        g_Player.inventory.entries[0].loaded[0] = uint8_t(loaded);
    }
};

ControllerWords W() { return PlayerControllerWords(); }

struct CallbackCase {
    const char* name;
    PlayerStateCallback callback;
    int32_t state;              // the character's behaviour state
    void (*setup)();
    std::vector<int32_t> requests;  // the behaviour states requested, in order
    const char* camera;         // the camera current afterwards ("NetCam": none was switched to)
    int32_t mode;               // the controller's mode word afterwards
};
#define C(name) #name, PlayerCallbacks::name

const CallbackCase kCases[] = {
    // Drawing the pistol: standing, moving (nothing asked, no turn), at the surface and under water.
    {C(DrawPistol), 0, nullptr, {166}, "GunCam", 0},
    {C(DrawPistol), 1, nullptr, {166}, "GunCam", 0},
    {C(DrawPistol), 45, nullptr, {}, "GunCam", 0},
    {C(DrawPistol), 8, nullptr, {529}, "GunCam", 0},
    {C(DrawPistol), 10, nullptr, {316}, "GunCam", 0},
    {C(DrawAndAim), 1, nullptr, {586}, "GunCam", 0},
    {C(DrawAndFire), 436, nullptr, {139}, "GunCam", 0},
    {C(DrawAndFire), 0, nullptr, {494}, "GunCam", 0},
    {C(DrawAndAim), 10, [] { W().mode = 2; }, {524}, "GunCam", 2},
    {C(DrawAndFire), 8, nullptr, {530}, "GunCam", 0},
    {C(DrawAndFire), 0, [] { W().flags = kCharacterFlagClimbing; }, {554}, "GunCam", 0},
    {C(DrawThrowable), 0, nullptr, {0}, "NetCam", 0},
    {C(DrawWithoutChange), 2, nullptr, {171}, "GunCam", 0},
    {C(DrawWithoutChange), 48, nullptr, {292}, "GunCam", 0},
    {C(DrawWithoutChange), 0, nullptr, {75}, "GunCam", 0},
    {C(StartAiming), 356, nullptr, {586}, "GunCam", 0},
    // Holstering and stopping: the standing six, the toggle off (no variable 3); in the open the chase camera comes
    // back, in a vent (the byte 0) the gun camera stays.
    {C(HolsterPistol), 0, nullptr, {165}, "3rdPersonCam", 0},
    {C(HolsterPistol), 45, nullptr, {165}, "3rdPersonCam", 0},
    {C(HolsterPistol), 45, [] { g_test->character.stanceToggle = 0.0f; }, {527}, "3rdPersonCam", 0},
    {C(HolsterPistol), 0, [] { W().outOfVent = 0; }, {165}, "GunCam", 0},
    {C(StopPotshot), 45, [] { g_test->character.stanceToggle = 0.0f; }, {527}, "NetCam", 0},
    {C(StopAiming), 45, nullptr, {165}, "NetCam", 0},
    {C(StopAiming), 496, nullptr, {207}, "NetCam", 0},
    {C(StopAiming), 510, nullptr, {}, "NetCam", 0},
    {C(StopAiming), 0, nullptr, {72}, "NetCam", 0},
    {C(AbortPistolAim), 496, nullptr, {207}, "NetCam", 0},
    {C(CatGripStartAim), 0, nullptr, {554}, "GunCam", 0},
    {C(CatGripStopAim), 0, nullptr, {72}, "3rdPersonCam", 0},
    {C(ChangeItemWithPistol), 0, nullptr, {72}, "NetCam", 0},
    {C(StartCatGripPotshot), 0, nullptr, {554}, "GunCam", 0},
    {C(StartAimFromPotshot), 473, nullptr, {524}, "NetCam", 0},
    {C(StartAimFromPotshot), 0, nullptr, {}, "NetCam", 0},
    {C(StartPotshot), 0, nullptr, {140}, "NetCam", 0},
    {C(StartPotshotCharge), 0, nullptr, {530}, "NetCam", 0},
    {C(StartUnderwaterPotshotCharge), 0, nullptr, {530, 318}, "NetCam", 0},
    // Reloads: at rest, from the aim at rest (548), and climbing (nothing asked).
    {C(StartReload), 0, [] { g_test->HoldPistol(5); }, {108}, "NetCam", 0},
    {C(StartReload), 45, [] { g_test->HoldPistol(5); }, {548}, "NetCam", 0},
    {C(StartReload), 0, [] { g_test->HoldPistol(5), W().flags = kCharacterFlagClimbing; }, {}, "NetCam", 0},
    {C(UnderwaterCycleAmmo), 0, [] { g_test->HoldPistol(5); }, {108}, "NetCam", 0},
    {C(UnderwaterCycleAmmo), 0, [] { g_test->HoldPistol(0); }, {}, "NetCam", 0},
    // The taser on land and in water.
    {C(StartTaser), 0, nullptr, {140}, "NetCam", 0},
    {C(StartTaser), 10, [] { W().mode = 2; }, {318}, "NetCam", 2},
    {C(EndTaser), 0, nullptr, {72}, "NetCam", 0},
    {C(EndTaser), 10, [] { W().mode = 2; }, {317}, "NetCam", 2},
    {C(EndTaser), 8, [] { W().mode = 1; }, {529}, "NetCam", 1},
    // The water powers.
    {C(EndTyphoon), 0, nullptr, {561}, "NetCam", 0},
    {C(MaelstromActivate), 0, nullptr, {173}, "NetCam", 0},
    {C(MaelstromOneShot), 0, nullptr, {173}, "NetCam", 0},
    {C(PowerPunish), 0, nullptr, {174}, "NetCam", 0},
    {C(PowerToggleStopAim), 0, nullptr, {0}, "NetCam", 0},
    {C(StartPowerOverload), 0, nullptr, {175}, "NetCam", 0},
    {C(TyphoonActivateNormal), 0, nullptr, {174}, "NetCam", 0},
    {C(TyphoonActivateOverload), 0, nullptr, {176}, "NetCam", 0},
    {C(ThrowPower), 0, nullptr, {173}, "NetCam", 0},
    {C(StartTyphoon), 0, nullptr, {594}, "NetCam", 0},
    {C(AbortAllPowers), 0, nullptr, {}, "3rdPersonCam", 0},
    {C(RagdollToPowers), 0, nullptr, {}, "GunCam", 0},
    {C(PowerClimb), 0, nullptr, {}, "3rdPersonCam", 0},
    // The water brace and the stance changes between land and water.
    {C(EnterWaterBrace), 0, nullptr, {391}, "NetCam", 0},
    {C(LeaveWaterBrace), 0, nullptr, {72}, "NetCam", 0},
    {C(StoodToTreadwater), 0, nullptr, {556}, "NetCam", 1},
    {C(WaterToStood), 0, [] { W().mode = 2; }, {555}, "NetCam", 0},
    {C(SurfaceToStand), 0, [] { W().mode = 1; }, {0}, "NetCam", 0},
    {C(ToTreadwaterPistol), 0, nullptr, {529}, "NetCam", 1},
    {C(ToUnderwaterPistol), 0, nullptr, {393}, "NetCam", 2},
    {C(StoodAimToTreadwater), 0, nullptr, {529}, "NetCam", 1},
    {C(StoodAimToUnderwater), 0, nullptr, {393}, "NetCam", 2},
    {C(SetControllerMode1), 0, nullptr, {}, "NetCam", 1},
    {C(SetControllerMode2), 0, nullptr, {}, "NetCam", 2},
    {C(TreadwaterHolster), 0, nullptr, {532}, "3rdPersonCam", 0},
    {C(TreadwaterStartAim), 0, nullptr, {531}, "NetCam", 0},
    {C(TreadwaterStartPotshot), 0, nullptr, {530}, "NetCam", 0},
    {C(TreadwaterStopAim), 0, nullptr, {529}, "NetCam", 0},
    {C(TreadwaterStopPotshot), 0, nullptr, {529}, "NetCam", 0},
    {C(UnderwaterHolster), 0, nullptr, {319}, "3rdPersonCam", 0},
    {C(UnderwaterStartAim), 0, nullptr, {524}, "NetCam", 0},
    {C(UnderwaterStartPotshot), 0, nullptr, {318}, "NetCam", 0},
    {C(UnderwaterStopAim), 0, nullptr, {317}, "NetCam", 0},
    {C(UnderwaterStopPotshot), 0, nullptr, {317}, "NetCam", 0},
    // Wall press.
    {C(WallPressAbortComplete), 1, nullptr, {171}, "NetCam", 0},
    {C(WallPressAbortComplete), 0, nullptr, {139}, "NetCam", 0},
    {C(WallPressHolster), 60, nullptr, {168}, "NetCam", 0},
    {C(WallPressHolster), 0, nullptr, {}, "NetCam", 0},
    {C(WallPressToTreadwater), 82, nullptr, {5, 161}, "NetCam", 0},
    {C(WallPressToTreadwater), 0, nullptr, {161}, "NetCam", 0},
    {C(StartWallPress), 0, nullptr, {}, "GunCam", 0},
    {C(StopWallPress), 0, nullptr, {}, "3rdPersonCam", 0},
    {C(WallPressDraw), 0, nullptr, {}, "GunCam", 0},
    // The ZEPT: holstering for it, opening, closing.
    {C(HolsterForZept), 0, nullptr, {537}, "NetCam", 0},
    {C(HolsterInWaterForZept), 0, nullptr, {540}, "NetCam", 0},
    {C(OpenZept), 0, nullptr, {15}, "ZEPTCam", 0},
    {C(OpenZept), 8, nullptr, {534}, "ZEPTCam", 0},
    {C(FinishStoodHolsterForZept), 0, nullptr, {}, "ZEPTCam", 0},
    {C(StartClosingZeptIdle), 0, nullptr, {72}, "3rdPersonCam", 0},
    {C(StartClosingZeptIdle), 0, [] { W().outOfVent = 0; }, {72}, "GunCam", 0},
    {C(StartClosingZeptCombat), 0, nullptr, {72}, "GunCam", 0},
    {C(StartClosingZeptCombatInWater), 0, nullptr, {317}, "GunCam", 0},
    {C(CloseZeptForAbort), 0, nullptr, {}, "3rdPersonCam", 0},
    {C(CutsceneWeaponAbort), 0, nullptr, {}, "3rdPersonCam", 0},
    // Cameras alone.
    {C(UseChaseCamera), 0, nullptr, {}, "3rdPersonCam", 0},
    {C(UseGunCamera), 0, nullptr, {}, "GunCam", 0},
    {C(LeaveSprint), 0, nullptr, {}, "3rdPersonCam", 0},
    {C(RestorePistolFromFall), 0, nullptr, {}, "GunCam", 0},
    {C(LeaveRemoteTargetMode), 0, nullptr, {}, "3rdPersonCam", 0},
    {C(StartClimbWithPistol), 0, nullptr, {}, "3rdPersonCam", 0},
    {C(LeaveClimbWithPistol), 0, nullptr, {}, "GunCam", 0},
    {C(LeaveClimbWithPistol), 0, [] { W().flags = kCharacterFlagLadder; }, {}, "NetCam", 0},
    {C(SwimCoverBreakOff), 0, nullptr, {}, "3rdPersonCam", 0},
    {C(EnterThrowAim), 0, nullptr, {}, "GunCam", 0},
    {C(LeaveThrowAim), 0, nullptr, {}, "3rdPersonCam", 0},
    {C(StartThrowAim), 0, nullptr, {0}, "GunCam", 0},
    {C(DrawInSwimCoverAim), 0, nullptr, {}, "GunCam", 0},
};
#undef C

}  // namespace

TEST_F(CallbackTest, EveryCallbackThatAsksOrSwitchesAsksAndSwitchesAsItsRowSays) {
    for (const CallbackCase& c : kCases) {
        TearDown();
        SetUp();
        character.currentState = c.state;
        if (c.setup) c.setup();
        c.callback();
        EXPECT_EQ(log.states, c.requests) << c.name << " in behaviour state " << c.state;
        EXPECT_EQ(Camera(), c.camera) << c.name << " in behaviour state " << c.state;
        EXPECT_EQ(W().mode, c.mode) << c.name;
        EXPECT_EQ(PlayerCallbacks::FindCallback(c.name), c.callback);
    }
}

// A draw marks the pistol drawn and the quick slot 0 pending; leaving the draw selects it and tells the HUD.
TEST_F(CallbackTest, DrawingAndHolsteringSelectTheQuickSlotsAndTellTheHud) {
    PlayerCallbacks::DrawPistol();
    EXPECT_EQ(g_PlayerStateMachine.pendingQuickSlot, 0);
    EXPECT_EQ(g_PlayerStateMachine.words[kWordPistolDrawn], 1);
    PlayerCallbacks::SelectPendingQuickSlot();
    EXPECT_EQ(g_Player.inventory.currentQuickSlot, 0);
    EXPECT_EQ(g_Player.aiming, 1) << "the pistol in hand";
    EXPECT_EQ(g_PlayerStateMachine.words[kWordPistolDrawn], 0);
    PlayerCallbacks::HolsterPistol();
    PlayerCallbacks::SelectPendingQuickSlot();
    EXPECT_EQ(g_Player.inventory.currentQuickSlot, -1) << "the same slot again puts it away";
    EXPECT_EQ(g_Player.aiming, 0);
    const std::vector<std::string> expected = {"select 0", "flash\\hud_fullscreen SetSelectedQuickSlotItem 0",
                                               "put away", "flash\\hud_fullscreen SetSelectedQuickSlotItem 0"};
    EXPECT_EQ(log.calls, expected);
}

// Opening the ZEPT selects quick slot 1, opens the device with its view and enters mode 2; closing it in combat
// clears the device and goes back to the pistol's slot.
TEST_F(CallbackTest, OpeningAndClosingTheZept) {
    PlayerCallbacks::OpenZept();
    EXPECT_EQ(g_Player.inventory.currentQuickSlot, 1);
    EXPECT_EQ(g_ZeptDevice.open, 1);
    EXPECT_EQ(g_Player.zeptMode, 2);
    EXPECT_EQ(g_Player.zeptPreviousMode, 0);
    int32_t first = -1, second = -1;
    GetChaseCameraMode(first, second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    PlayerCallbacks::CloseZeptCombat();
    EXPECT_EQ(g_ZeptDevice.open, 0);
    EXPECT_EQ(g_Player.zeptMode, 0);
    EXPECT_EQ(g_Player.zeptPreviousMode, 2);
    EXPECT_EQ(g_Player.inventory.currentQuickSlot, 0);
    const std::vector<std::string> expected = {
        "select 1", "flash\\hud_fullscreen SetSelectedQuickSlotItem 1", "zept 1 1", "put away", "select 0",
        "flash\\hud_fullscreen SetSelectedQuickSlotItem 0", "flash\\hud_fullscreen SetSelectedQuickSlotItem 0"};
    EXPECT_EQ(log.calls, expected);
}

// Entering a hacking game or the block game switches that game's own action set on and play's cut-scene state; leaving
// it switches the set off again, the other game's set untouched throughout.
TEST_F(CallbackTest, TheHackingGamesSwitchTheirActionSetOnAndOff) {
    g_InputActionMap.Reset();
    ASSERT_EQ(CreatePlayerActionSets(), 1);
    const auto on = [](int32_t position) { return g_InputActionMap.IsActionSetEnabled(PlayerActionSetNumber(position)); };
    const struct Case {
        PlayerStateCallback enter, leave;
        int32_t own, other;
    } cases[] = {
        {PlayerCallbacks::EnterHackGame, PlayerCallbacks::ExitHackGame, kSetHackGame, kSetSuperBlockGame},
        {PlayerCallbacks::EnterBlockGame, PlayerCallbacks::LeaveBlockGame, kSetSuperBlockGame, kSetHackGame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        ASSERT_GT(PlayerActionSetNumber(c.own), 0);
        EXPECT_EQ(on(c.own), 0) << "created off";
        c.enter();
        EXPECT_NE(on(c.own), 0);
        EXPECT_EQ(on(c.other), 0);
        EXPECT_EQ(g_ZeptDevice.active, 1);
        c.leave();
        EXPECT_EQ(on(c.own), 0);
        EXPECT_EQ(on(c.other), 0);
        EXPECT_EQ(g_ZeptDevice.active, 0);
    }
    g_InputActionMap.Reset();
}

// The device's screens: a character's (by name) and a collectable's panel (by id) show on the device movie, the
// first with the HUD paused behind it, and move the front end to their state; without the device movie nothing
// changes, and a collectable already on its panel (or one for the HUD) goes to the HUD.
std::vector<std::string> g_screenCalls;
int32_t g_screenHudPaused = -1;
TEST_F(CallbackTest, TheDevicesScreensShowOnItsMovieOnlyWhileItIsLoaded) {
    const int32_t savedState = FrontEndState;
    g_PlayerServices.callMovie = [](const char* movie, const char*, const char* function, const char* signature,
                                    const PlayerCallValue* v, int32_t n) {
        std::string c = std::string(movie) + " " + function + " " + signature;
        for (int32_t i = 0; i < n; ++i) c += " " + (v[i].isText ? std::string(v[i].text) : std::to_string(v[i].number));
        g_screenCalls.push_back(c);
    };
    g_PlayerServices.isCollectable = [](int32_t id) { return id == 7; };
    const auto loaded = [](int32_t pauseHud) { return g_screenHudPaused = pauseHud, int32_t(1); };
    const auto absent = [](int32_t) { return g_screenHudPaused = -2, int32_t(0); };
    const struct Case {
        const char* name;
        int32_t (*service)(int32_t);
        int32_t stateBefore;
        void (*call)();
        int32_t state, hudPaused, screen;
        std::vector<std::string> calls;
    } cases[] = {
        {"character", loaded, kStatePlay, [] { g_Player.OpenNPCZept("Guard"); }, kStateZeptConversation, 1, 1,
         {"flash\\zept OpenNPCZept s Guard"}},
        {"character, no movie", absent, kStatePlay, [] { g_Player.OpenNPCZept("Guard"); }, kStatePlay, -2, 0, {}},
        {"panel", loaded, kStatePlay, [] { g_Player.ShowCollectablePanel(false, 7); }, kStateCollectablePanel, 0, 1,
         {"flash\\zept ShowCollectablePanel i 7"}},
        {"panel, no movie", absent, kStatePlay, [] { g_Player.ShowCollectablePanel(false, 7); }, kStatePlay, -2, 0, {}},
        {"panel on the HUD", loaded, kStatePlay, [] { g_Player.ShowCollectablePanel(true, 7); }, kStatePlay, -1, 0,
         {"flash\\hud_fullscreen ShowCollectablePanel i 7"}},
        {"panel already up", loaded, kStateCollectablePanel, [] { g_Player.ShowCollectablePanel(false, 7); },
         kStateCollectablePanel, -1, 0, {"flash\\hud_fullscreen ShowCollectablePanel i 7"}},
        {"not a collectable", loaded, kStatePlay, [] { g_Player.ShowCollectablePanel(false, 8); }, kStatePlay, -1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_PlayerServices.showZeptScreen = c.service;
        FrontEndState = c.stateBefore;
        g_ZeptDevice.screen = 0;
        g_ZeptDevice.panel = 5;
        g_screenHudPaused = -1;
        g_screenCalls.clear();
        c.call();
        EXPECT_EQ(FrontEndState, c.state);
        EXPECT_EQ(g_screenHudPaused, c.hudPaused);
        EXPECT_EQ(g_ZeptDevice.screen, c.screen);
        EXPECT_EQ(g_screenCalls, c.calls);
    }
    g_ZeptDevice.screen = g_ZeptDevice.panel = 0;
    FrontEndState = savedState;
}

// Raising the powers flips the bit, tells the HUD, unmutes them, plays their activate cue; lowering tells the HUD
// and plays the deactivate cue unless a cutscene plays; the sequences' command toggles directly only in a cutscene.
TEST_F(CallbackTest, TogglingThePowers) {
    powers.enabled = 1;
    PlayerCallbacks::TogglePowers();
    EXPECT_TRUE(g_Player.modeFlags & kModeWaterPowers);
    EXPECT_TRUE(g_Player.modeFlags & kModeRemoteTarget);
    EXPECT_EQ(powers.calls, (std::vector<std::string>{"unmute", "play 0", "stop 1"}));
    EXPECT_EQ(log.calls, std::vector<std::string>{"flash\\hud_fullscreen SetQuickSlotMode 1"});
    powers.calls.clear();
    log.calls.clear();
    PlayerCallbacks::TogglePowers();
    EXPECT_FALSE(g_Player.modeFlags & (kModeWaterPowers | kModeRemoteTarget));
    EXPECT_EQ(powers.calls, (std::vector<std::string>{"unmute", "stop 0"}));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"flash\\hud_fullscreen SetQuickSlotMode 0",
                                                   "cue Water_Powers_Deactivate"}));
    EXPECT_EQ(Camera(), "3rdPersonCam") << "lowered without the pistol";

    log.calls.clear();
    CutsceneActive = 1;
    ToggleWaterPowersCommand();
    EXPECT_TRUE(g_Player.modeFlags & kModeWaterPowers) << "toggled at once in a cutscene";
    ToggleWaterPowersCommand();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"flash\\hud_fullscreen SetQuickSlotMode 1",
                                                   "flash\\hud_fullscreen SetQuickSlotMode 0"}))
        << "no deactivate cue in a cutscene";
    CutsceneActive = 0;
    powers.enabled = 0;  // the machine's guards refuse the toggle
    g_PlayerStateMachine.SetState(kStateDefault);
    ToggleWaterPowersCommand();
    EXPECT_FALSE(g_Player.modeFlags & kModeWaterPowers) << "outside a cutscene the machine decides";
    EXPECT_EQ(g_PlayerStateMachine.previousRequests & kPlayerRequestMask, 1u << kActionToggleWaterPowers);
}

// The quick-slot mode raises the powers only while they are enabled, once, with the aim's pitch taken from the
// camera's view (acos of its height component, less 90 degrees); lowering, or raising while they are off, takes them
// down only if they were up.
TEST_F(CallbackTest, TheQuickSlotModeRaisesOnlyEnabledPowersAndPitchesTheAimToTheView) {
    ZWCameraObject* camera = GetCurrentGameCamera(*map);
    ASSERT_NE(camera, nullptr);
    camera->SetPosition(MakeVec3(0, 0, -150));
    camera->SetTarget(MakeVec3(100, 0, -50));  // 45 degrees down (down is +z)
    g_Player.SetQuickSlotMode(1);
    EXPECT_FALSE(g_Player.modeFlags & kModeWaterPowers) << "the powers are off";
    EXPECT_TRUE(log.calls.empty());

    powers.enabled = 1;
    g_Player.aimPitch = 20.0f;
    g_Player.SetQuickSlotMode(1);
    EXPECT_TRUE(g_Player.modeFlags & kModeWaterPowers);
    EXPECT_NEAR(g_Player.aimPitch, -45.0f, 1e-3f);
    g_Player.aimPitch = 20.0f;
    g_Player.SetQuickSlotMode(1);
    EXPECT_EQ(g_Player.aimPitch, 20.0f) << "already up: nothing again";

    powers.enabled = 0;
    g_Player.SetQuickSlotMode(1);
    EXPECT_FALSE(g_Player.modeFlags & kModeWaterPowers) << "raised while off: lowered";
    g_Player.SetQuickSlotMode(0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"flash\\hud_fullscreen SetQuickSlotMode 1",
                                                   "flash\\hud_fullscreen SetQuickSlotMode 0"}));
}

// Firing a power asks for the vibration of its charge or overload, the fire request and a camera shake.
TEST_F(CallbackTest, FiringAPowerAsksForItsVibrationAndShakesTheCamera) {
    Use3rdPersonCam(*map, 0.0f);
    const struct {
        int32_t power;
        float charge, overload;
        uint32_t vibration;
    } cases[] = {{kWaterPowerNone, 0, 0, 0x40000u}, {1, 0.5f, 0, 0x40000u}, {1, 1.5f, 0, 0x80000u},
                 {2, 0, 0.5f, 0x200000u}};
    for (const auto& c : cases) {
        PadVibrationRequests = 0;
        powers.power = c.power;
        powers.charge = c.charge;
        powers.overload = c.overload;
        powers.settings[c.power < 5 ? c.power : 1] = {2.0f, 1.0f, 0.0f, 0.0f};
        g_PlayerStateMachine.words[kWordHold] = 1;
        PlayerCallbacks::FirePower();
        EXPECT_EQ(PadVibrationRequests, c.vibration) << c.power;
        EXPECT_EQ(g_PlayerStateMachine.words[kWordFireRequest], 1);
        EXPECT_EQ(g_PlayerStateMachine.words[kWordHold], 0);
    }
    map->UpdateCameras(1.0f);  // the shake's first frame gives it its strength
    EXPECT_GT(CameraShakeStrength(), 0.0f) << "the powers' shake runs on the current camera";
}
