// The game's transition table as the machine builds it: the states by number and name, the records and transitions
// with their counts by group, the guards and callbacks the rows use, the table's shape (no unguarded automatic
// cycle, the longest list, the states nothing enters) and the digest of the compiled rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "player/player_callbacks.h"
#include "player/player_guards.h"
#include "player/player_state_machine.h"
#include "player/player_states.h"
#include "tests/player/player_test_support.h"

namespace {

const std::map<PlayerTransitionGuard, std::string>& GuardNames() {
#define QENTARA_GUARD_NAME(n) {&PlayerGuards::n, #n},
    static const std::map<PlayerTransitionGuard, std::string> names{QENTARA_PLAYER_GUARDS(QENTARA_GUARD_NAME)};
#undef QENTARA_GUARD_NAME
    return names;
}

const std::map<PlayerStateCallback, std::string>& CallbackNames() {
#define QENTARA_CALLBACK_NAME(n) {&PlayerCallbacks::n, #n},
    static const std::map<PlayerStateCallback, std::string> names{QENTARA_PLAYER_CALLBACKS(QENTARA_CALLBACK_NAME)};
#undef QENTARA_CALLBACK_NAME
    return names;
}

std::string CallbackName(PlayerStateCallback c) {
    if (!c) return "-";
    const auto it = CallbackNames().find(c);
    return it == CallbackNames().end() ? "?" : it->second;
}

std::string GuardName(PlayerTransitionGuard g) {
    const auto it = GuardNames().find(g);
    return it == GuardNames().end() ? "?" : it->second;
}

bool IsNeverEntered(int32_t s) {
    return (s >= 39 && s <= 43) || (s >= 101 && s <= 111) || s == 133 || s == 135 || s == 167 ||
           (s >= 182 && s <= 193) || (s >= 269 && s <= 274);
}
bool IsReserved(int32_t s) { return s >= 87 && s <= 96; }

// The game's machine, built from the game's rows; no character, so nothing but the tables is looked at.
class PlayerTableTest : public ::testing::Test {
protected:
    // The five groups follow each other with these counts and cover all rows.
    static void ExpectGroups(int32_t PlayerTableGroup::*first, int32_t PlayerTableGroup::*count,
                             const std::vector<int32_t>& counts, int32_t total) {
        ASSERT_EQ(kPlayerTableGroupCount, int32_t(counts.size()));
        int32_t next = 0;
        for (int32_t g = 0; g < kPlayerTableGroupCount; ++g) {
            EXPECT_EQ(kPlayerTableGroups[g].*first, next);
            EXPECT_EQ(kPlayerTableGroups[g].*count, counts[size_t(g)]) << kPlayerTableGroups[g].name;
            next += kPlayerTableGroups[g].*count;
        }
        EXPECT_EQ(next, total);
    }
    const PlayerTables& rows = GamePlayerTables();
    const PlayerStateMachine& machine = g_PlayerStateMachine;
};

}  // namespace

TEST_F(PlayerTableTest, StatesHaveTheirNamesNumbersAndRecords) {
    const struct {
        int32_t number;
        const char* name;
    } named[] = {
        {kStateWaitingForMarraSpawn, "WaitingForMarraSpawn"}, {kStateStoodWeaponIsDrawn, "StoodWeaponIsDrawn"},
        {kStateWaterPowerPotshotStart, "WaterPowerPotshotStart"}, {kStateWaterPowerStartAiming, "WaterPowerStartAiming"},
        {kStateWallPress, "WallPress"}, {kStateCrouched, "Crouched"}, {kStateSwimming, "Swimming"},
        {kStateUnderwarerWeaponStopAimingForDive, "UnderwarerWeaponStopAimingForDive"},
        {kStateCutsceneStart, "CutsceneStart"}, {kStateAbort, "Abort"},
        {kStateAbortSonicPauseRecover, "AbortSonicPauseRecover"}, {kStateJumpWithWaterPowers, "JumpWithWaterPowers"},
        {kStateSwimCoverStartAimingFromPotshot, "SwimCoverStartAimingFromPotshot"},
    };
    const int32_t numbers[] = {0, 11, 69, 87, 139, 182, 194, 231, 275, 307, 319, 364, 420};
    for (size_t i = 0; i < std::size(named); ++i) {
        EXPECT_EQ(named[i].number, numbers[i]) << named[i].name;
        EXPECT_STREQ(PlayerStateMachine::GetStateName(named[i].number), named[i].name);
    }
    std::set<std::string> distinct;
    for (int32_t s = 0; s < kPlayerStateCount; ++s) {
        distinct.insert(PlayerStateMachine::GetStateName(s));
        EXPECT_EQ(PlayerStateMachine::FindState(PlayerStateMachine::GetStateName(s)), s);
    }
    EXPECT_EQ(distinct.size(), size_t(kPlayerStateCount));

    // 411 rows, each state once, none for 87 to 96; by group 75, 71, 55, 130 and 80.
    ASSERT_EQ(rows.stateCount, 411);
    ExpectGroups(&PlayerTableGroup::firstState, &PlayerTableGroup::stateCount, {75, 71, 55, 130, 80},
                 rows.stateCount);
    std::set<int32_t> recorded;
    for (int32_t i = 0; i < rows.stateCount; ++i) {
        const PlayerStateRow& r = rows.states[i];
        ASSERT_TRUE(recorded.insert(r.state).second) << "a second row for " << r.state;
        EXPECT_FALSE(IsReserved(r.state)) << r.state;
        EXPECT_GE(r.group, kOnFootContext);
        EXPECT_LE(r.group, kAnyContext);
        EXPECT_LE(r.flags, 1u);
        // The machine's record is the row.
        const PlayerStateRecord* rec = machine.GetStateRecord(r.state);
        EXPECT_EQ(rec->index, r.state);
        EXPECT_EQ(rec->group, r.group);
        EXPECT_EQ(rec->flags, r.flags);
        EXPECT_EQ(rec->onEnter, r.onEnter);
        EXPECT_EQ(rec->onExit, r.onExit);
    }
    for (int32_t s = 87; s <= 96; ++s) {
        const PlayerStateRecord* rec = machine.GetStateRecord(s);
        EXPECT_EQ(rec->transitions.Count(), 0) << s;
        EXPECT_EQ(rec->onEnter, nullptr);
        EXPECT_EQ(rec->onExit, nullptr);
    }
    // A few rows as they stand.
    const PlayerStateRecord* drawn = machine.GetStateRecord(kStateStoodWeaponDraw);
    EXPECT_EQ(drawn->onEnter, &PlayerCallbacks::DrawPistol);
    EXPECT_EQ(drawn->onExit, &PlayerCallbacks::SelectPendingQuickSlot);
    EXPECT_EQ(drawn->flags, 1u);
    EXPECT_EQ(machine.GetStateRecord(kStateStoodWeaponHolsterForHackGame)->group, kCutsceneContext);
    EXPECT_EQ(machine.GetStateRecord(kStateAbortSonicPauseRecover)->group, kAnyContext);
    EXPECT_EQ(machine.GetStateRecord(kStateWaterPowersToWaterCombat)->group, kInWaterContext);
}

TEST_F(PlayerTableTest, TransitionsAreTheRowsInTheirOrderWithTheirGuardsAndCallbacks) {
    ASSERT_EQ(rows.transitionCount, 1045);
    ExpectGroups(&PlayerTableGroup::firstTransition, &PlayerTableGroup::transitionCount, {251, 181, 141, 294, 178},
                 rows.transitionCount);

    // Each state's list is its rows in order, every guard in order.
    std::vector<int32_t> taken(kPlayerStateCount, 0);
    std::set<std::string> guards, callbacks;
    int32_t built = 0;
    for (int32_t i = 0; i < rows.transitionCount; ++i) {
        const PlayerTransitionRow& r = rows.transitions[i];
        const PlayerStateRecord* from = machine.GetStateRecord(r.from);
        ASSERT_LT(taken[r.from], from->transitions.Count()) << "row " << i;
        const PlayerTransition* t = *from->transitions.At(taken[r.from]++);
        EXPECT_EQ(t->key, r.key) << "row " << i;
        ASSERT_NE(t->target, nullptr) << "row " << i;
        EXPECT_EQ(t->target->index, r.to) << "row " << i;
        int32_t n = 0;
        while (n < kPlayerMaxRowGuards && r.guards[n]) ++n;
        ASSERT_EQ(t->guards.Count(), n) << "row " << i;
        for (int32_t g = 0; g < n; ++g) {
            EXPECT_EQ(*t->guards.At(g), r.guards[g]) << "row " << i;
            guards.insert(GuardName(r.guards[g]));
        }
    }
    for (int32_t s = 0; s < kPlayerStateCount; ++s) {
        EXPECT_EQ(taken[s], machine.GetStateRecord(s)->transitions.Count()) << s;
        built += machine.GetStateRecord(s)->transitions.Count();
    }
    EXPECT_EQ(built, 1045);
    EXPECT_EQ(guards.size(), 147u);
    EXPECT_EQ(guards.count("?"), 0u) << "every guard is one of the named guards";
    for (const char* unused : {"HoldsItemKind10", "IsCameraRayBlocked", "IsCutsceneActive"})
        EXPECT_EQ(guards.count(unused), 0u) << unused;
    EXPECT_EQ(guards.size() + 3, GuardNames().size());
    for (int32_t i = 0; i < rows.stateCount; ++i)
        for (PlayerStateCallback c : {rows.states[i].onEnter, rows.states[i].onExit})
            if (c) callbacks.insert(CallbackName(c));
    EXPECT_EQ(callbacks.size(), 146u);
    EXPECT_EQ(callbacks.count("?"), 0u) << "every callback is one of the named callbacks";
}

TEST_F(PlayerTableTest, TheTableSettlesAndNamesItsUntargetedStates) {
    // No cycle of automatic transitions that nothing guards (an Always guard guards nothing).
    auto unguarded = [](const PlayerTransition* t) {
        for (PlayerTransitionGuard g : t->guards)
            if (g != &PlayerGuards::Always) return false;
        return true;
    };
    std::vector<int> mark(kPlayerStateCount, 0);  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> cycles;
    auto visit = [&](auto&& self, int32_t s) -> void {
        mark[s] = 1;
        for (const PlayerTransition* t : machine.GetStateRecord(s)->transitions) {
            if (t->key != kPlayerAutomatic || !unguarded(t)) continue;
            const int32_t to = t->target->index;
            if (mark[to] == 1) cycles.push_back(PlayerStateMachine::GetStateName(s));
            else if (mark[to] == 0) self(self, to);
        }
        mark[s] = 2;
    };
    for (int32_t s = 0; s < kPlayerStateCount; ++s)
        if (!mark[s]) visit(visit, s);
    EXPECT_TRUE(cycles.empty()) << cycles.front();

    int32_t longest = 0, longestState = -1;
    std::set<int32_t> targeted;
    for (int32_t s = 0; s < kPlayerStateCount; ++s) {
        const PlayerStateRecord* r = machine.GetStateRecord(s);
        if (r->transitions.Count() > longest) longest = r->transitions.Count(), longestState = s;
        for (const PlayerTransition* t : r->transitions) targeted.insert(t->target->index);
    }
    EXPECT_EQ(longest, 23);
    EXPECT_EQ(longestState, kStateStoodWeaponIsDrawn);
    std::vector<int32_t> untargeted;
    for (int32_t s = 0; s < kPlayerStateCount; ++s)
        if (!targeted.count(s)) untargeted.push_back(s);
    const std::vector<int32_t> expected = {0, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 275, 307, 319};
    EXPECT_EQ(untargeted, expected);
}

// From the reset state and the three states set directly, over every transition not guarded by Never: all states
// are reached but the 37 never entered (and the ten reserved numbers).
TEST_F(PlayerTableTest, EveryStateButTheNeverEnteredOnesIsReachable) {
    std::vector<bool> reached(kPlayerStateCount, false);
    std::vector<int32_t> open = {kStateWaitingForMarraSpawn, kStateCutsceneStart, kStateAbort,
                                 kStateAbortSonicPauseRecover};
    for (int32_t s : open) reached[s] = true;
    while (!open.empty()) {
        const int32_t s = open.back();
        open.pop_back();
        for (const PlayerTransition* t : machine.GetStateRecord(s)->transitions) {
            if (std::find(t->guards.begin(), t->guards.end(), &PlayerGuards::Never) != t->guards.end()) continue;
            const int32_t to = t->target->index;
            if (!reached[to]) reached[to] = true, open.push_back(to);
        }
    }
    int32_t never = 0;
    for (int32_t s = 0; s < kPlayerStateCount; ++s) {
        if (IsReserved(s)) {
            EXPECT_FALSE(reached[s]) << s;
            continue;
        }
        never += IsNeverEntered(s);
        EXPECT_EQ(reached[s], !IsNeverEntered(s)) << PlayerStateMachine::GetStateName(s);
    }
    EXPECT_EQ(never, 37);
}

// The digest the generator wrote is the digest of the rows compiled here: a hand edit of a row shows.
TEST_F(PlayerTableTest, TheRowsMatchTheirDigest) {
    std::string text;
    for (int32_t g = 0; g < kPlayerTableGroupCount; ++g) {
        const PlayerTableGroup& group = kPlayerTableGroups[g];
        text += "G " + std::string(group.name) + " " + std::to_string(group.stateCount) + " " +
                std::to_string(group.transitionCount) + "\n";
        for (int32_t i = group.firstState; i < group.firstState + group.stateCount; ++i) {
            const PlayerStateRow& r = rows.states[i];
            text += "S " + std::string(PlayerStateMachine::GetStateName(r.state)) + " " + std::to_string(r.state) +
                    " " + std::to_string(r.group) + " " + std::to_string(r.flags & 1u) + " " +
                    CallbackName(r.onEnter) + " " + CallbackName(r.onExit) + "\n";
        }
        for (int32_t i = group.firstTransition; i < group.firstTransition + group.transitionCount; ++i) {
            const PlayerTransitionRow& r = rows.transitions[i];
            std::string guards;
            for (int32_t n = 0; n < kPlayerMaxRowGuards && r.guards[n]; ++n)
                guards += (n ? "," : "") + GuardName(r.guards[n]);
            text += "T " + std::string(PlayerStateMachine::GetStateName(r.from)) + " " +
                    (r.key == kPlayerAutomatic ? "automatic" : PlayerStateMachine::GetActionName(r.key)) + " " +
                    PlayerStateMachine::GetStateName(r.to) + " " + (guards.empty() ? "-" : guards) + "\n";
        }
    }
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
    EXPECT_EQ(h, kPlayerTablesDigest);
}
