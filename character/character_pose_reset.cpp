// The behaviour reset at a pose: the graph restarts from its start states while the body stays
// where and how it is (an actor restored with a saved pose, a ragdolled character stood up
// elsewhere), with one generate pass so the graph's output is valid in the same step.
//
// Threads: the caller holds the physics world lock as writer (the reset moves the proxy and the
// ragdoll bodies).
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "app/core/console.h"
#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_graph.h"
#include "character/character_placement.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_proxy.h"

namespace {

bool Finite(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

bool Finite(const BhvQsTransform& t) { return Finite(t.translation) && Finite(t.rotation) && Finite(t.scale); }

}  // namespace

bool CharacterController::ResetBehaviourAtPose(const BhvQsTransform* pose, int32_t poseCount,
                                               const BhvQsTransform& transform) {
    BhvRagdollDriver* driver = behaviourCharacter.ragdollDriver;
    BhvRagdollInstance* ragdoll = driver ? driver->GetRagdoll() : nullptr;
    // The pose may come from outside (a checkpoint's saved pose): it must fit this ragdoll.
    const int32_t ragdollBones = ragdoll ? ragdoll->BoneCount() : 0;
    if (ragdoll && (poseCount != ragdollBones || !pose)) {
        ConsolePrint("Characters: a reset pose of %d bones does not fit a ragdoll of %d: refused\n", poseCount,
                     ragdollBones);
        return false;
    }
    bool finite = Finite(transform);
    for (int32_t i = 0; finite && ragdoll && i < poseCount; ++i) finite = Finite(pose[i]);
    if (!finite) {
        ConsolePrint("Characters: a reset pose or transform with a value that is not finite: refused\n");
        return false;
    }

    const BhvContext context = behaviourCharacter.MakeContext(physicsWorld);
    if (behaviourGraph) {
        if (behaviourGraph->IsActive()) {
            behaviourGraph->Deactivate(context);
            if (postGraphModifiers)
                for (const BhvRef<BhvModifier>& m : postGraphModifiers->modifiers)
                    if (m) m->Deactivate(context);
        }
        behaviourGraph->Activate(context);
        if (postGraphModifiers)
            for (const BhvRef<BhvModifier>& m : postGraphModifiers->modifiers)
                if (m) m->Activate(context);
    }
    behaviourCharacter.raycastInterface = SharedCharacterRaycastInterface(physicsWorld);

    if (behaviourGraph) {
        const BhvCharacterSetup* setup = behaviourCharacter.Setup();
        const int32_t bones = setup && setup->animationSkeleton ? setup->animationSkeleton->BoneCount() : 0;
        // Into the character's own output: the generate leaves the character's latest pose pointing at it, which
        // the next step's pose matcher and the pose sampling read.
        if (generatorOutput)
            generatorOutput->ClearForStep();
        else
            generatorOutput = std::make_unique<BhvGeneratorOutput>(bones, ragdollBones,
                                                                   behaviourGraph->GraphTrackCount(), 0, 17, 0);
        BhvGeneratorOutput& output = *generatorOutput;
        if (driver) driver->PreGenerate(context);
        behaviourGraph->Generate(context, output, true, 0.0f, false);
        if (postGraphModifiers) {
            BhvEventQueue& queue = behaviourCharacter.eventQueue;
            const BhvEventIdMap* map = &behaviourGraph->EventIdMap();
            for (const BhvRef<BhvModifier>& m : postGraphModifiers->modifiers) {
                if (!m) continue;
                m->Update(context, 1.0f / 30.0f);
                const int32_t n = queue.Count();
                for (int32_t i = 0; i < n; ++i) {
                    BhvEvent raw{};
                    if (!queue.Dequeue(raw)) break;
                    BhvEvent mapped = raw;
                    if (raw.id >= 0) mapped.id = map->ToExternal(raw.id);
                    m->HandleEvent(context, mapped);
                    queue.PutBack(raw);
                }
                m->Modify(context, output);
            }
        }
    }

    behaviourCharacter.worldFromModel = transform;
    if (ragdoll && pose) ragdoll->SetPoseModelSpace(pose, transform);
    if (proxy) {
        proxy->SetPosition(MakeVec3(transform.translation.x, transform.translation.y, transform.translation.z));
        proxy->SetLinearVelocity(MakeVec3(0.0f, 0.0f, 0.0f));
    }

    airborneTime = speedScale = turnAngle = 0.0f;
    forceRotation = forcePosition = 0;
    descentTime = ragdollTime = ragdollSubmergedTime = 0.0f;
    fallGraceSteps = 0;
    lastWaterDepth = waterDropTotal = waterDropTime = 0.0f;
    behaviourFlags = behaviourInfoFlags = 0;
    waterAcceleration = Vec4{};
    waterPushVector = Vec4{};
    surfaceRiseRate = surfaceSampleHeight = surfaceSampleTime = 0.0f;
    lastFreePosition = Vec4{};
    gripPointA = gripPointB = Vec4{};
    waterHeightVelocity = 0.0f;
    behaviourBit30Fired = 0;

    UpdateCurrentState();
    UpdateFrameAxes();
    return true;
}

bool CharacterController::RecoverFromRagdoll(const Vec4& position) {
    if (currentState != kStateRagdoll) return false;
    const int32_t count = GetRagdollBoneCount();
    if (count <= 0) return false;
    // A bone count whose byte size overflows fails here, before anything is reset.
    if (size_t(count) > std::numeric_limits<size_t>::max() / sizeof(BhvQsTransform)) return false;
    std::vector<BhvQsTransform> pose;
    try {
        pose.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    BhvQsTransform transform{};
    if (!GetRagdollPoseModelSpace(transform, pose.data())) return false;
    transform.translation = Vec4{position.x, position.y, position.z, transform.translation.w};
    return ResetBehaviourAtPose(pose.data(), count, transform);
}
