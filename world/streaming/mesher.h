#pragma once
// The mesher: a fixed pool of 100 geometry jobs run on task workers 4 and 5 (the "Mesher" list on scheduler
// queue 1). Region code submits one request per job on the main thread; a job builds its geometry from the asset
// pieces of a region packfile into the model instance it reserved, or, in collision-output mode, into plain
// triangle arrays. The owner polls for finished jobs, takes their results and releases the slots.
//
// Threads: submits, FindFinishedJob, ReleaseJob and DiscardJob run on the main thread; RequeueDeferredJobs on the
// background model builder thread; RunJob on the workers. The handle, status and deferred words are atomics: a
// job's results are written before its status turns non-zero (release) and read after it was seen (acquire).
#include <atomic>
#include <cstdint>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "app/core/sync.h"
#include "app/core/task.h"
#include "world/streaming/region_packfiles.h"

class ZWMesher;

constexpr int32_t kZWMesherJobCount = 100;
// The handle of collision-output and placement jobs: it only marks the slot as taken.
constexpr int32_t kZWMesherMarkerHandle = 195936478;
constexpr int32_t kZWMesherMaxAssets = 16;
constexpr int32_t kZWMesherMaxDoors = 6;
// Below this much free physical memory a job is held back (deferred), never dropped.
constexpr uint64_t kZWMesherMinFreeMemory = 0xC00000u;
// The statistics key of a job submitted while no record was selected: its models are not counted.
constexpr int32_t kZWMesherNoStatsKey = INT32_MIN;

enum ZWMesherJobKind : int32_t {
    kZWJobSegmentRun = 0,
    kZWJobTiledWall = 1,
    kZWJobWallQuad = 2,
    kZWJobOpeningWall = 3,
    kZWJobNothing = 4,
    kZWJobTiledFloor = 5,
    kZWJobFloorQuad = 6,
    kZWJobPanelGrid = 7,
    kZWJobPlacement = 8,
    kZWJobPlacementWord = 9,
};
enum ZWMesherJobStatus : int32_t { kZWJobPending = 0, kZWJobDone = 1, kZWJobCancelled = 2 };

// Statistics categories of built models.
enum ZWMesherCategory : int32_t { kZWStatsWalls = 1, kZWStatsFloors = 3, kZWStatsCeilings = 4, kZWStatsPanels = 7,
                                  kZWStatsOther = 0 };

// Collision output of a job: positions in physics units (x * 0.01, y * 0.01, z * -0.01), 32-bit triangle indices.
// Both arrays are engine-heap blocks owned by the job until ReleaseJob.
struct ZWMesherCollisionOutput {
    float* vertices = nullptr;  // 3 floats per vertex
    uint32_t* indices = nullptr;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
};

// A texture override of a region's material table: parts whose texture in a slot (0-2) is `texture` take the
// replacement handle and its settings.
struct ZWMesherMaterialOverride {
    int32_t texture;
    int32_t slot;
    int32_t replacement;
    uint8_t settings[24];
};
// A feature segment of an asset: two points in the asset's frame.
struct ZWMesherFeatureSegment {
    uint32_t assetRef;
    Vec4 a, b;
};
// The region's asset table a job reads: material overrides, shadow exclusion, the assets' feature segments, and
// the variants a tiled wall's feature boxes are laid out with (the wall's own assets when there are none).
struct ZWMesherRegionAssets {
    const ZWMesherMaterialOverride* overrides = nullptr;
    int32_t overrideCount = 0;
    int32_t excludeFromShadows = 0;
    const ZWMesherFeatureSegment* segments = nullptr;
    int32_t segmentCount = 0;
    const uint32_t* variants = nullptr;
    int32_t variantCount = 0;
};
// A feature box added by a job: minimum x, y, z, 0 and maximum x, y, z, tag.
struct ZWMesherFeatureBox {
    float min[4];
    float max[4];
};

// An asset piece as the builder reads it (filled by the packfile tables, see ZWMesherAssetSource).
struct ZWMesherAssetPart {
    int32_t firstVertex, vertexCount;  // into the asset's vertex array
    int32_t firstIndex, indexCount;    // into its index array: a triangle strip, indices from firstVertex
    uint32_t formatFlags;              // vertex format flags of the part
    // Material words: parts with equal words share a mesh part of the result.
    int32_t textures[4];
    uint32_t colour;
    float shading[2];
    uint32_t flags[2];
    float value;
};
// 64-byte vertex of a loaded asset: position, normal, words 8-11 (texture sets), words 12-15 (extra data).
struct ZWMesherVertex {
    float position[4];
    float normal[4];
    float uv[4];    // first pair, second pair
    float extra[4];
};
static_assert(sizeof(ZWMesherVertex) == 64);
struct ZWMesherAsset {
    const ZWMesherAssetPart* parts = nullptr;  // partCount records partStride bytes apart
    int32_t partCount = 0;
    uint32_t partStride = sizeof(ZWMesherAssetPart);
    const ZWMesherVertex* vertices = nullptr;
    int32_t vertexCount = 0;
    const uint16_t* indices = nullptr;
    int32_t indexCount = 0;
    Vec3 min = {}, max = {};  // bounding box, map units
    int32_t hasBounds = 0;
    const ZWMesherAssetPart* Part(int32_t i) const {
        if (!parts || i < 0 || i >= partCount) return nullptr;
        const uint32_t stride = partStride ? partStride : uint32_t(sizeof(ZWMesherAssetPart));
        return reinterpret_cast<const ZWMesherAssetPart*>(reinterpret_cast<const uint8_t*>(parts) + size_t(i) * stride);
    }
};
// Looks an asset reference (bits 16-31 packfile index in the row, bits 0-15 asset number) up in a packfile row:
// 1 and the asset, 0 when the reference is 0 or names nothing loaded. The packfile tables install it.
using ZWMesherAssetSource = int (*)(const ZWMesher& mesher, int32_t row, uint32_t assetRef, ZWMesherAsset& out);

// What the model layer gives the mesher, filled at start-up (null entries: nothing is made).
struct ZWMesherModelServices {
    int32_t (*createInstance)();  // a free model-instance handle, 0 when the table is full
    void (*deleteInstance)(int32_t handle);
    // Gives the reserved instance its model: part count, vertex and index totals, format flags, model id.
    int (*initModel)(int32_t handle, int32_t parts, int32_t vertices, int32_t indices, uint32_t formatFlags,
                     uint32_t modelId);
    // Appends one mesh part (vertices in the model's format packed from the mesher's vertices, a strip).
    int (*appendPart)(int32_t handle, const ZWMesherVertex* vertices, int32_t vertexCount, const uint16_t* indices,
                      int32_t indexCount, const ZWMesherAssetPart& material);
    void (*setBounds)(int32_t handle, const Vec4& min, const Vec4& max);
    void (*setOwnerTag)(int32_t handle, uint32_t tag);
    void (*setShadowExcluded)(int32_t handle, int on);
    // Geometry read-back for the collision of placed models: positions (16 bytes each) and the strip indices of
    // the whole instance (part -1, its parts' strips joined) or one part, and the instance's position. Called with
    // null arrays for the counts, then with arrays of those counts. 0 when unreadable.
    int (*readGeometry)(int32_t handle, int32_t part, Vec4* positions, int32_t* vertexCount, uint32_t* indices,
                        int32_t* indexCount, Vec4* origin);
    // The instance's box in the world (map units); 0 for a stale handle.
    int (*getBounds)(int32_t handle, Vec4& min, Vec4& max);
};
extern ZWMesherModelServices g_ZWMesherModelServices;

// Where finished collision output goes: the physics layer fills it (null: the output is only kept in the job).
struct ZWMesherPhysicsHooks {
    void (*takeCollision)(uint32_t ownerTag, int32_t kind, const ZWMesherCollisionOutput& output);
    // A finished placement job of the collision pass: a static content item that collides (the tag is its
    // content index, the first word its class, the second its model part).
    void (*takePlacement)(uint32_t ownerTag, int32_t kind, uint32_t word0, uint32_t word1);
};
extern ZWMesherPhysicsHooks g_ZWMesherPhysicsHooks;

// Geometry inputs. Coordinates are map units, pairs in either order.
struct ZWMesherFace {
    float x[2], y[2], z[2];
    Vec4 normal;
};
struct ZWMesherPattern {
    const uint8_t* cells = nullptr;  // width x height bytes, row by row
    int32_t width = 0, height = 0;
    int32_t startColumn = 0, startRow = 0;
    int32_t mirror = 0;  // read the pattern backwards along the wall
};

// One slot of the job pool.
struct ZWMesherJob {
    ZWMesherJob();
    // Header.
    ZWMesher* owner;
    std::atomic<int32_t> handle;  // 0 free; negative: nothing was built
    uint32_t ownerTag;
    int32_t kind;
    std::atomic<int32_t> status;
    std::atomic<int32_t> deferred;
    int32_t collisionOutput;
    int32_t category;
    int32_t statsKey;  // the record selected when the job was submitted: its models count there
    // Parameter block.
    int32_t row;
    uint32_t assets[kZWMesherMaxAssets];
    int32_t assetCount;
    ZWMesherFace face;
    Vec4 points[4];  // kind 0: start, end, previous, next; kind 3: opening corners 0-1; kind 7: corners 0-1
    Vec4 up;         // kind 0 up reference
    int32_t choices[2];  // kind 0: start and end cap choices; kind 7: half rows at the bottom and the top
    ZWMesherPattern pattern;
    uint32_t rectFlags;  // kind 5: the rectangle's edge flags
    int32_t flip;        // kind 3
    int32_t frameRow;
    uint32_t frameAsset, topAsset;
    int32_t doors[kZWMesherMaxDoors];
    const ZWMesherRegionAssets* regionAssets;
    KLTArrayOf<ZWMesherFeatureBox>* featureBoxes;
    uint32_t featureTag;
    uint32_t callerWords[2];
    // Results.
    Vec4 position, axis1, axis2;  // kinds 8 and 9
    ZWMesherCollisionOutput collision;
    Vec4 boundsMin, boundsMax;
};

// Per-region statistics (one record per key).
struct MesherRegionStats {
    int32_t key;  // -2: cleared, reusable
    int32_t vertices, indices, vertexBytes, indexBytes, models;
    int32_t bytesCategory4, bytesCategory3, bytesCategory1, bytesCategory7, bytesOther;
};
struct MesherStatsSums {
    int32_t models, vertices, indices, vertexBytes, indexBytes;
};

class ZWMesher {
public:
    ZWMesher();
    ~ZWMesher();
    ZWMesher(const ZWMesher&) = delete;
    ZWMesher& operator=(const ZWMesher&) = delete;

    // A slot index 0-99, or -1 (handle 0 or below, or every slot taken).
    int32_t AllocJob(int32_t handle, int32_t kind);

    // Submits return the job's handle, 0 when refused (missing inputs, no model handle, no free slot); a refused
    // submit keeps nothing, and the caller tries again on a later update.
    int32_t SubmitSegmentRunJob(uint32_t ownerTag, int32_t row, const uint32_t* assets, int32_t assetCount,
                                const Vec4& start, const Vec4& end, const Vec4& previous, const Vec4& next,
                                const Vec4& up, int32_t startCap, int32_t endCap,
                                const ZWMesherRegionAssets* regionAssets = nullptr,
                                KLTArrayOf<ZWMesherFeatureBox>* featureBoxes = nullptr, uint32_t featureTag = 0);
    int32_t SubmitTiledWallJob(uint32_t ownerTag, int32_t row, const uint32_t* assets, int32_t assetCount,
                               const ZWMesherFace& face, const ZWMesherPattern& pattern,
                               const ZWMesherRegionAssets* regionAssets = nullptr,
                               KLTArrayOf<ZWMesherFeatureBox>* featureBoxes = nullptr, uint32_t featureTag = 0,
                               uint32_t word0 = 0, uint32_t word1 = 0);
    int32_t SubmitWallQuadJob(uint32_t ownerTag, int32_t row, uint32_t asset, const ZWMesherFace& face,
                              uint32_t word0 = 0, uint32_t word1 = 0);
    // opening: the two corner points of the door or window (x, y of each; z of the lower and the upper).
    int32_t SubmitOpeningWallJob(uint32_t ownerTag, int32_t row, const uint32_t* assets, int32_t assetCount,
                                 const ZWMesherFace& face, const Vec4& openingA, const Vec4& openingB, int32_t flip,
                                 int32_t frameRow, uint32_t frameAsset, const int32_t* doorHandles,
                                 int32_t doorCount, uint32_t topAsset, const ZWMesherPattern& pattern,
                                 const ZWMesherRegionAssets* regionAssets = nullptr, uint32_t word0 = 0,
                                 uint32_t word1 = 0);
    // face: x and y pairs of the rectangle, z[0] its height; rectFlags carries the edge flags of its sides.
    int32_t SubmitTiledFloorJob(uint32_t ownerTag, int32_t row, const uint32_t* assets, int32_t assetCount,
                                const ZWMesherFace& face, const ZWMesherPattern& pattern, uint32_t rectFlags,
                                const ZWMesherRegionAssets* regionAssets = nullptr, uint32_t word0 = 0,
                                uint32_t word1 = 0);
    int32_t SubmitFloorQuadJob(uint32_t ownerTag, int32_t row, uint32_t asset, const ZWMesherFace& face,
                               uint32_t word0 = 0, uint32_t word1 = 0);
    // a, b: the panel's two corners (x, y); face.z: its height pair.
    int32_t SubmitPanelGridJob(uint32_t ownerTag, int32_t row, const uint32_t* assets, int32_t assetCount,
                               const Vec4& a, const Vec4& b, const ZWMesherFace& face, int32_t halfBottom,
                               int32_t halfTop, uint32_t word0 = 0, uint32_t word1 = 0);
    // Kind 8, or kind 9 with the extra word.
    int32_t SubmitPlacementJob(uint32_t ownerTag, uint32_t reference, const Vec4& position, const Vec4& first,
                               const Vec4& second, int32_t withWord = 0, uint32_t word = 0);

    void PushJob(int32_t index);
    // Background builder thread: queues again every held-back job that is still pending.
    void RequeueDeferredJobs();
    void RunJob(ZWMesherJob& job, int workerIndex);

    // Takes the slot back (the caller took the result first); pending or free slots are left alone.
    void ReleaseJob(int32_t index);
    // As ReleaseJob, after giving back the job's model instance (a result that will not be used).
    void DiscardJob(int32_t index);
    // First slot whose handle and status are both non-zero, -1 when none.
    int32_t FindFinishedJob() const;
    // Hands a finished job's collision output, or a finished placement job, to the physics hooks (nothing for
    // other jobs outside collision-output mode).
    void HandOverCollision(int32_t index);
    ZWMesherJob* GetJob(int32_t index);
    int32_t GetJobsInUse() const { return m_jobsInUse.load(); }

    void SetCollisionOutput(int32_t flag) { m_collisionOutput = flag; }
    int32_t GetCollisionOutput() const { return m_collisionOutput; }

    // Abort: jobs that start afterwards end cancelled. The flag clears itself once every job in use has been
    // released (so later regions mesh again); with no job in use it is not raised at all.
    void RaiseAbort();
    int32_t IsAborting() const { return m_abort.load(); }

    // Region statistics. A job's models count in the record selected when it was submitted (a worker may finish
    // it after the next region's record was selected); a record removed meanwhile counts nothing more. A table
    // found inconsistent (a count outside its block) is left alone and statistics stop, with a message.
    void SelectStats(int32_t key);
    void RemoveStats(int32_t key);
    // Into the selected record; AddStatsFor into the record of `key` (none: nothing counted).
    void AddStats(int32_t vertices, int32_t indices, int32_t vertexSize, int32_t category);
    void AddStatsFor(int32_t key, int32_t vertices, int32_t indices, int32_t vertexSize, int32_t category);
    // The selected record's key, kZWMesherNoStatsKey when none.
    int32_t CurrentStatsKey() const;
    MesherStatsSums SumStats() const;
    int32_t SumStatsColumn(int32_t category) const;
    void FreeStats();
    const KLTArrayOf<MesherRegionStats>& Stats() const { return m_stats; }
    int32_t CurrentStatsIndex() const { return m_currentStats; }

    // The region packfiles of the map, read by the jobs (the default asset source).
    ZWPackfileTables packfiles;
    ZWPackfileTables& Packfiles() { return packfiles; }

    // Replaces where the builder reads asset pieces (tests); null restores the packfile tables.
    void SetAssetSource(ZWMesherAssetSource source) { m_assetSource = source; }
    int GetAsset(int32_t row, uint32_t assetRef, ZWMesherAsset& out) const;

    // Free physical memory (bytes); tests replace the probe.
    void SetFreeMemoryProbe(uint64_t (*probe)()) { m_freeMemory = probe; }
    uint64_t FreeMemory() const;

    KSLTaskList& TaskList() { return m_tasks; }
    // Waits until every queued job has run (tests, the abort, shut-down). On the main loop's thread its hold of the
    // frame lock is let go meanwhile: a worker that ends a job without geometry (or cancelled) gives its instance
    // back under that lock.
    void WaitForJobs();

    // Instances made by the mesher and not yet given back (made by submits, minus deleted by the mesher).
    static int32_t LiveReservedInstances();

private:
    int32_t NewModelHandle();
    int32_t Begin(int32_t handle, int32_t kind, uint32_t ownerTag, int32_t row, const uint32_t* assets,
                  int32_t assetCount);
    void Queue(int32_t index);
    void CancelJob(ZWMesherJob& job);
    void FinishEmpty(ZWMesherJob& job);
    // Under m_statsLock: the table's count lies within its block; else statistics stop (once reported).
    bool StatsTableSound();

    CriticalSection m_poolLock;
    ZWMesherJob m_jobs[kZWMesherJobCount];
    std::atomic<int32_t> m_jobsInUse{0};
    std::atomic<int32_t> m_abort{0};
    KSLTaskList m_tasks;
    int32_t m_collisionOutput = 0;
    KLTArrayOf<MesherRegionStats> m_stats = {};
    int32_t m_currentStats = -1;
    mutable CriticalSection m_statsLock;
    int32_t m_statsFaultReported = 0;
    ZWMesherAssetSource m_assetSource = nullptr;
    uint64_t (*m_freeMemory)() = nullptr;
};

// The task function: runs the job on its owner.
void MesherJobTask(int workerIndex, uintptr_t job);

// The mesher of a map, made on first use and kept until the program ends (the map's own layer sits below this
// one, so it reaches its mesher through this call or the seams filled with it).
// Its packfile tables use the map's packfile lock.
ZWMesher* ZWGetMapMesher(class ZWMap* map);
// Destroys the map's mesher (its jobs finish first, its packfiles are unloaded); the map's destruction calls it.
void ZWReleaseMapMesher(class ZWMap* map);
// Jobs in use over every map's mesher, and the requeue of their held-back jobs (the streaming step's view).
int32_t ZWMesherJobsInFlight();
void ZWRequeueAllDeferredJobs();
// Fills the streaming step's mesher and packfile-table entries with the maps' meshers.
void InstallMesherServices();

// Collision of a placed model from its geometry (positions less the origin, or the instance's own position when
// origin is null): the collision-output form in `out` (engine-heap arrays the caller frees). 0 when the instance
// data cannot be read (both counts 0).
int MakeCollisionFromModelInstance(ZWMesherCollisionOutput& out, int32_t handle, const Vec4* origin);
int MakeCollisionFromModelPart(int32_t part, ZWMesherCollisionOutput& out, int32_t handle, const Vec4* origin);
void FreeCollisionOutput(ZWMesherCollisionOutput& out);
