#pragma once
// Model instances as the renderer reads them, and the model-instance table behind which the model runtime keeps
// them. The model runtime owns the instances and the table and installs its table with SetModelInstanceTable;
// until it does, a table holding only the sentinel stands in, so every handle resolves to an instance without
// parts and nothing is drawn.
#include <cstdint>

#include "app/core/maths.h"
#include "render/scene/model_part_render_record.h"

// Instance flag word.
constexpr uint32_t kInstanceRenderable = 0x8000000u;
constexpr uint32_t kInstanceHidden = 0x4000000u;  // also: deleted
constexpr uint32_t kInstanceLiveDrawnMask = 0xC010000u;  // masked equal to kInstanceRenderable: live, drawn this frame
constexpr uint32_t kInstanceUsesNormalMap = 0x40u;
constexpr uint32_t kInstanceCentreCached = 0x2000u;

constexpr int32_t kMaxAttachedInstances = 8;

// Skinning kinds.
constexpr int32_t kSkinNone = 0, kSkinSkeleton = 3, kSkinMesh = 4;

// A skeleton bone's pose as the animation runtime keeps it.
struct SkeletonBonePose {
    Vec4 rotation;       // unit quaternion
    Vec4 dual;           // translation quaternion (dual part)
    Vec3 scale;
    Vec3 basePosition;
    Matrix4 cached;      // row-major, translation in the last row
    int32_t computed;    // 1 once this frame's matrix is in `cached`; the pose update clears it
};
struct KLSkeletonPose {
    int32_t boneCount = 0;
    SkeletonBonePose* bones = nullptr;
};

// The skeleton's bone names a mesh skin binds to.
struct KLSkeletonBoneNames {
    int32_t count = 0;
    const char* const* names = nullptr;
};

// Bone list of a skinned instance: each entry names a bone and holds its binding (index into the skeleton's
// bones, -1 unbound).
struct KLSkinBoneEntry {
    const char* name = nullptr;
    int32_t binding = -1;
};
struct KLSkinBoneList {
    KLSkeletonPose* skeleton = nullptr;
    int32_t count = 0;
    KLSkinBoneEntry* bones = nullptr;
    const KLSkeletonBoneNames* names = nullptr;
    int32_t attachmentBone = -1;   // skeleton bone of the attachment point
    float attachmentOffset[3] = {};
};

// A part of an instance: its render record, the model data it is set up from, and the environment probe it
// names (a probe number, 0 none) or asks for by key (0 none).
struct ModelInstancePart {
    ModelPartRenderRecord render;
    const ModelPartRecord* data = nullptr;
    int32_t probeNumber = 0;
    uint32_t probeKey = 0;
};

struct ModelInstance {
    uint32_t flags = 0;
    int32_t submitted = 0;
    int32_t partCount = 0;
    ModelInstancePart* parts = nullptr;
    // Records of the instance's own over parts it shares with another instance (partCount of them): set up,
    // compiled and filed in place of `parts`, so each sharer draws with its own state.
    ModelInstancePart* drawParts = nullptr;
    uint32_t children[kMaxAttachedInstances] = {};
    int32_t childCount = 0;
    uint32_t linkedHandle = 0;  // visibility and world matrix come from it when set
    int32_t skinningKind = kSkinNone;
    int32_t kind = 0;
    float boxMin[4] = {};
    float boxMax[4] = {};
    int32_t probeLock = 0;
    uint32_t sourceWord = 0;
    uint32_t lightGroup = 0;
    const void* skeleton = nullptr;          // skin source of kind 3 (the animation runtime's skeleton)
    KLSkinBoneList* boneList = nullptr;      // skin source of kind 4
    KLSkeletonPose* animationLink = nullptr;
    KLSkeletonPose* skeletonPose = nullptr;
    float colours[2][4] = {};
    const void* shadingBlock = nullptr;
    float attachmentValue = 0.0f;
    float opacity = 0.0f;  // occluders attached to the instance take part only at 1 or above
    // Occlusion: frame stamp of the last transform change, and the box-occluder masks with the stamp they were
    // computed at (box id b is bit b mod 32 of word b / 32).
    float movedStamp = 0.0f;
    float boxMaskStamp = -1.0f;
    uint32_t boxInside[2] = {};
    uint32_t boxOverlap[2] = {};
    // Animation: the node animation of a rigid multi-node model (null for none), and the animation record's
    // auxiliary flags (0x400000: the pose update may be deferred to after the animation lock).
    struct NodeAnimationState* nodeAnimation = nullptr;
    uint32_t animationFlags = 0;
    // The renderer's own: the build round the instance was last queued in, and the TimerTickCount of the frame
    // it was last queued for drawing (the video textures play while a shown instance is drawn).
    uint32_t queuedRound = 0;
    uint32_t drawTick = 0;
};

// The records the batch path compiles for the instance: its own draw records when it has them, else its parts.
inline ModelInstancePart* DrawPartsOf(const ModelInstance& instance) {
    return instance.drawParts ? instance.drawParts : instance.parts;
}

class ModelInstanceTable {
public:
    virtual ~ModelInstanceTable() = default;
    // Never null: a stale handle resolves to the sentinel, whose part count is 0.
    virtual ModelInstance* Resolve(uint32_t handle) = 0;
    // 1 when the instance's bounds are inside the current view frustum.
    virtual int IsInView(uint32_t handle) = 0;
    // The instance's world matrix (rows: three axes and the position).
    virtual void ComputeMatrix(const ModelInstance& instance, Matrix4& out) = 0;
    // 0 to 4.
    virtual int GetPartQualityClass(const ModelInstancePart& part) = 0;
    // 1 when the handle is in range and its instance not deleted.
    virtual int IsAlive(uint32_t handle) = 0;
    // The instance value the part set-up copies.
    virtual uint32_t GetRuntimeValue(const ModelInstance& instance) = 0;
    // Every live instance.
    virtual void ForEachLive(void (*visit)(ModelInstance& instance, void* user), void* user) = 0;
};

// The installed table, or the sentinel-only table.
ModelInstanceTable& GetModelInstanceTable();
// Null puts the sentinel-only table back.
void SetModelInstanceTable(ModelInstanceTable* table);

// Clears the set-up flag of every part of every live instance, so each is set up again before its next compile.
void MarkAllPartsForSetup();
