#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_penetration.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_phantoms.h"
#include "tests/platform/behaviour/bhv_test_skeletons.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

constexpr int kRagdollGroup = 3;

// Shapes and masses of the test ragdoll's bodies, in ragdoll bone order, in each bone's frame.
struct BodySpec {
    int32_t shape;
    Vec4 a, b, half;
    float radius, mass;
};
const BodySpec kBodies[kRagdollBoneCount] = {
    {kBhvRagdollShapeBox, {0, 0, 0.01f, 0}, {}, {0.12f, 0.08f, 0.05f, 0}, 0.01f, 10.0f},   // pelvis
    {kBhvRagdollShapeCapsule, {0, 0, 0.03f, 0}, {0, 0, 0.09f, 0}, {}, 0.08f, 8.0f},        // spine 1
    {kBhvRagdollShapeCapsule, {0, 0, 0.08f, 0}, {0, 0, 0.22f, 0}, {}, 0.10f, 10.0f},       // spine 2
    {kBhvRagdollShapeCapsule, {0, 0, 0.01f, 0}, {0, 0, 0.04f, 0}, {}, 0.04f, 2.0f},        // neck
    {kBhvRagdollShapeCapsule, {0, 0, 0.07f, 0}, {0, 0, 0.13f, 0}, {}, 0.09f, 5.0f},        // head
    {kBhvRagdollShapeCapsule, {-0.03f, 0, 0, 0}, {-0.24f, 0, 0, 0}, {}, 0.045f, 2.5f},     // L upper arm
    {kBhvRagdollShapeCapsule, {-0.03f, 0, 0, 0}, {-0.22f, 0, 0, 0}, {}, 0.04f, 1.5f},      // L forearm
    {kBhvRagdollShapeBox, {-0.07f, 0, 0, 0}, {}, {0.06f, 0.04f, 0.015f, 0}, 0.01f, 0.5f},  // L hand
    {kBhvRagdollShapeCapsule, {0.03f, 0, 0, 0}, {0.24f, 0, 0, 0}, {}, 0.045f, 2.5f},       // R upper arm
    {kBhvRagdollShapeCapsule, {0.03f, 0, 0, 0}, {0.22f, 0, 0, 0}, {}, 0.04f, 1.5f},        // R forearm
    {kBhvRagdollShapeBox, {0.07f, 0, 0, 0}, {}, {0.06f, 0.04f, 0.015f, 0}, 0.01f, 0.5f},   // R hand
    {kBhvRagdollShapeCapsule, {0, 0, -0.06f, 0}, {0, 0, -0.36f, 0}, {}, 0.07f, 8.0f},      // L thigh
    {kBhvRagdollShapeCapsule, {0, 0, -0.06f, 0}, {0, 0, -0.34f, 0}, {}, 0.055f, 4.0f},     // L calf
    {kBhvRagdollShapeBox, {0, 0.04f, -0.035f, 0}, {}, {0.05f, 0.12f, 0.035f, 0}, 0.01f, 3.0f},  // L foot
    {kBhvRagdollShapeCapsule, {0, 0, -0.06f, 0}, {0, 0, -0.36f, 0}, {}, 0.07f, 8.0f},      // R thigh
    {kBhvRagdollShapeCapsule, {0, 0, -0.06f, 0}, {0, 0, -0.34f, 0}, {}, 0.055f, 4.0f},     // R calf
    {kBhvRagdollShapeBox, {0, 0.04f, -0.035f, 0}, {}, {0.05f, 0.12f, 0.035f, 0}, 0.01f, 3.0f},  // R foot
};
Vec4 ToVec4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }

// Along the bone toward its first child (a bone with none: from its parent).
Vec3 TwistAxis(const BhvSkeleton& s, int32_t bone) {
    for (int32_t child = bone + 1; child < s.BoneCount(); ++child)
        if (s.parentIndices[size_t(child)] == bone) return Vec3Normalise(Vec3FromVec4(s.referencePose[size_t(child)].translation));
    return Vec3Normalise(Vec3FromVec4(s.referencePose[size_t(bone)].translation));
}

// A body per ragdoll bone, knees and elbows on hinges, every other joint a ragdoll joint, all in
// one collision group so the parts never meet each other.
BhvRef<BhvRagdollInstance> MakeRagdoll(const BhvRef<BhvSkeleton>& skeleton) {
    BhvRef<BhvRagdollInstance> r = BhvMake<BhvRagdollInstance>();
    r->skeleton = skeleton;
    const uint32_t info = PhysGroupFilter::CalcFilterInfo(1, kRagdollGroup);
    for (int32_t bone = 0; bone < kRagdollBoneCount; ++bone) {
        r->boneToRigidBodyMap.push_back(bone);
        const BodySpec& s = kBodies[bone];
        BhvRagdollBody body;
        body.shapeType = s.shape;
        body.vertexA = s.a;
        body.vertexB = s.b;
        body.halfExtents = s.half;
        body.radius = s.radius;
        body.mass = s.mass;
        body.friction = 0.8f;
        body.angularDamping = 0.2f;
        body.collisionFilterInfo = int32_t(info);
        r->bodies.push_back(body);
        if (bone == 0) continue;
        const std::string& name = skeleton->boneNames[size_t(bone)];
        const Vec4 offset = skeleton->referencePose[size_t(bone)].translation;  // parent to bone
        BhvRagdollConstraint c;
        c.pivotA = offset;
        c.maxFrictionTorque = 2.0f;  // a limp ragdoll settles instead of creeping
        const bool knee = name.find("Calf") != std::string::npos;
        const bool elbow = name.find("Forearm") != std::string::npos;
        if (knee || elbow) {
            c.type = kPhysConstraintLimitedHinge;
            c.axisA = c.axisB = knee ? Vec4{1, 0, 0, 0} : Vec4{0, 0, 1, 0};
            c.perpendicularA = c.perpendicularB = Vec4{0, 1, 0, 0};
            c.minLimit = -1.8f;
            c.maxLimit = 1.8f;
        } else {
            c.type = kPhysConstraintRagdoll;
            c.axisA = c.axisB = ToVec4(TwistAxis(*skeleton, bone));
            c.perpendicularA = c.perpendicularB = Vec4{0, 1, 0, 0};
            c.minLimit = -0.3f;
            c.maxLimit = 0.3f;
            c.coneAngle = 0.6f;
            c.planeMin = -0.5f;
            c.planeMax = 0.5f;
        }
        r->constraints.push_back(c);
    }
    return r;
}

BhvQsTransform RagdollAt(float x, float y, float z, float yaw = 0.0f) {
    BhvQsTransform t;
    t.translation = Vec4{x, y, z, 0};
    t.rotation = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), yaw);
    return t;
}

void ExpectRagdollNear(const Vec4& a, const Vec4& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Tells whether both bodies of a constraint were in the world as it came and went.
struct MembershipListener : PhysConstraintListener {
    int added = 0, removed = 0, bodiesMissing = 0;
    void ConstraintAdded(PhysConstraintInstance* c) override {
        ++added;
        if (!c->BodyA()->IsInWorld() || !c->BodyB()->IsInWorld()) ++bodiesMissing;
    }
    void ConstraintRemoved(PhysConstraintInstance* c) override {
        ++removed;
        if (!c->BodyA()->IsInWorld() || !c->BodyB()->IsInWorld()) ++bodiesMissing;
    }
};

class BhvRagdoll : public PhysTestWorld {
protected:
    void SetUp() override {
        PhysTestWorld::SetUp();
        skeleton = MakeRagdollSkeleton();
        humanoid = MakeHumanoidSkeleton();
        toRagdoll = MakeHumanoidToRagdollMapper(humanoid, skeleton);
        toHumanoid = MakeRagdollToHumanoidMapper(skeleton, humanoid);
        ragdoll = MakeRagdoll(skeleton);
        ASSERT_EQ(ragdoll->Build(), 1);
    }
    void TearDown() override {
        ragdoll.Reset();
        PhysTestWorld::TearDown();
    }
    PhysRigidBody* Floor() {
        return Add(PhysCreateBox(MakeVec3(20, 20, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f));
    }
    float LowestBody() {
        float lowest = 1e9f;
        for (PhysRigidBody* b : ragdoll->RigidBodies()) lowest = std::fmin(lowest, b->GetPosition().z);
        return lowest;
    }
    std::vector<BhvQsTransform> ReferenceModelPose(const BhvRef<BhvSkeleton>& s) {
        BhvPose pose(s.Get());
        return pose.ModelPose();
    }

    BhvRef<BhvSkeleton> skeleton, humanoid;
    BhvRef<BhvSkeletonMapper> toRagdoll, toHumanoid;
    BhvRef<BhvRagdollInstance> ragdoll;
};

TEST_F(BhvRagdoll, DroppedRagdollFallsAndComesToRestOnTheFloor) {
    Floor();
    std::vector<BhvQsTransform> pose = ReferenceModelPose(skeleton);
    ragdoll->SetPoseModelSpace(pose.data(), RagdollAt(0, 0, 1.0f));
    ASSERT_EQ(ragdoll->AddToWorld(world), 1);
    const float pelvisStart = ragdoll->BodyOfBone(0)->GetPosition().z;
    Steps(240);
    std::vector<Vec3> settled;
    for (PhysRigidBody* b : ragdoll->RigidBodies()) settled.push_back(b->GetPosition());
    Steps(60);
    EXPECT_LT(ragdoll->BodyOfBone(0)->GetPosition().z, pelvisStart - 1.0f);  // it fell and folded
    EXPECT_GT(LowestBody(), -0.02f);                                          // on the floor, not through it
    for (size_t i = 0; i < settled.size(); ++i)                               // and lies still
        EXPECT_LT(Vec3Length(Vec3Sub(ragdoll->RigidBody(int32_t(i))->GetPosition(), settled[i])), 0.02f) << i;
}

TEST_F(BhvRagdoll, AddingAddsBodiesThenConstraintsAndRemovingLeavesTheWorldAsBefore) {
    PhysRigidBody* floor = Floor();
    MembershipListener listener;
    world->AddConstraintListener(&listener);
    const int bodies = world->BodyCount(), constraints = world->ConstraintCount();

    ASSERT_EQ(ragdoll->AddToWorld(world), 1);
    EXPECT_EQ(ragdoll->AddToWorld(world), 0);
    EXPECT_EQ(world->BodyCount(), bodies + kRagdollBoneCount);
    EXPECT_EQ(world->ConstraintCount(), constraints + kRagdollBoneCount - 1);
    Steps(10);
    ASSERT_EQ(ragdoll->RemoveFromWorld(), 1);
    EXPECT_EQ(ragdoll->RemoveFromWorld(), 0);

    EXPECT_EQ(listener.added, kRagdollBoneCount - 1);
    EXPECT_EQ(listener.removed, kRagdollBoneCount - 1);
    EXPECT_EQ(listener.bodiesMissing, 0);  // constraints came after their bodies and left before them
    EXPECT_EQ(world->BodyCount(), bodies);
    EXPECT_EQ(world->ConstraintCount(), constraints);
    EXPECT_EQ(world->BodyAt(0), floor);
    for (PhysRigidBody* b : ragdoll->RigidBodies()) EXPECT_FALSE(b->IsInWorld());
    world->RemoveConstraintListener(&listener);
}

TEST_F(BhvRagdoll, ClonesShareWhatTheirModeSays) {
    struct Case {
        BhvRagdollInstance::CloneMode mode;
        bool sharesDatas, sharesMotors;
    } cases[] = {
        {BhvRagdollInstance::CLONE_SHALLOW, true, true},
        {BhvRagdollInstance::CLONE_DATAS, false, true},
        {BhvRagdollInstance::CLONE_DATAS_WITH_MOTORS, false, false},
    };
    ragdoll->RigidBody(3)->SetPosition(MakeVec3(0.5f, 0, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        BhvRef<BhvRagdollInstance> clone = BhvRef<BhvRagdollInstance>::Adopt(ragdoll->Clone(c.mode));
        ASSERT_TRUE(clone);
        ASSERT_EQ(clone->RigidBodyCount(), ragdoll->RigidBodyCount());
        ASSERT_EQ(clone->ConstraintCount(), ragdoll->ConstraintCount());
        for (int32_t i = 0; i < clone->RigidBodyCount(); ++i) {
            EXPECT_NE(clone->RigidBody(i), ragdoll->RigidBody(i));
            ExpectRagdollNear(ToVec4(clone->RigidBody(i)->GetPosition()), ToVec4(ragdoll->RigidBody(i)->GetPosition()), 1e-6f);
        }
        for (int32_t i = 0; i < clone->ConstraintCount(); ++i) {
            PhysConstraintInstance* mine = clone->ConstraintInstance(i);
            PhysConstraintInstance* theirs = ragdoll->ConstraintInstance(i);
            EXPECT_EQ(mine->BodyB(), clone->RigidBody(i + 1));
            EXPECT_EQ(mine->BodyA(), clone->RigidBody(clone->ParentBody(i + 1)));
            EXPECT_EQ(mine->Constraint() == theirs->Constraint(), c.sharesDatas);
            EXPECT_EQ(mine->Constraint()->GetConeAngle(), theirs->Constraint()->GetConeAngle());
            EXPECT_EQ(mine->Constraint()->GetMotor(0) == theirs->Constraint()->GetMotor(0), c.sharesMotors);
        }
        if (!c.sharesMotors) {
            // A clone's motors are its own: driving them leaves the original's alone.
            const float before = ragdoll->ConstraintInstance(0)->Constraint()->GetMotor(0)->maxForce;
            clone->ConstraintInstance(0)->Constraint()->GetMotor(0)->maxForce = before + 77.0f;
            EXPECT_EQ(ragdoll->ConstraintInstance(0)->Constraint()->GetMotor(0)->maxForce, before);
        }
        // The clone enters a world beside its original.
        ASSERT_EQ(ragdoll->AddToWorld(world), 1);
        ASSERT_EQ(clone->AddToWorld(world), 1);
        Steps(2);
        clone->RemoveFromWorld();
        ragdoll->RemoveFromWorld();
    }
}

TEST_F(BhvRagdoll, PoseGoesInAndComesBackInModelAndWorldSpace) {
    BhvPose pose(skeleton.Get());
    pose.SetLocalBone(6, RagdollAt(-0.28f, 0, 0, 0.7f));  // a bent elbow
    BhvQsTransform turned = RagdollAt(0, 0, -0.42f);
    turned.rotation = BhvQuatFromAxisAngle(MakeVec3(1, 0, 0), -0.9f);
    pose.SetLocalBone(12, turned);  // a bent knee
    const BhvQsTransform worldFromModel = RagdollAt(3.0f, -2.0f, 0.5f, 1.2f);
    ragdoll->SetPoseModelSpace(pose.ModelPose().data(), worldFromModel);

    std::vector<BhvQsTransform> model(kRagdollBoneCount), worldPose(kRagdollBoneCount);
    ragdoll->GetPoseModelSpace(model.data(), worldFromModel);
    ragdoll->GetPoseWorldSpace(worldPose.data());
    for (int32_t bone = 0; bone < kRagdollBoneCount; ++bone) {
        SCOPED_TRACE(bone);
        ExpectRagdollNear(model[size_t(bone)].translation, pose.ModelBone(bone).translation, 1e-4f);
        EXPECT_NEAR(std::fabs(BhvQuatMul(BhvQuatConjugate(model[size_t(bone)].rotation), pose.ModelBone(bone).rotation).w),
                    1.0f, 1e-4f);
        ExpectRagdollNear(worldPose[size_t(bone)].translation, BhvCompose(worldFromModel, pose.ModelBone(bone)).translation, 1e-4f);
    }
}

TEST_F(BhvRagdoll, ConstraintLimitsScaleWithinAHalfTurn) {
    PhysConstraint* shoulder = ragdoll->ConstraintOfBody(5)->Constraint();
    PhysConstraint* knee = ragdoll->ConstraintOfBody(12)->Constraint();
    ragdoll->ScaleConstraintLimits(1.5f);
    EXPECT_FLOAT_EQ(shoulder->GetConeAngle(), 0.9f);
    EXPECT_FLOAT_EQ(shoulder->GetPlaneMin(), -0.75f);
    EXPECT_FLOAT_EQ(shoulder->GetMaxLimit(), 0.45f);
    EXPECT_FLOAT_EQ(knee->GetMinLimit(), -2.7f);
    ragdoll->ScaleConstraintLimits(1.5f);
    EXPECT_FLOAT_EQ(knee->GetMaxLimit(), 3.14159265f);
}

TEST_F(BhvRagdoll, ARagdollReadFromAFileStandsAndJoinsAsTheOneWritten) {
    BhvRegisterBuiltInClasses();
    BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
    root->Add("Ragdoll", ragdoll.Get());
    std::vector<uint8_t> bytes;
    ASSERT_EQ(BhvWriteRootContainer(*root, bytes), 1);
    BhvRef<BhvResource> resource = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "ragdoll");
    ASSERT_TRUE(resource);
    BhvRagdollInstance* read = resource->FindObject<BhvRagdollInstance>();
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->IsBuilt());  // made when the file finished loading
    ASSERT_EQ(read->RigidBodyCount(), kRagdollBoneCount);
    ASSERT_EQ(read->ConstraintCount(), kRagdollBoneCount - 1);
    for (int32_t i = 0; i < kRagdollBoneCount; ++i) {
        ExpectRagdollNear(ToVec4(read->RigidBody(i)->GetPosition()), ToVec4(ragdoll->RigidBody(i)->GetPosition()), 1e-6f);
        EXPECT_EQ(read->RigidBody(i)->GetMass(), ragdoll->RigidBody(i)->GetMass());
        EXPECT_EQ(read->RigidBody(i)->GetCollisionFilterInfo(), ragdoll->RigidBody(i)->GetCollisionFilterInfo());
    }
    for (int32_t i = 0; i < kRagdollBoneCount - 1; ++i) {
        const PhysConstraint* a = read->ConstraintInstance(i)->Constraint();
        const PhysConstraint* b = ragdoll->ConstraintInstance(i)->Constraint();
        EXPECT_EQ(a->Kind(), b->Kind());
        EXPECT_EQ(a->GetConeAngle(), b->GetConeAngle());
        ExpectRagdollNear(ToVec4(a->PivotA()), ToVec4(b->PivotA()), 1e-6f);
    }
    ASSERT_EQ(read->AddToWorld(world), 1);
    read->RemoveFromWorld();
    root.Reset();
    resource.Reset();
}

TEST_F(BhvRagdoll, DescriptionsThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(BhvRagdollInstance&);
    } cases[] = {
        {"map shorter than the skeleton", [](BhvRagdollInstance& r) { r.boneToRigidBodyMap.pop_back(); }},
        {"a bone maps past the bodies", [](BhvRagdollInstance& r) { r.boneToRigidBodyMap[4] = 40; }},
        {"a constraint missing", [](BhvRagdollInstance& r) { r.constraints.pop_back(); }},
        {"a body without a bone", [](BhvRagdollInstance& r) { r.boneToRigidBodyMap[16] = -1; }},
        {"an unknown joint", [](BhvRagdollInstance& r) { r.constraints[2].type = 9; }},
        {"a shape of no size", [](BhvRagdollInstance& r) { r.bodies[4].radius = 0.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BhvRef<BhvRagdollInstance> r = MakeRagdoll(skeleton);
        c.spoil(*r);
        EXPECT_EQ(r->Build(), 0);
        EXPECT_EQ(r->RigidBodyCount(), 0);
        EXPECT_EQ(r->AddToWorld(world), 0);
    }
    EXPECT_EQ(world->BodyCount(), 0);
}

// --- Driver ------------------------------------------------------------------------------------

class BhvRagdollDriving : public BhvRagdoll {
protected:
    void SetUp() override {
        BhvRagdoll::SetUp();
        // A ragdoll standing on its feet presses them into the floor with its whole weight: the
        // contacts need more solver iterations than the default four to hold it.
        PhysWorld::Destroy(world);
        PhysWorldSettings settings;
        settings.solverIterations = 20;
        world = PhysWorld::Create(settings);
        world->SetCollisionFilter(filter);
        Floor();
        output = BhvGeneratorOutput(kHumanoidBoneCount, kRagdollBoneCount, 0, 0, 0, 0);
        driver.SetRagdoll(ragdoll.Get());
        driver.SetSkeletons(humanoid.Get(), toRagdoll.Get(), toHumanoid.Get());
        std::vector<BhvQsTransform> pose = ReferenceModelPose(skeleton);
        ragdoll->SetPoseModelSpace(pose.data(), BhvIdentityTransform());
        ASSERT_EQ(ragdoll->AddToWorld(world), 1);
    }
    void TearDown() override {
        driver.SetRagdoll(nullptr);
        BhvRagdoll::TearDown();
    }
    // What a graph generates: the humanoid's reference pose at a world-from-model, with
    // whatever controls the step asks for.
    void Generate(const BhvQsTransform& worldFromModel) {
        output.ClearForStep();
        for (int32_t bone = 0; bone < kHumanoidBoneCount; ++bone) output.Pose()[bone] = humanoid->referencePose[size_t(bone)];
        output.MarkWritten(BhvGeneratorOutput::kTrackPose);
        output.WorldFromModel() = worldFromModel;
        output.MarkWritten(BhvGeneratorOutput::kTrackWorldFromModel);
    }
    void Powered(float maxForce, int32_t worldFromModelMode = kBhvWorldFromModelModeUseAnimation) {
        output.PoweredControls().maxForce = maxForce;
        output.MarkWritten(BhvGeneratorOutput::kTrackPoweredRagdollControls);
        for (int32_t bone = 0; bone < kRagdollBoneCount; ++bone) output.PoweredBoneWeights()[bone] = 1.0f;
        output.MarkWritten(BhvGeneratorOutput::kTrackPoweredRagdollBoneWeights);
        output.WorldFromModelMode().mode = worldFromModelMode;
        output.WorldFromModelMode().poseMatchingBone0 = 0;
        output.MarkWritten(BhvGeneratorOutput::kTrackWorldFromModelMode);
    }
    void Step() {
        driver.DriveToPose(kDt, output);
        driver.PostPhysics(output);
        world->Step(kDt);
    }
    BhvQsTransform HumanoidModelBone(const char* name) {
        BhvPose pose(humanoid.Get());
        pose.SetLocalPose(output.Pose(), kHumanoidBoneCount);
        return pose.ModelBone(humanoid->FindBone(name));
    }

    BhvGeneratorOutput output;
    BhvRagdollDriver driver;
};

TEST_F(BhvRagdollDriving, PoweredModeHoldsAStandingPoseAgainstGravity) {
    const float pelvisHeight = ragdoll->BodyOfBone(0)->GetPosition().z;
    for (int i = 0; i < 120; ++i) {  // two seconds
        Generate(BhvIdentityTransform());
        Powered(250.0f);
        Step();
        EXPECT_TRUE(driver.IsPoweredControllerActive());
    }
    EXPECT_NEAR(ragdoll->BodyOfBone(0)->GetPosition().z, pelvisHeight, 0.05f);
    EXPECT_NEAR(ragdoll->BodyOfBone(4)->GetPosition().z, 1.70f, 0.08f);  // the head still on top
}

TEST_F(BhvRagdollDriving, WithoutControlsTheRagdollFallsFreely) {
    for (int i = 0; i < 120; ++i) {
        Generate(BhvIdentityTransform());
        Step();
    }
    EXPECT_EQ(driver.GetMode(), BhvRagdollDriver::kModeFree);
    EXPECT_TRUE(driver.IsDriving());
    EXPECT_LT(ragdoll->BodyOfBone(0)->GetPosition().z, 0.6f);
}

TEST_F(BhvRagdollDriving, KeyframedBonesFollowTheAnimationExactly) {
    const BhvQsTransform moved = RagdollAt(0.4f, 0.2f, 0.3f, 0.5f);
    for (int i = 0; i < 3; ++i) {
        Generate(moved);
        for (int32_t bone = 0; bone < kRagdollBoneCount; ++bone) output.AddKeyframedBone(bone);
        driver.DriveToPose(kDt, output);
        world->Step(kDt);
    }
    std::vector<BhvQsTransform> model(kRagdollBoneCount);
    ragdoll->GetPoseModelSpace(model.data(), moved);
    std::vector<BhvQsTransform> reference = ReferenceModelPose(skeleton);
    for (int32_t bone = 0; bone < kRagdollBoneCount; ++bone) {
        SCOPED_TRACE(bone);
        EXPECT_EQ(ragdoll->BodyOfBone(bone)->GetMotionType(), kPhysMotionKeyframed);
        EXPECT_FALSE(driver.IsBoneSimulated(bone));
        ExpectRagdollNear(model[size_t(bone)].translation, reference[size_t(bone)].translation, 2e-3f);
    }
    // Off the list the bodies are dynamic again.
    Generate(moved);
    driver.DriveToPose(kDt, output);
    EXPECT_NE(ragdoll->BodyOfBone(0)->GetMotionType(), kPhysMotionKeyframed);
}

TEST_F(BhvRagdollDriving, PostPhysicsMapsTheSimulatedBodiesBackOntoTheAnimation) {
    // The ragdoll lies 2 m along x from where the animation stands; only the right arm is free.
    std::vector<BhvQsTransform> pose = ReferenceModelPose(skeleton);
    ragdoll->SetPoseModelSpace(pose.data(), RagdollAt(2.0f, 0, 0));
    BhvPose bent(skeleton.Get());
    BhvQsTransform elbow = skeleton->referencePose[9];
    elbow.rotation = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), 1.0f);
    bent.SetLocalBone(9, elbow);
    ragdoll->SetPoseModelSpace(bent.ModelPose().data(), RagdollAt(2.0f, 0, 0));

    Generate(BhvIdentityTransform());
    for (int32_t bone = 0; bone < kRagdollBoneCount; ++bone)
        if (bone < 8 || bone > 10) output.AddKeyframedBone(bone);
    driver.DriveToPose(kDt, output);
    const BhvQsTransform twistBefore = output.Pose()[humanoid->FindBone("Bip01 R ForeTwist")];
    driver.PostPhysics(output);

    std::vector<BhvQsTransform> model(kRagdollBoneCount);
    ragdoll->GetPoseModelSpace(model.data(), BhvIdentityTransform());
    ExpectRagdollNear(HumanoidModelBone("Bip01 R Hand").translation, model[10].translation, 1e-3f);
    ExpectRagdollNear(HumanoidModelBone("Bip01 R Forearm").translation, model[9].translation, 1e-3f);
    // Key-framed bones keep the animation; unmapped bones keep their animated local transforms.
    ExpectRagdollNear(HumanoidModelBone("Bip01 L Hand").translation, Vec4{-0.72f, 0, 1.45f, 0}, 1e-4f);
    ExpectRagdollNear(output.Pose()[humanoid->FindBone("Bip01 R ForeTwist")].translation, twistBefore.translation, 1e-5f);
    EXPECT_TRUE(driver.IsBoneSimulated(10));
    EXPECT_FALSE(driver.IsBoneSimulated(0));
}

TEST_F(BhvRagdollDriving, ComputeModeMovesTheWorldFromModelOntoTheRagdollPelvis) {
    std::vector<BhvQsTransform> pose = ReferenceModelPose(skeleton);
    ragdoll->SetPoseModelSpace(pose.data(), RagdollAt(1.5f, -0.5f, 0.0f, 0.8f));
    Generate(RagdollAt(0, 0, 0.0f));
    Powered(250.0f, kBhvWorldFromModelModeCompute);
    driver.DriveToPose(kDt, output);
    driver.PostPhysics(output);
    const BhvQsTransform& wfm = output.WorldFromModel();
    EXPECT_NEAR(wfm.translation.x, 1.5f, 1e-3f);
    EXPECT_NEAR(wfm.translation.y, -0.5f, 1e-3f);
    EXPECT_NEAR(wfm.translation.z, 0.0f, 1e-6f);  // the height stays the character's
    EXPECT_NEAR(std::fabs(wfm.rotation.z), std::sin(0.4f), 1e-3f);
    // In the new frame the mapped pelvis sits where the animation has it.
    ExpectRagdollNear(HumanoidModelBone("Bip01 Pelvis").translation, Vec4{0, 0, 0.95f, 0}, 1e-3f);
}

TEST_F(BhvRagdollDriving, RigidBodyModeBlendsTheBodiesOntoTheAnimation) {
    // The animation stands half a metre to the side: the dynamic bodies are pulled over there
    // during durationToBlend, then held.
    const BhvQsTransform aside = RagdollAt(0.5f, 0, 0);
    auto step = [&]() {
        Generate(aside);
        output.RigidBodyControls().durationToBlend = 0.5f;
        output.MarkWritten(BhvGeneratorOutput::kTrackRigidBodyRagdollControls);
        for (int32_t bone = 0; bone < kRagdollBoneCount; ++bone) output.RigidBodyBoneWeights()[bone] = 1.0f;
        output.MarkWritten(BhvGeneratorOutput::kTrackRigidBodyRagdollBoneWeights);
        Step();
    };
    for (int i = 0; i < 6; ++i) step();
    EXPECT_TRUE(driver.IsRigidBodyControllerActive());
    const float early = ragdoll->BodyOfBone(0)->GetPosition().x;
    EXPECT_GT(early, 0.0f);
    EXPECT_LT(early, 0.4f);
    for (int i = 0; i < 54; ++i) step();
    EXPECT_NEAR(ragdoll->BodyOfBone(0)->GetPosition().x, 0.5f, 0.02f);
    EXPECT_NEAR(ragdoll->BodyOfBone(4)->GetPosition().z, 1.70f, 0.03f);
    EXPECT_NE(ragdoll->BodyOfBone(0)->GetMotionType(), kPhysMotionKeyframed);
}

TEST_F(BhvRagdollDriving, ResetAndNoWorldStopTheDrive) {
    Generate(BhvIdentityTransform());
    Powered(100.0f);
    driver.DriveToPose(kDt, output);
    EXPECT_TRUE(driver.IsDriving());
    EXPECT_TRUE(ragdoll->ConstraintInstance(0)->Constraint()->IsMotorEnabled());
    driver.Reset();
    EXPECT_FALSE(driver.IsDriving());
    EXPECT_FALSE(ragdoll->ConstraintInstance(0)->Constraint()->IsMotorEnabled());
    ragdoll->RemoveFromWorld();
    driver.DriveToPose(kDt, output);
    EXPECT_FALSE(driver.IsDriving());
}

// --- Penetration -------------------------------------------------------------------------------

// Casts through the phantom with the character's group, so the ragdoll's own bodies are not met.
struct PhantomRaycast : BhvRagdollRaycastInterface {
    bool castRay(const PhysAabbPhantom* phantom, const Vec4& from, const Vec4& to, Vec4& point, Vec4& normal) override {
        PhysRayInput input{Vec3FromVec4(from), Vec3FromVec4(to), PhysGroupFilter::CalcFilterInfo(4, kRagdollGroup)};
        PhysClosestRayCollector hit;
        phantom->CastRay(input, hit);
        if (!hit.HasHit()) return false;
        const float f = hit.Hit().fraction;
        point = Vec4{from.x + f * (to.x - from.x), from.y + f * (to.y - from.y), from.z + f * (to.z - from.z), 0};
        normal = ToVec4(hit.Hit().normal);
        return true;
    }
};

TEST_F(BhvRagdoll, PenetrationDetectorFindsTheBoneThroughAWall) {
    struct Case {
        const char* what;
        float wallX;  // a thin wall across the left arm, or none (0)
        int32_t bone;
    } cases[] = {
        {"free pose", 0.0f, -1},
        {"wall across the forearm", -0.60f, 6},
        {"wall across the upper arm", -0.30f, 5},
    };
    std::vector<BhvQsTransform> pose = ReferenceModelPose(skeleton);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ragdoll.Reset();
        Restart();
        ragdoll = MakeRagdoll(skeleton);
        ragdoll->SetPoseModelSpace(pose.data(), BhvIdentityTransform());
        ASSERT_EQ(ragdoll->AddToWorld(world), 1);
        Floor();
        if (c.wallX != 0.0f) Add(PhysCreateBox(MakeVec3(0.02f, 1, 1), 0.001f), kPhysMotionFixed, MakeVec3(c.wallX, 0, 1.4f));
        PhysAabbPhantom* phantom = PhysAabbPhantom::Create(MakeVec3(-1, -1, 0), MakeVec3(1, 1, 2), 0);
        world->AddPhantom(phantom);
        PhantomRaycast raycast;
        BhvRagdollPenetrationDetector detector(skeleton.Get(), &raycast, phantom);
        phantom->Release();

        std::vector<BhvQsTransform> worldPose(kRagdollBoneCount);
        ragdoll->GetPoseWorldSpace(worldPose.data());
        std::vector<BhvRagdollPenetration> results;
        EXPECT_EQ(detector.DetectPenetration(worldPose.data(), &results), c.bone >= 0);
        if (c.bone < 0) {
            EXPECT_TRUE(results.empty());
            for (int32_t bone = 0; bone < kRagdollBoneCount; ++bone) EXPECT_EQ(detector.GetBoneStatus(bone), 0);
        } else {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].boneIndex, c.bone);
            EXPECT_NEAR(results[0].penetrationPoint.x, c.wallX + 0.02f, 0.01f);  // the wall's near face
            EXPECT_NEAR(results[0].penetrationNormal.x, 1.0f, 1e-3f);
            for (int32_t bone = 0; bone < kRagdollBoneCount; ++bone) {
                const uint8_t expected = bone == c.bone ? 1 : (bone > c.bone && bone <= 7 ? 2 : 0);
                EXPECT_EQ(detector.GetBoneStatus(bone), expected) << bone;
            }
        }
        detector.Reset();
        EXPECT_FALSE(detector.HasPenetration());
        EXPECT_EQ(detector.GetBoneStatus(c.bone), 0);
    }
}

}  // namespace
