// The behaviour data's name lists and pair tables: they read cleanly, hold every name of their
// sets, share a name between two ids only where the numbering means it, and every pair names an
// event and states its set has.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/qentara-behave/behave_names.h"

namespace {

const std::string kData = QENTARA_BEHAVIOUR_DATA;

std::vector<BehaveName> Read(const std::string& file, BehaveNameKind kind = BehaveNameKind::kPlain) {
    std::vector<BehaveName> out;
    std::string error;
    EXPECT_TRUE(BehaveReadNameList(kData + "/names/" + file, kind, out, error)) << error;
    return out;
}

// Names at more than one id, each with its ids.
std::map<std::string, std::vector<int32_t>> Doubles(const std::vector<BehaveName>& list) {
    std::map<std::string, std::vector<int32_t>> ids, out;
    for (const BehaveName& n : list) ids[n.name].push_back(n.id);
    for (const auto& [name, at] : ids)
        if (at.size() > 1) out[name] = at;
    return out;
}

using Ids = std::vector<int32_t>;

TEST(BehaviourTables, ListsHoldTheirSetsWithSharedNamesOnlyWhereMeant) {
    struct Case {
        const char* file;
        BehaveNameKind kind;
        size_t count;
        std::map<std::string, Ids> doubles;
    };
    const Case cases[] = {
        {"player_states.txt", BehaveNameKind::kPlain, 413,
         {{"Sneak_Turn_Right_180", {50, 99}}, {"Sneak_Turn_Left_180", {51, 98}},
          {"Ladder_Lean_Right_Transition", {287, 295}}, {"Ladder_Lean_Left_Transition", {288, 296}}}},
        // The soldier's 133 states and the two water-cover states (104, 116) the AI's water cover waits for.
        {"soldier_states.txt", BehaveNameKind::kPlain, 135,
         {{"Cover_Left_Reload", {92, 202}}, {"Cover_Right_Reload", {93, 203}}}},
        {"dead_states.txt", BehaveNameKind::kPlain, 4, {}},
        {"player_events.txt", BehaveNameKind::kPlain, 397,
         {{"Land", {65, 239}}, {"Fall", {66, 237}}, {"Fail", {190, 228}}, {"_QE236_Elevator_2", {451, 472}},
          {"_QE240_Elevator_3", {452, 473, 478}}, {"_QE249_Elevator_5", {454, 477}},
          {"_QE253_Elevator_6", {455, 476}}, {"_QE259_Elevator_7", {456, 475}}}},
        {"soldier_events.txt", BehaveNameKind::kPlain, 152, {}},
        {"dead_events.txt", BehaveNameKind::kPlain, 0, {}},
        {"player_variables.txt", BehaveNameKind::kVariable, 148, {{"Underwater_Idle", {38, 49}}}},
        {"soldier_variables.txt", BehaveNameKind::kVariable, 38, {{"TwistH", {39, 41}}}},
        {"dead_variables.txt", BehaveNameKind::kVariable, 2, {}},
        {"player_anim_events.txt", BehaveNameKind::kPlain, 108, {}},
        {"soldier_anim_events.txt", BehaveNameKind::kPlain, 42, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<BehaveName> list = Read(c.file, c.kind);
        EXPECT_EQ(list.size(), c.count);
        EXPECT_EQ(Doubles(list), c.doubles);
    }
    // Names as the tables spell them, with the one space of the lists kept.
    const std::vector<BehaveName> states = Read("player_states.txt");
    std::map<int32_t, std::string> byId;
    for (const BehaveName& n : states) byId[n.id] = n.name;
    EXPECT_EQ(byId[19], "Treadwater Transition");
    EXPECT_EQ(byId[490], "_Cutscene");
    EXPECT_EQ(byId.count(508) + byId.count(517) + byId.count(522) + byId.count(523), 0u);
    std::map<std::string, std::string> types;
    for (const BehaveName& v : Read("player_variables.txt", BehaveNameKind::kVariable)) types[v.name] = v.type;
    EXPECT_EQ(types["Char_Control_Ptr"], "pointer");
    EXPECT_EQ(types["Behavior_Flags"], "int");
    EXPECT_EQ(types["Button_Flags"], "int");
    EXPECT_EQ(types["Speed"], "float");
}

TEST(BehaviourTables, EveryPairNamesAnEventAndStatesOfItsSet) {
    for (const std::string label : {"player", "soldier"}) {
        SCOPED_TRACE(label);
        std::set<int32_t> events, states;
        for (const BehaveName& n : Read(label + "_events.txt")) events.insert(n.id);
        for (const BehaveName& n : Read(label + "_states.txt")) states.insert(n.id);
        std::vector<BehavePair> pairs;
        std::string error;
        ASSERT_TRUE(BehaveReadPairs(kData + "/" + label + ".pairs", pairs, error)) << error;
        EXPECT_FALSE(pairs.empty());
        for (const BehavePair& p : pairs) {
            SCOPED_TRACE("line " + std::to_string(p.line));
            EXPECT_TRUE(events.count(p.eventId));
            EXPECT_TRUE(states.count(p.toState));
            for (int32_t from : p.fromStates) EXPECT_TRUE(states.count(from)) << from;
            EXPECT_FALSE(p.reason.empty());
        }
    }
}

TEST(BehaviourTables, DamagedTablesAreRefusedWithFileAndLine) {
    struct Case {
        std::string text;
        BehaveNameKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"1 A\n1 B\n", BehaveNameKind::kPlain, "t.txt:2: id 1 does not rise after 1"},
        {"x A\n", BehaveNameKind::kPlain, "t.txt:1: expected ID NAME"},
        {"70000 A\n", BehaveNameKind::kPlain, "t.txt:1: expected ID NAME"},
        {"# c\n\n5\n", BehaveNameKind::kPlain, "t.txt:3: expected ID NAME"},
        {"1 A int 0 9\n", BehaveNameKind::kVariable, "t.txt:1: expected ID NAME TYPE"},
        {"1 A word\n", BehaveNameKind::kVariable, "t.txt:1: expected ID NAME TYPE"},
        {std::string(5000, 'a') + "\n", BehaveNameKind::kPlain, "t.txt:1: line longer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<BehaveName> out;
        std::string error;
        EXPECT_FALSE(BehaveParseNameList(c.text, "t.txt", c.kind, out, error));
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
    std::vector<BehaveName> out;
    std::string error;
    ASSERT_TRUE(BehaveParseNameList("3 Treadwater Transition # note\n7 B float\n", "t.txt", BehaveNameKind::kPlain,
                                    out, error));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "Treadwater Transition");
    EXPECT_EQ(out[1].name, "B float");

    std::vector<BehavePair> pairs;
    for (const char* bad : {"1 2 3\n", "1 2,,3 4 5\n", "1 2 x 5\n", "1 any 3 5 6\n"}) {
        EXPECT_FALSE(BehaveParsePairs(bad, "p.pairs", pairs, error)) << bad;
        EXPECT_EQ(error.rfind("p.pairs:1: expected EVENT FROM TO RULE", 0), 0u) << error;
    }
    ASSERT_TRUE(BehaveParsePairs("9 any 7 falls\n0 1,2 0 turning\n", "p.pairs", pairs, error)) << error;
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_TRUE(pairs[0].fromAny);
    EXPECT_EQ(pairs[1].fromStates, (Ids{1, 2}));
    EXPECT_EQ(pairs[1].reason, "turning");
    EXPECT_EQ(BehaveHkxFileName("Qenta_Main.hkx"), "qenta_main_WN.hkx");
    EXPECT_EQ(BehaveHkxFileName("BAR_wn.HKX"), "bar_wn.hkx");
    EXPECT_EQ(BehaveHkxFileName("a.b.c"), "a_WN.hkx");
}

}  // namespace
