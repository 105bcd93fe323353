#include "character/facial_controller.h"

#include <cstring>
#include <string>

#include "anim/facial_blend.h"
#include "app/core/console.h"
#include "character/behaviour_utils.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_skeleton.h"

namespace {

constexpr Vec4 kNoPoseTranslation{0.0f, 0.0f, 0.5f, 0.0f};

// The facial graphs as loaded, one per file for the process; every facial controller steps a shallow
// clone of its file's graph, so a new set-up (the next start of play) loads nothing again.
BehaviorGraphCache& FacialGraphTemplates() {
    static BehaviorGraphCache cache;
    return cache;
}

const BhvSkeleton* FacialSkeleton(const FacialController& c) {
    const BhvCharacterSetup* setup = c.behaviourCharacter.Setup();
    return setup ? setup->animationSkeleton.Get() : nullptr;
}

BhvContext Context(FacialController& c) { return c.behaviourCharacter.MakeContext(c.physicsWorld); }

void ClearCharacter(BhvCharacter& character) {
    character.SetBehavior(nullptr);
    character.setup.Reset();
    character.projectData.Reset();
    character.raycastInterface = nullptr;
    character.ragdollDriver = nullptr;
    character.worldFromModel = BhvIdentityTransform();
    character.eventQueue.Clear();
    character.generatedPose = nullptr;
}

// The services the player's face blend reads.
int HasSkeleton(const FacialController* c) { return c && IsFacialControllerReady(*c) && FacialSkeleton(*c); }

int32_t FindFacialBone(const FacialController* c, const char* name) {
    const BhvSkeleton* skeleton = c && name ? FacialSkeleton(*c) : nullptr;
    if (!skeleton) return -1;
    for (int32_t b = 0; b < skeleton->BoneCount(); ++b)
        if (skeleton->boneNames[size_t(b)] == name) return b;
    return -1;
}

Vec4 BoneTranslation(const FacialController* c, int32_t bone) {
    return c ? GetFacialBoneTranslation(*c, bone) : kNoPoseTranslation;
}

}  // namespace

void ConstructFacialController(FacialController& c) {
    ClearCharacter(c.behaviourCharacter);
    c.kind = 0;
    c.animationPool = 0;
    c.cleared[0] = c.cleared[1] = 0;
    c.physicsWorld = nullptr;
    c.graph = nullptr;
    c.pose.clear();
    c.position = Vec4{};
    c.files.clear();
}

int SetUpFacialController(FacialController& c, const char* folder, const char* graphFile, const char* skeletonFile,
                          const Vec4& upAxis) {
    if (IsFacialControllerReady(c)) return 1;
    const std::string skeletonPath = hkABIBehavUtils::makePath(skeletonFile, folder);
    BhvRef<BhvResource> skeletonResource = BhvLoader::Get().Load(skeletonPath.c_str());
    BhvSkeleton* skeleton = skeletonResource ? skeletonResource->FindObject<BhvSkeleton>() : nullptr;
    if (!skeleton) {
        ConsolePrint("Facial controller: no skeleton in \"%s\"\n", skeletonPath.c_str());
        return 0;
    }
    BhvGraph* source = hkABIBehavUtils::loadBehaviorGraph(folder, "behaviors", graphFile, FacialGraphTemplates());
    if (!source) return 0;  // reported by the loader

    BhvRef<BhvCharacterSetup> setup = BhvMake<BhvCharacterSetup>();
    setup->characterData = BhvMake<BhvCharacterData>();
    setup->animationSkeleton = BhvRef<BhvSkeleton>::Share(skeleton);
    BhvRef<BhvProjectData> project = BhvMake<BhvProjectData>();
    project->worldUpWS = upAxis;
    c.behaviourCharacter.setup = setup;
    c.behaviourCharacter.projectData = project;
    c.files.push_back(skeletonResource);

    BhvRef<BhvGraph> graph = source->CloneShallow();
    graph->PrepareStateMachines();
    graph->PrepareNodeLists();
    c.behaviourCharacter.SetBehavior(graph.Get());  // the character holds the clone
    c.graph = graph.Get();
    c.graph->Activate(Context(c));

    BhvPose pose(skeleton);
    c.pose = pose.ModelPose();
    return 1;
}

void SetFacialControllerPosition(FacialController& c, const Vec4& position) {
    c.position = position;
    c.behaviourCharacter.worldFromModel.translation = Vec4{position.x, position.y, position.z, 0.0f};
}

void RestartFacialController(FacialController& c) {
    if (!c.graph) return;
    const BhvContext context = Context(c);
    if (c.graph->IsActive()) c.graph->Deactivate(context);
    c.graph->Activate(context);
}

void FacialControllerPoseStep(FacialController&, BhvQsTransform*, int32_t, float) {}

void FacialControllerFinishStep(FacialController&) {}

// The event is the facial graph's own index; one already waiting is not queued again. The callback
// is not kept: nothing drains the facial queue yet.
int SendBehaviourEventOnce(FacialController& c, int32_t eventIndex, void (*)(void*)) {
    if (!c.graph || eventIndex < 0) return 0;
    BhvEventQueue& queue = c.behaviourCharacter.eventQueue;
    return queue.Contains(eventIndex) || queue.Enqueue(BhvEvent{eventIndex, nullptr}) ? 1 : 0;
}

Vec4 GetFacialBoneTranslation(const FacialController& c, int32_t bone) {
    if (!IsFacialControllerReady(c) || bone < 0 || size_t(bone) >= c.pose.size()) return kNoPoseTranslation;
    return c.pose[size_t(bone)].translation;
}

bool IsFacialControllerReady(const FacialController& c) {
    return c.behaviourCharacter.Setup() && c.graph && !c.pose.empty();
}

void ReleaseFacialController(FacialController& c) {
    if (c.graph && c.graph->IsActive()) c.graph->Deactivate(Context(c));
    ClearCharacter(c.behaviourCharacter);
    c.graph = nullptr;
    c.pose.clear();
    c.files.clear();
}

void InstallFacialControllerServices() {
    g_FacialControllerServices.hasSkeleton = HasSkeleton;
    g_FacialControllerServices.findBone = FindFacialBone;
    g_FacialControllerServices.boneTranslation = BoneTranslation;
}
