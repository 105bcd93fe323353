#pragma once
// The map items that drive a region's water: the region's water-source records read as items
// (kind in flag bits 16..19, enabled by bit 1, the variant by bit 0), and their effect on a grid.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

class ZWMap;
struct ZWWaterSource;
struct WaterGrid;
class QenWaterGridManager;

struct WaterMapItem {
    float x = 0.0f, y = 0.0f, z = 0.0f;  // z down
    float radius = 0.0f;
    float timer = 0.0f;
    uint32_t flags = 0;
    float dirX = 0.0f, dirY = 0.0f, dirZ = 0.0f;
    float param = 0.0f;
    float scale = 1.0f;
    const ZWWaterSource* source = nullptr;
    int Kind() const { return int((flags >> 16) & 0xFu); }
};

// The water-source words an item reads: flags the eleventh word; the radius the float of the
// fifth word (100 when 0), the timer the float of the tenth.
uint32_t WaterItemFlags(const ZWWaterSource& s);
WaterMapItem MakeWaterMapItem(const ZWWaterSource& s);
std::vector<WaterMapItem> GatherWaterMapItems(ZWMap& map, int region);

// The game's items beyond the region's own; 0 when there is none at the index (the powers fill
// the source; until then it hands out none).
extern int (*GetGameWaterItem)(int index, float negatedPlayerDepth, WaterMapItem& out);
// After them, the blast fields' spray particles as currents: item index, 0 beyond the last (the explosions fill the
// source; until then there are none).
extern int (*GetBlastWaterItem)(int index, WaterMapItem& out);

// The current of the grid's force points at a point (z down): each point within a force point's radius takes its
// velocity scaled by 1 - distance / radius; the contributions add up. Zero for a point that is not finite.
Vec3 SampleWaterCurrentVelocity(const WaterGrid& g, const Vec3& point);

// Applies one enabled item to one grid; the volume it added (negative for a drain).
float ApplyWaterMapItem(WaterGrid& g, const WaterMapItem& item, QenWaterGridManager& m);
