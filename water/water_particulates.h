#pragma once
// Drifting specks under water. They are not simulated one by one: every frame the water within the first 100
// units of the view is filled with small quads on a lattice of each grid's cell size, each lattice point owning
// up to four specks picked by hashing its coordinates, so a cell shows the same specks frame after frame. The
// lattice of a cell is shifted by its drift offsets, which the grid's sub-steps move with the water and the
// advection jobs move with the force points' currents; sixteen orientation slots turn the quads slowly.
//
// Threads: the build, the draw, the release and the offsets' copy run on the main thread; the advection runs as
// one job per region water record in the water chain's particle-spawn stage. The build reads the copy of the
// offsets taken while the chain is idle (PublishWaterParticulateFrame), never the live buffers the chain writes,
// so a replayed run builds the same specks; the jobs read the copy of the frustum box taken at the same moment.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

class QenWaterGridManager;
struct LightRecord;
struct ModelDynamicMesh;
struct ModelPartRenderItem;
struct ObjectLightList;
struct WaterGrid;

constexpr int32_t kParticulateMaxSpecks = 2048;
constexpr int32_t kParticulateMaxVertices = 4 * kParticulateMaxSpecks;
constexpr int32_t kParticulateMaxIndices = 6 * kParticulateMaxSpecks;
constexpr int32_t kParticulateSlots = 16;
// How far along the view the specks fill, and how far in front of the near plane they begin.
constexpr float kParticulateReach = 100.0f;
constexpr float kParticulateNearCut = 25.0f;
constexpr float kParticulateHalfSize = 0.4f;
constexpr uint32_t kParticulateColour = 0x7F7FFF7Fu;
// The rows of offsets copied around the last build's box, beyond it on every side (a camera that moves further
// in one frame sees no specks in the cells it had not covered, for that frame).
constexpr float kParticulateCopyMargin = 200.0f;

// 36 bytes: position, normal, atlas coordinates, ARGB colour.
struct ParticulateVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    uint32_t colour;
};
static_assert(sizeof(ParticulateVertex) == 36);

// One draw per grid with specks: its first index and index count in the frame's strip.
struct ParticulateBatch {
    const WaterGrid* grid;
    int32_t gridIndex;
    int32_t firstIndex;
    int32_t indexCount;
};

// Minimum and maximum of x, y and the height (up, the negated z) over the truncated frustum, and the corners'
// mean height.
struct ParticulateBox {
    float minX = 0.0f, minY = 0.0f, minHeight = 0.0f;
    float maxX = 0.0f, maxY = 0.0f, maxHeight = 0.0f;
    float meanHeight = 0.0f;
    int32_t valid = 0;
};

struct ParticulateSpeck {
    float x, y, height;
    int32_t slot;
};

// The copied drift offsets of one grid: rows firstRow .. firstRow + rowCount - 1 of both buffers, whole strides;
// and the grid's water top then (the chain's height save rewrites it).
struct ParticulateOffsetRows {
    const WaterGrid* grid = nullptr;
    float top = 0.0f;
    int32_t firstRow = 0, rowCount = 0, stride = 0;
    std::vector<float> x, y;
};

struct WaterParticulates {
    WaterParticulates() = default;
    WaterParticulates(const WaterParticulates&) = delete;
    WaterParticulates& operator=(const WaterParticulates&) = delete;
    ~WaterParticulates();
    int32_t initialised = 0;
    int32_t texture = 0;
    int32_t count = 0;  // specks of the current build
    int32_t peak = 0;   // the most in one build since the start
    float slotSpeeds[kParticulateSlots] = {};
    float slotAngles[kParticulateSlots] = {};
    int32_t permutation[512] = {};
    float samples[512] = {};
    float density = 0.2f;
    ParticulateSpeck specks[kParticulateMaxSpecks] = {};
    Vec4 normals[kParticulateMaxSpecks] = {};
    std::vector<ParticulateBatch> batches;
    std::vector<ParticulateVertex> vertices;
    std::vector<uint16_t> indices;
    Vec4 corners[8] = {};  // the truncated frustum of the last build, z negated
    Vec3 viewDirection = {}, edgeE = {}, edgeF = {};
    ParticulateBox box;     // the last build's
    ParticulateBox jobBox;  // the advection jobs' copy, taken with the offsets' copy
    std::vector<ParticulateOffsetRows> offsets;  // by grid index, taken with the chain idle
    // The frame's strip on the device: two vertex and index buffer pairs in rotation, made on the first draw,
    // released when the device is lost and when the level ends.
    ModelDynamicMesh* geometry = nullptr;
};

WaterParticulates& GetWaterParticulates();

// The random tables from the program's shared generator (the tables consume its sequence), the texture, empty
// geometry. Game initialisation.
void InitWaterParticulates(WaterParticulates& p);
// The record's grids with force points whose box meets the job box: each covered cell's stored offsets move by the
// grids' current at the cell (SampleWaterCurrentVelocity) times the water step. One job per record, no two on one
// grid.
void AdvectWaterParticulates(WaterParticulates& p, const QenWaterGridManager& m, int record);
// Main thread, the chain idle: the box the jobs of the next chain read and the offsets the next builds read, for
// every grid that meets the last build's box grown by kParticulateCopyMargin.
void PublishWaterParticulateFrame(WaterParticulates& p, const QenWaterGridManager& m);
// Corners as the view keeps them: the four near (bottom left, bottom right, top left, top right), then the same
// four far. environmentDensity: the level's particulate density (the density is 0.4 x it, at least 0.2). The
// slot angles turn unless paused. The shared generator is left alone.
void BuildWaterParticulates(WaterParticulates& p, const QenWaterGridManager& m, const Vec3 corners[8], int paused,
                            float environmentDensity);
// The lights a batch of the grid is lit by: for a flat grid those gathered for its water box (at most 8, any mask;
// into `scratch`), otherwise the list of its surface mesh node (null when it has none).
const ObjectLightList* ParticulateBatchLights(const WaterGrid& grid, ObjectLightList& scratch);
// The specks' render item of a batch: the speck texture, the vertex colour on, the renderer's base tint plus
// 128/255 in red, green and blue with its alpha, colour scale (1.25, 1.25, 1.25, 1), the light set's ambient and
// the batch's lights.
void FillParticulateItem(ModelPartRenderItem& item, int32_t texture, const ObjectLightList* lights);
// Copies the build's strip into the next buffer pair of the ring (made on first use); 1 when it holds the strip.
int UploadWaterParticulates(WaterParticulates& p);
// The device-lost callback: the ring's buffers are released (the next draw locks new ones); 1.
int32_t ReleaseWaterParticulateBuffers(int32_t reason);
// One draw per batch over the scene: the strip's range of the batch from the device buffers, its render item drawn
// with its material shader (cull none, alpha blended, colour writes 7, no depth writes), identity world.
void RenderWaterParticulates(WaterParticulates& p);
// The level's end: no batches, no geometry (the next build starts again).
void ReleaseWaterParticulates(WaterParticulates& p);
