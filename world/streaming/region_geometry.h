#pragma once
// What a mesher job does on its worker: lays asset pieces over the face or segment it was given, clips what
// overhangs, merges the pieces into one model with one mesh part per material (split where a part would pass
// 65,536 vertices, the reach of 16-bit indices), or emits plain collision triangles.
#include <cstdint>
#include <vector>

#include "world/streaming/mesher.h"

constexpr int32_t kMesherMaxPieces = 1024;
constexpr int32_t kMesherMaxCells = 1024;
constexpr int32_t kMesherAssetSlots = 126;
constexpr int32_t kMesherMaxClipPlanes = 8;
constexpr int32_t kMesherMaxGroups = 32;
constexpr int32_t kMesherGroupVertexLimit = 0x10000;
constexpr uint32_t kMesherArenaBytes = 0x40000;
constexpr int32_t kMesherArenaLive = 8;
constexpr uint32_t kMesherModelTag = 0xBABE0000u;

// Slots where a job's asset references are measured.
constexpr int32_t kSlotWallFirst = 0, kSlotFrame = 16, kSlotTop = 17, kSlotDoors = 18, kSlotFloorTiles = 19,
                  kSlotCeilingTiles = 35, kSlotSegment = 51, kSlotPanels = 53;
// The tile set of a floor or ceiling face: a floor faces up, towards -z.
inline int32_t TileSetOfFace(const Vec4& normal) { return normal.z < 0.0f ? kSlotFloorTiles : kSlotCeilingTiles; }

// One placed asset.
struct MesherPiece {
    int32_t type;
    int32_t slot;
    int32_t rotation;  // quarter turns about z
    Vec4 position;     // w = 1
    Vec4 normal;
    Plane planes[kMesherMaxClipPlanes];  // kept where n.p + d >= 0
    int32_t planeCount;
    float sizeX, sizeY;
    int32_t row;
    uint32_t assetRef;
    // The frame: world images of the asset's x, y and z axes, and the asset point placed at `position`.
    Vec4 axes[3];
    Vec4 anchor;
};

struct MesherAssetSlot {
    Vec4 size;
    Vec4 min;
};

// One worker's private scratch: pieces, the tile grid, asset slots and a LIFO arena.
struct MesherScratch {
    MesherPiece pieces[kMesherMaxPieces];
    int32_t pieceCount;
    struct Cell {
        int32_t variant;
        int32_t second;  // rotation (floors) or drop (walls)
    } cells[kMesherMaxCells];
    MesherAssetSlot slots[kMesherAssetSlots];  // slot 18: the door instances' combined box
    // LIFO sub-allocator.
    alignas(16) uint8_t arena[kMesherArenaBytes];
    struct Live {
        void* pointer;
        uint32_t size;
        int32_t fromHeap;
    } live[kMesherArenaLive];
    int32_t liveCount;
    uint32_t fill;
    // Working geometry of the piece being built; capacity is kept between jobs.
    std::vector<ZWMesherVertex> vertices, clipped;
    std::vector<uint16_t> strip, clippedStrip;
    std::vector<uint32_t> triangles, keptTriangles;
    std::vector<int32_t> remap;

    void Reset();
    // Sizes round up to 16 bytes; null with 8 allocations live. Arena first, then the engine heap.
    void* Alloc(uint32_t size);
    // Releases only the most recent live allocation; any other pointer is ignored.
    void Free(void* pointer);
};

// The scratch of building worker 4 (index 0) or 5 (index 1).
MesherScratch* GetMesherScratch(int32_t index);

// Snapping of tiles to multiples of their size.
float MesherFloor(float x);
float MesherSnapStart(float x, float size);
float MesherSnapEnd(float x, float size);
int32_t MesherCellCount(float start, float end, float size);

// Workers, called by ZWMesher::RunJob.
void BuildSegmentRun(ZWMesherJob& job, MesherScratch& scratch);
void BuildTiledWall(ZWMesherJob& job, MesherScratch& scratch);
void BuildWallQuad(ZWMesherJob& job);
void BuildOpeningWall(ZWMesherJob& job, MesherScratch& scratch);
void BuildTiledFloor(ZWMesherJob& job, MesherScratch& scratch);
void BuildFloorQuad(ZWMesherJob& job);
void BuildPanelGrid(ZWMesherJob& job, MesherScratch& scratch);
void ComputePlacement(ZWMesherJob& job);

void MeasureAssetSlot(const ZWMesher& mesher, int32_t row, const uint32_t* assetRefs, int32_t count, int32_t slot,
                      MesherScratch& scratch);
// Slot 18 from the world boxes of up to 6 door instances; the number of instances with a box.
int32_t MeasureDoorSlot(const int32_t* handles, int32_t count, MesherScratch& scratch);
// Lays wall tiles over a face between along-wall positions a..b and heights bottom..top, with the given variants
// (the job's leading assets when null); returns pieces added.
int32_t LayoutTiles(const ZWMesherJob& job, MesherScratch& scratch, float a, float b, float bottom, float top,
                    int32_t columnOffset, int32_t rowOffset, const uint32_t* variants = nullptr,
                    int32_t variantCount = 0);
void MergeCoincidentPieces(MesherScratch& scratch);
// 1 when a model was built; 0 leaves the job's handle negated (nothing built).
int BuildModelFromPieces(ZWMesherJob& job, MesherScratch& scratch);
int BuildCollisionFromPieces(ZWMesherJob& job, MesherScratch& scratch);

// Mesh operations on 64-byte vertices and triangle strips.
// Clips by the plane (kept where n.p + d >= 0): 0 unchanged, 1 clipped (new arrays written to outVertices and
// outStrip), -1 nothing kept.
int ClipMeshByPlane(const std::vector<ZWMesherVertex>& vertices, const std::vector<uint16_t>& strip,
                    const Plane& plane, std::vector<ZWMesherVertex>& outVertices, std::vector<uint16_t>& outStrip);
// Keeps only the vertices the strip uses, renumbering the strip; returns the kept count.
int32_t CompactVertices(std::vector<ZWMesherVertex>& vertices, std::vector<uint16_t>& strip);
// Drops degenerate triangles and re-stitches the runs so that every kept triangle keeps its winding.
void CleanStrip(std::vector<uint16_t>& strip);
// The triangles of a strip in their winding (degenerate ones left out), appended as index triples.
void StripTriangles(const uint16_t* strip, int32_t length, std::vector<uint32_t>& out);
// The piece's frame: rotation by quarter turns about the slot's box, then translation to its position.
void PieceMatrix(const MesherPiece& piece, const MesherScratch& scratch, Matrix4& out);
