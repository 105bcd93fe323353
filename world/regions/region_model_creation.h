#pragma once
// Region model creation and region render data: a resident region's walls, floors, ceilings,
// segment runs and content become model instances a little at a time on the main thread. The
// map queues build requests in a ring; ZWMap::UpdateCreateRegionModels, called once per game
// update, advances one region's build by a time slice and drains finished mesher jobs.
//
// The mesher, the model-instance table, the decal queue and the physics jobs sit above the map;
// they are reached through the seam tables below, filled at start-up (null entries do nothing:
// a null submit refuses every job, so a region without a mesher builds its content only).
#include <atomic>
#include <cstdint>

#include "app/core/maths.h"
#include "app/core/sync.h"

class ZWMap;
struct ZWRect;

#include "world/map_streaming.h"  // region keys

// Build request ring.
constexpr int kZWBuildRingSlots = 64;
constexpr int32_t kZWBuildRequestCancelled = -1000;

// States of the region model creation.
enum ZWRegionBuildStateCode : int32_t {
    kZWBuildIdle = 0,
    kZWBuildRenderData = 1,
    kZWBuildRenderDataDone = 2,
    kZWBuildBatchPassDone = 3,
    kZWBuildCreatingModels = 4,
    kZWBuildFinishing = 5,
    kZWBuildStaging = 6,  // its models made, the region is staged on the staging worker
};

// Region-build switches (which stages run).
constexpr uint32_t kZWBuildWalls = 0x1;
constexpr uint32_t kZWBuildSurfaces = 0x2;
constexpr uint32_t kZWBuildContent = 0x4;
constexpr uint32_t kZWBuildConnectedContent = 0x8;
constexpr uint32_t kZWBuildSegmentRuns = 0x10;
constexpr uint32_t kZWBuildReflective = 0x10000;
constexpr uint32_t kZWBuildDefaultSwitches = 0x1001F;

// Render-data stages: 0 idle, 1..6 running, 7 complete.
constexpr int kZWRenderStages = 7;
constexpr int kZWRenderStageComplete = 7;

// Mesher job kinds.
enum ZWMeshJobKind : uint32_t {
    kZWMeshSegmentRun = 0,
    kZWMeshTiledWall = 1,
    kZWMeshWallQuad = 2,
    kZWMeshOpeningWall = 3,
    kZWMeshNothing = 4,
    kZWMeshTiledFloor = 5,
    kZWMeshFloorQuad = 6,
    kZWMeshPanelGrid = 7,
    kZWMeshPlacement = 8,
    kZWMeshPlacementWord = 9,
};
constexpr int kZWMeshJobSlots = 100;
constexpr int kZWMeshAssetRefs = 16;
// The handle of jobs that build no model instance (collision output, placements).
constexpr int32_t kZWMeshNoModelHandle = 195936478;

// One geometry request of a region build: the inputs of one mesher job, in map units.
struct ZWMeshRequest {
    uint32_t kind;      // ZWMeshJobKind
    uint32_t ownerTag;  // given to the built instance; for kind 0 the tag word (index | family)
    int32_t row;        // packfile row: the asset group 0..127
    // Asset indices within the row's group (the asset's packfile), -1 none; the mesher link turns
    // them into its packfile references.
    int32_t assets[kZWMeshAssetRefs];
    int32_t assetCount;
    float x[2], y[2], z[2];  // face, rectangle or box corners, unordered pairs; floors: z[0] the height
    Vec4 normal;             // facing normal
    const uint8_t* pattern;  // tile pattern (bytes), null none
    uint32_t patternWidth, patternHeight;
    // Kind 0: start, end, previous, next; kind 3: the opening's two corners; kind 7: the panel's
    // two corners; kinds 8 and 9: position and the two direction vectors.
    Vec4 points[4];
    Vec4 up;                 // kind 0: up reference
    uint32_t marks[2];       // kind 7: end marks; kind 0: continuation flags; kind 3: flip flag
    uint32_t doorModels[6];  // kind 3: door leaf instances
    int32_t frameRow;        // kind 3: row of the frame assets
    int32_t frameAssets[2];  // kind 3: frame and top asset indices, -1 none
    // Caller words kept with the job: [0] the owner's asset or item word, [1] the skip word
    // (nonzero: no map notice when the job is drained).
    uint32_t callerWords[2];
    const ZWRect* rect;  // kinds 5 and 6: the rectangle (its edge flags)
};

// What region model creation reads of a finished mesher job before releasing it.
struct ZWMeshJobView {
    int32_t handle;     // model instance; kZWMeshNoModelHandle without one; negative: nothing built
    uint32_t kind;      // ZWMeshJobKind
    uint32_t status;    // 0 pending, 1 done, 2 cancelled
    uint32_t ownerTag;
    uint32_t callerWords[2];
    uint32_t collision;  // nonzero: collision output below
    const float* vertices;  // collision output: x, y, z per point, physics units
    int32_t pointCount;
    const uint32_t* indices;
    int32_t indexCount;
    Vec4 placement[3];  // kinds 8 and 9: position and two unit axes
};

// The mesher's services used by the region build.
struct ZWRegionMesherTable {
    // Queues a job; its handle (kZWMeshNoModelHandle for collision and placement jobs), 0 when
    // the mesher refuses it (no slot, no model handle, inputs missing).
    int32_t (*submit)(const ZWMeshRequest& request);
    int (*jobsInUse)();
    // First slot whose handle and status are both nonzero, -1 none.
    int (*findFinishedJob)();
    // 1 with the slot's words filled, 0 for a free or pending slot.
    int (*viewJob)(int slot, ZWMeshJobView& out);
    // Frees a finished slot (and its collision arrays).
    void (*releaseJob)(int slot);
    // Ends every job in flight: those not run yet end cancelled; returns once none is running (each is left
    // finished for the drain).
    void (*abortJobs)();
    void (*waitJobs)();  // returns once no job is queued or running (a waiting thread runs queued ones)
    // Hands a finished collision-output job's triangles to the physics layer (before its release).
    void (*handOverCollision)(int slot);
    void (*setCollisionOutput)(int on);
    // Region statistics records, keyed by region index.
    void (*selectStats)(int key);
    void (*removeStats)(int key);
    // The model budget: 1 when the region's models may be created now (needed count stored when
    // out is given). Null: always.
    int (*canCreateRegionModels)(ZWMap& map, int region, int* outNeeded);
    // The extents (map units) of the piece the mesher lays for asset `index` of row `row`: 1 with them, 0 while
    // its packfile is not loaded or the piece has no bounds.
    int (*measureAsset)(int32_t row, int32_t index, Vec3& size);
};
extern ZWRegionMesherTable g_ZWRegionMesher;

// A decal request queued on a model instance built for a region (static batch entry).
struct ZWDecalRequest {
    Vec4 up, normal, centre;
    float scale;
    int32_t material;  // map decal template index, -1 none
    uint32_t kind;     // decal kind of the template for the record's variant
    uint32_t handle;   // model instance it lies on
    uint32_t spare;
    uint32_t modelSpace;
    uint32_t oneFrame;
    int32_t record;  // decal record index
};

// Model-instance and renderer services used by the region build.
struct ZWRegionModelOpsTable {
    uint32_t (*clone)(uint32_t source);  // own part records; 0 on failure
    void (*destroy)(uint32_t handle);
    // Before a region's unload deletes an instance: its glass and decal effects go, its animation
    // stops (its skeleton slot is flagged for release), and its entries in the runtime tables go.
    void (*releaseEffects)(uint32_t handle);
    void (*stopAnimation)(uint32_t handle);
    void (*dropRuntimeEntries)(uint32_t handle);
    // Hands a finished mesher job's instance to drawing (it is drawn from the next frame on).
    void (*publish)(uint32_t handle);
    int (*liveInstances)();
    // Position and orientation (the item's two orientation vectors).
    void (*place)(uint32_t handle, const Vec4& position, const Vec4& axisA, const Vec4& axisB);
    void (*setHidden)(uint32_t handle, int hidden);
    void (*setOwnerUid)(uint32_t handle, uint32_t uid);
    void (*setPivotToCentre)(uint32_t handle);
    // Lightmap: the page's texture, values 2..5 then 6..7.
    void (*setRegionLighting)(uint32_t handle, uint32_t texture, const float values[6]);
    void (*setPartTexture)(uint32_t handle, int part, uint32_t texture);
    void (*setShadowFlags)(uint32_t handle, int noOmniShadows, int shadowExcluded);
    void (*playAnimation)(uint32_t handle, uint32_t animationId, float rate);
    // Texture handle of a loaded texture by name, 0 when not loaded (never loads).
    uint32_t (*findLoadedTexture)(const char* name);
    // Static decal queue; 1 when queued.
    int (*queueDecal)(const ZWDecalRequest& request);
    // Queues the region's physics job; the job sets the region's physics-ready flag. Null: the
    // region's physics counts as ready at once (its collision block stays for the physics layer).
    void (*queuePhysicsJob)(ZWMap& map, int region);
    // Loads "textures\EnvMaps\<uid>.dds" into renderer probe slot 1..12.
    int (*loadEnvMap)(const char* name, int slot);
};
extern ZWRegionModelOpsTable g_ZWRegionModelOps;

// The map's state of region model creation and render data.
struct ZWRegionBuildState {
    // The region request ring: regions whose files are in, waiting for their models. One slot stays
    // free; a cancelled entry holds kZWBuildRequestCancelled. While suspended nothing is queued.
    int32_t ring[kZWBuildRingSlots];
    int32_t head = 0, tail = 0;
    uint32_t suspended = 0;
    int32_t state = kZWBuildIdle;
    int32_t region = -2;            // region being built, -2 none
    int32_t key = kZWRegionKeyNone;  // its key, kept resident by the streaming step
    uint32_t batch = 0;             // the region is built twice: collision (batch) pass, then normal
    uint32_t batchMode = 0;         // copy of the batch flag while building
    uint32_t abort = 0;
    uint32_t switches = kZWBuildDefaultSwitches;
    int32_t stage = 0;
    int32_t progress[kZWRenderStages] = {};
    uint32_t retry = 0;         // a job was refused: the region is built again
    uint32_t modelFailure = 0;  // a model instance could not be made
    uint32_t regionWork = 0;    // cleared per call
    uint32_t packfilesComplete = 0;
    int32_t queuedDecals = 0;
    int32_t focusRegion = -2;
    Vec4 focusPoint = {};
    // Main-thread microseconds spent in the last UpdateCreateRegionModels call.
    double lastCallMicros = 0.0;
};

// Number of requests queued in the ring at the last UpdateCreateRegionModels call.
extern int g_ZWQueuedRegionBuilds;

// Fills the streaming step's hooks of region model creation (build key, request queueing and
// cancelling, reset, abort).
void ZWInstallRegionModelCreationHooks();

// Console text of a region build state for the statistics overlay.
const char* ZWRegionBuildStateName(int state);
