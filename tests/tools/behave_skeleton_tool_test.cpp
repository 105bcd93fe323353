#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_transform.h"
#include "platform/physics/phys_shapes.h"
#include "tests/platform/physics/phys_test_world.h"
#include "tests/support/temp_folder.h"
#include "tools/qentara-behave/behave_qbt.h"
#include "tools/qentara-behave/behave_skel.h"

namespace {

const std::string kSources = std::string(QENTARA_BEHAVIOUR_DATA) + "/skeletons/";

// The biped's bones, every name the body-part maps look for.
const char* const kBipedBones[25] = {
    "Bip01", "Bip01 Pelvis", "Bip01 Spine", "Bip01 Spine1", "Bip01 Spine2", "Bip01 Neck", "Bip01 Head",
    "Bip01 L Clavicle", "Bip01 L UpperArm", "Bip01 LUpArmTwist", "Bip01 L Forearm", "Bip01 L ForeTwist",
    "Bip01 L Hand", "Bip01 L Thigh", "Bip01 L Calf", "Bip01 L Foot", "Bip01 R Clavicle", "Bip01 R UpperArm",
    "Bip01 RUpArmTwist", "Bip01 R Forearm", "Bip01 R ForeTwist", "Bip01 R Hand", "Bip01 R Thigh", "Bip01 R Calf",
    "Bip01 R Foot",
};

struct RagdollSource {
    const char* file;
    float height, mass;
    int faceBones;  // after the biped, below its head
    const char* bodies[17];  // the ragdoll bone names the game looks up, in body order
};

const RagdollSource kRagdolls[] = {
    {"Marra06_Ragdoll.skel", 1.70f, 60.0f, 9,
     {"Ragdoll_Bip01_Spine1", "Ragdoll_Bip01 Neck01", "Ragdoll_Bip01_Head", "Ragdoll_Bip01 L Clavicle01",
      "Ragdoll_Bip01_LeftArm", "Ragdoll_Bip01_LeftForeArm", "Ragdoll_Bip01_LeftHand", "Ragdoll_Bip01 R Clavicle01",
      "Ragdoll_Bip01_RightArm", "Ragdoll_Bip01_RightForeArm", "Ragdoll_Bip01_RightHand", "Ragdoll_Bip01_LeftUpleg",
      "Ragdoll_Bip01_LeftLeg", "Ragdoll_Bip01_LeftFoot", "Ragdoll_Bip01_RightUpleg", "Ragdoll_Bip01_RightLeg",
      "Ragdoll_Bip01_RightFoot"}},
    {"Terrorist_Ragdoll_v02.skel", 1.80f, 75.0f, 0,
     {"Ragdoll_Bip01 Pelvis01", "Ragdoll_Bip01 Spine01", "Ragdoll_Bip01 Spine02", "Ragdoll_Bip01 Spine03",
      "Ragdoll_Bip01 Head01", "Ragdoll_Bip01 L UpperArm01", "Ragdoll_Bip01 L Forearm01", "Ragdoll_Bip01 L Hand01",
      "Ragdoll_Bip01 R UpperArm01", "Ragdoll_Bip01 R Forearm01", "Ragdoll_Bip01 R Hand01", "Ragdoll_Bip01 L Thigh01",
      "Ragdoll_Bip01 L Calf01", "Ragdoll_Bip01 L Foot01", "Ragdoll_Bip01 R Thigh01", "Ragdoll_Bip01 R Calf01",
      "Ragdoll_Bip01 R Foot01"}},
};

BhvRef<BhvResource> LoadSkeletonFile(const std::string& file, std::vector<uint8_t>* bytesOut = nullptr) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(SkelBuild((kSources + file).c_str(), bytes, error), 1) << error;
    if (bytesOut) *bytesOut = bytes;
    return BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), file.c_str());
}

Vec3 Position(const BhvQsTransform& t) { return MakeVec3(t.translation.x, t.translation.y, t.translation.z); }

// Over the biped's bones (the face bones stand in front of the head, not above it).
float HighestPoint(const BhvSkeleton& s) {
    const BhvPose pose(&s);
    float top = 0;
    for (int i = 0; i < 25 && i < s.BoneCount(); ++i) top = std::fmax(top, pose.ModelBone(i).translation.z);
    return top;
}

// The biped, then faceBones bones that the face moves, each below the head or another face bone, in front of
// the head.
void ExpectBiped(const BhvSkeleton& s, int faceBones = 0) {
    ASSERT_EQ(s.BoneCount(), 25 + faceBones);
    EXPECT_TRUE(s.IsValid());
    for (int i = 0; i < 25; ++i) EXPECT_EQ(s.boneNames[size_t(i)], kBipedBones[i]);
    const int head = s.FindBone("Bip01 Head");
    const BhvPose pose(&s);
    for (int i = 25; i < s.BoneCount(); ++i) {
        static const std::vector<std::string> kFace = {"Jaw_Rotation", "Eye_L", "Eye_R", "Eyelid_UpperMid_L",
                                                       "Eyelid_UpperMid_R", "Brow_Mid_L", "Brow_Mid_R",
                                                       "Lip_Bot_Mid", "Lip_Top_Mid"};
        EXPECT_NE(std::find(kFace.begin(), kFace.end(), s.boneNames[size_t(i)]), kFace.end()) << s.boneNames[size_t(i)];
        EXPECT_TRUE(s.parentIndices[size_t(i)] == head || s.parentIndices[size_t(i)] >= 25) << s.boneNames[size_t(i)];
        EXPECT_GT(pose.ModelBone(i).translation.y, 0.01f) << s.boneNames[size_t(i)] << " in front of the head";
    }
}

class BehaveSkeleton : public PhysTestWorld {
protected:
    void SetUp() override {
        PhysTestWorld::SetUp();
        BhvRegisterBuiltInClasses();
    }
};

TEST_F(BehaveSkeleton, SkeletonFileHoldsTheBipedAndDumpsAndBuildsTheSameBytes) {
    std::vector<uint8_t> bytes;
    BhvRef<BhvResource> resource = LoadSkeletonFile("Marra06_Skeleton.skel", &bytes);
    ASSERT_TRUE(resource);
    ASSERT_EQ(resource->FindObjects<BhvSkeleton>().size(), 1u);
    const BhvSkeleton& s = *resource->FindObject<BhvSkeleton>();
    EXPECT_EQ(s.name, "Marra06_Skeleton");
    EXPECT_EQ(SkelAnimationSkeleton(*resource->Contents()), &s);
    ExpectBiped(s, 9);
    // The head bone below the top of the head, the feet near the ground.
    EXPECT_GT(HighestPoint(s), 1.45f);
    EXPECT_LT(HighestPoint(s), 1.70f);
    const BhvPose pose(&s);
    EXPECT_NEAR(pose.ModelBone(s.FindBone("Bip01 L Foot")).translation.z, 0.08f, 0.02f);
    EXPECT_LT(pose.ModelBone(s.FindBone("Bip01 L Hand")).translation.x, -0.5f) << "left is -x";

    std::string text, error;
    ASSERT_EQ(QbtDump(bytes.data(), bytes.size(), "skeleton", text, error), 1) << error;
    std::vector<uint8_t> rebuilt;
    ASSERT_EQ(QbtBuild(text.data(), text.size(), "skeleton.qbt", rebuilt, error), 1) << error;
    EXPECT_EQ(rebuilt, bytes);
}

TEST_F(BehaveSkeleton, SoldierSkeletonIsTheAnimationSkeletonOfItsRagdoll) {
    BhvRef<BhvResource> skeleton = LoadSkeletonFile("Terrorist_Skeleton.skel");
    BhvRef<BhvResource> ragdoll = LoadSkeletonFile("Terrorist_Ragdoll_v02.skel");
    ASSERT_TRUE(skeleton && ragdoll);
    const BhvSkeleton* a = SkelAnimationSkeleton(*skeleton->Contents());
    const BhvSkeleton* b = SkelAnimationSkeleton(*ragdoll->Contents());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, b->name);
    EXPECT_EQ(a->boneNames, b->boneNames);
    EXPECT_EQ(a->parentIndices, b->parentIndices);
    ASSERT_EQ(a->referencePose.size(), b->referencePose.size());
    for (size_t i = 0; i < a->referencePose.size(); ++i)
        EXPECT_EQ(std::memcmp(&a->referencePose[i], &b->referencePose[i], sizeof(BhvQsTransform)), 0) << i;
}

TEST_F(BehaveSkeleton, FacialSkeletonAnchorsWhereTheBipedHasItsSpine) {
    BhvRef<BhvResource> face = LoadSkeletonFile("Marra_Skeleton_Facial.skel");
    BhvRef<BhvResource> body = LoadSkeletonFile("Marra06_Skeleton.skel");
    ASSERT_TRUE(face && body);
    const BhvSkeleton& f = *face->FindObject<BhvSkeleton>();
    const BhvSkeleton& b = *body->FindObject<BhvSkeleton>();
    EXPECT_EQ(f.name, "Marra_Skeleton_Facial");
    ASSERT_EQ(f.BoneCount(), 89) << "the anchor, the 74 face bones and the 14 tracking sectors";
    EXPECT_TRUE(f.IsValid());
    EXPECT_EQ(f.boneNames[0], "Bip01 Spine2");
    const BhvPose facePose(&f), bodyPose(&b);
    EXPECT_LT(Vec3Length(Vec3Sub(Position(facePose.ModelBone(0)), Position(bodyPose.ModelBone(b.FindBone("Bip01 Spine2"))))), 1e-5f);
    EXPECT_LT(Vec3Length(Vec3Sub(Position(facePose.ModelBone(f.FindBone("Head"))), Position(bodyPose.ModelBone(b.FindBone("Bip01 Head"))))), 1e-5f);
    for (const char* name : {"Jaw_Rotation", "EyeDilate_L", "Eye_R", "Tongue_Front_L", "Lip_Bot_MidChin", "Risorius_R"})
        EXPECT_GE(f.FindBone(name), 0) << name;
    // The tracking sectors stand at the head, their weight (the depth translation) 0 at rest.
    for (int i = 1; i <= 14; ++i) {
        const std::string name = "Tracking_Sector_" + std::to_string(i);
        const int16_t bone = f.FindBone(name.c_str());
        ASSERT_GE(bone, 0) << name;
        EXPECT_EQ(f.boneNames[size_t(bone)], name);
        EXPECT_EQ(f.parentIndices[size_t(bone)], f.FindBone("Head")) << name;
        EXPECT_EQ(f.referencePose[size_t(bone)].translation.z, 0.0f) << name;
    }
}

TEST_F(BehaveSkeleton, RagdollFilesHoldTheInstanceBothSkeletonsAndBothMappers) {
    for (const RagdollSource& source : kRagdolls) {
        SCOPED_TRACE(source.file);
        std::vector<uint8_t> bytes;
        BhvRef<BhvResource> resource = LoadSkeletonFile(source.file, &bytes);
        ASSERT_TRUE(resource);
        BhvRagdollInstance* ragdoll = resource->FindObject<BhvRagdollInstance>();
        ASSERT_NE(ragdoll, nullptr);
        const BhvSkeleton& bones = *ragdoll->Skeleton();
        ASSERT_EQ(bones.BoneCount(), 17);
        EXPECT_TRUE(bones.IsValid());
        for (int i = 0; i < 17; ++i) EXPECT_EQ(bones.boneNames[size_t(i)], source.bodies[i]);
        ASSERT_EQ(ragdoll->bodies.size(), 17u);
        ASSERT_EQ(ragdoll->constraints.size(), 16u);
        float mass = 0;
        for (const BhvRagdollBody& b : ragdoll->bodies) {
            EXPECT_EQ(b.shapeType, kBhvRagdollShapeCapsule);
            mass += b.mass;
        }
        EXPECT_NEAR(mass, source.mass, 0.01f);

        const std::vector<BhvSkeletonMapper*> mappers = resource->FindObjects<BhvSkeletonMapper>();
        ASSERT_EQ(mappers.size(), 2u);
        const BhvSkeletonMapper& toRagdoll = *mappers[0];
        const BhvSkeletonMapper& toAnimation = *mappers[1];
        ASSERT_TRUE(toRagdoll.skeletonA && toAnimation.skeletonB);
        EXPECT_EQ(toRagdoll.skeletonA.Get(), toAnimation.skeletonB.Get());
        EXPECT_EQ(toRagdoll.skeletonB.Get(), ragdoll->Skeleton());
        EXPECT_EQ(toAnimation.skeletonA.Get(), ragdoll->Skeleton());
        EXPECT_EQ(toRagdoll.pairs.size(), 17u);
        EXPECT_EQ(toAnimation.pairs.size(), 17u);
        const BhvSkeleton& animation = *toRagdoll.skeletonA;
        EXPECT_EQ(SkelAnimationSkeleton(*resource->Contents()), &animation);
        ExpectBiped(animation, source.faceBones);
        EXPECT_NEAR(HighestPoint(animation), 1.54f * source.height / 1.70f, 1e-4f) << "scaled to the height";

        // The animation's reference pose mapped onto the ragdoll is the ragdoll's reference pose, and back.
        const BhvPose animationPose(&animation);
        const BhvPose ragdollPose(&bones);
        BhvPose mapped(&bones), back(&animation);
        toRagdoll.MapPose(animationPose, mapped);
        toAnimation.MapPose(ragdollPose, back);
        for (int i = 0; i < 17; ++i)
            EXPECT_LT(Vec3Length(Vec3Sub(Position(mapped.ModelBone(i)), Position(ragdollPose.ModelBone(i)))), 1e-4f) << i;
        for (int i = 0; i < 25; ++i)
            EXPECT_LT(Vec3Length(Vec3Sub(Position(back.ModelBone(i)), Position(animationPose.ModelBone(i)))), 1e-4f) << i;

        // Knees and elbows on hinges, every other joint a cone.
        for (const BhvSkeletonMapper::Pair& p : toAnimation.pairs) {
            if (p.boneA == 0) continue;
            const std::string& bone = animation.boneNames[size_t(p.boneB)];
            const bool hinge = bone.find("Calf") != std::string::npos || bone.find("Forearm") != std::string::npos;
            EXPECT_EQ(ragdoll->constraints[size_t(p.boneA - 1)].type,
                      hinge ? kPhysConstraintLimitedHinge : kPhysConstraintRagdoll) << bone;
        }

        std::string text, error;
        ASSERT_EQ(QbtDump(bytes.data(), bytes.size(), source.file, text, error), 1) << error;
        std::vector<uint8_t> rebuilt;
        ASSERT_EQ(QbtBuild(text.data(), text.size(), source.file, rebuilt, error), 1) << error;
        EXPECT_EQ(rebuilt, bytes);
    }
}

TEST_F(BehaveSkeleton, RagdollBuildsItsBodiesInAWorldAndFallsToRestOnTheFloor) {
    for (const RagdollSource& source : kRagdolls) {
        SCOPED_TRACE(source.file);
        Restart();
        Add(PhysCreateBox(MakeVec3(20, 20, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f));
        BhvRef<BhvResource> resource = LoadSkeletonFile(source.file);
        ASSERT_TRUE(resource);
        BhvRagdollInstance* ragdoll = resource->FindObject<BhvRagdollInstance>();
        ASSERT_NE(ragdoll, nullptr);
        ASSERT_EQ(ragdoll->RigidBodyCount(), 17);
        ASSERT_EQ(ragdoll->ConstraintCount(), 16);
        float mass = 0;
        for (PhysRigidBody* b : ragdoll->RigidBodies()) mass += b->GetMass();
        EXPECT_NEAR(mass, source.mass, 0.01f);

        BhvQsTransform lifted;
        lifted.translation = Vec4{0, 0, 0.2f, 0};
        const BhvPose reference(ragdoll->Skeleton());
        ragdoll->SetPoseModelSpace(reference.ModelPose().data(), lifted);
        ASSERT_EQ(ragdoll->AddToWorld(world), 1);
        const float pelvisStart = ragdoll->RigidBody(0)->GetPosition().z;
        Steps(300);
        std::vector<Vec3> settled;
        for (PhysRigidBody* b : ragdoll->RigidBodies()) settled.push_back(b->GetPosition());
        Steps(60);
        EXPECT_LT(ragdoll->RigidBody(0)->GetPosition().z, pelvisStart - 0.5f) << "it fell and folded";
        for (size_t i = 0; i < settled.size(); ++i) {
            const Vec3 p = ragdoll->RigidBody(int32_t(i))->GetPosition();
            EXPECT_GT(p.z, -0.02f) << i << " is on the floor, not through it";
            EXPECT_LT(Vec3Length(Vec3Sub(p, settled[i])), 0.02f) << i << " lies still";
        }
        ragdoll->RemoveFromWorld();
    }
}

// The robot's arm under the rigid-body controls its graph runs in every state but the ragdoll: held at its rest pose
// (the column turned a quarter about its length, the upper arm raised, the forearm folded down), its bodies stand where
// the pose puts them and the pose mapped back from them keeps still, every bone within a few degrees of the pose. Joints
// that cannot reach the pose (a humanoid spine's twist, an elbow with no axis) leave the arm fighting its limits,
// its bones swinging far from one step to the next.
TEST_F(BehaveSkeleton, RobotArmHoldsItsTurnedAndFoldedRestPoseUnderRigidBodyControls) {
    Add(PhysCreateBox(MakeVec3(5, 5, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f));
    BhvRef<BhvResource> resource = LoadSkeletonFile("Robot_Ragdoll_XB.skel");
    ASSERT_TRUE(resource);
    BhvRagdollInstance* ragdoll = resource->FindObject<BhvRagdollInstance>();
    ASSERT_NE(ragdoll, nullptr);
    const std::vector<BhvSkeletonMapper*> mappers = resource->FindObjects<BhvSkeletonMapper>();
    ASSERT_EQ(mappers.size(), 2u);
    const BhvSkeleton* animation = SkelAnimationSkeleton(*resource->Contents());
    ASSERT_NE(animation, nullptr);
    const int32_t bones = animation->BoneCount();
    ASSERT_EQ(bones, 5);
    // The rest pose: the column -90 about z, the upper arm 35 and the forearm -100 about x.
    std::vector<BhvQsTransform> rest(animation->referencePose.begin(), animation->referencePose.end());
    const float kRadians = 3.14159265f / 180.0f;
    rest[1].rotation = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), -90.0f * kRadians);
    rest[2].rotation = BhvQuatFromAxisAngle(MakeVec3(1, 0, 0), 35.0f * kRadians);
    rest[3].rotation = BhvQuatFromAxisAngle(MakeVec3(1, 0, 0), -100.0f * kRadians);
    const BhvPose reference(ragdoll->Skeleton());
    ragdoll->SetPoseModelSpace(reference.ModelPose().data(), BhvIdentityTransform());
    ASSERT_EQ(ragdoll->AddToWorld(world), 1);
    BhvRagdollDriver driver;
    driver.SetRagdoll(ragdoll);
    driver.SetSkeletons(animation, mappers[0], mappers[1]);
    BhvGeneratorOutput output(bones, ragdoll->BoneCount(), 0, 0, 0, 0);
    auto angle = [](const Vec4& a, const Vec4& b) {
        const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
        return 2.0f * std::acos(std::fmin(d, 1.0f)) / 3.14159265f * 180.0f;
    };
    std::vector<BhvQsTransform> before(rest);
    float farthest = 0.0f, largestStep = 0.0f;
    for (int step = 0; step < 150; ++step) {  // 2.5 s: the controls' one-second blend and a second and a half held
        output.ClearForStep();
        std::copy(rest.begin(), rest.end(), output.Pose());
        output.MarkWritten(BhvGeneratorOutput::kTrackPose);
        output.WorldFromModel() = BhvIdentityTransform();
        output.MarkWritten(BhvGeneratorOutput::kTrackWorldFromModel);
        output.RigidBodyControls().durationToBlend = 1.0f;
        output.MarkWritten(BhvGeneratorOutput::kTrackRigidBodyRagdollControls);
        driver.DriveToPose(kDt, output);
        driver.PostPhysics(output);
        world->Step(kDt);
        if (step >= 90)
            for (int32_t bone = 1; bone < bones; ++bone) {
                farthest = std::fmax(farthest, angle(output.Pose()[bone].rotation, rest[size_t(bone)].rotation));
                largestStep = std::fmax(largestStep, angle(output.Pose()[bone].rotation, before[size_t(bone)].rotation));
            }
        std::copy(output.Pose(), output.Pose() + bones, before.begin());
    }
    EXPECT_TRUE(driver.IsRigidBodyControllerActive());
    EXPECT_LT(farthest, 3.0f) << "degrees from the rest pose";
    EXPECT_LT(largestStep, 0.5f) << "degrees in one step";
    EXPECT_NEAR(ragdoll->RigidBody(0)->GetPosition().z, reference.ModelPose()[0].translation.z + 0.15f, 0.02f)
        << "the base stands on the floor, not pushed up off it";
    driver.SetRagdoll(nullptr);
    ragdoll->RemoveFromWorld();
}

TEST(BehaveSkeletonText, DamagedDescriptionsAreRefusedWithTheFileLineAndCause) {
    BhvRegisterBuiltInClasses();
    TempFolder folder("qentara_behave_skel");
    ASSERT_FALSE(folder.Path().empty());
    const std::string two = "bone \"a\" none 0 0 1\nbone \"b\" \"a\" 0 0 0.5\n";
    struct Case {
        std::string text;
        const char* message;  // after the folder
    } cases[] = {
        {"", "/t.skel: neither skeleton nor ragdoll is given"},
        {"skeleton \"s\"\n", "/t.skel:1: no bones"},
        {"skeleton s\n", "/t.skel:1: skeleton wants \"NAME\""},
        {"skeleton \"s\"\nskeleton \"t\"\n", "/t.skel:2: the file's kind is given twice"},
        {"skeleton \"s\"\nbones \"a\"\n", "/t.skel:2: 'bones' is not a keyword of a skeleton description"},
        {"skeleton \"s\"\nbone \"b\" \"a\" 0 0 0\n", "/t.skel:2: the parent \"a\" is not an earlier bone"},
        {"skeleton \"s\"\nbone \"a\" none 0 0 x\n", "/t.skel:2: bone wants numbers after its parent"},
        {"skeleton \"s\"\n" + two + "bone \"a\" none 0 0 0\n", "/t.skel:4: bone \"a\" is given twice"},
        {"skeleton \"s\"\nheight 1.8\n" + two, "/t.skel:1: height wants the stature the bones are written for"},
        {"skeleton \"s\"\nmass -1\n", "/t.skel:2: mass wants a number above 0"},
        {"skeleton \"s\"\ninclude \"none.skel\"\n", "/t.skel:2: " },
        {"include \"t.skel\"\n", "/t.skel:1: includes nested deeper than 8"},
        {"skeleton \"s\"\n" + two + "body \"r\" \"a\" root 0.1 1 \"b\"\n", "/t.skel:4: a skeleton file has no bodies"},
        {"ragdoll \"r\"\nmass 10\n" + two + "body \"r\" \"a\" root 0.1 1 \"b\"\nbody \"q\" \"b\" knee 0.1 1 ( 0 0 -1 )\n",
         "/t.skel:1: a ragdoll wants the name of its animation skeleton"},
        {"ragdoll \"r\"\nanimation \"a\"\n" + two + "body \"r\" \"a\" root 0.1 1 \"b\"\n", "/t.skel:1: a ragdoll wants its mass"},
        {"ragdoll \"r\"\nanimation \"a\"\nmass 5\n" + two + "body \"r\" \"a\" root 0.1 1 \"b\"\n",
         "/t.skel:1: a ragdoll wants two bodies or more"},
        {"ragdoll \"r\"\nanimation \"a\"\nmass 5\n" + two + "body \"r\" \"a\" root 0.1 1 \"b\"\nbody \"q\" \"c\" knee 0.1 1 \"a\"\n",
         "/t.skel:7: \"c\" is not a bone"},
        {"ragdoll \"r\"\nanimation \"a\"\nmass 5\n" + two + "body \"r\" \"a\" hip 0.1 1 \"b\"\nbody \"q\" \"b\" knee 0.1 1 \"a\"\n",
         "/t.skel:6: the first body, and only it, has the root joint"},
        {"ragdoll \"r\"\nanimation \"a\"\nmass 5\n" + two + "body \"r\" \"b\" root 0.1 1 \"a\"\nbody \"q\" \"a\" knee 0.1 1 \"b\"\n",
         "/t.skel:7: no ancestor of \"a\" has an earlier body"},
        {"ragdoll \"r\"\nanimation \"a\"\nmass 5\n" + two + "body \"r\" \"a\" root 0.1 1 \"a\"\nbody \"q\" \"b\" knee 0.1 1 ( 0 0 -1 )\n",
         "/t.skel:6: the body of \"a\" has no length"},
        {"ragdoll \"r\"\nanimation \"a\"\nmass 5\n" + two + "body \"r\" \"a\" bend 0.1 1 \"b\"\n", "/t.skel:6: 'bend' is not a joint"},
        // A forearm reaching along y bends toward y: the hinge would turn about no axis.
        {"ragdoll \"r\"\nanimation \"a\"\nmass 5\n" + two + "bone \"c\" \"b\" 0 0.5 0\n" +
             "body \"r\" \"a\" root 0.1 1 \"b\"\nbody \"q\" \"b\" elbow 0.1 1 \"c\"\n",
         "/t.skel:8: the elbow of \"b\" bends toward its own length: the hinge has no axis"},
        {"ragdoll \"r\"\nanimation \"a\"\nmass 5\n" + two + "body \"r\" \"a\" root 0 1 \"b\"\n",
         "/t.skel:6: a body's radius and weight are numbers above 0"},
        {"ragdoll \"r\"\nanimation \"a\"\nmass 5\n" + two + "body \"r\" \"a\" root 0.1 1 ( 0 0 )\n", "/t.skel:6: body wants"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(folder.Path("t.skel"), std::ios::trunc) << c.text;
        BhvRef<BhvRootLevelContainer> out;
        std::string error;
        EXPECT_EQ(SkelRead(folder.Path("t.skel").c_str(), out, error), 0);
        EXPECT_NE(error.find(folder.Path() + c.message), std::string::npos) << error;
        EXPECT_FALSE(out);
    }
}

}  // namespace
