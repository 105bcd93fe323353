#pragma once
// The water grids of one region, cut out of its rectangles when the region becomes active: a
// candidate per floor rectangle (capped by the ceilings above it), split to the cell budget,
// neighbouring candidates merged, and a grid per merged rectangle. Inner joins of the region's
// rectangles are seams (their faces pass water); doors and windows to other regions are openings.
// A flooded region (level marker 1e6) makes flat grids. The shape is gathered from the map by
// GatherWaterRegionShape so that the cutting itself works on plain values.
#include <cstdint>
#include <memory>
#include <vector>

#include "water/water_grid.h"

class ZWMap;

constexpr uint32_t kWaterGridCellBudget = 1200;
constexpr int kWaterMaxSeams = 4096;
constexpr int kWaterMaxGrids = 256;
constexpr int kWaterMaxCandidates = 4096;
constexpr float kWaterLargeArea = 2.5e7f;
constexpr float kWaterFloodedMarker = 1e6f;
constexpr float kWaterItemReach = 1200.0f;
constexpr uint32_t kWaterLevelMarkerFlag = 0x40000;
// Rectangle coordinates and heights beyond this many units are refused with a message.
constexpr float kWaterMaxExtent = 1e6f;

struct WaterShapeRect {
    float minX, maxX, minY, maxY;
    float floor;  // upward height of its base
    float top;    // upward height of its top
    uint32_t flags;
};

struct WaterShapeItem {
    float x, y, z;
    uint32_t contentFlags;
    float markerValue;  // read when contentFlags holds kWaterLevelMarkerFlag
};

struct WaterRegionShape {
    std::vector<WaterShapeRect> rects;
    std::vector<WaterSeam> seams;
    std::vector<WaterOpening> openings;
    std::vector<WaterShapeItem> items;
};

struct WaterRegionGrids {
    int made = 0;  // 0: the region has no area, no record is made
    int flooded = 0;
    int large = 0;
    float level = 0.0f;  // the region's level after the markers
    float lowestFloor = 0.0f, highestTop = 0.0f;  // of the candidates
    float regionFloor = 0.0f;                      // the lowest base of the region's water rectangles
    std::vector<WaterOpening> openings;
    std::vector<std::unique_ptr<WaterGrid>> grids;
    int failedGrids = 0;  // grids whose buffers could not be had
};

// Cuts the grids of a region; level is the region's entry in the water table, recordExisted
// whether a record of the region was there before. gridRoom limits the grids made.
WaterRegionGrids BuildRegionWaterGrids(const WaterRegionShape& shape, float level, int recordExisted,
                                       int gridRoom = kWaterMaxGrids);

// Merges entries first .. count - 1 of equal floor and top that share a whole edge while the
// union stays within the budget; the result is written back from first, count updated.
void MergeWaterGridCandidates(WaterMergeEntry* entries, int first, int& count, uint32_t budget);

// The shape of region r from the map's current area: rectangles, seams of inner joins, openings
// of door and window edges to other regions, and content items.
WaterRegionShape GatherWaterRegionShape(ZWMap& map, int region);

// The water's lines told once a game: true the first time one is asked for since the last game's end, which
// forgets them (ForgetWaterToldLines, the water's shut-down step). Any thread.
enum WaterToldLine {
    kToldRectBeyondBound, kToldGridFailure, kToldIndexCellFull, kToldSurfacesDrawn, kToldWindowsFogged, kToldArcShock,
    kToldViewModels, kWaterToldLineCount
};
bool TellWaterLineOnce(WaterToldLine line);
bool WaterLineTold(WaterToldLine line);
void ForgetWaterToldLines();
