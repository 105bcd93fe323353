// The climbing family's steps, shared with their custom twins where the twin does the same: tying a
// ragdoll bone to the grabbed body with a constraint, moving a bone toward the target, reaching both
// hands toward the target body through the pose's hand-IK data; and the climbing state reference.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "character/character_controller.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_classes.h"
#include "hkAbi/node_numbers.h"
#include "hkAbi/node_vectors.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_scratch.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"

using namespace hkabi;

namespace {

constexpr uint8_t kConstraintBallAndSocket = 0;
constexpr uint8_t kConstraintLimitedHinge = 2;
constexpr uint8_t kConstraintPrismatic = 6;
constexpr float kCustomHingeLimit = 0.7853982f;
constexpr float kWaterExitDelay = 1.0f;
constexpr const char* kWaterExitNode = "Water_Manipulate_Idle_to_TreadWater";
constexpr float kReachSettled = 0.001f;

std::string BoneOutside(const char* field, int32_t bone, int32_t count, const char* skeleton) {
    return std::string(field) + " " + std::to_string(bone) + " lies outside the " + std::to_string(count) +
           " bones of the " + skeleton;
}

int32_t AnimationBones(const BhvContext& context) {
    const BhvCharacterSetup* setup = context.character ? context.character->Setup() : nullptr;
    const BhvSkeleton* skeleton = setup ? setup->animationSkeleton.Get() : nullptr;
    return skeleton ? skeleton->BoneCount() : 0;
}

Vec4 LocalPoint(const PhysRigidBody* body, const Vec4& world) {
    return InverseTransformPoint(FromPhysTransform(body->GetTransform()), world);
}

Vec4 WorldPoint(const PhysRigidBody* body, const Vec4& local) {
    return TransformPoint(FromPhysTransform(body->GetTransform()), local);
}

Vec4 CentreOfMass(const PhysRigidBody* body) { return V4(body->GetCenterOfMassWorld()); }

// The rotation turned so that its axis (in its own frame) points along the direction by the
// fraction; untouched within the tolerance or for a zero axis or direction.
Vec4 AlignAxis(const Vec4& rotation, const Vec4& axis, const Vec4& direction, float fraction) {
    const Vec4 from = Normalised(Rotate(rotation, axis)), to = Normalised(direction);
    if (!(LengthSquared(from) > 0.0f) || !(LengthSquared(to) > 0.0f) || ClampedAcos(Dot(from, to)) < kAlignTolerance)
        return rotation;
    const Vec4 turn = BhvQuatBetween(Vec3FromVec4(from), Vec3FromVec4(to));
    const Vec4 part = Slerp(Vec4{0.0f, 0.0f, 0.0f, 1.0f}, turn, fraction);
    return BhvQuatNormalize(BhvQuatMul(part, rotation));
}

}  // namespace

// --- The climbing state reference ---

void hkABIClimbBaseModifer::attachState(CharacterController* controller, const char* machineName,
                                        const char* stateName) {
    stateMachine = hkABIBehavUtils::findStateMachine(machineName, controller);
    if (!stateMachine || !stateName) return;
    for (const BhvStateMachine::StateInfo& state : stateMachine->states)
        if (state.name == stateName) {
            stateId = state.stateId;
            return;
        }
}

void hkABIClimbBaseModifer::injectIntoState(BhvModifier* modifier) {
    if (!modifier) return;
    BhvStateMachine::StateInfo* state = stateMachine && stateId != -1 ? stateMachine->FindStateById(stateId) : nullptr;
    if (state) {
        BhvRef<BhvModifierList> list = BhvMake<BhvModifierList>();
        list->AddModifier(modifier);
        state->generator = BhvModifierGenerator::Make("", list.Get(), state->generator.Get());
    }
    // The caller's reference is the list's now; with no state the modifier is let go.
    modifier->RemoveReference();
}

// --- Constraints ---

std::string hkABIConstrainRigidBodyFields::CheckFields(const BhvContext& context, bool climbing) const {
    const int32_t bones = hkABIBehavUtils::ragdollBoneCount(context);
    if (constrainedBone < 0 || constrainedBone >= bones)
        return BoneOutside("constrainedBone", constrainedBone, bones, "ragdoll");
    if (climbing && angleCheckBone >= bones) return BoneOutside("angleCheckBone", angleCheckBone, bones, "ragdoll");
    return {};
}

void hkABIConstrainRigidBodyFields::DropConstraint() {
    if (constraint) {
        if (PhysWorld* world = constraint->World()) world->RemoveConstraint(constraint);
        constraint->Release();
        constraint = nullptr;
    }
    delete breakListener;
    breakListener = nullptr;
}

void hkABIConstrainRigidBodyFields::MakeConstraint(const BhvContext& context, bool climbing) {
    if (constraint || released || !target || !target->rigidBody || !context.world) return;
    if (climbing && attachDelay > timeSinceActivate) return;
    PhysRigidBody* b = hkABIBehavUtils::getRagdollBody(context, constrainedBone);
    PhysRigidBody* t = target->rigidBody;
    if (!b || b == t) return;
    const Vec4 bCentre = CentreOfMass(b), tCentre = CentreOfMass(t);
    Vec4 pivot = Scale(Add(bCentre, tCentre), 0.5f);
    if (pivotMode == 1) pivot = WorldPoint(t, target->localHitPosition);
    else if (pivotMode == 2) pivot = Scale(Add(bCentre, WorldPoint(t, target->localChildCentre)), 0.5f);

    const Vec4 d = Sub(tCentre, bCentre);
    const float distance = Length(d);
    PhysRigidBody* other = t;
    if (climbing) {
        if (constraintType != kConstraintPrismatic) {
            if (distance > maxAttachDistance) {
                if (pullImpulse > 0.0f) b->ApplyLinearImpulse(Vec3FromVec4(Scale(d, pullImpulse / distance)));
                return;
            }
            if (distance < minAttachDistance || d.z > maxHeightDifference || d.z < minHeightDifference) return;
        }
        // A grab body names the body it stands for; all bits set names none that may be held.
        if (reinterpret_cast<uintptr_t>(t->GetUserData()) == ~uintptr_t(0)) return;
        if (PhysRigidBody* linked = LinkedBody(context.world, t)) other = linked;
        if (other == b) return;
    }

    const PhysTransform bFrame = b->GetTransform(), oFrame = other->GetTransform();
    PhysConstraint* data = nullptr;
    if (constraintType == kConstraintBallAndSocket) {
        data = PhysConstraint::CreateBallAndSocket();
        data->SetInBodySpace(Vec3FromVec4(LocalPoint(b, pivot)), Vec3FromVec4(LocalPoint(other, pivot)));
    } else if (constraintType == kConstraintLimitedHinge) {
        const Vec4 axis = Rotate(t->GetRotation(), climbing ? hingeAxis : V4(0.0f, 0.0f, 1.0f));
        data = PhysConstraint::CreateLimitedHinge();
        data->SetInWorldSpace(bFrame, oFrame, Vec3FromVec4(pivot), Vec3FromVec4(Normalised(axis)));
        data->SetAngularLimits(climbing ? hingeMinAngle : -kCustomHingeLimit, climbing ? hingeMaxAngle : kCustomHingeLimit);
    } else if (climbing && constraintType == kConstraintPrismatic && distance > 0.0f) {
        data = PhysConstraint::CreatePrismatic();
        data->SetInWorldSpace(bFrame, oFrame, Vec3FromVec4(bCentre), Vec3FromVec4(Scale(d, 1.0f / distance)));
    }
    if (!data) return;
    if (breakable) {
        PhysBreakableConstraint* wrapper = PhysBreakableConstraint::Create(data);
        data->Release();
        data = wrapper;
        wrapper->SetThreshold(breakThreshold);
        wrapper->SetRemoveWhenBroken(true);
        if (climbing) {
            breakListener = new hkABIClimbBreakConstraintListener;
            wrapper->SetListener(breakListener);
        }
    }
    constraint = PhysConstraintInstance::Create(b, other, data, 1);
    data->Release();
    if (!constraint) return;
    context.world->AddConstraint(constraint);
    if (climbing) target->holderBone = uint8_t(constrainedBone & 0xff);
}

void hkABIClimbConstrainRigidBodyModifier::Activate(const BhvContext& context) {
    if (!BeginActivation(context)) return;
    timeSinceActivate = 0.0f;
    releaseRequested = released = false;
    MakeConstraint(context, true);
}

bool hkABIClimbConstrainRigidBodyModifier::ReleaseDue(const BhvContext& context) const {
    if (releaseRequested) return true;
    if (breakListener && breakListener->broken && releaseEvent != -1) return true;
    if (timeSinceActivate <= kWaterExitDelay || !context.character || !context.character->Behavior()) return false;
    const char* names[BhvGraph::kMaxActiveNodeNames];
    const int32_t count = context.character->Behavior()->GetActiveNodeNames(names, BhvGraph::kMaxActiveNodeNames, nullptr);
    for (int32_t i = 0; i < count; ++i)
        if (names[i] && std::strcmp(names[i], kWaterExitNode) == 0) return true;
    return false;
}

void hkABIClimbConstrainRigidBodyModifier::Update(const BhvContext& context, float timestep) {
    // A release happens once per activation: the constraint is not made again until the next one.
    if (!released && ReleaseDue(context)) {
        released = true;
        DropConstraint();
        RaiseBehaviourEvent(context, releaseEvent, releaseEventPayload);
    }
    timeSinceActivate += timestep;
}

void hkABIClimbConstrainRigidBodyModifier::Deactivate(const BhvContext& context) {
    (void)context;
    DropConstraint();
}

void hkABIClimbConstrainRigidBodyModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    MakeConstraint(context, true);
    if (!constraint || angleCheckBone < 0) return;
    if (hkABIBehavUtils::heldBodyBeyondAngle(context, output, angleCheckBone, constraint->BodyA(), angleCheckOffset,
                                             angleReference, maxAngle))
        releaseRequested = true;
}

std::string hkABIClimbConstrainRigidBodyModifier::CheckLoadedFields(const BhvContext& context) const {
    return CheckFields(context, true);
}

// --- Moving a bone toward the target ---

std::string hkABIMoveBoneTowardTargetFields::CheckFields(const BhvContext& context) const {
    if (usePose) {
        const int32_t bones = AnimationBones(context);
        if (poseBone < 0 || poseBone >= bones) return BoneOutside("poseBone", poseBone, bones, "animation skeleton");
        return {};
    }
    const int32_t bones = hkABIBehavUtils::ragdollBoneCount(context);
    if (movedBone < 0 || movedBone >= bones) return BoneOutside("movedBone", movedBone, bones, "ragdoll");
    return {};
}

void hkABIMoveBoneTowardTargetFields::ActivateMove() {
    timeSinceActivate = pendingTime = 0.0f;
    cachedBody = nullptr;
    currentPoint = startPoint;
    movedTransform = BhvQsTransform{};
    endEventSent = false;
}

void hkABIMoveBoneTowardTargetFields::UpdateMove(const BhvContext& context, float timestep, bool emptyQueueFirst) {
    pendingTime += timestep;
    if (endEventSent || !(timeSinceActivate > duration) || endEvent == -1) return;
    endEventSent = true;
    if (emptyQueueFirst) RaiseBehaviourEvent(context, endEvent, endEventPayload);
    else QueueBehaviourEvent(context, endEvent, endEventPayload);
}

void hkABIMoveBoneTowardTargetFields::ModifyMove(const BhvContext& context, BhvGeneratorOutput& output) {
    if (timeSinceActivate > duration || !(pendingTime > 0.0f)) return;
    if (!cachedBody && target && target->rigidBody) {
        cachedBody = target->rigidBody;
        if (moveTargetMode == 2) localTargetPoint = target->localHitPosition;
        else if (moveTargetMode == 3) localTargetPoint = target->localChildCentre;
        if (moveFlags & 2) targetNormal = target->localNormal;
    }
    if (cachedBody && usePose) {
        Vec4 point = moveTargetMode == 0   ? V4(cachedBody->GetPosition())
                     : moveTargetMode == 1 ? CentreOfMass(cachedBody)
                                           : WorldPoint(cachedBody, localTargetPoint);
        if (extrapolateTarget)
            point = Add(point, Scale(V4(cachedBody->GetLinearVelocity()), duration - timeSinceActivate));
        const int32_t count = hkABIBehavUtils::animationBoneCount(context, output);
        BhvScratchPose pose(count);
        if (hkABIBehavUtils::computeModelPose(context, output, pose.Bones(), count) > poseBone && poseBone >= 0) {
            const BhvQsTransform bone =
                BhvCompose(hkABIBehavUtils::getWorldFromModel(context, output), pose.Bones()[poseBone]);
            BhvQsTransform goal = bone;
            goal.translation = Vec4{point.x, point.y, point.z, bone.translation.w};
            if (moveFlags & 2)
                goal.rotation = AlignAxis(goal.rotation, alignAxis, Rotate(cachedBody->GetRotation(), targetNormal), 1.0f);
            if (moveFlags & 4) {
                Vec4 forward, right, up;
                hkABIBehavUtils::getModelAxes(context, forward, right, up);
                goal.rotation = AlignAxis(goal.rotation, forward, facingAxis, 1.0f);
            }
            const float blend = duration > 0.0f ? std::min(1.0f, (timeSinceActivate + pendingTime) / duration) : 1.0f;
            movedTransform = BhvBlend(bone, goal, blend);
            currentPoint = movedTransform.translation;
        }
    }
    timeSinceActivate += pendingTime;
    pendingTime = 0.0f;
}

void hkABIClimbMoveBoneTowardTargetModifier::Activate(const BhvContext& context) {
    if (BeginActivation(context)) ActivateMove();
}
void hkABIClimbMoveBoneTowardTargetModifier::Update(const BhvContext& context, float timestep) {
    UpdateMove(context, timestep, true);
}
void hkABIClimbMoveBoneTowardTargetModifier::Deactivate(const BhvContext& context) { (void)context; }
void hkABIClimbMoveBoneTowardTargetModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    ModifyMove(context, output);
}
std::string hkABIClimbMoveBoneTowardTargetModifier::CheckLoadedFields(const BhvContext& context) const {
    return CheckFields(context);
}

// --- Reaching toward the target ---

std::string hkABIReachTowardTargetFields::CheckFields() const {
    for (int i = 0; i < 2; ++i)
        if (handIndices[i] < 0 || handIndices[i] >= BhvGeneratorOutput::kHandCount)
            return "handIndices[" + std::to_string(i) + "] " + std::to_string(handIndices[i]) +
                   " names no hand (0 or 1)";
    return {};
}

void hkABIReachTowardTargetFields::Reach(const BhvContext& context, BhvGeneratorOutput& output, bool climbing) {
    const float step = pendingTime;
    pendingTime = 0.0f;
    CharacterController* c = hkABIBehavUtils::getController(context);
    PhysRigidBody* t = target ? target->rigidBody : nullptr;
    if (!t) {
        if (latchOnLoss) latched = true;
        if (releasing && !currentBody) return;
        releasing = true;
    } else if (!latched) {
        releasing = false;
        if (currentBody && currentBody != t) changingBody = true;
        currentBody = t;
    }
    if (!currentBody || !c) return;

    const int32_t count = hkABIBehavUtils::animationBoneCount(context, output);
    BhvScratchPose pose(count);
    if (hkABIBehavUtils::computeModelPose(context, output, pose.Bones(), count) != count || count == 0) return;
    const auto modelPosition = [&](int16_t bone) {
        return bone >= 0 && bone < count ? pose.Bones()[bone].translation : V4(0.0f, 0.0f, 0.0f);
    };
    const Vec4 h0 = modelPosition(c->handBones[handIndices[0]]);
    const Vec4 h1 = modelPosition(c->handBones[handIndices[1]]);
    const Vec4 middle = Scale(Add(h0, h1), 0.5f);
    const Vec4 across = Normalised(Sub(h1, h0));

    const BhvQsTransform worldFromModel = hkABIBehavUtils::getWorldFromModel(context, output);
    Vec4 p = TransformPoint(worldFromModel, reachPoint);
    const Vec4 bodyPosition = V4(currentBody->GetPosition());
    if (changingBody) {
        if (!releasing) {
            const Vec4 left = Sub(bodyPosition, p);
            const float remaining = Length(left);
            const float most = followSpeed * step;
            p = remaining > most && remaining > 0.0f ? Add(p, Scale(left, most / remaining)) : bodyPosition;
            const Vec4 rest = Sub(bodyPosition, p);
            if (Length(rest) < kReachSettled ||
                (std::fabs(rest.x) <= kReachSettled && std::fabs(rest.y) <= kReachSettled && std::fabs(rest.z) <= kReachSettled)) {
                changingBody = false;
                p = bodyPosition;
            }
        }
    } else if (!releasing) {
        p = bodyPosition;
    }
    reachPoint = InverseTransformPoint(worldFromModel, p);

    const Vec4 e = Sub(reachPoint, middle);
    const float length = Length(e);
    const float reach = alwaysFullReach || length >= maxReach ? maxReach : length;
    const Vec4 r = length > 0.0f ? Scale(e, reach / length) : V4(0.0f, 0.0f, 0.0f);

    if (!releasing)
        reachWeight = climbing && fixedWeight > 0.0f ? fixedWeight : std::min(1.0f, reachWeight + blendInRate * step);
    else
        reachWeight = std::max(0.0f, reachWeight - blendOutRate * step);

    bool wrote = false;
    for (int i = 0; i < 2; ++i) {
        if (!handEnabled[i]) continue;
        const float side = (i == 0 ? -0.5f : 0.5f) * handSeparation;
        Vec4 goal = Add(Add(middle, r), Scale(across, side));
        if (climbing && keepHandPositions) {
            const Vec4 kept = modelPosition(c->handKeepBones[handIndices[i]]);
            goal.x = kept.x;
            goal.y = kept.y;
        }
        const int32_t hand = handIndices[i];
        BhvHandIkControlData& data = output.HandIk(hand);
        data.targetPosition = TransformPoint(worldFromModel, goal);
        data.targetRotation = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
        data.targetNormal = V4(0.0f, 0.0f, 0.0f);
        data.positionOnFraction = 1.0f;
        data.normalOnFraction = 0.0f;
        data.fadeInDuration = 0.0f;
        data.fadeOutDuration = ikFadeOutDuration;
        // The reach's weight is the hand's share of the hand IK.
        output.HandIkOnFraction(hand) = reachWeight;
        wrote = true;
    }
    if (wrote) output.MarkWritten(BhvGeneratorOutput::kTrackHandIkControls, 1.0f);
    if (releasing && reachWeight == 0.0f) currentBody = nullptr;
}

void hkABIReachTowardTargetFields::ActivateReach() {
    currentBody = nullptr;
    latched = changingBody = false;
    reachPoint = V4(0.0f, 0.0f, 0.0f);
    reachWeight = pendingTime = 0.0f;
}

void hkABIClimbReachTowardTargetModifier::Activate(const BhvContext& context) {
    if (BeginActivation(context)) ActivateReach();
}
void hkABIClimbReachTowardTargetModifier::Update(const BhvContext& context, float timestep) {
    (void)context;
    pendingTime += timestep;
}
void hkABIClimbReachTowardTargetModifier::Deactivate(const BhvContext& context) { (void)context; }
void hkABIClimbReachTowardTargetModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    Reach(context, output, true);
}
std::string hkABIClimbReachTowardTargetModifier::CheckLoadedFields(const BhvContext& context) const {
    (void)context;
    return CheckFields();
}
