// A dead body's pose kept while its character is away: stored as the character is released, and the next
// character the actor is placed with starts its behaviour lying in it, where the body lay.
#include <cstring>
#include <vector>

#include "ai/actors/actor.h"
#include "app/core/console.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "physics/physics_lock.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_transform.h"

namespace {

constexpr int32_t kLyingState = 7;
constexpr size_t kPoseFloats = sizeof(BhvQsTransform) / sizeof(float);
static_assert(sizeof(BhvQsTransform) == sizeof(CActor::m_RagdollPoseHeader));

// The graph sets of the bodies that lie as they fell: the soldiers', the passengers' and the engineers' kinds.
bool KeepsItsPose(int32_t graphSet) {
    switch (graphSet) {
    case 1: case 2: case 6: case 7: case 12: case 13: return true;
    default: return false;
    }
}

}  // namespace

bool CActor::StoreRagdollPose() {
    CharacterController* c = GetCharacter();
    if (!c || !IsDead() || m_iRespawnsLeft != 0 || c->currentState != kLyingState || !KeepsItsPose(c->GetGraphSet()))
        return false;
    const int32_t bones = c->GetRagdollBoneCount();
    if (bones <= 0) return false;
    std::vector<BhvQsTransform> pose(static_cast<size_t>(bones));
    BhvQsTransform at{};
    {
        if (GetPhysicsWorld()) WaitPhysicsStep();
        PhysicsWriteScope write;
        if (!c->GetRagdollPoseModelSpace(at, pose.data())) return false;
    }
    m_aRagdollPose.resize(size_t(bones) * kPoseFloats);
    std::memcpy(m_aRagdollPose.data(), pose.data(), pose.size() * sizeof(BhvQsTransform));
    std::memcpy(m_RagdollPoseHeader, &at, sizeof at);
    return true;
}

bool CActor::ResetCharacterAtPose() {
    if (m_aRagdollPose.empty()) return false;
    CharacterController* c = GetCharacter();
    const size_t bones = m_aRagdollPose.size() / kPoseFloats;
    bool reset = false;
    if (c) {
        std::vector<BhvQsTransform> pose(bones);
        std::memcpy(pose.data(), m_aRagdollPose.data(), bones * sizeof(BhvQsTransform));
        BhvQsTransform at{};
        std::memcpy(&at, m_RagdollPoseHeader, sizeof at);
        // Between physics steps: the step on its worker drives this character's graph and bodies.
        if (GetPhysicsWorld()) WaitPhysicsStep();
        PhysicsWriteScope write;
        reset = c->ResetBehaviourAtPose(pose.data(), int32_t(bones), at);
        // Until its first step nothing holds the ragdoll up (its region's collision may not be built yet): its
        // bodies are held still where the pose put them, as a placed character's are.
        if (reset) HoldRagdollUntilStepped(*c);
    }
    if (reset)
        ConsolePrint("AI: \"%s\" (%d) lies again in the pose its body kept\n", m_szName, int(m_iId));
    else
        ConsolePrint("AI: \"%s\" (%d): the body's kept pose does not fit its character; it is placed standing\n",
                     m_szName, int(m_iId));
    FreeRagdollPose();
    return reset;
}
