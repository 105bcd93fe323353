// The parts the graph set-ups build in code: the get-up pose matcher over the get-up animations,
// the cover modifiers hung on the main state machine, and the binding of cut-scene clips as their
// animations come and go.
#include <string>
#include <vector>

#include "app/core/console.h"
#include "character/behaviour_utils.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_state_machine.h"

namespace {

// Annotations with this text mark frames that are not extra get-up starts.
constexpr char kGetUpNoStart[] = "hkGetupYes";

// Nodes raise events in their graph's own numbering. Before the graph is linked, the game event is
// named by the set's fixed name (entered into the graph when it lacks it) so that linking maps it.
int32_t GraphOwnEventId(BhvGraph* graph, int32_t graphSet, int32_t eventId) {
    if (!graph) return eventId;
    if (graph->IsLinked()) return graph->EventIdToInternal(eventId);
    const char* name = BehaviourEventFixedName(graphSet, eventId);
    if (!name || !*name) return -1;
    const std::vector<std::string>& names = graph->Data().eventNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int32_t(i);
    return graph->Data().AddEvent(name);
}

// A get-up clip: played once from crop, raising endEvent as it reaches its end.
void AddGetUpClip(BhvPoseMatchingGenerator& matcher, const char* file, const char* clipName, int32_t endEvent,
                  float crop, const BhvRef<BhvAnimationControl>& control) {
    BhvRef<BhvClipGenerator> clip = BhvMake<BhvClipGenerator>();
    clip->animationName = file ? file : "";
    clip->name = clipName ? clipName : "";
    clip->mode = BhvClipGenerator::kModeSinglePlay;
    BhvClipTrigger end;
    end.localTime = 0.0f;
    end.eventId = endEvent;
    end.relativeToEndOfClip = true;
    clip->triggers.push_back(end);
    clip->playbackSpeed = 1.0f;
    clip->cropStartAmountLocalTime = crop;
    clip->animationControl = control;
    matcher.children.push_back(clip);
}

// The state of the "_Cutscene" machine named like a cut-scene clip event; null when there is none.
BhvStateMachine::StateInfo* CutsceneState(const CharacterController& controller, int32_t eventId) {
    if (eventId < 0) return nullptr;
    const char* eventName = controller.GetEventName(eventId);
    if (!eventName || eventName[0] != '_') return nullptr;
    BhvStateMachine* machine = controller.FindStateMachine("_Cutscene");
    if (!machine) return nullptr;
    for (BhvStateMachine::StateInfo& state : machine->states)
        if (state.name == eventName) return &state;
    return nullptr;
}

}  // namespace

BhvRef<BhvAnimationControl> CharacterController::LoadAnimationControl(const char* path) {
    BhvRef<BhvResource> resource = BhvLoader::Get().Load(path);
    const BhvAnimationContainer* container = resource ? resource->FindObject<BhvAnimationContainer>() : nullptr;
    BhvAnimationBinding* binding = container ? container->FirstBinding() : nullptr;
    if (!binding) return nullptr;
    // The control holds the binding and so the animation; the rest of the file goes with the resource.
    BhvRef<BhvAnimationControl> control =
        BhvMake<BhvAnimationControl>(BhvRef<BhvAnimationBinding>::Share(binding));
    control->EaseOut(0.0f);
    return control;
}

BhvRef<BhvPoseMatchingGenerator> CharacterController::CreateGetUpPoseMatcher(const char* folder,
                                                                             const char* const* files,
                                                                             const char* const* clipNames,
                                                                             int32_t count, int32_t endEvent) const {
    BhvRef<BhvPoseMatchingGenerator> matcher = BhvMake<BhvPoseMatchingGenerator>();
    matcher->name = "PoseMatchingGenerator";
    matcher->blendSpeed = 2.0f;
    matcher->minSwitchTimeNoError = 0.2f;
    matcher->minSwitchTimeFullError = 0.1f;
    matcher->flags = BhvPoseMatchingGenerator::kFlagSmoothGeneratorWeights;
    matcher->rootBoneIndex = ragdollBones.poseMatching[0];
    matcher->otherBoneIndex = ragdollBones.poseMatching[1];
    matcher->anotherBoneIndex = ragdollBones.poseMatching[2];
    matcher->pelvisIndex = ragdollBones.pelvis;

    const int32_t endInternal = GraphOwnEventId(behaviourGraph, graphSet, endEvent);
    for (int32_t i = 0; files && i < count; ++i) {
        const std::string path = hkABIBehavUtils::makePath(files[i], folder);
        BhvRef<BhvAnimationControl> control = LoadAnimationControl(path.c_str());
        if (!control) {
            ConsolePrint("Get-up animation %s not loaded; the pose matcher goes without it\n", path.c_str());
            continue;
        }
        const char* clipName = clipNames ? clipNames[i] : nullptr;
        bool added = false;
        // One clip per annotation that is not a no-start mark, starting there.
        for (const BhvAnnotationTrack& track : control->Animation()->annotationTracks)
            for (const BhvAnnotation& note : track.annotations) {
                if (note.text == kGetUpNoStart) continue;
                AddGetUpClip(*matcher, files[i], clipName, endInternal, note.time,
                             BhvMake<BhvAnimationControl>(control->binding));
                added = true;
            }
        if (!added) AddGetUpClip(*matcher, files[i], clipName, endInternal, 0.0f, control);
    }
    return matcher;
}

void CharacterController::SetUpCoverModifiers() {
    const bool player = graphSet == kGraphSetPlayer;
    const char* machine = player ? "Qenta_Main_Graph" : "Terrorist";

    // The in-use bytes of the modes that hold their result.
    coverBlock.resultInUse[kCoverSenseInitial] = 0;
    coverBlock.resultInUse[kCoverSenseCoverToCover] = 0;
    coverBlock.resultInUse[kCoverSenseExternalCorner] = 0;
    coverBlock.clampDistances[0] = player ? 0.23f : 0.35f;
    coverBlock.clampDistances[1] = 0.45f;

    const auto sensing = [this](const char* name, int32_t mode) {
        BhvRef<hkABISurfaceClampFindSurfaceModifer> m = BhvMake<hkABISurfaceClampFindSurfaceModifer>(&coverBlock);
        m->name = name;
        m->sensingMode = mode;
        return m;
    };
    const auto clamp = [this](const char* name, uint8_t flag,
                              const BhvRef<hkABISurfaceClampFindSurfaceModifer>& sensor) {
        BhvRef<hkABISurfaceClampModifier> m = BhvMake<hkABISurfaceClampModifier>(&coverBlock);
        m->name = name;
        m->flag = flag;
        m->sensingModifier = sensor;
        return m;
    };
    // Wraps the listed states of the main machine with one list of the modifiers; the wrap keeps them.
    const auto hang = [&](const char* listName, void (*list)(int32_t, KLTArrayOf<const char*>&),
                          std::vector<BhvModifier*> modifiers) {
        KLTArrayOf<const char*> names{};
        if (list) list(graphSet, names);
        WrapNamedStates(modifiers.data(), int32_t(modifiers.size()), names.begin(), names.Count(), machine,
                        listName);
        names.Free();
    };

    BhvRef<hkABISurfaceClampFindSurfaceModifer> initial = sensing("pcInitialCoverSensingModifier", kCoverSenseInitial);
    initial->probeVector = Vec4{0.0f, 0.0f, 0.2f, 0.0f};
    initial->directionVector = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    initial->firstAngle = 1.0471976f;
    initial->secondAngle = 0.5235988f;
    initial->flag = 1;
    initial->switches[0] = initial->switches[1] = player ? 0 : 1;
    BhvRef<hkABISurfaceClampTriggerWallSidleModifier> trigger =
        BhvMake<hkABISurfaceClampTriggerWallSidleModifier>(&coverBlock);
    trigger->name = "pcTriggerCoverModifier";
    trigger->flag = 0;
    trigger->sensingModifier = initial;
    hang("cTriggerCoverModifierList", ListTriggerCoverStates, {initial.Get(), trigger.Get()});

    BhvRef<hkABISurfaceClampModifier> enter = clamp("pcEnterCoverModifier", 1, initial);
    enter->angles[0] = -1.5707964f;
    enter->angles[1] = 0.0f;
    enter->angles[2] = 0.0f;
    enter->angles[3] = 1.5707964f;
    hang("cTransitionModifierList", ListEnterCoverStates, {enter.Get()});

    BhvRef<hkABISurfaceClampFindSurfaceModifer> continual = sensing("pcContinualCoverSensingModifier",
                                                                    kCoverSenseContinual);
    continual->probeVector = initial->probeVector;
    continual->directionVector = initial->directionVector;
    BhvRef<hkABISurfaceClampModifier> continualClamp = clamp("pcContinualCoverModifier", 0, continual);
    BhvRef<hkABISurfaceClampFindSurfaceModifer> coverToCover, externalCorner;
    std::vector<BhvModifier*> continualList{continual.Get(), continualClamp.Get()};
    if (player) {
        coverToCover = sensing("pcCoverToCoverSensingModifier", kCoverSenseCoverToCover);
        externalCorner = sensing("pcExternalCornerCoverSensingModifier", kCoverSenseExternalCorner);
        continualList.push_back(coverToCover.Get());
        continualList.push_back(externalCorner.Get());
    }
    hang("cContinualModifierList", ListContinualCoverStates, continualList);

    // The player's own lists; the other sets hang empty ones, which wrap nothing.
    if (player) {
        BhvRef<hkABISurfaceClampModifier> c2c = clamp("pcCoverToCoverModifier", 1, coverToCover);
        hang("cCoverToCoverModifierList", [](int32_t, KLTArrayOf<const char*>& n) { ListCoverToCoverStates(n); },
             {c2c.Get()});
        BhvRef<hkABISurfaceClampModifier> corner = clamp("pcExternalCornerCoverModifier", 1, externalCorner);
        hang("cExternalCornerCoverModifierList",
             [](int32_t, KLTArrayOf<const char*>& n) { ListExternalCornerStates(n); }, {corner.Get()});
    } else {
        hang("cCoverToCoverModifierList", nullptr, {});
        hang("cExternalCornerCoverModifierList", nullptr, {});
    }
}

void CharacterController::BindCutsceneClip(int32_t eventId) {
    if (BhvStateMachine::StateInfo* state = CutsceneState(*this, eventId))
        hkABIBehavUtils::bindClipAnimations(state->generator.Get(), 1, GetAnimationPoolFolder(animationPool));
}

void CharacterController::UnbindCutsceneClip(int32_t eventId) {
    if (BhvStateMachine::StateInfo* state = CutsceneState(*this, eventId))
        hkABIBehavUtils::releaseClipAnimations(state->generator.Get(), GetAnimationPoolFolder(animationPool));
}

BhvGraph* CharacterController::LoadBehaviorsGraph(const char* folder, const char* file, BehaviorGraphCache& cache) {
    return hkABIBehavUtils::loadBehaviorGraph(folder, "behaviors", file, cache);
}
