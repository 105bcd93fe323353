#pragma once
// The climb boxes of the built regions: each built collision piece that climbing may use leaves its box (centre,
// half extents, region) here as its region is made. Game units. Any thread (region builds run on workers).
#include "app/core/maths.h"

struct ClimbBox {
    Vec3 centre;
    Vec3 halfExtents;
    int region;
};

constexpr int kMaxClimbBoxes = 8192;

// Stores the box given by its corners; a box already held for the region is kept once, and one past
// kMaxClimbBoxes is dropped (counted).
void RegisterClimbBox(const Vec3& min, const Vec3& max, int region);
int ClimbBoxCount();
int DroppedClimbBoxCount();
// The box at i, false when i is out of range.
bool GetClimbBox(int i, ClimbBox& out);
// The boxes of a region, up to max; returns how many were written.
int GetRegionClimbBoxes(int region, ClimbBox* out, int max);
void ClearClimbBoxes();
