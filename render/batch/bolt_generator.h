#pragma once
// Electric bolts: a tree of segments grown at random from a start segment. Each step takes a segment length
// from the bolt's style, wanders off the current direction, may split into two branches sharing the remaining
// length, and while the pull flag is set bends towards the target until one branch reaches it. Main thread.
#include <cstdint>

#include "app/core/maths.h"

struct RandomGenerator;

constexpr int32_t kBoltSegmentPool = 4096;
constexpr int32_t kBoltTypes = 16;
constexpr int32_t kBoltStyles = 16;
constexpr int32_t kBoltStyleFloats = 19;

struct BoltSegment {
    int32_t active;
    int32_t parent;
    int32_t children[2];  // -1 none
    int32_t childCount;
    float intensity;
    Vec4 end;
};

// The style's floats in order of position; the rest of the 19 belong to the bolt effect's drawing.
enum BoltStyleField : int32_t {
    kBoltLengthMin = 0, kBoltLengthMax, kBoltSplitChance, kBoltWander, kBoltSplitRatioMin, kBoltSplitRatioMax,
    kBoltPullMin, kBoltPullMax,
};

struct BoltEffectTablesRecord {
    BoltSegment segments[kBoltSegmentPool];
    int32_t freeStack[kBoltSegmentPool];
    int32_t freeCount = 0;
    int32_t typeStyle[kBoltTypes] = {};
    float styles[kBoltStyles][kBoltStyleFloats] = {};
    Vec4 target = {0, 0, 0, 0};
    int32_t pull = 0;  // 1 while the bolt should bend towards the target
};
extern BoltEffectTablesRecord BoltEffectTables;

// The generator bolts draw from: the program's shared one while null, else the owner's own (the electrified
// water hands its generator while it grows and updates its bolts, so that a replay grows the same bolts whatever
// other threads draw from the shared one).
extern RandomGenerator* BoltRandom;
// A fraction in [0, 1) from BoltRandom, or from the shared generator while it is null.
float BoltRandomFloat();

// Every segment free, none active.
void ResetBoltSegments();
// Takes a free segment (-1 when none) and makes it a root at the point.
int32_t StartBoltSegment(const Vec3& point, float intensity);

// 1 when the branch is complete, 0 when the segment pool ran out (the tree stays as grown so far).
int GenerateBoltBranch(const Vec3& direction, int32_t segment, float length, int32_t type, Vec3& boxMin,
                       Vec3& boxMax);
