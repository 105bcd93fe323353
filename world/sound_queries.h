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
