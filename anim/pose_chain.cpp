#include "anim/pose_chain.h"

#include "anim/bone.h"
#include "anim/coreskeleton.h"
#include "anim/skeleton.h"

#include <cmath>

namespace {

constexpr int kRelaxationRounds = 10;
constexpr float kTargetReached = 0.0001f;
constexpr float kNoTurn = 1e-6f;

float BindDistance(const KinBone* a, const KinBone* b) {
    return Vec3Length(Vec3Sub(a->coreBone->translationAbsolute, b->coreBone->translationAbsolute));
}

void ComputeIf(KinBone* bone) {
    if (bone) bone->computeAbsolute();
}

}  // namespace

KinBone* KinParentBone(const KinBone* bone) {
    if (!bone || !bone->coreBone || !bone->skeleton) return nullptr;
    return bone->skeleton->boneAt(bone->coreBone->parent);
}

namespace {

void HoldPose(KinBone* bone) {
    if (bone->accumulatedWeightAbsolute != 0.0f) return;
    bone->translation = bone->coreBone->translation;
    bone->rotation = bone->coreBone->rotation;
    bone->accumulatedWeightAbsolute = 1.0f;
}

}  // namespace

void KinSetPosedRotation(KinBone* bone, const KinQuaternion& rotation) {
    HoldPose(bone);
    bone->rotation = rotation;
}

void KinSetPosedTranslation(KinBone* bone, const KinVector& translation) {
    HoldPose(bone);
    bone->translation = translation;
}

void PoseChainRequest::reset() {
    entryCount = 0;
    finalWeight = 0.0f;
    freeCount = 0;
}

int PoseChainRequest::addEntry(KinBone* bone, int32_t role, int32_t roll) {
    if (entryCount >= kPoseChainMaxEntries) return 0;
    PoseChainEntry& e = entries[entryCount++];
    e.bone = bone;
    e.role = role;
    e.roll = roll;
    e.targetGiven = 0;
    return 1;
}

int PoseChainRequest::addFreeBone(KinBone* bone, int32_t value) {
    if (freeCount >= kPoseChainMaxFreeBones) return 0;
    freeBones[freeCount] = bone;
    freeValues[freeCount] = value;
    ++freeCount;
    return 1;
}

int PoseChainRequest::setTarget(KinBone* bone, const KinVector& position) {
    for (int32_t i = 0; i < entryCount; ++i)
        if (entries[i].bone == bone) {
            entries[i].position = position;
            entries[i].targetGiven = 1;
            break;
        }
    return 1;
}

void PoseChainRequest::setPlane(float x, float y, float z, float w) {
    planeActive = planeFromEnd = 1;
    plane[0] = x, plane[1] = y, plane[2] = z, plane[3] = w;
}

void PoseChainRequest::setFinalRotation(const KinQuaternion& q) {
    finalRotationGiven = 1;
    finalRotation = q;
}

int32_t PoseChainRequest::parentEntry(int32_t i) const {
    const KinBone* parent = KinParentBone(entries[i].bone);
    if (!parent) return -1;
    for (int32_t j = 0; j < entryCount; ++j)
        if (j != i && entries[j].bone == parent) return j;
    return -1;
}

void PoseChainRequest::addLink(int32_t parent, int32_t child, float restLength) {
    if (entries[parent].roll || entries[child].roll || linkCount >= kPoseChainMaxEntries) return;
    PoseChainLink& l = links[linkCount++];
    if (entries[parent].role == kChainAnchor) {
        l = {child, parent, 1, restLength};
    } else {
        l = {parent, child, entries[child].role == kChainEndBone ? 1 : 0, restLength};
    }
}

int PoseChainRequest::buildLinks() {
    linkCount = 0;
    for (int32_t i = 0; i < entryCount; ++i) {
        entries[i].targetGiven = 0;
        int32_t j = parentEntry(i);
        if (j < 0) {
            if (entries[i].role == kChainAnchor) continue;
            return 0;
        }
        addLink(j, i, BindDistance(entries[j].bone, entries[i].bone));
    }
    tripleCount = 0;
    for (int32_t i = 0; i < entryCount; ++i) {
        if (!entries[i].roll) continue;
        int32_t j = parentEntry(i);
        int32_t k = -1;
        for (int32_t c = 0; c < entryCount && k < 0; ++c)
            if (c != i && parentEntry(c) == i) k = c;
        if (j < 0 || k < 0 || tripleCount >= kPoseChainMaxEntries) continue;
        triples[tripleCount++] = {j, i, k, BindDistance(entries[i].bone, entries[j].bone)};
        addLink(j, k, BindDistance(entries[j].bone, entries[k].bone));
    }
    return 1;
}

int PoseChainRequest::solve() {
    if (entryCount <= 0) return 1;
    PoseChainEntry& end = entries[entryCount - 1];
    if (!end.bone) return 1;
    if (Vec3Length(Vec3Sub(end.position, end.bone->translationAbsolute)) < kTargetReached) return 1;

    ComputeIf(KinParentBone(entries[0].bone));
    for (int32_t i = 0; i < entryCount; ++i) ComputeIf(entries[i].bone);

    if (planeActive && planeFromEnd) planePoint = end.position;
    for (int32_t i = 0; i < entryCount; ++i) {
        PoseChainEntry& e = entries[i];
        if (!(e.role == kChainEndBone && e.targetGiven) && e.bone) e.position = e.bone->translationAbsolute;
        e.targetGiven = 0;
    }

    const KinVector n = MakeVec3(plane[0], plane[1], plane[2]);
    for (int round = 0; round < kRelaxationRounds; ++round) {
        for (int32_t l = 0; l < linkCount; ++l) {
            const PoseChainLink& link = links[l];
            KinVector& a = entries[link.a].position;
            KinVector& b = entries[link.b].position;
            KinVector d = Vec3Sub(b, a);
            const float r2 = link.restLength * link.restLength;
            const float denominator = Vec3Dot(d, d) + r2;
            if (denominator <= 0.0f) continue;
            d = Vec3Scale(d, r2 / denominator - 0.5f);
            if (link.fixed) {
                a = Vec3Sub(a, Vec3Scale(d, 2.0f));
            } else {
                a = Vec3Sub(a, d);
                b = Vec3Add(b, d);
            }
        }
        if (planeActive)
            for (int32_t i = 0; i < entryCount; ++i) {
                PoseChainEntry& e = entries[i];
                if (e.role != kChainFreeJoint) continue;
                e.position = Vec3Sub(e.position, Vec3Scale(n, Vec3Dot(Vec3Sub(e.position, planePoint), n)));
            }
    }
    for (int32_t t = 0; t < tripleCount; ++t) {
        const PoseChainTriple& tr = triples[t];
        KinVector u = Vec3Sub(entries[tr.c].position, entries[tr.a].position);
        const float length = Vec3Length(u);
        if (length > 0.0f) u = Vec3Scale(u, 1.0f / length);
        entries[tr.b].position = Vec3Add(entries[tr.a].position, Vec3Scale(u, tr.distance));
    }
    planeActive = 0;

    const KinQuaternion animatedEnd = end.bone->rotationAbsolute;
    for (int32_t i = 0; i < entryCount; ++i) {
        KinBone* bone = entries[i].bone;
        KinBone* parent = KinParentBone(bone);
        if (!bone || !parent) continue;
        KinBone* grand = KinParentBone(parent);
        parent->computeAbsolute();
        for (int32_t k = 0; k <= i; ++k) ComputeIf(entries[k].bone);
        KinVector cur = Vec3Sub(bone->translationAbsolute, parent->translationAbsolute);
        KinVector want = Vec3Sub(entries[i].position, parent->translationAbsolute);
        if (Vec3Length(Vec3Sub(want, cur)) <= kNoTurn) {
            entries[i].rotation = parent->rotation;
            continue;
        }
        cur = Vec3Normalise(cur);
        want = Vec3Normalise(want);
        const KinVector cross = Vec3Cross(want, cur);
        const float sine = Vec3Length(cross);
        // Parallel vectors pointing the same way need no turn; opposite ones have no unique axis.
        if (!(sine > 0.0f)) {
            entries[i].rotation = parent->rotation;
            continue;
        }
        const KinVector axis = Vec3Scale(cross, 1.0f / sine);
        const float half = 0.5f * std::atan2(sine, Vec3Dot(cur, want));
        const float s = std::sin(half);
        const KinQuaternion r{axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
        const KinQuaternion absolute = QuaternionMultiply(parent->rotationAbsolute, r);
        const KinQuaternion relative =
            grand ? QuaternionMultiply(absolute, QuaternionConjugate(grand->rotationAbsolute)) : absolute;
        KinSetPosedRotation(parent, relative);
        entries[i].rotation = relative;
    }

    ComputeIf(KinParentBone(entries[0].bone));
    for (int32_t i = 0; i < entryCount; ++i) ComputeIf(entries[i].bone);

    if (end.role == kChainEndBone && entryCount >= 2 && entries[entryCount - 2].bone) {
        const KinQuaternion target = finalRotationGiven ? finalRotation : animatedEnd;
        const float weight = finalRotationGiven ? 1.0f : finalWeight;
        const KinQuaternion q = QuaternionBlend(end.bone->rotationAbsolute, target, weight);
        const KinQuaternion relative =
            QuaternionMultiply(q, QuaternionConjugate(entries[entryCount - 2].bone->rotationAbsolute));
        KinSetPosedRotation(end.bone, relative);
        end.endRotation = relative;
    }
    if (entries[0].bone) entries[0].bone->computeAbsoluteTree();
    for (int32_t f = 0; f < freeCount; ++f) {
        if (!freeBones[f]) continue;
        KinSetPosedRotation(freeBones[f], QuaternionIdentity());
        freeBones[f]->computeAbsoluteTree();
    }
    finalRotationGiven = 0;
    return 1;
}
