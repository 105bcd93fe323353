#pragma once
// The surface mesh of one grid: a lattice of (columns + 1) x (rows + 1) vertices whose heights, normals and
// transparency come from the grid's saved depths and ground, and one triangle strip over it of vertical column
// strips in bands of eight cell rows. The geometry job rebuilds a node's buffers once a water frame on a task
// thread; the mesh stage ends before anything draws them.
#include <cstdint>

struct WaterGrid;
struct WaterMeshNode;

// 36 bytes: position, normal (z up negated into the world's z down), splash-map coordinates, colour ARGB.
struct WaterMeshVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    uint32_t colour;
};
static_assert(sizeof(WaterMeshVertex) == 36, "the surface vertex is 36 bytes");

// A mesh of more vertices than 16-bit indices reach is not built.
constexpr int32_t kWaterMeshMaxVertices = 65535;

// One axis of the splash-map mapping: linear within 500 units of the focus, compressed smoothly to 1500, the
// edge texel beyond.
float WaterSplashCoordinate(float offset);
// The surface height of lattice point (column j, row i): dry cells 2 units under their ground, the last column
// and row limited by their inner neighbour, capped 10 above the grid's top.
float WaterMeshVertexHeight(const WaterGrid& grid, int32_t j, int32_t i);
// Every vertex of the grid's lattice, row by row, into out ((rows + 1) x (columns + 1) entries).
void WriteWaterMeshVertices(const WaterGrid& grid, float focusX, float focusY, WaterMeshVertex* out);
// The strip's indices into out (WaterMeshCounts' index count); returns the count written.
int32_t WriteWaterMeshIndices(int32_t rows, int32_t columns, uint16_t* out);
// The geometry job's body for one node, with the splash focus taken when the frame's jobs started: nothing for
// a dying node, a grid being rebuilt or a lock that fails; the indices too while the node's index rebuilds
// last; the vertices while its grid is enabled.
void BuildWaterMeshGeometry(WaterMeshNode& node, float focusX, float focusY);
