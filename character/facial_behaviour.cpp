#include "character/facial_behaviour.h"

#include <cstring>
#include <string>

#include "anim/facial_blend.h"
#include "app/core/console.h"
#include "app/core/hash.h"
#include "character/behaviour_utils.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_scratch.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/behaviour/bhv_state_machine.h"

namespace {

constexpr Vec4 kNoPosition{0.0f, 0.0f, 0.5f, 0.0f};
constexpr char kSpineBone[] = "Bip01 Spine2";
constexpr char kCutsceneMachine[] = "_Cutscene";

const char* const kPlayerFixedNames[kFacialFixedEvents] = {
    "Determined", "Idle", "Shock", "Shock_to_Idle", "Shock_to_Determined", "Determined_to_Shock", "", "", "", "",
    "Test", "_MR14_No_im_not_alright", "_MR2_Attacked", "_MR2_HowHappen", "_MR2_Brulla", "_MR2_Ok_Ok",
    "_MR2_Save_the_world", "_MR2_Somebody_Here", "_MR2_Where_are_they", "_MR3_Drop_Connection", "_MR3_No_accident",
    "_MR3_Yeah_I_think_so", "_MR4_Im_trapped_again", "_MR4_Pobin_is_that_you", "_MR5_I_dont_believe_it",
    "_MR1_Shit_1_00", "_MR1_What", "_MR2_GetMeOut_2_00", "_MR2_What_the_hell_is_happening", "_MR3_Bypass_3_00",
    "_MR3_ImOnADeck_3_00", "_MR4_Security_wiped_4_00", "_MR2_Im_in_2_00", "_MR2_NoShit_2_00",
    "_MR2_WrongDoor_2_00", "_MR3_ZEPT_Down_3_00", "_CS_Explosion02", "_Pose_Agony", "_Pose_Alert", "_Pose_Angry",
    "_Pose_Happy", "_Pose_Shot", "_MR2_CheckingNetwork_2_00", "_MR2_Pobin_2_00", "_MR2_WhereRU_2_00",
    "_MR3_DidntTell_3_00", "_MR3_MySystem_3_00", "_MR4_Symptom_4_00", "", "", "", "", "_MR1_Wait_WhereUGoing",
    "_MR1_Security_Level1", "_Babble"};

const char* const kFaceBoneNames[kFacialFaceBoneNames] = {
    "Brow4Head_L", "Brow4Head_R", "Brow_Inner_L", "Brow_Inner_R", "Brow_Mid_L", "Brow_Mid_R", "Brow_Outer_L",
    "Brow_Outer_R", "Buccinator_L", "Buccinator_R", "Cheek_L", "Cheek_R", "Depressor_L", "Depressor_R", "Ear_L",
    "Ear_R", "Eye_L", "EyeDilate_L", "Eye_R", "EyeDilate_R", "Eyelid_BtmCrease_L", "Eyelid_BtmCrease_R",
    "Eyelid_BtmIn_L", "Eyelid_BtmIn_R", "Eyelid_BtmMid_L", "Eyelid_BtmMid_R", "Eyelid_BtmOut_L", "Eyelid_BtmOut_R",
    "Eyelid_BtmPuff_L", "Eyelid_BtmPuff_R", "Eyelid_UpperIn_L", "Eyelid_UpperIn_R", "Eyelid_UpperMid_L",
    "Eyelid_UpperMid_R", "Eyelid_UpperOut_L", "Eyelid_UpperOut_R", "Jaw_Rotation", "Lip_Bot_Inner_L",
    "Lip_Bot_Inner_R", "Lip_Bot_Mid", "Lip_Bot_MidChin", "Lip_Bot_Outer_L", "Lip_Bot_Outer_R", "Mentalis",
    "Tongue_Base", "Tongue_Back_L", "Tongue_Back_R", "Tongue_Front_L", "Tongue_Front_R", "Levatator_L",
    "Levatator_R", "Lip_Top_Inner_L", "Lip_Top_Inner_R", "Lip_Top_Mid", "Lip_Top_Outer_L", "Lip_Top_Outer_R",
    "Lip_Upper_Puff", "NasoLabialFold_Btm_L", "NasoLabialFold_Btm_R", "NasoLabialFold_Hi_L", "NasoLabialFold_Hi_R",
    "NasoLabialFold_Lo_L", "NasoLabialFold_Lo_R", "NoseBridge", "Nostril_L", "Nostril_R", "Orbicularis_L",
    "Orbicularis_R", "OrbicularisUpper_L", "OrbicularisUpper_R", "Risorius_L", "Risorius_R", "Head", "Neck"};

bool SameCaseBlind(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// What every character of a kind or type shares; filled by the first set-up, kept for the process.
struct FacialSetupCache {
    BhvRef<BhvGraph> graphs[kFacialKinds];
    BhvRef<BhvCharacterSetup> setups[kFacialCharacterTypes];
    std::unique_ptr<BhvNameList> eventNames[kFacialKinds];
    std::unique_ptr<BhvNameList> variableNames[kFacialKinds];
    std::unique_ptr<BhvNameList> thirdNames[kFacialKinds];
    std::vector<BhvRef<BhvResource>> files;  // the loaded skeleton files
};
FacialSetupCache& Cache() {
    static FacialSetupCache cache;
    return cache;
}

struct FacialEventKeyList {
    std::vector<char> names;  // 48-byte records
    std::vector<uint32_t> keys;
    int32_t count = 0;
    const char* Name(int32_t i) const { return names.data() + size_t(i) * kFacialEventNameStride; }
};
FacialEventKeyList& Keys() {
    static FacialEventKeyList keys;
    return keys;
}

char (&Directories())[kFacialCharacterTypes][kFacialDirectoryLength] {
    static char directories[kFacialCharacterTypes][kFacialDirectoryLength] = {};
    return directories;
}

// The state of the "_Cutscene" machine that a '_' event names; null for anything else.
BhvGenerator* CutsceneStateGenerator(const FacialBehaviour& r, int32_t n) {
    if (n < 0 || !r.graph) return nullptr;
    const BhvNameList* names = FacialEventNames(r.kind);
    // Event numbers come from act data too: one past the kind's list names nothing.
    if (!names || n >= names->Count()) return nullptr;
    const std::string& name = names->Name(n);
    if (name.empty() || name[0] != '_') return nullptr;
    BhvStateMachine* machine = r.findCutsceneMachine();
    if (!machine) return nullptr;
    for (BhvStateMachine::StateInfo& s : machine->states)
        if (s.name == name) return s.generator.Get();
    return nullptr;
}

void Report(const FacialBehaviour& r, int32_t n) {
    const BhvNameList* names = FacialEventNames(r.kind);
    const char* name = names && n >= 0 && n < names->Count() ? names->Name(n).c_str() : "";
    ConsolePrint("Faces: player face event %d \"%s\"\n", int(n), name);
}

// The services the face blend reads.
int HasSkeleton(const FacialBehaviour* r) { return r && r->graph && r->skeleton() ? 1 : 0; }

int32_t FindBone(const FacialBehaviour* r, const char* name) {
    const BhvSkeleton* s = r && r->graph && name ? r->skeleton() : nullptr;
    for (int32_t b = 0; s && b < s->BoneCount(); ++b)
        if (s->boneNames[size_t(b)] == name) return b;
    return -1;
}

Vec4 BonePosition(const FacialBehaviour* r, int32_t bone) { return r ? r->getBonePosition(bone) : kNoPosition; }

}  // namespace

// --- Shared tables ---

int SetFacialAnimationDirectory(const char* name, int32_t t) {
    if (!name || t < 0 || t >= kFacialCharacterTypes) return 0;
    const size_t n = std::strlen(name);
    if (n >= size_t(kFacialDirectoryLength)) return 0;
    std::memcpy(Directories()[t], name, n + 1);
    return 1;
}

const char* FacialAnimationDirectory(int32_t t) {
    return t >= 0 && t < kFacialCharacterTypes ? Directories()[t] : "";
}

void RegisterFacialEventNames(const char* records, int32_t count) {
    FacialEventKeyList& k = Keys();
    if (!records || count < 0) count = 0;
    if (count > kFacialMaxExtraNames) count = kFacialMaxExtraNames;
    k.names.assign(size_t(count) * kFacialEventNameStride, 0);
    k.keys.assign(size_t(count), 0);
    k.count = count;
    for (int32_t i = 0; i < count; ++i) {
        const char* src = records + size_t(i) * kFacialEventNameStride;
        char* dst = k.names.data() + size_t(i) * kFacialEventNameStride;
        std::memcpy(dst, src, kFacialEventNameStride - 1);  // the last byte stays the terminator
        k.keys[size_t(i)] = HashFileName(dst);
    }
}

int32_t FindFacialEventKey(uint32_t key) {
    const FacialEventKeyList& k = Keys();
    for (int32_t i = 0; i < k.count; ++i)
        if (k.keys[size_t(i)] == key) return kFacialFixedEvents + i;
    return -1;
}

const char* FixedFacialEventName(int32_t kind, int32_t n) {
    if (n < 0 || n >= kFacialFixedEvents) return "";
    switch (kind) {
    case 0: return kPlayerFixedNames[n];
    case 1:
        switch (n) {
        case 1: return "Idle";
        case 48: return "_CFQ10_My_Hero_10_00";
        case 49: return "_CFQ3_Console_In_Office_3_00";
        case 50: return "_CFQ3_Thank_God_3_00";
        case 51: return "_CFQ6_Take_Back_Ship_6_00";
        default: return "";
        }
    case 2: return n == 1 ? "Idle" : "";
    default: return "";
    }
}

void AppendFacialEventNames(BhvNameList& list) {
    const FacialEventKeyList& k = Keys();
    for (int32_t i = 0; i < k.count; ++i) {
        const char* name = k.Name(i);
        bool fixed = false;
        for (int32_t j = 0; j < kFacialFixedEvents && j < list.Count() && !fixed; ++j)
            fixed = list.Name(j) == name;
        list.Append(fixed ? std::string() : std::string(name));
    }
}

const BhvNameList* FacialEventNames(int32_t kind) {
    return kind >= 0 && kind < kFacialKinds ? Cache().eventNames[kind].get() : nullptr;
}

bool IsFaceBoneName(const char* name) {
    if (!name) return false;
    const std::string n(name);
    for (const char* f : kFaceBoneNames)
        if (SameCaseBlind(n, f)) return true;
    return false;
}

void ResetFacialSetupCache() {
    FacialSetupCache& c = Cache();
    for (auto& g : c.graphs) g.Reset();
    for (auto& s : c.setups) s.Reset();
    for (int32_t k = 0; k < kFacialKinds; ++k) {
        c.eventNames[k].reset();
        c.variableNames[k].reset();
        c.thirdNames[k].reset();
    }
    c.files.clear();
}

void InstallFacialBehaviourServices() {
    g_FacialControllerServices.hasSkeleton = HasSkeleton;
    g_FacialControllerServices.findBone = FindBone;
    g_FacialControllerServices.boneTranslation = BonePosition;
}

// --- The record ---

FacialBehaviour::FacialBehaviour() = default;

FacialBehaviour::~FacialBehaviour() { release(); }

const BhvSkeleton* FacialBehaviour::skeleton() const {
    const BhvCharacterSetup* s = character.Setup();
    return s ? s->animationSkeleton.Get() : nullptr;
}

void FacialBehaviour::release() {
    if (graph && graph->IsActive()) graph->Deactivate(context());
    character.SetBehavior(nullptr);
    character.setup.Reset();
    character.projectData.Reset();
    character.eventQueue.Clear();
    character.generatedPose = nullptr;
    graph.Reset();
    projectData.Reset();
    stateMachines.clear();
    poseCache.clear();
    poseCacheCount = 0;
    poseCached = 0;
    mappingBuilt = 0;
    pairCount = 0;
    output.reset();
    updateCallback = nullptr;
    lastAcceptedEvent = -1;
}

void FacialBehaviour::setup(const char* directory, const char* behaviourFile, const char* skeletonFile,
                            const Vec4& worldUp) {
    FacialSetupCache& cache = Cache();
    graph.Reset();
    character.SetBehavior(nullptr);
    // The skeleton first: without one nothing shared is touched and the record stays without a graph.
    const std::string path = hkABIBehavUtils::makePath(skeletonFile ? skeletonFile : "", directory);
    BhvRef<BhvResource> file = BhvLoader::Get().Load(path.c_str());
    BhvSkeleton* loaded = file ? file->FindObject<BhvSkeleton>() : nullptr;
    if (!loaded || !loaded->IsValid() || loaded->BoneCount() <= 0) {
        ConsolePrint("Faces: \"%s\" holds no facial skeleton; no face\n", path.c_str());
        return;
    }
    if (kind < 0 || kind >= kFacialKinds) return;

    projectData = BhvMake<BhvProjectData>();
    projectData->worldUpWS = worldUp;
    character.projectData = projectData;
    const bool typeInTable = characterType >= 0 && characterType < kFacialCharacterTypes;
    BhvRef<BhvCharacterSetup> setup = typeInTable ? cache.setups[characterType] : BhvRef<BhvCharacterSetup>();
    if (!setup) {
        setup = BhvMake<BhvCharacterSetup>();
        setup->characterData = BhvMake<BhvCharacterData>();
        if (typeInTable) cache.setups[characterType] = setup;
    }
    setup->animationSkeleton = BhvRef<BhvSkeleton>::Share(loaded);
    cache.files.push_back(file);
    character.setup = setup;

    if (!cache.graphs[kind]) {
        BehaviorGraphCache files;
        BhvGraph* loadedGraph = hkABIBehavUtils::loadBehaviorGraph(directory, "Behaviors", behaviourFile, files);
        if (loadedGraph) {
            hkABIBehavUtils::bindClipAnimations(loadedGraph->RootGenerator(), 2,
                                                FacialAnimationDirectory(characterType));
            cache.graphs[kind] = BhvRef<BhvGraph>::Share(loadedGraph);
            if (!cache.eventNames[kind]) {
                auto events = std::make_unique<BhvNameList>();
                for (int32_t n = 0; n < kFacialFixedEvents; ++n) events->Append(FixedFacialEventName(kind, n));
                AppendFacialEventNames(*events);
                cache.eventNames[kind] = std::move(events);
                cache.variableNames[kind] = std::make_unique<BhvNameList>();
                cache.variableNames[kind]->Append("");  // variable 0 has no name: "LipSync" is 1
                cache.variableNames[kind]->Append("LipSync");
                cache.thirdNames[kind] = std::make_unique<BhvNameList>();
            }
            loadedGraph->Link(cache.eventNames[kind].get(), cache.variableNames[kind].get(),
                              cache.thirdNames[kind].get());
        }
    }
    if (!cache.graphs[kind]) return;  // "behavior file not found" is the loader's

    graph = cache.graphs[kind]->CloneShallow();
    character.SetBehavior(graph.Get());
    stateMachines.clear();
    BhvGraph::CollectNodesOfClass(graph->RootGenerator(), stateMachines);
    graph->PrepareStateMachines();
    graph->PrepareNodeLists();
    graph->Activate(context());
    output = std::make_unique<BhvGeneratorOutput>(loaded->BoneCount(), 0, graph->GraphTrackCount(), 0, 0, 0);
    mappingBuilt = 0;
    pairCount = 0;
    poseCached = 0;
    lastAcceptedEvent = -1;
    if (reportEvents)
        ConsolePrint("Faces: player face set up from \"%s\" (%d facial bones, %d facial events)\n",
                     behaviourFile ? behaviourFile : "", int(loaded->BoneCount()),
                     int(cache.eventNames[kind]->Count()));
}

void FacialBehaviour::update(const BhvSkeleton* body, BhvQsTransform* bodyModel, int32_t bodyBones, float dt) {
    const BhvSkeleton* face = skeleton();
    if (!graph || !face || !output) return;
    const int32_t n = face->BoneCount();
    const BhvContext ctx = context();
    if (updateCallback) updateCallback(this);

    graph->Update(ctx, dt);
    output->ClearForStep();
    std::memcpy(static_cast<void*>(output->Pose()), face->referencePose.data(), sizeof(BhvQsTransform) * size_t(n));
    graph->Generate(ctx, *output, false, 0.0f, true);
    character.worldFromModel = output->WorldFromModel();

    BhvScratch& scratch = BhvScratch::ForThread();
    BhvScratchPose facial(n, scratch);
    BhvQsTransform* F = facial.Bones();
    const BhvQsTransform* local = output->Pose();
    const bool transfer = mappingBuilt != 0 && body && bodyModel;
    const int32_t spine = spinePair[0];
    const bool anchored = transfer && spine >= 0 && spine < n && spinePair[1] >= 0 && spinePair[1] < bodyBones;
    for (int32_t i = 0; i < n; ++i) {
        BhvQsTransform l = local[i];
        l.rotation = BhvQuatNormalize(l.rotation);
        const int16_t p = face->parentIndices[size_t(i)];
        if (anchored && i == spine) F[i] = bodyModel[spinePair[1]];
        else F[i] = p < 0 ? l : BhvCompose(F[p], l);
    }

    if (!mappingBuilt) {
        pairCount = 0;
        mappingBuilt = 1;
        spinePair[0] = spinePair[1] = 0;
        for (int32_t i = 0; i < n && body; ++i) {
            const std::string& name = face->boneNames[size_t(i)];
            const int32_t bodyCount = bodyBones < body->BoneCount() ? bodyBones : body->BoneCount();
            if (SameCaseBlind(name, kSpineBone)) {
                for (int32_t j = 0; j < bodyCount; ++j)
                    if (SameCaseBlind(body->boneNames[size_t(j)], kSpineBone)) spinePair[0] = i, spinePair[1] = j;
            }
            if (!IsFaceBoneName(name.c_str())) continue;
            for (int32_t j = 0; j < bodyCount && pairCount < uint32_t(kFacialMaxPairs); ++j) {
                if (!SameCaseBlind(body->boneNames[size_t(j)], name.c_str())) continue;
                bonePairs[pairCount][0] = i;
                bonePairs[pairCount][1] = j;
                ++pairCount;
            }
        }
        if (reportEvents) ConsolePrint("Faces: player face: %u face bones follow the body\n", unsigned(pairCount));
    } else if (transfer) {
        BhvScratchPose reference(n, scratch);
        BhvQsTransform* R = reference.Bones();
        for (int32_t i = 0; i < n; ++i) {
            const int16_t p = face->parentIndices[size_t(i)];
            const BhvQsTransform& l = face->referencePose[size_t(i)];
            if (anchored && i == spine) R[i] = bodyModel[spinePair[1]];
            else R[i] = p < 0 ? l : BhvCompose(R[p], l);
        }
        for (uint32_t k = 0; k < pairCount; ++k) {
            const int32_t h = bonePairs[k][0], b = bonePairs[k][1];
            if (h == spine || h < 0 || h >= n || b < 0 || b >= bodyBones) continue;
            const BhvQsTransform motion = BhvComposeInverse(R[h], F[h]);
            bodyModel[b] = BhvCompose(bodyModel[b], motion);
        }
    }
    cachePose(F, n);
    poseCached = 1;
}

void FacialBehaviour::cachePose(const BhvQsTransform* F, int32_t n) {
    if (n <= 0 || !F) return;
    if (poseCache.empty()) {
        poseCache.resize(size_t(n));
        poseCacheCount = uint32_t(n);
    }
    if (uint32_t(n) != poseCacheCount) return;
    for (int32_t i = 0; i < n; ++i) {
        poseCache[size_t(i)] = F[i];
        poseCache[size_t(i)].rotation = BhvQuatNormalize(F[i].rotation);
    }
}

void FacialBehaviour::dispatchEvents() {
    if (!graph) return;
    const BhvContext ctx = context();
    BhvEventQueue& queue = character.eventQueue;
    // Events the graph raises while handling these wait for the next step.
    for (int32_t left = queue.Count(); left > 0; --left) {
        BhvEvent event{};
        if (!queue.Dequeue(event)) break;
        graph->HandleEvent(ctx, BhvEvent{graph->EventInternalToId(event.id), event.payload});
    }
}

int SendBehaviourEventOnce(FacialBehaviour& r, int32_t n, FacialBehaviour::UpdateCallback callback) {
    if (!r.graph) return 0;
    const int32_t g = n < 0 ? n : r.graph->EventIdToInternal(n);
    for (const BhvStateMachine* m : r.stateMachines) {
        if (!m->IsActive() || m->ActiveTransitions().empty()) continue;
        const BhvTransitionInfo* t = m->ResolveTransition(m->ActiveTransitions().back(), r.graph.Get());
        if (t && t->eventId == g) return 0;
    }
    if (!r.character.eventQueue.EnqueueExternal(n, nullptr, &r.graph->EventIdMap())) return 0;
    r.updateCallback = callback;
    if (r.reportEvents && n != r.lastAcceptedEvent) Report(r, n);
    r.lastAcceptedEvent = n;
    return 1;
}

void FacialBehaviour::restart() {
    if (!graph) return;
    const BhvContext ctx = context();
    if (graph->IsActive()) graph->Deactivate(ctx);
    graph->Activate(ctx);
}

void FacialBehaviour::setLipSync(float x) {
    if (!graph) return;
    const int32_t i = graph->VariableIndexOfId(kFacialLipSyncVariable);
    if (i >= 0) graph->SetVariableFloat(i, x < 0.0f ? 0.0f : x);
}

Vec4 FacialBehaviour::getBonePosition(int32_t b) const {
    // Blend controllers pass any bone they found: one outside the cache reads as no pose.
    if (!graph || !poseCached || b < 0 || uint32_t(b) >= poseCacheCount) return kNoPosition;
    return poseCache[size_t(b)].translation;
}

void FacialBehaviour::setWorldPosition(const Vec4& p) {
    if (!graph) return;
    character.worldFromModel.translation = p;
    character.worldFromModel.rotation = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
}

BhvStateMachine* FacialBehaviour::findCutsceneMachine() const {
    for (BhvStateMachine* m : stateMachines)
        if (m->name == kCutsceneMachine) return m;
    return nullptr;
}

bool FacialBehaviour::isCutscenePlaying() const {
    const BhvStateMachine* machine = graph ? findCutsceneMachine() : nullptr;
    return machine && machine->IsActive();
}

bool FacialBehaviour::areCutsceneClipsLoaded(int32_t n) const {
    BhvGenerator* state = CutsceneStateGenerator(*this, n);
    if (!state) return false;
    std::vector<BhvClipGenerator*> clips;
    BhvGraph::CollectNodesOfClass(state, clips);
    for (const BhvClipGenerator* c : clips)
        if (!c->animationControl) return false;
    return true;
}

void FacialBehaviour::bindCutsceneClips(int32_t n) {
    if (BhvGenerator* state = CutsceneStateGenerator(*this, n))
        hkABIBehavUtils::bindClipAnimations(state, 1, FacialAnimationDirectory(characterType));
}

void FacialBehaviour::releaseCutsceneClips(int32_t n) {
    if (BhvGenerator* state = CutsceneStateGenerator(*this, n))
        hkABIBehavUtils::releaseClipAnimations(state, FacialAnimationDirectory(characterType));
}
