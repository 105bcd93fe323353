// qentara-behave check over small data folders written with the behaviour runtime's writer: a
// folder that holds to its tables passes, and each kind of fault is reported; the same for the
// facial files, and for check-ids over one graph and an AI id list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "hkAbi/node_classes.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_skeleton.h"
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
    std::string later = "clip Cover_Later\nstate Treadwater_Graph Swim_Idle\nfile Run.hkx\nfile Idle.HKX\n";
    // The climbing set-ups' pairs: one state by name, one prefix group.
    std::string setupPairs = "Treadwater_Graph Swim_Idle\nTreadwater_Graph Tread...\n";
    // Graph details.
    bool walkWildcard = true;
    bool idleInNested = false;
    bool sneakState = true;
    bool landEvent = true;
    int32_t flagsType = kBhvVariableInt32;
    std::string clipNodeName = "IdleClip";
    std::string walkModifierName;  // set: the walk clip runs inside a look-at modifier of this name
    int16_t reachHand = -1;        // 0 up: the walk runs inside a reach for this hand index, the skeleton written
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
     "havokbehaviour/marra_m/characters/marra06_ragdoll_WN.hkx"},
    {"soldier", "havokbehaviour/Terrorist_SG/behaviors", "terrorist_WN.hkx",
     "havokbehaviour/animationpool/cindr_eng_shotgun", "havokbehaviour/Terrorist_SG/characters/terrorist_ragdoll_v02_WN.hkx"},
    {"dead", "havokbehaviour/Terrorist_SG/behaviors", "terrorist_dead_WN.hkx",
     "havokbehaviour/animationpool/cindr_eng_shotgun", "havokbehaviour/Terrorist_SG/characters/terrorist_ragdoll_v02_WN.hkx"},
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

// One damaged fixture: what changes and the message check must give.
template <typename F>
struct FaultCase {
    const char* what;
    std::function<void(F&)> change;
    const char* message;
};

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
        Write("data/names/" + label + "_setup_pairs.txt", f.setupPairs);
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
        BhvRef<BhvClipGenerator> walkClip = Clip("WalkClip", "walk");
        BhvClipTrigger jump;
        jump.eventId = kJump;
        if (f.jumpClip == "WalkClip") walkClip->triggers.push_back(jump);
        BhvRef<BhvGenerator> walk = walkClip;
        if (!f.walkModifierName.empty()) {
            BhvRef<BhvLookAtModifier> look = BhvMake<BhvLookAtModifier>();
            look->name = f.walkModifierName;
            walk = BhvModifierGenerator::Make(nullptr, look.Get(), walk.Get());
        }
        if (f.reachHand >= 0) {
            BhvRef<hkABIClimbReachTowardTargetModifier> reach = BhvMake<hkABIClimbReachTowardTargetModifier>();
            reach->name = "Walk_Reach";
            reach->handIndices[0] = f.reachHand;
            walk = BhvModifierGenerator::Make(nullptr, reach.Get(), walk.Get());
            BhvRef<BhvSkeleton> skeleton = BhvMake<BhvSkeleton>();
            skeleton->boneNames = {"Root", "Hand"};
            skeleton->parentIndices = {-1, 0};
            skeleton->referencePose.resize(2);
            BhvRootLevelContainer file;
            file.Add("hkaSkeleton", skeleton.Get());
            const std::filesystem::path at = dir + "/out/havokbehaviour/marra_m/characters/marra06_skeleton_WN.hkx";
            std::filesystem::create_directories(at.parent_path());
            ASSERT_EQ(BhvWriteRootContainerFile(file, at.c_str()), 1);
        }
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

        std::vector<std::string> clips = {"idle_WN.hkx", "tread_WN.hkx"};
        if (f.walkClipFile) clips.push_back("walk_WN.hkx");
        WriteClipFiles(c.pool, clips);

        BhvRootLevelContainer rag;
        if (f.ragdollInstance) rag.Add("hkaRagdollInstance", BhvMake<BhvRagdollInstance>().Get());
        else rag.Add("hkaSkeleton", BhvMake<BhvSkeleton>().Get());
        const std::filesystem::path ragPath = dir + "/out/" + c.ragdoll;
        std::filesystem::create_directories(ragPath.parent_path());
        ASSERT_EQ(BhvWriteRootContainerFile(rag, ragPath.c_str()), 1);
    }

    // Clip files (empty animation containers) in a folder under out/.
    void WriteClipFiles(const std::string& pool, const std::vector<std::string>& clips) {
        std::filesystem::create_directories(dir + "/out/" + pool);
        for (const std::string& clip : clips) {
            BhvRootLevelContainer r;
            r.Add("hkaAnimationContainer", BhvMake<BhvAnimationContainer>().Get());
            ASSERT_EQ(BhvWriteRootContainerFile(r, (dir + "/out/" + pool + "/" + clip).c_str()), 1);
        }
    }

    // Each case's change of a fresh fixture makes check fail with its message, and only its
    // character's messages appear (quiet names the label that must stay silent).
    template <typename F>
    void ExpectEachFault(const std::vector<FaultCase<F>>& cases, const std::function<void(const F&)>& write,
                         const char* quiet) {
        for (const FaultCase<F>& c : cases) {
            SCOPED_TRACE(c.what);
            std::filesystem::remove_all(dir + "/out");
            std::filesystem::remove_all(dir + "/data");
            F f;
            c.change(f);
            write(f);
            const Result r = Run("check out --data data");
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(quiet), std::string::npos) << r.err;
        }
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
    EXPECT_NE(r.err.find("warning: player: file \"Run.hkx\" is not in the data yet"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Swim_Idle"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Idle.HKX"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("check:"), std::string::npos) << r.err;
}

TEST_F(BehaveCheck, EachFaultIsReported) {
    const std::vector<FaultCase<Fixture>> cases = {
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
        {"modifier named as a code-made node", [](Fixture& f) { f.walkModifierName = "LookAtModifier"; },
         "player: node \"LookAtModifier\" has the name of a node the set-up makes"},
        {"game node indexing past the character's tables", [](Fixture& f) { f.reachHand = 400; },
         "player: node \"Walk_Reach\" (hkABIClimbReachTowardTargetModifier): handIndices[0] 400 names no hand"},
        {"clip without its file", [](Fixture& f) { f.walkClipFile = false; },
         "player: clip \"walk\" has no file walk_WN.hkx in"},
        {"ragdoll file without instance", [](Fixture& f) { f.ragdollInstance = false; },
         "marra06_ragdoll_WN.hkx: holds no ragdoll instance"},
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
        {"set-up pair the graph lacks", [](Fixture& f) { f.setupPairs += "Treadwater_Graph Dive\n"; },
         "player: climbing set-up: missing \"Treadwater_Graph\" \"Dive\""},
        {"set-up pair in another machine", [](Fixture& f) { f.setupPairs = "Down Swim_Idle\n"; },
         "player: climbing set-up: missing \"Down\" \"Swim_Idle\""},
        {"set-up prefix group no state begins with", [](Fixture& f) { f.setupPairs = "Treadwater_Graph Dive...\n"; },
         "player: climbing set-up: missing \"Treadwater_Graph\" \"Dive...\""},
        {"set-up prefix group of another case", [](Fixture& f) { f.setupPairs = "Treadwater_Graph tread...\n"; },
         "player: climbing set-up: missing \"Treadwater_Graph\" \"tread...\""},
        {"damaged set-up pair list", [](Fixture& f) { f.setupPairs = "Lonely\n"; },
         "player_setup_pairs.txt:1: expected MACHINE STATE"},
    };
    ExpectEachFault<Fixture>(cases, [&](const Fixture& f) { WriteAll(f); }, "check: soldier");
}

// The player's facial files; a case changes one thing.
struct FacialFixture {
    std::string events = "1 Idle\n10 Test\n54 _Babble\n";
    std::string variables = "1 LipSync float\n";
    std::string bones = "0 Bip01 Spine2\n1 Jaw_Rotation\n2 Tracking_Sector_1\n";
    std::vector<std::string> skeletonBones = {"Bip01 Spine2", "Jaw_Rotation", "Tracking_Sector_1"};
    int32_t lipSyncType = kBhvVariableFloat;
    bool testEvent = true;
    bool testState = true;
    bool cutsceneMachine = true;  // false: the '_' state stands in the root machine
    bool testClipFile = true;
    bool graphFile = true;
    bool skeletonFile = true;
};

class BehaveCheckFacial : public BehaveCheck {
protected:
    void WriteFacial(const FacialFixture& f) {
        WriteAll(Fixture());
        Write("data/names/facial_events.txt", f.events);
        Write("data/names/facial_variables.txt", f.variables);
        Write("data/names/facial_bones.txt", f.bones);
        const std::string out = dir + "/out/havokbehaviour/";
        if (f.graphFile) {
            BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
            graph->name = "Marra_Facial";
            for (const char* e : {"Idle", "_Babble"}) graph->Data().AddEvent(e);
            if (f.testEvent) graph->Data().AddEvent("Test");
            graph->Data().AddVariable("LipSync", f.lipSyncType);
            BhvRef<BhvStateMachine> cutscene = BhvMake<BhvStateMachine>();
            cutscene->name = "_Cutscene";
            BhvRef<BhvStateMachine> root = BhvMake<BhvStateMachine>();
            root->name = "Marra_Facial";
            root->AddState("Idle", 0, Clip("IdleFace", "face_idle").Get());
            if (f.testState) root->AddState("Test", 1, Clip("TestFace", "face_test").Get());
            (f.cutsceneMachine ? cutscene : root)->AddState("_Babble", 3, Clip("Babble", "_Babble").Get());
            root->AddState("_Cutscene", 2, cutscene.Get());
            graph->SetRootGenerator(root.Get());
            std::filesystem::create_directories(out + "Marra_Facial/behaviors");
            WriteGraph(out + "Marra_Facial/behaviors/marra_facial_WN.hkx", graph.Get());
        }
        if (f.skeletonFile) {
            BhvRef<BhvSkeleton> skeleton = BhvMake<BhvSkeleton>();
            skeleton->name = "Marra_Skeleton_Facial";
            for (const std::string& b : f.skeletonBones) {
                skeleton->parentIndices.push_back(int16_t(skeleton->boneNames.size()) - 1);
                skeleton->boneNames.push_back(b);
                skeleton->referencePose.push_back(BhvIdentityTransform());
            }
            BhvRootLevelContainer r;
            r.Add("skeleton", skeleton.Get());
            std::filesystem::create_directories(out + "Marra_Facial/characters");
            ASSERT_EQ(BhvWriteRootContainerFile(r, (out + "Marra_Facial/characters/marra_skeleton_facial_WN.hkx").c_str()), 1);
        }
        std::vector<std::string> clips = {"face_idle_WN.hkx", "_babble_WN.hkx"};
        if (f.testClipFile) clips.push_back("face_test_WN.hkx");
        WriteClipFiles("havokbehaviour/animationpool/marra_dovra_facial", clips);
    }
};

TEST_F(BehaveCheckFacial, FacialFilesHoldingToTheirListsPassAndEachFaultIsReported) {
    WriteFacial(FacialFixture());
    const Result good = Run("check out --data data");
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.err.find("check:"), std::string::npos) << good.err;

    const std::vector<FaultCase<FacialFixture>> cases = {
        {"graph missing", [](FacialFixture& f) { f.graphFile = false; }, "marra_facial_WN.hkx: missing"},
        {"event missing from the graph", [](FacialFixture& f) { f.testEvent = false; },
         "facial: event \"Test\" (10) is in no graph"},
        {"event without its state", [](FacialFixture& f) { f.testState = false; },
         "facial: state \"Test\" (10) is in no machine"},
        {"cut-scene state outside its machine", [](FacialFixture& f) { f.cutsceneMachine = false; },
         "facial: state \"_Babble\" stands in \"Marra_Facial\", not in \"_Cutscene\""},
        {"clip without its file", [](FacialFixture& f) { f.testClipFile = false; },
         "facial: clip \"face_test\" has no file face_test_WN.hkx in"},
        {"variable of the wrong type", [](FacialFixture& f) { f.lipSyncType = kBhvVariableInt32; },
         "facial: variable \"LipSync\" is not of type float"},
        {"bone missing", [](FacialFixture& f) { f.skeletonBones.pop_back(); },
         "facial: bone \"Tracking_Sector_1\" is not in the facial skeleton"},
        {"bone in another case", [](FacialFixture& f) { f.skeletonBones[1] = "jaw_rotation"; },
         "facial: bone \"Jaw_Rotation\" is not in the facial skeleton"},
        {"skeleton missing", [](FacialFixture& f) { f.skeletonFile = false; }, "marra_skeleton_facial_WN.hkx: missing"},
        {"damaged bone list", [](FacialFixture& f) { f.bones = "1 Jaw_Rotation\n0 Head\n"; },
         "facial_bones.txt:2: id 0 does not rise after 1"},
    };
    ExpectEachFault<FacialFixture>(cases, [&](const FacialFixture& f) { WriteFacial(f); }, "check: player");
}

// check-ids holds one built graph to the ids the AI drives of its character: an id list the graph
// answers passes; each id it lacks, or a request it does not route, fails naming that id.
TEST_F(BehaveCheck, IdCheckNamesEachIdTheGraphLacks) {
    const std::string ids =
        "names soldier\n"
        "request 1 Walk       the walk\n"
        "request 9 Into_Ragdoll\n"
        "state 7 Ragdoll      in the referenced graph\n"
        "state 50 Sneak_Turn_Right_180\n"
        "variable 3 Speed     key 3 is id 2\n";
    const std::string graph = "out/havokbehaviour/Terrorist_SG/behaviors/terrorist_WN.hkx";
    const std::string args = "check-ids " + graph + " data/names/soldier_ai_ids.txt --data data";
    struct Case {
        const char* what;
        std::function<void(Fixture&)> change;
        std::string extra;  // lines added to the id list
        const char* message;
    };
    const Case cases[] = {
        {"as written", [](Fixture&) {}, "", nullptr},
        {"state missing", [](Fixture& f) { f.sneakState = false; }, "",
         "soldier: state 50 \"Sneak_Turn_Right_180\": the graph has no such state"},
        {"event missing", [](Fixture& f) { f.landEvent = false; }, "request 65 Land\n",
         "soldier: request 65 \"Land\": the graph has no such event"},
        {"event no transition takes", [](Fixture& f) { f.pairs += "65 0 1 1\n"; }, "request 65 Land\n",
         "soldier: request 65 \"Land\": no transition of the graph takes it"},
        {"request without a pair", [](Fixture& f) { f.pairs = "1 0 1 1\n"; }, "",
         "soldier: request 9 \"Into_Ragdoll\": no pair says where it leads"},
        {"request that does not lead where its pair says", [](Fixture& f) { f.pairs = "1 0 7 1\n9 any 7 1\n"; }, "",
         "soldier.pairs:1: event 1 from 0 reaches 1, not 7 \"Ragdoll\""},
        {"variable missing",
         [](Fixture& f) { f.variables = "2 Speed float\n3 Look_Horizontal float\n64 Behavior_Flags int\n"; },
         "variable 4 Look_Horizontal\n",
         "soldier: variable 4 \"Look_Horizontal\": the graph has no such variable"},
        {"list and names disagree", [](Fixture&) {}, "request 17 Run\n",
         "soldier: request 17 \"Run\": the event list names nothing at id 17"},
        {"variable key off by one", [](Fixture&) {}, "variable 2 Speed\n",
         "soldier: variable 2 \"Speed\": the variable list names nothing at id 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir + "/out");
        std::filesystem::remove_all(dir + "/data");
        Fixture f;
        c.change(f);
        WriteCharacter(kCharacters[1], f);
        Write("data/names/soldier_ai_ids.txt", ids + c.extra);
        const Result r = Run(args);
        if (!c.message) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A damaged list is refused with its line; a missing graph is named.
    Write("data/names/soldier_ai_ids.txt", "names soldier\nstate seven Ragdoll\n");
    Result r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("soldier_ai_ids.txt:2: expected state ID NAME"), std::string::npos) << r.err;
    Write("data/names/soldier_ai_ids.txt", "state 7 Ragdoll\n");
    r = Run(args);
    EXPECT_NE(r.err.find("soldier_ai_ids.txt:1: expected \"names LABEL\""), std::string::npos) << r.err;
    Write("data/names/soldier_ai_ids.txt", ids);
    r = Run("check-ids out/none_WN.hkx data/names/soldier_ai_ids.txt --data data");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("none_WN.hkx: missing"), std::string::npos) << r.err;
    EXPECT_EQ(Run("check-ids " + graph).status, 2);
}

TEST_F(BehaveCheck, UsageAndMissingFolder) {
    EXPECT_EQ(Run("check").status, 2);
    EXPECT_EQ(Run("check a b").status, 2);
    const Result r = Run("check nowhere --data data");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nowhere: not a folder"), std::string::npos) << r.err;
}

}  // namespace
