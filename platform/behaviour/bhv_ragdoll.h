#pragma once
// Ragdolls: a rigid body per ragdoll bone joined by motorised constraints, and the driver that
// makes it follow the generated pose (powered by motors, key-framed, or free) and hands the
// simulated pose back.
//
// A body's frame is its bone's model-space frame: the body of bone b stands at
// worldFromModel * model(b). The file stores descriptions of the bodies and constraints; the
// physics objects are made from them in Finish (or on first use) and belong to the instance.
#include <cstdint>
#include <vector>

#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_node.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_constraints.h"

class PhysWorld;

enum BhvRagdollShapeType : int32_t {
    kBhvRagdollShapeSphere = 0,   // centre vertexA, radius
    kBhvRagdollShapeBox = 1,      // centre vertexA, halfExtents, rounded by radius
    kBhvRagdollShapeCapsule = 2,  // segment vertexA-vertexB, radius
};

// One body in its bone's frame.
struct BhvRagdollBody {
    int32_t shapeType = kBhvRagdollShapeCapsule;
    Vec4 vertexA{0, 0, 0, 0};
    Vec4 vertexB{0, 0, 0, 0};
    Vec4 halfExtents{0, 0, 0, 0};
    float radius = 0.05f;
    float mass = 1.0f;
    float friction = 0.5f;
    float restitution = 0.1f;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    float maxLinearVelocity = 200.0f;
    float maxAngularVelocity = 200.0f;
    int32_t motionType = kPhysMotionBoxInertia;
    int32_t quality = -1;
    int32_t collisionFilterInfo = 0;
    void Describe(BhvFieldVisitor& v);
};

// The joint of body i + 1 (B) to its parent body (A, the body of its nearest ancestor bone), in
// each body's own frame.
struct BhvRagdollConstraint {
    int32_t type = kPhysConstraintRagdoll;  // limited hinge or ragdoll
    Vec4 pivotA{0, 0, 0, 0};
    Vec4 pivotB{0, 0, 0, 0};
    Vec4 axisA{1, 0, 0, 0};  // hinge axis or twist axis
    Vec4 axisB{1, 0, 0, 0};
    Vec4 perpendicularA{0, 1, 0, 0};  // zero-angle reference or plane axis
    Vec4 perpendicularB{0, 1, 0, 0};
    float minLimit = 0.0f;  // hinge angle or twist
    float maxLimit = 0.0f;
    float coneAngle = 0.0f;
    float planeMin = 0.0f;
    float planeMax = 0.0f;
    float maxFrictionTorque = 0.0f;
    float motorTau = 0.8f;
    float motorProportionalRecoveryVelocity = 2.0f;
    float motorConstantRecoveryVelocity = 1.0f;
    float motorMaxForce = 1000.0f;
    void Describe(BhvFieldVisitor& v);
};

class BhvRagdollInstance : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvRagdollInstance)
    // What a clone shares with its original: the constraint datas and motors, the datas only
    // (motors shared), or nothing (datas and motors cloned).
    enum CloneMode : int32_t {
        CLONE_SHALLOW = 0,
        CLONE_DATAS = 1,
        CLONE_DATAS_WITH_MOTORS = 2,
    };

    BhvRagdollInstance() = default;
    ~BhvRagdollInstance() override;
    void Describe(BhvFieldVisitor& v) override;  // "skeleton", "boneToRigidBodyMap", "bodies", "constraints"
    void Finish() override;                       // (re)builds the physics objects
    void Cleanup() override;                      // leaves the world and drops them

    BhvRef<BhvSkeleton> skeleton;
    std::vector<int32_t> boneToRigidBodyMap;  // per bone: its body, -1 unmapped
    std::vector<BhvRagdollBody> bodies;
    std::vector<BhvRagdollConstraint> constraints;  // constraints[i] joins body i + 1

    // Makes the bodies at the skeleton's reference pose and joins them; 1, or 0 with a message
    // when the descriptions do not fit together (nothing is kept then). Done once on first use.
    int Build();
    bool IsBuilt() const { return !m_bodies.empty(); }

    const BhvSkeleton* Skeleton() const { return skeleton.Get(); }
    int32_t BoneCount() const { return skeleton ? skeleton->BoneCount() : 0; }
    int32_t RigidBodyCount();
    PhysRigidBody* RigidBody(int32_t body);
    const std::vector<PhysRigidBody*>& RigidBodies();
    // The body index of a bone (-1 unmapped or out of range) and the body itself.
    int32_t BodyIndexOfBone(int32_t bone) const;
    PhysRigidBody* BodyOfBone(int32_t bone);
    // The first bone mapped to a body; -1 for none.
    int32_t BoneOfBody(int32_t body) const;
    // The parent body of a body (-1 for the root).
    int32_t ParentBody(int32_t body) const;
    // Where a body's origin (its centre of mass) sits in its bone's frame.
    Vec3 BodyCentreOffset(int32_t body) const {
        return body >= 0 && body < int32_t(m_offsets.size()) ? m_offsets[size_t(body)] : MakeVec3(0, 0, 0);
    }
    // Constraint i joins body i + 1 to its parent; null out of range.
    int32_t ConstraintCount();
    PhysConstraintInstance* ConstraintInstance(int32_t i);
    PhysConstraintInstance* ConstraintOfBody(int32_t body) { return ConstraintInstance(body - 1); }

    // Bodies, then constraints; 1, or 0 when already in a world or nothing could be built. With
    // updateFilter the world re-checks every body's pairs against its filter info.
    int AddToWorld(PhysWorld* world, bool updateFilter = true);
    // Constraints, then bodies; 0 when not in a world.
    int RemoveFromWorld();
    PhysWorld* World() const { return m_world; }
    bool IsInWorld() const { return m_world != nullptr; }

    // A new instance (count 1, out of any world) with bodies of its own at this one's current
    // transforms and velocities; the descriptions and skeleton are shared as values.
    BhvRagdollInstance* Clone(CloneMode mode) const;

    // One transform per ragdoll bone. Bones without a body follow their parent with their
    // reference local transform.
    void GetPoseModelSpace(BhvQsTransform* out, const BhvQsTransform& worldFromModel);
    void GetPoseWorldSpace(BhvQsTransform* out);
    // Places every body at its bone of the pose and stops it.
    void SetPoseModelSpace(const BhvQsTransform* pose, const BhvQsTransform& worldFromModel);
    void SetPoseWorldSpace(const BhvQsTransform* pose);

    // Walks the constraints from the root body, scaling every joint's angular limits by the
    // factor (kept within what the joint can take: a half turn).
    void ScaleConstraintLimits(float factor);

private:
    void Drop();

    std::vector<PhysRigidBody*> m_bodies;
    std::vector<PhysConstraintInstance*> m_constraints;
    std::vector<int32_t> m_bodyToBone;
    std::vector<int32_t> m_parentBody;
    std::vector<Vec3> m_offsets;  // per body: its centre in its bone's frame
    PhysWorld* m_world = nullptr;
    bool m_buildFailed = false;
};

// Drives a character's ragdoll from its generator output. Key-framed bones (the output's list)
// follow the animation exactly; with the powered controls on, the motors of every other joint
// drive toward the animated pose within maxForce x the bone's weight; with the rigid-body
// controls on, the weighted bodies are pulled onto the animated pose (blending in over
// durationToBlend); with neither, the ragdoll falls freely. One per character.
class BhvRagdollDriver {
public:
    enum Mode : int32_t {
        kModeOff = 0,        // no ragdoll in a world
        kModeFree = 1,       // simulating with no control
        kModePowered = 2,
        kModeRigidBody = 3,
    };

    BhvRagdollDriver() = default;
    explicit BhvRagdollDriver(BhvRagdollInstance* ragdoll) { SetRagdoll(ragdoll); }
    BhvRagdollDriver(const BhvRagdollDriver&) = delete;
    BhvRagdollDriver& operator=(const BhvRagdollDriver&) = delete;

    BhvRagdollInstance* GetRagdoll() const { return m_ragdoll.Get(); }
    // Takes a reference; buffers are sized for its skeleton here.
    void SetRagdoll(BhvRagdollInstance* ragdoll);
    // The skeletons and mappers between the animation and the ragdoll, as the character setup
    // holds them (a null mapper: the animation skeleton is the ragdoll's).
    void SetSkeletons(const BhvSkeleton* animationSkeleton, const BhvSkeletonMapper* animationToRagdoll,
                      const BhvSkeletonMapper* ragdollToAnimation);

    // Forgets the running control: the next drive starts its blends anew.
    void Reset();
    // A powered or rigid-body control is active, or the ragdoll simulates freely.
    bool IsDriving() const { return m_mode != kModeOff; }
    Mode GetMode() const { return m_mode; }
    bool IsPoweredControllerActive() const { return m_mode == kModePowered; }
    bool IsRigidBodyControllerActive() const { return m_mode == kModeRigidBody; }

    // Before generate: takes the ragdoll's pose (model space at the character's world-from-model)
    // so generators can match against it.
    void PreGenerate(const BhvContext& context);
    void PreGenerate(const BhvQsTransform& worldFromModel);
    // The ragdoll pose taken by the last PreGenerate, one model-space transform per ragdoll bone.
    const BhvQsTransform* RagdollPoseModelSpace() const { return m_preGeneratePose.data(); }
    // The same pose mapped onto the animation skeleton (model space); null without a skeleton.
    const BhvQsTransform* RagdollPoseOnAnimation() const;

    // After generate: drives the bodies toward the output's pose at its world-from-model.
    void DriveToPose(float timestep, const BhvContext& context, const BhvGeneratorOutput& output);
    void DriveToPose(float timestep, const BhvGeneratorOutput& output);
    // After the drive: simulated bodies are mapped back onto the output's pose; in compute mode
    // the world-from-model follows the ragdoll's first pose-matching bone.
    void PostPhysics(const BhvContext& context, BhvGeneratorOutput& output);
    void PostPhysics(BhvGeneratorOutput& output);

    // The body of a bone is simulated (not key-framed) in the current mode.
    bool IsBoneSimulated(int32_t ragdollBone) const;

private:
    void PickUpSetup(const BhvContext& context);
    void ComputeTargets(const BhvGeneratorOutput& output);
    void DrivePowered(const BhvPoweredRagdollControlData& controls, const float* weights);
    void ReleaseMotors();

    BhvRef<BhvRagdollInstance> m_ragdoll;
    const BhvSkeleton* m_animationSkeleton = nullptr;
    const BhvSkeletonMapper* m_animationToRagdoll = nullptr;
    const BhvSkeletonMapper* m_ragdollToAnimation = nullptr;
    Mode m_mode = kModeOff;
    float m_blendTime = 0.0f;
    // Sized once per ragdoll and animation skeleton.
    BhvPose m_animationPose;
    BhvPose m_ragdollTarget;
    BhvPose m_ragdollScratch;
    std::vector<int32_t> m_mapBackOrder;  // mapper pairs by animation bone, parents first
    std::vector<BhvQsTransform> m_targetWorld;  // per ragdoll bone
    std::vector<BhvQsTransform> m_current;      // per ragdoll bone, model space
    std::vector<BhvQsTransform> m_preGeneratePose;
    std::vector<BhvQsTransform> m_preGenerateOnAnimation;
    std::vector<uint8_t> m_keyframed;  // per ragdoll bone
    std::vector<uint8_t> m_simulated;  // per ragdoll bone
};
