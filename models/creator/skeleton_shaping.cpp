#include "models/creator/skeleton_shaping.h"

#include "app/core/file_layer.h"
#include "models/creator/morph_targets.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kSkeletonHeaderBytes = 8;

KinVector VectorPart(const KinQuaternion& q) { return MakeVec3(q.x, q.y, q.z); }

void RecomputeBone(KinCoreSkeleton& s, int32_t index, int depth) {
    KinCoreBone* bone = s.boneAt(index);
    if (!bone || depth > kMaxBoneDepth) return;
    BoneSpaceFromAbsolute(bone->rotationBoneSpace, bone->translationBoneSpace, bone->translationAbsolute,
                          bone->rotationAbsolute);
    KinCoreBone* parent = bone->parent >= 0 ? s.boneAt(bone->parent) : nullptr;
    if (!parent) {
        bone->translation = bone->translationAbsolute;
        bone->rotation = bone->rotationAbsolute;
    } else {
        const KinQuaternion& p = parent->rotationAbsolute;
        const KinQuaternion d{bone->translationAbsolute.x - parent->translationAbsolute.x,
                              bone->translationAbsolute.y - parent->translationAbsolute.y,
                              bone->translationAbsolute.z - parent->translationAbsolute.z, 0.0f};
        bone->translation = VectorPart(QuaternionMultiply(QuaternionMultiply(p, d), QuaternionConjugate(p)));
        bone->rotation = QuaternionMultiply(bone->rotationAbsolute, QuaternionConjugate(p));
    }
    for (int32_t c = 0; c < bone->childCount; ++c) RecomputeBone(s, bone->children[c], depth + 1);
}

}  // namespace

void BoneSpaceFromAbsolute(const KinQuaternion& q, const KinVector& t, KinVector& outT, KinQuaternion& outR) {
    Matrix4 m{};
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m.m[0][0] = 1 - 2 * y * y - 2 * z * z;
    m.m[0][1] = 2 * x * y - 2 * w * z;
    m.m[0][2] = 2 * x * z + 2 * w * y;
    m.m[1][0] = 2 * x * y + 2 * w * z;
    m.m[1][1] = 1 - 2 * x * x - 2 * z * z;
    m.m[1][2] = 2 * y * z - 2 * w * x;
    m.m[2][0] = 2 * x * z - 2 * w * y;
    m.m[2][1] = 2 * y * z + 2 * w * x;
    m.m[2][2] = 1 - 2 * x * x - 2 * y * y;
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    m.m[3][3] = 1.0f;
    Matrix4 inverse{};
    if (!Matrix4Invert(m, inverse, kMatrixGeneral)) {
        outT = MakeVec3(-t.x, -t.y, -t.z);
        outR = QuaternionConjugate(q);
        return;
    }
    outT = MakeVec3(inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]);
    outR = MatrixToQuaternion(inverse);
}

void RecomputeBonesFromBoneSpace(KinCoreSkeleton* skeleton) {
    if (!skeleton || skeleton->boneCount <= 0) return;
    RecomputeBone(*skeleton, 0, 0);
    // Further roots of a skeleton with more than one.
    for (int32_t r = 0; r < skeleton->rootCount; ++r)
        if (skeleton->roots[r] != 0) RecomputeBone(*skeleton, skeleton->roots[r], 0);
}

CreatorSkeleton ParseCreatorSkeleton(const uint8_t* data, size_t size) {
    // The header is not read, but a file shorter than it holds no skeleton.
    if (!data || size < kSkeletonHeaderBytes) return nullptr;
    CreatorSkeleton s(new KinCoreSkeleton);
    if (!s->buildFromImage(data + kSkeletonHeaderBytes, size - kSkeletonHeaderBytes)) return nullptr;
    RecomputeBonesFromBoneSpace(s.get());
    return s;
}

CreatorSkeleton LoadCreatorSkeletonFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (!path || EngineFileReadWhole(path, bytes) != 1) return nullptr;
    return ParseCreatorSkeleton(bytes.data(), bytes.size());
}

KinVector BlendMorphOffsets(const float (&w)[kCreatorMorphs], const KinVector (&o)[kCreatorMorphs]) {
    KinVector sum = MakeVec3(0, 0, 0);
    for (int j = 0; j < kCreatorMorphs; ++j) {
        sum.x += w[j] * o[j].x;
        sum.y += w[j] * o[j].y;
        sum.z += w[j] * o[j].z;
    }
    return sum;
}

KinQuaternion BlendMorphRotations(float (&w)[kCreatorMorphs], KinQuaternion (&r)[kCreatorMorphs]) {
    int n = kCreatorMorphs;
    while (n > 1) {
        int out = 0;
        for (int i = 0; i + 1 < n; i += 2) {
            const float wa = w[i], wb = w[i + 1];
            r[out] = wb != 0.0f ? QuaternionSlerp(r[i], r[i + 1], wb / (wa + wb)) : r[i];
            w[out] = wa + wb;
            ++out;
        }
        if (n & 1) {
            r[out] = r[n - 1];
            w[out] = w[n - 1];
            ++out;
        }
        n = out;
    }
    return r[0];
}

void LoadCreatorSkeletons(CreatorSkeletonSet& set) {
    if (set.loaded) return;
    char path[160];
    for (int t = 0; t < kCreatorTones; ++t) {
        std::snprintf(path, sizeof path, "CharCreate\\qbr2010\\%s_base.csf", kCreatorToneNames[t]);
        set.toneHeads[t] = LoadCreatorSkeletonFile(path);
        for (int j = 0; j < kCreatorMorphs; ++j) {
            if (j == 0 || j == 1 || j == 7 || j == 16 || j == 28 || j == 29 || j == 55) continue;
            std::snprintf(path, sizeof path, "CharCreate\\qbr2010\\%s_morph%d.csf", kCreatorToneNames[t], j);
            set.morphs[t][j] = LoadCreatorSkeletonFile(path);
        }
    }
    set.bodyShapes[0] = LoadCreatorSkeletonFile("animations\\characterskeletons\\tq3_body.csf");
    set.bodyShapes[1] = LoadCreatorSkeletonFile("animations\\characterskeletons\\tq3_bodytall.csf");
    set.referenceBody = LoadCreatorSkeletonFile("animations\\characterskeletons\\tq3_body.csf");
    set.loaded = true;
}

bool ShapeBodySkeleton(const KinCoreSkeleton& ref, const KinCoreSkeleton* const (&shapes)[2], const float (&sliders)[2],
                       KinCoreSkeleton& working, KinVector& headOffset) {
    headOffset = MakeVec3(0, 0, 0);
    // Bones are matched by index: a skeleton of another count would be read past its bones.
    if (working.boneCount != ref.boneCount) return false;
    for (const KinCoreSkeleton* s : shapes)
        if (s && s->boneCount != ref.boneCount) return false;
    for (int32_t i = 0; i < ref.boneCount; ++i) {
        const KinCoreBone* r = ref.bones[i];
        KinVector o = MakeVec3(0, 0, 0);
        KinQuaternion a = QuaternionIdentity();
        const bool helper = std::strcmp(r->name, "BodyGenerator01:LeftHandHelper") == 0 ||
                            std::strcmp(r->name, "BodyGenerator01:RightHandHelper") == 0;
        if (!helper)
            for (int k = 0; k < 2; ++k) {
                const float w = sliders[k];
                if (!shapes[k] || !(w > 0.0f)) continue;
                const KinCoreBone* b = shapes[k]->bones[i];
                o.x += w * (b->translationAbsolute.x - r->translationAbsolute.x);
                o.y += w * (b->translationAbsolute.y - r->translationAbsolute.y);
                o.z += w * (b->translationAbsolute.z - r->translationAbsolute.z);
                const KinQuaternion d = QuaternionMultiply(QuaternionConjugate(b->rotationAbsolute), r->rotationAbsolute);
                a = QuaternionMultiply(a, QuaternionBlend(d, QuaternionIdentity(), 1.0f - w));
            }
        if (std::strcmp(r->name, "Bip01 Head") == 0) headOffset = MakeVec3(o.x, o.y, -o.z);
        KinCoreBone* out = working.bones[i];
        const KinVector t = MakeVec3(r->translationAbsolute.x + o.x, r->translationAbsolute.y + o.y,
                                     r->translationAbsolute.z + o.z);
        BoneSpaceFromAbsolute(QuaternionMultiply(r->rotationAbsolute, a), t, out->translationBoneSpace,
                              out->rotationBoneSpace);
    }
    RecomputeBonesFromBoneSpace(&working);
    return true;
}

bool ShapeHeadSkeleton(const KinCoreSkeleton& tone, const KinCoreSkeleton* const (&morphs)[kCreatorMorphs],
                       const float (&weights)[kCreatorMorphs], const KinCoreSkeleton* preset, KinCoreSkeleton& working) {
    if (working.boneCount != tone.boneCount) return false;
    if (preset && preset->boneCount != tone.boneCount) preset = nullptr;
    for (int32_t i = 0; i < tone.boneCount; ++i) {
        const KinCoreBone* b = tone.bones[i];
        KinQuaternion r0;
        KinVector t0;
        if (preset) {
            r0 = preset->bones[i]->rotationAbsolute;
            t0 = preset->bones[i]->translationAbsolute;
        } else {
            float w[kCreatorMorphs];
            KinVector offsets[kCreatorMorphs];
            KinQuaternion rotations[kCreatorMorphs];
            for (int j = 0; j < kCreatorMorphs; ++j) {
                const KinCoreSkeleton* m = morphs[j];
                if (m && m->boneCount == tone.boneCount) {
                    const KinCoreBone* mb = m->bones[i];
                    offsets[j] = MakeVec3(mb->translationAbsolute.x - b->translationAbsolute.x,
                                          mb->translationAbsolute.y - b->translationAbsolute.y,
                                          mb->translationAbsolute.z - b->translationAbsolute.z);
                    rotations[j] = QuaternionMultiply(QuaternionConjugate(mb->rotationAbsolute), b->rotationAbsolute);
                    w[j] = weights[j];
                } else {
                    offsets[j] = MakeVec3(0, 0, 0);
                    rotations[j] = QuaternionIdentity();
                    w[j] = 0.0f;
                }
            }
            const KinVector o = BlendMorphOffsets(w, offsets);
            t0 = MakeVec3(b->translationAbsolute.x + o.x, b->translationAbsolute.y + o.y, b->translationAbsolute.z + o.z);
            r0 = QuaternionMultiply(b->rotationAbsolute, BlendMorphRotations(w, rotations));
        }
        BoneSpaceFromAbsolute(r0, t0, working.bones[i]->translationBoneSpace, working.bones[i]->rotationBoneSpace);
    }
    RecomputeBonesFromBoneSpace(&working);
    return true;
}

void RecomputeSkeletonBoneSpace(KinCoreSkeleton* skeleton) {
    if (!skeleton || skeleton->boneCount <= 0) return;
    skeleton->computeBindPose();
    for (int32_t i = 0; i < skeleton->boneCount; ++i) {
        KinCoreBone* b = skeleton->bones[i];
        BoneSpaceFromAbsolute(b->rotationAbsolute, b->translationAbsolute, b->translationBoneSpace, b->rotationBoneSpace);
    }
}

std::vector<int32_t> MapCreatorHeadBones(const KinCoreSkeleton& head, const KinCoreSkeleton& runtime) {
    std::vector<int32_t> map(size_t(head.boneCount > 0 ? head.boneCount : 0), -1);
    for (int32_t i = 0; i < head.boneCount; ++i) map[size_t(i)] = runtime.boneIndex(head.bones[i]->name);
    return map;
}

int WriteCreatorShapeToRuntime(const KinCoreSkeleton* head, const std::vector<int32_t>& map, const KinCoreSkeleton* body,
                               KinCoreSkeleton& runtime) {
    int written = 0;
    if (head && size_t(head->boneCount) == map.size())
        for (int32_t i = 0; i < head->boneCount; ++i) {
            KinCoreBone* to = runtime.boneAt(map[size_t(i)]);
            if (!to) continue;
            to->translation = head->bones[i]->translation;
            ++written;
        }
    if (body)
        for (int32_t i = 0; i < body->boneCount && i < runtime.boneCount; ++i) {
            const KinCoreBone* from = body->bones[i];
            KinCoreBone* to = runtime.bones[i];
            if (std::strcmp(from->name, to->name) != 0) continue;
            to->translation = from->translation;
            to->rotation = from->rotation;
            to->translationAbsolute = from->translationAbsolute;
            to->rotationAbsolute = from->rotationAbsolute;
            to->translationBoneSpace = from->translationBoneSpace;
            to->rotationBoneSpace = from->rotationBoneSpace;
            ++written;
        }
    RecomputeSkeletonBoneSpace(&runtime);
    return written;
}
