#include "render/scene/skin_palette.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "app/core/console.h"
#include "app/core/hash.h"
#include "app/core/sync.h"
#include "render/scene/model_instance.h"

namespace {

struct GroupList {
    int32_t count = 0;
    ModelInstanceGroup* groups[kMaxInstanceGroups] = {};
};
GroupList g_groups;
// Instances may share a skeleton, and their parts compile on several workers at once: a bone's matrix of the
// frame is computed once, under this lock, and read after its flag is seen set.
CriticalSection g_poseLock;

bool LiveAndDrawn(uint32_t handle) {
    ModelInstanceTable& table = GetModelInstanceTable();
    if (!table.IsAlive(handle)) return false;
    return (table.Resolve(handle)->flags & kInstanceLiveDrawnMask) == kInstanceRenderable;
}

void GrowBox(float boxMin[4], float boxMax[4], const float addMin[4], const float addMax[4]) {
    for (int i = 0; i < 3; ++i) {
        boxMin[i] = std::min(boxMin[i], addMin[i]);
        boxMax[i] = std::max(boxMax[i], addMax[i]);
    }
}

Vec4 Multiply(const Vec4& a, const Vec4& b) {
    return Vec4{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The pose's matrix: rotation, translation from the dual part plus the base position, and the z axis mirrored
// on both sides (the skeleton's handedness differs from the renderer's).
void ComputeBoneMatrix(const SkeletonBonePose& pose, Matrix4& out) {
    const Vec4& r = pose.rotation;
    const float x = r.x, y = r.y, z = r.z, w = r.w;
    const Vec4 t = Multiply(pose.dual, Vec4{-x, -y, -z, w});
    out = Matrix4{{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0.0f},
                   {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0.0f},
                   {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0.0f},
                   {2 * t.x + pose.basePosition.x, 2 * t.y + pose.basePosition.y, 2 * t.z + pose.basePosition.z,
                    1.0f}}};
    out.m[0][2] = -out.m[0][2];
    out.m[1][2] = -out.m[1][2];
    out.m[2][0] = -out.m[2][0];
    out.m[2][1] = -out.m[2][1];
    out.m[3][2] = -out.m[3][2];
}

}  // namespace

ModelInstanceGroup* CreateModelInstanceGroup(int32_t groupIndex, const ModelInstanceGroupParameters& parameters,
                                             uint32_t areaKey) {
    if (g_groups.count >= kMaxInstanceGroups) {
        ConsolePrint("Model-instance groups: the list holds %d groups, group %d of area %08x not made\n",
                     kMaxInstanceGroups, groupIndex, areaKey);
        return nullptr;
    }
    auto* group = new (std::nothrow) ModelInstanceGroup;
    if (!group) return nullptr;
    group->parameters = parameters;
    group->areaKey = areaKey;
    group->groupIndex = groupIndex;
    g_groups.groups[g_groups.count++] = group;
    return group;
}

ModelInstanceGroup* FindModelInstanceGroup(int32_t groupIndex, uint32_t areaKey) {
    for (int32_t i = 0; i < g_groups.count; ++i) {
        ModelInstanceGroup* g = g_groups.groups[i];
        if (g->groupIndex == groupIndex && g->areaKey == areaKey) return g;
    }
    return nullptr;
}

int AddInstanceToGroup(ModelInstanceGroup* group, uint32_t handle) {
    if (!group) return 0;
    if (group->memberCount >= kMaxGroupMembers) {
        ConsolePrint("Model-instance group %d: %d members, instance %u not added\n", group->groupIndex,
                     kMaxGroupMembers, handle);
        return 0;
    }
    const ModelInstance* instance = GetModelInstanceTable().Resolve(handle);
    if (group->memberCount == 0) {
        std::memcpy(group->boxMin, instance->boxMin, sizeof group->boxMin);
        std::memcpy(group->boxMax, instance->boxMax, sizeof group->boxMax);
    } else {
        GrowBox(group->boxMin, group->boxMax, instance->boxMin, instance->boxMax);
    }
    group->members[group->memberCount++] = handle;
    return 1;
}

int AddInstanceToAreaGroup(int32_t groupIndex, uint32_t areaKey, const ModelInstanceGroupParameters& parameters,
                           uint32_t handle) {
    ModelInstanceGroup* group = FindModelInstanceGroup(groupIndex, areaKey);
    if (!group) group = CreateModelInstanceGroup(groupIndex, parameters, areaKey);
    if (!AddInstanceToGroup(group, handle)) return 0;
    if (group->representative == -1 || !LiveAndDrawn(uint32_t(group->representative)))
        group->representative = int32_t(handle);
    return 1;
}

int GroupRepresentativeVisible(const ModelInstanceGroup* group) {
    return group && group->representative != -1 && LiveAndDrawn(uint32_t(group->representative)) ? 1 : 0;
}

void RemoveGroupsOfArea(uint32_t areaKey) {
    int32_t kept = 0;
    for (int32_t i = 0; i < g_groups.count; ++i) {
        ModelInstanceGroup* g = g_groups.groups[i];
        if (g->areaKey == areaKey) delete g;
        else g_groups.groups[kept++] = g;
    }
    for (int32_t i = kept; i < g_groups.count; ++i) g_groups.groups[i] = nullptr;
    g_groups.count = kept;
}

int32_t ModelInstanceGroupCount() { return g_groups.count; }

ModelInstanceGroup* GetModelInstanceGroup(int32_t index) {
    return index >= 0 && index < g_groups.count ? g_groups.groups[index] : nullptr;
}

void TransformGroupBox(const Matrix4& matrix, Aabb& out, const ModelInstanceGroup& group) {
    const Vec3 a = Vec3TransformPoint(MakeVec3(group.boxMin[0], group.boxMin[1], group.boxMin[2]), matrix);
    const Vec3 b = Vec3TransformPoint(MakeVec3(group.boxMax[0], group.boxMax[1], group.boxMax[2]), matrix);
    out.min = MakeVec3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    out.max = MakeVec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

int ResetSkinBoneBindings(uint32_t handle) {
    ModelInstance* instance = GetModelInstanceTable().Resolve(handle);
    if (instance->skinningKind != kSkinMesh) return 0;
    if (KLSkinBoneList* list = instance->boneList)
        for (int32_t i = 0; i < list->count && list->bones; ++i) list->bones[i].binding = -1;
    return 1;
}

int BindSkinBonesByName(uint32_t handle, const KLSkeletonBoneNames* names) {
    ModelInstanceTable& table = GetModelInstanceTable();
    if (!names || !table.IsAlive(handle)) return 0;
    ModelInstance* instance = table.Resolve(handle);
    instance->flags &= ~kInstanceCentreCached;
    if (instance->skinningKind != kSkinMesh) {
        instance->skinningKind = kSkinMesh;
        instance->skeletonPose = instance->animationLink;
        instance->animationLink = nullptr;
    }
    KLSkinBoneList* list = instance->boneList;
    if (!list) return 1;
    list->names = names;
    if (instance->skeletonPose) list->skeleton = instance->skeletonPose;
    for (int32_t i = 0; i < list->count && list->bones; ++i) {
        KLSkinBoneEntry& bone = list->bones[i];
        bone.binding = -1;
        if (!bone.name) continue;
        const uint32_t key = HashFileName(bone.name);
        for (int32_t j = 0; j < names->count && names->names; ++j) {
            if (names->names[j] && HashFileName(names->names[j]) == key) {
                bone.binding = j;
                break;
            }
        }
    }
    return 1;
}

int BuildSkinPalette(Matrix4* destination, KLSkinBoneList* boneList, uint32_t count, const uint32_t* boneNumbers) {
    if (!boneList || !boneList->skeleton || !destination || (count && !boneNumbers)) return 0;
    KLSkeletonPose& skeleton = *boneList->skeleton;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = boneNumbers[i];
        const int32_t b = n < uint32_t(boneList->count) && boneList->bones ? boneList->bones[n].binding : -1;
        if (b < 0 || b >= skeleton.boneCount || !skeleton.bones) {
            Matrix4Identity(destination[i]);
            continue;
        }
        SkeletonBonePose& pose = skeleton.bones[b];
        std::atomic_ref<int32_t> computed(pose.computed);
        if (!computed.load(std::memory_order_acquire)) {
            ScopedLock lock(g_poseLock);
            if (!computed.load(std::memory_order_relaxed)) {
                ComputeBoneMatrix(pose, pose.cached);
                computed.store(1, std::memory_order_release);
            }
        }
        destination[i] = pose.cached;
    }
    return 1;
}

int BuildInstanceSkinPalette(const uint32_t* boneNumbers, uint32_t count, uint32_t handle, Matrix4* destination) {
    return BuildSkinPalette(destination, GetModelInstanceTable().Resolve(handle)->boneList, count, boneNumbers);
}

int GetInstanceAttachmentPoint(uint32_t handle, float out[4]) {
    ModelInstanceTable& table = GetModelInstanceTable();
    const ModelInstance* instance = table.Resolve(handle);
    const KLSkinBoneList* list = instance->boneList;
    if (!list || !list->names) {
        std::memset(out, 0, sizeof(float) * 4);
        return 0;
    }
    Vec3 point = MakeVec3(list->attachmentOffset[0], list->attachmentOffset[1], list->attachmentOffset[2]);
    const KLSkeletonPose* skeleton = list->skeleton;
    if (skeleton && skeleton->bones && list->attachmentBone >= 0 && list->attachmentBone < skeleton->boneCount)
        point = Vec3Add(point, skeleton->bones[list->attachmentBone].basePosition);
    Matrix4 world;
    table.ComputeMatrix(*instance, world);
    const Vec3 p = Vec3TransformPoint(point, world);
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    out[3] = instance->attachmentValue;
    return 1;
}
