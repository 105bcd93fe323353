#pragma once
// One simulated patch of water: a rectangle of 20-unit square cells over one floor level of one
// region. Every cell buffer is a float array of stride x (rows + 4) entries with two border cells
// before the interior on each axis; the ghost ring next to the interior carries copies from the
// interior or from a neighbouring grid. Heights are world heights (the negated map z). A flat grid
// (a flooded region) has no cell buffers but its drift offsets; its constants stand for every cell.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "app/core/maths.h"

struct ZWEdge;
struct ZWAsset;
class ZWMap;

constexpr float kWaterCellSize = 20.0f;
constexpr float kWaterInvCellSize = 0.05f;
constexpr float kWaterGravity = 980.0f;
constexpr float kWaterNoSurface = 1e10f;
constexpr int kWaterGridMaxNeighbours = 8;
constexpr int kWaterGridMaxForcePoints = 4;
// Largest buffer entry count (stride x (rows + 4)) a grid may have; larger extents are refused.
constexpr int64_t kWaterGridMaxEntries = int64_t(1) << 24;

// The allocation pair of every grid buffer and scratch block: zero-filled, 16-byte aligned; a
// failure returns null and is counted. The grid constructor (re)sets the pointers.
using WaterAllocFn = void* (*)(size_t size);
using WaterFreeFn = void (*)(void* block);
extern WaterAllocFn WaterAlloc;
extern WaterFreeFn WaterFree;
void* WaterAllocDefault(size_t size);
void WaterFreeDefault(void* block);
struct WaterAllocStats {
    int64_t liveBlocks = 0;
    int64_t liveBytes = 0;
    int64_t failures = 0;
    int64_t failedBytes = 0;
};
WaterAllocStats GetWaterAllocStats();

// A door or window on a region's or a grid's side.
struct WaterOpening {
    float start = 0.0f, end = 0.0f;  // along the side
    float line = 0.0f;               // x for axis 0, y for axis 1
    float sillCopy = 0.0f;
    float sill = 0.0f, top = 0.0f;   // bottom and top heights of the asset
    int32_t axis = 0;                // 0 the side runs along y, 1 along x
    int32_t side = 0;                // in a grid's table: 0 low, 1 high
    const ZWEdge* edge = nullptr;
    const ZWAsset* cachedAsset = nullptr;
    // Whether the door or window let water through when the frame's chain was started (-1 before
    // the first start: read then), and the frame and gap ends along the side then (a door or window
    // of kinds 1, 2, 3, 5, 6; takenSpans 0: the opening's own start and end). The map's doors move on
    // the main thread while the step runs.
    int8_t takenOpen = -1;
    int8_t takenSpans = 0;
    float takenFrame[2] = {}, takenGap[2] = {};
};

struct WaterCandidate {
    float minX, maxX, minY, maxY, floor, top;
};

struct WaterMergeEntry {
    float minX, maxX, minY, maxY, floor, top;
    int32_t adjacent;
};

struct WaterSeam {
    float start, end, line, axis;
};

// A force point of the region's items: its place (z down), its reach and the velocity it gives the water at its
// centre (the item's direction times its strength scale).
struct WaterForcePoint {
    float x = 0.0f, y = 0.0f, z = 0.0f, radius = 0.0f;
    Vec3 velocity = {};
};

struct WaterGrid {
    int32_t current = 0;
    int32_t cols = 0;
    int32_t rowPad = 0;
    int32_t rows = 0;
    float cellSize = kWaterCellSize;
    float sizeX = 0.0f, sizeY = 0.0f;
    float invCellSize = kWaterInvCellSize;
    float stepFactor = 0.5f;
    float gravity = kWaterGravity;
    float* depth[2] = {};
    // The saved copies that readers on other threads use: two frames, the published one chosen by
    // savedLive. The save-heights pass writes the other and leaves it pending; the frame's water wait
    // publishes it (PublishSavedFrame), at the point of the game frame where neither the physics step
    // nor the update reads the water, so that what a reader sees does not hang on when the chain's
    // jobs ran. Cells are read and written as relaxed atomics so that no read races a write. The ground is
    // saved with the depth: the step and the links rewrite its border ring while the chain runs.
    float* savedDepthBuffer[2] = {};
    float* savedGround[2] = {};
    float* savedVelocityX[2] = {};
    float* savedVelocityY[2] = {};
    std::atomic<int32_t> savedLive{0};
    std::atomic<int32_t> savedPending{-1};
    float* flowX[2] = {};
    float* flowY[2] = {};
    float* velocityY = nullptr;
    float* waveSpeed = nullptr;
    float* velocityX = nullptr;
    float* ground = nullptr;
    float* normals = nullptr;  // 4 floats a cell
    int32_t visibility = 2;
    int32_t touched = 0;
    float* wallX = nullptr;
    float* wallY = nullptr;
    float* driftX = nullptr;
    float* driftY = nullptr;
    uint8_t* particleCount = nullptr;
    float originX = 0.0f, originY = 0.0f;
    float baseZ = 0.0f;
    int32_t built = 0;
    float lastSubStepTime = 0.0f;
    float remainingTime = 0.0f;
    int32_t stepPending = 0;
    void* visuals = nullptr;
    void* visualHandle = nullptr;
    WaterOpening* openings = nullptr;
    uint32_t openingCount = 0;
    float meanSurface = kWaterNoSurface;
    float meanDepth = 0.0f;
    float levelChange = 0.0f;
    float volumeCorrection = 0.0f;
    float borderCorrection = 0.0f;
    int32_t correctionHold = 0;
    float floor = 0.0f, top = 0.0f;
    float turbulence = 0.0f;
    float volume = 0.0f;
    Vec4 waterBoundsMin = {}, waterBoundsMax = {};
    // The totals above as the last finished chain (or the build) left them, for readers beside the running chain
    // (the sound's samples): copied where the saved frame is published.
    struct Totals {
        float volume = 0.0f, turbulence = 0.0f;
        Vec4 boundsMin = {}, boundsMax = {};
    } published;
    std::atomic<int32_t> enabled{0};  // read by queries on any thread
    int32_t wakeRequest = 0;
    int32_t particleHeads[2] = {-1, -1};
    uint32_t subStepsHidden = 0, subStepsVisible = 0;
    int32_t sideState[4] = {};  // x low, x high, y low, y high: 0 none or closed, 1 submerged, 2 open
    int32_t sideFirst[4] = {}, sideLast[4] = {};
    int32_t sideOuterFirst[4] = {}, sideOuterLast[4] = {};
    float sideSill[4] = {}, sideTop[4] = {};
    float cameraFade = 1.0f;
    float levelTarget = 0.0f;
    int32_t waterFlag = 0;
    uint8_t neighbours[kWaterGridMaxNeighbours] = {};
    uint32_t neighbourCount = 0;
    float sloshFactor = 1.0f;
    int32_t flat = 0;
    float flatDepth = 0.0f, flatGround = 0.0f;
    float flatVelocityX = 0.0f, flatVelocityY = 0.0f;
    float pendingFlatVelocityX = 0.0f, pendingFlatVelocityY = 0.0f;  // a flat grid's, published with the frame
    float flatCentreX = 0.0f, flatCentreY = 0.0f;
    int32_t regionValue = 0;
    float halfGravity[4] = {};
    float stepOne[4] = {}, stepHalf[4] = {}, stepQuarter[4] = {}, stepZero[4] = {}, stepTiny[4] = {},
          stepHuge[4] = {};
    WaterForcePoint forcePoints[kWaterGridMaxForcePoints] = {};
    uint32_t forcePointCount = 0;
    Vec4 tint = {};
    float exchangeValue = 0.0f;
    uint32_t particleSystems[3] = {};
    void* block = nullptr;  // the grid's one WaterAlloc block

    WaterGrid();
    ~WaterGrid();
    WaterGrid(const WaterGrid&) = delete;
    WaterGrid& operator=(const WaterGrid&) = delete;

    int32_t Stride() const { return rowPad + 4; }
    // Buffer entries: stride x (rows + 4).
    int64_t Entries() const { return int64_t(Stride()) * (int64_t(rows) + 4); }
    // Entry of interior cell (x, y); x and y may reach into the two border cells.
    int64_t Index(int32_t x, int32_t y) const { return int64_t(y + 2) * Stride() + x + 2; }
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < cols && y < rows; }

    // Builds the grid over the candidates (1; 0 when its buffers cannot be had, the grid then
    // holds none). Flat grids take BuildFlat.
    int Build(int flatGrid, const WaterCandidate* candidates, int candidateCount, const WaterSeam* seams,
              int seamCount, const WaterOpening* regionOpenings, int regionOpeningCount, float level);
    int BuildFlat();
    // Carves the one buffer block; 0 when the extents are beyond kWaterGridMaxEntries or the
    // allocation fails.
    int AllocateBuffers();
    void MarkBorderWalls();
    // Marks the visual record released and lets go of the particle systems.
    void ReleaseVisuals();
    // Frees the buffer block and the openings table.
    void FreeBuffers();

    // Cell accessors; a flat grid answers its constants and stores nothing.
    float GetCellValue(int32_t x, int32_t y) const;
    float GetStaticCellValue(int32_t x, int32_t y) const;
    float GetFlowX(int32_t x, int32_t y) const;
    float GetFlowY(int32_t x, int32_t y) const;
    int GetWallX(int32_t x, int32_t y) const;
    int GetWallY(int32_t x, int32_t y) const;
    void SetDepth(int32_t x, int32_t y, float v);
    void SetFlowX(int32_t x, int32_t y, float v);
    void SetFlowY(int32_t x, int32_t y, float v);
    void SetGround(int32_t x, int32_t y, float v);
    void SetWallX(int32_t x, int32_t y, float v);
    void SetWallY(int32_t x, int32_t y, float v);
    void SetVelocityX(int32_t x, int32_t y, float v);
    void SetVelocityY(int32_t x, int32_t y, float v);
    float GetRiseSpeed(int32_t x, int32_t y) const;
    // Saved surface and ground of the cell under the offset (dx, dy) from the origin; 0 and 0
    // outside the grid.
    void SampleCell(float dx, float dy, float& outSurface, float& outGround) const;

    // Sum of the interior depths x cellSize squared.
    double ComputeVolume() const;

    // The ground of entry i. The ghost ring's ground is rewritten by the link pass while queries
    // read it, so both sides go through these relaxed atomic accesses.
    float GroundAt(int64_t i) const;
    void StoreGround(int64_t i, float v);
    // The published saved values of entry i.
    float SavedDepthAt(int64_t i) const;
    float SavedVelocityXAt(int64_t i) const;
    float SavedVelocityYAt(int64_t i) const;
    // Writes the saved depths of every entry into both frames (the build).
    void PublishInitialDepths();

    // The step around the solver: doors and windows on the sides, the border operations of
    // neighbouring grids, and the save-heights pass that publishes the saved frame.
    void ApplyOpening(ZWMap* map, WaterOpening& o);
    // Main thread, before the chain starts: every opening's door state for this frame's step.
    void TakeOpeningStates(ZWMap* map);
    void CopyBorders();
    void MatchBorderHeights();
    int ExchangeBoundary(WaterGrid& b, int mode);
    // t: the frame's step time; slosh: the manager's slosh of this step. The saved frame it writes is
    // pending until PublishSavedFrame.
    void SaveHeights(float t, float sloshX, float sloshY);
    // Makes the pending saved frame (and a flat grid's velocity) the published one; nothing when none.
    void PublishSavedFrame();
    // The totals into the published copy (the chain idle: its wait, the build).
    void PublishTotals() { published = {volume, turbulence, waterBoundsMin, waterBoundsMax}; }
    void ComputeNormals(const float* savedDepths);
    // Samplers over the saved frame (points in game units, heights upward).
    float SampleSurface(float x, float y) const;
    float SampleDepth(float x, float y) const;
    Vec4 SampleVelocity(float x, float y) const;
    void SampleFlow(float x, float y, int32_t& cellX, int32_t& cellY, float& outGround, float& outDepth, float& vx,
                    float& vy, int32_t& count) const;
};

// One explicit step of the shallow-water solver on a non-flat grid, at most T seconds; the time
// used. Out of view a first-order step into the other buffer pair (current flips); in view a
// first-order half step and a limited second-order full step into the current pair.
float WaterGridSubStep(WaterGrid& g, float T);

// The cell of a coordinate relative to an origin: trunc((value - origin) x 0.05).
int32_t WaterCellOf(float value, float origin);
// Cell cost of a candidate under the split and merge rule: (((nx + 6) & ~3) + 4) x (ny + 4).
uint32_t WaterCandidateCells(float minX, float maxX, float minY, float maxY);

namespace QenWaterGrid {
inline float GetCellValue(const WaterGrid& g, int32_t x, int32_t y) { return g.GetCellValue(x, y); }
inline float GetStaticCellValue(const WaterGrid& g, int32_t x, int32_t y) { return g.GetStaticCellValue(x, y); }
}  // namespace QenWaterGrid
