// The controller record over the authored graphs: the global state numbering built by name, the
// state-name table, the machine list, the event and variable numbering, and the accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/hash.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_body.h"
#include "tests/character/character_test_graphs.h"
#include "tests/character/character_test_support.h"

namespace {

// A small graph of one machine whose states carry the given names (ids 100, 101, ...).
struct SmallGraph {
    BhvRef<BhvGraph> graph;
    BhvStateMachine* machine = nullptr;
};

SmallGraph MakeSmallGraph(const std::vector<std::string>& stateNames, const char* machineName = "Root_SM") {
    SmallGraph g;
    g.graph = BhvMake<BhvGraph>();
    BhvRef<BhvStateMachine> root = BhvMake<BhvStateMachine>();
    root->name = machineName;
    int32_t id = 100;
    for (const std::string& n : stateNames) {
        BhvRef<BhvStateMachine> inner = BhvMake<BhvStateMachine>();
        inner->name = n + "_Inner";
        root->AddState(n.c_str(), id++, inner.Get());
    }
    g.graph->SetRootGenerator(root.Get());
    g.machine = root.Get();
    return g;
}

// The global state the named graph state of a machine of the controller means, -1 when the name
// is in no machine.
int32_t StateOfName(const CharacterController& c, const char* name) {
    for (int32_t j = 0; j < c.StateMachineCount(); ++j)
        for (const BhvStateMachine::StateInfo& s : c.StateMachineAt(j)->states)
            if (s.name == name) return c.FindGlobalState(j, s.stateId);
    return -1;
}

class AuthoredCharacter : public ::testing::Test {
protected:
    void Bind(CharacterController& c, int32_t set, const char* file, AuthoredGraph& g) {
        std::string error;
        ASSERT_TRUE(LoadAuthoredGraph(file, g, error)) << error;
        BindAuthoredGraph(c, set, g);
    }
    AuthoredGraph player, soldier;
    CharacterController c, d;
};

TEST_F(AuthoredCharacter, EveryStateNameOfThePlayerAndTheSoldierMapsAndSharedNamesGiveTheLowerNumber) {
    Bind(c, kGraphSetPlayer, kPlayerGraphFile, player);
    Bind(d, kGraphSetTerrorist, kSoldierGraphFile, soldier);
    const struct {
        const CharacterController* controller;
        int32_t expectedNames;
    } sets[] = {{&c, 413}, {&d, 135}};  // the soldier's 133 and its two water-cover states
    for (const auto& s : sets) {
        SCOPED_TRACE(s.controller->graphSet);
        int32_t named = 0;
        for (int32_t i = 0; i < kGlobalStateCount; ++i) {
            const char* name = s.controller->GetStateName(i);
            ASSERT_NE(name, nullptr);
            if (!name[0]) {
                EXPECT_EQ(CharacterController::StateTableWord(s.controller->graphSet, i), kNoStateWord) << i;
                continue;
            }
            ++named;
            const uint32_t word = CharacterController::StateTableWord(s.controller->graphSet, i);
            ASSERT_NE(word, kNoStateWord) << i << " " << name;
            const int32_t found = s.controller->FindGlobalState(int32_t(word >> 24), int32_t(word & 0xffffffu));
            // The graph state maps back to this number or to the lower one of the same name.
            ASSERT_GE(found, 0) << name;
            EXPECT_STREQ(s.controller->GetStateName(found), name);
            EXPECT_LE(found, i);
        }
        EXPECT_EQ(named, s.expectedNames);
    }
    const struct {
        const char* name;
        int32_t state;
        int32_t twin;
    } shared[] = {
        {"Sneak_Turn_Left_180", 51, 98},
        {"Sneak_Turn_Right_180", 50, 99},
        {"Ladder_Lean_Right_Transition", 287, 295},
        {"Ladder_Lean_Left_Transition", 288, 296},
    };
    for (const auto& s : shared) {
        EXPECT_EQ(StateOfName(c, s.name), s.state) << s.name;
        EXPECT_EQ(CharacterController::StateTableWord(0, s.state), CharacterController::StateTableWord(0, s.twin));
    }
    EXPECT_EQ(StateOfName(c, "Idle_Graph"), 0);
    EXPECT_EQ(StateOfName(d, "Breastroke"), 11);
}

TEST_F(AuthoredCharacter, StateNamesOutsideTheNumberingAreNullAndTheCutsceneStateIsInEverySet) {
    for (int32_t set = 0; set < kGraphSetCount; ++set) {
        CharacterController e;
        e.graphSet = set;
        e.FillStateNames();
        EXPECT_EQ(e.GetStateName(-1), nullptr);
        EXPECT_EQ(e.GetStateName(kGlobalStateCount), nullptr);
        EXPECT_STREQ(e.GetStateName(kCutsceneGlobalState), "_Cutscene") << set;
    }
    const struct {
        int32_t set, state;
        const char* name;
    } cases[] = {
        {0, 19, "Treadwater Transition"}, {1, 11, "Breastroke"}, {2, 348, "Death_Poses"}, {6, 7, "Ragdoll"},
        {7, 13, "Get_Up"},                {3, 369, "Tail_Idle"}, {4, 419, "Attack"},     {10, 438, "_CQ_Bang_Chair"},
        {11, 466, "Base"},                {12, 37, "Turn_Left180"}, {13, 417, "Run_Turn180"}, {5, 0, ""},
        {8, 7, ""},                       {9, 0, ""},
    };
    for (const auto& k : cases) {
        CharacterController e;
        e.graphSet = k.set;
        e.FillStateNames();
        EXPECT_STREQ(e.GetStateName(k.state), k.name) << k.set << " " << k.state;
    }
}

TEST_F(AuthoredCharacter, ASecondCharacterOfABuiltSetLeavesTheRowUnchanged) {
    Bind(c, kGraphSetPlayer, kPlayerGraphFile, player);
    std::vector<uint32_t> row;
    for (int32_t i = 0; i < kGlobalStateCount; ++i) row.push_back(CharacterController::StateTableWord(0, i));
    // A different graph for the same set: its machines would give other words.
    SmallGraph g = MakeSmallGraph({"Sneak_Idle", "Idle_Graph"});
    d.graphSet = kGraphSetPlayer;
    d.CollectStateMachines(g.graph.Get());
    d.BuildStateTable();
    for (int32_t i = 0; i < kGlobalStateCount; ++i)
        EXPECT_EQ(CharacterController::StateTableWord(0, i), row[size_t(i)]) << i;
    EXPECT_EQ(d.FindGlobalState(0, 100), c.FindGlobalState(0, 100));
}

TEST(CharacterStateTable, SetsWithoutStateNamesMapOnlyTheCutsceneState) {
    SmallGraph g = MakeSmallGraph({"Idle", "Ragdoll", "_Cutscene", "Idle_Graph"});
    for (int32_t set : {5, 8, 9}) {
        CharacterController c;
        c.graphSet = set;
        c.CollectStateMachines(g.graph.Get());
        c.BuildStateTable();
        EXPECT_TRUE(CharacterController::IsStateTableBuilt(set));
        for (int32_t id = 100; id < 104; ++id)
            EXPECT_EQ(c.FindGlobalState(0, id), id == 102 ? kCutsceneGlobalState : -1) << set << " " << id;
    }
}

TEST(CharacterStateTable, AGraphStateWithAnEmptyNameMapsToNothing) {
    SmallGraph g = MakeSmallGraph({"", "Ragdoll", "Idle"});
    CharacterController c;
    c.graphSet = kGraphSetChiefQuillfort;
    c.CollectStateMachines(g.graph.Get());
    c.BuildStateTable();
    EXPECT_EQ(c.FindGlobalState(0, 100), -1);
    EXPECT_EQ(c.FindGlobalState(0, 101), 7);
    EXPECT_EQ(c.FindGlobalState(0, 102), 0);
    // The machine index counts only its low 8 bits; unknown machines and states find nothing.
    EXPECT_EQ(c.FindGlobalState(256, 101), 7);
    EXPECT_EQ(c.FindGlobalState(1, 101), -1);
    EXPECT_EQ(c.FindGlobalState(0, 999), -1);
    // The one key equal to the unmapped entries' word answers with the lowest unmapped state.
    EXPECT_EQ(c.FindGlobalState(255, 0), 1);
}

TEST(CharacterStateMachines, AreListedInSearchOrderAndFoundByNameKey) {
    SmallGraph g = MakeSmallGraph({"A", "B"}, "Locomotion_SM");
    CharacterController c;
    EXPECT_EQ(c.FindStateMachine("Locomotion_SM"), nullptr);  // empty list
    c.CollectStateMachines(g.graph.Get());
    ASSERT_EQ(c.StateMachineCount(), 3);
    EXPECT_EQ(c.StateMachineAt(0), g.machine);
    EXPECT_EQ(c.StateMachineAt(1)->name, "A_Inner");
    EXPECT_EQ(c.StateMachineAt(2)->name, "B_Inner");
    EXPECT_EQ(c.StateMachineAt(3), nullptr);
    EXPECT_EQ(*c.stateMachineKeys.At(1), HashFileName("A_Inner"));
    // The key ignores case, '.' and '\'.
    EXPECT_EQ(c.FindStateMachine("locomotion_sm"), g.machine);
    EXPECT_EQ(c.FindStateMachine("B_Inner"), c.StateMachineAt(2));
    EXPECT_EQ(c.FindStateMachine("C_Inner"), nullptr);
    EXPECT_EQ(c.FindStateMachine(nullptr), nullptr);
    // A rebind refills both lists.
    SmallGraph h = MakeSmallGraph({}, "Other_SM");
    c.CollectStateMachines(h.graph.Get());
    EXPECT_EQ(c.StateMachineCount(), 1);
    EXPECT_EQ(c.stateMachineKeys.Count(), 1);
    EXPECT_EQ(c.FindStateMachine("Locomotion_SM"), nullptr);
}

TEST(CharacterStateMachines, TheAuthoredPlayerGraphHasItsCutsceneMachine) {
    AuthoredGraph g;
    std::string error;
    ASSERT_TRUE(LoadAuthoredGraph(kPlayerGraphFile, g, error)) << error;
    CharacterController c;
    BindAuthoredGraph(c, kGraphSetPlayer, g);
    ASSERT_GT(c.StateMachineCount(), 1);
    EXPECT_EQ(c.StateMachineAt(0), c.FindStateMachine(c.StateMachineAt(0)->name.c_str()));
    // The state numbers of the player's "_Cutscene" state come from the machine holding it.
    const uint32_t word = CharacterController::StateTableWord(0, kCutsceneGlobalState);
    ASSERT_NE(word, kNoStateWord);
    ASSERT_NE(c.StateMachineAt(int32_t(word >> 24))->FindStateById(int32_t(word & 0xffffffu)), nullptr);
}

TEST(CharacterState, APreviousStateTakesOnlyAChangedValue) {
    CharacterController c;
    EXPECT_EQ(c.currentState, 0);
    EXPECT_EQ(c.previousState, 0);
    const struct {
        int32_t set, current, previous;
    } steps[] = {{13, 13, 0}, {13, 13, 0}, {7, 7, 13}, {-1, -1, 7}, {-1, -1, 7}, {490, 490, -1}};
    for (const auto& s : steps) {
        c.SetCurrentState(s.set);
        EXPECT_EQ(c.currentState, s.current);
        EXPECT_EQ(c.previousState, s.previous);
    }
}

// --- Event and variable numbering ---

int32_t LinkedEventId(BhvGraph* g, const char* name) {
    const std::vector<std::string>& names = g->Data().eventNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return g->EventInternalToId(int32_t(i));
    return -1;
}

// The id a graph variable of that name answers to.
int32_t LinkedVariableId(BhvGraph* g, const char* name) {
    const int32_t index = g->FindVariableByName(name);
    if (index < 0) return -1;
    for (int32_t id = 0; id < 4096; ++id)
        if (g->VariableIndexOfId(id) == index) return id;
    return -1;
}

// The graph of the file that holds a named event or variable.
BhvGraph* GraphWithEvent(AuthoredGraph& a, const char* name) {
    for (auto& [file, g] : a.byFile)
        for (const std::string& n : g->Data().eventNames)
            if (n == name) return g;
    return nullptr;
}
BhvGraph* GraphWithVariable(AuthoredGraph& a, const char* name) {
    for (auto& [file, g] : a.byFile)
        if (g->FindVariableByName(name) >= 0) return g;
    return nullptr;
}

TEST_F(AuthoredCharacter, GraphSymbolsAnswerToTheLaterOfTwoPositionsOfTheirName) {
    Bind(c, kGraphSetPlayer, kPlayerGraphFile, player);
    Bind(d, kGraphSetTerrorist, kSoldierGraphFile, soldier);
    const struct {
        AuthoredGraph* graph;
        bool variable;
        const char* name;
        int32_t id;
    } cases[] = {
        {&player, false, "Land", 239},
        {&player, false, "Fall", 237},
        {&player, false, "Fail", 228},
        {&player, false, "_QE240_Elevator_3", 478},
        {&player, false, "Back_To_Idle", 0},
        {&player, false, "Cover_Right_Death", 613},
        {&player, true, "Underwater_Idle", 49},
        {&player, true, "Behavior_Flags", 64},
        {&soldier, true, "TwistH", 41},
        {&soldier, false, "Cover_Left_Death", 612},
    };
    for (const auto& k : cases) {
        BhvGraph* g = k.variable ? GraphWithVariable(*k.graph, k.name) : GraphWithEvent(*k.graph, k.name);
        ASSERT_NE(g, nullptr) << k.name;
        EXPECT_EQ(k.variable ? LinkedVariableId(g, k.name) : LinkedEventId(g, k.name), k.id) << k.name;
    }
}

TEST_F(AuthoredCharacter, VariablesAreAddressedByIdPlusOneAndMissingOnesReadZero) {
    Bind(c, kGraphSetPlayer, kPlayerGraphFile, player);
    BhvGraph* g = c.behaviourGraph;
    const int32_t index = g->FindVariableByName("UW_Speed_Mod");
    ASSERT_GE(index, 0) << "the root graph holds the variable";
    EXPECT_EQ(g->VariableIdMap().ToInternal(178), index);
    EXPECT_EQ(g->VariableIdMap().externalToInternal.at(179), index);
    EXPECT_TRUE(c.SetVariableFloat(178, 0.75f));
    float v = 0.0f;
    ASSERT_TRUE(g->GetVariableFloat(index, v));
    EXPECT_EQ(v, 0.75f);
    EXPECT_EQ(c.GetVariableFloat(178), 0.75f);
    // Variable 5 has no name in the player's set: writes are skipped, reads give 0.
    EXPECT_FALSE(c.HasVariable(5));
    EXPECT_FALSE(c.SetVariableWord(5, 7));
    int32_t word = 9;
    EXPECT_FALSE(c.GetVariableWord(5, word));
    EXPECT_EQ(word, 0);
    EXPECT_EQ(c.GetVariableFloat(5), 0.0f);

    CharacterController unbound;
    EXPECT_FALSE(unbound.SetVariableFloat(178, 1.0f));
    EXPECT_EQ(unbound.GetVariableFloat(178), 0.0f);
}

TEST_F(AuthoredCharacter, BehaviourFlagsAreReadBackFromTheirVariables) {
    Bind(c, kGraphSetPlayer, kPlayerGraphFile, player);
    ASSERT_TRUE(c.SetVariableWord(kVarBehaviorFlags, 0x2000004));
    const bool hasInfo = c.SetVariableWord(kVarBehaviorInfoFlags2, 0x30);
    c.ReadBackBehaviourFlags();
    EXPECT_EQ(c.behaviourFlags, 0x2000004);
    EXPECT_EQ(c.behaviourInfoFlags, hasInfo ? 0x30 : 0);
    // A graph without the variables (or none at all) reads back 0.
    CharacterController e;
    e.behaviourFlags = 5;
    e.behaviourInfoFlags = 6;
    e.ReadBackBehaviourFlags();
    EXPECT_EQ(e.behaviourFlags, 0);
    EXPECT_EQ(e.behaviourInfoFlags, 0);
}

TEST(CharacterEventNames, FixedNamesFollowEachSetsListAndFindEventIdIsExact) {
    const struct {
        int32_t set, id;
        const char* name;
    } fixed[] = {
        {0, 65, "Land"}, {0, 239, "Land"}, {0, 13, "Into_Getup"}, {1, 13, "Into_Getup"}, {12, 13, "Into_GetUp"},
        {13, 247, "Death"}, {3, 9, "Ragdoll"}, {10, 9, "Ragdoll"}, {0, 9, "Into_Ragdoll"}, {4, 329, "Top_Up"},
        {9, 444, "_Cut_Pobbin_Thumbs_Up"}, {11, 606, "Deactivate_Top_Right_Panel"}, {2, 0, ""}, {5, 0, ""},
        {8, 9, ""}, {0, 7, ""},
    };
    for (const auto& f : fixed) EXPECT_STREQ(BehaviourEventFixedName(f.set, f.id), f.name) << f.set << " " << f.id;
    EXPECT_EQ(BehaviourEventFixedName(0, -1), nullptr);
    EXPECT_EQ(BehaviourEventFixedName(0, kGraphEventCount), nullptr);
    EXPECT_EQ(BehaviourEventFixedName(kGraphSetCount, 0), nullptr);
    const struct {
        int32_t set, id;
        const char* name;
    } variables[] = {
        {0, 9, "Vertical"}, {1, 9, "Verticle"}, {0, 38, "Underwater_Idle"}, {0, 49, "Underwater_Idle"},
        {2, 122, "Death_Pose"}, {6, 165, "Start_State"}, {3, 131, "Leg_06_Rotation"}, {4, 144, "Down"},
        {11, 193, "Stunned_Speed"}, {13, 147, "Gender"}, {9, 0, ""}, {10, 1, ""}, {0, 195, "Injured"},
    };
    for (const auto& v : variables)
        EXPECT_STREQ(BehaviourVariableFixedName(v.set, v.id), v.name) << v.set << " " << v.id;
    EXPECT_EQ(BehaviourVariableFixedName(0, kBehaviourVariableCount), nullptr);

    const char* cutscenes[] = {"_Clip_One", "Walk", "_Clip_Three"};
    SetCutsceneAnimationNames(cutscenes, 3);
    ResetBehaviourNameLists();  // the lists take the cut-scene list as it is when they fill
    CharacterController c;
    c.graphSet = kGraphSetPlayer;
    FillBehaviourNameLists(kGraphSetPlayer);
    const struct {
        const char* name;
        int32_t id;
    } find[] = {
        {"Back_To_Idle", 0}, {"Land", 239}, {"Fall", 237}, {"Fail", 228}, {"land", -1}, {"Cover_Right_Death", 613},
        {"AN_STATE_IDLE_COUGH", 614}, {"AN_STATE_OVERHANG_LADDER_PISTOL", 723}, {"_Clip_One", 724},
        {"_Clip_Three", 726}, {"No_Such_Event", -1}, {"", 7},
    };
    for (const auto& f : find) EXPECT_EQ(c.FindEventId(f.name), f.id) << f.name;
    EXPECT_EQ(c.FindEventId(nullptr), -1);
    EXPECT_STREQ(c.GetEventName(725), "");  // the clip named like graph event 1 stands there only
    EXPECT_EQ(BehaviourEventNameList(0)->Find("Walk"), 1);
    EXPECT_EQ(BehaviourEventNameList(0)->Find("Land"), 239);
    EXPECT_EQ(FindCutsceneEventId(HashFileName("_clip_three")), 726);
    EXPECT_EQ(FindCutsceneEventId(HashFileName("Walk")), 725);
    EXPECT_EQ(FindCutsceneEventId(HashFileName("_Clip_Four")), -1);
}

TEST(CharacterEventNames, AGraphSymbolInNoListIsAppendedBeyondTheFixedRange) {
    SetCutsceneAnimationNames(nullptr, 0);
    EXPECT_EQ(FindCutsceneEventId(HashFileName("anything")), -1);
    FillBehaviourNameLists(kGraphSetCassine);
    BhvNameList* events = BehaviourEventNameList(kGraphSetCassine);
    ASSERT_EQ(events->Count(), kCutsceneEventFirst);
    SmallGraph g = MakeSmallGraph({"Idle"});
    g.graph->Data().AddEvent("Story_Wave");
    g.graph->Data().AddVariable("Story_Blend", kBhvVariableFloat);
    g.graph->Link(events, BehaviourVariableNameList(kGraphSetCassine), nullptr);
    EXPECT_EQ(g.graph->EventInternalToId(0), kCutsceneEventFirst);
    EXPECT_EQ(g.graph->VariableIndexOfId(kBehaviourVariableCount), 0);
    for (int32_t id = 0; id < kBehaviourVariableCount; ++id) EXPECT_LT(g.graph->VariableIndexOfId(id), 0);
}

TEST(CharacterAnimationPools, FolderTextsShorterThan128AreKept) {
    SetAnimationPoolFolder("havokbehaviour\\animationpool\\marra_dovra", 0);
    EXPECT_STREQ(GetAnimationPoolFolder(0), "havokbehaviour\\animationpool\\marra_dovra");
    EXPECT_STREQ(GetAnimationPoolFolder(3), "");
    const std::string longest(127, 'a'), tooLong(128, 'b');
    SetAnimationPoolFolder(longest.c_str(), 2);
    EXPECT_EQ(GetAnimationPoolFolder(2), longest);
    SetAnimationPoolFolder(tooLong.c_str(), 2);
    EXPECT_EQ(GetAnimationPoolFolder(2), longest);
    SetAnimationPoolFolder(nullptr, 2);
    SetAnimationPoolFolder("x", kAnimationPoolCount);
    EXPECT_EQ(GetAnimationPoolFolder(2), longest);
    EXPECT_EQ(GetAnimationPoolFolder(kAnimationPoolCount), nullptr);
    EXPECT_EQ(GetAnimationPoolFolder(-1), nullptr);
}

// --- Bones ---

TEST(CharacterBones, NamesAndBodyPositionsAnswerOutsideTheSkeletonAndWithoutABody) {
    BhvRef<BhvCharacterSetup> setup = ChainSkeletonSetup({"Pelvis", "Spine", "Head"});
    CharacterController c;
    EXPECT_STREQ(c.GetBoneName(0), "");  // no setup
    EXPECT_EQ(c.FindBone("Pelvis"), -1);
    c.behaviourCharacter.setup = setup;
    const struct {
        int32_t bone;
        const char* name;
    } names[] = {{0, "Pelvis"}, {2, "Head"}, {-1, ""}, {3, ""}, {1000, ""}};
    for (const auto& n : names) EXPECT_STREQ(c.GetBoneName(n.bone), n.name) << n.bone;
    EXPECT_EQ(c.FindBone("HEAD"), 2);
    EXPECT_EQ(c.FindBone("Tail"), -1);

    bool hasBody = true;
    const Vec4 p = c.GetBoneBodyPosition(1, &hasBody);  // no ragdoll driver
    EXPECT_FALSE(hasBody);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
}

TEST(CharacterBones, ABoneReadsTheWorldPositionOfTheRagdollBodyItMapsTo) {
    std::string error;
    BhvRef<BhvResource> file;
    BhvRagdollInstance* ragdoll = LoadPlayerRagdoll(file, error);
    ASSERT_NE(ragdoll, nullptr) << error;
    BhvRagdollDriver driver(ragdoll);
    CharacterController c;
    c.behaviourCharacter.ragdollDriver = &driver;
    int32_t mapped = -1, unmapped = -1;
    FirstMappedAndUnmappedBones(*ragdoll, mapped, unmapped);
    ASSERT_GE(mapped, 0);
    bool hasBody = false;
    const Vec4 p = c.GetBoneBodyPosition(mapped, &hasBody);
    const Vec3 q = ragdoll->BodyOfBone(mapped)->GetPosition();
    EXPECT_TRUE(hasBody);
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.y, q.y);
    EXPECT_EQ(p.z, q.z);
    for (int32_t bone : {unmapped, -1, ragdoll->BoneCount()}) {
        hasBody = true;
        const Vec4 z = c.GetBoneBodyPosition(bone, &hasBody);
        EXPECT_FALSE(hasBody) << bone;
        EXPECT_EQ(z.x + z.y + z.z, 0.0f);
    }
}

}  // namespace
