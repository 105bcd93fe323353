#pragma once
// The region lists the game update keeps: the active regions (the loaded regions of the current area, at most 15,
// refreshed at the start of the AI update) and the two viewpoint region lists (the regions the views stand in,
// refreshed with the view each update). Each list is written whole and copied under its own lock, so any thread
// may read it; the game flow cannot see the map, so the writers are the subsystems that can.
#include <cstdint>

constexpr int kGameActiveRegions = 15;
constexpr int kViewpointRegionLists = 2;
constexpr int kMaxViewpointRegions = 16;

// The list becomes the first min(n, 15) regions given.
void SetActiveRegions(const int32_t* regions, int n);
// Copies up to max indices; the number copied.
int GetActiveRegions(int32_t* out, int max);

// List 0 is the main view's, list 1 the secondary views'; an unknown list changes nothing.
void SetViewpointRegions(int list, const int32_t* regions, int n);
// Up to n distinct regions of both lists, list 0's first; the count.
int GetViewpointRegions(int32_t* out, int n);

// Both kinds emptied (the play-session reset and the tests).
void ClearRegionLists();
