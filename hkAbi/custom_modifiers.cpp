// The custom family's own nodes (the timed event, the rotation alignment, the hold-from-blending
// transition effect) and the slots of the twins that share the climbing family's steps.
#include <algorithm>
#include <string>

#include "hkAbi/behaviour_events.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_classes.h"
#include "hkAbi/node_numbers.h"
#include "hkAbi/node_vectors.h"
#include "platform/behaviour/bhv_character.h"

using namespace hkabi;

namespace {

constexpr uint8_t kAlignToTargetRotation = 3;

}  // namespace

// --- Twins of the climbing family ---

void hkABICustomReachTowardTargetModifier::Activate(const BhvContext& context) {
    if (BeginActivation(context)) ActivateReach();
}
void hkABICustomReachTowardTargetModifier::Update(const BhvContext& context, float timestep) {
    (void)context;
    pendingTime += timestep;
}
void hkABICustomReachTowardTargetModifier::Deactivate(const BhvContext& context) { (void)context; }
void hkABICustomReachTowardTargetModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    Reach(context, output, false);
}
std::string hkABICustomReachTowardTargetModifier::CheckLoadedFields(const BhvContext& context) const {
    (void)context;
    return CheckFields();
}

void hkABICustomMoveBoneTowardTargetModifier::Activate(const BhvContext& context) {
    if (BeginActivation(context)) ActivateMove();
}
void hkABICustomMoveBoneTowardTargetModifier::Update(const BhvContext& context, float timestep) {
    UpdateMove(context, timestep, false);
}
void hkABICustomMoveBoneTowardTargetModifier::Deactivate(const BhvContext& context) { (void)context; }
void hkABICustomMoveBoneTowardTargetModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    ModifyMove(context, output);
}
std::string hkABICustomMoveBoneTowardTargetModifier::CheckLoadedFields(const BhvContext& context) const {
    return CheckFields(context);
}

void hkABICustomConstrainRigidBodyModifier::Activate(const BhvContext& context) {
    if (BeginActivation(context)) MakeConstraint(context, false);
}
void hkABICustomConstrainRigidBodyModifier::Deactivate(const BhvContext& context) {
    (void)context;
    DropConstraint();
}
std::string hkABICustomConstrainRigidBodyModifier::CheckLoadedFields(const BhvContext& context) const {
    return CheckFields(context, false);
}

// --- Timer ---

void hkABICustomTimerModifier::Activate(const BhvContext& context) {
    if (BeginActivation(context)) timeSinceActivate = 0.0f;
}

void hkABICustomTimerModifier::Update(const BhvContext& context, float timestep) {
    if (timeSinceActivate <= fireTime && fireTime < timeSinceActivate + timestep)
        QueueBehaviourEvent(context, timerEvent, timerEventPayload);
    timeSinceActivate += timestep;
}

// --- Alignment ---

void hkABICustomAlignBoneModifier::Activate(const BhvContext& context) {
    if (BeginActivation(context)) timeSinceActivate = pendingTime = 0.0f;
}

// The clock advances once a step: update gathers the time, modify spends it.
void hkABICustomAlignBoneModifier::Update(const BhvContext& context, float timestep) {
    (void)context;
    pendingTime += timestep;
}

void hkABICustomAlignBoneModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    float fraction = 0.0f;
    if (timeSinceActivate >= duration) {
        fraction = 1.0f;
    } else if (pendingTime > 0.0f) {
        fraction = pendingTime / std::max(pendingTime, duration - timeSinceActivate);
        timeSinceActivate += pendingTime;
        pendingTime = 0.0f;
    }
    // The start is the current rotation and the goal the set one: no other choice is defined.
    if (keepStartRotation || alignMode != kAlignToTargetRotation || fraction <= 0.0f) return;
    BhvQsTransform world = hkABIBehavUtils::getWorldFromModel(context, output);
    const Vec4 start = BhvQuatNormalize(world.rotation);
    const Vec4 goal = BhvQuatNormalize(targetRotation);
    if (limitedAlign) {
        // Axis A of the start brought toward axis B of the goal by the fraction.
        const Vec4 from = Normalised(Rotate(start, alignAxisA)), to = Normalised(Rotate(goal, alignAxisB));
        if (!(LengthSquared(from) > 0.0f) || !(LengthSquared(to) > 0.0f) || ClampedAcos(Dot(from, to)) < kAlignTolerance)
            return;
        const Vec4 turn = Slerp(Vec4{0.0f, 0.0f, 0.0f, 1.0f}, BhvQuatBetween(Vec3FromVec4(from), Vec3FromVec4(to)), fraction);
        world.rotation = BhvQuatNormalize(BhvQuatMul(turn, start));
    } else {
        world.rotation = Slerp(start, goal, fraction);
    }
    hkABIBehavUtils::setWorldFromModel(context, output, world);
}

// --- Hold-from-blending transition effect ---

void hkABICustomHoldFromBlendingTransitionEffect::Activate(const BhvContext& context) {
    BhvBlendingTransitionEffect::Activate(context);
    poseSource = nullptr;
    capturing = true;
}

void hkABICustomHoldFromBlendingTransitionEffect::Update(const BhvContext& context, float timestep) {
    if (poseSource) capturing = false;
    BhvBlendingTransitionEffect::Update(context, timestep);
}

void hkABICustomHoldFromBlendingTransitionEffect::Deactivate(const BhvContext& context) {
    heldPose.clear();
    heldPose.shrink_to_fit();
    BhvBlendingTransitionEffect::Deactivate(context);
}

int32_t hkABICustomHoldFromBlendingTransitionEffect::ActiveChildCount() const {
    const int32_t all = BhvBlendingTransitionEffect::ActiveChildCount();
    return capturing || !FromGenerator() ? all : std::min(all, 1);
}

BhvGenerator* hkABICustomHoldFromBlendingTransitionEffect::ActiveChild(int32_t i) const {
    if (capturing || !FromGenerator()) return BhvBlendingTransitionEffect::ActiveChild(i);
    return i == 0 ? ToGenerator() : nullptr;
}

void hkABICustomHoldFromBlendingTransitionEffect::Generate(const BhvContext& context, BhvGeneratorOutput& output,
                                                           float timeOffset) {
    BhvGenerator* from = FromGenerator();
    if (!from) {
        BhvBlendingTransitionEffect::Generate(context, output, timeOffset);
        return;
    }
    // Sized once like the character's output: the held pose then stands for the from-state's output.
    if (m_held.TrackCount() != output.TrackCount() || m_held.PoseBoneCount() != output.PoseBoneCount() ||
        m_held.RagdollBoneCount() != output.RagdollBoneCount())
        m_held = output;
    if (capturing && output.PoseBoneCount() > 0) {
        m_held.ClearForStep();
        m_held.WorldFromModel() = BhvIdentityTransform();
        from->Generate(context, m_held, timeOffset);
        const int32_t count = m_held.PoseBoneCount();
        if (int32_t(heldPose.size()) != count) heldPose.assign(size_t(count), BhvQsTransform{});
        std::copy(m_held.Pose(), m_held.Pose() + count, heldPose.begin());
        poseSource = from;
        heldWorldFromModel = context.character ? context.character->worldFromModel : BhvIdentityTransform();
    }
    if (heldPose.empty()) {
        BhvBlendingTransitionEffect::Generate(context, output, timeOffset);
        return;
    }
    m_held.ClearForStep();
    // The held pose stands still: no motion of its own against the character.
    m_held.WorldFromModel() = BhvIdentityTransform();
    const int32_t count = std::min(int32_t(heldPose.size()), m_held.PoseBoneCount());
    std::copy(heldPose.begin(), heldPose.begin() + count, m_held.Pose());
    m_held.MarkWritten(BhvGeneratorOutput::kTrackPose, 1.0f);
    GenerateWithFromOutput(context, m_held, output);
}
