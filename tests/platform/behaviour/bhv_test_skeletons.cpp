#include "tests/platform/behaviour/bhv_test_skeletons.h"

#include <cstring>

const TestHumanoidBone kTestHumanoidBones[kHumanoidBoneCount] = {
    {"Bip01", nullptr, 0.0f, 0.0f, 0.95f},
    {"Bip01 Pelvis", "Bip01", 0.0f, 0.0f, 0.95f},
    {"Bip01 Spine", "Bip01 Pelvis", 0.0f, 0.0f, 1.05f},
    {"Bip01 Spine1", "Bip01 Spine", 0.0f, 0.0f, 1.18f},
    {"Bip01 Spine2", "Bip01 Spine1", 0.0f, 0.0f, 1.32f},
    {"Bip01 Neck", "Bip01 Spine2", 0.0f, 0.0f, 1.50f},
    {"Bip01 Head", "Bip01 Neck", 0.0f, 0.0f, 1.60f},
    {"Bip01 L Clavicle", "Bip01 Spine2", -0.05f, 0.0f, 1.45f},
    {"Bip01 L UpperArm", "Bip01 L Clavicle", -0.18f, 0.0f, 1.45f},
    {"Bip01 L Forearm", "Bip01 L UpperArm", -0.46f, 0.0f, 1.45f},
    {"Bip01 L Hand", "Bip01 L Forearm", -0.72f, 0.0f, 1.45f},
    {"Bip01 LUpArmTwist", "Bip01 L UpperArm", -0.32f, 0.0f, 1.45f},
    {"Bip01 L ForeTwist", "Bip01 L Forearm", -0.59f, 0.0f, 1.45f},
    {"Bip01 R Clavicle", "Bip01 Spine2", 0.05f, 0.0f, 1.45f},
    {"Bip01 R UpperArm", "Bip01 R Clavicle", 0.18f, 0.0f, 1.45f},
    {"Bip01 R Forearm", "Bip01 R UpperArm", 0.46f, 0.0f, 1.45f},
    {"Bip01 R Hand", "Bip01 R Forearm", 0.72f, 0.0f, 1.45f},
    {"Bip01 RUpArmTwist", "Bip01 R UpperArm", 0.32f, 0.0f, 1.45f},
    {"Bip01 R ForeTwist", "Bip01 R Forearm", 0.59f, 0.0f, 1.45f},
    {"Bip01 L Thigh", "Bip01 Pelvis", -0.10f, 0.0f, 0.92f},
    {"Bip01 L Calf", "Bip01 L Thigh", -0.10f, 0.0f, 0.50f},
    {"Bip01 L Foot", "Bip01 L Calf", -0.10f, 0.0f, 0.08f},
    {"Bip01 R Thigh", "Bip01 Pelvis", 0.10f, 0.0f, 0.92f},
    {"Bip01 R Calf", "Bip01 R Thigh", 0.10f, 0.0f, 0.50f},
    {"Bip01 R Foot", "Bip01 R Calf", 0.10f, 0.0f, 0.08f},
};

const TestRagdollBone kTestRagdollBones[kRagdollBoneCount] = {
    {"Ragdoll_Bip01 Pelvis01", nullptr, "Bip01 Pelvis"},
    {"Ragdoll_Bip01 Spine01", "Ragdoll_Bip01 Pelvis01", "Bip01 Spine"},
    {"Ragdoll_Bip01 Spine02", "Ragdoll_Bip01 Spine01", "Bip01 Spine1"},
    {"Ragdoll_Bip01 Spine03", "Ragdoll_Bip01 Spine02", "Bip01 Neck"},
    {"Ragdoll_Bip01 Head01", "Ragdoll_Bip01 Spine03", "Bip01 Head"},
    {"Ragdoll_Bip01 L UpperArm01", "Ragdoll_Bip01 Spine02", "Bip01 L UpperArm"},
    {"Ragdoll_Bip01 L Forearm01", "Ragdoll_Bip01 L UpperArm01", "Bip01 L Forearm"},
    {"Ragdoll_Bip01 L Hand01", "Ragdoll_Bip01 L Forearm01", "Bip01 L Hand"},
    {"Ragdoll_Bip01 R UpperArm01", "Ragdoll_Bip01 Spine02", "Bip01 R UpperArm"},
    {"Ragdoll_Bip01 R Forearm01", "Ragdoll_Bip01 R UpperArm01", "Bip01 R Forearm"},
    {"Ragdoll_Bip01 R Hand01", "Ragdoll_Bip01 R Forearm01", "Bip01 R Hand"},
    {"Ragdoll_Bip01 L Thigh01", "Ragdoll_Bip01 Pelvis01", "Bip01 L Thigh"},
    {"Ragdoll_Bip01 L Calf01", "Ragdoll_Bip01 L Thigh01", "Bip01 L Calf"},
    {"Ragdoll_Bip01 L Foot01", "Ragdoll_Bip01 L Calf01", "Bip01 L Foot"},
    {"Ragdoll_Bip01 R Thigh01", "Ragdoll_Bip01 Pelvis01", "Bip01 R Thigh"},
    {"Ragdoll_Bip01 R Calf01", "Ragdoll_Bip01 R Thigh01", "Bip01 R Calf"},
    {"Ragdoll_Bip01 R Foot01", "Ragdoll_Bip01 R Calf01", "Bip01 R Foot"},
};

namespace {

Vec3 HumanoidPosition(const char* name) {
    for (const TestHumanoidBone& b : kTestHumanoidBones)
        if (std::strcmp(b.name, name) == 0) return MakeVec3(b.x, b.y, b.z);
    return MakeVec3(0.0f, 0.0f, 0.0f);
}

// Adds a bone whose local reference translation places it at a model-space position.
void AddBone(BhvSkeleton& s, const char* name, const char* parent, const Vec3& position,
             std::vector<Vec3>& positions) {
    const int16_t p = parent ? s.FindBone(parent) : int16_t(-1);
    const Vec3 t = p < 0 ? position : Vec3Sub(position, positions[size_t(p)]);
    BhvQsTransform local;
    local.translation = Vec4{t.x, t.y, t.z, 0.0f};
    s.boneNames.push_back(name);
    s.parentIndices.push_back(p);
    s.referencePose.push_back(local);
    positions.push_back(position);
}

}  // namespace

BhvRef<BhvSkeleton> MakeHumanoidSkeleton() {
    BhvRef<BhvSkeleton> s = BhvMake<BhvSkeleton>();
    s->name = "Humanoid";
    std::vector<Vec3> positions;
    for (const TestHumanoidBone& b : kTestHumanoidBones)
        AddBone(*s, b.name, b.parent, MakeVec3(b.x, b.y, b.z), positions);
    return s;
}

BhvRef<BhvSkeleton> MakeRagdollSkeleton() {
    BhvRef<BhvSkeleton> s = BhvMake<BhvSkeleton>();
    s->name = "Ragdoll";
    std::vector<Vec3> positions;
    for (const TestRagdollBone& b : kTestRagdollBones)
        AddBone(*s, b.name, b.parent, HumanoidPosition(b.humanoidBone), positions);
    return s;
}

namespace {

BhvRef<BhvSkeletonMapper> MakeMapper(const BhvRef<BhvSkeleton>& a, const BhvRef<BhvSkeleton>& b, bool ragdollFirst) {
    BhvRef<BhvSkeletonMapper> m = BhvMake<BhvSkeletonMapper>();
    m->skeletonA = a;
    m->skeletonB = b;
    for (const TestRagdollBone& bone : kTestRagdollBones) {
        const int16_t ragdollBone = (ragdollFirst ? a : b)->FindBone(bone.name);
        const int16_t humanoidBone = (ragdollFirst ? b : a)->FindBone(bone.humanoidBone);
        m->AddPair(ragdollFirst ? ragdollBone : humanoidBone, ragdollFirst ? humanoidBone : ragdollBone);
    }
    return m;
}

}  // namespace

BhvRef<BhvSkeletonMapper> MakeHumanoidToRagdollMapper(const BhvRef<BhvSkeleton>& humanoid,
                                                      const BhvRef<BhvSkeleton>& ragdoll) {
    return MakeMapper(humanoid, ragdoll, false);
}

BhvRef<BhvSkeletonMapper> MakeRagdollToHumanoidMapper(const BhvRef<BhvSkeleton>& ragdoll,
                                                      const BhvRef<BhvSkeleton>& humanoid) {
    return MakeMapper(ragdoll, humanoid, true);
}
