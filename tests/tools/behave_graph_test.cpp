#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/support/behave_files.h"
#include "tests/support/temp_folder.h"
#include "tools/qentara-behave/behave_graph_text.h"

namespace {

using BehaveGraphFiles = std::map<std::string, std::string>;

const char* const kBehaveGraphEvents =
    "# id name\n"
    "0 Back_To_Idle\n1 Walk\n2 Jog\n9 Into_Ragdoll\n13 Into_Getup\n14 Swim\n32 Jump\n72 Out\n78 Underwater\n"
    "79 Dive\n80 Slide\n81 Sink\n";
const char* const kVariables = "2 Speed float\n8 Marra_State int 3\n9 Vertical float 0.5\n20 Char_Control_Ptr pointer\n21 Wet bool true\n";
const char* const kRules = "Idle idle_loop\nWalk walk\nJump jump once\nRagdoll ragdoll_struggle\n* idle_loop\n";
// Ids as a global state numbering; "Stand" stands at two ids and makes one state; "Side_Walk" stands in
// the referenced graph and so not in this one; "UW_Idle" and "UW_Swim" stand in a nested machine.
const char* const kStates =
    "0 Idle\n1 Walk\n7 Ragdoll\n10 Jump\n11 Get_Up\n40 Stand\n41 Stand\n44 Side_Walk\n45 UW_Swim\n50 UW_Idle\n";
// Past the start of a nested machine, into the referenced graph (uninterruptible), and Walk to
// itself, which keeps the state playing.
const char* const kPairs = "13 7 11 getup\n32 any 10 jump\n1 50 1 walk\n79 0 45 dive\n80 0 44 slide uninterruptible\n"
                           "1 1 1 walk\n";

const char* const kMain =
    "graph Test_Main\n"
    "names events events.txt\n"
    "names variables variables.txt\n"
    "names clips rules.txt\n"
    "machine Root start Idle\n"
    "  state Underwater_Graph id 12 machine Underwater start UW_Idle\n"
    "    state UW_Idle clip uw_idle\n"
    "    state UW_Swim blend Speed { 0 uw_idle\n"
    "                                1.5 uw_swim }\n"
    "    transition UW_Idle -> UW_Swim on Swim\n"
    "  end\n"
    "  states states.txt end Out\n"
    "  state Side reference side.graph\n"
    "  state \"Dash\" clip dash once speed 1.5 trigger Out at -0.1 fromEnd trigger Walk at 0.2 motion\n"
    "  wildcard -> Idle on Back_To_Idle\n"
    "  wildcard -> Idle on Out\n"
    "  wildcard -> Ragdoll on Into_Ragdoll blend 0.25 flags 4\n"
    "  wildcard -> Underwater_Graph on Underwater\n"
    "  wildcard -> Side on Jog\n"
    "  transition Idle -> Walk on Walk\n"
    "  transition Walk -> Underwater_Graph on Sink nested UW_Swim\n"
    "end\n"
    "pairs ../pairs.txt\n";

const char* const kSide =
    "graph Side_Graph\n"
    "names events events.txt\n"
    "machine Side start Side_Idle\n"
    "  state Side_Idle clip side_idle\n"
    "  state Side_Walk clip side_walk\n"
    "  transition Side_Idle -> Side_Walk on Walk\n"
    "end\n";

BehaveGraphFiles GraphBaseFiles() {
    return {{"g/events.txt", kBehaveGraphEvents}, {"g/variables.txt", kVariables}, {"g/rules.txt", kRules},
            {"g/states.txt", kStates}, {"pairs.txt", kPairs},           {"g/main.graph", kMain},
            {"g/side.graph", kSide}};
}

BehaveFileSource BehaveGraphSource(const BehaveGraphFiles& files) { return BehaveMemoryFiles(files); }

// The compiled set written, loaded back as the game loads it: every graph linked against one event
// list numbered as the name file numbers it, and each reference handed its graph.
struct Loaded {
    std::vector<BhvRef<BhvResource>> resources;
    std::vector<BhvGraph*> graphs;
    BhvNameList events;
    BhvCharacter character;
    BhvContext context;

    BhvGraph* Main() const { return graphs[0]; }
    BhvStateMachine* Machine(const char* name) const {
        return static_cast<BhvStateMachine*>(BhvGraph::FindNodeByName(Main()->RootGenerator(), name));
    }
    std::string StateName(const char* machineName) const {
        BhvStateMachine* m = Machine(machineName);
        const BhvStateMachine::StateInfo* s = m ? m->FindStateById(m->CurrentStateId()) : nullptr;
        return s ? s->name : "?";
    }
    void Send(const std::string& eventName) {
        Main()->HandleEvent(context, BhvEvent{events.Find(eventName), nullptr});
    }
    void Step(float dt) {
        Main()->Update(context, dt);
        BhvEvent e;
        while (character.eventQueue.Dequeue(e)) Main()->HandleInternalEvent(context, e);
    }
};

void Load(const BehaveGraphSet& set, Loaded& out) {
    std::istringstream lines(kBehaveGraphEvents);
    std::string line;
    std::map<int, std::string> byId;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        byId[std::atoi(line.c_str())] = line.substr(space + 1);
    }
    for (int id = 0; id <= byId.rbegin()->first; ++id) out.events.Append(byId.count(id) ? byId[id] : "");
    for (const BehaveCompiledGraph& g : set.graphs) {
        std::vector<uint8_t> bytes;
        ASSERT_EQ(BehaveWriteGraphBytes(g, bytes), 1);
        BhvRef<BhvResource> r = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), g.fileName.c_str());
        ASSERT_TRUE(r) << g.fileName;
        BhvGraph* graph = r->FindObject<BhvGraph>();
        ASSERT_NE(graph, nullptr);
        graph->Link(&out.events, nullptr, nullptr);
        out.graphs.push_back(graph);
        out.resources.push_back(r);
    }
    std::vector<BhvReferenceGenerator*> refs;
    BhvGraph::CollectNodesOfClass(out.Main()->RootGenerator(), refs);
    for (BhvReferenceGenerator* ref : refs)
        for (size_t i = 0; i < set.graphs.size(); ++i)
            if (set.graphs[i].graphName == ref->behaviorName) ref->SetBehavior(out.graphs[i]);
    out.character.SetBehavior(out.Main());
    out.context = out.character.MakeContext(nullptr);
    out.Main()->Activate(out.context);
}

class BehaveGraphText : public ::testing::Test {
protected:
    void SetUp() override { BhvRegisterBuiltInClasses(); }
};

TEST_F(BehaveGraphText, CompiledGraphRunsInTheRuntime) {
    const BehaveGraphFiles files = GraphBaseFiles();
    BehaveGraphSet set;
    ASSERT_EQ(BehaveCompileGraph("g/main.graph", BehaveGraphSource(files), set), 1) << set.error;
    ASSERT_EQ(set.graphs.size(), 2u);
    EXPECT_EQ(set.graphs[0].fileName, "test_main_WN.hkx");
    EXPECT_EQ(set.graphs[1].fileName, "side_graph_WN.hkx");

    struct Case {
        const char* what;
        std::vector<const char*> events;
        const char* machine;
        const char* state;
    };
    const Case cases[] = {
        {"start state", {}, "Root", "Idle"},
        {"state transition", {"Walk"}, "Root", "Walk"},
        {"a state's event that it has no transition for", {"Swim"}, "Root", "Idle"},
        {"wildcard back", {"Walk", "Back_To_Idle"}, "Root", "Idle"},
        {"pair from any state", {"Walk", "Jump"}, "Root", "Jump"},
        {"pair from a listed state", {"Into_Ragdoll", "Into_Getup"}, "Root", "Get_Up"},
        {"pair not from a listed state", {"Walk", "Into_Getup"}, "Root", "Walk"},
        {"into a nested machine at its start", {"Underwater"}, "Underwater", "UW_Idle"},
        {"nested machine takes events on the active path", {"Underwater", "Swim"}, "Underwater", "UW_Swim"},
        {"out of the nested machine", {"Underwater", "Swim", "Out"}, "Root", "Idle"},
        {"pair from a nested state leaves from the state holding it", {"Underwater", "Walk"}, "Root", "Walk"},
        {"and from every other state of that machine", {"Underwater", "Swim", "Walk"}, "Root", "Walk"},
        {"into the referenced graph", {"Jog"}, "Root", "Side"},
        {"pair into a nested state past its start", {"Dive"}, "Underwater", "UW_Swim"},
        {"pair into a state inside the referenced graph", {"Slide"}, "Side", "Side_Walk"},
        {"transition entering a nested state", {"Walk", "Sink"}, "Underwater", "UW_Swim"},
        {"a pair to its own state", {"Walk", "Walk"}, "Root", "Walk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded run;
        Load(set, run);
        if (HasFatalFailure()) return;
        for (const char* e : c.events) {
            run.Send(e);
            run.Step(1.0f);  // past every blend
        }
        EXPECT_EQ(run.StateName(c.machine), c.state);
    }

    // The pair to its own state wrote no transition; the pair into the referenced graph is
    // uninterruptible on the way in.
    auto* root = static_cast<BhvStateMachine*>(set.graphs[0].graph->RootGenerator());
    for (const BhvTransitionInfo& t : root->FindStateById(1)->transitions) EXPECT_NE(t.toStateId, 1);
    const BhvGraphData& d = set.graphs[0].graph->Data();
    const auto slide = std::find(d.eventNames.begin(), d.eventNames.end(), "Slide") - d.eventNames.begin();
    bool flagged = false;
    for (const BhvTransitionInfo& t : root->FindStateById(0)->transitions)
        if (t.eventId == slide) flagged = (t.flags & BhvTransitionInfo::kFlagUninterruptibleWhilePlaying) != 0;
    EXPECT_TRUE(flagged);

    // Events reach the referenced graph through the reference, in its own numbering.
    Loaded run;
    Load(set, run);
    run.Send("Jog");
    run.Step(1.0f);
    run.Send("Walk");
    auto* side = static_cast<BhvStateMachine*>(run.graphs[1]->RootGenerator());
    EXPECT_EQ(side->FindStateById(side->CurrentStateId())->name, "Side_Walk");
}

TEST_F(BehaveGraphText, NamesClipsAndBlendsCompileAsDescribed) {
    const BehaveGraphFiles files = GraphBaseFiles();
    BehaveGraphSet set;
    ASSERT_EQ(BehaveCompileGraph("g/main.graph", BehaveGraphSource(files), set), 1) << set.error;
    BhvGraph& g = *set.graphs[0].graph;
    const BhvGraphData& d = g.Data();
    ASSERT_EQ(d.variableNames.size(), 5u);
    EXPECT_EQ(d.variableInfos[1].type, kBhvVariableInt32);
    EXPECT_EQ(d.wordVariableInitialValues[1], 3);
    EXPECT_EQ(d.variableInfos[2].type, kBhvVariableFloat);
    EXPECT_EQ(d.wordVariableInitialValues[2], 0x3f000000);
    EXPECT_EQ(d.variableInfos[3].type, kBhvVariablePointer);
    EXPECT_EQ(d.variableInfos[4].type, kBhvVariableBool);
    EXPECT_EQ(d.wordVariableInitialValues[4], 1);
    // Every event of the name file, in file order.
    ASSERT_GE(d.eventNames.size(), 9u);
    EXPECT_EQ(d.eventNames[0], "Back_To_Idle");
    EXPECT_EQ(d.eventNames[8], "Underwater");

    auto* root = static_cast<BhvStateMachine*>(g.RootGenerator());
    EXPECT_EQ(root->name, "Root");
    // Explicit states first, then the state file's in its order (a doubled name once), with ids.
    std::vector<std::string> names;
    for (const auto& s : root->states) names.push_back(s.name + "/" + std::to_string(s.stateId));
    EXPECT_EQ(names, (std::vector<std::string>{"Underwater_Graph/12", "Side/51", "Dash/52", "Idle/0", "Walk/1",
                                               "Ragdoll/7", "Jump/10", "Get_Up/11", "Stand/40"}));
    auto clipOf = [&](const char* state) {
        for (const auto& s : root->states)
            if (s.name == state) return dynamic_cast<BhvClipGenerator*>(s.generator.Get());
        return static_cast<BhvClipGenerator*>(nullptr);
    };
    struct ClipCase {
        const char* state;
        const char* animation;
        int32_t mode;
        size_t triggers;
    };
    const ClipCase clips[] = {
        {"Idle", "idle_loop", BhvClipGenerator::kModeLooping, 0},
        {"Walk", "walk", BhvClipGenerator::kModeLooping, 0},
        {"Jump", "jump", BhvClipGenerator::kModeSinglePlay, 1},  // ends with the clause's end event
        {"Get_Up", "idle_loop", BhvClipGenerator::kModeLooping, 0},
        {"Ragdoll", "ragdoll_struggle", BhvClipGenerator::kModeLooping, 0},
        {"Dash", "dash", BhvClipGenerator::kModeSinglePlay, 2},
    };
    for (const ClipCase& c : clips) {
        SCOPED_TRACE(c.state);
        BhvClipGenerator* clip = clipOf(c.state);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->animationName, c.animation);
        EXPECT_EQ(clip->mode, c.mode);
        EXPECT_EQ(clip->triggers.size(), c.triggers);
    }
    const BhvClipGenerator* dash = clipOf("Dash");
    EXPECT_FLOAT_EQ(dash->playbackSpeed, 1.5f);
    EXPECT_FLOAT_EQ(dash->triggers[0].localTime, -0.1f);
    EXPECT_TRUE(dash->triggers[0].relativeToEndOfClip);
    EXPECT_EQ(d.eventNames[size_t(dash->triggers[0].eventId)], "Out");
    EXPECT_FALSE(dash->triggers[1].relativeToEndOfClip);
    EXPECT_EQ(clipOf("Jump")->triggers[0].eventId, dash->triggers[0].eventId);

    // The ragdoll wildcard blends and is uninterruptible.
    const BhvTransitionInfo* ragdoll = nullptr;
    for (const BhvTransitionInfo& t : root->wildcardTransitions)
        if (d.eventNames[size_t(t.eventId)] == "Into_Ragdoll") ragdoll = &t;
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_EQ(ragdoll->flags, 4);
    auto* effect = dynamic_cast<BhvBlendingTransitionEffect*>(ragdoll->transitionEffect.Get());
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(effect->duration, 0.25f);

    // The blender weights its clips by the variable.
    Loaded run;
    Load(set, run);
    run.Send("Underwater");
    run.Step(0.1f);
    run.Send("Swim");
    run.Step(0.1f);
    auto* blender = static_cast<BhvBlenderGenerator*>(BhvGraph::FindNodeByName(run.Main()->RootGenerator(), "UW_Swim"));
    ASSERT_NE(blender, nullptr);
    ASSERT_EQ(blender->children.size(), 2u);
    EXPECT_FLOAT_EQ(blender->children[1].value, 1.5f);
    ASSERT_TRUE(run.Main()->SetVariableFloat(run.Main()->FindVariableByName("Speed"), 0.75f));
    run.Step(0.1f);
    EXPECT_NEAR(blender->ChildWeight(0), 0.5f, 1e-5f);
    EXPECT_NEAR(blender->ChildWeight(1), 0.5f, 1e-5f);
}

// The dead soldier's death pose is the AI's draw of 1 to 4: each value shows one pose whole, and every
// pose is drawn by one value.
TEST_F(BehaveGraphText, TheDeadSoldiersDeathPoseTakesTheAIsDrawOfOneToFour) {
    BehaveGraphSet set;
    ASSERT_EQ(BehaveCompileGraph(std::string(QENTARA_BEHAVIOUR_DATA) + "/graphs/terrorist_dead.graph", BehaveDiskFiles(),
                                 set),
              1)
        << set.error;
    Loaded run;
    Load(set, run);
    auto* blender =
        dynamic_cast<BhvBlenderGenerator*>(BhvGraph::FindNodeByName(run.Main()->RootGenerator(), "Death_Poses"));
    ASSERT_NE(blender, nullptr);
    ASSERT_EQ(blender->children.size(), 4u);
    blender->Activate(run.context);  // the state the dead set enters for a pose
    for (int32_t pose = 1; pose <= 4; ++pose) {
        SCOPED_TRACE(pose);
        ASSERT_TRUE(run.Main()->SetVariableFloat(run.Main()->FindVariableByName("Death_Pose"), float(pose)));
        blender->Update(run.context, 0.1f);
        for (int32_t child = 0; child < 4; ++child)
            EXPECT_NEAR(blender->ChildWeight(child), child == pose - 1 ? 1.0f : 0.0f, 1e-5f) << child;
    }
}

// Clip options after a blend's braces go to every child: a one-shot blend raises its children's end events.
TEST_F(BehaveGraphText, ABlendsClipOptionsGoToEveryChild) {
    BehaveGraphFiles files = GraphBaseFiles();
    files["g/main.graph"] =
        "graph A\nnames events events.txt\nnames variables variables.txt\nmachine R start I\n"
        " state I clip a\n state J blend Speed { 0 near\n   2 mid 4 far } once speed 2 trigger Out at 0 fromEnd\n"
        " state K blend Speed { 0 a 1 b }\nend\n";
    BehaveGraphSet set;
    ASSERT_EQ(BehaveCompileGraph("g/main.graph", BehaveGraphSource(files), set), 1) << set.error;
    BhvGenerator* root = set.graphs[0].graph->RootGenerator();
    auto* oneShot = dynamic_cast<BhvBlenderGenerator*>(BhvGraph::FindNodeByName(root, "J"));
    auto* looping = dynamic_cast<BhvBlenderGenerator*>(BhvGraph::FindNodeByName(root, "K"));
    ASSERT_NE(oneShot, nullptr);
    ASSERT_NE(looping, nullptr);
    ASSERT_EQ(oneShot->children.size(), 3u);
    for (const BhvBlenderChild& child : oneShot->children) {
        const auto* clip = dynamic_cast<const BhvClipGenerator*>(child.generator.Get());
        ASSERT_NE(clip, nullptr);
        SCOPED_TRACE(clip->animationName);
        EXPECT_EQ(clip->mode, BhvClipGenerator::kModeSinglePlay);
        EXPECT_FLOAT_EQ(clip->playbackSpeed, 2.0f);
        ASSERT_EQ(clip->triggers.size(), 1u);
        EXPECT_TRUE(clip->triggers[0].relativeToEndOfClip);
    }
    EXPECT_EQ(static_cast<const BhvClipGenerator*>(oneShot->children[2].generator.Get())->animationName, "far");
    for (const BhvBlenderChild& child : looping->children) {
        const auto* clip = static_cast<const BhvClipGenerator*>(child.generator.Get());
        EXPECT_EQ(clip->mode, BhvClipGenerator::kModeLooping);
        EXPECT_TRUE(clip->triggers.empty());
    }
}

// A blend's child may be a blend by another variable: the two weigh a grid of clips, each clip taking the
// outer blend's clip options.
TEST_F(BehaveGraphText, ABlendWithinABlendWeighsAGridOfClips) {
    BehaveGraphFiles files = GraphBaseFiles();
    files["g/main.graph"] =
        "graph A\nnames events events.txt\nnames variables variables.txt\nmachine R start G\n"
        " state G blend Speed { 0 blend Vertical { -1 a 1 b }\n   2 blend Vertical { -1 c 0 d 1 e } } speed 2\nend\n";
    BehaveGraphSet set;
    ASSERT_EQ(BehaveCompileGraph("g/main.graph", BehaveGraphSource(files), set), 1) << set.error;
    const BhvGraphData& d = set.graphs[0].graph->Data();
    auto* grid = dynamic_cast<BhvBlenderGenerator*>(BhvGraph::FindNodeByName(set.graphs[0].graph->RootGenerator(), "G"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(d.variableNames[size_t(grid->variableIndex)], "Speed");
    ASSERT_EQ(grid->children.size(), 2u);
    const size_t rows[] = {2, 3};
    const char* const clips[][3] = {{"a", "b", ""}, {"c", "d", "e"}};
    for (size_t r = 0; r < 2; ++r) {
        EXPECT_FLOAT_EQ(grid->children[r].value, r == 0 ? 0.0f : 2.0f);
        const auto* row = dynamic_cast<const BhvBlenderGenerator*>(grid->children[r].generator.Get());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(d.variableNames[size_t(row->variableIndex)], "Vertical");
        ASSERT_EQ(row->children.size(), rows[r]);
        for (size_t c = 0; c < rows[r]; ++c) {
            const auto* clip = dynamic_cast<const BhvClipGenerator*>(row->children[c].generator.Get());
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->animationName, clips[r][c]);
            EXPECT_FLOAT_EQ(clip->playbackSpeed, 2.0f);
        }
    }
    const struct {
        const char* state;
        const char* error;
    } bad[] = {
        {" state G blend Speed { 0 blend Vertical 0 a }", "g/main.graph:5: expected: VALUE blend VARIABLE { ... }"},
        {" state G blend Speed { 0 blend Nope { 0 a } }", "g/main.graph:5: unknown variable 'Nope'"},
        {" state G blend Speed { 0 blend Vertical { 0 a } 0 b }", "g/main.graph:5: blend values must rise"},
        {" state G blend Speed { 0 blend Speed { 0 blend Speed { 0 blend Speed { 0 a } } } }",
         "g/main.graph:5: blends nested too deep"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.state);
        files["g/main.graph"] = std::string("graph A\nnames events events.txt\nnames variables variables.txt\n"
                                            "machine R start G\n") + b.state + "\nend\n";
        BehaveGraphSet refused;
        EXPECT_EQ(BehaveCompileGraph("g/main.graph", BehaveGraphSource(files), refused), 0);
        EXPECT_EQ(refused.error, b.error);
    }
}

TEST_F(BehaveGraphText, DamagedTextIsRefusedWithFileAndLine) {
    struct Case {
        const char* file;
        const char* text;  // replaces the file
        const char* error;
    };
    const Case cases[] = {
        {"g/main.graph", "machine Root start Idle\nend\n", "g/main.graph:1: the first clause must be: graph NAME"},
        {"g/main.graph", "graph A\nmachine Root start Idle\n  state Idle clip a\n", "g/main.graph:2: machine Root has no end"},
        {"g/main.graph", "graph A\nmachine Root start Nope\n  state Idle clip a\nend\n",
         "g/main.graph:2: start state Nope is not a state of Root"},
        {"g/main.graph", "graph A\nmachine R start I\n state I clip a\n transition I -> J on Walk\nend\n",
         "g/main.graph:4: no state J in R"},
        {"g/main.graph", "graph A\nmachine R start I\n state I clip a speed fast\nend\n", "g/main.graph:3: expected: speed S"},
        {"g/main.graph", "graph A\nmachine R start I\n state I clip a bounce\nend\n", "g/main.graph:3: unknown clip option 'bounce'"},
        {"g/main.graph", "graph A\nmachine R start I\n state I id 3 clip a\n state J id 3 clip b\nend\n",
         "g/main.graph:4: state id 3 stands twice in R"},
        {"g/main.graph", "graph A\nmachine R start I\n state I clip a\n state I clip b\nend\n",
         "g/main.graph:4: state I stands twice in R"},
        {"g/main.graph", "graph A\nnames variables variables.txt\nmachine R start I\n state I blend Vertical { 1 a 0 b }\nend\n",
         "g/main.graph:4: blend values must rise"},
        {"g/main.graph", "graph A\nmachine R start I\n state I blend Nope { 0 a }\nend\n", "g/main.graph:3: unknown variable 'Nope'"},
        {"g/main.graph", "graph A\nnames variables variables.txt\nmachine R start I\n state I blend Marra_State { 0 a }\nend\n",
         "g/main.graph:4: blend variable 'Marra_State' is not a float"},
        {"g/main.graph", "graph A\nnames variables variables.txt\nmachine R start I\n state I clip a once rise Marra_State 1\nend\n",
         "g/main.graph:4: rise variable 'Marra_State' is not a float"},
        {"g/main.graph", "graph A\nmachine R start I\n state I clip a once rise Nope 1\nend\n", "g/main.graph:3: unknown variable 'Nope'"},
        {"g/main.graph", "graph A\nnames variables variables.txt\nmachine R start I\n state I clip a once rise Speed\nend\n",
         "g/main.graph:4: expected: rise VARIABLE BASE"},
        {"g/main.graph", "graph A\nnames variables variables.txt\nmachine R start I\n state I clip a once rise Speed up\nend\n",
         "g/main.graph:4: bad rise base 'up'"},
        {"g/main.graph", "graph A\nnames variables variables.txt\nmachine R start I\n state I blend Speed { 0 a\n",
         "g/main.graph:4: '{' is not closed"},
        {"g/main.graph", "graph A\nnames variables variables.txt\nmachine R start I\n state I blend Speed { 0 a } bounce\nend\n",
         "g/main.graph:4: unknown clip option 'bounce'"},
        {"g/main.graph", "graph A\nmachine R start I\n state I clip \"a\n", "g/main.graph:3: unclosed quote"},
        {"g/main.graph", "graph A\nmachine R start I\n state I reference main.graph\nend\n",
         "g/main.graph:3: reference cycle through g/main.graph"},
        {"g/main.graph", "graph A\nmachine R start I\n state I reference gone.graph\nend\n",
         "g/main.graph:3: cannot read g/gone.graph"},
        {"g/main.graph", "graph Side_Graph\nmachine R start I\n state I reference side.graph\nend\n",
         "g/main.graph:0: graph Side_Graph has the file name of graph Side_Graph"},
        {"g/main.graph", "graph A\nmachine R start I\n state I clip a\n wildcard -> I on Walk nested X\nend\n",
         "g/main.graph:4: state X is not inside state I"},
        {"g/main.graph", "graph A\nmachine R start I\n states states.txt\nend\n",
         "g/main.graph:3: states need the clip rules first: names clips FILE"},
        {"g/variables.txt", "2 Speed float\n8 Marra_State int three\n", "g/variables.txt:2: bad initial value 'three'"},
        {"g/variables.txt", "2 Speed float\n8 Marra_State word\n",
         "g/variables.txt:2: expected ID NAME TYPE [VALUE], TYPE int, float, bool or pointer"},
        {"g/events.txt", "0 Back_To_Idle\n0 Walk\n", "g/events.txt:2: id 0 does not rise after 0"},
        {"g/events.txt", "0 Back_To_Idle\n-4 Walk\n", "g/events.txt:2: expected ID NAME, the id a decimal number up to 65535"},
        {"g/events.txt", "0 Back_To_Idle\nWalk\n", "g/events.txt:2: expected ID NAME, the id a decimal number up to 65535"},
        {"g/rules.txt", "Idle idle_loop sometimes\n", "g/rules.txt:1: expected loop or once, not 'sometimes'"},
        {"g/rules.txt", "Idle idle_loop\n", "g/states.txt:2: no clip rule matches Walk"},
        {"pairs.txt", "13 7 99 where\n", "pairs.txt:1: state id 99 has no name"},
        {"pairs.txt", "13 7,x 11 r\n", "pairs.txt:1: expected EVENT FROM TO RULE [uninterruptible], FROM `any` or states separated by commas"},
        {"pairs.txt", "500 any 11 r\n", "pairs.txt:1: event id 500 has no name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BehaveGraphFiles files = GraphBaseFiles();
        files[c.file] = c.text;
        BehaveGraphSet set;
        EXPECT_EQ(BehaveCompileGraph("g/main.graph", BehaveGraphSource(files), set), 0);
        EXPECT_EQ(set.error, c.error);
        EXPECT_TRUE(set.graphs.empty());
    }
}

TEST_F(BehaveGraphText, GraphFileNamesFollowTheRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"Qenta_Main.hkx", "qenta_main_WN.hkx"}, {"Ladder_Climb", "ladder_climb_WN.hkx"}, {"Foo.bar", "foo_WN.hkx"},
        {"bar_WN", "bar_wn.hkx"},                {"BAR_wn.HKX", "bar_wn.hkx"},            {"a.b.c", "a_WN.hkx"},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(BehaveHkxFileName(name), file) << name;
}

std::string BehaveGraphSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(BehaveGraphText, ToolWritesTheGraphAndItsReferencesTheSameBytesEachTime) {
    TempFolder dir("qentara_behave_graph");
    ASSERT_FALSE(dir.Path().empty());
    for (const auto& [name, text] : GraphBaseFiles()) {
        std::filesystem::create_directories(std::filesystem::path(dir.Path(name)).parent_path());
        std::ofstream(dir.Path(name), std::ios::binary) << text;
    }
    std::filesystem::create_directories(dir.Path("one"));
    std::filesystem::create_directories(dir.Path("two"));
    for (const char* out : {"one", "two"}) {
        const std::string cmd = "cd '" + dir.Path() + "' && '" + QENTARA_BEHAVE_TOOL + "' graph g/main.graph " + out +
                                "/qenta_main_WN.hkx 2>err.txt";
        const int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << BehaveGraphSlurp(dir.Path("err.txt"));
    }
    for (const char* file : {"qenta_main_WN.hkx", "side_graph_WN.hkx"}) {
        const std::string one = BehaveGraphSlurp(dir.Path(std::string("one/") + file));
        EXPECT_FALSE(one.empty()) << file;
        EXPECT_EQ(one, BehaveGraphSlurp(dir.Path(std::string("two/") + file))) << file;
    }
    std::ofstream(dir.Path("g/main.graph"), std::ios::binary) << "graph A\nmachine R start\n";
    const std::string cmd =
        "cd '" + dir.Path() + "' && '" + QENTARA_BEHAVE_TOOL + "' graph g/main.graph one/x.hkx 2>err.txt";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
    EXPECT_EQ(BehaveGraphSlurp(dir.Path("err.txt")), "qentara-behave: g/main.graph:2: expected: machine NAME start STATE\n");
}

}  // namespace

namespace {

std::string CurrentState(BhvStateMachine* m) {
    const BhvStateMachine::StateInfo* s = m ? m->FindStateById(m->CurrentStateId()) : nullptr;
    return s ? s->name : "?";
}

// The referenced graphs are played where the game's loader puts them.
void BindCompiledReferences(BehaveGraphSet& set) {
    std::vector<BhvReferenceGenerator*> refs;
    BhvGraph::CollectNodesOfClass(set.graphs[0].graph->RootGenerator(), refs);
    for (BhvReferenceGenerator* ref : refs)
        for (const BehaveCompiledGraph& g : set.graphs)
            if (g.graphName == ref->behaviorName) ref->SetBehavior(g.graph.Get());
}

// The machine of that name in any graph of the set (null when none).
BhvStateMachine* CompiledMachineNamed(const BehaveGraphSet& set, const char* name) {
    BhvStateMachine* m = nullptr;
    for (size_t i = 0; i < set.graphs.size() && !m; ++i)
        m = dynamic_cast<BhvStateMachine*>(BhvGraph::FindNodeByName(set.graphs[i].graph->RootGenerator(), name));
    return m;
}

// The authored sources: each compiles, twice to the same bytes, and loads.
TEST_F(BehaveGraphText, AuthoredGraphsCompileToTheSameBytesTwice) {
    const std::string folder = std::string(QENTARA_BEHAVIOUR_DATA) + "/graphs";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".graph") continue;
        SCOPED_TRACE(entry.path().string());
        ++count;
        std::vector<std::vector<uint8_t>> runs[2];
        for (auto& run : runs) {
            BehaveGraphSet set;
            ASSERT_EQ(BehaveCompileGraph(entry.path().string(), BehaveDiskFiles(), set), 1) << set.error;
            for (const BehaveCompiledGraph& g : set.graphs) {
                run.emplace_back();
                ASSERT_EQ(BehaveWriteGraphBytes(g, run.back()), 1);
                EXPECT_TRUE(BhvLoader::Get().LoadFromMemory(run.back().data(), run.back().size(), g.fileName.c_str()));
            }
        }
        EXPECT_EQ(runs[0], runs[1]);
    }
    EXPECT_GE(count, 2);
}

// The player's pistol states that the draw, holster and reload guards wait out end by themselves: each plays its clip
// once and raises, at the clip's end, the event that takes it on (the pace's out state, or out of the reload).
TEST_F(BehaveGraphText, ThePistolsDrawHolsterAndReloadClipsEndIntoTheirNextState) {
    BehaveGraphSet set;
    ASSERT_EQ(BehaveCompileGraph(std::string(QENTARA_BEHAVIOUR_DATA) + "/graphs/qenta_main.graph", BehaveDiskFiles(),
                                 set),
              1)
        << set.error;
    const BhvGraphData& d = set.graphs[0].graph->Data();
    auto* root = static_cast<BhvStateMachine*>(set.graphs[0].graph->RootGenerator());
    const std::pair<const char*, const char*> cases[] = {
        {"Jog_Gun_Change_Attach", "Jog_Gun_Change_Out"},
        {"Walk_Gun_Change_Attach", "Walk_Gun_Change_Out"},
        {"Idle_Gun_Change_Attach", "Idle_Gun_Change_Out"},
        {"Sneak_Idle_Gun_Change_Attach", "Sneak_Idle_Gun_Change_Out"},
        {"Wade_Gun_Change_Attach", "Wade_Gun_Change_Out"},
        {"Walk_Gun_Change_Out", "Out"},
        {"Strafe_Idle_Reload", "Out"},
        {"Strafe_Reload", "Out"},
    };
    for (const auto& [state, event] : cases) {
        SCOPED_TRACE(state);
        const BhvClipGenerator* clip = nullptr;
        for (const auto& s : root->states)
            if (s.name == state) clip = dynamic_cast<BhvClipGenerator*>(s.generator.Get());
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mode, BhvClipGenerator::kModeSinglePlay);
        bool ends = false;
        for (const auto& t : clip->triggers)
            ends |= t.relativeToEndOfClip && d.eventNames[size_t(t.eventId)] == event;
        EXPECT_TRUE(ends) << event;
    }
}

// The authored graphs run by their own event names (referenced graphs are not loaded here).
TEST_F(BehaveGraphText, AuthoredGraphsAnswerTheirEvents) {
    struct Case {
        const char* graph;
        std::vector<const char*> events;
        const char* machine;
        const char* state;
    };
    const Case cases[] = {
        {"terrorist", {}, "Terrorist", "Idle"},
        {"terrorist", {"Walk"}, "Terrorist", "Walk"},
        {"terrorist", {"Walk", "Out"}, "Terrorist", "Idle"},
        {"terrorist", {"Run", "Back_To_Idle"}, "Terrorist", "Idle"},
        {"terrorist", {"Into_Ragdoll"}, "Terrorist", "Ragdoll"},
        {"terrorist", {"Into_Ragdoll", "Into_Getup"}, "Terrorist", "Get_Up"},
        {"terrorist", {"Underwater"}, "Terrorist", "Underwater_Graph"},
        {"terrorist", {"Underwater"}, "Underwater_Graph", "Underwater_Idle"},
        {"terrorist", {"Underwater", "Swim"}, "Underwater_Graph", "Breastroke"},
        {"terrorist", {"Underwater", "Swim_Backwards"}, "Underwater_Graph", "Swim_Backwards"},
        {"terrorist", {"Underwater", "Out"}, "Terrorist", "Idle"},
        {"terrorist_dead", {}, "Terrorist_Dead", "Ragdoll"},
        {"qenta_main", {}, "Qenta_Main_Graph", "Idle_Graph"},
        {"qenta_main", {"Strafe"}, "Qenta_Main_Graph", "Strafe"},
        {"qenta_main", {"Strafe", "Out"}, "Qenta_Main_Graph", "Idle_Graph"},
        // A reload begun in the stood aim ends back in the aim, where the pistol fires again.
        {"qenta_main", {"Into_Target_Stood_Direct", "Reload_Idle"}, "Qenta_Main_Graph", "Strafe_Idle_Reload"},
        {"qenta_main", {"Into_Target_Stood_Direct", "Reload_Idle", "Out"}, "Qenta_Main_Graph", "BehaviorGraph12"},
        {"qenta_main", {"Into_Target_Stood_Direct", "Reload_Idle", "Out"}, "BehaviorGraph12", "Move_Walk_Target"},
        {"qenta_main", {"Into_Target_Stood_Direct", "Reload", "Out"}, "Qenta_Main_Graph", "BehaviorGraph12"},
        {"qenta_main", {"Into_Ragdoll", "Into_Getup"}, "Qenta_Main_Graph", "Get_Up"},
        {"qenta_main", {"Jump", "Back_To_Idle"}, "Qenta_Main_Graph", "Idle_Graph"},
        {"qenta_main", {"Activate"}, "Qenta_Main_Graph", "Activate_WP"},
        {"qenta_main", {"Activate", "Power_Idle"}, "Qenta_Main_Graph", "BehaviorGraph17"},
        {"marra_facial", {}, "Marra_Facial", "Idle"},
        {"marra_facial", {"Shock"}, "Marra_Facial", "Shock"},
        {"marra_facial", {"Shock", "Shock_to_Determined"}, "Marra_Facial", "Shock_to_Determined"},
        {"marra_facial", {"Determined", "Idle"}, "Marra_Facial", "Idle"},
        {"marra_facial", {"Determined", "Shock"}, "Marra_Facial", "Determined_to_Shock"},
        {"marra_facial", {"Shock", "Idle"}, "Marra_Facial", "Shock_to_Idle"},
        {"marra_facial", {"Test"}, "Marra_Facial", "Test"},
        {"marra_facial", {"Shock", "_MR2_Attacked"}, "Marra_Facial", "_Cutscene"},
        {"marra_facial", {"Shock", "_MR2_Attacked"}, "_Cutscene", "_MR2_Attacked"},
        {"terrorist", {"Treadwater", "Swim"}, "Underwater_Graph", "Breastroke"},
        {"terrorist", {"Treadwater", "Idle_Base"}, "Underwater_Graph", "Underwater_Idle"},
        {"terrorist", {"Grenade_Idle"}, "Terrorist", "Grenade_Idle"},
        {"terrorist", {"Grenade_Idle", "Out"}, "Terrorist", "Grenade_Release"},
        {"terrorist", {"Grenade_Idle", "Out", "Out"}, "Terrorist", "Idle"},
        // The stick along a tall cover toward the side an idle looks to walks him there; at the end he turns out.
        {"terrorist", {"Cover_Right", "Out"}, "Terrorist", "Cover_Right_Idle_Pistol"},
        {"terrorist", {"Cover_Right", "Out", "Sneak_Sidestep_R"}, "Terrorist", "Cover_Right_Walk"},
        {"terrorist", {"Cover_Right", "Out", "Sneak_Sidestep_R", "Turn_Out"}, "Terrorist", "Cover_Right_Idle_Pistol"},
        {"terrorist", {"Cover_Left", "Out", "Sneak_Sidestep_L"}, "Terrorist", "Cover_Left_Walk"},
        // The ladder from the ground: the grab, its idle, the start onto the rungs, a stroke of each hand,
        // and off at the top onto the floor above. The hold and the rungs play in the root states the ladder
        // set-up injects into ("Grabstate_Land", "Ladder_Climb").
        {"qenta_main", {"Grab_Ladder_Ground"}, "Qenta_Main_Graph", "Grabstate_Land"},
        {"qenta_main", {"Grab_Ladder_Ground"}, "BehaviorGraph29", "Grab_Ladder_Ground"},
        {"qenta_main", {"Grab_Ladder_Ground", "Climb_Idle"}, "BehaviorGraph29", "Grab_Ground_Idle"},
        {"qenta_main", {"Grab_Ladder_Ground", "Climb_Idle", "Out"}, "Qenta_Main_Graph", "Ladder_Climb"},
        {"qenta_main", {"Grab_Ladder_Ground", "Climb_Idle", "Out"}, "BehaviorGraph18", "Climb_Rungs_Idle"},
        {"qenta_main", {"Grab_Ladder_Ground", "Climb_Idle", "Out", "Climb_Up"}, "BehaviorGraph18",
         "Climb_Rungs_Up_RH"},
        {"qenta_main", {"Grab_Ladder_Ground", "Climb_Idle", "Out", "Climb_Up", "Climb_Up"}, "BehaviorGraph18",
         "Climb_Rungs_Up_LH"},
        {"qenta_main", {"Grab_Ladder_Ground", "Climb_Idle", "Out", "Climb_Up", "Climb_Out"}, "BehaviorGraph18",
         "ClimbRungs_Out_RH"},
        {"qenta_main", {"Grab_Ladder_Ground", "Climb_Idle", "Out", "Climb_Up", "Climb_Out", "Out"},
         "Qenta_Main_Graph", "Idle_Graph"},
    };
    std::map<std::string, BehaveGraphSet> sets;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.graph) + " " +
                     testing::PrintToString(std::vector<std::string>(c.events.begin(), c.events.end())));
        BehaveGraphSet& set = sets[c.graph];
        if (set.graphs.empty()) {
            ASSERT_EQ(BehaveCompileGraph(std::string(QENTARA_BEHAVIOUR_DATA) + "/graphs/" + c.graph + ".graph",
                                         BehaveDiskFiles(), set),
                      1)
                << set.error;
            BindCompiledReferences(set);
        }
        BhvGraph* graph = set.graphs[0].graph.Get();
        BhvStateMachine* machine = CompiledMachineNamed(set, c.machine);
        ASSERT_NE(machine, nullptr) << c.machine;
        BhvCharacter character;
        character.SetBehavior(graph);
        const BhvContext context = character.MakeContext(nullptr);
        graph->Activate(context);
        for (const char* e : c.events) {
            const auto& names = graph->Data().eventNames;
            const auto it = std::find(names.begin(), names.end(), e);
            ASSERT_NE(it, names.end()) << e;
            graph->HandleInternalEvent(context, BhvEvent{int32_t(it - names.begin()), nullptr});
            graph->Update(context, 1.0f);
        }
        EXPECT_EQ(CurrentState(machine), c.state);
        graph->Deactivate(context);
    }
}

// Going over a high edge into the hang ends there by itself, from the jog and in the pistol form: the move plays its
// clip once and raises the hang idle's event at the clip's end, which takes her to the hang idle of its form. (It once
// looped the jog for as long as she was held under the edge, and the jog's motion carried her along it.)
TEST_F(BehaveGraphText, TheMoveOverAnEdgeEndsInTheHang) {
    BehaveGraphSet set;
    ASSERT_EQ(BehaveCompileGraph(std::string(QENTARA_BEHAVIOUR_DATA) + "/graphs/qenta_main.graph", BehaveDiskFiles(),
                                 set),
              1)
        << set.error;
    BindCompiledReferences(set);
    const struct {
        std::vector<const char*> events;
        const char* move;
        const char* graph;
        const char* hang;
    } cases[] = {
        {{"Jog", "Teeter_Jog"}, "Teeter_Jog", "BehaviorGraph31", "Climb_Idle"},
        {{"Teeter_Jog_Pistol"}, "Teeter_Jog_Pistol", "BehaviorGraph32", "Climb_Idle_Pistol"},
    };
    BhvGraph* graph = set.graphs[0].graph.Get();
    const auto& names = graph->Data().eventNames;
    auto raise = [&](const BhvContext& context, const char* e) {
        const auto it = std::find(names.begin(), names.end(), e);
        ASSERT_NE(it, names.end()) << e;
        graph->HandleInternalEvent(context, BhvEvent{int32_t(it - names.begin()), nullptr});
        graph->Update(context, 0.5f);  // past the blend, which an uninterruptible move's end waits out
    };
    BhvStateMachine* root = CompiledMachineNamed(set, "Qenta_Main_Graph");
    ASSERT_NE(root, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.move);
        const BhvClipGenerator* clip = nullptr;
        for (const auto& s : root->states)
            if (s.name == c.move) clip = dynamic_cast<BhvClipGenerator*>(s.generator.Get());
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mode, BhvClipGenerator::kModeSinglePlay);
        bool ends = false;
        for (const auto& t : clip->triggers)
            ends |= t.relativeToEndOfClip && graph->Data().eventNames[size_t(t.eventId)] == "Climb_Idle";
        EXPECT_TRUE(ends) << "the clip's end raises the hang idle's event";

        BhvStateMachine* hangs = CompiledMachineNamed(set, c.graph);
        ASSERT_NE(hangs, nullptr);
        BhvCharacter character;
        character.SetBehavior(graph);
        const BhvContext context = character.MakeContext(nullptr);
        graph->Activate(context);
        for (const char* e : c.events) raise(context, e);
        EXPECT_EQ(CurrentState(root), c.move);
        raise(context, "Climb_Idle");
        EXPECT_EQ(CurrentState(root), c.graph);
        EXPECT_EQ(CurrentState(hangs), c.hang);
        graph->Deactivate(context);
    }
}

}  // namespace
