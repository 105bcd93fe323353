#include "models/instances/model_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "models/instances/model_hooks.h"
#include "models/instances/model_parts.h"
#include "render/light_record.h"

float g_fModelMoveThreshold = 1e-12f;
float g_fModelSignificantMoveThreshold = 1.44f;
std::atomic<uint32_t> g_ModelChangeCounter{0};

namespace {

// The occlusion's frame stamp and the light lists' move stamp.
void MarkModelInstanceMoved(ModelInstanceRecord* r) {
    r->movedStamp = FrameStamp;
    r->lightMovedStamp = NextLightStamp();
}

constexpr float kRadiansPerDegree = 0.017453292f;

float DistanceSquared3(const Vec4& a, const Vec4& b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

void Stamp(ModelInstanceRecord* r) { r->changeStamp = ++g_ModelChangeCounter; }
// Rodrigues' rotation of v about the unit axis k.
Vec3 Rotate(const Vec3& v, const Vec3& k, float radians) {
    float c = std::cos(radians), s = std::sin(radians);
    Vec3 kv = Vec3Cross(k, v);
    float d = Vec3Dot(k, v) * (1.0f - c);
    return MakeVec3(v.x * c + kv.x * s + k.x * d, v.y * c + kv.y * s + k.y * d, v.z * c + kv.z * s + k.z * d);
}

// The world matrix of axes F, U (third axis F x U), scale S, pivot P and position T.
void BuildMatrix(Matrix4& m, const Vec4& F, const Vec4& U, const Vec4& S, const Vec4& P, const Vec4& T) {
    Vec3 c = Vec3Cross(Vec3FromVec4(F), Vec3FromVec4(U));
    float f2 = F.x * F.x + F.y * F.y + F.z * F.z;
    if (f2 < 0.9f && f2 > 0.0f) c = Vec3Scale(c, 1.0f / std::sqrt(f2));
    const float rows[3][3] = {{F.x * S.x, F.y * S.x, F.z * S.x}, {U.x * S.y, U.y * S.y, U.z * S.y},
                              {c.x * S.z, c.y * S.z, c.z * S.z}};
    for (int r = 0; r < 3; ++r) {
        for (int j = 0; j < 3; ++j) m.m[r][j] = rows[r][j];
        m.m[r][3] = 0.0f;
    }
    const float p[3] = {P.x, P.y, P.z}, t[3] = {T.x, T.y, T.z};
    for (int j = 0; j < 3; ++j) m.m[3][j] = p[j] - (p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j]) + t[j];
    m.m[3][3] = 1.0f;
}

}  // namespace

int SetModelInstancePosition(ModelInstanceHandle handle, const Vec4& p) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    if (DistanceSquared3(p, r->position) > g_fModelMoveThreshold) {
        r->position = p;
        ClearModelFlags(r, kModelTransformCacheFlags);
        MarkModelInstanceMoved(r);
        if (g_ModelAnimationHooks.positionChanged) g_ModelAnimationHooks.positionChanged(handle, p);
    }
    if (DistanceSquared3(p, r->lastSignificantPosition) > g_fModelSignificantMoveThreshold) {
        r->lastSignificantPosition = p;
        Stamp(r);
    }
    return 1;
}

int SetModelInstancePivotPosition(ModelInstanceHandle handle, const Vec4& point) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    Vec4 p = {point.x - r->pivot.x, point.y - r->pivot.y, point.z - r->pivot.z, point.w};
    return SetModelInstancePosition(handle, p);
}

int MoveModelInstanceBy(ModelInstanceHandle handle, const Vec4& offset) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    Vec4 p = {r->position.x + offset.x, r->position.y + offset.y, r->position.z + offset.z, r->position.w};
    return SetModelInstancePosition(handle, p);
}

int GetModelInstancePosition(ModelInstanceHandle handle, Vec4& out) {
    if (handle <= 0) return 0;
    return ReadModelInstancePosition(handle, out);
}

int ReadModelInstancePosition(ModelInstanceHandle handle, Vec4& out) {
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    out = r->position;
    return 1;
}

int GetModelInstancePivotWorld(ModelInstanceHandle handle, Vec4& out) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    out = {r->position.x + r->pivot.x, r->position.y + r->pivot.y, r->position.z + r->pivot.z, r->pivot.w};
    return 1;
}

int SetModelInstancePivot(ModelInstanceHandle handle, const Vec4& pivot) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    r->pivot = pivot;
    ClearModelFlags(r, kModelTransformCacheFlags);
    MarkModelInstanceMoved(r);
    return 1;
}

int SetModelInstanceOrientation(ModelInstanceHandle handle, float fx, float fy, float fz, float fw, float ux, float uy,
                                float uz, float uw) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    if (r->forward.x == fx && r->forward.y == fy && r->forward.z == fz && r->up.x == ux && r->up.y == uy &&
        r->up.z == uz)
        return 1;
    r->forward = {fx, fy, fz, fw};
    r->up = {ux, uy, uz, uw};
    Stamp(r);
    ClearModelFlags(r, kModelTransformCacheFlags);
    MarkModelInstanceMoved(r);
    if (g_ModelAnimationHooks.orientationChanged) {
        const float values[8] = {fx, fy, fz, fw, ux, uy, uz, uw};
        g_ModelAnimationHooks.orientationChanged(handle, values);
    }
    return 1;
}

int GetModelInstanceOrientation(ModelInstanceHandle handle, Vec4& forward, Vec4& up) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    forward = r->forward;
    up = r->up;
    return 1;
}

int SetModelInstanceRotationDegrees(ModelInstanceHandle handle, const Vec3& degrees) {
    if (handle <= 0) return 0;
    Vec3 f = MakeVec3(1, 0, 0), u = MakeVec3(0, 1, 0);
    const Vec3 z = MakeVec3(0, 0, 1);
    f = Rotate(f, z, degrees.z * kRadiansPerDegree);
    u = Rotate(u, z, degrees.z * kRadiansPerDegree);
    u = Rotate(u, f, degrees.x * kRadiansPerDegree);
    f = Rotate(f, u, degrees.y * kRadiansPerDegree);
    return SetModelInstanceOrientation(handle, f.x, f.y, f.z, 0.0f, u.x, u.y, u.z, 0.0f);
}

int SetModelInstanceZRotationDegrees(ModelInstanceHandle handle, float degrees) {
    return SetModelInstanceRotationDegrees(handle, MakeVec3(0, 0, degrees));
}

int SetModelInstanceScale(ModelInstanceHandle handle, float x, float y, float z) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    r->scale = {x, y, z, 0.0f};
    ClearModelFlags(r, kModelTransformCacheFlags);
    MarkModelInstanceMoved(r);
    return 1;
}

int SetModelInstanceUniformScale(ModelInstanceHandle handle, float s) { return SetModelInstanceScale(handle, s, s, s); }

int SetModelInstanceRootOffsetZ(ModelInstanceHandle handle, float z) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    r->rootOffset = {0.0f, 0.0f, z, 0.0f};
    return 1;
}

int GetModelInstanceRootOffset(ModelInstanceHandle handle, Vec4& out) {
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    out = r->rootOffset;
    return 1;
}

const Matrix4* ComputeModelInstanceMatrix(ModelInstanceRecord* r, Matrix4* out) {
    if (!r) return nullptr;
    // The dummy is never cached: writes through stale handles may have changed it.
    if (!(GetModelFlags(r) & kModelFlagMatrixCached) || ModelRecordIndexOf(r) == 0) {
        BuildMatrix(r->world, r->forward, r->up, r->scale, r->pivot, r->position);
        if (r->animation.mirrored)
            for (int row = 0; row < 4; ++row) r->world.m[row][0] = -r->world.m[row][0];
        SetModelFlags(r, kModelFlagMatrixCached);
    }
    if (out) *out = r->world;
    return &r->world;
}

const Matrix4* GetModelInstanceMatrix(ModelInstanceHandle handle, Matrix4* out) {
    return ComputeModelInstanceMatrix(ResolveModelInstance(handle), out);
}

void TransformPointByModelInstance(ModelInstanceRecord* r, Vec4& out, const Vec4& p) {
    const Matrix4& m = *ComputeModelInstanceMatrix(r, nullptr);
    float v[4];
    for (int j = 0; j < 4; ++j) v[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
    out = {v[0], v[1], v[2], v[3]};
}

int GetModelInstanceRotationMatrix(ModelInstanceRecord* r, Matrix4& out) {
    if (!r) return 0;
    if (GetModelFlags(r) & kModelFlagMatrixCached) {
        for (int row = 0; row < 3; ++row)
            for (int j = 0; j < 3; ++j) out.m[row][j] = r->world.m[row][j];
    } else {
        Vec3 c = Vec3Cross(Vec3FromVec4(r->forward), Vec3FromVec4(r->up));
        const float rows[3][3] = {{r->forward.x, r->forward.y, r->forward.z}, {r->up.x, r->up.y, r->up.z}, {c.x, c.y, c.z}};
        for (int row = 0; row < 3; ++row)
            for (int j = 0; j < 3; ++j) out.m[row][j] = rows[row][j];
    }
    for (int row = 0; row < 3; ++row) out.m[row][3] = 0.0f;
    out.m[3][0] = out.m[3][1] = out.m[3][2] = 0.0f;
    out.m[3][3] = 1.0f;
    return 1;
}

void BuildPivotMatrix(Matrix4& out, const Vec4& pivot, const Vec4& forward, const Vec4& position, const Vec4& up) {
    BuildMatrix(out, forward, up, Vec4{1, 1, 1, 0}, pivot, position);
}

void ComputePlacementMatrix(const ModelPlacement& placement, Matrix4& out, const Matrix4& instanceMatrix) {
    if (!(placement.flags & 0x40000u)) {
        Matrix4 local;
        BuildPivotMatrix(local, placement.pivot, placement.forward, placement.position, placement.up);
        Matrix4Multiply(out, local, instanceMatrix);
        return;
    }
    out = instanceMatrix;
    if (placement.flags & 0x20000u) return;
    const Vec4& p = placement.position;
    for (int j = 0; j < 3; ++j)
        out.m[3][j] = p.x * instanceMatrix.m[0][j] + p.y * instanceMatrix.m[1][j] + p.z * instanceMatrix.m[2][j] +
                      instanceMatrix.m[3][j];
}

int GetModelInstanceBounds(ModelInstanceHandle handle, Vec4& max, Vec4& min) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    max = {r->boxMax[0], r->boxMax[1], r->boxMax[2], r->boxMax[3]};
    min = {r->boxMin[0], r->boxMin[1], r->boxMin[2], r->boxMin[3]};
    return 1;
}

int GetModelInstanceBoundsSize(ModelInstanceHandle handle, Vec4& out) {
    Vec4 max, min;
    if (!GetModelInstanceBounds(handle, max, min)) return 0;
    out = {max.x - min.x, max.y - min.y, max.z - min.z, 0.0f};
    return 1;
}

int UpdateModelInstanceSphere(ModelInstanceHandle handle) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    float d[3];
    for (int j = 0; j < 3; ++j) d[j] = r->boxMax[j] - r->boxMin[j];
    r->sphere = {(r->boxMin[0] + r->boxMax[0]) * 0.5f, (r->boxMin[1] + r->boxMax[1]) * 0.5f,
                 (r->boxMin[2] + r->boxMax[2]) * 0.5f, 0.5f * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])};
    ClearModelFlags(r, kModelFlagCentreCached);
    return 1;
}

int CompleteModelInstanceBounds(ModelInstanceHandle handle) {
    if (!UpdateModelInstanceSphere(handle)) return 0;
    PublishModelInstance(handle);
    SetModelInstanceHidden(handle, 0);
    return 1;
}

int IsModelInstanceOrientationIdentity(const ModelInstanceRecord* r) {
    return r && r->forward.x == 1.0f && r->up.y == 1.0f;
}

float GetModelInstanceRadius(ModelInstanceHandle handle) {
    if (handle <= 0) return 0.0f;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0.0f;
    Vec4 pose;
    if (r->skinningKind == 4 && g_ModelAnimationHooks.skeletonCentre && g_ModelAnimationHooks.skeletonCentre(handle, pose))
        return pose.w;
    return r->sphere.w;
}

int GetModelInstanceCentre(Vec4& out, ModelInstanceHandle handle, int mode) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    if (mode != 1) {
        out = r->sphere;
        return 1;
    }
    // The renderer clears the bit in its view when a skin moves the instance.
    uint32_t flags = GetModelFlags(r);
    if ((flags & kModelFlagCentreCached) && (r->flags & kModelFlagCentreCached)) {
        out = ModelCentreCache(r);
        return 1;
    }
    if (r->skinningKind == 4 && g_ModelAnimationHooks.skeletonCentre &&
        g_ModelAnimationHooks.skeletonCentre(handle, out))
        return 1;
    Vec4 c = {r->position.x + r->sphere.x, r->position.y + r->sphere.y, r->position.z + r->sphere.z, r->sphere.w};
    if (DistanceSquared3(r->sphere, r->pivot) > 1.0f && !IsModelInstanceOrientationIdentity(r)) {
        Vec4 local = {r->sphere.x, r->sphere.y, r->sphere.z, 1.0f};
        TransformPointByModelInstance(r, c, local);
        c.w = r->sphere.w;
    }
    ModelCentreCache(r) = c;
    SetModelFlags(r, kModelFlagCentreCached);
    out = c;
    return 1;
}

ModelInstanceHandle SelectModelInstanceLod(ModelInstanceHandle handle, float x, float y, float z) {
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (handle <= 0 || !r) return handle;
    Vec4 centre = {r->position.x + r->sphere.x, r->position.y + r->sphere.y, r->position.z + r->sphere.z, 0};
    float d = DistanceSquared3(centre, Vec4{x, y, z, 0});
    ModelInstanceHandle current = handle;
    // A chain is at most as long as the table; a loop in it stops there.
    for (int32_t steps = 0; steps < kModelInstanceMaxSlots; ++steps) {
        ModelInstanceHandle next = ResolveModelInstance(current)->nextLod;
        if (next <= 0 || !(d > ResolveModelInstance(next)->lodDistance)) break;
        current = next;
    }
    return current;
}

int SetModelInstanceNextLod(ModelInstanceHandle handle, ModelInstanceHandle next, float squaredDistance) {
    if (handle <= 0) return 0;
    ResolveModelInstance(handle)->nextLod = next;
    if (next > 0) ResolveModelInstance(next)->lodDistance = squaredDistance;
    return 1;
}

int MergeModelInstance(ModelInstanceHandle child, ModelInstanceHandle parent) {
    if (child <= 0 || parent <= 0) return 0;
    ModelInstanceRecord* c = ResolveModelInstance(child);
    ModelInstanceRecord* p = ResolveModelInstance(parent);
    if (!c || !p || c == p) return 0;
    if (p->childCount >= kMaxMergedChildren) return 0;
    // The bone-table checks come first, so a refused merge leaves both instances as they were.
    uint8_t* parentTable = p->animation.boneNames;
    uint8_t* childTable = c->animation.boneNames;
    if (parentTable) {
        if (LoadLE32(parentTable) == 0 || !childTable) return 0;
    }
    float dx = c->sphere.x - p->sphere.x, dy = c->sphere.y - p->sphere.y, dz = c->sphere.z - p->sphere.z;
    float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (p->sphere.w > c->sphere.w + d) {
    } else if (c->sphere.w > p->sphere.w + d) {
        p->sphere = c->sphere;
    } else {
        float radius = d * 0.5f + (p->sphere.w > c->sphere.w ? p->sphere.w : c->sphere.w);
        p->sphere = {(p->sphere.x + c->sphere.x) * 0.5f, (p->sphere.y + c->sphere.y) * 0.5f,
                     (p->sphere.z + c->sphere.z) * 0.5f, radius};
    }
    ClearModelFlags(p, kModelFlagCentreCached);
    p->children[p->childCount++] = uint32_t(child);
    c->mergeParent = parent;
    SetModelFlags(c, kModelFlagMerged);
    if (parentTable) {
        std::memcpy(childTable, parentTable, 4);
        if (g_ModelAnimationHooks.bindToParent) g_ModelAnimationHooks.bindToParent(child, parent);
    }
    return 1;
}

int32_t GetMergedChildCount(ModelInstanceHandle handle) {
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    return r ? r->childCount : 0;
}

ModelInstanceHandle GetMergedChild(ModelInstanceHandle handle, int32_t index) {
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r || index < 0 || index >= r->childCount) return 0;
    return ModelInstanceHandle(r->children[index]);
}

int AttachModelInstanceToSkeleton(ModelInstanceHandle child, ModelInstanceHandle parent) {
    ModelInstanceRecord* c = GetModelInstance(child);
    if (!c || !GetModelInstance(parent)) return 0;
    c->attachedTo = parent;
    return 1;
}

int32_t GetAttachedModelInstances(ModelInstanceHandle parent, ModelInstanceHandle* out, int32_t max) {
    // Every record is read, those the mesher's jobs are filling under the table lock too.
    LockModelInstanceTable();
    struct Unlock {
        ~Unlock() { UnlockModelInstanceTable(); }
    } unlock;
    const ModelInstanceTableState& t = g_ModelInstanceTable;
    const uint32_t index = GetModelInstance(parent) ? ModelRecordIndex(parent) : 0;
    int32_t n = 0;
    for (uint32_t i = 1; index != 0 && i <= t.highWater; ++i) {
        const ModelInstanceRecord* r = &t.records[i];
        if (i == index || !r->attachedTo || ModelRecordIndex(r->attachedTo) != index || (t.flags[i] & kModelFlagFree))
            continue;
        if (out && n < max) out[n] = ModelInstanceHandleFromRecord(r);
        ++n;
    }
    return n;
}

int32_t GetCharacterModelInstances(ModelInstanceHandle model, ModelInstanceHandle (&out)[kMostCharacterModels]) {
    out[0] = model;
    const int32_t parts = GetAttachedModelInstances(model, out + 1, kMostCharacterModels - 1);
    return 1 + std::min(parts, kMostCharacterModels - 1);
}

int DetachAllMergedChildren(ModelInstanceHandle parent) {
    if (parent <= 0) return 0;
    ModelInstanceRecord* p = ResolveModelInstance(parent);
    if (!p) return 0;
    int32_t n = p->childCount;
    for (int32_t i = 0; i < n && i < kMaxMergedChildren; ++i) {
        ModelInstanceRecord* c = ResolveModelInstance(ModelInstanceHandle(p->children[i]));
        c->mergeParent = 0;
        ClearModelFlags(c, kModelFlagMerged);
        if (c->animation.boneNames) std::memset(c->animation.boneNames, 0, 4);
    }
    p->childCount = 0;
    return 1;
}

uint32_t GetModelInstanceChangeStamp(ModelInstanceHandle handle) {
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    return r ? r->changeStamp : 0;
}

int StampModelInstance(ModelInstanceHandle handle) {
    if (handle <= 0) return 0;
    return StampModelInstanceRecord(ResolveModelInstance(handle));
}

int StampModelInstanceRecord(ModelInstanceRecord* r) {
    if (!r) return 0;
    r->changeStamp = g_ModelChangeCounter;
    return 1;
}
