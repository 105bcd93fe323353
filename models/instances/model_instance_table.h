#pragma once
// The model-instance table: one fixed block of records addressed by 32-bit handles that carry a slot and a
// per-slot generation. A stale or out-of-range handle resolves to the dummy record in front of the table, so raw
// accessors may read and write through any handle; the checked lookup returns null for it. The per-instance
// flag words live in an array parallel to the records and are mirrored into each record's renderer view.
#include <atomic>
#include <cstdint>

#include "app/core/maths.h"
#include "render/object_light_list.h"
#include "render/scene/model_instance.h"

class KLRenderBatch;
struct ShaderKey;
class VLIndexBuffer;
class VLVertexBuffer;
struct ModelPart;
struct ModelDynamicMesh;
struct ModelOwnPartDraws;

using ModelInstanceHandle = int32_t;

// Flag word bits.
constexpr uint32_t kModelFlagClone = 0x2u;
constexpr uint32_t kModelFlagBoneParent = 0x40u;
constexpr uint32_t kModelFlagSkinned = 0x100u;
constexpr uint32_t kModelFlagCrowd = 0x200u;
constexpr uint32_t kModelFlagFullSkinning = 0x400u;
constexpr uint32_t kModelFlagNoOmniShadows = 0x1000u;
constexpr uint32_t kModelFlagCentreCached = 0x2000u;
constexpr uint32_t kModelFlagCloneOf = 0x4000u;
constexpr uint32_t kModelFlagMatrixCached = 0x8000u;
constexpr uint32_t kModelFlagHidden = 0x10000u;
constexpr uint32_t kModelFlagTransparent = 0x20000u;
constexpr uint32_t kModelFlagUnlit = 0x80000u;
constexpr uint32_t kModelFlagOwnParts = 0x100000u;
constexpr uint32_t kModelFlagMerged = 0x200000u;
constexpr uint32_t kModelFlagFollowsParent = 0x400000u;  // takes its animation parent's place and axes
constexpr uint32_t kModelFlagNoDynamicLights = 0x1000000u;
constexpr uint32_t kModelFlagFree = 0x4000000u;
constexpr uint32_t kModelFlagPublished = 0x8000000u;
// Submitted by a pass of the game's render list of its own (the player's models): the frame's submitter leaves it
// out when the list asks.
constexpr uint32_t kModelFlagOwnPass = 0x10000000u;
constexpr uint32_t kModelFlagShadowExcluded = 0x40000000u;
constexpr uint32_t kModelTransformCacheFlags = kModelFlagMatrixCached | kModelFlagCentreCached;

constexpr int32_t kModelInstanceGameCapacity = 4000;
constexpr int32_t kModelInstanceBuilderCapacity = 2048;
constexpr int32_t kModelInstanceMaxSlots = 4096;
constexpr uint32_t kModelGenerationStep = 0x1000u;
constexpr uint32_t kModelGenerationMask = 0x7FFFF000u;
constexpr int32_t kModelPublishQueueSize = 4096;
constexpr int32_t kMaxMergedChildren = kMaxAttachedInstances;

constexpr uint32_t kPlacementKeepOwnLights = 0x10000u;

// One instance drawn at several places: each placement draws its own instance at its matrix, with its UV offset.
struct ModelPlacement {
    Vec4 forward, up, pivot, position;
    uint32_t flags = 0;
    ModelInstanceHandle instance = 0;  // 0: skipped
    float uvOffset[2] = {};
};

// The lights gathered for the instance this frame: indices into the light table, the ambient colour and how
// many omni lights cast shadows.
constexpr int32_t kModelLightBlockSize = 16;
struct ModelLightBlock {
    Vec4 ambient = {};
    uint8_t lights[kModelLightBlockSize] = {};
    int32_t count = 0;
    int32_t shadowedOmnis = 0;
};

// A wet surface's map: the texture, its frame (position, U and V axes), the info vector, time and colour ramp.
struct ModelWetMap {
    int32_t texture = 0;  // 0: not wet
    Vec4 position = {}, u = {}, v = {}, info = {};
    float time = 0.0f;
    float colourRamp = 0.0f;
};

// The decal set projected onto the instance: its texture by two indices into the lighting code's decal table,
// and the vector it is projected along.
struct ModelDecalBlock {
    int32_t set = 0;  // 0: none
    int32_t table[2] = {};
    Vec4 vector = {};
};

// What the reflection view hands a reflective instance: its matrices, textures and four values.
struct ModelReflectionBlock {
    Matrix4 reflectionMapWvp = {};
    Matrix4 inverseProjectionReflection = {};
    int32_t depthTexture = 0, refractionTexture = 0, reflectionTexture = 0;
    float values[4] = {};
};

// The instance's animation block: owned by the animation glue; what the model runtime frees or resets.
struct ModelAnimationBlock {
    void* heapBlock = nullptr;
    uint8_t* boneNames = nullptr;      // bone-name block (first word: the link word)
    uint32_t boneNamesSize = 0;
    uint8_t* skeletonBlock = nullptr;  // skeleton block of a plain bone skin
    uint32_t skeletonBlockSize = 0;
    uint8_t* companionBlock = nullptr;
    uint32_t companionBlockSize = 0;
    void* skeletonInstance = nullptr;  // the physics kit's skeleton
    int32_t attachedBody = 0;
    float attachmentScale = 1.0f;
    int32_t mirrored = 0;              // non-zero negates the x column of the world matrix
    int32_t animationIndex = 0;
    // Read by the animation glue: the rate its animation plays at, the instance it follows while
    // kModelFlagFollowsParent is set, and the frame number of its last pose update.
    float timeScale = 1.0f;
    int32_t followParent = 0;
    uint32_t poseFrame = 0;
};

// The instance's own say in its parts' shaders: features while a part's key is built, constants with the
// world matrix once the part's batch has its shader.
class ModelRenderHook {
public:
    virtual ~ModelRenderHook() = default;
    virtual void ChooseFeatures(ModelInstanceHandle handle, ShaderKey& key) = 0;
    virtual void SetConstants(ModelInstanceHandle /*handle*/, const Matrix4& /*world*/, KLRenderBatch& /*batch*/) {}
};

// The model runtime's record. The renderer's view (`ModelInstance`: flag mirror, part count and parts, merged
// children, skinning kind, local box) is its base, so the batch path reads the same fields.
struct ModelInstanceRecord : ModelInstance {
    VLVertexBuffer* vertexBuffer = nullptr;
    VLIndexBuffer* indexBuffer = nullptr;
    VLVertexBuffer* skinVertexBuffer = nullptr;
    void* sourceVertexData = nullptr;
    void* sourceIndexData = nullptr;
    ModelPart* modelParts = nullptr;  // partCount records parallel to the renderer's parts
    int32_t partCapacity = 0;         // records allocated (a dynamic instance fills them one by one)
    int32_t enabled = 0;
    float spare = 0.0f;
    uint32_t modelKey = 0;
    ModelInstanceHandle mergeParent = 0;
    uint32_t animationWord = 0;
    int32_t cloneCount = 0;
    ModelInstanceHandle cloneSource = 0;
    Vec4 position = {};
    Vec4 lastSignificantPosition = {};
    Vec4 spareVector = {};
    Vec4 forward = {};  // w: the spare word stored with it
    Vec4 up = {};
    Vec4 pivot = {};
    Vec4 sphere = {};  // local centre, radius in w
    Vec4 rootOffset = {};
    Vec4 boneScale = {};
    Vec4 scale = {};
    Vec4 sentinel = {};
    int32_t vertexCount = 0, indexCount = 0;
    uint32_t nameHash = 0;
    uint32_t creationOptions = 0;
    uint32_t fvf = 0, stride = 0, formatFlags = 0;
    int32_t word33 = 0;
    int32_t indexFill = 0;
    ModelInstanceHandle nextLod = 0;
    float lodDistance = 0.0f;
    void* flarePoints = nullptr;
    uint32_t changeStamp = 0;
    uint32_t word38 = 0;
    uint32_t viewStamp = 0;  // frame number of the last view test it passed
    uint32_t tallyStamp = 0;  // the draw tally it was last counted in (model_submission.h), and its draws there
    int32_t tallyCount = 0;
    int32_t refraction = 0;  // non-zero: its parts blend over the scene without depth writes
    float refractionValue = 0.0f;
    uint32_t refractionFadeStart = 0;  // engine ticks; the fade of the refraction's beta control
    uint32_t refractionFadeTime = 0;   // ticks, 0 no fade
    uint32_t refractionColour = 0;     // 0x00RRGGBB, the ambient colour while refracting
    ModelInstanceHandle attachedTo = 0;  // the instance whose skeleton places this one
    ModelLightBlock lights;
    // The light-set lights that reach the instance: its light groups (ANDed with each light's), its list, and
    // the light counter when it last moved (a move gives a new counter value, so its list is gathered again).
    uint32_t lightGroupMask = 0xFFFFFFFFu;
    ObjectLightList lightList;
    uint32_t lightMovedStamp = 0;
    ModelWetMap wetMap;
    uint32_t wetStart = 0;  // game ticks the wet-bump transition started, 0 none
    ModelDecalBlock decals;
    int32_t lightMapTexture = 0;
    ModelReflectionBlock* reflection = nullptr;  // the reflection view's, while the instance is reflective
    ModelOwnPartDraws* ownDraws = nullptr;  // draw records of its own over shared parts
    Matrix4 world = {};
    ModelAnimationBlock animation;
    uint32_t callerWord = 0, userWord = 0;
    // The instance's damage entry: its level (0..1) and whether it was ever damaged.
    float damageLevel = 0.0f;
    int32_t damaged = 0;
    ModelRenderHook* renderHook = nullptr;
    uint32_t ballFill = 0;  // ball plots: high 16 bits the colour-table entry
    int32_t placementCount = 0;
    ModelPlacement* placements = nullptr;  // owned (new[]): the release frees only this list
    int32_t followsCamera = 0;
    int32_t creationWords[4] = {};  // [1] non-zero: no shader pre-compilation; [2] the creation state
    // A dynamic instance's buffer ring (InitEmptyModelInstance), and the callback run once at release.
    ModelDynamicMesh* dynamicMesh = nullptr;
    void (*releaseCallback)(ModelInstanceHandle handle) = nullptr;
};

// Table management.
int InitModelInstanceTable(int32_t capacity);
int AllocateModelInstanceRecords(int32_t capacity);
int FreeModelInstanceTable();
int LockModelInstanceTable();
int UnlockModelInstanceTable();
int32_t GetModelInstanceTableCapacity();
int32_t GetModelInstanceTableNesting();

// Instance life.
ModelInstanceHandle CreateModelInstance();
int PublishModelInstance(ModelInstanceHandle handle);
int DeleteModelInstance(ModelInstanceHandle handle);
ModelInstanceHandle NewModelInstanceGeneration(int32_t slotPlusOne);

// Lookup.
ModelInstanceRecord* GetModelInstance(ModelInstanceHandle handle);
int IsModelInstanceAlive(ModelInstanceHandle handle);
ModelInstanceHandle ModelInstanceHandleFromRecord(const ModelInstanceRecord* record);
ModelInstanceHandle PlainHandleFromRecord(const ModelInstanceRecord* record);
ModelInstanceHandle FindModelInstanceOfModel(uint32_t modelKey);
ModelInstanceHandle FindModelInstanceByName(uint32_t nameHash);
int32_t LiveModelInstanceCount();
int32_t GetModelPrecompileEnabled();
void SetModelPrecompileEnabled(int32_t on);
// Up to max published handles from the publish queue (the renderer's pre-compilation reader).
int32_t TakePublishedModelInstances(ModelInstanceHandle* out, int32_t max);

// The deletion callback (the front end's device-scan lists) and the removal from the renderer's per-instance
// list; both null by default.
void SetModelInstanceDeletionCallback(void (*callback)(ModelInstanceHandle handle));
void SetModelInstanceRendererRemoval(void (*removal)(ModelInstanceHandle handle));

// The raw decode: index into the record block (0 the dummy, slot s at s + 1). Inline for the accessors.
struct ModelInstanceTableState {
    ModelInstanceRecord* records = nullptr;   // capacity + 1, dummy first
    uint32_t* generations = nullptr;          // capacity
    // capacity + 1, dummy first. A word is read by the frame while the mesher's jobs (under the table lock) and the
    // physics step change others' bits: relaxed atomics, each change one read-modify-write.
    std::atomic<uint32_t>* flags = nullptr;
    Vec4* centres = nullptr;                  // capacity + 1, dummy first
    uint32_t highWater = 0;
    int32_t capacity = 0;
};
extern ModelInstanceTableState g_ModelInstanceTable;

inline uint32_t ModelRecordIndex(ModelInstanceHandle handle) {
    const ModelInstanceTableState& t = g_ModelInstanceTable;
    if (handle <= 0 || !t.records) return 0;
    uint32_t v = uint32_t(handle) - 1u;
    uint32_t generation = v & kModelGenerationMask;
    if (generation == 0) return v < t.highWater ? v + 1u : 0u;
    uint32_t slot = v & 0xFFFu;
    return slot < t.highWater && t.generations[slot] == generation ? slot + 1u : 0u;
}
// Never null once the table exists: the dummy for a stale handle.
inline ModelInstanceRecord* ResolveModelInstance(ModelInstanceHandle handle) {
    return g_ModelInstanceTable.records ? &g_ModelInstanceTable.records[ModelRecordIndex(handle)] : nullptr;
}
inline uint32_t ModelRecordIndexOf(const ModelInstanceRecord* record) {
    return uint32_t(record - g_ModelInstanceTable.records);
}
// Flag word of a record; writes go through the setters so the renderer's mirror stays equal.
inline uint32_t GetModelFlags(const ModelInstanceRecord* record) {
    return g_ModelInstanceTable.flags[ModelRecordIndexOf(record)].load(std::memory_order_relaxed);
}
inline void StoreModelFlags(ModelInstanceRecord* record, uint32_t value) {
    uint32_t i = ModelRecordIndexOf(record);
    // The dummy's word stays exactly the free flag.
    if (i == 0) return;
    g_ModelInstanceTable.flags[i].store(value, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(record->flags).store(value, std::memory_order_relaxed);
}
// One bit change loses no other thread's change of another bit of the word.
inline void SetModelFlags(ModelInstanceRecord* r, uint32_t bits) {
    const uint32_t i = ModelRecordIndexOf(r);
    if (i == 0) return;
    const uint32_t value = g_ModelInstanceTable.flags[i].fetch_or(bits, std::memory_order_relaxed) | bits;
    std::atomic_ref<uint32_t>(r->flags).store(value, std::memory_order_relaxed);
}
inline void ClearModelFlags(ModelInstanceRecord* r, uint32_t bits) {
    const uint32_t i = ModelRecordIndexOf(r);
    if (i == 0) return;
    const uint32_t value = g_ModelInstanceTable.flags[i].fetch_and(~bits, std::memory_order_relaxed) & ~bits;
    std::atomic_ref<uint32_t>(r->flags).store(value, std::memory_order_relaxed);
}
inline Vec4& ModelCentreCache(const ModelInstanceRecord* record) {
    return g_ModelInstanceTable.centres[ModelRecordIndexOf(record)];
}

// The table as the renderer's batch path sees it; InitModelInstanceTable installs it.
ModelInstanceTable& GetModelRuntimeTable();
