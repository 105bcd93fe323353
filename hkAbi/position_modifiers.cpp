// Both positioners: the traversal code's (targets and their axes, a bone or the origin brought onto
// the target point, timed or tracking) and the graph-loaded one (two bodies, a world offset, external
// outputs).
#include "hkAbi/position_modifiers.h"

#include <cmath>

#include "hkAbi/behaviour_variables.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_classes.h"
#include "hkAbi/node_vectors.h"
#include "platform/physics/phys_body.h"

using namespace hkabi;

namespace {

constexpr int32_t kBitMoved = 2;
constexpr int32_t kBitTurned = 3;
constexpr int32_t kBitPositionPublished = 10;
constexpr int32_t kBitTurnedToo = 11;
constexpr int32_t kVarPublishedPosition = 82;  // variables 83, 84, 85
constexpr float kGraphFreeAxis = 100000.0f;
constexpr float kFinishedWeight = 0.9999999f;
constexpr float kMaxOffsetSquared = 25.0f;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// A plain OR into variable 65, without the latch of the control-bit setter.
void OrControlBit(const BhvContext& context, int32_t bit) {
    if (!hkABIBehavUtils::hasVariable(kBhvVarControlBits, context)) return;
    const uint32_t bits = uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarControlBits, context));
    hkABIBehavUtils::setVariableInt(kBhvVarControlBits, context, int32_t(bits | (1u << bit)));
}

Vec4 WorldForward(const BhvContext& context, const Vec4& rotation) {
    Vec4 forward, right, up;
    hkABIBehavUtils::getModelAxes(context, forward, right, up);
    return Rotate(BhvQuatNormalize(rotation), forward);
}

// A turn's sign in a rotation measured about an axis that points down is the other way.
float SignedTurn(float angle, const Vec4& axis) { return axis.z < 0.0f ? -angle : angle; }

Vec4 ShortenedTo(const Vec4& v, float length) {
    const float l = Length(v);
    return l > length && l > 0.0f ? Scale(v, length / l) : v;
}

void ReleasePair(BhvRef<hkABICustomTarget>& a, BhvRef<hkABICustomTarget>& b) {
    if (a) a->release();
    if (b) b->release();
}

}  // namespace

// --- The traversal code's positioner ---

void hkABIRBPositionCharModifier::Activate(const BhvContext& context) {
    (void)context;
    isActive = needsTarget = true;
    startTime = -1.0f;
    startCoords[0] = startCoords[1] = startCoords[2] = 0.0f;
    desiredPosition = m_vTargetOffset = rotationAxis = V4(0.0f, 0.0f, 0.0f);
    timeSinceActivate = lastStepTime = 0.0f;
    startAngle = targetAngle = turnAngle = blendWeight = 0.0f;
}

void hkABIRBPositionCharModifier::Update(const BhvContext& context, float timestep) {
    (void)context;
    timeSinceActivate += timestep;
    lastStepTime = timestep;
}

void hkABIRBPositionCharModifier::Deactivate(const BhvContext& context) {
    (void)context;
    isActive = false;
    if (releaseTargetsAtEnd) ReleaseTargets();
}

void hkABIRBPositionCharModifier::ReleaseTargets() { ReleasePair(targetA, targetB); }

bool hkABIRBPositionCharModifier::finished() const {
    if (startTime < 0.0f) return false;
    return continuous ? timeSinceActivate - startTime > blendDuration : blendWeight > kFinishedWeight;
}

bool hkABIRBPositionCharModifier::targetsValid() const {
    const bool two = !singleTarget;
    if (!targetA || (two && !targetB)) return false;
    if (useTargetBodies && (!targetA->rigidBody || (two && (!targetB->rigidBody || targetB->rigidBody == targetA->rigidBody))))
        return false;
    if (targetA->senseStamp < 0 || (two && targetB->senseStamp < 0)) return false;
    const Vec4 a = targetA->getPosition(useTargetBodies);
    if (!IsFinite3(a)) return false;
    if (!two) return IsFinite3(targetA->getAxis(useTargetBodies));
    const Vec4 b = targetB->getPosition(useTargetBodies);
    if (!IsFinite3(b)) return false;
    if (!(std::fabs(a.x - b.x) > 0.01f || std::fabs(a.y - b.y) > 0.01f)) return false;
    return LengthSquared(Sub(a, b)) <= 4.0f;
}

bool hkABIRBPositionCharModifier::setTargetOffset(const BhvContext& context, BhvGeneratorOutput& output) {
    Vec4 a = targetA->getPosition(useTargetBodies);
    Vec4 z = hkABIBehavUtils::getWorldUp(context);
    Vec4 x, y;
    Vec4 b{};
    if (singleTarget) {
        Vec4 n = targetA->getAxis(useTargetBodies);
        if (flipTargetAxis) n = Scale(n, -1.0f);
        n = V4(n.x, n.y, n.z);
        if (n.z != 0.0f) {
            n.z = 0.0f;
            if (LengthSquared(n) < 0.001f) return false;
            n = Normalised(n);
        }
        if (!hkABIBehavUtils::checkVector(n, "hkABIPositionCharModifier::modify - vNorm", true)) return false;
        x = Cross(z, n);
        y = Scale(n, -1.0f);
        hkABIBehavUtils::storeTargetVectors(n, context, a);
    } else {
        b = targetB->getPosition(useTargetBodies);
        if (!hkABIBehavUtils::checkVector(b, "hkABIPositionCharModifier::modify - vRH", false)) return false;
        x = Horizontal(Sub(b, a));
        y = Scale(Cross(x, z), -1.0f);
        Vec4 na = targetA->getAxis(useTargetBodies), nb = targetB->getAxis(useTargetBodies);
        const bool aGood = hkABIBehavUtils::checkVector(na, "hkABIPositionCharModifier::setTargetOffset - vNormTarget", true);
        const bool bGood = hkABIBehavUtils::checkVector(nb, "hkABIPositionCharModifier::setTargetOffset - vNormTarget", true);
        if (aGood && bGood) {
            y = Scale(Horizontal(Scale(Add(na, nb), 0.5f)), -1.0f);
            x = Cross(y, z);
        }
    }
    if (!hkABIBehavUtils::checkVector(a, "hkABIPositionCharModifier::modify - vLH", true) ||
        !hkABIBehavUtils::checkVector(x, "hkABIPositionCharModifier::modify - vXUnit", true) ||
        !hkABIBehavUtils::checkVector(y, "hkABIPositionCharModifier::modify - vYUnit", true) ||
        !hkABIBehavUtils::checkVector(z, "hkABIPositionCharModifier::modify - vZUnit", true))
        return false;
    axisX = x;
    axisY = y;
    axisZ = z;
    const Vec4 axes[3] = {x, y, z};
    const BhvQsTransform world = hkABIBehavUtils::getWorldFromModel(context, output);
    const Vec4 position = world.translation;
    for (int i = 0; i < 3; ++i) startCoords[i] = Dot(axes[i], position);

    Vec4 c = a;
    if (!singleTarget) c = targetPointMode == 1 ? a : (targetPointMode == 2 ? b : Scale(Add(a, b), 0.5f));
    const float offsets[3] = {axisOffsets.x, axisOffsets.y, axisOffsets.z};
    desiredPosition = c;
    for (int i = 0; i < 3; ++i)
        if (!(offsets[i] > kPositionFreeAxis)) desiredPosition = Add(desiredPosition, Scale(axes[i], offsets[i]));

    Vec4 reference = position;
    if (referenceBone >= 0) {
        bool hasBone = true;
        const BehaviourTransform bone =
            hkABIBehavUtils::getBoneTransform(output, context, referenceBone, referenceFromPose, &hasBone);
        if (hasBone) reference = bone.translation;
    }
    const Vec4 toDesired = Sub(desiredPosition, reference);
    float along[3];
    for (int i = 0; i < 3; ++i) along[i] = offsets[i] > kPositionFreeAxis ? 0.0f : Dot(axes[i], toDesired);
    m_vTargetOffset = V4(along[0], along[1], along[2]);
    if (!hkABIBehavUtils::checkVector(m_vTargetOffset, "hkABIPositionCharModifier::modify - m_vTargetOffset", false))
        return false;
    if (LengthSquared(m_vTargetOffset) > kMaxOffsetSquared) {
        m_vTargetOffset = V4(0.0f, 0.0f, 0.0f);
        return true;
    }

    if (yawOffset > kPositionFreeAxis) {
        turnAngle = 0.0f;
        return true;
    }
    const Vec4 q = BhvQuatNormalize(world.rotation);
    startAngle = std::fmax(RotationAngle(q), 1.1920929e-7f);
    rotationAxis = RotationAxis(q);
    const Vec4 f = WorldForward(context, q);
    const float turn = ClampedAcos(Dot(f, y));
    turnAngle = SignedTurn((Dot(f, x) < 0.0f ? -turn : turn) + yawOffset, rotationAxis);
    targetAngle = turnAngle + startAngle;
    return true;
}

void hkABIRBPositionCharModifier::Move(const BhvContext& context, BhvGeneratorOutput& output, float weight) {
    BhvQsTransform world = hkABIBehavUtils::getWorldFromModel(context, output);
    Vec4 position = world.translation;
    const Vec4 axes[3] = {axisX, axisY, axisZ};
    const float offsets[3] = {axisOffsets.x, axisOffsets.y, axisOffsets.z};
    const float along[3] = {m_vTargetOffset.x, m_vTargetOffset.y, m_vTargetOffset.z};
    if (!continuous)
        for (int i = 0; i < 3; ++i)
            if (!keepAnimatedAxis[i] && !(offsets[i] > kPositionFreeAxis))
                position = Add(position, Scale(axes[i], startCoords[i] - Dot(axes[i], position)));
    Vec4 move = V4(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i) move = Add(move, Scale(axes[i], weight * along[i]));
    if (continuous) move = ShortenedTo(move, maxStepDistance);
    if (!hkABIBehavUtils::checkVector(move, "hkABIPositionCharModifier::modify - vOffset", false)) return;
    if (LengthSquared(move) > 0.0f) position = Add(position, move);
    world.translation = Vec4{position.x, position.y, position.z, world.translation.w};
    hkABIBehavUtils::setWorldFromModel(context, output, world);
    OrControlBit(context, kBitMoved);
    if (!publishPosition) return;
    OrControlBit(context, kBitPositionPublished);
    const float p[3] = {position.x, position.y, position.z};
    for (int i = 0; i < 3; ++i) hkABIBehavUtils::setVariableFloat(kVarPublishedPosition + i, context, p[i]);
}

void hkABIRBPositionCharModifier::Turn(const BhvContext& context, BhvGeneratorOutput& output, float weight) {
    if (turnAngle == 0.0f) return;
    BhvQsTransform world = hkABIBehavUtils::getWorldFromModel(context, output);
    Vec4 q = BhvQuatNormalize(world.rotation);
    if (!continuous && !keepAnimatedRotation && !(yawOffset > kPositionFreeAxis)) q = AxisAngle(rotationAxis, startAngle);
    const float a = RotationAngle(q);
    const Vec4 axis = RotationAxis(q);
    float b = weight * turnAngle;
    if (continuous && std::fabs(b) > maxStepAngle) b = b < 0.0f ? -maxStepAngle : maxStepAngle;
    if (b != 0.0f) {
        float angle = a + b;
        if (std::fabs(angle) < 1e-6f) angle = angle < 0.0f ? -1e-6f : 1e-6f;
        q = AxisAngle(axis, angle);
        OrControlBit(context, kBitTurned);
        if (setBit11OnTurn) OrControlBit(context, kBitTurnedToo);
    }
    world.rotation = q;
    hkABIBehavUtils::setWorldFromModel(context, output, world);
}

void hkABIRBPositionCharModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if (finished()) {
        if (releaseTargetsAtEnd) ReleaseTargets();
        return;
    }
    if (needsTarget) {
        m_vTargetOffset = V4(0.0f, 0.0f, 0.0f);
        if (startDelay > timeSinceActivate || !targetsValid()) return;
        if (targetFilter && !targetFilter(context, this)) return;
        if (onTargetTaken) onTargetTaken(this, context, output);
        if (!setTargetOffset(context, output)) return;
        if (!continuous) needsTarget = false;
        if (startTime < 0.0f) startTime = timeSinceActivate;
    }
    float weight = 1.0f;
    if (continuous) weight = Clamp01(fixedWeight);
    else if (blendDuration != 0.0f) weight = Clamp01((timeSinceActivate - startTime) / blendDuration);
    blendWeight = weight;
    Move(context, output, weight);
    Turn(context, output, weight);
}

// --- The graph-loaded positioner ---

namespace {

// The external outputs the graph's owner may point at; none is needed.
void ClearOutputFlags(hkABIPositionCharModifier& m) {
    if (m.rotationOutValid) *m.rotationOutValid = false;
    if (m.positionOutValid) *m.positionOutValid = false;
}

}  // namespace

void hkABIPositionCharModifier::Activate(const BhvContext& context) {
    if (!BeginActivation(context)) return;
    isActive = needsTarget = true;
    timeSinceActivate = startTime = blendWeight = 0.0f;
    startPosition = m_vTargetOffset = appliedOffset = V4(0.0f, 0.0f, 0.0f);
    startAngle = turnAngle = appliedTurn = 0.0f;
}

void hkABIPositionCharModifier::Update(const BhvContext& context, float timestep) {
    (void)context;
    timeSinceActivate += timestep;
}

void hkABIPositionCharModifier::Deactivate(const BhvContext& context) {
    (void)context;
    isActive = false;
    ClearOutputFlags(*this);
    if (rotationOut) *rotationOut = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    if (positionOut) *positionOut = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
}

bool hkABIPositionCharModifier::ComputeOffset(const BhvContext& context, BhvGeneratorOutput& output) {
    const BhvQsTransform world = hkABIBehavUtils::getWorldFromModel(context, output);
    startPosition = world.translation;
    const PhysRigidBody* bodyA = targetA->rigidBody;
    const PhysRigidBody* bodyB = targetB->rigidBody;
    const Vec4 a = V4(bodyA->GetPosition()), b = V4(bodyB->GetPosition());
    const Vec4 up = V4(0.0f, 0.0f, 1.0f);
    const bool sameBody = bodyA == bodyB;
    const Vec4 along = sameBody ? V4(0.0f, 0.0f, 0.0f) : Horizontal(Sub(b, a));
    const Vec4 across = sameBody ? Horizontal(Sub(a, startPosition)) : Scale(Cross(along, up), -1.0f);
    Vec4 offset = Sub(Add(Scale(Add(a, b), 0.5f),
                          Add(Scale(along, offsetAlong), Add(Scale(across, offsetAcross), Scale(up, offsetUp)))),
                      startPosition);
    if (offsetAlong > kGraphFreeAxis) offset.x = 0.0f;
    if (offsetAcross > kGraphFreeAxis) offset.y = 0.0f;
    if (offsetUp > kGraphFreeAxis) offset.z = 0.0f;
    if (!IsFinite3(offset)) offset = V4(0.0f, 0.0f, 0.0f);
    if (LengthSquared(offset) > kMaxOffsetSquared) {
        m_vTargetOffset = V4(0.0f, 0.0f, 0.0f);
        return false;
    }
    m_vTargetOffset = offset;
    if (!sameBody) {
        const Vec4 q = BhvQuatNormalize(world.rotation);
        const Vec4 f = WorldForward(context, q);
        startAngle = RotationAngle(q);
        const float turn = ClampedAcos(Dot(f, across));
        turnAngle = yawOffset > kGraphFreeAxis
                        ? 0.0f
                        : SignedTurn(yawOffset + (Dot(f, along) < 0.0f ? -turn : turn), RotationAxis(q));
    }
    return true;
}

void hkABIPositionCharModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    ClearOutputFlags(*this);
    const bool blending = timeSinceActivate < blendDuration || blendWeight < 1.0f;
    const bool bothHeld = targetA && targetB && targetA->rigidBody && targetB->rigidBody &&
                          targetA->holderBone != 255 && targetB->holderBone != 255;
    const bool tracking = !blending && continuous && timeSinceActivate < continuousUntil && !(stopWhenHeld && bothHeld);
    if (!blending && !tracking) {
        if (releaseTargetsAtEnd) ReleasePair(targetA, targetB);
        return;
    }
    const bool bodies = targetA && targetB && targetA->rigidBody && targetB->rigidBody;
    if (bodies && (needsTarget || tracking)) {
        if (needsTarget) {
            startTime = timeSinceActivate;
            needsTarget = false;
        }
        if (!ComputeOffset(context, output)) return;
    }

    float weight = continuousWeight;
    if (!tracking) {
        if (blendDuration < 0.0f) {
            weight = 0.0f;
            blendWeight = 1.0f;
        } else {
            weight = blendDuration == 0.0f || timeSinceActivate / blendDuration > 1.0f ? 1.0f
                                                                                        : timeSinceActivate / blendDuration;
            blendWeight = weight;
        }
    }

    BhvQsTransform world = hkABIBehavUtils::getWorldFromModel(context, output);
    Vec4 position = world.translation;
    if (!tracking) position = Sub(position, appliedOffset);
    appliedOffset = Scale(m_vTargetOffset, weight);
    if (!IsFinite3(appliedOffset)) appliedOffset = V4(0.0f, 0.0f, 0.0f);
    if (tracking) appliedOffset = ShortenedTo(appliedOffset, maxStepDistance);
    if (LengthSquared(appliedOffset) > 1e-6f) {
        position = Add(position, appliedOffset);
        world.translation = Vec4{position.x, position.y, position.z, world.translation.w};
        hkABIBehavUtils::setWorldFromModel(context, output, world);
        if (positionOut) *positionOut = world.translation;
        if (positionOutValid) *positionOutValid = true;
    }

    if (turnAngle == 0.0f) return;
    const Vec4 q = BhvQuatNormalize(world.rotation);
    float a = RotationAngle(q);
    if (!tracking) a -= appliedTurn;
    appliedTurn = weight * turnAngle;
    if (tracking && std::fabs(appliedTurn) > maxStepAngle) appliedTurn = appliedTurn < 0.0f ? -maxStepAngle : maxStepAngle;
    if (std::fabs(appliedTurn) <= 0.001f) return;
    world.rotation = AxisAngle(RotationAxis(q), a + appliedTurn);
    hkABIBehavUtils::setWorldFromModel(context, output, world);
    if (rotationOut) *rotationOut = world.rotation;
    if (rotationOutValid) *rotationOutValid = true;
}

BhvRef<hkABIRBPositionCharModifier> MakeSingleTargetPositioner(const char* name, hkABICustomTarget* target,
                                                                const Vec4& offsets, float blend) {
    BhvRef<hkABIRBPositionCharModifier> m = BhvMake<hkABIRBPositionCharModifier>();
    m->name = name;
    m->singleTarget = true;
    m->setTargetA(target);
    m->axisOffsets = offsets;
    m->blendDuration = blend;
    return m;
}
