#pragma once
// A runtime bone: one per core bone of a character's skeleton. The mixer blends samples into it
// (accumulate, then commit), the skeleton computes its model-space transform down the hierarchy,
// and the skinning transform (bind space to model space) is derived on demand.
#include "anim/kin_maths.h"

#include <cstdint>

class KinCoreBone;
class KinSkeleton;

class KinBone {
public:
    virtual ~KinBone() = default;

    // Null: error code 2.
    bool create(KinCoreBone* core);

    // Blend mode 0: the sample joins the pass with relative weight w.
    void accumulate(float w, const KinVector& t, const KinQuaternion& q);
    // Blend mode 2: only the height and the rotation blend; with takeHorizontal the sample's x and
    // y replace the pass's.
    void accumulateVerticalOnly(float w, const KinVector& t, const KinQuaternion& q, bool takeHorizontal);
    // Blend mode 3 on a bone that already has weight.
    void accumulateAdditive(const KinVector& t, const KinQuaternion& q);
    // Commits the pass: its weight is clamped to what earlier passes left of 1.
    void commitBlend();

    // Model-space transform from the parent's (already computed); untouched bones return to bind.
    void computeAbsolute();
    void computeAbsoluteTree();

    const KinQuaternion& getRotationSkin();
    const KinVector& getTranslationSkin();
    // Three rows of four floats: R^T of the skin rotation, applied to column vectors; fourth entry 0.
    const float (&getSkinMatrix())[3][4];

    KinCoreBone* coreBone = nullptr;
    KinSkeleton* skeleton = nullptr;
    float accumulatedWeightAbsolute = 0.0f;
    float accumulatedWeight = 0.0f;
    KinVector translation = MakeVec3(0, 0, 0);
    KinQuaternion rotation = QuaternionIdentity();
    KinVector translationAbsolute = MakeVec3(0, 0, 0);
    KinQuaternion rotationAbsolute = QuaternionIdentity();
    KinVector translationSkin = MakeVec3(0, 0, 0);
    KinQuaternion rotationSkin = QuaternionIdentity();
    float skinMatrix[3][4] = {};
    // Second absolute chain used while lockTranslation is set.
    KinVector translationAlternate = MakeVec3(0, 0, 0);
    KinQuaternion rotationAlternate = QuaternionIdentity();
    KinVector scale = MakeVec3(1, 1, 1);
    uint8_t matrixValid = 0;
    uint8_t rotationSkinValid = 0;
    uint8_t translationSkinValid = 0;
    // While set the bone keeps its bind translation (the animated one goes to the alternate chain).
    int32_t lockTranslation = 0;

private:
    void treeAt(int depth);
};
