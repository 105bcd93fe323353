#include "models/instances/model_instance_table.h"
#include "models/instances/model_markers.h"

#include <cstring>
#include <new>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "app/core/sync.h"
#include "models/drawing/model_submission.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/files/model_loading.h"
#include "models/instances/model_hooks.h"
#include "render/shader/instance_lists.h"

ModelInstanceTableState g_ModelInstanceTable;

namespace {

CriticalSection g_tableLock;
int32_t g_nesting = 0;
uint16_t* g_freeList = nullptr;
int32_t g_freeCount = 0;
ModelInstanceHandle g_publishQueue[kModelPublishQueueSize] = {};
uint32_t g_publishRead = 0, g_publishWrite = 0;
int32_t g_publishCount = 0;
int32_t g_precompile = 0;
void (*g_deletionCallback)(ModelInstanceHandle) = nullptr;
void (*g_rendererRemoval)(ModelInstanceHandle) = nullptr;

struct TableGuard {
    TableGuard() { LockModelInstanceTable(); }
    ~TableGuard() { UnlockModelInstanceTable(); }
};

void FreeBlocks() {
    ModelInstanceTableState& t = g_ModelInstanceTable;
    delete[] t.records;
    delete[] t.generations;
    delete[] t.flags;
    delete[] t.centres;
    t = ModelInstanceTableState();
}

// A record is reused as if newly made: the renderer's part records it pointed at belong to the loader, which has
// freed them by now.
void ZeroRecord(ModelInstanceRecord& record) {
    uint32_t mirror = record.flags;
    record.~ModelInstanceRecord();
    new (&record) ModelInstanceRecord();
    record.flags = mirror;
}

class RuntimeTable final : public ModelInstanceTable {
public:
    ModelInstance* Resolve(uint32_t handle) override { return ResolveModelInstance(int32_t(handle)); }
    int IsInView(uint32_t handle) override {
        // Live, shown instances inside the view frustum.
        uint32_t i = ModelRecordIndex(int32_t(handle));
        uint32_t f = g_ModelInstanceTable.flags[i];
        return i && (f & (kModelFlagPublished | kModelFlagFree | kModelFlagHidden)) == kModelFlagPublished &&
               IsModelInstanceInView(int32_t(handle));
    }
    void ComputeMatrix(const ModelInstance& instance, Matrix4& out) override {
        ComputeModelInstanceMatrix(const_cast<ModelInstanceRecord*>(static_cast<const ModelInstanceRecord*>(&instance)),
                                   &out);
    }
    int GetPartQualityClass(const ModelInstancePart&) override { return 0; }
    int IsAlive(uint32_t handle) override { return IsModelInstanceAlive(int32_t(handle)); }
    uint32_t GetRuntimeValue(const ModelInstance& instance) override {
        return static_cast<const ModelInstanceRecord&>(instance).userWord;
    }
    void ForEachLive(void (*visit)(ModelInstance& instance, void* user), void* user) override {
        ModelInstanceTableState& t = g_ModelInstanceTable;
        for (uint32_t i = 1; i <= t.highWater; ++i)
            if ((t.flags[i] & (kModelFlagPublished | kModelFlagFree)) == kModelFlagPublished) visit(t.records[i], user);
    }
};
RuntimeTable g_runtimeTable;

}  // namespace

int AllocateModelInstanceRecords(int32_t capacity) {
    FreeBlocks();
    if (capacity < 1 || capacity > kModelInstanceMaxSlots) {
        ConsolePrint("Model instances: a table of %d slots is outside 1..%d\n", capacity, kModelInstanceMaxSlots);
        return 0;
    }
    ModelInstanceTableState& t = g_ModelInstanceTable;
    t.records = new (std::nothrow) ModelInstanceRecord[size_t(capacity) + 1];
    t.generations = new (std::nothrow) uint32_t[size_t(capacity)]();
    t.flags = new (std::nothrow) std::atomic<uint32_t>[size_t(capacity) + 1]();
    t.centres = new (std::nothrow) Vec4[size_t(capacity) + 1]();
    if (!t.records || !t.generations || !t.flags || !t.centres) {
        FreeBlocks();
        ConsolePrint("Model instances: no memory for %d records\n", capacity);
        return 0;
    }
    t.capacity = capacity;
    t.highWater = 0;
    t.flags[0] = kModelFlagFree;
    t.records[0].flags = kModelFlagFree;
    return 1;
}

int InitModelInstanceTable(int32_t capacity) {
    TableGuard guard;
    if (!AllocateModelInstanceRecords(capacity)) return 0;
    delete[] g_freeList;
    g_freeList = new (std::nothrow) uint16_t[size_t(capacity)]();
    if (!g_freeList) {
        FreeBlocks();
        return 0;
    }
    g_freeCount = 0;
    g_publishRead = g_publishWrite = 0;
    g_publishCount = 0;
    g_precompile = 0;
    SetModelInstanceTable(&g_runtimeTable);
    return 1;
}

int FreeModelInstanceTable() {
    TableGuard guard;
    if (&GetModelInstanceTable() == &g_runtimeTable) SetModelInstanceTable(nullptr);
    // A new or freed table has nothing to warm up until the game turns the pass on.
    g_precompile = 0;
    FreeBlocks();
    delete[] g_freeList;
    g_freeList = nullptr;
    g_freeCount = 0;
    return 1;
}

int LockModelInstanceTable() {
    g_tableLock.Enter();
    ++g_nesting;
    return 1;
}

int UnlockModelInstanceTable() {
    --g_nesting;
    g_tableLock.Leave();
    return 1;
}

int32_t GetModelInstanceTableCapacity() { return g_ModelInstanceTable.capacity; }
int32_t GetModelInstanceTableNesting() { return g_nesting; }

ModelInstanceHandle NewModelInstanceGeneration(int32_t slotPlusOne) {
    ModelInstanceTableState& t = g_ModelInstanceTable;
    if (slotPlusOne < 1 || slotPlusOne > t.capacity) return 0;
    uint32_t slot = uint32_t(slotPlusOne - 1);
    uint32_t generation = (t.generations[slot] + kModelGenerationStep) & kModelGenerationMask;
    // Generation 0 would make a plain handle that resolves without a check: skip it.
    if (generation == 0) generation = kModelGenerationStep;
    t.generations[slot] = generation;
    if (t.highWater < uint32_t(slotPlusOne)) t.highWater = uint32_t(slotPlusOne);
    // The slot and generation fields are of the handle less one: or-ing the generation into slot + 1 would carry
    // into it at the last slot (4095 + 1 is 0x1000, the first generation bit).
    return ModelInstanceHandle((slot | generation) + 1u);
}

ModelInstanceHandle CreateModelInstance() {
    TableGuard guard;
    ModelInstanceTableState& t = g_ModelInstanceTable;
    if (!t.records) return 0;
    int32_t candidate = 0;
    while (g_freeCount > 0) {
        int32_t value = g_freeList[--g_freeCount];
        if (value >= 1 && uint32_t(value) <= t.highWater && (t.flags[value] & kModelFlagFree)) {
            candidate = value;
            break;
        }
        ConsolePrint("Model instances: free list names live slot %d; entry dropped\n", value - 1);
    }
    if (!candidate) {
        if (t.highWater >= uint32_t(t.capacity)) {
            ConsolePrint("Model instances: all %d slots are in use; the instance is not made\n", t.capacity);
            return 0;
        }
        candidate = int32_t(t.highWater) + 1;
    }
    ModelInstanceHandle handle = NewModelInstanceGeneration(candidate);
    ZeroRecord(t.records[candidate]);
    // A slot taken again is live from here on, as a slot never used is: left marked free, it would read as dead
    // until its builder stores flags, and a delete before that would find nothing to free and lose the slot.
    StoreModelFlags(&t.records[candidate], 0);
    return handle;
}

int PublishModelInstance(ModelInstanceHandle handle) {
    if (handle <= 0) return 0;
    TableGuard guard;
    g_publishWrite = (g_publishWrite + 1) & (kModelPublishQueueSize - 1);
    g_publishQueue[g_publishWrite] = handle;
    if (g_publishCount < kModelPublishQueueSize) ++g_publishCount;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (r) StoreModelFlags(r, (GetModelFlags(r) & ~kModelFlagFree) | kModelFlagPublished);
    return 1;
}

int32_t TakePublishedModelInstances(ModelInstanceHandle* out, int32_t max) {
    TableGuard guard;
    int32_t n = 0;
    while (g_precompile && g_publishCount > 0 && n < max) {
        g_publishRead = (g_publishRead + 1) & (kModelPublishQueueSize - 1);
        --g_publishCount;
        ModelInstanceHandle h = g_publishQueue[g_publishRead];
        ModelInstanceRecord* r = ResolveModelInstance(h);
        if (!r || (GetModelFlags(r) & (kModelFlagPublished | kModelFlagFree)) != kModelFlagPublished) continue;
        if (r->creationWords[1]) continue;
        out[n++] = h;
    }
    return n;
}

int DeleteModelInstance(ModelInstanceHandle handle) {
    if (handle <= 0) return 0;
    if (g_rendererRemoval) g_rendererRemoval(handle);
    // The part textures and device objects go under the frame lock, which is always taken before the table lock.
    ScopedLock frame(GlobalFrameLock);
    TableGuard guard;
    ModelInstanceTableState& t = g_ModelInstanceTable;
    if (!t.records) return 1;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    uint32_t flags = GetModelFlags(r);
    if (flags & kModelFlagFree) return 1;
    ForgetModelInstanceMarkers(handle);  // while the handle still names its slot
    // The renderer's registries drop the instance with it.
    RemoveTrackedInstance(uint32_t(handle));
    RemoveReflectionInstance(uint32_t(handle));
    if (flags & kModelFlagCloneOf) {
        ResolveModelInstance(r->cloneSource)->cloneCount -= 1;
        // The dummy takes decrements of stale sources; keep it unchanged.
        t.records[0].cloneCount = 0;
    } else if (r->cloneCount != 0) {
        for (uint32_t i = 1; i <= t.highWater; ++i) {
            uint32_t f = t.flags[i];
            if ((f & (kModelFlagPublished | kModelFlagCloneOf)) != (kModelFlagPublished | kModelFlagCloneOf)) continue;
            if (f & kModelFlagFree) continue;
            // Compared by record: a source kept as a plain handle names the same instance.
            if (ResolveModelInstance(t.records[i].cloneSource) != r) continue;
            if (g_ModelAnimationHooks.markCloneDeleted) g_ModelAnimationHooks.markCloneDeleted(int32_t(i));
            DeleteModelInstance(ModelInstanceHandle(i));
        }
    }
    if (g_ModelAnimationHooks.instanceDeleted && r->animation.boneNames && r->animation.boneNamesSize >= 4)
        g_ModelAnimationHooks.instanceDeleted(handle, LoadLE32(r->animation.boneNames));
    // Marked free before its resources go: ReleaseModelInstanceResources leaves the table lock for the frame
    // lock, and a second delete of the same handle meanwhile must find nothing to release.
    StoreModelFlags(r, kModelFlagFree);
    if (!(flags & kModelFlagCloneOf) && r->placementCount == 0) ReleaseModelPartTextures(r);
    ReleaseModelInstanceResources(r, flags);
    // The list keeps slot + 1, not the handle's low bits: at the last slot those are 0 (slot + 1 is 0x1000).
    if (g_freeCount < t.capacity) g_freeList[g_freeCount++] = uint16_t(ModelRecordIndexOf(r));
    else ConsolePrint("Model instances: free list overflow at slot %u\n", ModelRecordIndexOf(r) - 1);
    if (g_deletionCallback) g_deletionCallback(handle);
    return 1;
}

ModelInstanceRecord* GetModelInstance(ModelInstanceHandle handle) {
    if (handle <= 0 || !g_ModelInstanceTable.records) return nullptr;
    uint32_t i = ModelRecordIndex(handle);
    if (i == 0 || (g_ModelInstanceTable.flags[i] & kModelFlagFree)) return nullptr;
    return &g_ModelInstanceTable.records[i];
}

int IsModelInstanceAlive(ModelInstanceHandle handle) {
    if (handle <= 0 || !g_ModelInstanceTable.records) return 0;
    return (g_ModelInstanceTable.flags[ModelRecordIndex(handle)] & kModelFlagFree) ? 0 : 1;
}

ModelInstanceHandle ModelInstanceHandleFromRecord(const ModelInstanceRecord* record) {
    ModelInstanceTableState& t = g_ModelInstanceTable;
    if (!t.records || record <= t.records || record > t.records + t.highWater) return 0;
    uint32_t slot = ModelRecordIndexOf(record) - 1;
    return ModelInstanceHandle((slot | t.generations[slot]) + 1);
}

ModelInstanceHandle PlainHandleFromRecord(const ModelInstanceRecord* record) {
    if (!g_ModelInstanceTable.records || !record) return 0;
    return ModelInstanceHandle(ModelRecordIndexOf(record));
}

ModelInstanceHandle FindModelInstanceOfModel(uint32_t modelKey) {
    ModelInstanceTableState& t = g_ModelInstanceTable;
    for (uint32_t i = 1; i <= t.highWater; ++i) {
        if (t.flags[i] & (kModelFlagFree | kModelFlagCloneOf)) continue;
        if (t.records[i].modelKey == modelKey) return ModelInstanceHandle(i);
    }
    return 0;
}

ModelInstanceHandle FindModelInstanceByName(uint32_t nameHash) {
    ModelInstanceTableState& t = g_ModelInstanceTable;
    for (uint32_t i = 1; i <= t.highWater; ++i)
        if (t.records[i].nameHash == nameHash) return ModelInstanceHandle(i);
    return 0;
}

int32_t LiveModelInstanceCount() { return int32_t(g_ModelInstanceTable.highWater) - g_freeCount; }
int32_t GetModelPrecompileEnabled() { return g_precompile; }
void SetModelPrecompileEnabled(int32_t on) { g_precompile = on; }
void SetModelInstanceDeletionCallback(void (*callback)(ModelInstanceHandle)) { g_deletionCallback = callback; }
void SetModelInstanceRendererRemoval(void (*removal)(ModelInstanceHandle)) { g_rendererRemoval = removal; }

ModelInstanceTable& GetModelRuntimeTable() { return g_runtimeTable; }
