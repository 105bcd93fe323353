#include "platform/behaviour/bhv_ik.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMinLength = 1e-6f;
const Vec4 kNoTurn{0.0f, 0.0f, 0.0f, 1.0f};

Vec3 Position(const BhvPose& pose, int32_t bone) {
    const Vec4& t = pose.ModelBone(bone).translation;
    return MakeVec3(t.x, t.y, t.z);
}

bool InPose(const BhvPose& pose, int32_t bone) { return bone >= 0 && bone < pose.BoneCount(); }

// True when `ancestor` is `bone` or lies on the path from bone to its root.
bool IsAncestor(const BhvPose& pose, int32_t ancestor, int32_t bone) {
    const BhvSkeleton* skeleton = pose.Skeleton();
    if (!skeleton) return false;
    for (int32_t b = bone; b >= 0;) {
        if (b == ancestor) return true;
        const int32_t p = size_t(b) < skeleton->parentIndices.size() ? skeleton->parentIndices[size_t(b)] : -1;
        b = p < b ? p : -1;  // parents come first; anything else ends the walk
    }
    return false;
}

// Turns a bone in model space about its own position.
void TurnBone(BhvPose& pose, int32_t bone, const Vec4& turn) {
    BhvQsTransform t = pose.ModelBone(bone);
    t.rotation = BhvQuatNormalize(BhvQuatMul(turn, t.rotation));
    pose.SetModelBone(bone, t);
}

// The turn taking direction from onto direction to, scaled by gain (0..1).
Vec4 PartialTurn(const Vec3& from, const Vec3& to, float gain) {
    const Vec4 full = BhvQuatBetween(from, to);
    return gain >= 1.0f ? full : QuaternionSlerp(kNoTurn, full, std::max(gain, 0.0f));
}

}  // namespace

int BhvTwoBoneIk::Solve(BhvPose& pose, const Vec3& targetMS, float weight) const {
    if (!InPose(pose, firstBone) || !InPose(pose, secondBone) || !InPose(pose, endBone) ||
        firstBone == secondBone || secondBone == endBone || !IsAncestor(pose, firstBone, secondBone) ||
        !IsAncestor(pose, secondBone, endBone))
        return -1;
    weight = FloatClamp(weight, 0.0f, 1.0f);
    const Vec3 p0 = Position(pose, firstBone), p1 = Position(pose, secondBone), p2 = Position(pose, endBone);
    const float a = Vec3Length(Vec3Sub(p1, p0)), b = Vec3Length(Vec3Sub(p2, p1));
    if (a < kMinLength || b < kMinLength) return -1;

    const float reach = Vec3Length(Vec3Sub(targetMS, p0));
    bool reachable = reach <= a + b && reach >= std::fabs(a - b);
    const float d = FloatClamp(reach, std::fabs(a - b), a + b);

    // Middle joint: turn the lower bone about the hinge until the upper and lower bones open to
    // the angle whose third side is d. With u, v the unit bones seen from the middle joint,
    // |end - first|^2 = a^2 + b^2 - 2ab (u.v).
    const Vec3 h = Vec3Normalise(BhvQuatRotate(pose.ModelBone(secondBone).rotation, hingeAxisLS));
    if (Vec3LengthSquared(h) > 0.0f) {
        const Vec3 u = Vec3Scale(Vec3Sub(p0, p1), 1.0f / a), v = Vec3Scale(Vec3Sub(p2, p1), 1.0f / b);
        const float uh = Vec3Dot(u, h), vh = Vec3Dot(v, h);
        const Vec3 up = Vec3Sub(u, Vec3Scale(h, uh)), vp = Vec3Sub(v, Vec3Scale(h, vh));
        const float k = Vec3Length(up) * Vec3Length(vp);
        if (k > kMinLength) {
            const float wanted = (a * a + b * b - d * d) / (2.0f * a * b);
            const float c = (wanted - uh * vh) / k;
            if (c < -1.0f - 1e-5f || c > 1.0f + 1e-5f) reachable = false;  // the hinge cannot open that far
            const float open = std::acos(FloatClamp(c, -1.0f, 1.0f));
            // Signed angle from u to v about h; a straight limb counts as bent to the negative
            // side, which a positive turn of the lower bone opens.
            float psi = std::atan2(Vec3Dot(h, Vec3Cross(up, vp)), Vec3Dot(up, vp));
            if (psi > kPi - 1e-4f) psi = -kPi;
            const float turn = ((psi <= 0.0f) ? -open : open) - psi;
            if (std::fabs(turn) > 0.0f) TurnBone(pose, secondBone, BhvQuatFromAxisAngle(h, turn * weight));
        }
    }

    // First joint: point the limb's end at the target.
    const Vec3 toEnd = Vec3Sub(Position(pose, endBone), p0), toTarget = Vec3Sub(targetMS, p0);
    if (Vec3Length(toEnd) > kMinLength && Vec3Length(toTarget) > kMinLength)
        TurnBone(pose, firstBone, PartialTurn(Vec3Normalise(toEnd), Vec3Normalise(toTarget), weight));
    return reachable ? 1 : 0;
}

int BhvCcdIk::AddBone(int16_t bone) {
    if (boneCount >= kMaxBones) return 0;
    bones[boneCount++] = bone;
    return 1;
}

int32_t BhvCcdIk::Solve(BhvPose& pose, const Vec3& targetMS, int32_t iterations, float gain,
                        float* distanceOut) const {
    if (boneCount < 2 || boneCount > kMaxBones) return -1;
    for (int32_t i = 0; i < boneCount; ++i) {
        if (!InPose(pose, bones[i])) return -1;
        if (i > 0 && (bones[i] == bones[i - 1] || !IsAncestor(pose, bones[i - 1], bones[i]))) return -1;
    }
    const int32_t end = bones[boneCount - 1];
    int32_t passes = 0;
    float distance = Vec3Length(Vec3Sub(targetMS, Position(pose, end)));
    while (passes < iterations && distance > kReachedDistance) {
        for (int32_t j = boneCount - 2; j >= 0; --j) {
            const Vec3 joint = Position(pose, bones[j]);
            const Vec3 toEnd = Vec3Sub(Position(pose, end), joint), toTarget = Vec3Sub(targetMS, joint);
            if (Vec3Length(toEnd) <= kMinLength || Vec3Length(toTarget) <= kMinLength) continue;
            TurnBone(pose, bones[j], PartialTurn(Vec3Normalise(toEnd), Vec3Normalise(toTarget), gain));
        }
        ++passes;
        distance = Vec3Length(Vec3Sub(targetMS, Position(pose, end)));
    }
    if (distanceOut) *distanceOut = distance;
    return passes;
}

float BhvLookAt::Solve(BhvPose& pose, const Vec3& targetMS, float gain) const {
    if (!InPose(pose, headBone)) return -1.0f;
    const bool withNeck = neckBone >= 0 && neckBone != headBone;
    if (withNeck && (!InPose(pose, neckBone) || !IsAncestor(pose, neckBone, headBone))) return -1.0f;
    const Vec3 forward = Vec3Normalise(BhvQuatRotate(pose.ModelBone(headBone).rotation, forwardHS));
    const Vec3 toTarget = Vec3Normalise(Vec3Sub(targetMS, Position(pose, headBone)));
    if (Vec3LengthSquared(forward) == 0.0f || Vec3LengthSquared(toTarget) == 0.0f) return 0.0f;

    const float angle = std::acos(FloatClamp(Vec3Dot(forward, toTarget), -1.0f, 1.0f));
    if (angle <= 0.0f) return 0.0f;
    Vec3 axis = Vec3Cross(forward, toTarget);
    if (Vec3LengthSquared(axis) < 1e-12f) {
        // Straight behind: turn about the head's up, which is any axis across forward.
        const Vec4 q = BhvQuatBetween(forward, toTarget);
        axis = MakeVec3(q.x, q.y, q.z);
    }
    const float turned = std::min(angle, std::max(limitRadians, 0.0f)) * FloatClamp(gain, 0.0f, 1.0f);
    if (turned <= 0.0f) return 0.0f;
    if (withNeck) {
        TurnBone(pose, neckBone, BhvQuatFromAxisAngle(axis, turned * 0.5f));
        TurnBone(pose, headBone, BhvQuatFromAxisAngle(axis, turned * 0.5f));
    } else {
        TurnBone(pose, headBone, BhvQuatFromAxisAngle(axis, turned));
    }
    return turned;
}
