#include "platform/behaviour/bhv_animation.h"

#include "app/core/console.h"

namespace {

// The reference pose of a skeleton in model space.
std::vector<BhvQsTransform> ReferenceModelPose(const BhvSkeleton& skeleton) {
    BhvPose pose(&skeleton);
    return pose.ModelPose();
}

}  // namespace

void BhvSkeletonMapper::Pair::Describe(BhvFieldVisitor& v) {
    v.Int16("boneA", boneA);
    v.Int16("boneB", boneB);
    v.Transform("aFromBTransform", aFromBTransform);
}

void BhvSkeletonMapper::Describe(BhvFieldVisitor& v) {
    BhvObject::Describe(v);
    v.Ref("skeletonA", skeletonA);
    v.Ref("skeletonB", skeletonB);
    v.RecordArray("pairs", pairs);
}

int BhvSkeletonMapper::AddPair(int16_t boneA, int16_t boneB) {
    if (!skeletonA || !skeletonB || boneA < 0 || boneA >= skeletonA->BoneCount() || boneB < 0 ||
        boneB >= skeletonB->BoneCount()) {
        ConsolePrint("BhvSkeletonMapper: bone pair %d, %d is outside the skeletons\n", boneA, boneB);
        return 0;
    }
    const BhvPose poseA(skeletonA.Get());
    const BhvPose poseB(skeletonB.Get());
    Pair pair;
    pair.boneA = boneA;
    pair.boneB = boneB;
    pair.aFromBTransform = BhvComposeInverse(poseA.ModelBone(boneA), poseB.ModelBone(boneB));
    pairs.push_back(pair);
    return 1;
}

void BhvSkeletonMapper::BuildByName() {
    pairs.clear();
    if (!skeletonA || !skeletonB) return;
    const std::vector<BhvQsTransform> modelA = ReferenceModelPose(*skeletonA);
    const std::vector<BhvQsTransform> modelB = ReferenceModelPose(*skeletonB);
    for (int32_t b = 0; b < skeletonB->BoneCount(); ++b) {
        const int16_t a = skeletonA->FindBone(skeletonB->boneNames[size_t(b)].c_str());
        if (a < 0) continue;
        Pair pair;
        pair.boneA = a;
        pair.boneB = int16_t(b);
        pair.aFromBTransform = BhvComposeInverse(modelA[size_t(a)], modelB[size_t(b)]);
        pairs.push_back(pair);
    }
}

void BhvSkeletonMapper::MapPose(const BhvPose& fromA, BhvPose& toB) const {
    toB.SetToReferencePose();
    const int32_t countA = fromA.BoneCount();
    const int32_t countB = toB.BoneCount();
    const std::vector<BhvQsTransform>& modelA = fromA.ModelPose();
    // Parents before children, so a mapped child lands where its pair says after its parent moved.
    for (int32_t b = 0; b < countB; ++b) {
        for (const Pair& pair : pairs) {
            if (pair.boneB != b) continue;
            if (pair.boneA < 0 || pair.boneA >= countA) break;
            toB.SetModelBone(b, BhvCompose(modelA[size_t(pair.boneA)], pair.aFromBTransform));
            break;
        }
    }
}
