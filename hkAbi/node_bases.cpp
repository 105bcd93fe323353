// The bone-relative target and the control predicate of the game's behaviour nodes.
#include "hkAbi/node_bases.h"

#include <cmath>

#include "hkAbi/behaviour_variables.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_transform.h"

namespace {

using hkabi::Add;
using hkabi::Dot;
using hkabi::Normalised;
using hkabi::Scale;
using hkabi::V4;

bool NeedsCamera(int32_t code) {
    return code == kTargetAxisCameraForward || code == kTargetAxisCameraRight || code == kTargetAxisWorldZ;
}

bool HasStick(const BhvContext& context) {
    return hkABIBehavUtils::hasVariable(kBhvVarStickX, context) && hkABIBehavUtils::hasVariable(kBhvVarStickY, context);
}

bool HasCamera(const BhvContext& context) {
    for (int32_t i = 0; i < 3; ++i)
        if (!hkABIBehavUtils::hasVariable(kBhvVarCameraX + i, context)) return false;
    return true;
}

// A axis times x wA plus B axis times y wB, turned about A x B, optionally normalised.
Vec4 StickDirection(const BhvContext& context, const BhvGeneratorOutput& output, const int32_t axes[2],
                    const float weights[2], float turnAngle, bool normalise) {
    const float x = hkABIBehavUtils::getVariableFloat(kBhvVarStickX, context);
    const float y = hkABIBehavUtils::getVariableFloat(kBhvVarStickY, context);
    const Vec4 a = hkABIBoneRelTarget::getAxis(context, output, axes[0]);
    const Vec4 b = hkABIBoneRelTarget::getAxis(context, output, axes[1]);
    Vec4 d = Add(Scale(a, x * weights[0]), Scale(b, y * weights[1]));
    if (std::fabs(turnAngle) > 0.001f) {
        const Vec4 normal = Normalised(V4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x));
        const Vec3 turned = BhvQuatRotate(BhvQuatFromAxisAngle(Vec3FromVec4(normal), turnAngle), Vec3FromVec4(d));
        d = V4(turned.x, turned.y, turned.z);
    }
    return normalise ? Normalised(d) : d;
}

bool StickInRanges(const hkABIBoneRelTarget& t, const BhvContext& context) {
    if (!HasStick(context)) return false;
    const float x = hkABIBehavUtils::getVariableFloat(kBhvVarStickX, context);
    const float y = hkABIBehavUtils::getVariableFloat(kBhvVarStickY, context);
    const float sum = std::fabs(x) + std::fabs(y);
    const bool inside = t.stickXMin <= x && x <= t.stickXMax && t.stickYMin <= y && y <= t.stickYMax &&
                        t.stickSumMin <= sum && sum <= t.stickSumMax;
    return inside == t.stickInside;
}

}  // namespace

Vec4 hkABIBoneRelTarget::getAxis(const BhvContext& context, const BhvGeneratorOutput& output, int32_t code) {
    Vec4 forward, right, up;
    switch (code) {
        case kTargetAxisCharacterForward:
        case kTargetAxisCharacterRight:
        case kTargetAxisCharacterUp:
            hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
            return code == kTargetAxisCharacterForward ? forward : code == kTargetAxisCharacterRight ? right : up;
        case kTargetAxisCameraForward:
            return V4(hkABIBehavUtils::getVariableFloat(kBhvVarCameraX, context),
                      hkABIBehavUtils::getVariableFloat(kBhvVarCameraX + 1, context),
                      hkABIBehavUtils::getVariableFloat(kBhvVarCameraX + 2, context));
        case kTargetAxisCameraRight:
            return V4(hkABIBehavUtils::getVariableFloat(kBhvVarCameraX + 1, context),
                      -hkABIBehavUtils::getVariableFloat(kBhvVarCameraX, context), 0.0f);
        case kTargetAxisWorldZ: return V4(0.0f, 0.0f, 1.0f);
        default: return V4(0.0f, 0.0f, 0.0f);
    }
}

hkABIBoneRelTarget::Result hkABIBoneRelTarget::getTargetTransform(const BhvContext& context,
                                                                  const BhvGeneratorOutput& output) const {
    Result r;
    // A bone outside the skeleton, or one no ragdoll body stands for, gives no target.
    bool boneFound = true;
    const BehaviourTransform bone =
        hkABIBehavUtils::getBoneTransform(output, context, this->bone, useAnimatedPose, &boneFound);
    for (int i = 0; i < 3; ++i) r.rows[i] = bone.rows[i];
    r.translation = bone.translation;

    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
    r.position = Add(r.translation, Add(Scale(forward, offset.x), Add(Scale(right, offset.y), Scale(up, offset.z))));
    const bool offsetUsable = HasStick(context) && (!(NeedsCamera(offsetAxes[0]) || NeedsCamera(offsetAxes[1])) ||
                                                    HasCamera(context));
    if (useStickOffset && offsetUsable) {
        Vec4 stick = StickDirection(context, output, offsetAxes, offsetWeights, turnAngle, false);
        const float lengthSquared = Dot(stick, stick);
        if (lengthSquared > maxOffset * maxOffset) stick = Scale(stick, maxOffset / std::sqrt(lengthSquared));
        r.position = Add(r.position, stick);
    }

    bool valid = boneFound && mode <= kBoneRelTargetFixedAxisInStickCone;
    if (valid && (mode == kBoneRelTargetStickDirection || mode == kBoneRelTargetFixedAxisInStickCone)) {
        const float x = hkABIBehavUtils::getVariableFloat(kBhvVarStickX, context);
        const float y = hkABIBehavUtils::getVariableFloat(kBhvVarStickY, context);
        if (!HasStick(context) || ((NeedsCamera(directionAxes[0]) || NeedsCamera(directionAxes[1])) && !HasCamera(context)) ||
            (std::fabs(x) < 0.001f && std::fabs(y) < 0.001f))
            valid = false;
    }
    if (!valid || !StickInRanges(*this, context)) return r;

    static const float kUnitWeights[2] = {1.0f, 1.0f};
    switch (mode) {
        case kBoneRelTargetFixedAxis:
        case kBoneRelTargetFixedAxisInStickCone: {
            const Vec4 q = BhvQuatNormalize(hkABIBehavUtils::getWorldFromModel(context, output).rotation);
            const Vec3 turned = BhvQuatRotate(q, Vec3FromVec4(axis));
            r.direction = Normalised(V4(turned.x, turned.y, turned.z));
            break;
        }
        case kBoneRelTargetStickDirection:
            r.direction = StickDirection(context, output, directionAxes, kUnitWeights, turnAngle, true);
            break;
        default: r.direction = V4(0.0f, 0.0f, 0.0f); break;
    }
    r.valid = true;
    if (mode == kBoneRelTargetFixedAxisInStickCone) {
        const Vec4 stick = StickDirection(context, output, directionAxes, kUnitWeights, turnAngle, true);
        r.valid = Dot(stick, r.direction) > std::cos(coneAngle);
    }
    return r;
}

bool hkABIControlPredicate::evaluate(const BhvContext& context, const BhvGeneratorOutput& output) const {
    bool result = true;
    const uint32_t bits = uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarControlBits, context));
    const uint32_t required = uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarRequiredBits, context));
    if (forbiddenBits != 0 && (bits & forbiddenBits) != 0) result = false;
    else if (requiredBits != 0 && (required & requiredBits) == 0) result = false;
    else {
        result = target.getTargetTransform(context, output).valid;
        if (result && customTest) customTest(result, *this, context, output);
    }
    return invertResult ? !result : result;
}
