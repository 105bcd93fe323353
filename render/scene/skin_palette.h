#pragma once
// Model-instance groups and skin palettes. A group gathers the instances that the map data puts into one group
// of an area, with their combined bounding box and one representative instance, so that the group can be culled
// and lit as a whole. A skin palette turns a skinned instance's bone list into bone matrices; the bone list is
// bound to a skeleton by bone names.
#include <cstdint>

#include "app/core/maths.h"

struct KLSkinBoneList;
struct KLSkeletonBoneNames;

constexpr int32_t kMaxInstanceGroups = 100;
constexpr int32_t kMaxGroupMembers = 100;

// The parameters the map's group record gives a group.
struct ModelInstanceGroupParameters {
    float values[4] = {};        // two 2-component values
    uint32_t words[4] = {};
    float factors[4] = {};
    uint32_t extra[2] = {};
};

struct ModelInstanceGroup {
    uint32_t members[kMaxGroupMembers] = {};
    int32_t memberCount = 0;
    int32_t word = -1;
    int32_t representative = -1;  // instance handle, -1 none
    float boxMin[4] = {};
    float boxMax[4] = {};
    ModelInstanceGroupParameters parameters;
    uint32_t areaKey = 0;
    int32_t groupIndex = 0;
};

// A new group in the list; null (with a message) when the list holds 100 groups or the memory is not there.
ModelInstanceGroup* CreateModelInstanceGroup(int32_t groupIndex, const ModelInstanceGroupParameters& parameters,
                                             uint32_t areaKey);
ModelInstanceGroup* FindModelInstanceGroup(int32_t groupIndex, uint32_t areaKey);
// Appends and grows the box to the instance's; refused (0, with a message) past 100 members.
int AddInstanceToGroup(ModelInstanceGroup* group, uint32_t handle);
// The map loader's step for a content item naming a group: the group is found or made, the instance added, and
// made the representative when the group has none or its representative is no longer live and drawn. 1 when
// added.
int AddInstanceToAreaGroup(int32_t groupIndex, uint32_t areaKey, const ModelInstanceGroupParameters& parameters,
                           uint32_t handle);
// 1 when the representative is set, live and was drawn this frame.
int GroupRepresentativeVisible(const ModelInstanceGroup* group);
// Frees the groups of the area, keeping the order of the rest. Called as a region of the map unloads.
void RemoveGroupsOfArea(uint32_t areaKey);
int32_t ModelInstanceGroupCount();
ModelInstanceGroup* GetModelInstanceGroup(int32_t index);
// The box's two corners through the matrix, then their component-wise minimum and maximum.
void TransformGroupBox(const Matrix4& matrix, Aabb& out, const ModelInstanceGroup& group);

// 1 for an instance skinned by a mesh skin (kind 4), whose bindings become -1; else 0.
int ResetSkinBoneBindings(uint32_t handle);
// Binds every bone of the instance's list to the first skeleton name with the same file-name hash (-1 none);
// the instance becomes a mesh skin posed from its animation link. 1, or 0 for null names or a deleted instance.
int BindSkinBonesByName(uint32_t handle, const KLSkeletonBoneNames* names);
// One 4x4 matrix per requested bone number: identity for a bone that is unbound or outside the list or the
// skeleton, else the bone's matrix of this frame. 1, or 0 without a skeleton.
int BuildSkinPalette(Matrix4* destination, KLSkinBoneList* boneList, uint32_t count, const uint32_t* boneNumbers);
int BuildInstanceSkinPalette(const uint32_t* boneNumbers, uint32_t count, uint32_t handle, Matrix4* destination);
// The attachment point (attachment bone position plus the list's offset) in world space, the fourth component
// the instance's own value: 1, or 0 with the point zeroed when the instance has no bone list with names.
int GetInstanceAttachmentPoint(uint32_t handle, float out[4]);
