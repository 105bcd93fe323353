#include "anim/limb_pass.h"

#include "anim/bone.h"
#include "anim/coreskeleton.h"
#include "anim/pose_chain.h"
#include "anim/skeleton.h"

#include <vector>

namespace {

struct ChainEntryName {
    const char* name;
    int32_t role;
    int32_t roll;
};

// Chain bones of one limb: up to five entries, the middle one (forearm or lower leg) named by
// its position, an optional cuff bone freed after the solve with the entry it follows.
struct LimbTable {
    ChainEntryName entries[5];
    int32_t entryCount;
    int32_t middle;
    const char* freeBone;
    int32_t freeValueEntry;
};

const LimbTable kBodyGeneratorLimbs[4] = {
    {{{"BodyGenerator01:LeftArm", kChainAnchor, 0},
      {"BodyGenerator01:LeftArmRoll", kChainFreeJoint, 1},
      {"BodyGenerator01:LeftForeArm", kChainFreeJoint, 0},
      {"BodyGenerator01:LeftForeArmRoll", kChainFreeJoint, 1},
      {"BodyGenerator01:LeftHand", kChainEndBone, 0}},
     5, 2, "CTRL_Cuff_Left", 3},
    {{{"BodyGenerator01:RightArm", kChainAnchor, 0},
      {"BodyGenerator01:RightArmRoll", kChainFreeJoint, 1},
      {"BodyGenerator01:RightForeArm", kChainFreeJoint, 0},
      {"BodyGenerator01:RightForeArmRoll", kChainFreeJoint, 1},
      {"BodyGenerator01:RightHand", kChainEndBone, 0}},
     5, 2, "CTRL_Cuff_Right", 3},
    {{{"BodyGenerator01:LeftUpleg", kChainAnchor, 0},
      {"BodyGenerator01:LeftLeg", kChainFreeJoint, 0},
      {"BodyGenerator01:LeftFoot", kChainEndBone, 0}},
     3, 1, nullptr, -1},
    {{{"BodyGenerator01:RightUpleg", kChainAnchor, 0},
      {"BodyGenerator01:RightLeg", kChainFreeJoint, 0},
      {"BodyGenerator01:RightFoot", kChainEndBone, 0}},
     3, 1, nullptr, -1},
};

const LimbTable kBipedLimbs[4] = {
    {{{"Bip01 L UpperArm", kChainAnchor, 0}, {"Bip01 L Forearm", kChainFreeJoint, 0}, {"Bip01 L Hand", kChainEndBone, 0}},
     3, 1, nullptr, -1},
    {{{"Bip01 R UpperArm", kChainAnchor, 0}, {"Bip01 R Forearm", kChainFreeJoint, 0}, {"Bip01 R Hand", kChainEndBone, 0}},
     3, 1, nullptr, -1},
    {{{"Bip01 L Thigh", kChainAnchor, 0}, {"Bip01 L Calf", kChainFreeJoint, 0}, {"Bip01 L Foot", kChainEndBone, 0}},
     3, 1, nullptr, -1},
    {{{"Bip01 R Thigh", kChainAnchor, 0}, {"Bip01 R Calf", kChainFreeJoint, 0}, {"Bip01 R Foot", kChainEndBone, 0}},
     3, 1, nullptr, -1},
};

// Twist bone and the limb bone whose turn it copies, applied in this order.
const char* const kBipedTwists[4][2] = {
    {"Bip01 LUpArmTwist", "Bip01 L UpperArm"},
    {"Bip01 RUpArmTwist", "Bip01 R UpperArm"},
    {"Bip01 L ForeTwist", "Bip01 L Forearm"},
    {"Bip01 R ForeTwist", "Bip01 R Forearm"},
};

struct LimbChain {
    PoseChainRequest request;
    KinBone* bones[5] = {};
    KinBone* freeBone = nullptr;
    KinVector targetTranslation = MakeVec3(0, 0, 0);
    KinQuaternion targetRotation = QuaternionIdentity();
};

// Every bone of the tables, looked up once; false when one is missing.
bool FindLimbBones(KinSkeleton* s, const LimbTable (&tables)[4], LimbChain (&chains)[4]) {
    for (int c = 0; c < 4; ++c) {
        const LimbTable& t = tables[c];
        for (int32_t e = 0; e < t.entryCount; ++e)
            if (!(chains[c].bones[e] = s->boneByName(t.entries[e].name))) return false;
        if (t.freeBone && !(chains[c].freeBone = s->boneByName(t.freeBone))) return false;
    }
    return true;
}

int SolveLimbs(KinSkeleton* s, const LimbTable (&tables)[4], float referenceHeight, bool biped) {
    if (!s || s->boneCount <= 0 || !s->bones) return 0;
    LimbChain chains[4];
    if (!FindLimbBones(s, tables, chains)) return 0;
    KinBone* twists[4][2] = {};
    KinQuaternion twistBefore[4];
    if (biped) {
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 2; ++k)
                if (!(twists[i][k] = s->boneByName(kBipedTwists[i][k]))) return 0;
        for (int i = 0; i < 4; ++i) twistBefore[i] = twists[i][1]->rotation;
    }

    for (int c = 0; c < 4; ++c) {
        const LimbTable& t = tables[c];
        PoseChainRequest& r = chains[c].request;
        r.reset();
        for (int32_t e = 0; e < t.entryCount; ++e) r.addEntry(chains[c].bones[e], t.entries[e].role, t.entries[e].roll);
        if (chains[c].freeBone) r.addFreeBone(chains[c].freeBone, s->boneIndex(t.entries[t.freeValueEntry].name));
        r.buildLinks();
    }
    for (int c = 0; c < 4; ++c) {
        const LimbTable& t = tables[c];
        const KinVector a = chains[c].bones[0]->translationAlternate;
        const KinVector f = chains[c].bones[t.middle]->translationAlternate;
        const KinVector e = chains[c].bones[t.entryCount - 1]->translationAlternate;
        const KinVector n = Vec3Normalise(Vec3Cross(Vec3Sub(e, f), Vec3Sub(f, a)));
        chains[c].request.setPlane(n.x, n.y, n.z, 0.0f);
        KinBone* end = chains[c].bones[t.entryCount - 1];
        chains[c].targetTranslation = end->translationAlternate;
        chains[c].targetRotation = end->rotationAlternate;
    }

    KinBone* pelvis = s->bones[0];
    const float bindHeight = s->coreSkeleton->bones[0]->translationAbsolute.z;
    const float correction = LimbPelvisWeight(pelvis->translationAbsolute.z) * (bindHeight - referenceHeight);
    pelvis->translationAbsolute.z += correction;
    KinSetPosedTranslation(pelvis, pelvis->translationAbsolute);

    // The locked bones solve on their own proportions; the flags come back at the end.
    // Per thread, grown only when a larger skeleton first comes by.
    thread_local std::vector<uint8_t> wasLocked;
    if (wasLocked.size() < size_t(s->boneCount)) wasLocked.resize(size_t(s->boneCount));
    for (int32_t i = 0; i < s->boneCount; ++i) {
        wasLocked[i] = s->bones[i]->lockTranslation != 0;
        s->bones[i]->lockTranslation = 0;
    }
    const KinCoreBone* core0 = pelvis->coreBone;
    for (int32_t i = 0; i < core0->childCount; ++i)
        if (KinBone* child = s->boneAt(core0->children[i])) child->computeAbsoluteTree();

    for (int c = 0; c < 4; ++c) {
        PoseChainRequest& r = chains[c].request;
        r.setTarget(chains[c].bones[tables[c].entryCount - 1], chains[c].targetTranslation);
        r.setFinalRotation(chains[c].targetRotation);
        r.solve();
    }
    if (biped)
        for (int i = 0; i < 4; ++i) {
            KinBone* twist = twists[i][0];
            const KinQuaternion after = twists[i][1]->rotation;
            KinSetPosedRotation(twist, QuaternionMultiply(QuaternionMultiply(twist->rotation,
                                                                             QuaternionConjugate(twistBefore[i])),
                                                          after));
            twist->computeAbsoluteTree();
        }
    for (int32_t i = 0; i < s->boneCount; ++i)
        if (wasLocked[i]) s->bones[i]->lockTranslation = 1;
    return 1;
}

}  // namespace

float LimbPelvisWeight(float pelvisHeight) {
    if (pelvisHeight >= kLowPelvisHeight) return 1.0f;
    const float w = 1.0f - (kLowPelvisHeight - pelvisHeight) * kLimbPelvisFadeRate;
    return w > 0.0f ? w : 0.0f;
}

int SolveBipedLimbsOnSkeleton(KinSkeleton* skeleton) { return SolveLimbs(skeleton, kBipedLimbs, kBipedPelvisHeight, true); }

int SolveBodyGeneratorLimbsOnSkeleton(KinSkeleton* skeleton) {
    return SolveLimbs(skeleton, kBodyGeneratorLimbs, kBodyGeneratorPelvisHeight, false);
}
