#include "platform/behaviour/bhv_ragdoll.h"

#include <algorithm>
#include <cmath>

#include "app/core/console.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

namespace {

// The body's centre in its bone's frame: the physics body's origin is its centre of mass.
Vec3 BodyCentre(const BhvRagdollBody& d) {
    if (d.shapeType == kBhvRagdollShapeCapsule) return Vec3Scale(Vec3Add(Vec3FromVec4(d.vertexA), Vec3FromVec4(d.vertexB)), 0.5f);
    return Vec3FromVec4(d.vertexA);
}

PhysShape* MakeShape(const BhvRagdollBody& d, const Vec3& centre) {
    switch (d.shapeType) {
    case kBhvRagdollShapeSphere:
        return PhysCreateSphere(d.radius);
    case kBhvRagdollShapeBox:
        return PhysCreateBox(Vec3FromVec4(d.halfExtents), d.radius);
    case kBhvRagdollShapeCapsule:
        return PhysCreateCapsule(Vec3Sub(Vec3FromVec4(d.vertexA), centre), Vec3Sub(Vec3FromVec4(d.vertexB), centre), d.radius);
    default:
        return nullptr;
    }
}

// A constraint with the settings of another; its motors are the other's or clones of them.
PhysConstraint* CopyConstraintData(PhysConstraint* src, bool cloneMotors) {
    PhysConstraint* c = nullptr;
    switch (src->Kind()) {
    case kPhysConstraintBallAndSocket: c = PhysConstraint::CreateBallAndSocket(); break;
    case kPhysConstraintLimitedHinge: c = PhysConstraint::CreateLimitedHinge(); break;
    case kPhysConstraintRagdoll: c = PhysConstraint::CreateRagdoll(); break;
    case kPhysConstraintPrismatic: c = PhysConstraint::CreatePrismatic(); break;
    default:
        src->AddRef();  // a breakable wrapper is shared as it is
        return src;
    }
    c->SetInBodySpace(src->PivotA(), src->PivotB(), src->AxisA(), src->AxisB(), src->PerpendicularA(),
                      src->PerpendicularB());
    c->SetAngularLimits(src->GetMinLimit(), src->GetMaxLimit());
    c->SetConeAngle(src->GetConeAngle());
    c->SetPlaneLimits(src->GetPlaneMin(), src->GetPlaneMax());
    c->SetMaxFrictionTorque(src->GetMaxFrictionTorque());
    c->SetMotorEnabled(src->IsMotorEnabled());
    c->SetMotorTargetAngle(src->GetMotorTargetAngle());
    c->SetMotorTargetRotation(src->GetMotorTargetRotation());
    for (int slot = 0; slot < kPhysMotorSlots; ++slot) {
        PhysConstraintMotor* m = src->GetMotor(slot);
        if (!m) continue;
        if (cloneMotors) {
            PhysConstraintMotor* own = m->Clone();
            c->SetMotor(slot, own);
            own->Release();
        } else {
            c->SetMotor(slot, m);
        }
    }
    return c;
}

}  // namespace

// --- Descriptions ------------------------------------------------------------------------------

void BhvRagdollBody::Describe(BhvFieldVisitor& v) {
    v.Int32("shapeType", shapeType);
    v.Vector("vertexA", vertexA);
    v.Vector("vertexB", vertexB);
    v.Vector("halfExtents", halfExtents);
    v.Float("radius", radius);
    v.Float("mass", mass);
    v.Float("friction", friction);
    v.Float("restitution", restitution);
    v.Float("linearDamping", linearDamping);
    v.Float("angularDamping", angularDamping);
    v.Float("maxLinearVelocity", maxLinearVelocity);
    v.Float("maxAngularVelocity", maxAngularVelocity);
    v.Int32("motionType", motionType);
    v.Int32("quality", quality);
    v.Int32("collisionFilterInfo", collisionFilterInfo);
}

void BhvRagdollConstraint::Describe(BhvFieldVisitor& v) {
    v.Int32("type", type);
    v.Vector("pivotA", pivotA);
    v.Vector("pivotB", pivotB);
    v.Vector("axisA", axisA);
    v.Vector("axisB", axisB);
    v.Vector("perpendicularA", perpendicularA);
    v.Vector("perpendicularB", perpendicularB);
    v.Float("minLimit", minLimit);
    v.Float("maxLimit", maxLimit);
    v.Float("coneAngle", coneAngle);
    v.Float("planeMin", planeMin);
    v.Float("planeMax", planeMax);
    v.Float("maxFrictionTorque", maxFrictionTorque);
    v.Float("motorTau", motorTau);
    v.Float("motorProportionalRecoveryVelocity", motorProportionalRecoveryVelocity);
    v.Float("motorConstantRecoveryVelocity", motorConstantRecoveryVelocity);
    v.Float("motorMaxForce", motorMaxForce);
}

// --- Instance ----------------------------------------------------------------------------------

BhvRagdollInstance::~BhvRagdollInstance() { Drop(); }

void BhvRagdollInstance::Describe(BhvFieldVisitor& v) {
    BhvObject::Describe(v);
    v.Ref("skeleton", skeleton);
    v.Int32Array("boneToRigidBodyMap", boneToRigidBodyMap);
    v.RecordArray("bodies", bodies);
    v.RecordArray("constraints", constraints);
}

void BhvRagdollInstance::Finish() {
    Drop();
    m_buildFailed = false;
    Build();
}

void BhvRagdollInstance::Cleanup() { Drop(); }

void BhvRagdollInstance::Drop() {
    RemoveFromWorld();
    for (PhysConstraintInstance* c : m_constraints) c->Release();
    for (PhysRigidBody* b : m_bodies) b->Release();
    m_constraints.clear();
    m_bodies.clear();
    m_bodyToBone.clear();
    m_parentBody.clear();
    m_offsets.clear();
}

int BhvRagdollInstance::Build() {
    if (IsBuilt()) return 1;
    if (m_buildFailed) return 0;
    auto refuse = [this](const char* why) {
        ConsolePrint("Ragdoll refused: %s\n", why);
        m_buildFailed = true;
        Drop();
        return 0;
    };
    if (!skeleton && bodies.empty()) return 0;  // an empty ragdoll: nothing to build
    if (!skeleton || !skeleton->IsValid()) return refuse("no valid skeleton");
    const int32_t boneCount = skeleton->BoneCount();
    const int32_t bodyCount = int32_t(bodies.size());
    if (int32_t(boneToRigidBodyMap.size()) != boneCount) return refuse("the bone-to-body map does not match the skeleton");
    if (bodyCount == 0) return refuse("no bodies");
    if (int32_t(constraints.size()) != bodyCount - 1) return refuse("there must be one constraint for every body but the first");

    m_bodyToBone.assign(size_t(bodyCount), -1);
    for (int32_t bone = 0; bone < boneCount; ++bone) {
        int32_t body = boneToRigidBodyMap[size_t(bone)];
        if (body < -1 || body >= bodyCount) return refuse("a bone maps to a body that does not exist");
        if (body >= 0 && m_bodyToBone[size_t(body)] < 0) m_bodyToBone[size_t(body)] = bone;
    }
    m_parentBody.assign(size_t(bodyCount), -1);
    for (int32_t body = 0; body < bodyCount; ++body) {
        int32_t bone = m_bodyToBone[size_t(body)];
        if (bone < 0) return refuse("a body has no bone");
        int32_t up = skeleton->parentIndices[size_t(bone)];
        while (up >= 0 && boneToRigidBodyMap[size_t(up)] < 0) up = skeleton->parentIndices[size_t(up)];
        int32_t parent = up >= 0 ? boneToRigidBodyMap[size_t(up)] : -1;
        if (body == 0 && parent >= 0) return refuse("the first body is not the root");
        if (body > 0 && parent < 0) return refuse("a body other than the first has no parent body");
        m_parentBody[size_t(body)] = parent;
    }
    for (const BhvRagdollConstraint& c : constraints)
        if (c.type != kPhysConstraintLimitedHinge && c.type != kPhysConstraintRagdoll &&
            c.type != kPhysConstraintBallAndSocket)
            return refuse("a constraint of an unknown type");

    // Model space of the reference pose; the bodies start there at the identity world-from-model.
    std::vector<BhvQsTransform> model(static_cast<size_t>(boneCount));
    for (int32_t bone = 0; bone < boneCount; ++bone) {
        int32_t parent = skeleton->parentIndices[size_t(bone)];
        const BhvQsTransform& local = skeleton->referencePose[size_t(bone)];
        model[size_t(bone)] = parent < 0 ? local : BhvCompose(model[size_t(parent)], local);
    }

    m_offsets.resize(size_t(bodyCount));
    for (int32_t body = 0; body < bodyCount; ++body) {
        const BhvRagdollBody& d = bodies[size_t(body)];
        Vec3 centre = BodyCentre(d);
        m_offsets[size_t(body)] = centre;
        PhysShape* shape = MakeShape(d, centre);
        if (!shape) return refuse("a body's shape could not be made");
        const BhvQsTransform& bone = model[size_t(m_bodyToBone[size_t(body)])];
        PhysBodyDesc desc;
        desc.shape = shape;
        desc.motion = d.motionType;
        desc.position = BhvTransformPoint(bone, centre);
        desc.rotation = BhvQuatNormalize(bone.rotation);
        desc.mass = d.mass;
        desc.friction = d.friction;
        desc.restitution = d.restitution;
        desc.linearDamping = d.linearDamping;
        desc.angularDamping = d.angularDamping;
        desc.quality = d.quality;
        desc.maxLinearVelocity = d.maxLinearVelocity;
        desc.maxAngularVelocity = d.maxAngularVelocity;
        desc.filterInfo = uint32_t(d.collisionFilterInfo);
        PhysRigidBody* rb = PhysRigidBody::Create(desc);
        shape->Release();
        if (!rb) return refuse("a body could not be made");
        m_bodies.push_back(rb);
    }

    for (int32_t i = 0; i + 1 < bodyCount; ++i) {
        const BhvRagdollConstraint& d = constraints[size_t(i)];
        int32_t child = i + 1, parent = m_parentBody[size_t(child)];
        PhysConstraint* c = d.type == kPhysConstraintLimitedHinge ? PhysConstraint::CreateLimitedHinge()
                            : d.type == kPhysConstraintRagdoll    ? PhysConstraint::CreateRagdoll()
                                                                  : PhysConstraint::CreateBallAndSocket();
        // Pivots are given in the bones' frames; the bodies' origins sit at their centres.
        c->SetInBodySpace(Vec3Sub(Vec3FromVec4(d.pivotA), m_offsets[size_t(parent)]),
                          Vec3Sub(Vec3FromVec4(d.pivotB), m_offsets[size_t(child)]), Vec3FromVec4(d.axisA), Vec3FromVec4(d.axisB),
                          Vec3FromVec4(d.perpendicularA), Vec3FromVec4(d.perpendicularB));
        c->SetAngularLimits(d.minLimit, d.maxLimit);
        c->SetConeAngle(d.coneAngle);
        c->SetPlaneLimits(d.planeMin, d.planeMax);
        c->SetMaxFrictionTorque(d.maxFrictionTorque);
        int slots = d.type == kPhysConstraintRagdoll ? kPhysMotorSlots : d.type == kPhysConstraintLimitedHinge ? 1 : 0;
        for (int slot = 0; slot < slots; ++slot) {
            PhysConstraintMotor* m = PhysConstraintMotor::Create();
            m->tau = d.motorTau;
            m->proportionalRecoveryVelocity = d.motorProportionalRecoveryVelocity;
            m->constantRecoveryVelocity = d.motorConstantRecoveryVelocity;
            m->maxForce = d.motorMaxForce;
            c->SetMotor(slot, m);
            m->Release();
        }
        PhysConstraintInstance* instance =
            PhysConstraintInstance::Create(m_bodies[size_t(parent)], m_bodies[size_t(child)], c);
        c->Release();
        if (!instance) return refuse("a constraint could not be made");
        m_constraints.push_back(instance);
    }
    return 1;
}

int32_t BhvRagdollInstance::RigidBodyCount() {
    Build();
    return int32_t(m_bodies.size());
}

PhysRigidBody* BhvRagdollInstance::RigidBody(int32_t body) {
    Build();
    return body >= 0 && body < int32_t(m_bodies.size()) ? m_bodies[size_t(body)] : nullptr;
}

const std::vector<PhysRigidBody*>& BhvRagdollInstance::RigidBodies() {
    Build();
    return m_bodies;
}

int32_t BhvRagdollInstance::BodyIndexOfBone(int32_t bone) const {
    return bone >= 0 && bone < int32_t(boneToRigidBodyMap.size()) ? boneToRigidBodyMap[size_t(bone)] : -1;
}

PhysRigidBody* BhvRagdollInstance::BodyOfBone(int32_t bone) { return RigidBody(BodyIndexOfBone(bone)); }

int32_t BhvRagdollInstance::BoneOfBody(int32_t body) const {
    return body >= 0 && body < int32_t(m_bodyToBone.size()) ? m_bodyToBone[size_t(body)] : -1;
}

int32_t BhvRagdollInstance::ParentBody(int32_t body) const {
    return body >= 0 && body < int32_t(m_parentBody.size()) ? m_parentBody[size_t(body)] : -1;
}

int32_t BhvRagdollInstance::ConstraintCount() {
    Build();
    return int32_t(m_constraints.size());
}

PhysConstraintInstance* BhvRagdollInstance::ConstraintInstance(int32_t i) {
    Build();
    return i >= 0 && i < int32_t(m_constraints.size()) ? m_constraints[size_t(i)] : nullptr;
}

int BhvRagdollInstance::AddToWorld(PhysWorld* world, bool updateFilter) {
    if (!world || m_world || !Build()) return 0;
    world->AddBodies(m_bodies.data(), int(m_bodies.size()));
    for (PhysConstraintInstance* c : m_constraints) world->AddConstraint(c);
    if (updateFilter)
        for (PhysRigidBody* b : m_bodies) world->UpdateCollisionFilterOnEntity(b);
    m_world = world;
    return 1;
}

int BhvRagdollInstance::RemoveFromWorld() {
    if (!m_world) return 0;
    for (size_t i = m_constraints.size(); i-- > 0;)
        if (m_constraints[i]->World() == m_world) m_world->RemoveConstraint(m_constraints[i]);
    for (size_t i = m_bodies.size(); i-- > 0;)
        if (m_bodies[i]->World() == m_world) m_world->RemoveBody(m_bodies[i]);
    m_world = nullptr;
    return 1;
}

BhvRagdollInstance* BhvRagdollInstance::Clone(CloneMode mode) const {
    auto* c = new BhvRagdollInstance();
    c->skeleton = skeleton;
    c->boneToRigidBodyMap = boneToRigidBodyMap;
    c->bodies = bodies;
    c->constraints = constraints;
    if (!IsBuilt()) return c;  // it builds on first use
    c->m_bodyToBone = m_bodyToBone;
    c->m_parentBody = m_parentBody;
    c->m_offsets = m_offsets;
    for (size_t i = 0; i < m_bodies.size(); ++i) {
        const PhysRigidBody* src = m_bodies[i];
        const BhvRagdollBody& d = bodies[i];
        PhysBodyDesc desc;
        desc.shape = src->Shape();
        desc.motion = src->GetMotionType();
        desc.position = src->GetPosition();
        desc.rotation = src->GetRotation();
        desc.mass = src->GetMass();
        desc.friction = src->GetFriction();
        desc.restitution = src->GetRestitution();
        desc.linearDamping = d.linearDamping;
        desc.angularDamping = d.angularDamping;
        desc.quality = src->GetQuality();
        desc.maxLinearVelocity = src->GetMaxLinearVelocity();
        desc.maxAngularVelocity = src->GetMaxAngularVelocity();
        desc.filterInfo = src->GetCollisionFilterInfo();
        desc.userData = src->GetUserData();
        PhysRigidBody* rb = PhysRigidBody::Create(desc);
        if (!rb) {
            ConsolePrint("Ragdoll clone failed: a body could not be made\n");
            c->RemoveReference();
            return nullptr;
        }
        rb->SetLinearVelocity(src->GetLinearVelocity());
        rb->SetAngularVelocity(src->GetAngularVelocity());
        c->m_bodies.push_back(rb);
    }
    for (size_t i = 0; i < m_constraints.size(); ++i) {
        const PhysConstraintInstance* src = m_constraints[i];
        PhysConstraint* data = src->Constraint();
        if (mode == CLONE_SHALLOW)
            data->AddRef();
        else
            data = CopyConstraintData(data, mode == CLONE_DATAS_WITH_MOTORS);
        int32_t child = int32_t(i) + 1;
        PhysConstraintInstance* instance = PhysConstraintInstance::Create(
            c->m_bodies[size_t(m_parentBody[size_t(child)])], c->m_bodies[size_t(child)], data, src->GetPriority());
        data->Release();
        instance->SetUserData(src->GetUserData());
        c->m_constraints.push_back(instance);
    }
    return c;
}

void BhvRagdollInstance::GetPoseModelSpace(BhvQsTransform* out, const BhvQsTransform& worldFromModel) {
    if (!Build() || !out) return;
    const int32_t boneCount = skeleton->BoneCount();
    for (int32_t bone = 0; bone < boneCount; ++bone) {
        int32_t body = boneToRigidBodyMap[size_t(bone)];
        if (body >= 0) {
            const PhysRigidBody* rb = m_bodies[size_t(body)];
            BhvQsTransform world;
            world.rotation = rb->GetRotation();
            Vec3 shift = PhysRotate(world.rotation, m_offsets[size_t(body)]);
            world.translation = Vec4FromVec3(Vec3Sub(rb->GetPosition(), shift));
            out[bone] = BhvComposeInverse(worldFromModel, world);
            out[bone].scale = Vec4{1, 1, 1, 0};
        } else {
            int32_t parent = skeleton->parentIndices[size_t(bone)];
            const BhvQsTransform& local = skeleton->referencePose[size_t(bone)];
            out[bone] = parent < 0 ? local : BhvCompose(out[parent], local);
        }
    }
}

void BhvRagdollInstance::GetPoseWorldSpace(BhvQsTransform* out) { GetPoseModelSpace(out, BhvIdentityTransform()); }

void BhvRagdollInstance::SetPoseModelSpace(const BhvQsTransform* pose, const BhvQsTransform& worldFromModel) {
    if (!Build() || !pose) return;
    const Vec3 zero = MakeVec3(0, 0, 0);
    for (size_t body = 0; body < m_bodies.size(); ++body) {
        BhvQsTransform world = BhvCompose(worldFromModel, pose[m_bodyToBone[body]]);
        PhysTransform t;
        t.rotation = BhvQuatNormalize(world.rotation);
        t.position = Vec3Add(Vec3FromVec4(world.translation), PhysRotate(t.rotation, m_offsets[body]));
        PhysRigidBody* rb = m_bodies[body];
        rb->SetTransform(t);
        rb->SetLinearVelocity(zero);
        rb->SetAngularVelocity(zero);
    }
}

void BhvRagdollInstance::SetPoseWorldSpace(const BhvQsTransform* pose) { SetPoseModelSpace(pose, BhvIdentityTransform()); }

void BhvRagdollInstance::ScaleConstraintLimits(float factor) {
    if (!Build() || !(factor > 0.0f) || !std::isfinite(factor)) return;
    // Breadth first from the root body, so parents come before their children.
    std::vector<int32_t> order{0};
    for (size_t k = 0; k < order.size(); ++k)
        for (int32_t body = 1; body < int32_t(m_bodies.size()); ++body)
            if (m_parentBody[size_t(body)] == order[k]) order.push_back(body);
    for (int32_t body : order) {
        if (body == 0) continue;
        PhysConstraint* c = m_constraints[size_t(body - 1)]->Constraint();
        if (c->Kind() == kPhysConstraintLimitedHinge) {
            c->SetAngularLimits(FloatClamp(c->GetMinLimit() * factor, -kPi, kPi), FloatClamp(c->GetMaxLimit() * factor, -kPi, kPi));
        } else if (c->Kind() == kPhysConstraintRagdoll) {
            c->SetTwistLimits(FloatClamp(c->GetMinLimit() * factor, -kPi, kPi), FloatClamp(c->GetMaxLimit() * factor, -kPi, kPi));
            c->SetConeAngle(FloatClamp(c->GetConeAngle() * factor, 0.0f, kPi));
            c->SetPlaneLimits(FloatClamp(c->GetPlaneMin() * factor, -0.5f * kPi, 0.5f * kPi),
                              FloatClamp(c->GetPlaneMax() * factor, -0.5f * kPi, 0.5f * kPi));
        }
    }
}

// --- Driver ------------------------------------------------------------------------------------

namespace {

// The rotation of a constraint frame (main axis, perpendicular, their cross) in its body.
Vec4 FrameRotation(const Vec3& axis, const Vec3& perpendicular) {
    return PhysRotationFromAxes(axis, perpendicular, Vec3Cross(axis, perpendicular));
}

bool TrackOn(const BhvGeneratorOutput& output, int32_t track) {
    return output.IsWritten(track) && output.Header(track).onFraction > 0.0f;
}

}  // namespace

void BhvRagdollDriver::SetRagdoll(BhvRagdollInstance* ragdoll) {
    m_ragdoll = BhvRef<BhvRagdollInstance>::Share(ragdoll);
    m_mode = kModeOff;
    m_blendTime = 0.0f;
    const int32_t n = ragdoll ? ragdoll->BoneCount() : 0;
    m_ragdollTarget = ragdoll ? BhvPose(ragdoll->Skeleton()) : BhvPose();
    m_ragdollScratch = ragdoll ? BhvPose(ragdoll->Skeleton()) : BhvPose();
    m_targetWorld.assign(size_t(n), BhvIdentityTransform());
    m_current.assign(size_t(n), BhvIdentityTransform());
    m_preGeneratePose.assign(size_t(n), BhvIdentityTransform());
    m_keyframed.assign(size_t(n), 0);
    m_simulated.assign(size_t(n), 0);
    if (ragdoll && ragdoll->Build()) ragdoll->GetPoseModelSpace(m_preGeneratePose.data(), BhvIdentityTransform());
}

void BhvRagdollDriver::SetSkeletons(const BhvSkeleton* animationSkeleton, const BhvSkeletonMapper* animationToRagdoll,
                                    const BhvSkeletonMapper* ragdollToAnimation) {
    if (animationSkeleton != m_animationSkeleton) {
        m_animationPose = animationSkeleton ? BhvPose(animationSkeleton) : BhvPose();
        m_preGenerateOnAnimation.assign(size_t(animationSkeleton ? animationSkeleton->BoneCount() : 0),
                                        BhvIdentityTransform());
    }
    m_animationSkeleton = animationSkeleton;
    m_animationToRagdoll = animationToRagdoll;
    m_ragdollToAnimation = ragdollToAnimation;
    // Mapped bones are written parent first, so each one's children move with it.
    m_mapBackOrder.clear();
    if (ragdollToAnimation) {
        for (size_t i = 0; i < ragdollToAnimation->pairs.size(); ++i) m_mapBackOrder.push_back(int32_t(i));
        std::stable_sort(m_mapBackOrder.begin(), m_mapBackOrder.end(), [ragdollToAnimation](int32_t a, int32_t b) {
            return ragdollToAnimation->pairs[size_t(a)].boneB < ragdollToAnimation->pairs[size_t(b)].boneB;
        });
    }
}

void BhvRagdollDriver::Reset() {
    m_mode = kModeOff;
    m_blendTime = 0.0f;
    ReleaseMotors();
}

const BhvQsTransform* BhvRagdollDriver::RagdollPoseOnAnimation() const {
    return m_preGenerateOnAnimation.empty() ? nullptr : m_preGenerateOnAnimation.data();
}

bool BhvRagdollDriver::IsBoneSimulated(int32_t ragdollBone) const {
    return ragdollBone >= 0 && ragdollBone < int32_t(m_simulated.size()) && m_simulated[size_t(ragdollBone)] != 0;
}

void BhvRagdollDriver::PreGenerate(const BhvQsTransform& worldFromModel) {
    BhvRagdollInstance* rag = m_ragdoll.Get();
    if (!rag || !rag->Build()) return;
    rag->GetPoseModelSpace(m_preGeneratePose.data(), worldFromModel);
    if (m_ragdollToAnimation && m_animationSkeleton) {
        m_ragdollScratch.SetModelPose(m_preGeneratePose.data(), int32_t(m_preGeneratePose.size()));
        m_ragdollToAnimation->MapPose(m_ragdollScratch, m_animationPose);
        const std::vector<BhvQsTransform>& model = m_animationPose.ModelPose();
        std::copy(model.begin(), model.end(), m_preGenerateOnAnimation.begin());
    }
}

void BhvRagdollDriver::ComputeTargets(const BhvGeneratorOutput& output) {
    const int32_t n = int32_t(m_targetWorld.size());
    const int32_t poseBones = output.PoseBoneCount();
    if (m_animationToRagdoll && m_animationSkeleton && poseBones == m_animationSkeleton->BoneCount()) {
        m_animationPose.SetLocalPose(output.Pose(), poseBones);
        m_animationToRagdoll->MapPose(m_animationPose, m_ragdollTarget);
    } else if (poseBones == n) {
        m_ragdollTarget.SetLocalPose(output.Pose(), n);
    } else {
        m_ragdollTarget.SetToReferencePose();
    }
    const BhvQsTransform& worldFromModel = output.WorldFromModel();
    for (int32_t bone = 0; bone < n; ++bone)
        m_targetWorld[size_t(bone)] = BhvCompose(worldFromModel, m_ragdollTarget.ModelBone(bone));
}

void BhvRagdollDriver::DriveToPose(float timestep, const BhvGeneratorOutput& output) {
    BhvRagdollInstance* rag = m_ragdoll.Get();
    if (!rag || !rag->IsInWorld() || !(timestep > 0.0f)) {
        m_mode = kModeOff;
        return;
    }
    ComputeTargets(output);
    const int32_t n = int32_t(m_targetWorld.size());

    const bool powered = TrackOn(output, BhvGeneratorOutput::kTrackPoweredRagdollControls);
    const bool rigid = TrackOn(output, BhvGeneratorOutput::kTrackRigidBodyRagdollControls);
    Mode mode = kModeFree;
    if (powered && (!rigid || output.Header(BhvGeneratorOutput::kTrackPoweredRagdollControls).onFraction >=
                                  output.Header(BhvGeneratorOutput::kTrackRigidBodyRagdollControls).onFraction))
        mode = kModePowered;
    else if (rigid)
        mode = kModeRigidBody;
    if (mode != m_mode) {
        m_mode = mode;
        m_blendTime = 0.0f;
    }

    std::fill(m_keyframed.begin(), m_keyframed.end(), uint8_t(0));
    const int32_t* listed = output.KeyframedBones();
    for (int32_t i = 0; i < output.KeyframedBoneCount(); ++i)
        if (listed[i] >= 0 && listed[i] < n) m_keyframed[size_t(listed[i])] = 1;

    const float* rigidWeights = output.IsWritten(BhvGeneratorOutput::kTrackRigidBodyRagdollBoneWeights)
                                    ? output.RigidBodyBoneWeights()
                                    : nullptr;
    const BhvRigidBodyRagdollControlData& rigidControls = output.RigidBodyControls();
    // Rigid-body bodies cover the rest of the way to their targets evenly over what is left of
    // durationToBlend, then follow them.
    float share = 1.0f;
    const float remaining = rigidControls.durationToBlend - m_blendTime;
    if (mode == kModeRigidBody && remaining > timestep) share = timestep / remaining;
    const float invDt = 1.0f / timestep;
    const Vec3 gravity = rag->World()->GetGravity();

    const int32_t bodyCount = rag->RigidBodyCount();
    for (int32_t body = 0; body < bodyCount; ++body) {
        const int32_t bone = rag->BoneOfBody(body);
        PhysRigidBody* rb = rag->RigidBody(body);
        const BhvQsTransform& target = m_targetWorld[size_t(bone)];
        Vec4 rotation = BhvQuatNormalize(target.rotation);
        Vec3 position = Vec3Add(Vec3FromVec4(target.translation), PhysRotate(rotation, rag->BodyCentreOffset(body)));
        if (m_keyframed[size_t(bone)]) {
            if (rb->GetMotionType() != kPhysMotionKeyframed) rb->SetMotionType(kPhysMotionKeyframed, 1, 0);
            PhysApplyHardKeyframe(rb, position, rotation, invDt);
            m_simulated[size_t(bone)] = 0;
            continue;
        }
        if (rb->GetMotionType() == kPhysMotionKeyframed) rb->SetMotionType(rag->bodies[size_t(body)].motionType, 1, 0);
        m_simulated[size_t(bone)] = 1;
        if (mode != kModeRigidBody) continue;
        float weight = rigidWeights ? rigidWeights[bone] : 1.0f;
        float f = FloatClamp(share * weight, 0.0f, 1.0f);
        if (f <= 0.0f) continue;
        // The velocities that reach this step's share of the way, gravity's part of the step taken out.
        const PhysTransform now = rb->GetTransform();
        const Vec3 toPosition = Vec3Lerp(now.position, position, f);
        const Vec4 toRotation = QuaternionSlerp(now.rotation, rotation, f);
        PhysApplyHardKeyframe(rb, toPosition, toRotation, invDt);
        rb->SetLinearVelocity(Vec3Sub(rb->GetLinearVelocity(), Vec3Scale(gravity, timestep)));
    }

    if (mode == kModePowered) {
        const float* weights = output.IsWritten(BhvGeneratorOutput::kTrackPoweredRagdollBoneWeights)
                                   ? output.PoweredBoneWeights()
                                   : nullptr;
        DrivePowered(output.PoweredControls(), weights);
    } else {
        ReleaseMotors();
    }
    m_blendTime += timestep;
}

void BhvRagdollDriver::DrivePowered(const BhvPoweredRagdollControlData& controls, const float* weights) {
    BhvRagdollInstance* rag = m_ragdoll.Get();
    const int32_t count = rag->ConstraintCount();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t child = i + 1, parent = rag->ParentBody(child);
        const int32_t bone = rag->BoneOfBody(child), parentBone = rag->BoneOfBody(parent);
        PhysConstraint* c = rag->ConstraintInstance(i)->Constraint();
        float weight = weights ? weights[bone] : 1.0f;
        if (m_keyframed[size_t(bone)] || !(weight > 0.0f)) {
            c->SetMotorEnabled(false);
            continue;
        }
        for (int slot = 0; slot < kPhysMotorSlots; ++slot) {
            PhysConstraintMotor* m = c->GetMotor(slot);
            if (!m) continue;
            m->tau = controls.tau;
            m->proportionalRecoveryVelocity = controls.proportionalRecoveryVelocity;
            m->constantRecoveryVelocity = controls.constantRecoveryVelocity;
            m->maxForce = controls.maxForce * weight;
        }
        Vec4 qa = BhvQuatNormalize(m_ragdollTarget.ModelBone(parentBone).rotation);
        Vec4 qb = BhvQuatNormalize(m_ragdollTarget.ModelBone(bone).rotation);
        if (c->Kind() == kPhysConstraintRagdoll) {
            Vec4 frameA = BhvQuatMul(qa, FrameRotation(c->AxisA(), c->PerpendicularA()));
            Vec4 frameB = BhvQuatMul(qb, FrameRotation(c->AxisB(), c->PerpendicularB()));
            c->SetMotorTargetRotation(BhvQuatNormalize(BhvQuatMul(BhvQuatConjugate(frameA), frameB)));
        } else if (c->Kind() == kPhysConstraintLimitedHinge) {
            Vec3 axis = PhysRotate(qa, c->AxisA());
            Vec3 pa = PhysRotate(qa, c->PerpendicularA());
            Vec3 pb = PhysRotate(qb, c->PerpendicularB());
            pb = Vec3Sub(pb, Vec3Scale(axis, Vec3Dot(axis, pb)));
            c->SetMotorTargetAngle(std::atan2(Vec3Dot(Vec3Cross(pa, pb), axis), Vec3Dot(pa, pb)));
        }
        c->SetMotorEnabled(true);
    }
}

void BhvRagdollDriver::ReleaseMotors() {
    BhvRagdollInstance* rag = m_ragdoll.Get();
    if (!rag || !rag->IsBuilt()) return;
    for (int32_t i = 0; i < rag->ConstraintCount(); ++i) rag->ConstraintInstance(i)->Constraint()->SetMotorEnabled(false);
}

void BhvRagdollDriver::PostPhysics(BhvGeneratorOutput& output) {
    BhvRagdollInstance* rag = m_ragdoll.Get();
    if (!rag || m_mode == kModeOff) return;
    BhvQsTransform& worldFromModel = output.WorldFromModel();

    const BhvWorldFromModelModeData& wfmMode = output.WorldFromModelMode();
    if (m_mode == kModePowered && output.IsWritten(BhvGeneratorOutput::kTrackWorldFromModelMode) &&
        wfmMode.mode == kBhvWorldFromModelModeCompute) {
        int32_t bone = wfmMode.poseMatchingBone0;
        if (rag->BodyIndexOfBone(bone) < 0) bone = rag->BoneOfBody(0);
        // The model frame turned about up and moved so that the animated bone sits on the
        // ragdoll's; its height stays the character's.
        rag->GetPoseModelSpace(m_current.data(), BhvIdentityTransform());
        const BhvQsTransform& world = m_current[size_t(bone)];
        const BhvQsTransform& animated = m_ragdollTarget.ModelBone(bone);
        Vec4 turn = BhvQuatMul(world.rotation, BhvQuatConjugate(animated.rotation));
        Vec3 heading = PhysRotate(turn, MakeVec3(1, 0, 0));
        heading.z = 0.0f;
        if (Vec3LengthSquared(heading) < 1e-8f) {
            heading = PhysRotate(turn, MakeVec3(0, 1, 0));
            heading.z = 0.0f;
        }
        if (Vec3LengthSquared(heading) > 1e-8f) {
            float yaw = std::atan2(heading.y, heading.x);
            Vec4 q = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), yaw);
            Vec3 offset = BhvQuatRotate(q, Vec3FromVec4(animated.translation));
            float height = worldFromModel.translation.z;
            worldFromModel.rotation = q;
            worldFromModel.translation.x = world.translation.x - offset.x;
            worldFromModel.translation.y = world.translation.y - offset.y;
            worldFromModel.translation.z = height;
        }
    }

    rag->GetPoseModelSpace(m_current.data(), worldFromModel);
    const int32_t poseBones = output.PoseBoneCount();
    if (m_ragdollToAnimation && m_animationSkeleton && poseBones == m_animationSkeleton->BoneCount()) {
        m_animationPose.SetLocalPose(output.Pose(), poseBones);
        for (int32_t k : m_mapBackOrder) {
            const BhvSkeletonMapper::Pair& p = m_ragdollToAnimation->pairs[size_t(k)];
            if (!IsBoneSimulated(p.boneA) || p.boneB < 0 || p.boneB >= poseBones) continue;
            m_animationPose.SetModelBone(p.boneB, BhvCompose(m_current[size_t(p.boneA)], p.aFromBTransform));
        }
        const std::vector<BhvQsTransform>& local = m_animationPose.LocalPose();
        std::copy(local.begin(), local.end(), output.Pose());
    } else if (poseBones == int32_t(m_current.size())) {
        m_ragdollScratch.SetLocalPose(output.Pose(), poseBones);
        for (int32_t bone = 0; bone < poseBones; ++bone)
            if (IsBoneSimulated(bone)) m_ragdollScratch.SetModelBone(bone, m_current[size_t(bone)]);
        const std::vector<BhvQsTransform>& local = m_ragdollScratch.LocalPose();
        std::copy(local.begin(), local.end(), output.Pose());
    }
}

// --- Driver steps with a context: the character's setup and placement ------------------------------

void BhvRagdollDriver::PickUpSetup(const BhvContext& context) {
    const BhvCharacterSetup* setup = context.character ? context.character->Setup() : nullptr;
    if (!setup) return;
    const BhvSkeleton* animation = setup->animationSkeleton.Get();
    const BhvSkeletonMapper* toRagdoll = setup->animationToRagdollSkeletonMapper.Get();
    const BhvSkeletonMapper* toAnimation = setup->ragdollToAnimationSkeletonMapper.Get();
    if (animation != m_animationSkeleton || toRagdoll != m_animationToRagdoll || toAnimation != m_ragdollToAnimation)
        SetSkeletons(animation, toRagdoll, toAnimation);
}

void BhvRagdollDriver::PreGenerate(const BhvContext& context) {
    PickUpSetup(context);
    PreGenerate(context.character ? context.character->worldFromModel : BhvIdentityTransform());
}

void BhvRagdollDriver::DriveToPose(float timestep, const BhvContext& context, const BhvGeneratorOutput& output) {
    PickUpSetup(context);
    DriveToPose(timestep, output);
}

void BhvRagdollDriver::PostPhysics(const BhvContext& context, BhvGeneratorOutput& output) {
    PickUpSetup(context);
    PostPhysics(output);
}
