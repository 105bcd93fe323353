#include "player/player_state_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/scene/bitmap_font.h"
#include "tests/player/player_test_support.h"

namespace {

// Guards and callbacks of the tests' own tables: each call is written down in order.
std::vector<std::string> g_calls;
int Yes() { return g_calls.push_back("yes"), 1; }
int No() { return g_calls.push_back("no"), 0; }
int YesB() { return g_calls.push_back("yesB"), 1; }
void EnterA() { g_calls.push_back("enter A"); }
void ExitA() { g_calls.push_back("exit A"); }
void EnterB() { g_calls.push_back("enter B"); }
void EnterC() { g_calls.push_back("enter C"); }
void EnterZero() { g_calls.push_back("enter 0"); }

constexpr int32_t kAuto = kPlayerAutomatic;

// State 0 with transitions for Holster (3, guarded), ToggleZEPT (13), Fire (17); automatic into 30 when told.
const PlayerStateRow kStates[] = {
    {0, kOnFootContext, 0, EnterZero, ExitA},
    {10, kOnFootContext, 0, EnterA, ExitA},
    {20, kOnFootContext, 0, EnterB, nullptr},
    {30, kOnFootContext, 0, EnterC, nullptr},
    {40, kInWaterContext, 1, nullptr, nullptr},
};

class MachineTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        g_calls.clear();
        // No character: the context check leaves the machine alone unless a test gives one.
        g_Player.actor = nullptr;
    }
    PlayerTables Tables(const std::vector<PlayerTransitionRow>& rows) {
        m_rows = rows;
        return PlayerTables{kStates, int32_t(std::size(kStates)), m_rows.data(), int32_t(m_rows.size())};
    }
    std::vector<PlayerTransitionRow> m_rows;
};

}  // namespace

// The search on one state's list: which request wins, which are noted as refused, what is consumed.
TEST_F(MachineTest, TheLowestRequestedActionWithATransitionWinsAndTheOthersAreConsumed) {
    const PlayerTables tables = Tables({
        {10, kActionHolster, 20, {Yes}},
        {10, kActionToggleZEPT, 30, {Yes}},
        {10, kActionFire, 30, {Yes}},
    });
    const struct {
        const char* what;
        uint32_t requests;
        int32_t to;          // -1: no transition
        int32_t action;      // of the history entry
        int32_t zept, pistol, powers;  // refusal notes
        uint32_t left;       // request bits left after the search
    } cases[] = {
        {"Holster alone", 1u << kActionHolster, 20, kActionHolster, 0, 0, 0, 0},
        {"Holster under ToggleZEPT and Fire", (1u << kActionHolster) | (1u << kActionToggleZEPT) | (1u << kActionFire),
         20, kActionHolster, 0, 0, 0, 0},
        {"ToggleWaterPowers below ToggleZEPT is noted", (1u << kActionToggleWaterPowers) | (1u << kActionToggleZEPT),
         30, kActionToggleZEPT, 0, 0, 1, 0},
        {"nothing known: noted and consumed", (1u << kActionToggleWaterPowers) | (1u << kActionReload), -1, 0, 0, 0, 1,
         0},
        {"bit 23 and above stay", (1u << kActionFire) | (1u << 23) | (1u << 30), 30, kActionFire, 0, 0, 0,
         (1u << 23) | (1u << 30)},
        {"bits above 22 alone are not examined", (1u << 24), -1, 0, 0, 0, 0, 1u << 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerStateMachine m(&tables);
        m.SetState(10);
        m.requests = c.requests;
        m.GetPlayerNextState();
        EXPECT_EQ(m.GetState(), c.to < 0 ? 10 : c.to);
        ASSERT_EQ(m.HistoryCount(), c.to < 0 ? 0 : 1);
        if (c.to >= 0) {
            EXPECT_EQ(m.HistoryAt(0)->from, 10);
            EXPECT_EQ(m.HistoryAt(0)->to, c.to);
            EXPECT_EQ(m.HistoryAt(0)->action, c.action);
        }
        EXPECT_EQ(m.words[kWordZeptRefused], c.zept);
        EXPECT_EQ(m.words[kWordPistolRefused], c.pistol);
        EXPECT_EQ(m.words[kWordWaterPowersRefused], c.powers);
        EXPECT_EQ(m.requests, c.left);
        // The last search's requests: after a transition the settle loop searched once more, with none pending.
        EXPECT_EQ(m.previousRequests, c.to < 0 ? c.requests : c.left);
    }
}

// A refused Holster raises the pistol notice only where the state's flag bit 0 is clear; the other two always.
TEST_F(MachineTest, RefusalNotesFollowTheStateFlag) {
    const PlayerTables tables = Tables({});
    PlayerStateMachine m(&tables);
    for (int32_t state : {10, 40}) {
        m.SetState(state);
        for (int32_t& w : m.words) w = 0;
        m.requests = (1u << kActionHolster) | (1u << kActionToggleZEPT) | (1u << kActionToggleWaterPowers);
        m.GetPlayerNextState();
        EXPECT_EQ(m.words[kWordPistolRefused], state == 10 ? 1 : 0) << state;
        EXPECT_EQ(m.words[kWordZeptRefused], 1);
        EXPECT_EQ(m.words[kWordWaterPowersRefused], 1);
    }
}

TEST_F(MachineTest, RequestActionIgnoresTheAutomaticKeyAndNumbersOutsideTheActions) {
    const PlayerTables tables = Tables({{10, kAuto, 20, {Yes}}});
    PlayerStateMachine m(&tables);
    g_calls.clear();
    m.SetState(10);
    m.RequestAction(kAuto);
    m.RequestAction(-1);
    m.RequestAction(40);
    EXPECT_EQ(m.GetState(), 10) << "no search ran";
    EXPECT_TRUE(g_calls.empty());
    m.RequestAction(kActionDefault);
    EXPECT_EQ(m.GetState(), 20) << "a request for an action without transitions still runs the search";
}

// Guards with side effects all run; the callbacks run exit first, then enter, both before the state changes.
TEST_F(MachineTest, EveryGuardRunsInOrderAndTheCallbacksSeeTheOldState) {
    const PlayerTables tables = Tables({
        {10, kActionHolster, 20, {No, Yes, YesB}},
        {10, kActionHolster, 30, {Yes, YesB}},
    });
    PlayerStateMachine m(&tables);
    g_calls.clear();
    m.SetState(10);
    m.RequestAction(kActionHolster);
    const std::vector<std::string> expected = {"no", "yes", "yesB", "yes", "yesB", "exit A", "enter C"};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(m.GetState(), 30);
    g_calls.clear();
    EXPECT_EQ(m.CanTakeAction(m.GetStateRecord(10), kActionHolster), 1);
    EXPECT_EQ(m.CanTakeAction(m.GetStateRecord(10), kActionFire), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"no", "yes", "yesB", "yes", "yesB"})) << "guards only";
}

// An accepted action whose transitions all fail falls back to the automatic ones; its history entry names it.
TEST_F(MachineTest, AFailedRequestFallsBackToAutomaticTransitions) {
    const PlayerTables tables = Tables({
        {10, kActionHolster, 20, {No}},
        {10, kAuto, 30, {Yes}},
        {10, kActionFire, 20, {Yes}},
    });
    PlayerStateMachine m(&tables);
    m.SetState(10);
    m.requests = (1u << kActionHolster) | (1u << kActionFire);
    m.GetPlayerNextState();
    EXPECT_EQ(m.GetState(), 30) << "Fire, above the accepted Holster, is not examined";
    ASSERT_EQ(m.HistoryCount(), 1);
    EXPECT_EQ(m.HistoryAt(0)->action, kActionHolster);
    m.SetState(10);
    m.GetPlayerNextState();
    ASSERT_EQ(m.HistoryCount(), 2);
    EXPECT_EQ(m.HistoryAt(1)->action, 0) << "an automatic transition without a request names action 0";
}

// Unguarded automatic transitions settle in one call; the loop stops where every automatic guard fails; a target
// above 420 is never taken; a cycle ends at the bound with one note.
TEST_F(MachineTest, AutomaticTransitionsSettleInOneCall) {
    {
        const PlayerTables tables = Tables({
            {10, kAuto, 20, {}},
            {20, kAuto, 500, {}},
            {20, kAuto, 30, {Yes}},
            {30, kAuto, 10, {No}},
        });
        PlayerStateMachine m(&tables);
        m.SetState(10);
        m.GetPlayerNextState();
        EXPECT_EQ(m.GetState(), 30);
        EXPECT_EQ(m.HistoryCount(), 2);
        EXPECT_EQ(m.SettleCycles(), 0);
    }
    {
        std::vector<std::string> lines;
        static std::vector<std::string>* s_lines;
        s_lines = &lines;
        const ConsoleForwardHook before = SetConsoleForwardHook([](int, const char* t, int) { s_lines->push_back(t); });
        const PlayerTables tables = Tables({{10, kAuto, 20, {}}, {20, kAuto, 10, {}}});
        PlayerStateMachine m(&tables);
        m.SetState(10);
        m.GetPlayerNextState();
        m.GetPlayerNextState();
        SetConsoleForwardHook(before);
        EXPECT_EQ(m.SettleCycles(), 2);
        EXPECT_EQ(m.TransitionCount(), uint32_t(2 * kPlayerStateCount));
        int notes = 0;
        for (const std::string& l : lines) notes += l.find("do not settle") != std::string::npos;
        EXPECT_EQ(notes, 1);
    }
}

// Pruning starts at 8 entries and keeps the 7 newest and every entry younger than 500 ticks.
TEST_F(MachineTest, HistoryPruningKeepsTheSevenNewestAndTheYoungOnes) {
    const PlayerTables tables = Tables({});
    PlayerStateMachine m(&tables);
    auto fill = [&](std::initializer_list<uint32_t> times) {
        m.history.Clear();
        for (uint32_t t : times) m.history.PushBack(PlayerTransitionHistoryEntry{1, 2, 0, t});
    };
    fill({0, 10, 20, 30, 40, 50});
    m.PruneHistory(100000);
    EXPECT_EQ(m.HistoryCount(), 6) << "fewer than 8: nothing goes, however old";
    fill({0, 10, 20, 30, 40, 50, 60, 70, 80, 90});
    m.PruneHistory(100000);
    ASSERT_EQ(m.HistoryCount(), 7);
    EXPECT_EQ(m.HistoryAt(0)->time, 30u);
    fill({0, 10, 600, 700, 800, 900, 950, 990, 995});
    m.PruneHistory(1100);
    ASSERT_EQ(m.HistoryCount(), 7) << "the two oldest are 500 ticks old";
    EXPECT_EQ(m.HistoryAt(0)->time, 600u);
    fill({601, 700, 800, 900, 950, 990, 995, 999});
    m.PruneHistory(1100);
    EXPECT_EQ(m.HistoryCount(), 8) << "all younger than 500 ticks";
}

// The context check: Ragdoll outside groups 1 and 10 forces Abort; abort states stay; water forces Abort outside
// the water group; without a character nothing changes.
TEST_F(MachineTest, TheContextCheckForcesAbortOutOfStatesThatNoLongerFit) {
    const PlayerStateRow states[] = {
        {10, kOnFootContext, 0, nullptr, nullptr}, {2, kRagdollContext, 0, nullptr, nullptr},
        {kStateAbort, kAnyContext, 0, nullptr, nullptr}, {40, kInWaterContext, 0, nullptr, nullptr},
        {356, kFallingContext, 0, nullptr, nullptr},
    };
    const PlayerTables tables{states, int32_t(std::size(states)), nullptr, 0};
    PlayerStateMachine m(&tables);
    const struct {
        int32_t behaviour, from, after;
    } cases[] = {
        {7, 10, kStateAbort}, {7, 2, 2},      {46, kStateAbort, kStateAbort}, {7, 40, kStateAbort},
        {10, 10, kStateAbort}, {10, 40, 40},  {397, 10, 10} /* group 3: aiming under water */,
        {334, 10, kStateAbort}, {334, 356, 356}, {0, 10, 10},
    };
    g_Player.actor = actor;
    for (const auto& c : cases) {
        character.currentState = c.behaviour;
        m.SetState(c.from);
        EXPECT_EQ(m.CheckContext(), c.after != c.from ? 1 : 0) << c.behaviour << " in " << c.from;
        EXPECT_EQ(m.GetState(), c.after) << c.behaviour << " in " << c.from;
    }
    g_Player.actor = nullptr;
    character.currentState = 7;
    m.SetState(10);
    EXPECT_EQ(m.CheckContext(), 0) << "no player actor";
}

// A cutscene moves the machine to CutsceneStart; climbing with the ZEPT in hand selects quick slot 1 first.
TEST_F(MachineTest, CutscenesAndClimbingForceTheirStates) {
    const PlayerStateRow states[] = {{10, kOnFootContext, 0, nullptr, nullptr}};
    const PlayerTables tables{states, 1, nullptr, 0};
    PlayerStateMachine m(&tables);
    g_Player.actor = actor;
    character.currentState = 0;
    PlayerControllerWords().sequenceControl = 1;
    g_Player.sequenceMovedPlayer = 1;
    m.SetState(10);
    m.CheckContext();
    EXPECT_EQ(m.GetState(), kStateCutsceneStart);
    PlayerControllerWords().sequenceControl = 0;
    GiveItems(false);
    g_Player.inventory.currentQuickSlot = 1;
    actor->heldItem = g_Player.inventory.quickSlots[1];
    PlayerControllerWords().flags = kCharacterFlagClimbing;
    m.SetState(10);
    m.CheckContext();
    EXPECT_EQ(m.GetState(), kStateAbort);
    EXPECT_EQ(g_PlayerStateMachine.pendingQuickSlot, 1) << "SelectQuickSlotOne ran";
}

// A reset from any state: state 0, empty history, zeroed words, the enter callback of state 0 and no exit.
TEST_F(MachineTest, AResetLeavesStateZeroWithAnEmptyHistory) {
    const PlayerTables tables = Tables({{10, kActionHolster, 20, {}}});
    PlayerStateMachine m(&tables);
    m.SetState(10);
    m.RequestAction(kActionHolster);
    m.words[kWordPistolDrawn] = 1;
    m.pendingQuickSlot = 3;
    m.requests = 1u << kActionFire;
    g_calls.clear();
    m.Reset();
    EXPECT_EQ(m.GetState(), 0);
    EXPECT_EQ(m.HistoryCount(), 0);
    EXPECT_EQ(m.words[kWordPistolDrawn], 0);
    EXPECT_EQ(m.pendingQuickSlot, 0);
    EXPECT_EQ(m.requests, 0u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"enter 0"});
}

// From her character's reset until its graph first runs (its room's collision not built yet) an action is refused
// and noted so; the automatic transitions still go; once stepped the action is taken.
TEST_F(MachineTest, ActionsWaitForTheCharactersFirstStepAfterItsReset) {
    const PlayerTables tables = Tables({{10, kActionHolster, 20, {Yes}}, {20, kAuto, 30, {Yes}}});
    PlayerStateMachine m(&tables);
    g_Player.actor = actor;
    character.awaitingStep = 1;
    m.SetState(10);
    g_calls.clear();
    m.RequestAction(kActionHolster);
    EXPECT_EQ(m.GetState(), 10);
    EXPECT_EQ(m.words[kWordPistolRefused], 1);
    EXPECT_TRUE(g_calls.empty()) << "no guard of the action ran";
    m.SetState(20);
    m.GetPlayerNextState();
    EXPECT_EQ(m.GetState(), 30) << "the automatic transition";
    character.awaitingStep = 0;
    m.SetState(10);
    m.RequestAction(kActionHolster);
    EXPECT_EQ(m.GetState(), 30) << "taken, and the automatic one after it";
    g_Player.actor = nullptr;
}

TEST(PlayerStateNames, NamesAndTheirFallbacks) {
    EXPECT_STREQ(PlayerStateMachine::GetStateName(0), "WaitingForMarraSpawn");
    EXPECT_STREQ(PlayerStateMachine::GetStateName(231), "UnderwarerWeaponStopAimingForDive");
    EXPECT_STREQ(PlayerStateMachine::GetStateName(420), "SwimCoverStartAimingFromPotshot");
    EXPECT_STREQ(PlayerStateMachine::GetStateName(421), "NoState");
    EXPECT_STREQ(PlayerStateMachine::GetActionName(22), "ForceCancelChargedShot");
    EXPECT_STREQ(PlayerStateMachine::GetActionName(23), "NoAction");
    EXPECT_EQ(PlayerStateMachine::FindAction("ToggleZEPT"), kActionToggleZEPT);
    EXPECT_EQ(PlayerStateMachine::FindState("Abort"), kStateAbort);
    EXPECT_EQ(PlayerStateMachine::FindState("abort"), -1);
}

namespace {
std::vector<TextCommand> g_texts;
std::vector<std::string> g_strings;
int RecordText(const TextCommand& c) {
    g_texts.push_back(c);
    g_strings.emplace_back(c.string);
    return 1;
}
}  // namespace

// The overlay: one line per history entry, a blank line, the state, the last search's requests and the powers bit,
// at x 224 from y 6s + 12 in steps of s = (font height + 1) x 0.75.
TEST_F(MachineTest, TheOverlayDrawsItsLinesAtTheirRows) {
    const PlayerTables tables = Tables({{10, kActionHolster, 20, {}}, {20, kActionFire, 30, {}}});
    PlayerStateMachine m(&tables);
    m.SetState(10);
    m.RequestAction(kActionHolster);
    m.RequestAction(kActionFire);
    m.RequestAction(kActionReload);  // refused: the last search's requests
    g_Player.modeFlags = kModeWaterPowers;
    g_texts.clear();
    g_strings.clear();
    m.DrawDebugLines(15, RecordText);
    const std::string s10 = PlayerStateMachine::GetStateName(10), s20 = PlayerStateMachine::GetStateName(20),
                      s30 = PlayerStateMachine::GetStateName(30);
    const std::vector<std::string> expected = {"Holster: " + s10 + " -> " + s20, "Fire: " + s20 + " -> " + s30,
                                               "State: " + s30, "ActionBits: 0x10", "Water Powers: 1"};
    EXPECT_EQ(g_strings, expected);
    ASSERT_EQ(g_texts.size(), expected.size());
    const float s = 12.0f;  // (15 + 1) x 0.75
    const float ys[] = {6 * s + 12, 7 * s + 12, 9 * s + 12, 10 * s + 12, 11 * s + 12};
    const uint32_t colours[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF00FF00u, 0xFF0000FFu, 0xFFFF00FFu};
    for (size_t i = 0; i < g_texts.size(); ++i) {
        EXPECT_EQ(g_texts[i].x, 224.0f);
        EXPECT_EQ(g_texts[i].y, ys[i]) << i;
        EXPECT_EQ(g_texts[i].maxWidth, 384.0f);
        EXPECT_EQ(g_texts[i].size, 192);
        EXPECT_EQ(g_texts[i].verticalSize, 192);
        EXPECT_EQ(g_texts[i].flags, 0x38u);
        EXPECT_EQ(g_texts[i].colour, colours[i]);
    }
}
