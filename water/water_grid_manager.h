#pragma once
// The one owner of the level's simulated water: a record per region around the player with the
// region's grids, the grid table (the grids of one record lie next to each other), the per-region
// water table and the cell index that point queries read. Once a game update it brings the grids in
// line with the active regions: new or reshaped regions get a record and their grids, records not
// seen this frame are pruned when the record lock is free, and the cell index is rebuilt into the
// buffer queries do not read, then flipped.
#include <atomic>
#include <cstdint>
#include <vector>

#include "app/core/random.h"
#include "app/core/sync.h"
#include "app/core/task.h"
#include "water/water_construction.h"

class ZWMap;
struct SprayParticlePool;
class WaterParticleSystem;

// One grid slot's spray requests of a frame: collected by the grid's spawn job, carried out by the flush.
constexpr int kWaterSplashRequests = 64;
constexpr int kWaterSprayRequests = 32;
struct WaterSplashRequest {
    float x, y, surface, unused;
    float vx, vy, launch, zero;
};
struct WaterSprayRequest {
    float x, y, z, w;
    int32_t cellX, cellY;
};
struct WaterSpawnScratch {
    WaterSplashRequest splash[kWaterSplashRequests];
    int32_t splashCount;
    WaterSprayRequest spray[kWaterSprayRequests];
    int32_t sprayCount;
    // The slot's job draws from this, seeded when the job is queued.
    RandomGenerator rng;
};
// The word that sets the items' per-frame seed apart from the job seeds (0 .. kWaterMaxGrids).
constexpr uint32_t kWaterItemSeedWord = 0x17E3u;
// Speed-change magnitude above which moving water breaks into spray.
constexpr float kWaterSprayThreshold = 300.0f;

constexpr int kWaterMaxRecords = 32;
constexpr int kWaterMaxActiveRegions = 32;
constexpr int kWaterCellIndexSlots = 8;
// The cell index covers at most this many 100-unit cells; larger extents are refused.
constexpr int64_t kWaterMaxIndexCells = int64_t(1) << 22;

// A region's water: its run of grids, the level table of its stepped basins, its connection and
// the statistics of the last step.
struct WaterConnectionEntry {
    int32_t gridOffset = 0;
    int32_t edgeCode = 0;  // 0 low y, 1 high y, 2 low x, 3 high x
};

// A roaming point: a water jet (map item of kind 6) of the region that moves to a random place in the
// region's water at the end of each of its cycles.
constexpr int kWaterMaxRoamingPoints = 8;
struct WaterRoamingPoint {
    const struct ZWWaterSource* source = nullptr;
    float timer = 0.0f, rate = 0.0f;
    float x = 0.0f, y = 0.0f;
};

struct RegionWaterRecord {
    int32_t regionId = -1;
    int32_t firstGrid = 0;
    int32_t gridCount = 0;
    uint32_t lastSeenFrame = 0;
    uint32_t shapeHash = 0;
    int32_t mapMarker = 0;
    float levelHeight[16] = {};
    float levelArea[16] = {};
    int32_t levelCount = 0;
    float waterHeight = 0.0f;
    WaterConnectionEntry sideA[8] = {}, sideB[8] = {};
    int32_t sideACount = 0, sideBCount = 0;
    float sideAVelocity = 0.0f, sideBVelocity = 0.0f;
    float presetLevel = 0.0f;
    const struct ZWWaterSource* connectionItemA = nullptr;
    const struct ZWWaterSource* connectionItemB = nullptr;
    float totalVolume = 0.0f;
    float totalArea = 0.0f;
    float turbulence = 0.0f;
    float boundsMin[4] = {}, boundsMax[4] = {};
    int32_t hasBounds = 0;
    // Kept for the shut-down report.
    int32_t flooded = 0;
    float startVolume = 0.0f, startDepth = 0.0f;
    float lowestFloor = 0.0f;  // the region's lowest floor, under its grids' ground
    WaterRoamingPoint roaming[kWaterMaxRoamingPoints] = {};
    int32_t roamingCount = 0;
};
using WaterRegionRecordHead = RegionWaterRecord;

// A spout's state, refreshed every frame its item is seen.
struct WaterSpoutState {
    float x, y, height, radius;
    float direction[3];
    float param;
    uint32_t frame;
    uint32_t key;
    int32_t grid;
};

// Volume of the record's grids and the mean depth over their area.
void MeasureWaterRecord(const class QenWaterGridManager& m, const WaterRegionRecordHead& rec, double& volume,
                        double& depth);

// The depth of the record's water over the region's lowest floor; 0 while its grids are dry
// (mean depth below a hundredth of a unit).
float RegionWaterDepth(const WaterRegionRecordHead& rec, double meanDepth);

struct WaterRegionTableEntry {
    float level = 0.0f;
    int32_t hasGrids = 0;
};

struct WaterCellIndexBuffer {
    uint8_t* cells = nullptr;  // width x height cells of 8 slots: grid index + 1, 0 empty
    int32_t width = 0, height = 0;
    Vec4 origin = {};
};

class QenWaterGridManager {
public:
    QenWaterGridManager();
    ~QenWaterGridManager();
    QenWaterGridManager(const QenWaterGridManager&) = delete;
    QenWaterGridManager& operator=(const QenWaterGridManager&) = delete;

    // The regions that should have water this frame (at most 32 are kept).
    void SetActiveRegions(void* visuals, int count, const int32_t* ids, const int32_t* values);
    // The per-frame reconciliation over the active regions of the map.
    void Update(ZWMap* map);
    // Drops all water and the regions' levels: the next play seeds its levels from its own act.
    void Reset();
    // The game's end: the slosh's phase and the frames the items' and the jobs' draws are seeded from start again, so
    // that the next game in the process sloshes and draws as a first one does.
    void RestartClocks();

    // A record for region r from its shape: 1 when made (with or without grids), 0 when the
    // record table is full or the region has no area.
    int AddRegionRecord(int region, uint32_t hash, const WaterRegionShape& shape, int32_t value);
    // Prunes records older than the frame when the record lock is free; 1 when something went.
    int PruneRecords();
    // Rebuilds the cell index into the idle buffer and flips it; 0 when refused.
    int RebuildCellIndex();
    // Grids whose cell-index cell holds the point, at most 8; their indices into the grid table.
    int FindGridsAtPoint(float x, float y, int32_t out[kWaterCellIndexSlots]) const;
    const Vec4& BoundsMin() const { return m_boundsMin; }
    const Vec4& BoundsMax() const { return m_boundsMax; }

    // The job stages of the water frame (each renames the task list and pushes its jobs).
    void QueueStepFunc();
    void QueuePtclSpawnFn();
    void QueueSaveHghtFn();
    // Every grid's pending saved frame becomes the published one (the chain's end, waited for).
    void PublishSavedFrames();
    void QueuePtclUpdFn2();
    void QueuePtclUpdFn3();
    // The spray spawn job of grid i: collects its slot's requests (breaking, steep and turbulent water).
    void SpawnGridSpray(int grid);
    // Carries out every slot's requests and throws the spouts' water (one job, nothing else running on
    // the grids).
    void FlushSprayRequests();
    // The seed of a job queued this frame: the frame and the job's own number, the same on every run.
    uint32_t JobSeed(uint32_t job) const;
    SprayParticlePool* SprayPool() const { return m_sprayPool; }
    WaterSpawnScratch* SpawnScratch(int grid) const {
        return m_spawnScratch && grid >= 0 && grid < kWaterMaxGrids ? &m_spawnScratch[grid] : nullptr;
    }
    // A body at (x, y, height) moving at (vx, vy, vz), heights up: a splash when it crosses the surface fast,
    // the water's momentum refreshed around it. Main thread with the chain idle.
    void ApplyBodyWake(float x, float y, float height, float vx, float vy, float vz, RandomGenerator& rng);
    // The physics step's wakes and splash droplets (any thread, game units, z up) wait here and are carried
    // out, in the order queued, after the next Update with the chain idle: whether a step's droplet meets the
    // droplet job of the running chain would otherwise hang on the threads' timing.
    void QueueBodyWake(const Vec3& position, const Vec3& velocity);
    void QueueStepDroplet(int grid, const Vec3& position, const Vec3& velocity);
    // A ripple at (x, y) (game units, z up): the wet cells within the radius pushed outward from the point, speed
    // at the middle falling to 0 at the edge. Queued like the wakes; 0 when the queue is full or a value is not
    // finite (radius 1..1000, speed 0..2000).
    int QueueRipple(const Vec3& position, float radius, float speed);
    void ApplyRipple(float x, float y, float radius, float speed);
    void ApplyQueuedBodyWater();
    // The droplets the water throws (the game's pool; none in a bare manager).
    WaterParticleSystem* particles = nullptr;
    // The drifting specks whose offsets the particle-spawn stage advects, one job per record (none in a bare
    // manager).
    struct WaterParticulates* particulates = nullptr;
    // Draws of the main-thread spawns (the map items in Update, the queued wakes and droplets), seeded by
    // Update from the count of frames in which the water steps.
    RandomGenerator itemRandom;
    // The game's step of the frame Update serves (0 while paused or while loading holds the game): the
    // fountains act only in frames that step, else their pushes and spawns would pile up on still water by
    // as many held frames as loading took; the roaming points likewise move on only then.
    float itemStepTime = 1.0f / 30.0f;
    // The flush job's generator, seeded when the job runs in its stage.
    RandomGenerator flushRandom;
    // The step preparation: the volume correction, the slosh, the openings and the grids' step
    // state; the sub-step jobs follow.
    void PrepareStep();
    // The coupling pass over all grids (one job).
    void LinkWaterGrids();
    // Starts the water frame: the visuals' job chain with the step time (0 while paused); without visuals
    // the simulation runs alone (no mesh jobs).
    void StartJobs(class QenWaterVisuals* visuals, float stepTime);
    KSLTaskList* Tasks() { return m_tasks; }

    // Map items and region records.
    void ApplyMapItems(int record);
    int BuildRegionWaterLevels(int record);
    int UpdateRegionWaterHeight(int record);
    void BuildRegionWaterConnection(int record);
    void ApplyRegionWaterConnection(int record);
    void InitRegionRoamingPoints(int record);
    void UpdateRegionRoamingPoints(int record);
    // Where a roaming point goes next: a random place in grid g of the record, each edge pulled in by the
    // radius where the grid is flat or walled at the edge's middle.
    void PlaceRoamingPoint(int record, WaterRoamingPoint& point, float radius);
    // The nearest grid whose height range holds the height: the larger of the x and y distances to its box
    // (0 inside; the first at 0 ends the search); -1 when none.
    int FindNearestGridAtHeight(float x, float y, float height) const;
    // A spout's state kept for the frame: refreshed by its key, else made with its nearest grid.
    void KeepSpout(const struct WaterMapItem& item);
    // A fountain's frame: ten random points of its disc push the water outward.
    void ApplyFountain(const struct WaterMapItem& item);
    // The region level step: each region with grids takes its simulated height as its level.
    void UpdateRegionWaterLevels(float stepTime);
    RegionWaterRecord& RecordAt(int i) { return m_records[i]; }
    int PublishedRecordCount() const { return int(m_publishedRecordCount); }

    // Queries (any thread).
    float GetSurfaceHeight(const Vec4& p) const;
    // Depth in the grid with the highest floor at the point; useIndex 0 scans the grid table.
    float GetWaterSurfaceHeight(int useIndex, const Vec4& p) const;
    int GetRegionWaterLevel(const Vec4& q, float& depth, float& floor) const;
    // Grids at the world point (z down), at most 16.
    int FindGridsAtPoint(const Vec4& p, int32_t out[16]) const;
    int FindGridAtPoint(const Vec4& heightPoint) const;
    int FindCellAtPoint(const Vec4& heightPoint, int32_t& grid, int32_t& cellX, int32_t& cellY) const;
    bool AnyGridInBox(float minX, float minY, float maxX, float maxY) const;
    Vec4 GetWaterVelocityAt(const Vec4& p) const;
    bool IntersectSegmentWithWater(const Vec4& end, const Vec4& start, Vec4& out) const;
    void UpdateCameraWaterFade(const Vec4& camera);

    // Quality and visibility (main thread, before the jobs start), and the flow dump. The quality follows how
    // long the frame took, in 1/30 s steps: the wall clock since the last call, or frameSteps when it is given
    // (fixed-step play, where the clock must not decide which grids count as seen).
    void UpdateWaterQualityAndVisibility(double frameSteps = -1.0);
    // The view frustum (corners: the four near, then the four far; planes: a point and the inward normal,
    // the far plane third) and its copy shortened to 750 x quality from the near face; a degenerate view
    // leaves every grid in view.
    void SetViewFrustum(const Vec3 corners[8], const Vec3 normals[6], const Vec3 points[6]);
    // Each grid's visibility from the shortened frustum: 2 in view, 1 not.
    void MarkGridVisibility();
    void UpdateWaterQuality(double elapsedThirtieths);
    int DumpWaterGrids();
    int dumpRequested = 0;
    // Whether the region shape hashes take the edges as well (the game writes it before each Update: 1 while
    // the game flow's position override is off).
    int32_t hashMode = 0;
    int dumpCounter = 0;
    // The jolt value a sequence's "Water jolt" key sets; 2 until one does.
    float joltValue = 2.0f;

    WaterRegionTableEntry& RegionEntry(int region);
    uint32_t Frame() const { return m_frame; }
    uint32_t GridCount() const { return m_gridCount; }
    WaterGrid* Grid(int i) const { return i >= 0 && uint32_t(i) < m_gridCount ? m_grids[i] : nullptr; }
    int RecordCount() const { return int(m_recordCount); }
    const WaterRegionRecordHead& Record(int i) const { return m_records[i]; }
    float VolumeTarget() const { return volumeTarget; }
    int FailedGrids() const { return m_failedGrids; }
    CriticalSection& RecordLock() { return m_recordLock; }
    void BeginFrame() { ++m_frame; }

    // Step state (public for the jobs and the tests).
    float quality = 1.0f;
    int64_t lastCounter = 0;
    float sprayTuning[3] = {750.0f, 2.0f, 2.0f};
    Vec4 viewPoint = {};
    float sloshPhase = 0.0f, sloshX = 0.0f, sloshY = 0.0f;
    float stepTime = 0.0f;
    float volumeNow = 0.0f;
    float volumeAdded = 0.0f;
    float volumeTarget = 0.0f;
    float cameraFade = 1.0f;
    Vec4 tint = {};
    // The copies the step of the running frame reads (taken as the frame starts).
    float stepCameraFade = 1.0f;
    Vec4 stepTint = {};
    uint32_t jobFrame = 0;
    ZWMap* map = nullptr;
    std::vector<WaterSpoutState> emitterStates;
    // The water depth at the player, which the game's own items are given (set by the game each update).
    float playerDepthForItems = 0.0f;
    // The shortened view frustum of the visibility test: six planes, inward normals and points.
    Vec4 frustumNormals[6] = {}, frustumPoints[6] = {};
    int frustumValid = 0;

private:
    void ReleaseGrid(WaterGrid* g, bool keepVolume);

    uint32_t m_frame = 0;
    uint32_t m_itemFrame = 0;
    void* m_visuals = nullptr;
    KSLTaskList* m_tasks = nullptr;
    CriticalSection m_recordLock;
    RegionWaterRecord m_records[kWaterMaxRecords];
    uint32_t m_recordCount = 0;
    uint32_t m_publishedRecordCount = 0;
    WaterGrid* m_grids[kWaterMaxGrids] = {};
    uint32_t m_gridCount = 0;
    int32_t m_activeIds[kWaterMaxActiveRegions] = {};
    int32_t m_activeValues[kWaterMaxActiveRegions] = {};
    uint32_t m_activeCount = 0;
    Vec4 m_boundsMin = {}, m_boundsMax = {};
    WaterCellIndexBuffer m_index[2];
    std::atomic<uint32_t> m_live{0};
    std::vector<WaterRegionTableEntry> m_regionTable;
    int m_failedGrids = 0;
    SprayParticlePool* m_sprayPool = nullptr;
    struct QueuedWake {
        Vec3 position, velocity;
        bool droplet;  // else a wake
        int32_t grid;  // the droplet's grid, -1 looked up
        float ripple = 0.0f;  // a ripple's radius (its speed in velocity.x): neither a wake nor a droplet
    };
    static constexpr size_t kWaterMaxQueuedWakes = 256;
    CriticalSection m_wakeLock;
    std::vector<QueuedWake> m_wakes;
    WaterSpawnScratch* m_spawnScratch = nullptr;
};

// The shape hash of region r: its rectangles' extents, heights and flags, after the geometry of the edges it
// lists when withEdges is set.
uint32_t ComputeRegionShapeHash(ZWMap& map, int region, int withEdges = 0);

// The hash step of the water's hash chains (seed kWaterHashSeed).
constexpr uint32_t kWaterHashSeed = 0x71E315B1u;
uint32_t HashFourBytes(uint32_t h, uint32_t word);

// Region queries over the records.
float GetRegionWaterHeight(const QenWaterGridManager& m, int region);

struct ZWEdge;
// The push of the water on a wall edge at a point (game units, z down; any thread): the water standing against each
// face of the edge, sampled a quarter cell out from it, pushes that face across the edge by its depth above the
// point, and a flow against a face adds a tenth of its speed. The two faces' pushes meet, so a wall with water to
// the same height on both sides feels nothing. out: the net push in game axes (along the edge's normal, z 0), its
// length in units of water depth. 1 when water stands or flows against either face; 0 with out zero otherwise, and
// for a side that is no side of a rectangle or a point that is not finite.
int SampleEdgeForceAtPoint(const QenWaterGridManager& m, const Vec4& point, const ZWEdge& edge, Vec4& out);
constexpr float kEdgeForceSampleOut = 25.0f, kEdgeForceFlowShare = 0.1f;
float GetRegionWaterFlow(const QenWaterGridManager& m, int region);
bool IsRegionWaterFlowing(const QenWaterGridManager& m, int region);
float GetRegionWaterTurbulence(const QenWaterGridManager& m, int region);
int GetRegionWaterGridCount(const QenWaterGridManager& m, int region);
bool IsRegionWaterGridFlagged(const QenWaterGridManager& m, int region);
void MarkRegionWaterRecord(QenWaterGridManager& m, int region);
// The turbulence of the region's records (until the next statistics pass of a record whose grids hold water
// weighs it anew); a value that is no number changes nothing. Under WaterGridLock.
void SetRegionWaterTurbulence(QenWaterGridManager& m, int region, float value);
void SetRegionWaterGridLevel(QenWaterGridManager& m, int region, float value, float level);
int GetRegionWaterBounds(const QenWaterGridManager& m, float out[8], int region);
// One part of a region's water for the sound: grid `index` of a region of at most 16 grids, else part `index` of
// the region's extent cut 4 x 4 (x quarter index >> 2, y quarter index & 3), the grids weighted by the share of their
// water box in it. Heights of the boxes are upward. 1 when a record of the region gave the sample; the scalars are 0
// otherwise.
struct WaterRegionSample {
    float volume = 0.0f, turbulence = 0.0f, total = 0.0f;
    Vec4 boxMin = {}, boxMax = {};
};
int GetRegionWaterSample(const QenWaterGridManager& m, int region, int index, WaterRegionSample& out);
void ResetWaterGridOpeningMarks(QenWaterGridManager& m);

// The push at P of a current along the line through A with direction and strength D: D within radius of the
// line (and on it), bending toward the line further out with a strength falling as (radius / distance) squared;
// zero for a zero or non-finite direction.
Vec4 ComputeFlowDeflection(const Vec4& D, const Vec4& A, const Vec4& P, float radius);

// Whether the water box of grid i lies in the frustum (six planes, inward normals).
bool IsGridInFrustum(const QenWaterGridManager& m, const Vec4 normals[6], const Vec4 points[6], int grid);
