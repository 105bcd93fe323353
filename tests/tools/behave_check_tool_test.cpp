// qentara-behave check over small data folders written with the behaviour runtime's writer: a
// folder that holds to its tables passes, and each kind of fault is reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_state_machine.h"

namespace {

// What one character's fixture holds; a case changes one thing of the player's.
struct Fixture {
    std::string states = "0 Idle\n1 Walk\n7 Ragdoll\n8 TreadWater\n50 Sneak_Turn_Right_180\n99 Sneak_Turn_Right_180\n";
    std::string events = "0 Back_To_Idle\n1 Walk\n9 Into_Ragdoll\n65 Land\n239 Land\n";
    std::string variables = "2 Speed float\n64 Behavior_Flags int\n175 Char_Control_Ptr pointer\n";
    std::string animEvents = "633 AN_STATE_JUMP\n";
    std::string places = "Treadwater_Graph TreadWater\nTreadwater_Graph Swim_Idle\nDown Ragdoll\n";
    std::string pairs = "1 0 1 1\n1 8 1 1\n9 any 7 1\n0 1,50 0 1\n";
    std::string later = "clip Cover_Later\nstate Treadwater_Graph Swim_Idle\nfile Walk.hkx\nfile idle.hkx\n";
    // Graph details.
    bool walkWildcard = true;
    bool idleInNested = false;
    bool sneakState = true;
    bool landEvent = true;
    int32_t flagsType = kBhvVariableInt32;
    std::string clipNodeName = "IdleClip";
    bool walkClipFile = true;
    bool referenceFile = true;
    bool ragdollInstance = true;
    // The clip whose trigger raises "AN_STATE_JUMP": the root graph's "WalkClip", none, or the
    // referenced graph's "RagdollClip" under that graph's own event 3 (another name there).
    std::string jumpClip = "WalkClip";
};

struct Character {
    const char* label;
    const char* graphFolder;
    const char* graphFile;
    const char* pool;
    const char* ragdoll;
};

const Character kCharacters[] = {
    {"player", "havokbehaviour/marra_m/behaviors", "qenta_main_WN.hkx", "havokbehaviour/animationpool/marra_dovra",
     "havokbehaviour/marra_m/characters/Marra06_Ragdoll.hkx"},
    {"soldier", "havokbehaviour/Terrorist_SG/behaviors", "terrorist_WN.hkx",
     "havokbehaviour/animationpool/cindr_eng_shotgun", "havokbehaviour/Terrorist_SG/characters/Terrorist_Ragdoll_v02.hkx"},
    {"dead", "havokbehaviour/Terrorist_SG/behaviors", "terrorist_dead_WN.hkx",
     "havokbehaviour/animationpool/cindr_eng_shotgun", "havokbehaviour/Terrorist_SG/characters/Terrorist_Ragdoll_v02.hkx"},
};

BhvRef<BhvClipGenerator> Clip(const std::string& node, const std::string& animation) {
    BhvRef<BhvClipGenerator> c = BhvMake<BhvClipGenerator>();
    c->name = node;
    c->animationName = animation;
    c->mode = BhvClipGenerator::kModeLooping;
    return c;
}

BhvTransitionInfo On(int32_t event, int32_t to) {
    BhvTransitionInfo t;
    t.eventId = event;
    t.toStateId = to;
    return t;
}

void WriteGraph(const std::string& path, BhvGraph* graph) {
    BhvRootLevelContainer root;
    root.Add("hkbBehaviorGraph", graph);
    ASSERT_EQ(BhvWriteRootContainerFile(root, path.c_str()), 1) << path;
}

class BehaveCheck : public ::testing::Test {
protected:
    void SetUp() override {
        BhvRegisterBuiltInClasses();
        char tmpl[] = "/tmp/qentara_behavecheck_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void Write(const std::string& rel, const std::string& text) {
        const std::filesystem::path p = dir + "/" + rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    // The graph of one character: a root machine with a nested machine and a referenced graph.
    void WriteCharacter(const Character& c, const Fixture& f) {
        const std::string label = c.label;
        Write("data/names/" + label + "_states.txt", f.states);
        Write("data/names/" + label + "_events.txt", f.events);
        Write("data/names/" + label + "_variables.txt", f.variables);
        Write("data/names/" + label + "_anim_events.txt", f.animEvents);
        Write("data/names/" + label + "_places.txt", f.places);
        Write("data/names/" + label + "_later.txt", f.later);
        Write("data/" + label + ".pairs", f.pairs);

        // Internal event ids: the graph's own order.
        enum { kBackToIdle, kWalk, kIntoRagdoll, kJump, kLand };
        BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
        graph->name = label;
        BhvGraphData& d = graph->Data();
        for (const char* e : {"Back_To_Idle", "Walk", "Into_Ragdoll", "AN_STATE_JUMP"}) d.AddEvent(e);
        if (f.landEvent) d.AddEvent("Land");
        d.AddVariable("Speed", kBhvVariableFloat);
        d.AddVariable("Behavior_Flags", f.flagsType);
        d.AddVariable("Char_Control_Ptr", kBhvVariablePointer);

        BhvRef<BhvStateMachine> nested = BhvMake<BhvStateMachine>();
        nested->name = "Treadwater_Graph";
        nested->AddState("TreadWater", 0, Clip("TreadClip", "tread").Get());
        nested->AddState("Swim_Idle", 1, Clip("SwimClip", "tread").Get());
        if (f.idleInNested) nested->AddState("Idle", 2, Clip("NestedIdle", "idle").Get());

        BhvRef<BhvReferenceGenerator> ref = BhvMake<BhvReferenceGenerator>();
        ref->name = "RagdollReference";
        ref->behaviorName = "Ragdoll_Graph.hkx";

        BhvRef<BhvStateMachine> root = BhvMake<BhvStateMachine>();
        root->name = "Root_" + label;
        root->startStateId = 0;
        root->AddState("Idle", 0, Clip(f.clipNodeName, "idle").Get());
        BhvRef<BhvClipGenerator> walk = Clip("WalkClip", "walk");
        BhvClipTrigger jump;
        jump.eventId = kJump;
        if (f.jumpClip == "WalkClip") walk->triggers.push_back(jump);
        root->AddState("Walk", 1, walk.Get());
        root->AddState("Treadwater_Graph", 2, nested.Get());
        root->AddState("Ragdoll_Reference", 3, ref.Get());
        if (f.sneakState) root->AddState("Sneak_Turn_Right_180", 4, Clip("SneakClip", "idle").Get());
        if (f.walkWildcard) root->AddWildcardTransition(On(kWalk, 1));
        root->AddWildcardTransition(On(kBackToIdle, 0));
        root->AddWildcardTransition(On(kIntoRagdoll, 3));
        graph->SetRootGenerator(root.Get());
        std::filesystem::create_directories(dir + "/out/" + c.graphFolder);
        WriteGraph(dir + "/out/" + c.graphFolder + "/" + c.graphFile, graph.Get());

        if (f.referenceFile) {
            BhvRef<BhvGraph> down = BhvMake<BhvGraph>();
            down->name = "Ragdoll_Graph";
            for (const char* e : {"Into_Ragdoll", "Splash", "Thud", "Crack"}) down->Data().AddEvent(e);
            BhvRef<BhvStateMachine> m = BhvMake<BhvStateMachine>();
            m->name = "Down";
            BhvRef<BhvClipGenerator> ragdoll = Clip("RagdollClip", "idle");
            if (f.jumpClip == "RagdollClip") ragdoll->triggers.push_back(jump);
            m->AddState("Ragdoll", 0, ragdoll.Get());
            down->SetRootGenerator(m.Get());
            WriteGraph(dir + "/out/" + c.graphFolder + "/ragdoll_graph_WN.hkx", down.Get());
        }

        std::vector<std::string> clips = {"idle.hkx", "Tread.hkx"};
        if (f.walkClipFile) clips.push_back("walk.hkx");
        for (const std::string& clip : clips) {
            BhvRootLevelContainer r;
            r.Add("hkaAnimationContainer", BhvMake<BhvAnimationContainer>().Get());
            std::filesystem::create_directories(dir + "/out/" + c.pool);
            ASSERT_EQ(BhvWriteRootContainerFile(r, (dir + "/out/" + c.pool + "/" + clip).c_str()), 1);
        }

        BhvRootLevelContainer rag;
        if (f.ragdollInstance) rag.Add("hkaRagdollInstance", BhvMake<BhvRagdollInstance>().Get());
        else rag.Add("hkaSkeleton", BhvMake<BhvSkeleton>().Get());
        const std::filesystem::path ragPath = dir + "/out/" + c.ragdoll;
        std::filesystem::create_directories(ragPath.parent_path());
        ASSERT_EQ(BhvWriteRootContainerFile(rag, ragPath.c_str()), 1);
    }

    void WriteAll(const Fixture& player) {
        for (const Character& c : kCharacters) WriteCharacter(c, std::string(c.label) == "player" ? player : Fixture());
    }

    struct Result {
        int status;
        std::string err;
    };
    Result Run(const std::string& args) {
        const std::string cmd = "cd '" + dir + "' && '" + QENTARA_BEHAVE_TOOL + "' " + args + " >out.txt 2>err.txt";
        const int raw = std::system(cmd.c_str());
        std::ifstream in(dir + "/err.txt");
        std::stringstream s;
        s << in.rdbuf();
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, s.str()};
    }

    std::string dir;
};

TEST_F(BehaveCheck, FolderHoldingToItsTablesPassesWithLaterNamesAsWarnings) {
    WriteAll(Fixture());
    const Result r = Run("check out --data data");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: player: clip \"Cover_Later\" is not in the data yet"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("warning: player: file \"Walk.hkx\" is not in the data yet"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Swim_Idle"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("idle.hkx"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("check:"), std::string::npos) << r.err;
}

TEST_F(BehaveCheck, EachFaultIsReported) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"state missing", [](Fixture& f) { f.sneakState = false; f.pairs = "1 0 1 1\n"; },
         "player: state \"Sneak_Turn_Right_180\" (50) is in no machine"},
        {"state in two machines", [](Fixture& f) { f.idleInNested = true; },
         "player: state \"Idle\" stands in machines \"Root_player\" \"Treadwater_Graph\""},
        {"state away from its machine", [](Fixture& f) { f.places = "Other TreadWater\nDown Ragdoll\n"; },
         "player: state \"TreadWater\" stands in \"Treadwater_Graph\", not in \"Other\""},
        {"required pair missing", [](Fixture& f) { f.places += "Treadwater_Graph Dive\n"; },
         "player: machine \"Treadwater_Graph\" has no state \"Dive\""},
        {"node named as a code-made node", [](Fixture& f) { f.clipNodeName = "FootIKModifier"; },
         "player: node \"FootIKModifier\" has the name of a node the set-up makes"},
        {"clip without its file", [](Fixture& f) { f.walkClipFile = false; },
         "player: clip \"walk\" has no file in"},
        {"ragdoll file without instance", [](Fixture& f) { f.ragdollInstance = false; },
         "Marra06_Ragdoll.hkx: holds no ragdoll instance"},
        {"referenced behaviour missing", [](Fixture& f) { f.referenceFile = false; },
         "ragdoll_graph_WN.hkx: missing"},
        {"pair that does not hold", [](Fixture& f) { f.walkWildcard = false; },
         "player.pairs:1: event 1 from 0 reaches 0, not 1 \"Walk\""},
        {"pair into another state", [](Fixture& f) { f.pairs = "1 99,7 1 1\n1 1 0 1\n"; },
         "player.pairs:2: event 1 from 1 reaches 1, not 0 \"Idle\""},
        {"pair from a state without place", [](Fixture& f) { f.pairs = "1 13 1 1\n"; },
         "player.pairs:1: from-state 13 (unnamed) has no place in the graph"},
        {"pair into a state without place", [](Fixture& f) { f.pairs = "1 0 13 1\n"; },
         "player.pairs:1: state 13 (unnamed) has no place in the graph"},
        {"name at two ids", [](Fixture& f) { f.events += "240 Walk\n"; },
         "player: event \"Walk\" stands at ids 1 240"},
        {"event missing from the graphs", [](Fixture& f) { f.landEvent = false; },
         "player: event \"Land\" (65) is in no graph"},
        {"animation-state event raised by no clip", [](Fixture& f) { f.jumpClip.clear(); },
         "player: animation-state event \"AN_STATE_JUMP\" (633) is raised by no clip"},
        {"its id raised only in a graph where it names another event", [](Fixture& f) { f.jumpClip = "RagdollClip"; },
         "player: animation-state event \"AN_STATE_JUMP\" (633) is raised by no clip"},
        {"variable of the wrong type", [](Fixture& f) { f.flagsType = kBhvVariableFloat; },
         "player: variable \"Behavior_Flags\" is not of type int"},
        {"damaged name list", [](Fixture& f) { f.variables = "2 Speed\n"; },
         "player_variables.txt:1: expected ID NAME TYPE [VALUE]"},
        {"ids not rising", [](Fixture& f) { f.states = "1 Walk\n0 Idle\n"; },
         "player_states.txt:2: id 0 does not rise after 1"},
        {"damaged place list", [](Fixture& f) { f.places = "Lonely\n"; }, "player_places.txt:1: expected MACHINE STATE"},
        {"damaged later list", [](Fixture& f) { f.later = "clip two names\n"; },
         "player_later.txt:1: expected state MACHINE NAME, clip NAME"},
        {"damaged pair table", [](Fixture& f) { f.pairs = "1 x 1 1\n"; }, "player.pairs:1: expected EVENT FROM TO RULE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir + "/out");
        std::filesystem::remove_all(dir + "/data");
        Fixture f;
        c.change(f);
        WriteAll(f);
        const Result r = Run("check out --data data");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("check: soldier"), std::string::npos) << r.err;
    }
}

TEST_F(BehaveCheck, UsageAndMissingFolder) {
    EXPECT_EQ(Run("check").status, 2);
    EXPECT_EQ(Run("check a b").status, 2);
    const Result r = Run("check nowhere --data data");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nowhere: not a folder"), std::string::npos) << r.err;
}

}  // namespace
