#include "platform/behaviour/bhv_modifiers.h"

#include <algorithm>
#include <cmath>

#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_ik.h"
#include "platform/behaviour/bhv_penetration.h"

namespace {

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// World space of the output while the graph generates (see the header).
BhvQsTransform WorldFromModel(const BhvContext& context, const BhvGeneratorOutput& output) {
    return context.character ? BhvCompose(context.character->worldFromModel, output.WorldFromModel())
                             : output.WorldFromModel();
}

// The output's pose as a pose of the character's animation skeleton; false when there is none
// or it does not fit the output. The pose is sized once per skeleton.
bool LoadPose(const BhvContext& context, const BhvGeneratorOutput& output, BhvPose& pose) {
    const BhvCharacterSetup* setup = context.character ? context.character->Setup() : nullptr;
    const BhvSkeleton* skeleton = setup ? setup->animationSkeleton.Get() : nullptr;
    if (!skeleton || skeleton->BoneCount() != output.PoseBoneCount() || skeleton->BoneCount() == 0) return false;
    if (pose.Skeleton() != skeleton) pose = BhvPose(skeleton);
    pose.SetLocalPose(output.Pose(), output.PoseBoneCount());
    return true;
}

void StorePose(const BhvPose& pose, BhvGeneratorOutput& output) {
    const std::vector<BhvQsTransform>& local = pose.LocalPose();
    std::copy(local.begin(), local.end(), output.Pose());
}

bool ValidBone(const BhvPose& pose, int32_t bone) { return bone >= 0 && bone < pose.BoneCount(); }

void DescribeGains(BhvFieldVisitor& v, BhvFootIkGains& g) {
    v.Float("onOffGain", g.onOffGain);
    v.Float("groundAscendingGain", g.groundAscendingGain);
    v.Float("groundDescendingGain", g.groundDescendingGain);
    v.Float("footPlantedGain", g.footPlantedGain);
    v.Float("footRaisedGain", g.footRaisedGain);
    v.Float("footUnlockGain", g.footUnlockGain);
    v.Float("worldFromModelFeedbackGain", g.worldFromModelFeedbackGain);
    v.Float("errorUpDownBias", g.errorUpDownBias);
    v.Float("alignWorldFromModelGain", g.alignWorldFromModelGain);
    v.Float("hipOrientationGain", g.hipOrientationGain);
}

void DescribeGainsRecord(void* record, BhvFieldVisitor& v) { DescribeGains(v, *static_cast<BhvFootIkGains*>(record)); }

}  // namespace

// --- Ragdoll controls ----------------------------------------------------------------------------

void BhvKeyframeBonesModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    v.Int16Array("keyframedBonesList", keyframedBonesList);
}

void BhvKeyframeBonesModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    (void)context;
    for (int16_t bone : keyframedBonesList)
        if (bone >= 0 && bone < output.RagdollBoneCount()) output.AddKeyframedBone(bone);
}

void BhvPoweredRagdollControlsModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    v.Float("maxForce", controlData.maxForce);
    v.Float("tau", controlData.tau);
    v.Float("damping", controlData.damping);
    v.Float("proportionalRecoveryVelocity", controlData.proportionalRecoveryVelocity);
    v.Float("constantRecoveryVelocity", controlData.constantRecoveryVelocity);
    v.Int16("poseMatchingBone0", worldFromModelModeData.poseMatchingBone0);
    v.Int16("poseMatchingBone1", worldFromModelModeData.poseMatchingBone1);
    v.Int16("poseMatchingBone2", worldFromModelModeData.poseMatchingBone2);
    v.Int32("mode", worldFromModelModeData.mode);
    v.FloatArray("boneWeights", boneWeights);
}

void BhvPoweredRagdollControlsModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    (void)context;
    const int32_t n = output.RagdollBoneCount();
    if (n == 0) return;
    output.PoweredControls() = controlData;
    output.MarkWritten(BhvGeneratorOutput::kTrackPoweredRagdollControls);
    float* weights = output.PoweredBoneWeights();
    for (int32_t bone = 0; bone < n; ++bone) weights[bone] = bone < int32_t(boneWeights.size()) ? boneWeights[size_t(bone)] : 1.0f;
    output.MarkWritten(BhvGeneratorOutput::kTrackPoweredRagdollBoneWeights);
    output.WorldFromModelMode() = worldFromModelModeData;
    output.MarkWritten(BhvGeneratorOutput::kTrackWorldFromModelMode);
}

void BhvRigidBodyRagdollControlsModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    BhvRigidBodyRagdollControlData& c = controlData;
    v.Float("durationToBlend", c.durationToBlend);
    v.Float("hierarchyGain", c.hierarchyGain);
    v.Float("velocityDamping", c.velocityDamping);
    v.Float("accelerationGain", c.accelerationGain);
    v.Float("velocityGain", c.velocityGain);
    v.Float("positionGain", c.positionGain);
    v.Float("positionMaxLinearVelocity", c.positionMaxLinearVelocity);
    v.Float("positionMaxAngularVelocity", c.positionMaxAngularVelocity);
    v.Float("snapGain", c.snapGain);
    v.Float("snapMaxLinearVelocity", c.snapMaxLinearVelocity);
    v.Float("snapMaxAngularVelocity", c.snapMaxAngularVelocity);
    v.Float("snapMaxLinearDistance", c.snapMaxLinearDistance);
    v.Float("snapMaxAngularDistance", c.snapMaxAngularDistance);
    v.Int16Array("bones", bones);
}

void BhvRigidBodyRagdollControlsModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    (void)context;
    const int32_t n = output.RagdollBoneCount();
    if (n == 0) return;
    output.RigidBodyControls() = controlData;
    output.MarkWritten(BhvGeneratorOutput::kTrackRigidBodyRagdollControls);
    float* weights = output.RigidBodyBoneWeights();
    std::fill(weights, weights + n, 0.0f);
    for (int16_t bone : bones)
        if (bone >= 0 && bone < n) weights[bone] = 1.0f;
    output.MarkWritten(BhvGeneratorOutput::kTrackRigidBodyRagdollBoneWeights);
}

// --- Foot IK -----------------------------------------------------------------------------------

void BhvFootIkControlsModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    v.Struct("gains", DescribeGainsRecord, &gains);
}

void BhvFootIkControlsModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    (void)context;
    output.FootIkControls().gains = gains;
    output.MarkWritten(BhvGeneratorOutput::kTrackFootIkControls);
}

void BhvFootIkModifier::Leg::Describe(BhvFieldVisitor& v) {
    v.Int16("hipIndex", hipIndex);
    v.Int16("kneeIndex", kneeIndex);
    v.Int16("ankleIndex", ankleIndex);
    v.Vector("kneeAxisLS", kneeAxisLS);
    v.Float("footPlantedAnkleHeightMS", footPlantedAnkleHeightMS);
    v.Float("footRaisedAnkleHeightMS", footRaisedAnkleHeightMS);
    v.Float("maxAnkleHeightMS", maxAnkleHeightMS);
    v.Float("minAnkleHeightMS", minAnkleHeightMS);
}

void BhvFootIkModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    v.Struct("gains", DescribeGainsRecord, &gains);
    v.RecordArray("legs", legs);
    v.Float("raycastDistanceUp", raycastDistanceUp);
    v.Float("raycastDistanceDown", raycastDistanceDown);
    v.Float("originalGroundHeightMS", originalGroundHeightMS);
    v.Float("errorOut", errorOut);
}

void BhvFootIkModifier::Finish() {
    m_legs.assign(legs.size(), LegState{});
    errorOut = 0.0f;
}

void BhvFootIkModifier::Activate(const BhvContext& context) {
    (void)context;
    Finish();
}

void BhvFootIkModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if (m_legs.size() != legs.size()) m_legs.assign(legs.size(), LegState{});
    BhvRaycastInterface* raycast = context.character ? context.character->raycastInterface : nullptr;
    if (!LoadPose(context, output, m_pose)) return;
    // The controls track, when a controls modifier wrote it, overrides the node's own gains.
    const BhvFootIkGains& g =
        output.IsWritten(BhvGeneratorOutput::kTrackFootIkControls) ? output.FootIkControls().gains : gains;
    const BhvQsTransform worldFromModel = WorldFromModel(context, output);
    const Vec3 upWS = MakeVec3(0, 0, 1);
    const Vec3 upMS = BhvQuatRotate(BhvQuatConjugate(BhvQuatNormalize(worldFromModel.rotation)), upWS);
    const float groundWS = BhvTransformPoint(worldFromModel, Vec3Scale(upMS, originalGroundHeightMS)).z;

    float errorSum = 0.0f;
    int32_t errorCount = 0;
    for (size_t i = 0; i < legs.size(); ++i) {
        const Leg& leg = legs[i];
        LegState& state = m_legs[i];
        if (!ValidBone(m_pose, leg.hipIndex) || !ValidBone(m_pose, leg.kneeIndex) || !ValidBone(m_pose, leg.ankleIndex))
            continue;
        const BhvQsTransform ankle = m_pose.ModelBone(leg.ankleIndex);
        const Vec3 ankleMS = Vec3FromVec4(ankle.translation);
        const Vec3 ankleWS = BhvTransformPoint(worldFromModel, ankleMS);
        const float heightMS = Vec3Dot(ankleMS, upMS) - originalGroundHeightMS;

        // The ground under the ankle, as an offset from the model's ground.
        bool hit = false;
        float target = 0.0f;
        if (raycast) {
            const Vec4 from = Vec4FromVec3(Vec3Add(ankleWS, Vec3Scale(upWS, raycastDistanceUp)));
            const Vec4 to = Vec4FromVec3(Vec3Sub(ankleWS, Vec3Scale(upWS, raycastDistanceDown)));
            float fraction = 1.0f;
            Vec4 normal{0, 0, 1, 0};
            if (raycast->castRay(from, to, fraction, normal)) {
                hit = true;
                target = from.z + fraction * (to.z - from.z) - groundWS;
            }
        }
        // A planted foot follows the ground by the planted gain, a raised one by the raised gain.
        float span = leg.footRaisedAnkleHeightMS - leg.footPlantedAnkleHeightMS;
        float planted = span > 0.0f ? Clamp01((leg.footRaisedAnkleHeightMS - heightMS) / span)
                                    : (heightMS <= leg.footPlantedAnkleHeightMS ? 1.0f : 0.0f);
        float follow = g.footRaisedGain + (g.footPlantedGain - g.footRaisedGain) * planted;
        float slope = target > state.groundOffset ? g.groundAscendingGain : g.groundDescendingGain;
        state.groundOffset += Clamp01(slope * follow) * (target - state.groundOffset);
        state.onFraction += Clamp01(g.onOffGain) * ((hit && enable ? 1.0f : 0.0f) - state.onFraction);

        float lift = state.groundOffset * state.onFraction;
        if (leg.maxAnkleHeightMS > leg.minAnkleHeightMS) {
            float h = std::min(std::max(heightMS + lift, leg.minAnkleHeightMS), leg.maxAnkleHeightMS);
            lift = h - heightMS;
        }
        if (hit) {
            float error = target - state.groundOffset * state.onFraction;
            errorSum += error > 0.0f ? error * g.errorUpDownBias : error;
            ++errorCount;
        }
        if (std::fabs(lift) < 1e-6f) continue;

        BhvTwoBoneIk ik;
        ik.firstBone = leg.hipIndex;
        ik.secondBone = leg.kneeIndex;
        ik.endBone = leg.ankleIndex;
        ik.hingeAxisLS = Vec3FromVec4(leg.kneeAxisLS);
        ik.Solve(m_pose, Vec3Add(ankleMS, Vec3Scale(upMS, lift)));
        // The foot keeps its animated orientation in the model.
        BhvQsTransform solved = m_pose.ModelBone(leg.ankleIndex);
        solved.rotation = ankle.rotation;
        m_pose.SetModelBone(leg.ankleIndex, solved);
    }
    errorOut = errorCount ? errorSum / float(errorCount) : 0.0f;
    output.FootIkControls().errorOut = errorOut;
    if (g.worldFromModelFeedbackGain != 0.0f)
        output.WorldFromModel().translation.z += Clamp01(g.worldFromModelFeedbackGain) * errorOut;
    StorePose(m_pose, output);
}

// --- Look-at -----------------------------------------------------------------------------------

void BhvLookAtModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    v.Vector("targetWS", targetWS);
    v.Vector("headForwardHS", headForwardHS);
    v.Vector("headRightHS", headRightHS);
    v.Float("limitAngleDegrees", limitAngleDegrees);
    v.Float("onGain", onGain);
    v.Float("offGain", offGain);
    v.Float("newTargetGain", newTargetGain);
    v.Int16("headIndex", headIndex);
    v.Int16("neckIndex", neckIndex);
    v.Bool("isOn", isOn);
}

void BhvLookAtModifier::Finish() {
    m_hasTarget = false;
    m_weight = 0.0f;
}

void BhvLookAtModifier::Activate(const BhvContext& context) {
    (void)context;
    Finish();
}

void BhvLookAtModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if (!LoadPose(context, output, m_pose) || !ValidBone(m_pose, headIndex)) return;
    const BhvQsTransform worldFromModel = WorldFromModel(context, output);
    const Vec3 targetMS = BhvTransformPoint(BhvInverse(worldFromModel), Vec3FromVec4(targetWS));
    if (!m_hasTarget) {
        m_targetMS = targetMS;
        m_hasTarget = true;
    } else {
        m_targetMS = Vec3Lerp(m_targetMS, targetMS, Clamp01(newTargetGain));
    }
    m_weight += Clamp01(isOn ? onGain : offGain) * ((isOn ? 1.0f : 0.0f) - m_weight);
    if (m_weight <= 1e-4f) return;

    BhvLookAt look;
    look.headBone = headIndex;
    look.neckBone = ValidBone(m_pose, neckIndex) ? neckIndex : int16_t(-1);
    look.forwardHS = Vec3FromVec4(headForwardHS);
    look.limitRadians = limitAngleDegrees * kDegreesToRadians;
    if (look.Solve(m_pose, m_targetMS, m_weight) > 0.0f) StorePose(m_pose, output);
}

// --- Hand IK -----------------------------------------------------------------------------------

void BhvHandIkModifier::Hand::Describe(BhvFieldVisitor& v) {
    v.Vector("elbowAxisLS", elbowAxisLS);
    v.Vector("backHandNormalLS", backHandNormalLS);
    v.Int16("shoulderIndex", shoulderIndex);
    v.Int16("shoulderSiblingIndex", shoulderSiblingIndex);
    v.Int16("elbowIndex", elbowIndex);
    v.Int16("elbowSiblingIndex", elbowSiblingIndex);
    v.Int16("wristIndex", wristIndex);
}

void BhvHandIkModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    v.RecordArray("hands", hands);
}

void BhvHandIkModifier::Finish() {
    for (float& w : m_weight) w = 0.0f;
    m_timestep = 0.0f;
}

void BhvHandIkModifier::Activate(const BhvContext& context) {
    (void)context;
    Finish();
}

void BhvHandIkModifier::Update(const BhvContext& context, float timestep) {
    (void)context;
    m_timestep = timestep;
}

void BhvHandIkModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if (!LoadPose(context, output, m_pose)) return;
    const BhvQsTransform modelFromWorld = BhvInverse(WorldFromModel(context, output));
    bool changed = false;
    const int32_t count = std::min(int32_t(hands.size()), int32_t(BhvGeneratorOutput::kHandCount));
    for (int32_t i = 0; i < count; ++i) {
        const Hand& hand = hands[size_t(i)];
        const BhvHandIkControlData& data = output.HandIk(i);
        const bool on = output.IsWritten(BhvGeneratorOutput::kTrackHandIkControls) && output.HandIkOnFraction(i) > 0.0f &&
                        data.positionOnFraction > 0.0f;
        // Fades over the durations; no duration (or no step yet) switches at once.
        const float duration = on ? data.fadeInDuration : data.fadeOutDuration;
        const float stepShare = duration > 0.0f && m_timestep > 0.0f ? m_timestep / duration : 1.0f;
        m_weight[i] = on ? std::min(1.0f, m_weight[i] + stepShare) : std::max(0.0f, m_weight[i] - stepShare);
        if (m_weight[i] <= 0.0f || !ValidBone(m_pose, hand.shoulderIndex) || !ValidBone(m_pose, hand.elbowIndex) ||
            !ValidBone(m_pose, hand.wristIndex))
            continue;
        const float onFraction = on ? output.HandIkOnFraction(i) : 1.0f;
        BhvTwoBoneIk ik;
        ik.firstBone = hand.shoulderIndex;
        ik.secondBone = hand.elbowIndex;
        ik.endBone = hand.wristIndex;
        ik.hingeAxisLS = Vec3FromVec4(hand.elbowAxisLS);
        const Vec3 targetMS = BhvTransformPoint(modelFromWorld, Vec3FromVec4(data.targetPosition));
        if (ik.Solve(m_pose, targetMS, Clamp01(m_weight[i] * data.positionOnFraction * onFraction)) >= 0) changed = true;
        // The back of the hand turns toward the target normal.
        const Vec3 normalMS = BhvQuatRotate(modelFromWorld.rotation, Vec3FromVec4(data.targetNormal));
        const float normalShare = Clamp01(m_weight[i] * data.normalOnFraction * onFraction);
        if (normalShare > 0.0f && Vec3LengthSquared(normalMS) > 1e-8f) {
            BhvQsTransform wrist = m_pose.ModelBone(hand.wristIndex);
            const Vec3 back = BhvQuatRotate(wrist.rotation, Vec3Normalise(Vec3FromVec4(hand.backHandNormalLS)));
            const Vec4 turn = BhvQuatBetween(back, Vec3Normalise(normalMS));
            const Vec4 full = BhvQuatMul(turn, wrist.rotation);
            BhvQsTransform turned = wrist;
            turned.rotation = full;
            wrist = BhvBlend(wrist, turned, normalShare);
            m_pose.SetModelBone(hand.wristIndex, wrist);
            changed = true;
        }
    }
    if (changed) StorePose(m_pose, output);
}
