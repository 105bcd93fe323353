#pragma once
// A wall model for the decal tests and bench: an n x n grid of quads in the plane y = 0 over x, z in [0, size],
// facing -y, as a triangle list in one part.
#include <cstdint>
#include <vector>

#include "world/streaming/streaming_model_services.h"

struct WallMesh {
    std::vector<float> positions, normals;
    std::vector<uint16_t> indices;
    StreamingMeshPart part = {};

    void Build(int n, float size, int materialKind = 0) {
        positions.clear(), normals.clear(), indices.clear();
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                positions.insert(positions.end(), {size * float(i) / float(n), 0.0f, size * float(j) / float(n)});
                normals.insert(normals.end(), {0.0f, -1.0f, 0.0f});
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        part = {0, int32_t(positions.size() / 3), 0, int32_t(indices.size()), materialKind, 0};
    }
    void Fill(StreamingMesh& out) const {
        out = {positions.data(), normals.data(), indices.data(), int32_t(positions.size() / 3), int32_t(indices.size()),
               &part, 1};
    }
};

// The same wall as separate triangles, three vertices each: n triangles, 3n vertices and 3n indices.
inline void BuildTriangleSoupWall(WallMesh& w, int triangles, float size) {
    w.positions.clear(), w.normals.clear(), w.indices.clear();
    int cells = 1;
    while (2 * cells * cells < triangles) ++cells;
    float step = size / float(cells);
    for (int t = 0; t < triangles; ++t) {
        int cell = t / 2, i = cell % cells, j = cell / cells;
        float x0 = step * float(i), z0 = step * float(j);
        const float pts[2][3][2] = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
        for (int k = 0; k < 3; ++k) {
            w.positions.insert(w.positions.end(), {x0 + step * pts[t & 1][k][0], 0.0f, z0 + step * pts[t & 1][k][1]});
            w.normals.insert(w.normals.end(), {0.0f, -1.0f, 0.0f});
            w.indices.push_back(uint16_t(w.indices.size()));
        }
    }
    w.part = {0, int32_t(w.positions.size() / 3), 0, int32_t(w.indices.size()), 0, 0};
}
