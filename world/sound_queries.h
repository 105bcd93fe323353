#pragma once
// The map's sound queries: the sound system asks what lies between a sound and the listener. It
// fills a transmission record with the two points (and the region of the sound, for the local
// query); the physics layer casts through its world and writes the obstacles, in order along the
// way from B to A. Without the physics hooks nothing is cast and the record keeps its count.
#include <cstdint>

#include "app/core/maths.h"

constexpr int kMaxSoundObstacles = 10;

// Obstacle kinds: 1 an edge (or a plain static surface), 2 a door or window part, 3 and 4 a
// rectangle, 5 a content item, 6 a connected content item.
enum SoundObstacleKind : int32_t {
    kSoundObstacleEdge = 1,
    kSoundObstacleDoor = 2,
    kSoundObstacleRect = 3,
    kSoundObstacleRectB = 4,
    kSoundObstacleContent = 5,
    kSoundObstacleConnected = 6,
};

struct SoundTransmissionObstacle {
    int32_t id;
    int32_t kind;
    float startDistanceSquared;  // from the ray's start (point B) to the hit
    float endDistanceSquared;    // from the hit to the ray's end (point A)
};

struct SoundTransmissionRecord {
    Vec4 pointA;     // game units
    int32_t region;  // the local query keeps to this region
    Vec4 pointB;
    int32_t count;   // 0..10
    SoundTransmissionObstacle obstacles[kMaxSoundObstacles];
};

struct ZWSoundQueryHooks {
    void (*transmission)(SoundTransmissionRecord* record);
    void (*localTransmission)(SoundTransmissionRecord* record);
};
extern ZWSoundQueryHooks g_ZWSoundQueryHooks;

// local non-zero: only obstacles of the record's region, up to the first of another region.
// 1 when a cast was asked for.
int ZWQuerySoundTransmission(SoundTransmissionRecord& record, int local);

// The sound system's path query: the caller fills source, range, region (the listener's) and listener;
// the map fills the obstacles in path order, each an index of the current area's records by kind (1 an
// edge with both its assets, 2 an edge with its door or window asset alone, 3 and 4 a rectangle's first
// and second asset, 5 a content item, 6 a connected item) with its squared distances to the listener and
// to the source, and, for the portal path, the region reached (-1 none).
struct SoundPathObstacle {
    int32_t index;
    int32_t kind;
    float listenerDistanceSquared;
    float sourceDistanceSquared;
};
struct SoundPathQuery {
    Vec4 source;
    float range;
    int32_t region;
    Vec4 listener;
    int32_t count;
    int32_t reachedRegion;
    SoundPathObstacle obstacles[kMaxSoundObstacles];
};

// The edge of the current area whose door has a leaf showing the model; -1 when none.
int ZWFindEdgeOfDoorModel(class ZWMap& map, uint32_t model);
