#pragma once
// A 100 x 100 grid piece of 8 x 8 cells (81 vertices) as one mesher asset part, the tile the mesher benches build
// from: a floor lies in x-y facing +z; a wall stands in x-z facing -y (its asset's front, as packfile wall pieces
// do) or, with facesMinusY false, +y.
#include <cstdint>
#include <vector>

#include "world/streaming/mesher.h"

struct BenchGridPiece {
    std::vector<ZWMesherAssetPart> parts;
    std::vector<ZWMesherVertex> vertices;
    std::vector<uint16_t> indices;
};

inline BenchGridPiece MakeBenchGridPiece(bool wall, bool facesMinusY, int32_t texture) {
    BenchGridPiece a;
    const int n = 8;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            ZWMesherVertex v = {};
            const float u = 100.0f * float(i) / n, w = 100.0f * float(j) / n;
            if (wall && facesMinusY) v.position[0] = u, v.position[2] = w, v.normal[1] = -1;
            else if (wall) v.position[0] = w, v.position[2] = u, v.normal[1] = 1;
            else v.position[0] = u, v.position[1] = w, v.normal[2] = 1;
            v.uv[0] = u * 0.01f, v.uv[1] = w * 0.01f;
            a.vertices.push_back(v);
        }
    // One strip over the rows, joined by degenerate triangles that keep the winding.
    for (int j = 0; j < n; ++j) {
        if (!a.indices.empty()) {
            const bool odd = a.indices.size() & 1u;
            a.indices.push_back(a.indices.back());
            a.indices.push_back(uint16_t(j * (n + 1)));
            if (odd) a.indices.push_back(uint16_t(j * (n + 1)));
        }
        for (int i = 0; i <= n; ++i) {
            a.indices.push_back(uint16_t(j * (n + 1) + i));
            a.indices.push_back(uint16_t((j + 1) * (n + 1) + i));
        }
    }
    ZWMesherAssetPart p = {};
    p.vertexCount = int32_t(a.vertices.size());
    p.indexCount = int32_t(a.indices.size());
    p.formatFlags = 0x7;
    p.textures[0] = texture;
    a.parts.push_back(p);
    return a;
}
