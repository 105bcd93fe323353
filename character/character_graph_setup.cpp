// The behaviour graph of each graph set: loaded with its referenced behaviours, given the game's
// own modifiers (ragdoll controls, foot IK, look-at, hand IK, key-framed bones, the get-up pose
// matcher, the cover modifiers), linked to the fixed event and variable numbers, and either kept as
// the set's template and shallow-cloned for every character or built for each character.
#include <string>
#include <vector>

#include "character/behaviour_node_hooks.h"
#include "character/behaviour_utils.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_modifiers.h"

namespace {

// The game's modifiers a member makes.
enum GameModifier : int32_t { kHandIk, kFootIk, kLookAt, kRigidBody, kPowered, kKeyframe, kModifierKinds };

// The graph nodes a member looks up after its graph is set up, by their field.
enum NodeLookup : uint32_t {
    kFindFootIk = 1u << 0,
    kFindRagdollControls = 1u << 1,
    kFindPoseMatching = 1u << 2,
    kFindLookAt = 1u << 3,
    kFindHandIk = 1u << 4,
    kFindKeyframe = 1u << 5,
};

struct GetUpAnimations {
    const char* files[2];
    const char* clips[2];
    int32_t endEvent;
};

// One member of the graph-set groups: what its graph set-up makes and injects.
struct GraphMember {
    bool templated;  // one template per graph set, a shallow clone per character
    GameModifier created[5];
    int32_t createdCount;
    GameModifier root[4];  // the root modifier sequence, in order
    int32_t rootCount;
    const GetUpAnimations* getUp;  // the "Ragdoll" states' generator; null: the states keep theirs
    float boneWeight;              // of the powered controls, every ragdoll bone
    uint32_t lookups;
    bool playerInjections;
    bool coverPerClone;
    bool keepVariables;  // the clone keeps its variable values while inactive
};

const GetUpAnimations kGetUpFromFloor = {{"upFromFront.hkx", "upFromBack.hkx"},
                                         {"getUpFromDieForwardClipGen", "getUpFromDieBackwardClipGen"},
                                         0};
const GetUpAnimations kSoldierGetUp = {{"upFromFront.hkx", "upFromBack.hkx"},
                                       {"getUpFromDieForwardClipGen", "getUpFromDieBackwardClipGen"},
                                       1};
const GetUpAnimations kFemaleDeathPoses = {{"F_Death_Pose_01.hkx", "F_Death_Pose_02.hkx"},
                                           {"F_Death_Pose_01", "F_Death_Pose_02"},
                                           2};
const GetUpAnimations kMaleDeathPoses = {{"M_Death_Pose_01.hkx", "M_Death_Pose_02.hkx"},
                                         {"M_Death_Pose_01", "M_Death_Pose_02"},
                                         2};

constexpr uint32_t kSoldierLookups = kFindFootIk | kFindRagdollControls | kFindPoseMatching | kFindLookAt | kFindKeyframe;

const GraphMember kPlayer = {false,
                             {kHandIk, kFootIk, kLookAt, kRigidBody, kPowered},
                             5,
                             {kFootIk, kLookAt, kHandIk},
                             3,
                             &kGetUpFromFloor,
                             0.1f,
                             kSoldierLookups | kFindHandIk,
                             true,
                             false,
                             false};
const GraphMember kSoldier = {true,
                              {kHandIk, kFootIk, kLookAt, kRigidBody, kPowered},
                              5,
                              {kFootIk, kHandIk, kLookAt},
                              3,
                              &kSoldierGetUp,
                              0.1f,
                              kSoldierLookups,
                              false,
                              true,
                              false};
const GraphMember kDeadSoldier = {true, {kRigidBody, kPowered}, 2, {}, 0, &kSoldierGetUp, 0.1f, kSoldierLookups,
                                  false, false, true};
const GraphMember kEndBoss = {true, {kRigidBody, kPowered, kKeyframe}, 3, {kRigidBody, kKeyframe}, 2, nullptr, 0.1f,
                              kFindRagdollControls | kFindKeyframe, false, false, false};
const GraphMember kRobot = {true, {kRigidBody, kPowered}, 2, {kRigidBody}, 1, nullptr, 0.1f, kFindRagdollControls,
                            false, false, false};
const GraphMember kStoryCharacter = {false, {kRigidBody, kPowered, kKeyframe}, 3, {kRigidBody, kKeyframe}, 2, nullptr,
                                     0.0f, kFindFootIk | kFindRagdollControls | kFindKeyframe, false, false, false};
const GraphMember kFemaleDeadPassenger = {true, {kRigidBody, kPowered}, 2, {kRigidBody}, 1, &kFemaleDeathPoses, 0.0f,
                                          kFindFootIk | kFindRagdollControls, false, false, true};
const GraphMember kMaleDeadPassenger = {true, {kRigidBody, kPowered}, 2, {kRigidBody}, 1, &kMaleDeathPoses, 0.0f,
                                        kFindFootIk | kFindRagdollControls, false, false, true};
const GraphMember kPassenger = {true,
                                {kHandIk, kFootIk, kRigidBody, kPowered, kKeyframe},
                                5,
                                {kFootIk, kHandIk, kRigidBody, kKeyframe},
                                4,
                                nullptr,
                                0.0f,
                                kFindFootIk | kFindRagdollControls | kFindKeyframe,
                                false,
                                false,
                                false};

constexpr char kBehaviorsFolder[] = "behaviors";

// The templates live as long as the loaded files they come from (to the game's end). Each answers only for the
// folder and file it was built from: another file of the set builds its own.
BhvGraph* g_GraphTemplates[kGraphSetCount] = {};
std::string g_GraphTemplateFiles[kGraphSetCount];

BhvNameList* AttributeLists() {
    static BhvNameList lists[kGraphSetCount];
    return lists;
}

bool ValidSet(int32_t set) { return set >= 0 && set < kGraphSetCount; }

BhvRef<BhvModifier> MakeModifier(const CharacterController& c, GameModifier kind, float boneWeight) {
    switch (kind) {
    case kHandIk: return BhvRef<BhvModifier>::Share(c.MakeHandIkModifier().Get());
    case kFootIk: return BhvRef<BhvModifier>::Share(CharacterController::MakeFootIkModifier().Get());
    case kLookAt: return BhvRef<BhvModifier>::Share(c.MakeLookAtModifier().Get());
    case kRigidBody: return BhvRef<BhvModifier>::Share(c.MakeRigidBodyRagdollModifier().Get());
    case kPowered: return BhvRef<BhvModifier>::Share(c.MakePoweredRagdollModifier(boneWeight).Get());
    case kKeyframe: return BhvRef<BhvModifier>::Share(c.MakeKeyframeBonesModifier().Get());
    default: return {};
    }
}

// A graph of the load whose reference node found no file: the load reported it already.
bool HasMissingBehaviour(const BehaviorGraphCache& cache) {
    for (const auto& [name, graph] : cache) {
        if (!graph || !graph->RootGenerator()) continue;
        std::vector<BhvReferenceGenerator*> refs;
        BhvGraph::CollectNodesOfClass(graph->RootGenerator(), refs);
        for (const BhvReferenceGenerator* ref : refs)
            if (!ref->Behavior()) return true;
    }
    return false;
}

// The player's injections, between the ragdoll wrapping and the root sequence; each adds its share
// to the manipulation mode bits even while it injects nothing.
void InjectPlayerModifiers(CharacterController& c) {
    InjectWaterInteractionModifiers(c);
    c.manipulationFlags += 2;
    c.SetUpCoverModifiers();
    InjectClimbingModifiers(c);
    c.manipulationFlags += 1;
    InjectCatGripModifiers(c);
    c.manipulationFlags += 1;
    InjectCustomTargetModifiers(c);
    InjectTeeterStateModifiers(c);
    InjectTeeterTransitionModifiers(c);
    InjectTeeterWalkModifiers(c);
    c.manipulationFlags += 1;
    InjectWaterBraceModifiers(c);
    InjectAimTargetModifiers(c);
}

// Loads the graph and gives it the member's modifiers under a new root: the graph, with the former
// root in formerRoot; null (the controller left without a graph) when a behaviour file is missing.
BhvGraph* BuildGraph(CharacterController& c, const GraphMember& m, const char* folder, const char* file,
                     const char* poolFolder, BehaviorGraphCache& cache, BhvRef<BhvGenerator>& formerRoot) {
    BhvGraph* graph = hkABIBehavUtils::loadBehaviorGraph(folder, kBehaviorsFolder, file, cache);
    if (!graph || !graph->RootGenerator() || HasMissingBehaviour(cache)) {
        c.behaviourGraph = nullptr;
        c.CollectStateMachines(nullptr);
        c.setUpFailure = kSetUpFailureNoBehaviour;
        return nullptr;
    }
    c.behaviourGraph = graph;
    c.CollectStateMachines(graph);

    BhvRef<BhvModifier> made[kModifierKinds];
    for (int32_t i = 0; i < m.createdCount; ++i) made[m.created[i]] = MakeModifier(c, m.created[i], m.boneWeight);
    BhvRef<BhvPoseMatchingGenerator> getUp;
    if (m.getUp)
        getUp = c.CreateGetUpPoseMatcher(poolFolder, m.getUp->files, m.getUp->clips, 2, m.getUp->endEvent);

    c.WrapOrdinaryStates(made[kRigidBody].Get());
    c.WrapRagdollStates(made[kPowered].Get(), getUp.Get());
    if (m.playerInjections) InjectPlayerModifiers(c);

    BhvRef<BhvModifierList> sequence = BhvMake<BhvModifierList>();
    sequence->name = "RootModifierSequence";
    for (int32_t i = 0; i < m.rootCount; ++i) sequence->AddModifier(made[m.root[i]].Get());
    formerRoot = BhvRef<BhvGenerator>::Share(graph->RootGenerator());
    BhvRef<BhvModifierGenerator> top =
        BhvModifierGenerator::Make("RootModifierGenerator", sequence.Get(), formerRoot.Get());
    graph->SetRootGenerator(top.Get());
    return graph;
}

// Every graph of the load, the root and the behaviours it references, against the set's lists.
void LinkGraphs(const BehaviorGraphCache& cache, int32_t set) {
    FillBehaviourNameLists(set);
    for (const auto& [name, graph] : cache)
        if (graph)
            graph->Link(BehaviourEventNameList(set), BehaviourVariableNameList(set), BehaviourAttributeNameList(set));
}

template <class T>
T* FindNode(BhvGenerator* root, const char* name) {
    return dynamic_cast<T*>(hkABIBehavUtils::findNodeByName(root, name));
}

// The member's nodes below the character's root; fields of nodes it does not look up stay null.
void LookUpNodes(CharacterController& c, const GraphMember& m) {
    BhvGenerator* root = c.behaviourGraph ? c.behaviourGraph->RootGenerator() : nullptr;
    const auto find = [&](uint32_t bit) { return root && (m.lookups & bit); };
    c.footIkModifier = find(kFindFootIk) ? FindNode<BhvFootIkModifier>(root, "FootIKModifier") : nullptr;
    c.footIk.modifier = c.footIkModifier;
    c.rigidBodyRagdollModifier = find(kFindRagdollControls)
                                     ? FindNode<BhvRigidBodyRagdollControlsModifier>(root, "RigidBodyRagdollControlsModifier")
                                     : nullptr;
    c.poseMatchingGenerator =
        find(kFindPoseMatching) ? FindNode<BhvPoseMatchingGenerator>(root, "PoseMatchingGenerator") : nullptr;
    c.lookAtModifier = find(kFindLookAt) ? FindNode<BhvLookAtModifier>(root, "LookAtModifier") : nullptr;
    c.handIkModifier = find(kFindHandIk) ? FindNode<BhvHandIkModifier>(root, "HandIkModifier") : nullptr;
    c.keyframeBonesModifier =
        find(kFindKeyframe) ? FindNode<BhvKeyframeBonesModifier>(root, "KeyFrameBonesModifier") : nullptr;
}

// Graph sets with many characters: the template once, then a shallow clone for this character.
void SetUpTemplatedGraph(CharacterController& c, const GraphMember& m, const char* folder, const char* file,
                         const char* poolFolder) {
    BhvGraph*& templ = g_GraphTemplates[c.graphSet];
    const std::string source = std::string(folder ? folder : "") + '|' + (file ? file : "");
    if (templ && g_GraphTemplateFiles[c.graphSet] != source) templ = nullptr;
    if (!templ) {
        BehaviorGraphCache cache;
        BhvRef<BhvGenerator> formerRoot;
        BhvGraph* graph = BuildGraph(c, m, folder, file, poolFolder, cache, formerRoot);
        if (!graph) return;
        hkABIBehavUtils::bindClipAnimations(formerRoot.Get(), 2, GetAnimationPoolFolder(c.animationPool));
        templ = graph;
        g_GraphTemplateFiles[c.graphSet] = source;
        LinkGraphs(cache, c.graphSet);
    }
    FillBehaviourNameLists(c.graphSet);  // made with the template; kept for the process
    c.graphIsClone = 1;
    c.ownGraph = templ->CloneShallow();
    c.behaviourGraph = c.ownGraph.Get();
    c.CollectStateMachines(c.behaviourGraph);
    c.behaviourCharacter.SetBehavior(c.behaviourGraph);
    if (m.coverPerClone) c.SetUpCoverModifiers();
    if (m.keepVariables) c.behaviourGraph->variableMode = BhvGraph::kVariableModeMaintainValuesWhenInactive;
    LookUpNodes(c, m);
}

// The player and the story characters: a graph of their own, linked against the set's lists.
void SetUpOwnGraph(CharacterController& c, const GraphMember& m, const char* folder, const char* file,
                   const char* poolFolder) {
    BehaviorGraphCache cache;
    BhvRef<BhvGenerator> formerRoot;
    BhvGraph* graph = BuildGraph(c, m, folder, file, poolFolder, cache, formerRoot);
    if (!graph) return;
    LinkGraphs(cache, c.graphSet);
    c.behaviourCharacter.SetBehavior(graph);
    LookUpNodes(c, m);
}

void SetUpMember(CharacterController& c, const GraphMember& m, const char* folder, const char* file,
                 const char* poolFolder) {
    if (!ValidSet(c.graphSet)) return;
    if (m.templated)
        SetUpTemplatedGraph(c, m, folder, file, poolFolder);
    else
        SetUpOwnGraph(c, m, folder, file, poolFolder);
    if (g_CharacterBehaviourHooks.graphSetUp && c.behaviourCharacter.Behavior()) g_CharacterBehaviourHooks.graphSetUp(c);
}

}  // namespace

void CharacterController::ClearGraphTemplates() {
    for (int32_t set = 0; set < kGraphSetCount; ++set) g_GraphTemplates[set] = nullptr, g_GraphTemplateFiles[set].clear();
    for (int32_t set = 0; set < kGraphSetCount; ++set) AttributeLists()[set] = BhvNameList{};
}

BhvNameList* BehaviourAttributeNameList(int32_t set) { return ValidSet(set) ? &AttributeLists()[set] : nullptr; }

BhvGraph* CharacterController::BehaviourGraphTemplate(int32_t set) {
    return ValidSet(set) ? g_GraphTemplates[set] : nullptr;
}

void CharacterController::SetUpPlayerGraph(const char* folder, const char* file, const char* poolFolder) {
    SetUpMember(*this, kPlayer, folder, file, poolFolder);
}

void CharacterController::SetUpTerroristGraph(const char* folder, const char* file, const char* poolFolder) {
    SetUpMember(*this, kSoldier, folder, file, poolFolder);
}

void CharacterController::SetUpDeadTerroristGraph(const char* folder, const char* file, const char* poolFolder) {
    SetUpMember(*this, kDeadSoldier, folder, file, poolFolder);
}

void CharacterController::SetUpPyraGraph(const char* folder, const char* file) {
    SetUpMember(*this, kEndBoss, folder, file, nullptr);
}

void CharacterController::SetUpRobotGraph(const char* folder, const char* file) {
    SetUpMember(*this, kRobot, folder, file, nullptr);
}

void CharacterController::SetUpStoryCharacterGraph(const char* folder, const char* file) {
    SetUpMember(*this, kStoryCharacter, folder, file, nullptr);
}

void CharacterController::SetUpDeadPassengerGraph(const char* folder, const char* file, const char* poolFolder) {
    SetUpMember(*this, graphSet == kGraphSetPassengerFemaleDead ? kFemaleDeadPassenger : kMaleDeadPassenger, folder,
                file, poolFolder);
}

void CharacterController::SetUpPassengerGraph(const char* folder, const char* file, const char* poolFolder) {
    SetUpMember(*this, kPassenger, folder, file, poolFolder);
}
