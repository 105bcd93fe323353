#include "anim/bone.h"

#include "anim/coreskeleton.h"
#include "anim/platformPC.h"
#include "anim/skeleton.h"

bool KinBone::create(KinCoreBone* core) {
    if (!core) {
        KIN_FAIL(kKinErrorInvalidHandle, "bone");
        return false;
    }
    coreBone = core;
    scale = MakeVec3(1, 1, 1);
    return true;
}

void KinBone::accumulate(float w, const KinVector& t, const KinQuaternion& q) {
    if (accumulatedWeight == 0.0f) {
        translationAbsolute = t;
        rotationAbsolute = q;
        accumulatedWeight = w;
        return;
    }
    float f = w / (accumulatedWeight + w);
    translationAbsolute = Vec3Lerp(translationAbsolute, t, f);
    rotationAbsolute = QuaternionBlend(rotationAbsolute, q, f);
    accumulatedWeight += w;
}

void KinBone::accumulateVerticalOnly(float w, const KinVector& t, const KinQuaternion& q, bool takeHorizontal) {
    if (accumulatedWeight == 0.0f) {
        translationAbsolute = t;
        rotationAbsolute = q;
        accumulatedWeight = w;
    } else {
        float f = w / (accumulatedWeight + w);
        translationAbsolute.z += (t.z - translationAbsolute.z) * f;
        rotationAbsolute = QuaternionBlend(rotationAbsolute, q, f);
        accumulatedWeight += w;
    }
    if (takeHorizontal) {
        translationAbsolute.x = t.x;
        translationAbsolute.y = t.y;
    }
}

void KinBone::accumulateAdditive(const KinVector& t, const KinQuaternion& q) {
    translationAbsolute = Vec3Add(translationAbsolute, t);
    rotationAbsolute = QuaternionMultiply(q, rotationAbsolute);
}

void KinBone::commitBlend() {
    if (accumulatedWeight > 1.0f - accumulatedWeightAbsolute) accumulatedWeight = 1.0f - accumulatedWeightAbsolute;
    if (accumulatedWeight <= 0.0f) {
        accumulatedWeight = 0.0f;
        return;
    }
    if (accumulatedWeightAbsolute != 0.0f) {
        float f = accumulatedWeight / (accumulatedWeight + accumulatedWeightAbsolute);
        translation = Vec3Lerp(translation, translationAbsolute, f);
        rotation = QuaternionBlend(rotation, rotationAbsolute, f);
        accumulatedWeightAbsolute += accumulatedWeight;
    } else {
        translation = translationAbsolute;
        rotation = rotationAbsolute;
        scale = coreBone->scale;
        accumulatedWeightAbsolute = accumulatedWeight;
    }
    accumulatedWeight = 0.0f;
}

void KinBone::computeAbsolute() {
    if (accumulatedWeightAbsolute == 0.0f) {
        translation = coreBone->translation;
        rotation = coreBone->rotation;
    }
    const KinBone* p = coreBone->parent >= 0 && skeleton ? skeleton->boneAt(coreBone->parent) : nullptr;
    if (!p) {
        translationAbsolute = translation;
        rotationAbsolute = rotation;
        translationAlternate = translation;
        rotationAlternate = rotation;
    } else {
        if (lockTranslation) {
            translationAlternate = translation;
            translation = coreBone->translation;
        }
        KinVector t = translation;
        if (p->scale.x != 1.0f || p->scale.y != 1.0f || p->scale.z != 1.0f)
            t = MakeVec3(t.x * p->scale.x, t.y * p->scale.y, t.z * p->scale.z);
        translationAbsolute = Vec3Add(QuaternionRotate(t, p->rotationAbsolute), p->translationAbsolute);
        rotationAbsolute = QuaternionMultiply(rotation, p->rotationAbsolute);
        if (lockTranslation) {
            translationAlternate =
                Vec3Add(QuaternionRotate(translationAlternate, p->rotationAlternate), p->translationAlternate);
            rotationAlternate = QuaternionMultiply(rotation, p->rotationAlternate);
        }
    }
    matrixValid = rotationSkinValid = translationSkinValid = 0;
}

void KinBone::computeAbsoluteTree() { treeAt(0); }

void KinBone::treeAt(int depth) {
    computeAbsolute();
    if (depth >= kMaxBoneDepth || !skeleton) return;
    for (int32_t i = 0; i < coreBone->childCount; ++i) {
        int32_t child = coreBone->children[i];
        if (child < 0 || child >= skeleton->boneCount) continue;
        skeleton->bones[child]->treeAt(depth + 1);
    }
}

const KinQuaternion& KinBone::getRotationSkin() {
    if (!rotationSkinValid) {
        rotationSkin = QuaternionMultiply(coreBone->rotationBoneSpace, rotationAbsolute);
        rotationSkinValid = 1;
    }
    return rotationSkin;
}

const KinVector& KinBone::getTranslationSkin() {
    if (!translationSkinValid) {
        translationSkin = Vec3Add(QuaternionRotate(coreBone->translationBoneSpace, rotationAbsolute), translationAbsolute);
        translationSkinValid = 1;
    }
    return translationSkin;
}

const float (&KinBone::getSkinMatrix())[3][4] {
    if (!matrixValid) {
        float r[3][3];
        QuaternionToMatrix(getRotationSkin(), r);
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < 3; ++c) skinMatrix[row][c] = r[c][row];
            skinMatrix[row][3] = 0.0f;
        }
        matrixValid = 1;
    }
    return skinMatrix;
}
