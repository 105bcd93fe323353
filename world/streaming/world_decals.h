#pragma once
// World decals: a table of at most 50 decal materials (filled from the act's map materials); requests from any
// game system are queued, projected once onto the target model instance's mesh, clipped to the decal's box and
// kept in model space in the material's fixed vertex and index arrays, grouped by model instance. Every frame
// the decals fade, the dead ones go, and the rest are drawn with their instance's world matrix. Main thread.
#include <cstdint>

#include "app/core/maths.h"

struct ZWMapMaterial;

constexpr int kMaxWorldMaterials = 50;
constexpr int kDecalKinds = 5;
constexpr int kDecalCapacity = 100;
constexpr int kDecalVertexCapacity = 1000;
constexpr int kDecalIndexCapacity = 5000;
constexpr int kDecalQueueSize = 100;
constexpr int kDecalScratch = 10000;

struct DecalVertex {
    float position[3];
    float normal[4];
    float tangent[3];
    float tangentSign;
    float u, v;
    float fade1, fade2;
};
static_assert(sizeof(DecalVertex) == 60);

struct DecalEntry {
    int32_t firstIndex, indexCount, firstVertex, vertexCount;
    float life, fade2, fade1;
    int32_t handle;
    int32_t mapIndex;
    int32_t oneFrame;
    Vec4 centre;
};
static_assert(sizeof(DecalEntry) == 56);

struct DecalRange {
    int32_t handle, firstIndex, indexCount;
};

struct WorldMaterial {
    char name[32];
    uint32_t id;
    int32_t textures[3];
    int32_t textureRefs[3];
    uint32_t resolved[3];
    DecalVertex* vertices;
    uint16_t* indices;
    int32_t vertexCount, indexCount;
    DecalEntry* decals;
    int32_t decalCount;
    DecalRange* ranges;
    int32_t rangeCount;
    int32_t decalCapacity, vertexCapacity, indexCapacity;
    uint32_t level;
    float extents[kDecalKinds][4];
    float uRange[kDecalKinds][2], vRange[kDecalKinds][2];
    uint32_t valueE[kDecalKinds];
    float fadeRates[3];
    uint32_t glass;
};

struct DecalRequest {
    int32_t material;
    int32_t kind;
    int32_t handle;
    uint32_t spare;
    Vec4 centre, normal, up;
    int32_t modelSpace;
    float scale;
    int32_t mapIndex;
    int32_t oneFrame;
};

int FindWorldMaterial(const char* name);
void ClearWorldMaterials();
int AddWorldMaterial(const ZWMapMaterial& record);
int32_t WorldMaterialCount();
WorldMaterial* GetWorldMaterial(int i);
// Appends a request; its byte offset in the queue, or -1 when the queue is full (callers check first).
int32_t QueueStaticBatchEntry(const Vec4& up, const Vec4& normal, const Vec4& centre, float scale, int32_t material,
                              int32_t kind, int32_t handle, uint32_t spare, int32_t modelSpace, int32_t oneFrame,
                              int32_t mapIndex);
int32_t QueuedDecalRequests();
void UpdateWorldDecals();
void RenderWorldDecals(uint32_t glass);
void RemoveDecalsOfModel(int32_t handle);
void RemoveMapDecal(int32_t material, int32_t mapIndex, int32_t keep);
void ShiftMapDecalIndices(int32_t removed);
int32_t NextFreeMapDecalIndex();
int32_t GetMapDecalModel(int32_t mapIndex);
void SetMapDecalLife(int32_t mapIndex, float life);
void ClearAllDecals();
int InitWorldDecals();
void FreeDecalScratch();
// The texture handle of a map texture reference (asset group << 16 | entry), 0 while not loaded; null: none load.
extern int32_t (*g_DecalTextureResolver)(int32_t reference);
