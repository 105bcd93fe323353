#pragma once
// Electric arcs: branching bolts grown from a start towards an end point by the renderer's bolt generator (its
// segment pool and free stack are the arcs' 4096 segments), aged and faded each update, their split branches
// flickering at random, and rebuilt every update into one triangle strip of camera-facing ribbons drawn
// additively. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "render/batch/bolt_generator.h"

constexpr int32_t kArcTypeSlots = 16;
constexpr int32_t kArcBolts = 256;
constexpr int32_t kArcSegments = kBoltSegmentPool;
constexpr int32_t kArcVertices = 24570;
static_assert(kArcSegments == 4096);

struct ArcType {
    float stepMin, stepMax, splitChance, jitter, lengthMin, lengthMax, splitRatioMin, splitRatioMax;
    float widthMin, widthMax, lifeMin, lifeMax, aimMin, aimMax;
    uint32_t colour;
    float firstBranchChance, secondBranchChance, unread, reach;
};
static_assert(sizeof(ArcType) == 19 * 4);

struct ArcBolt {
    int32_t active;
    int32_t root;
    int32_t type;
    float life, age;
    uint32_t colour;
    uint32_t unread;
    float scale;
    float centre[3];
    float size;  // the bounding box's diagonal
};

// The segments are the bolt generator's: used, parent, children, child count, width scale, position.
using ArcSegment = BoltSegment;

struct ArcVertex {
    float x, y, z;
    float across;  // +1 one edge of the ribbon, -1 the other
    uint32_t colour;
};
static_assert(sizeof(ArcVertex) == 20);

struct ArcTables {
    ArcType types[kArcTypeSlots];
    int32_t typeCount;
    ArcBolt bolts[kArcBolts];
    ArcVertex* vertices;
    int32_t vertexCount;
};
extern ArcTables Arcs;

void InitArcs();
int32_t CreateArcBolt(int32_t type, float scale, const Vec3& start, const Vec3& end);
int UpdateArcs();
void RenderArcs();

int32_t AllocArcBolt();
void FreeArcBolt(int32_t index);
ArcBolt* GetArcBolt(int32_t index);
int IsArcBoltActive(int32_t index);
ArcType* GetArcType(int32_t index);
int32_t AllocArcSegment();
void FreeArcSegmentTree(int32_t index);
int32_t GetUsedArcSegmentCount();
// 1 done, 0 when the strip is full or the tree is broken.
int BuildArcQuads(int32_t segment, ArcBolt& bolt, Vec3& boxMin, Vec3& boxMax);
void ResetArcShader();
