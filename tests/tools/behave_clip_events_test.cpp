// Which clip a state plays and which events its clip raises: the clip rules' word matching, the
// authored rule table on the states it serves, and the `raises` table of graph descriptions.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tools/qentara-behave/behave_anim.h"
#include "tools/qentara-behave/behave_graph_text.h"

namespace {

using Files = std::map<std::string, std::string>;

BehaveFileSource Source(const Files& files) {
    return [&files](const std::string& path, std::string& text) {
        auto it = files.find(path);
        if (it == files.end()) return false;
        text = it->second;
        return true;
    };
}

// The clip generator of the state named `state` in any machine of the graph, or null.
BhvClipGenerator* ClipOf(const BehaveCompiledGraph& g, const std::string& state) {
    std::vector<BhvStateMachine*> machines;
    BhvGraph::CollectNodesOfClass(g.graph->RootGenerator(), machines);
    for (BhvStateMachine* m : machines)
        for (BhvStateMachine::StateInfo& s : m->states)
            if (s.name == state) return dynamic_cast<BhvClipGenerator*>(s.generator.Get());
    return nullptr;
}

// (event name, time) of each trigger of the clip, by the graph's own event names.
std::vector<std::pair<std::string, float>> Triggers(const BehaveCompiledGraph& g, const std::string& state) {
    std::vector<std::pair<std::string, float>> out;
    const BhvClipGenerator* clip = ClipOf(g, state);
    if (!clip) return out;
    for (const BhvClipTrigger& t : clip->triggers)
        out.emplace_back(t.eventId >= 0 ? g.graph->Data().eventNames[size_t(t.eventId)] : std::string("?"), t.localTime);
    return out;
}

using Raised = std::vector<std::pair<std::string, float>>;

TEST(BehaveClipRules, PatternsPickStateNamesByWholeWordsOrByPrefix) {
    struct Case {
        const char* pattern;
        const char* state;
        bool picks;
    };
    const Case cases[] = {
        // Whole words: a word holding the pattern is not the pattern.
        {"Run", "Run", true},
        {"Run", "Wade_Run_Fast", true},
        {"Run", "Climb_Rungs_Up_LH", false},
        {"Run", "ClimbRungs_Out_RH", false},
        {"Run", "Runner", false},
        {"Rungs", "Climb_Rungs_Up_LH", true},
        {"Rungs", "ClimbRungs_Out_RH", true},
        {"Tread", "Treadwater_Panic", false},
        {"Treadwater", "Treadwater Transition", true},
        {"Tread", "TreadWater", true},
        // Case changes, capital runs and digits split words.
        {"Cover", "CCoverLWP_L_BlindFireR45", true},
        {"LWP", "CCoverLWP_L_BlindFireR45", true},
        {"Fire", "CCoverLWP_L_BlindFireR45", true},
        {"Turn", "Turn90L_WP", true},
        {"WP", "Turn90L_WP", true},
        {"180", "Turn_Left_0-180", true},
        {"Dive", "SurfaceDive", true},
        {"Surface", "SurfaceDive", true},
        // Several words stand together and in order, in the same case.
        {"Get_Up", "GetUp_Water", true},
        {"Get_Up", "Get_Up", true},
        {"Getup", "Get_Up", false},
        {"Water_Power", "Water_Power_Idle", true},
        {"Water_Power", "Water_Powers_Idle", false},
        {"Water_Power", "Power_Water", false},
        {"Rungs_Down", "Climb_Rungs_Down_Out", true},
        {"Rungs_Down", "Climb_Rungs_Into_Down", false},
        {"Idle", "idle", false},
        {"idle", "Idle", false},
        // A pattern ending in '_' is a prefix of the name.
        {"UW_", "UW_ZEPT_Open", true},
        {"UW_", "Swim_UW_Target", false},
        {"Cat_", "Cat_Left_Internal_Corner", true},
        {"Cat_", "Swim_Cat_Climb", false},
        {"Cat_", "Catwalk", false},
        {"Cat_", "Cat", false},
        // `*` picks every name; a pattern without words picks none.
        {"*", "Anything_At_All", true},
        {"*", "", true},
        {"--", "Idle", false},
        {"Idle", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipRuleMatches(c.pattern, c.state), c.picks) << c.pattern << " / " << c.state;

    const std::pair<const char*, std::vector<std::string>> words[] = {
        {"CCoverLWP_L_BlindFireR45", {"C", "Cover", "LWP", "L", "Blind", "Fire", "R", "45"}},
        {"Treadwater Transition", {"Treadwater", "Transition"}},
        {"Turn_Left_0-180", {"Turn", "Left", "0", "180"}},
        {"__Roll__", {"Roll"}},
        {"", {}},
    };
    for (const auto& [name, want] : words) EXPECT_EQ(StateNameWords(name), want) << name;
}

// The authored rule table on states of the authored name lists: the first rule that picks a name
// gives its clip, and no rule's word stands inside another word.
TEST(BehaveClipRules, TheAuthoredRulesGiveEachKindOfStateItsClip) {
    std::ifstream in(QENTARA_BEHAVIOUR_DATA "/clip_rules.txt");
    std::stringstream rules;
    rules << in.rdbuf();
    ASSERT_FALSE(rules.str().empty());
    std::string states = "# test\n";
    const std::pair<const char*, const char*> cases[] = {
        {"Idle_Graph", "idle"},
        {"Run", "run"},
        {"Climb_Rungs_Up_LH", "ladder_up"},
        {"ClimbRungs_Out_RH_Stealth", "ladder_up"},
        {"Climb_Rungs_Down_Out_Pistol", "ladder_down"},
        {"Treadwater_Panic", "tread_water"},
        {"Treadwater Transition", "tread_water"},
        {"TreadWater", "tread_water"},
        {"UW_ZEPT_Open", "underwater_idle"},
        {"Cat_Left", "hang_idle"},
        {"Getup_Stealth", "upFromFront"},
        {"Getup_Pistol", "aim_pistol"},
        {"Get_Up_Water", "upFromFront"},
        {"SurfaceDive", "surface_dive"},
        {"Turn90L_WP", "turn_left_90"},
        {"Power_Idle_Strafe_NP_WP", "idle"},
        {"Water_Power_Idle", "idle"},
        {"Push_Left", "push_along"},
        {"Some_Unruled_Name", "idle"},
    };
    int id = 0;
    for (const auto& [state, clip] : cases) states += std::to_string(id++) + " " + state + "\n";
    const Files files = {
        {"g/main.graph", "graph Rules\nnames clips rules.txt\nmachine Root start Idle_Graph\n  states states.txt\nend\n"},
        {"g/rules.txt", rules.str()},
        {"g/states.txt", states},
    };
    BehaveGraphSet set;
    ASSERT_EQ(BehaveCompileGraph("g/main.graph", Source(files), set), 1) << set.error;
    for (const auto& [state, clip] : cases) {
        const BhvClipGenerator* c = ClipOf(set.graphs[0], state);
        ASSERT_NE(c, nullptr) << state;
        EXPECT_EQ(c->animationName, clip) << state;
    }
}

const char* const kEvents = "0 Out\n614 AN_COUGH\n633 AN_JUMP\n650 AN_TREAD\n";

// A root graph with a nested machine, a state playing a machine and a referenced graph; the table
// serves "Main" and, in its own block, a graph named "Other".
Files RaiseFiles() {
    return {
        {"g/events.txt", kEvents},
        {"g/main.graph",
         "graph Main\nnames events events.txt\nnames variables variables.txt\nraises ../table.txt\n"
         "machine Root start Idle\n"
         "  state Idle clip idle\n"
         "  state Turn blend Angle { 0 still 180 half } once\n"
         "  state Jump clip jump once trigger AN_JUMP at 0.4\n"
         "  state Water machine Water start Tread\n"
         "    state Tread clip tread\n"
         "  end\n"
         "  state Side reference side.graph\n"
         "end\n"},
        {"g/variables.txt", "0 Angle float\n"},
        {"g/side.graph",
         "graph Side\nnames events events.txt\nmachine Side start Cough\n  state Cough clip cough\n"
         "  state \"Tread Slow\" clip tread\nend\n"},
        {"table.txt",
         "# every graph\n"
         "AN_JUMP Jump\n"
         "AN_JUMP Turn at 0.1\n"
         "AN_TREAD Tread at 0.5\n"
         "AN_TREAD \"Tread Slow\"\n"
         "AN_UNKNOWN Idle\n"
         "AN_COUGH Nowhere\n"
         "graph Main\n"
         "AN_COUGH Cough at 1.25   # in the referenced graph\n"
         "graph Other\n"
         "AN_COUGH Idle\n"},
    };
}

TEST(BehaveGraphRaises, TheTableAddsTriggersToTheClipsOfItsStatesHereAndInReferencedGraphs) {
    BhvRegisterBuiltInClasses();
    const Files files = RaiseFiles();
    BehaveGraphSet set;
    ASSERT_EQ(BehaveCompileGraph("g/main.graph", Source(files), set), 1) << set.error;
    ASSERT_EQ(set.graphs.size(), 2u);
    const BehaveCompiledGraph& main = set.graphs[0];
    const BehaveCompiledGraph& side = set.graphs[1];
    EXPECT_EQ(Triggers(main, "Jump"), (Raised{{"AN_JUMP", 0.4f}})) << "a clip raising the event keeps its trigger";
    EXPECT_EQ(Triggers(main, "Tread"), (Raised{{"AN_TREAD", 0.5f}})) << "a state of a nested machine";
    EXPECT_EQ(Triggers(main, "Idle"), Raised{}) << "neither an event the graph does not name nor another graph's line";
    EXPECT_EQ(Triggers(side, "Cough"), (Raised{{"AN_COUGH", 1.25f}})) << "a referenced graph, by its own event ids";
    EXPECT_EQ(Triggers(side, "Tread Slow"), (Raised{{"AN_TREAD", 0.0f}}));
    for (const std::string& e : main.graph->Data().eventNames) EXPECT_NE(e, "AN_UNKNOWN");
    // A blend raises once, through its last child (weighted whenever the blend is past its first value).
    std::vector<BhvStateMachine*> machines;
    BhvGraph::CollectNodesOfClass(main.graph->RootGenerator(), machines);
    const BhvBlenderGenerator* turn = nullptr;
    for (BhvStateMachine* m : machines)
        for (BhvStateMachine::StateInfo& s : m->states)
            if (s.name == "Turn") turn = dynamic_cast<const BhvBlenderGenerator*>(s.generator.Get());
    ASSERT_NE(turn, nullptr);
    ASSERT_EQ(turn->children.size(), 2u);
    const auto* still = dynamic_cast<const BhvClipGenerator*>(turn->children[0].generator.Get());
    const auto* half = dynamic_cast<const BhvClipGenerator*>(turn->children[1].generator.Get());
    ASSERT_TRUE(still && half);
    EXPECT_TRUE(still->triggers.empty());
    ASSERT_EQ(half->triggers.size(), 1u);
    EXPECT_EQ(main.graph->Data().eventNames[size_t(half->triggers[0].eventId)], "AN_JUMP");
    EXPECT_FLOAT_EQ(half->triggers[0].localTime, 0.1f);

    // The triggers are written and read back, and the compile stays the same each time.
    std::vector<uint8_t> bytes, again;
    ASSERT_EQ(BehaveWriteGraphBytes(side, bytes), 1);
    BhvRef<BhvResource> r = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "side");
    ASSERT_TRUE(r);
    BehaveGraphSet second;
    ASSERT_EQ(BehaveCompileGraph("g/main.graph", Source(files), second), 1) << second.error;
    ASSERT_EQ(BehaveWriteGraphBytes(second.graphs[1], again), 1);
    EXPECT_EQ(bytes, again);
    const BhvClipGenerator* cough = nullptr;
    for (const BhvRef<BhvObject>& o : r->Objects())
        if (auto* c = dynamic_cast<BhvClipGenerator*>(o.Get()); c && c->animationName == "cough") cough = c;
    ASSERT_NE(cough, nullptr);
    ASSERT_EQ(cough->triggers.size(), 1u);
    EXPECT_FLOAT_EQ(cough->triggers[0].localTime, 1.25f);
}

TEST(BehaveGraphRaises, DamagedTablesAndStatesWithoutClipsAreRefusedWithFileAndLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"AN_JUMP\n", "table.txt:1: expected: EVENT STATE [at SECONDS] or graph NAME"},
        {"# c\nAN_JUMP Jump at\n", "table.txt:2: expected: EVENT STATE [at SECONDS] or graph NAME"},
        {"AN_JUMP Jump when 0.5\n", "table.txt:1: expected: EVENT STATE [at SECONDS] or graph NAME"},
        {"AN_JUMP Jump at soon\n", "table.txt:1: \"soon\" is not a time of 0-3600 s"},
        {"AN_JUMP Jump at -1\n", "table.txt:1: \"-1\" is not a time of 0-3600 s"},
        {"AN_JUMP Jump at nan\n", "table.txt:1: \"nan\" is not a time of 0-3600 s"},
        {"AN_JUMP \"Jump\n", "table.txt:1: a quoted text is not closed"},
        {"graph\n", "table.txt:1: expected: graph NAME"},
        {"AN_JUMP Jump\nAN_TREAD Water\n", "table.txt:2: state Water of Root plays no clip"},
        {"AN_COUGH Side\n", "table.txt:1: state Side of Root plays no clip"},
    };
    for (const auto& [table, error] : cases) {
        Files files = RaiseFiles();
        files["table.txt"] = table;
        BehaveGraphSet set;
        EXPECT_EQ(BehaveCompileGraph("g/main.graph", Source(files), set), 0) << table;
        EXPECT_EQ(set.error, error) << table;
    }
    Files files = RaiseFiles();
    files["g/main.graph"] = "graph Main\nraises ../missing.txt\nmachine Root start Idle\n  state Idle clip idle\nend\n";
    BehaveGraphSet set;
    EXPECT_EQ(BehaveCompileGraph("g/main.graph", Source(files), set), 0);
    EXPECT_EQ(set.error, "g/main.graph:2: cannot read missing.txt");
    files["g/main.graph"] = "graph Main\nraises a b\nmachine Root start Idle\n  state Idle clip idle\nend\n";
    EXPECT_EQ(BehaveCompileGraph("g/main.graph", Source(files), set), 0);
    EXPECT_EQ(set.error, "g/main.graph:2: expected: raises FILE");
}

}  // namespace
