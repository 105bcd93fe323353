#include "character/character_controller.h"

#include <cstring>

#include "app/core/hash.h"
#include "character/anim_state_events.h"
#include "character/behaviour_names.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"

namespace {

const char kEmpty[] = "";
const char kCutsceneStateName[] = "_Cutscene";

// The two static state tables and the built flags (never cleared).
const char* g_StateNames[kGraphSetCount][kGlobalStateCount];
uint32_t g_StateTable[kGraphSetCount][kGlobalStateCount];
bool g_StateTableBuilt[kGraphSetCount];

// Key -> lowest global state of a row: answers as the scan of the row from 0 upward does, without
// reading up to 528 words. Open addressing over 1024 slots for at most 528 keys.
struct StateIndex {
    static constexpr uint32_t kSlots = 1024;
    uint32_t keys[kSlots];
    int16_t states[kSlots];  // -1 free
    bool valid;

    static uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> 22; }
    void Build(const uint32_t* row) {
        for (int16_t& s : states) s = -1;
        for (int32_t i = 0; i < kGlobalStateCount; ++i) {
            uint32_t slot = Slot(row[i]);
            while (states[slot] >= 0 && keys[slot] != row[i]) slot = (slot + 1) & (kSlots - 1);
            if (states[slot] < 0) {
                keys[slot] = row[i];
                states[slot] = int16_t(i);
            }
        }
        valid = true;
    }
    int32_t Find(uint32_t key) const {
        for (uint32_t slot = Slot(key);; slot = (slot + 1) & (kSlots - 1)) {
            if (states[slot] < 0) return -1;
            if (keys[slot] == key) return states[slot];
        }
    }
};
StateIndex g_StateIndex[kGraphSetCount];

bool ValidSet(int32_t set) { return set >= 0 && set < kGraphSetCount; }

// Dense fixed-name rows of one set, made on first use.
template <int32_t Count>
struct FixedNames {
    const char* rows[kGraphSetCount][Count];
    explicit FixedNames(BehaviourNameKind kind) {
        for (int32_t g = 0; g < kGraphSetCount; ++g) {
            for (int32_t i = 0; i < Count; ++i) rows[g][i] = kEmpty;
            const BehaviourNameTable t = GetBehaviourNames(kind, g);
            for (int32_t k = 0; k < t.count; ++k) {
                const BehaviourNameEntry& e = t.entries[k];
                if (e.id >= 0 && e.id < Count) rows[g][e.id] = e.name;
            }
        }
    }
};

const FixedNames<kGraphEventCount>& EventNames() {
    static const FixedNames<kGraphEventCount> names(BehaviourNameKind::kEvents);
    return names;
}
const FixedNames<kBehaviourVariableCount>& VariableNames() {
    static const FixedNames<kBehaviourVariableCount> names(BehaviourNameKind::kVariables);
    return names;
}

struct NameLists {
    BhvNameList events[kGraphSetCount];
    BhvNameList variables[kGraphSetCount];
    bool filled[kGraphSetCount] = {};
};
NameLists& Lists() {
    static NameLists lists;
    return lists;
}

KLTArrayOf<CutsceneAnimationName> g_CutsceneNames{};
char g_PoolFolders[kAnimationPoolCount][kAnimationPoolFolderLength];
CharacterController* g_PlayerController = nullptr;

}  // namespace

const uint32_t ButtonBitsOnValue1[15] = {0x2,    0x10,   0x20,   0x80,   0,      0,       0x100,  0x200,
                                         0,      0,      0x1000, 0x2000, 0x4000, 0x8000,  0x20000};
const uint32_t ButtonBitsOnValue2[15] = {0x4, 0, 0x40, 0, 0, 0, 0, 0, 0x400, 0x800, 0, 0, 0, 0x10000, 0x40000};

CharacterController::CharacterController() = default;

CharacterController::~CharacterController() {
    if (g_PlayerController == this) g_PlayerController = nullptr;
    ReleaseSetUp();
    ReleaseProxy();
    // The prepared shapes are the controller's own (its builders make them), as are the phantom,
    // proxy and listener of its proxy set-up.
    for (PhysShape*& shape : proxyShapes) {
        if (shape) shape->Release();
        shape = nullptr;
    }
    stateMachines.Free();
    stateMachineKeys.Free();
}

// --- State names and the state table ---

void CharacterController::FillStateNames() {
    if (!ValidSet(graphSet)) return;
    const char** row = g_StateNames[graphSet];
    for (int32_t i = 0; i < kGlobalStateCount; ++i) row[i] = kEmpty;
    row[kCutsceneGlobalState] = kCutsceneStateName;
    const BehaviourNameTable t = GetBehaviourNames(BehaviourNameKind::kStates, graphSet);
    for (int32_t k = 0; k < t.count; ++k)
        if (t.entries[k].id >= 0 && t.entries[k].id < kGlobalStateCount) row[t.entries[k].id] = t.entries[k].name;
}

void CharacterController::ResetStateTable() {
    if (!ValidSet(graphSet)) return;
    for (uint32_t& w : g_StateTable[graphSet]) w = kNoStateWord;
    g_StateIndex[graphSet].Build(g_StateTable[graphSet]);
}

void CharacterController::BuildStateTable() {
    if (!ValidSet(graphSet) || g_StateTableBuilt[graphSet]) return;
    ResetStateTable();
    FillStateNames();
    uint32_t* row = g_StateTable[graphSet];
    const char* const* names = g_StateNames[graphSet];
    const int32_t machines = stateMachines.Count();
    for (int32_t i = 0; i < kGlobalStateCount; ++i) {
        row[i] = kNoStateWord;
        // An empty name would match every unnamed global state: such a state maps to nothing.
        if (!names[i][0]) continue;
        bool found = false;
        for (int32_t j = 0; j < machines && !found; ++j) {
            const BhvStateMachine* m = *stateMachines.At(j);
            if (!m) continue;
            for (const BhvStateMachine::StateInfo& s : m->states)
                if (std::strcmp(s.name.c_str(), names[i]) == 0) {
                    row[i] = uint32_t(j) << 24 | uint32_t(s.stateId);
                    found = true;
                    break;
                }
        }
    }
    g_StateIndex[graphSet].Build(row);
    g_StateTableBuilt[graphSet] = true;
}

int32_t CharacterController::FindGlobalState(int32_t machineIndex, int32_t stateId) const {
    if (!ValidSet(graphSet)) return -1;
    const uint32_t key = (uint32_t(machineIndex) & 0xffu) << 24 | uint32_t(stateId);
    if (g_StateIndex[graphSet].valid) return g_StateIndex[graphSet].Find(key);
    const uint32_t* row = g_StateTable[graphSet];  // a row never built or reset
    for (int32_t i = 0; i < kGlobalStateCount; ++i)
        if (row[i] == key) return i;
    return -1;
}

const char* CharacterController::GetStateName(int32_t globalState) const { return StateNameOf(graphSet, globalState); }

const char* CharacterController::StateNameOf(int32_t set, int32_t globalState) {
    if (uint32_t(globalState) >= uint32_t(kGlobalStateCount) || !ValidSet(set)) return nullptr;
    const char* name = g_StateNames[set][globalState];
    return name ? name : kEmpty;
}

uint32_t CharacterController::StateTableWord(int32_t set, int32_t globalState) {
    if (uint32_t(globalState) >= uint32_t(kGlobalStateCount) || !ValidSet(set) || !g_StateTableBuilt[set])
        return kNoStateWord;
    return g_StateTable[set][globalState];
}

bool CharacterController::IsStateTableBuilt(int32_t set) { return ValidSet(set) && g_StateTableBuilt[set]; }

// --- State machines ---

void CharacterController::CollectStateMachines(BhvGraph* graph) {
    stateMachines.Clear();
    stateMachineKeys.Clear();
    if (!graph || !graph->RootGenerator()) return;
    std::vector<BhvStateMachine*> found;
    BhvGraph::CollectNodesOfClass(graph->RootGenerator(), found);
    for (BhvStateMachine* m : found) {
        stateMachines.PushBack(m);
        stateMachineKeys.PushBack(HashFileName(m->name.c_str()));
    }
}

BhvStateMachine* CharacterController::FindStateMachine(const char* name) const {
    if (!name) return nullptr;
    const uint32_t key = HashFileName(name);
    const int32_t n = stateMachineKeys.Count();
    for (int32_t i = 0; i < n && i < stateMachines.Count(); ++i)
        if (*stateMachineKeys.At(i) == key) return *stateMachines.At(i);
    return nullptr;
}

BhvStateMachine* CharacterController::StateMachineAt(int32_t i) const {
    BhvStateMachine** m = stateMachines.At(i);
    return m ? *m : nullptr;
}

void CharacterController::SetCurrentState(int32_t state) {
    if (state == currentState) return;
    previousState = currentState;
    currentState = state;
}

// --- Event-name lists ---

void CharacterController::AppendAnimationStateEvents(BhvNameList& list) const {
    const char* const* row = AnimStateNameRow(graphSet);
    if (!row) return;
    for (int32_t n = 0; n < kAnimStateEventCount; ++n) list.Append(row[n] ? row[n] : kEmpty);
}

void CharacterController::AppendCutsceneEvents(BhvNameList& list) const {
    const int32_t count = g_CutsceneNames.Count();
    for (int32_t a = 0; a < count; ++a) {
        const CutsceneAnimationName* c = g_CutsceneNames.At(a);
        bool clash = false;
        for (int32_t i = 0; i < kGraphEventCount && i < list.Count() && !clash; ++i)
            clash = list.Name(i) == c->name;
        list.Append(clash ? kEmpty : c->name);
    }
}

int32_t CharacterController::FindEventId(const char* name) const {
    const BhvNameList* list = BehaviourEventNameList(graphSet);
    if (!list || !name) return -1;
    // A name that stands twice ("Land", "Fall", "Fail") answers to its later position, the one the
    // graph links it to, so an event sent by name reaches the graph.
    if (*name) return list->Find(name);
    for (int32_t i = 0; i < list->Count(); ++i)
        if (list->Name(i).empty()) return i;
    return -1;
}

const char* CharacterController::GetEventName(int32_t eventId) const {
    const BhvNameList* list = BehaviourEventNameList(graphSet);
    if (!list || eventId < 0 || eventId >= list->Count()) return nullptr;
    return list->Name(eventId).c_str();
}

// --- Accessors ---

namespace {

const BhvSkeleton* AnimationSkeleton(const BhvCharacter& character) {
    const BhvCharacterSetup* setup = character.Setup();
    return setup ? setup->animationSkeleton.Get() : nullptr;
}

}  // namespace

const char* CharacterController::GetBoneName(int32_t bone) const {
    const BhvSkeleton* skeleton = AnimationSkeleton(behaviourCharacter);
    if (!skeleton || bone < 0 || bone >= skeleton->BoneCount()) return kEmpty;
    return skeleton->boneNames[size_t(bone)].c_str();
}

int32_t CharacterController::FindBone(const char* name) const {
    const BhvSkeleton* skeleton = AnimationSkeleton(behaviourCharacter);
    return skeleton && name ? int32_t(skeleton->FindBone(name)) : -1;
}

void CharacterController::ReadBackBehaviourFlags() {
    int32_t word = 0;
    behaviourFlags = GetVariableWord(kVarBehaviorFlags, word) ? word : 0;
    word = 0;
    behaviourInfoFlags = GetVariableWord(kVarBehaviorInfoFlags2, word) ? word : 0;
}

Vec4 CharacterController::GetBoneBodyPosition(int32_t bone, bool* hasBody) const {
    if (hasBody) *hasBody = false;
    BhvRagdollDriver* driver = behaviourCharacter.ragdollDriver;
    BhvRagdollInstance* ragdoll = driver ? driver->GetRagdoll() : nullptr;
    PhysRigidBody* body = ragdoll && ragdoll->BodyIndexOfBone(bone) >= 0 ? ragdoll->BodyOfBone(bone) : nullptr;
    if (!body) return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    if (hasBody) *hasBody = true;
    const Vec3 p = body->GetPosition();
    return Vec4{p.x, p.y, p.z, 0.0f};
}

void CharacterController::GetSplashBones(int16_t out[kSplashBones]) const {
    using B = RagdollBoneSet;
    const RagdollBoneSet& r = ragdollBones;
    const int16_t bones[kSplashBones] = {r.head, r.pelvis, r.limbs[B::kUpperArm][0], r.limbs[B::kUpperArm][1],
                                         r.limbs[B::kThigh][0], r.limbs[B::kThigh][1]};
    for (int32_t i = 0; i < kSplashBones; ++i) out[i] = bones[i];
}

// --- Behaviour variables ---

namespace {

// The graph's index of a variable id (key id + 1), -1 when the character's graph lacks it.
int32_t VariableIndex(const BhvGraph* graph, int32_t variableId) {
    return graph ? graph->VariableIndexOfId(variableId) : -1;
}

}  // namespace

bool CharacterController::HasVariable(int32_t variableId) const { return VariableIndex(behaviourGraph, variableId) >= 0; }

bool CharacterController::GetVariableWord(int32_t variableId, int32_t& out) const {
    const int32_t index = VariableIndex(behaviourGraph, variableId);
    const bool found = index >= 0 && behaviourGraph->GetVariableWord(index, out);
    if (!found) out = 0;
    return found;
}

bool CharacterController::SetVariableWord(int32_t variableId, int32_t word) {
    const int32_t index = VariableIndex(behaviourGraph, variableId);
    return index >= 0 && behaviourGraph->SetVariableWord(index, word);
}

bool CharacterController::GetVariableFloat(int32_t variableId, float& out) const {
    const int32_t index = VariableIndex(behaviourGraph, variableId);
    const bool found = index >= 0 && behaviourGraph->GetVariableFloat(index, out);
    if (!found) out = 0.0f;
    return found;
}

float CharacterController::GetVariableFloat(int32_t variableId) const {
    float v = 0.0f;
    GetVariableFloat(variableId, v);
    return v;
}

bool CharacterController::SetVariableFloat(int32_t variableId, float value) {
    const int32_t index = VariableIndex(behaviourGraph, variableId);
    return index >= 0 && behaviourGraph->SetVariableFloat(index, value);
}

CharacterActorRecord* CharacterController::FindActor() { return actor.live ? &actor : nullptr; }

bool CharacterController::SendBehaviourEvent(int32_t eventId) {
    if (eventId >= kAnimStateEventFirst && eventId < kAnimStateEventFirst + kAnimStateEventCount) {
        OnAnimStateEvent(this, eventId);
        return true;
    }
    const int32_t internal = behaviourGraph ? behaviourGraph->EventIdToInternal(eventId) : -1;
    return internal >= 0 && behaviourCharacter.eventQueue.Enqueue(BhvEvent{internal, nullptr});
}

// --- Shared lists and tables ---

BhvNameList* BehaviourEventNameList(int32_t set) { return ValidSet(set) ? &Lists().events[set] : nullptr; }
BhvNameList* BehaviourVariableNameList(int32_t set) { return ValidSet(set) ? &Lists().variables[set] : nullptr; }

void ResetBehaviourNameListsForTests() { Lists() = NameLists{}; }

void FillBehaviourNameLists(int32_t set) {
    if (!ValidSet(set) || Lists().filled[set]) return;
    Lists().filled[set] = true;
    FillAnimStateNames();  // the loader fills it before any character; positions 614.. need it
    BhvNameList& events = Lists().events[set];
    for (int32_t id = 0; id < kGraphEventCount; ++id) events.Append(EventNames().rows[set][id]);
    CharacterController c;
    c.graphSet = set;
    c.AppendAnimationStateEvents(events);
    c.AppendCutsceneEvents(events);
    BhvNameList& variables = Lists().variables[set];
    for (int32_t id = 0; id < kBehaviourVariableCount; ++id) variables.Append(VariableNames().rows[set][id]);
}

const char* BehaviourEventFixedName(int32_t set, int32_t eventId) {
    if (!ValidSet(set) || eventId < 0 || eventId >= kGraphEventCount) return nullptr;
    return EventNames().rows[set][eventId];
}

const char* BehaviourVariableFixedName(int32_t set, int32_t variableId) {
    if (!ValidSet(set) || variableId < 0 || variableId >= kBehaviourVariableCount) return nullptr;
    return VariableNames().rows[set][variableId];
}

void SetCutsceneAnimationNames(const char* const* names, int32_t count) {
    g_CutsceneNames.Clear();
    for (int32_t i = 0; names && i < count; ++i) {
        CutsceneAnimationName* c = g_CutsceneNames.PushBack();
        if (!c) return;
        std::strncpy(c->name, names[i] ? names[i] : "", kCutsceneNameLength - 1);
        c->key = HashFileName(c->name);
    }
}

int32_t CutsceneAnimationCount() { return g_CutsceneNames.Count(); }

const CutsceneAnimationName* CutsceneAnimationAt(int32_t i) { return g_CutsceneNames.At(i); }

int32_t FindCutsceneEventId(uint32_t key) {
    const int32_t count = g_CutsceneNames.Count();
    for (int32_t a = 0; a < count; ++a)
        if (g_CutsceneNames.At(a)->key == key) return kCutsceneEventFirst + a;
    return -1;
}

void SetAnimationPoolFolder(const char* text, int32_t pool) {
    if (!text || pool < 0 || pool >= kAnimationPoolCount) return;
    const size_t n = std::strlen(text);
    if (n >= size_t(kAnimationPoolFolderLength)) return;
    std::memcpy(g_PoolFolders[pool], text, n + 1);
}

const char* GetAnimationPoolFolder(int32_t pool) {
    return pool >= 0 && pool < kAnimationPoolCount ? g_PoolFolders[pool] : nullptr;
}

CharacterController* GetPlayerCharacterController() { return g_PlayerController; }
void SetPlayerCharacterController(CharacterController* controller) { g_PlayerController = controller; }
