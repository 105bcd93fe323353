#pragma once
// World decals: a table of at most 50 decal materials (filled from the act's map materials); requests from any
// game system are queued, projected once onto the target model instance's mesh, clipped to the decal's box and
// kept in model space in the material's fixed vertex and index arrays, grouped by model instance. Every frame
// the decals fade, the dead ones go, and the rest are drawn with their instance's world matrix. Main thread.
#include <cstdint>

#include "app/core/maths.h"

struct ZWMapMaterial;
struct GameRayHit;
class ZWMap;

constexpr int kMaxWorldMaterials = 50;
constexpr int kDecalKinds = 5;
constexpr int kDecalCapacity = 100;
constexpr int kDecalVertexCapacity = 1000;
constexpr int kDecalIndexCapacity = 5000;
constexpr int kDecalQueueSize = 100;
constexpr int kDecalScratch = 10000;
constexpr int kDecalVariants = 5;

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
    // The template's variants: the first variantCount (0..5) ids are valid.
    int32_t variantCount;
    int32_t variantIds[kDecalVariants];
    int32_t timesShown;  // draws of its decals with a texture (one a model a pass) since the count was taken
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
// Loads the textures the materials name that are not loaded yet (with the map, before its decals are placed);
// how many it loaded.
int LoadWorldMaterialTextures(ZWMap& map);
void ClearWorldMaterials();
int AddWorldMaterial(const ZWMapMaterial& record);
int32_t WorldMaterialCount();
WorldMaterial* GetWorldMaterial(int i);
// Appends a request; its byte offset in the queue, or -1 when the queue is full (callers check first).
int32_t QueueStaticBatchEntry(const Vec4& up, const Vec4& normal, const Vec4& centre, float scale, int32_t material,
                              int32_t kind, int32_t handle, uint32_t spare, int32_t modelSpace, int32_t oneFrame,
                              int32_t mapIndex);
int32_t QueuedDecalRequests();
// A decal of the material (kind, size as its scale) at a physics ray's hit on content or world geometry, on the hit's
// model instance, facing along the hit normal and turned about it by a random angle. 1 when queued; 0 for material
// -1 (or outside the table), a hit without a model instance or a usable normal, or a full queue.
int PlaceDecalAtHit(int material, int32_t kind, float size, const GameRayHit& hit);
void UpdateWorldDecals();
void RenderWorldDecals(uint32_t glass);
// The world material table's overlay items of one key: its decals of that glass flag, as RenderWorldDecals
// draws them. The water's refraction view draws key 0 into its g-buffer and key 1 after its glass.
inline void RenderWorldMaterialOverlays(uint32_t key) { RenderWorldDecals(key); }
void RemoveDecalsOfModel(int32_t handle);
void RemoveMapDecal(int32_t material, int32_t mapIndex, int32_t keep);

// What the editor link's decal editing last selected: the material index FindWorldMaterialById gave,
// the variant id and the key (a decal's map index) of the decal being edited.
struct DecalEditSelection {
    int32_t currentMaterial;
    int32_t selectedVariant;
    int32_t currentKey;
};
extern DecalEditSelection g_DecalEditSelection;

// Lookups and edits of the material table. A material index outside the table (the -1 of a failed
// lookup) answers -1 or changes nothing.
int32_t FindWorldMaterialById(int32_t id);
// The position of the selected variant id among the current material's valid ids; -1 when none.
int32_t FindMaterialVariantIndex();
// The model instance of the current material's first decal with the current key; -1 when none.
int32_t GetCurrentDecalInstance();
// The life of that material's first decal with the current key.
void SetCurrentDecalLife(int32_t material, float life);
// One more than the largest key of the table; 0 when no decal has a key of 0 or more.
int32_t NextFreeDecalKey();
// Every key above the removed one is lowered by 1.
void CloseDecalKeyGap(int32_t removed);
// Every material keeps its arrays; its vertex, index, decal and range counts drop to 0.
void ClearAllWorldMaterialDecals();
// Play starts anew over the same materials: the decals of no map record (blood, impacts, previews) go, the map's
// own decals stay on the models the region build laid them on (they go with their region), and the textures are
// resolved again.
void KeepMapDecalsOnly();
// 1 when the table holds exactly these map materials, in this order (ids and names).
int WorldMaterialsAre(const ZWMapMaterial* records, int count);
// The surface pick of a decal on its model: a ray in the model's space from point (backed off 10 units against
// the direction) along the direction, against the triangles of every part of the instance, both faces; the
// nearest hit within 100000 units. On a hit point becomes the hit, direction the normalised mean of the
// triangle's vertex normals and up the normalised direction from its second vertex to its first; 1. Otherwise
// 0 and nothing changes.
int FitDecalToModel(int32_t handle, Vec4& point, Vec4& direction, Vec4* up);

// The decal projection's work buffers for one model part: an inside and a crossing triangle list
// over a pool of points, each point a position and a companion value of three floats.
struct DecalProjectionBuffers {
    int32_t remap[kDecalScratch];
    uint8_t seen[kDecalScratch];
    int32_t insidePointCount;
    int32_t insideIndexCount;
    uint32_t insideIndices[kDecalScratch];
    float insidePositions[kDecalScratch][3];
    float insideValues[kDecalScratch][3];
    int32_t poolPointCount;
    int32_t crossingIndexCount;
    uint32_t crossingIndices[kDecalScratch];
    float poolPositions[kDecalScratch][3];
    float poolValues[kDecalScratch][3];
};
// The inside list gets its own points, each once, in the order of first use; the pool stays.
void CompactInsideTriangleList(DecalProjectionBuffers& b);
// The pool shrinks to the points of the crossing list, in the order of first use, and the list
// indexes them. The points are gathered into a scratch area of their own, so a pool of any size
// up to the buffers' capacity is compacted in place.
void CompactCrossingTriangleList(DecalProjectionBuffers& b);
int InitWorldDecals();
void FreeDecalScratch();
