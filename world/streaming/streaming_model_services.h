#pragma once
// What the streaming layer's visuals (decals, scanner beams, editor hiding) use of the model runtime and the
// volumetric lights, which sit above it; filled by the model layer at start-up. Null entries do nothing and
// answer 0.
#include <cstdint>

#include "app/core/maths.h"

struct StreamingMeshPart {
    int32_t firstVertex, vertexCount;
    int32_t firstIndex, indexCount;
    int32_t materialKind;
    int32_t strip;  // 1: the indices form a strip, 0 a list
};

// A model's geometry in model space: positions and normals three floats per vertex, 16-bit indices.
struct StreamingMesh {
    const float* positions;
    const float* normals;
    const uint16_t* indices;
    int32_t vertexCount, indexCount;
    const StreamingMeshPart* parts;
    int32_t partCount;
};

// One indexed draw of a decal range over a material's vertices.
struct StreamingDecalDraw {
    const void* vertices;  // DecalVertex records, 60 bytes each
    int32_t vertexCount;
    const uint16_t* indices;
    int32_t indexCount;
    const int32_t* textures;  // three texture handles
    Matrix4 world;
    int32_t glass;
};

struct StreamingModelServicesTable {
    int (*isAlive)(int32_t handle);
    int (*isHidden)(int32_t handle);
    int (*setHidden)(int32_t handle, int on);
    uint32_t (*getFlags)(int32_t handle);
    int (*getMatrix)(int32_t handle, Matrix4& out);
    int (*getWorldCentre)(int32_t handle, Vec4& out);
    int (*getAxes)(int32_t handle, Vec4& forward, Vec4& up);
    // The model's geometry; valid until the next call. 0 without vertex and index data.
    int (*getMesh)(int32_t handle, StreamingMesh& out);
    void (*drawDecals)(const StreamingDecalDraw& draw);
    // A dynamic buffer ring (the model runtime's ModelDynamicMesh): release its buffers; forget its slots
    // without releasing them and take new vertex and index counts.
    void (*releaseDynamicRing)(void* ring);
    void (*forgetDynamicRing)(void* ring, int32_t vertices, int32_t indices);
};
extern StreamingModelServicesTable g_StreamingModelServices;
