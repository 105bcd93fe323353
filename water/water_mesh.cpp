#include "water/water_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "models/instances/vertex_formats.h"
#include "water/water_grid.h"
#include "water/water_visuals.h"

float WaterSplashCoordinate(float e) {
    const float a = std::fabs(e);
    constexpr float k = 1.0f;
    float w;
    if (a < 0.5f) w = a;
    else if (a < 1.5f) w = ((a - 0.5f) * 1.5f - (a * a - 0.25f) * 0.5f) * k + 0.5f;
    else w = 1.0f;
    return (e < 0.0f ? -0.5f : 0.5f) * w + 0.5f;
}

namespace {

float CellDepth(const WaterGrid& g, int64_t i) { return g.flat ? g.flatDepth : g.SavedDepthAt(i); }
float CellGround(const WaterGrid& g, int64_t i) { return g.flat ? g.flatGround : g.GroundAt(i); }

}  // namespace

float WaterMeshVertexHeight(const WaterGrid& g, int32_t j, int32_t i) {
    const int64_t at = g.Index(j, i);
    const float d = CellDepth(g, at), ground = CellGround(g, at);
    float h = d >= 0.5f ? ground + d : ground + d - 2.0f;
    auto limit = [&](int64_t inner) {
        const float G = CellGround(g, inner), S = G + CellDepth(g, inner);
        h = ground > S ? S : std::max(h, G);
    };
    if (j == g.cols && j > 0) limit(g.Index(j - 1, i));
    if (i == g.rows && i > 0) limit(g.Index(j, i - 1));
    return std::min(h, g.top + 10.0f);
}

void WriteWaterMeshVertices(const WaterGrid& g, float focusX, float focusY, WaterMeshVertex* out) {
    for (int32_t i = 0; i <= g.rows; ++i)
        for (int32_t j = 0; j <= g.cols; ++j) {
            const int64_t at = g.Index(j, i);
            WaterMeshVertex& v = *out++;
            v.x = g.originX + float(j) * g.cellSize;
            v.y = g.originY + float(i) * g.cellSize;
            v.z = -WaterMeshVertexHeight(g, j, i);
            if (g.normals && !g.flat) {
                const float* n = g.normals + at * 4;
                v.nx = n[0], v.ny = n[1], v.nz = -n[2];
            } else {
                v.nx = 0.0f, v.ny = 0.0f, v.nz = -1.0f;
            }
            v.u = WaterSplashCoordinate((v.x - focusX) / 1000.0f);
            v.v = WaterSplashCoordinate((v.y - focusY) / 1000.0f);
            const float alpha = std::clamp(CellDepth(g, at) * 100.0f, 0.0f, 255.0f);
            v.colour = uint32_t(alpha) << 24 | 0x00FFFFFFu;
        }
}

int32_t WriteWaterMeshIndices(int32_t rows, int32_t columns, uint16_t* out) {
    const int32_t R = rows + 1, W = columns + 1;
    int32_t n = 0;
    for (int32_t b = 0; b < R; b += 8) {
        const int32_t band = std::min(9, R - b);
        for (int32_t j = 0; j < columns; ++j) {
            out[n++] = uint16_t(b * W + j);
            for (int32_t k = 0; k < band; ++k) {
                out[n++] = uint16_t((b + k) * W + j);
                out[n++] = uint16_t((b + k) * W + j + 1);
            }
            out[n++] = uint16_t((b + band - 1) * W + j + 1);
        }
    }
    return n;
}

void BuildWaterMeshGeometry(WaterMeshNode& node, float focusX, float focusY) {
    WaterGrid* g = node.grid;
    if (node.removalCountdown != 0 || !g || g->touched != 0 || !node.geometry || !node.geometry->ring) return;
    WaterMeshGeometry& geometry = *node.geometry;
    if (geometry.vertexCount <= 0 || geometry.vertexCount > kWaterMeshMaxVertices) return;
    // The ring is this node's alone, so the vertices go straight into its slot with the dynamic geometry lock held
    // only to take and give back the slot: parallel builds of other meshes meet only there (a copy from scratch
    // under the lock made the workers queue on it).
    const bool write = g->enabled.load(std::memory_order_relaxed) != 0;
    if (write && (int64_t(g->rows + 1) * (g->cols + 1) != geometry.vertexCount ||
                  geometry.ring->vertexCount < geometry.vertexCount ||
                  geometry.ring->stride != int32_t(sizeof(WaterMeshVertex))))
        return;
    const bool indices = node.indexRebuildCount > 0;
    void* vertexLock = nullptr;
    void* indexLock = nullptr;
    if (!OpenDynamicMeshBuffers(geometry.ring, &vertexLock, indices ? &indexLock : nullptr)) return;
    if (indices && indexLock) {
        WriteWaterMeshIndices(node.rows, node.columns, static_cast<uint16_t*>(indexLock));
        --node.indexRebuildCount;
    }
    if (write && vertexLock) {
        auto* out = static_cast<WaterMeshVertex*>(vertexLock);
        WriteWaterMeshVertices(*g, focusX, focusY, out);
        float lo = out[0].z, hi = out[0].z;
        for (int32_t k = 1; k < geometry.vertexCount; ++k) lo = std::min(lo, out[k].z), hi = std::max(hi, out[k].z);
        geometry.writtenZ[0] = lo, geometry.writtenZ[1] = hi;
        geometry.written = 1;
    }
    CloseDynamicMeshBuffers(geometry.ring);
}
