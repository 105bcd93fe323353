// Look-at and hand IK: the two IK modifiers a character's graph carries with its own bones, the
// look direction the actor sets and the target the step hands the look-at modifier; and the rule
// that tells whether a cut-scene clip event may be sent.
#include <cmath>
#include <cstring>
#include <vector>

#include "character/character_controller.h"
#include "physics/physics_lock.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/behaviour/bhv_state_machine.h"

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kDownPitchLimit = 25.0f;  // degrees, looking down (the actor's d.z negative)
constexpr float kUpPitchLimit = 55.0f;
constexpr float kLookOnGain = 0.05f;
constexpr float kLookOffGain = 1.0f;

// The first three components scaled to unit length; a zero vector stays zero.
Vec4 Normalised3(const Vec4& v) {
    const float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (len2 <= 0.0f) return Vec4{0.0f, 0.0f, 0.0f, v.w};
    const float k = 1.0f / std::sqrt(len2);
    return Vec4{v.x * k, v.y * k, v.z * k, v.w};
}

}  // namespace

BhvRef<BhvLookAtModifier> CharacterController::MakeLookAtModifier() const {
    BhvRef<BhvLookAtModifier> m = BhvMake<BhvLookAtModifier>();
    m->name = "LookAtModifier";
    m->isOn = false;
    m->newTargetGain = 0.2f;
    if (const BhvCharacterSetup* setup = behaviourCharacter.Setup()) {
        m->headForwardHS = setup->ModelForwardMS();
        m->headRightHS = setup->ModelRightMS();
    }
    m->headIndex = lookAtHeadBone;
    m->neckIndex = lookAtNeckBone;
    return m;
}

BhvRef<BhvHandIkModifier> CharacterController::MakeHandIkModifier() const {
    BhvRef<BhvHandIkModifier> m = BhvMake<BhvHandIkModifier>();
    m->name = "HandIkModifier";
    m->hands.resize(2);
    for (int32_t side = 0; side < 2; ++side) {
        BhvHandIkModifier::Hand& h = m->hands[size_t(side)];
        h.elbowAxisLS = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        h.backHandNormalLS = Vec4{0.0f, -1.0f, 0.0f, 0.0f};
        h.shoulderIndex = handShoulderBone[side];
        h.shoulderSiblingIndex = handShoulderSiblingBone[side];
        h.elbowIndex = handElbowBone[side];
        h.elbowSiblingIndex = handElbowSiblingBone[side];
        h.wristIndex = handWristBone[side];
    }
    return m;
}

void CharacterController::SetLookDirection(const Vec4& d, bool off) {
    if (!lookAtModifier) return;
    const float horizontal = std::sqrt(d.x * d.x + d.y * d.y);
    // acos of a horizontal part above 1 (a longer than unit d) is taken as level.
    const float pitch = std::acos(std::fmin(horizontal, 1.0f)) / kRadiansPerDegree;
    const float limit = d.z < 0.0f ? kDownPitchLimit : kUpPitchLimit;
    if (pitch > limit) {
        Vec4 level = Normalised3(Vec4{d.x, d.y, 0.0f, 0.0f});
        const float sign = d.z > 0.0f ? 1.0f : (d.z < 0.0f ? -1.0f : 0.0f);
        level.z = -sign * std::sin(limit * kRadiansPerDegree);
        lookDirection = Normalised3(level);
    } else {
        lookDirection = Vec4{d.x, d.y, -d.z, 0.0f};
    }
    lookAtModifier->isOn = !off;
    lookAtModifier->onGain = lookAtModifier->offGain = off ? kLookOffGain : kLookOnGain;
}

void CharacterController::UpdateLookAtTarget() {
    if (!lookAtModifier) return;
    // The current sample in metres; zero without a skeleton or for a bone outside it.
    const Vec4 head = GetPoseBonePositionPhysics(lookAtHeadBone);
    lookAtModifier->targetWS = Vec4{100.0f * lookDirection.x + head.x, 100.0f * lookDirection.y + head.y,
                                    100.0f * lookDirection.z + head.z, 1.0f};
}

uint8_t CharacterController::IsCutsceneClipReady(int32_t eventId) const {
    if (eventId < 0) return 0;
    const char* eventName = GetEventName(eventId);
    if (!eventName || eventName[0] != '_') return 0;
    const BhvStateMachine* machine = FindStateMachine("_Cutscene");
    if (!machine) return 0;
    for (const BhvStateMachine::StateInfo& state : machine->states) {
        if (state.name != eventName) continue;
        std::vector<BhvClipGenerator*> clips;
        BhvGraph::CollectNodesOfClass(state.generator.Get(), clips);
        for (const BhvClipGenerator* clip : clips)
            if (!clip->animationControl) return 0;
        return 1;
    }
    return 0;
}

uint8_t CharacterController::FindCutsceneClip(int32_t eventId) {
    if (IsCutsceneClipReady(eventId)) return 1;
    PhysicsWriteScope write;
    BindCutsceneClip(eventId);
    return IsCutsceneClipReady(eventId);
}

uint8_t CharacterController::FindFacialCutsceneClip(int32_t eventId) {
    if (facialBehaviour.areCutsceneClipsLoaded(eventId)) return 1;
    PhysicsWriteScope write;
    facialBehaviour.bindCutsceneClips(eventId);
    return facialBehaviour.areCutsceneClipsLoaded(eventId) ? 1 : 0;
}
