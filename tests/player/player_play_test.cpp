// The player in play: the character input from the frame's actions, the aim spread's spring, the vitals, the
// queries that fall back without an actor and the target lists, on the stand-in player.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/engine_frame.h"
#include "app/input.h"
#include "player/player_game.h"
#include "player/player_input.h"
#include "player/player_queries.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "platform/behaviour/bhv_graph.h"
#include "tests/player/player_test_support.h"
#include "world/sections/demo_act.h"

namespace {

class PlayerPlayTest : public PlayerFixture {
public:
    void SetUp() override {
        PlayerFixture::SetUp();
        MakeActionSets();
    }
    void TearDown() override {
        g_InputActionMap.Reset();
        g_PlayerQueryOverrides = {};
        PlayerFixture::TearDown();
    }
    static void SetState(int32_t position, int32_t action, int32_t state) {
        g_InputActionMap.Set(PlayerActionSetNumber(position))->bindings[action].state = state;
    }
};

struct CharacterCase {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> main, swim;  // action, state
    uint32_t inputFlags;
    int32_t water;  // the character's water state
    float moveY;
    bool (*check)(const PlayerCharacterInput&);
};

const CharacterCase kCharacterCases[] = {
    {"evade on the press", {{kInEvasion, kActionPressed}}, {}, 0, 0, 0.0f,
     [](const PlayerCharacterInput& in) { return in.evade == 1; }},
    {"no evade with input flag 0x10", {{kInEvasion, kActionPressed}}, {}, 0x10, 0, 0.0f,
     [](const PlayerCharacterInput& in) { return in.evade == 0; }},
    {"stealth raised, its toggle kept clear by 0x8", {{kInStealthMode, kActionPressed}}, {}, 0x8, 0, 0.0f,
     [](const PlayerCharacterInput& in) { return in.stealth == 1 && in.stealthToggle == 0; }},
    {"tread on the press only", {}, {{kSwimTread, kActionHeld}}, 0, 1, 0.0f,
     [](const PlayerCharacterInput& in) { return in.tread == 0; }},
    {"sprint start and sprint", {{kInSprint, kActionPressed}}, {}, 0, 0, 0.0f,
     [](const PlayerCharacterInput& in) { return in.sprint == 1 && in.sprintStart == 1; }},
    {"walk while held", {{kInWalk, kActionHeld}}, {}, 0, 0, 0.0f,
     [](const PlayerCharacterInput& in) { return in.walk == 1; }},
    {"action bytes: pressed 1, held 2, released 3; slot 15 reads Aiming",
     {{kInAction, kActionPressed}, {kInVaultOverCover, kActionHeld}, {kInAiming, kActionReleased}}, {}, 0, 0, 0.0f,
     [](const PlayerCharacterInput& in) {
         return in.buttons[kInAction] == 1 && in.buttons[kInVaultOverCover] == 2 && in.buttons[15] == 3 &&
                in.action == 1 && in.vault == 0;
     }},
    {"no action bytes with input flag 0x4", {{kInAction, kActionPressed}}, {}, 0x4, 0, 0.0f,
     [](const PlayerCharacterInput& in) { return in.buttons[kInAction] == 0 && in.action == 1; }},
    {"resurface at the surface rises", {}, {{kSwimResurface, kActionHeld}}, 0, 1, 0.0f,
     [](const PlayerCharacterInput& in) { return in.resurface == 1 && in.surface == 1 && in.swimUp == 1; }},
    {"a turn about under water", {}, {{kSwimTurn, kActionPressed}}, 0, 2, -0.9f,
     [](const PlayerCharacterInput& in) { return in.turnAround == 1; }},
    {"a speed burst with air pushes forward", {}, {{kSwimSpeedBurst, kActionHeld}}, 0, 2, 0.0f,
     [](const PlayerCharacterInput& in) { return in.burstFlag == 1 && in.burst == 0.25f && in.moveY == 1.0f; }},
    {"the input-blocked flag", {}, {}, kInputCharacterBlocked, 0, 0.0f,
     [](const PlayerCharacterInput& in) { return in.inputBlocked == 1; }},
};

TEST_F(PlayerPlayTest, TheCharacterInputFollowsTheTable) {
    for (const CharacterCase& c : kCharacterCases) {
        SCOPED_TRACE(c.name);
        g_InputActionMap.Reset();
        ASSERT_EQ(CreatePlayerActionSets(), 1);
        for (auto [a, s] : c.main) SetState(kSetInGame, a, s);
        for (auto [a, s] : c.swim) SetState(kSetSwim, a, s);
        g_Player.inputFlags = c.inputFlags;
        g_Player.airGauge = 1.0f;
        PlayerControllerWords().mode = c.water;
        g_Player.characterInput.ClearFrame();
        g_Player.FillCharacterInput(0.0f, c.moveY, 0.0f, 0.0f, false);
        EXPECT_TRUE(c.check(g_Player.characterInput));
        EXPECT_EQ(g_Player.swimRequestFlags[2], g_Player.characterInput.turnAround);
    }
}

// The traversal set's grabs and releases reach the button bytes in their own slots, over the in-game set's
// action of that slot, and the ladder's two slots are theirs alone; the bytes feed the graph's button bits (LadderGrab pressed is bit 13, LadderRelease 14).
TEST_F(PlayerPlayTest, TheTraversalSetFillsTheButtonBytesOfItsSlots) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> main, traversal;  // action, state
        bool traversalEnabled;
        uint32_t inputFlags;
        std::vector<std::pair<int32_t, uint8_t>> bytes;  // slot, byte
    };
    const Case cases[] = {
        {"LadderGrab pressed in slot 12", {}, {{kHkLadderGrab, kActionPressed}}, true, 0, {{12, 1}}},
        {"LadderRelease held, ClimbGrab released",
         {},
         {{kHkLadderRelease, kActionHeld}, {kHkClimbGrab, kActionReleased}},
         true,
         0,
         {{13, 2}, {2, 3}}},
        {"the traversal action wins over the held ZEPT", {{kInZEPT, kActionHeld}},
         {{kHkLadderGrab, kActionPressed}}, true, 0, {{12, 1}}},
        {"an idle traversal action keeps the in-game byte", {{kInVaultOverCover, kActionPressed}}, {}, true, 0,
         {{2, 1}}},
        // Tab beside a ladder took it (and let the device's state go) when the device's key filled the grab's slot.
        {"the device key and the D-pad leave the ladder's slots alone",
         {{kInZEPT, kActionPressed}, {kInDpadMovement, kActionHeld}}, {}, true, 0, {{12, 0}, {13, 0}}},
        {"the disabled set gives nothing", {}, {{kHkLadderGrab, kActionPressed}}, false, 0, {{12, 0}}},
        {"without the traversal set every slot is the in-game set's", {{kInZEPT, kActionPressed}}, {}, false, 0,
         {{12, 1}}},
        {"no bytes with input flag 0x2", {}, {{kHkLadderGrab, kActionPressed}}, true, 0x2, {{12, 0}}},
        {"slot 15 stays the in-game aim", {{kInAiming, kActionHeld}}, {{kHkAiming, kActionPressed}}, true, 0,
         {{15, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_InputActionMap.Reset();
        ASSERT_EQ(CreatePlayerActionSets(), 1);
        for (auto [a, s] : c.main) SetState(kSetInGame, a, s);
        for (auto [a, s] : c.traversal) SetState(kSetHKABI, a, s);
        if (!c.traversalEnabled) g_InputActionMap.EnableActionSet(PlayerActionSetNumber(kSetHKABI), 0);
        g_Player.inputFlags = c.inputFlags;
        g_Player.characterInput.ClearFrame();
        g_Player.FillCharacterInput(0.0f, 0.0f, 0.0f, 0.0f, false);
        for (auto [slot, byte] : c.bytes) EXPECT_EQ(g_Player.characterInput.buttons[slot], byte) << "slot " << slot;
    }
}

// The traversal grabs reach the graph's button bits through the step input: the ledge catch reads bit 4
// (ClimbGrab's press), the ladder's ground sensor bit 13 (LadderGrab's press); a held grab is no new press.
TEST_F(PlayerPlayTest, TheTraversalGrabsReachTheirButtonBitsOnThePress) {
    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    graph->Data().AddVariable("Button_Flags", kBhvVariableInt32, 0);
    FillBehaviourNameLists(kGraphSetPlayer);
    graph->Link(BehaviourEventNameList(kGraphSetPlayer), BehaviourVariableNameList(kGraphSetPlayer), nullptr);
    character.behaviourGraph = graph.Get();
    struct Case {
        int32_t action, state;
        uint32_t bit;
        bool set;
    };
    const Case cases[] = {
        {kHkClimbGrab, kActionPressed, 1u << 4, true},   {kHkClimbGrab, kActionHeld, 1u << 4, false},
        {kHkLadderGrab, kActionPressed, 1u << 13, true}, {kHkLadderGrab, kActionReleased, 1u << 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << c.action << " state " << c.state);
        g_InputActionMap.Reset();
        ASSERT_EQ(CreatePlayerActionSets(), 1);
        SetState(kSetHKABI, c.action, c.state);
        g_Player.characterInput.ClearFrame();
        g_Player.FillCharacterInput(0.0f, 0.0f, 0.0f, 0.0f, false);
        FillPlayerStepInput(g_Player.characterInput, false, -1, character.ownStepInput);
        character.FeedButtonFlags(character.ownStepInput);
        int32_t bits = 0;
        ASSERT_TRUE(character.GetVariableWord(kVarButtonFlags, bits));
        EXPECT_EQ((uint32_t(bits) & c.bit) != 0, c.set) << "button bits " << bits;
    }
    character.behaviourGraph = nullptr;
}

TEST_F(PlayerPlayTest, TheTraversalSetHasDefaultSourcesForTheLadderAndTheBalance) {
    const InputActionSet* set = g_InputActionMap.Set(PlayerActionSetNumber(kSetHKABI));
    ASSERT_NE(set, nullptr);
    for (const int32_t action : {kHkLadderGrab, kHkLadderRelease, kHkTeeterBalance, kHkClimbGrab}) {
        SCOPED_TRACE(set->bindings[action].name);
        for (int scheme = 0; scheme < kControlSchemeCount; ++scheme)
            EXPECT_NE(set->bindings[action].source[scheme], kSourceNone) << "scheme " << scheme;
    }
}

// A shot posts its recoil kind, except under water manipulation and while aiming blind round a long cover.
TEST_F(PlayerPlayTest, TheRecoilRequestIsHeldInTheBlindFireStatesOfALongCover) {
    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    graph->Data().AddVariable("CoverLength", kBhvVariableFloat, 0);
    FillBehaviourNameLists(kGraphSetPlayer);
    graph->Link(BehaviourEventNameList(kGraphSetPlayer), BehaviourVariableNameList(kGraphSetPlayer), nullptr);
    struct Case {
        int32_t state;
        float coverLength;
        uint8_t aimMode;
        bool posted;
    };
    const Case cases[] = {
        {59, 0.6f, 1, false}, {83, 0.6f, 1, false}, {59, 0.5f, 1, true}, {59, 0.6f, 2, true},
        {59, 0.6f, 0, true},  {58, 0.6f, 1, true},  {104, 0.0f, 0, false}, {0, 0.0f, 0, true},
    };
    actor->m_iWeaponKind = 2;
    character.behaviourGraph = graph.Get();
    SetPlayerCharacterController(&character);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " length " << c.coverLength << " aim "
                                        << int(c.aimMode));
        character.currentState = c.state;
        ASSERT_TRUE(character.SetVariableFloat(109, c.coverLength));
        character.ownStepInput.aimMode = c.aimMode;
        character.recoilRequest = {};
        g_Player.RequestRecoil();
        EXPECT_EQ(character.recoilRequest.pending, c.posted);
        if (c.posted) {
            EXPECT_EQ(character.recoilRequest.recoilKind, 2);
        }
    }
    SetPlayerCharacterController(nullptr);
    character.behaviourGraph = nullptr;
    character.ownStepInput.aimMode = 0;
}

// The raised weapon's stance is the step's aim mode: 2 aiming, 1 a potshot; the blind-fire hold of the recoil
// reads it from the controller's own step input, as the physics step fills it.
TEST_F(PlayerPlayTest, TheStepsAimModeFollowsTheRaisedWeaponAndItsPotshot) {
    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    graph->Data().AddVariable("CoverLength", kBhvVariableFloat, 0);
    FillBehaviourNameLists(kGraphSetPlayer);
    graph->Link(BehaviourEventNameList(kGraphSetPlayer), BehaviourVariableNameList(kGraphSetPlayer), nullptr);
    struct Case {
        uint32_t modeFlags;
        uint8_t aimMode;
        bool posted;  // a shot in the right cover idle of a long cover
    };
    const Case cases[] = {
        {0, 0, true},
        {kModeWeaponRaised, 2, true},
        {kModeWeaponRaised | kModePotshot, 1, false},
        {kModePotshot, 0, true},  // the potshot bit without the raised weapon is no aim
    };
    actor->m_iWeaponKind = 2;
    character.behaviourGraph = graph.Get();
    character.currentState = 59;
    ASSERT_TRUE(character.SetVariableFloat(109, 0.6f));
    SetPlayerCharacterController(&character);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode flags " << c.modeFlags);
        g_Player.modeFlags = c.modeFlags;
        g_Player.characterInput.ClearFrame();
        g_Player.FillCharacterInput(0.0f, 0.0f, 0.0f, 0.0f, false);
        FillPlayerStepInput(g_Player.characterInput, false, -1, character.ownStepInput);
        EXPECT_EQ(character.ownStepInput.aimMode, c.aimMode);
        character.recoilRequest = {};
        g_Player.RequestRecoil();
        EXPECT_EQ(character.recoilRequest.pending, c.posted);
    }
    g_Player.modeFlags = 0;
    SetPlayerCharacterController(nullptr);
    character.behaviourGraph = nullptr;
    character.ownStepInput.aimMode = 0;
}

TEST_F(PlayerPlayTest, BehaviourState104HoldsTheFigureAndClearsTheSwimUp) {
    character.currentState = 104;
    SetState(kSetSwim, kSwimResurface, kActionHeld);
    PlayerControllerWords().mode = 1;
    g_Player.swimSurfaceTimer = 1.0f;
    g_Player.FillCharacterInput(0.5f, 0.5f, 0.0f, 0.0f, false);
    const PlayerCharacterInput& in = g_Player.characterInput;
    EXPECT_EQ(in.surface, 0);
    EXPECT_EQ(in.swimUp, 0);
    EXPECT_EQ(g_Player.swimSurfaceTimer, 0.0f);
    EXPECT_EQ(in.moveX, 0.0f);
    EXPECT_EQ(in.moveY, 0.0f);
}

// Under water the surface button (either of its two actions) or her breath run low (no mask worn) keeps the surface
// timer full: the surface and swim-up requests go to her step, which keeps her at the surface once there; with the
// stick released she rises at 0.8 of it, a held stick steers on its own and ends the timer, a held dive wins.
TEST_F(PlayerPlayTest, UnderWaterTheSurfaceButtonOrHerBreathRunLowSendsHerUp) {
    struct Case {
        const char* name;
        int32_t action;  // swim action held, -1 none
        bool dive;
        float breath, moveY;
        uint32_t modeFlags;
        uint8_t surface;
        float moveYAfter, timerAfter;
    };
    const Case cases[] = {
        {"resurface held, stick released", kSwimResurface, false, 1.0f, 0.0f, 0, 1, 0.8f, 1.6f},
        {"swim to surface held", kSwimToSurface, false, 1.0f, 0.0f, 0, 1, 0.8f, 1.6f},
        {"resurface held, stick pushed", kSwimResurface, false, 1.0f, 0.5f, 0, 1, 0.5f, 0.0f},
        {"resurface with dive held", kSwimResurface, true, 1.0f, 0.0f, 0, 0, 0.8f, 1.6f},
        {"breath at 0.25", -1, false, 0.25f, 0.0f, 0, 1, 0.8f, 1.6f},
        {"breath at 0.3, nothing held", -1, false, 0.3f, 0.0f, 0, 0, 0.0f, 0.0f},
        {"mask air at 0.25: its tanks refill it", -1, false, 0.25f, 0.0f, kModeMask, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_InputActionMap.Reset();
        ASSERT_EQ(CreatePlayerActionSets(), 1);
        if (c.action >= 0) SetState(kSetSwim, c.action, kActionHeld);
        if (c.dive) SetState(kSetSwim, kSwimDive, kActionHeld);
        PlayerControllerWords().mode = 2;
        actor->m_fBreath = c.breath;
        g_Player.modeFlags = c.modeFlags;
        g_Player.swimSurfaceTimer = 0.0f;
        g_Player.characterInput.ClearFrame();
        g_Player.FillCharacterInput(0.0f, c.moveY, 0.0f, 0.0f, false);
        const PlayerCharacterInput& in = g_Player.characterInput;
        EXPECT_EQ(in.surface, c.surface);
        EXPECT_EQ(in.swimUp, c.surface);
        EXPECT_FLOAT_EQ(in.moveY, c.moveYAfter);
        EXPECT_FLOAT_EQ(g_Player.swimSurfaceTimer, c.timerAfter);
        FillPlayerStepInput(in, false, -1, character.ownStepInput);
        EXPECT_EQ(character.ownStepInput.surfaceInput, c.surface);
        EXPECT_EQ(character.ownStepInput.keepAtSurface, c.surface);
    }
    actor->m_fBreath = 1.0f;
    g_Player.modeFlags = 0;
    PlayerControllerWords().mode = 0;
}

// The swim depth from the look stick steers her step down (positive) or up (negative), one half each.
TEST_F(PlayerPlayTest, TheSwimDepthSplitsIntoTheStepsDownAndUpAxes) {
    const float cases[][3] = {{0.6f, 0.6f, 0.0f}, {-0.4f, 0.0f, 0.4f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        PlayerCharacterInput in{};
        in.swimDepth = c[0];
        CharacterStepInput step{};
        FillPlayerStepInput(in, false, -1, step);
        EXPECT_FLOAT_EQ(step.swimDownAxis, c[1]) << c[0];
        EXPECT_FLOAT_EQ(step.swimUpAxis, c[2]) << c[0];
    }
}

TEST_F(PlayerPlayTest, TheControllerFeedNormalisesTheMoveAndConvertsThePosition) {
    g_Player.FeedController(MakeVec3(3.0f, 4.0f, 0.0f), MakeVec3(100.0f, -200.0f, -50.0f));
    const auto& f = g_Player.controllerFeed;
    EXPECT_FLOAT_EQ(f.direction.x, 0.6f);
    EXPECT_FLOAT_EQ(f.direction.y, 0.8f);
    EXPECT_FLOAT_EQ(f.perpendicular.x, -0.8f);
    EXPECT_FLOAT_EQ(f.position.x, 1.0f);
    EXPECT_FLOAT_EQ(f.position.y, -2.0f);
    EXPECT_FLOAT_EQ(f.position.z, 0.5f);  // up is -z in the game, +z in physics
    for (float bad : {0.0f, NAN, INFINITY}) {
        g_Player.FeedController(MakeVec3(bad, 0.0f, 0.0f), MakeVec3(0, 0, 0));
        EXPECT_EQ(f.direction.x, 1.0f);
        EXPECT_EQ(f.direction.y, 0.0f);
    }
}

// --- The aim spread ------------------------------------------------------------------------------

TEST_F(PlayerPlayTest, TheSpreadWidensOnTheAimPressAndSettlesOverTime) {
    // Frame by frame at 1/30 s: the aim pressed on the first frame, no stick after.
    struct Row {
        int frame;
        float low, high;
    };
    // Settling is critically damped at omega 10: (1 + 10t) e^(-10t) of the gap.
    const Row rows[] = {{1, 0.99f, 1.0f}, {5, 0.58f, 0.65f}, {15, 0.045f, 0.06f}, {60, 0.0f, 1e-3f}};
    SetState(kSetInGame, kInAiming, kActionPressed);
    g_Player.UpdateAimSpread(0.0f);
    SetState(kSetInGame, kInAiming, kActionHeld);
    EXPECT_EQ(g_Player.spread, 1.0f);
    int frame = 1;
    for (const Row& r : rows) {
        while (frame < r.frame) {
            g_Player.UpdateAimSpread(1.0f / 30.0f);
            ++frame;
        }
        EXPECT_GE(g_Player.spread, r.low) << "frame " << r.frame;
        EXPECT_LE(g_Player.spread, r.high) << "frame " << r.frame;
    }
    // A shot kicks the target up by 0.15 x recoil (1 without a definition) and the spread follows.
    g_Player.spreadKick = 1;
    g_Player.ammoModeDefs[0] = -1;
    g_Player.spreadHoldTimer = 1.0f;
    for (int i = 0; i < 10; ++i) g_Player.UpdateAimSpread(1.0f / 30.0f);
    EXPECT_EQ(g_Player.spreadKick, 0);
    EXPECT_GT(g_Player.spread, 0.05f);
    EXPECT_LE(g_Player.spread, 0.16f);
}

TEST_F(PlayerPlayTest, AmmoModeDefinitionsComeFromTheItemTable) {
    // Item 3 the pistol's kind 2, item 4 a hidden '<' one of kind 5, item 5 weapon kind 3's plain one.
    log.items.resize(6);
    auto weapon = [&](size_t i, uint32_t weaponKind, uint32_t ammo, const char* name) {
        log.items[i].words[kItemDefClassWord] = 1;
        log.items[i].words[kItemDefWeaponKindWord] = weaponKind;
        log.items[i].words[kItemDefAmmoKindWord] = ammo;
        std::memcpy(&log.items[i].words[kItemDefNameWord], name, std::strlen(name) + 1);
    };
    weapon(3, 7, 2, "Sonic");
    weapon(4, 7, 5, "<hidden");
    weapon(5, 3, 0, "Rifle");
    actor->m_iWeaponKind = 0;
    g_Player.UpdateAmmoModeDefs();
    EXPECT_EQ(g_Player.ammoModeDefs[0], 0);  // item 0: the pistol of kind 0
    EXPECT_EQ(g_Player.ammoModeDefs[2], 3);
    EXPECT_EQ(g_Player.ammoModeDefs[5], 5) << "the hidden one is skipped; weapon kind 3 stands in";
}

// --- Vitals -----------------------------------------------------------------------------------------

TEST_F(PlayerPlayTest, RegenerationWaitsForTheDelayAndDamageOverTimeRunsItsSeconds) {
    const PlayerTuningBlock savedTuning = g_PlayerTuning;
    g_PlayerTuning = DefaultPlayerTuning();
    g_PlayerTuning.regenDelaySeconds = 2.0f;
    g_PlayerTuning.regenRates[GameOptions.difficulty & 3] = 0.5f;
    const uint32_t savedTicks = GameTicks.load();
    GameTicks.store(1000);
    actor->m_fHealth = 0.5f;
    g_Player.UpdateHealthRegen(1.0f);
    EXPECT_EQ(actor->m_fHealth, 0.5f) << "never damaged: no regeneration";
    g_Player.ApplyDamage(PlayerDamage{10.0f, 30.0f, 3.0f});
    EXPECT_FLOAT_EQ(actor->m_fHealth, 0.4f);
    struct Row {
        uint32_t ticks;
        bool regenerates;
    };
    for (const Row& r : {Row{1100, false}, Row{1200, false}, Row{1201, true}}) {
        GameTicks.store(r.ticks);
        const float before = actor->m_fHealth;
        g_Player.UpdateHealthRegen(0.1f);
        EXPECT_EQ(actor->m_fHealth > before, r.regenerates) << r.ticks;
    }
    // Three seconds of damage over time take 30 per cent, the last frame possibly overshooting by one frame.
    actor->m_fHealth = 1.0f;
    int frames = 0;
    while (g_Player.dotSecondsLeft > 0.0f && frames < 1000) {
        g_Player.UpdateDamageOverTime(0.1f);
        ++frames;
    }
    EXPECT_GE(frames, 30);
    EXPECT_LE(frames, 31);
    EXPECT_NEAR(actor->m_fHealth, 0.7f, 0.011f);
    GameTicks.store(savedTicks);
    g_PlayerTuning = savedTuning;
}

TEST_F(PlayerPlayTest, TheAirGaugeDrainsInState201AndFillsOtherwise) {
    struct Row {
        int32_t state;
        float start, dt, expected;
    };
    const Row rows[] = {
        {201, 1.0f, 3.5f, 0.5f},   // 7 s to empty
        {201, 0.1f, 3.5f, 0.0f},   // not below 0
        {0, 0.4f, 3.0f, 0.9f},     // 6 s to fill
        {0, 0.99f, 3.0f, 1.49f},   // the last step may pass 1
        {0, 1.0f, 3.0f, 1.0f},     // full stays full
    };
    for (const Row& r : rows) {
        character.currentState = r.state;
        g_Player.airGauge = r.start;
        g_Player.UpdateAirGauge(r.dt);
        EXPECT_NEAR(g_Player.airGauge, r.expected, 1e-5f) << r.state << " " << r.start;
    }
}

TEST_F(PlayerPlayTest, TheWaterMotionLevelMovesAtMostASixtiethAStep) {
    PlayerControllerWords().mode = 2;
    actor->m_fBreath = 1.0f;
    float last = g_Player.waterMotionLevel;
    for (int i = 0; i < 90; ++i) {
        g_Player.UpdateWaterMotion(1.0f / 30.0f);
        EXPECT_LE(std::fabs(g_Player.waterMotionLevel - last), 1.0f / 60.0f + 1e-6f);
        last = g_Player.waterMotionLevel;
    }
    EXPECT_NEAR(g_Player.waterMotionLevel, 0.75f, 0.02f) << "under water with full air";
}

// --- Queries and target lists -------------------------------------------------------------------------

TEST_F(PlayerPlayTest, ThePositionFollowsTheOverrideOnlyWithBothSwitches) {
    actor->m_vPosition = MakeVec3(10.0f, 20.0f, -30.0f);
    g_PlayerQueryOverrides.position = MakeVec3(1.0f, 2.0f, 3.0f);
    g_PlayerQueryOverrides.positionSwitch[0] = 1;
    EXPECT_EQ(GetPlayerPosition(g_Player).x, 10.0f) << "one switch is not enough";
    g_PlayerQueryOverrides.positionSwitch[1] = 1;
    EXPECT_EQ(GetPlayerPosition(g_Player).x, 1.0f);
    actor->m_vLook = MakeVec3(0.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(g_Player.GetHeading(), 1.5707964f);
    EXPECT_EQ(g_Player.GetLookDirection().y, 1.0f);
}

TEST_F(PlayerPlayTest, RemovingATargetShiftsBothBuffers) {
    g_Player.targetListCurrent = 0;
    for (int32_t b = 0; b < 2; ++b) {
        g_Player.targetCounts[b] = 3;
        for (int32_t i = 0; i < 3; ++i) g_Player.targetLists[b][i] = TargetEntry{kTargetPerson, 10 * b + i, 0};
    }
    EXPECT_EQ(g_Player.IndexOfTarget(2, kTargetPerson), 2);
    const int32_t missing = g_Player.IndexOfTarget(99, kTargetPerson);
    EXPECT_EQ(missing, -1);
    g_Player.RemoveTarget(missing);
    EXPECT_EQ(g_Player.targetCounts[0], 3);
    EXPECT_EQ(g_Player.targetCounts[1], 3);
    g_Player.RemoveTarget(0);
    EXPECT_EQ(g_Player.targetCounts[0], 2);
    EXPECT_EQ(g_Player.targetLists[0][0].id, 1);
    EXPECT_EQ(g_Player.targetLists[1][0].id, 11);
    g_Player.RemoveTarget(1);  // the last one only lowers the count
    EXPECT_EQ(g_Player.targetCounts[0], 1);
    EXPECT_EQ(g_Player.targetLists[0][0].id, 1);
    g_Player.actor = nullptr;
    EXPECT_EQ(g_Player.IndexOfTarget(1, kTargetPerson), -1) << "no actor: none";
    EXPECT_EQ(g_Player.IndexOfHeldItem(nullptr), -1);
}

class PlayerActQueryTest : public PlayerMapFixture {};

TEST_F(PlayerActQueryTest, TheRegionUnderThePlayerForPointsOfTheDemoAct) {
    struct Row {
        Vec3 point;
        int32_t region;
    };
    const Row rows[] = {
        {MakeVec3(200.0f, 200.0f, 0.0f), 0},    // room 1, on its floor
        {MakeVec3(kDemoPlayerStartX, kDemoPlayerStartY, 0.3f), 0},  // the start, a hair below the floor
        {MakeVec3(600.0f, 200.0f, 0.0f), 1},    // room 2
        {MakeVec3(200.0f, 200.0f, -150.0f), 0}, // head height in room 1
        {MakeVec3(-5000.0f, -5000.0f, 0.0f), -1},
    };
    for (const Row& r : rows) {
        actor->m_vPosition = r.point;
        EXPECT_EQ(GetPlayerArea(g_Player), r.region) << r.point.x << ", " << r.point.y << ", " << r.point.z;
    }
    // Without an actor the default camera's eye stands in (not the origin).
    g_Player.actor = nullptr;
    const ZWCameraObject* camera = GetCurrentGameCamera(*map);
    ASSERT_NE(camera, nullptr);
    const Vec3 eye = camera->GetPosition(), p = GetPlayerPosition(g_Player);
    EXPECT_EQ(p.x, eye.x);
    EXPECT_EQ(p.y, eye.y);
    EXPECT_EQ(p.z, eye.z);
    EXPECT_EQ(GetDefaultCameraArea(), GetPlayerArea(g_Player));
}

}  // namespace

// A trigger target the player uses is marked used on the map's own trigger (0x20000000) when the button goes down,
// not while it stays up.
TEST_F(PlayerActQueryTest, UsingATriggerTargetMarksTheMapsTrigger) {
    AreaTrigger* trigger = map->m_triggers.At(map->GetCurrentArea(), 0);
    ASSERT_NE(trigger, nullptr);
    const uint32_t before = trigger->flags & ~0x20000000u;
    MakeActionSets();
    for (const int32_t state : {kActionUp, kActionPressed}) {
        trigger->SetFlags(before);
        g_InputActionMap.Set(PlayerActionSetNumber(kSetInGame))->bindings[kInOpenLootPanelOrTakeItem].state = state;
        g_Player.targetListCurrent = 0;
        g_Player.targetCounts[0] = 1;
        g_Player.targetLists[0][0] = TargetEntry{kTargetSpecial, 0, 0};
        g_Player.UseSelectedTarget();
        EXPECT_EQ(trigger->flags, state == kActionPressed ? before | 0x20000000u : before) << state;
    }
    g_InputActionMap.Reset();
}

// The actor's breath reaches the character's step as the breath meter, 0 at a quarter or below: a step that read 0
// with full breath sent her treading water into panic as soon as the water was over her head.
TEST_F(PlayerPlayTest, TheStepsBreathIsTheActorsBreathMeter) {
    const std::pair<float, float> cases[] = {{1.0f, 1.0f}, {0.5f, 0.5f}, {0.26f, 0.26f}, {0.25f, 0.0f}, {0.0f, 0.0f}};
    const float saved = actor->m_fBreath;
    for (const auto& [breath, meter] : cases) {
        actor->m_fBreath = breath;
        g_Player.characterInput.ClearFrame();
        g_Player.FillCharacterInput(0.0f, 0.0f, 0.0f, 0.0f, false);
        CharacterStepInput in{};
        FillPlayerStepInput(g_Player.characterInput, false, -1, in);
        EXPECT_FLOAT_EQ(in.breath, meter) << "breath " << breath;
    }
    actor->m_fBreath = saved;
}
