#include "anim/model_bone_queries.h"

#include <cmath>
#include <cstring>

#include "anim/bone.h"
#include "anim/coreskeleton.h"
#include "anim/kin_maths.h"
#include "anim/model_anim_accessors.h"
#include "anim/model_anim_states.h"
#include "anim/skeleton.h"
#include "app/core/byte_io.h"
#include "app/core/world_axes.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"

int32_t SkinPlacementMode = 0;

namespace {

uint32_t g_partBoneIndices[kSkinnedPartListSize];
Vec4 g_partBoneRotations[kSkinnedPartListSize];

// Row-vector matrix of a rotation and a translation: p' = p R(q) + t.
void TransformMatrix(const KinQuaternion& q, const KinVector& t, Matrix4& out) {
    float r[3][3];
    QuaternionToMatrix(q, r);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out.m[i][j] = r[i][j];
        out.m[i][3] = 0.0f;
    }
    out.m[3][0] = t.x, out.m[3][1] = t.y, out.m[3][2] = t.z, out.m[3][3] = 1.0f;
}


ModelAnimState* StateOfBinding(const uint8_t* binding, uint32_t bytes) {
    if (!binding || bytes < 4) return nullptr;
    ModelAnimState* s = GetModelAnimStateAt(ModelAnimIndex(LoadLE32(binding)));
    return s && !(s->flags & kAnimStateFree) ? s : nullptr;
}

KinBone* BoundBone(const ModelAnimState* s, const uint8_t* binding, uint32_t bytes, uint32_t entry) {
    if (!s || !s->model.skeleton || entry >= SkinBindingBoneCount(binding, bytes)) return nullptr;
    const uint32_t bound = LoadLE32(binding + kSkinBindingHeadBytes + entry * kSkinBoneEntryBytes + kSkinBoneNameBytes);
    return bound ? s->model.skeleton->boneAt(int32_t(bound) - 1) : nullptr;
}

int FillFromList(const uint8_t* binding, uint32_t bytes, uint32_t count, const uint32_t* indices, Matrix4* out,
                 Vec4* rotations) {
    if (!binding || !out) return 0;
    const ModelAnimState* s = StateOfBinding(binding, bytes);
    for (uint32_t i = 0; i < count; ++i) {
        KinBone* bone = BoundBone(s, binding, bytes, indices ? indices[i] : i);
        GetBoneSkinMatrixOrIdentity(bone, out[i]);
        if (rotations && bone && i < kSkinnedPartListSize) rotations[i] = bone->getRotationSkin();
    }
    return 1;
}

// The instance's world matrix and the state's local matrix combined: bone space to world space.
void BoneToWorld(int32_t handle, const ModelAnimState& s, Matrix4& out) {
    Matrix4 world;
    GetModelInstanceMatrix(handle, &world);
    Matrix4Multiply(out, s.local, world);
}

}  // namespace

uint8_t* GetModelSkinBinding(int32_t handle, uint32_t* bytes) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r || !r->animation.boneNames || r->animation.boneNamesSize < 4) return nullptr;
    if (bytes) *bytes = r->animation.boneNamesSize;
    return r->animation.boneNames;
}

uint32_t SkinBindingBoneCount(const uint8_t* binding, uint32_t bytes) {
    if (!binding || bytes < kSkinBindingHeadBytes) return 0;
    const uint32_t held = (bytes - kSkinBindingHeadBytes) / kSkinBoneEntryBytes;
    const uint32_t count = LoadLE32(binding + 4);
    return count < held ? count : held;
}

int BindModelSkinBones(int32_t handle) {
    uint32_t bytes = 0;
    uint8_t* binding = GetModelSkinBinding(handle, &bytes);
    ModelAnimState* s = StateOfBinding(binding, bytes);
    if (!s) return 0;
    const KinSkeleton* skeleton = s->model.skeleton;
    if (!skeleton) return 1;
    const uint32_t n = SkinBindingBoneCount(binding, bytes);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* entry = binding + kSkinBindingHeadBytes + i * kSkinBoneEntryBytes;
        char name[kSkinBoneNameBytes + 1];
        std::memcpy(name, entry, kSkinBoneNameBytes);
        name[kSkinBoneNameBytes] = '\0';
        const int32_t bone = skeleton->boneIndex(name);
        StoreLE32(entry + kSkinBoneNameBytes, bone >= 0 ? uint32_t(bone + 1) : 0u);
    }
    return 1;
}

void ComputeBoneSkinMatrix(KinBone& bone, Matrix4& out, Vec4* rotation) {
    if (bone.scale.x == 1.0f && bone.scale.y == 1.0f && bone.scale.z == 1.0f) {
        const float (&r)[3][4] = bone.getSkinMatrix();
        const KinVector& t = bone.getTranslationSkin();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) out.m[i][j] = r[j][i];
            out.m[i][3] = 0.0f;
        }
        out.m[3][0] = t.x, out.m[3][1] = t.y, out.m[3][2] = t.z, out.m[3][3] = 1.0f;
    } else {
        const KinCoreBone* core = bone.coreBone;
        Matrix4 b, a, d;
        if (core) TransformMatrix(core->rotationBoneSpace, core->translationBoneSpace, b);
        else Matrix4Identity(b);
        TransformMatrix(bone.rotationAbsolute, bone.translationAbsolute, a);
        Matrix4Identity(d);
        d.m[0][0] = bone.scale.x, d.m[1][1] = bone.scale.y, d.m[2][2] = bone.scale.z;
        Matrix4Multiply(out, b, d);
        Matrix4Multiply(out, out, a);
    }
    KinMatrixToGame(out);
    if (rotation) *rotation = bone.getRotationSkin();
}

void GetBoneSkinMatrixOrIdentity(KinBone* bone, Matrix4& out) {
    if (bone) ComputeBoneSkinMatrix(*bone, out, nullptr);
    else Matrix4Identity(out);
}

int FillSkinPaletteFromList(const uint8_t* binding, uint32_t bindingBytes, uint32_t count, const uint32_t* indices,
                            Matrix4* out) {
    return FillFromList(binding, bindingBytes, count, indices, out, nullptr);
}

int FillSkinPalette(int32_t handle, uint32_t count, Matrix4* out) {
    uint32_t bytes = 0;
    const uint8_t* binding = GetModelSkinBinding(handle, &bytes);
    if (count > kSkinnedPartListSize) count = kSkinnedPartListSize;
    FillFromList(binding, bytes, count, g_partBoneIndices, out, nullptr);
    return 1;
}

int FillSkinPaletteWithRotations(int32_t handle, uint32_t count, Matrix4* out) {
    uint32_t bytes = 0;
    const uint8_t* binding = GetModelSkinBinding(handle, &bytes);
    if (count > kSkinnedPartListSize) count = kSkinnedPartListSize;
    FillFromList(binding, bytes, count, g_partBoneIndices, out, g_partBoneRotations);
    return 1;
}

uint32_t* SkinnedPartBoneIndices() { return g_partBoneIndices; }
Vec4* SkinnedPartBoneRotations() { return g_partBoneRotations; }

int GetModelBoneMatrix(int32_t handle, int32_t boneIndex, Matrix4& out) {
    ModelAnimState* s = GetModelAnimState(handle);
    if (!s || !s->model.skeleton || boneIndex < 0 || boneIndex >= s->model.skeleton->boneCount) return 0;
    GetBoneSkinMatrixOrIdentity(s->model.skeleton->boneAt(boneIndex), out);
    return 1;
}

int GetModelBoneWorldPosition(int32_t boneIndex, int32_t handle, float out[4]) {
    ModelAnimState* s = GetModelAnimState(handle);
    if (!s || !s->model.skeleton || boneIndex < 0 || boneIndex >= s->model.skeleton->boneCount) return 0;
    const KinBone* bone = s->model.skeleton->boneAt(boneIndex);
    if (!bone) return 0;
    const Vec3 p = KinToGame(bone->translationAbsolute);
    Matrix4 m;
    BoneToWorld(handle, *s, m);
    const float v[4] = {p.x, p.y, p.z, 1.0f};
    for (int j = 0; j < 4; ++j) out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
    return 1;
}

void ComputeModelBoneBounds(int32_t handle, int32_t index, Vec4& sphere, Vec4& rectangle) {
    ModelAnimState* s = GetModelAnimStateAt(index);
    uint32_t bytes = 0;
    const uint8_t* binding = GetModelSkinBinding(handle, &bytes);
    Matrix4 world;
    GetModelInstanceMatrix(handle, &world);
    float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
    const KinSkeleton* skeleton = s ? s->model.skeleton : nullptr;
    const int32_t bones = skeleton ? skeleton->boneCount : 0;
    for (int32_t i = 0; i < bones; ++i) {
        const KinBone* bone = skeleton->boneAt(i);
        if (!bone) continue;
        Vec3 p = KinToGame(bone->translationAbsolute);
        if (SkinPlacementMode) p = ApplyInstanceScaleOffset(binding, bytes, p);
        for (int k = 0; k < 3; ++k) {
            const float a = p.x * world.m[0][k] + p.y * world.m[1][k] + p.z * world.m[2][k];
            if (a < lo[k]) lo[k] = a;
            if (a > hi[k]) hi[k] = a;
        }
    }
    // A skeleton without bones has its centre at the instance.
    if (lo[0] > hi[0]) lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0.0f;
    float h[3], mid[3];
    for (int k = 0; k < 3; ++k) h[k] = (hi[k] - lo[k]) * 0.5f, mid[k] = (hi[k] + lo[k]) * 0.5f;
    // The mid-point back along the world axes, then through the local and the world matrix.
    Matrix4 axes = world, inverse;
    axes.m[3][0] = axes.m[3][1] = axes.m[3][2] = 0.0f;
    Matrix4Invert(axes, inverse, kMatrixAffine);
    const Vec3 local = Vec3TransformPoint(MakeVec3(mid[0], mid[1], mid[2]), inverse);
    Matrix4 m;
    if (s) Matrix4Multiply(m, s->local, world);
    else m = world;
    const Vec3 c = Vec3TransformPoint(local, m);
    const float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    sphere = {c.x, c.y, c.z, length + 2.0f};
    rectangle = {c.x, c.y, h[0] + 2.0f, h[1] + 2.0f};
}

int GetModelAnimBounds(Vec4& sphere, int32_t handle, Vec4& rectangle) {
    ModelAnimState* s = GetModelAnimState(handle);
    if (!s) {
        Vec4 centre = {};
        GetModelInstanceCentre(centre, handle, 1);
        sphere = rectangle = centre;
        return 1;
    }
    if (!(s->flags & kAnimStateNotReady)) {
        ComputeModelBoneBounds(handle, GetModelInstanceSkeletonIndex(handle), s->boundsSphere, s->boundsRect);
        s->boundsValid = 1;
    }
    sphere = s->boundsSphere;
    rectangle = s->boundsRect;
    return 1;
}
