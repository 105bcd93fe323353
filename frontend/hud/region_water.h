#pragma once
// One water level per region of the current area, settling through the openings of the region edges so that a
// flooded room fills its neighbours over time. Regions with a simulated water grid take their level from the grid
// and hand their change back to it. Heights in centimetres, gravity 980. Main thread.
#include <cstdint>
#include <vector>

class QenWaterGridManager;
class ZWMap;

// Opening flag word: bit 0x2 open, 0x1 outflow, bits 16..19 the kind (0, 1, 2, 4 or 11).
constexpr uint32_t kOpeningOutflow = 0x1, kOpeningOpen = 0x2;
constexpr uint32_t OpeningKind(uint32_t flags) { return (flags >> 16) & 0xF; }
constexpr uint32_t MakeOpeningFlags(uint32_t kind, uint32_t bits) { return (kind << 16) | bits; }

// The water fields of an edge description: its lower edge is at -bottom.
struct RegionOpening {
    uint32_t flags = 0;
    float bottom = 0.0f;
    float radius = 0.0f;
    float topOffset = 0.0f;
    uint32_t linkedRegions[4] = {};  // kind 11: region uids (rectangle uids of the regions)
};

struct RegionWaterLevel {
    float level;
    float area;
    float floor;
    int32_t coupled;
    int32_t tag;
};
static_assert(sizeof(RegionWaterLevel) == 20);

struct RegionWaterTable {
    std::vector<RegionWaterLevel> records;
    std::vector<std::vector<RegionOpening>> openings;  // per region, in list order
    const ZWMap* map = nullptr;
    int32_t traceRegion = -1;
};
RegionWaterTable& GameRegionWater();

// The region's openings from the map's edge descriptions; null (no openings) until the map carries them.
extern int (*g_RegionOpeningSource)(const ZWMap& map, int region, std::vector<RegionOpening>& out);
// The region index of a region uid for kind-11 openings (-1 when none).
extern int (*g_RegionOfUid)(const ZWMap& map, uint32_t uid);

// The map's openings of a region: the water-source records its region lists (68 bytes each), with the flag word
// the water's items read (open = enabled, outflow = the variant bit, the kind in bits 16..19); bottom the
// record's z, the radius its radius float (100 unless in (0, 1e6), as the water reads it), the top offset its
// position's fourth float, the linked region uids of kind 11 its vector's four words. Records whose position is
// not finite are left out. Returns the count.
int MapRegionOpenings(const ZWMap& map, int region, std::vector<RegionOpening>& out);
// The region of the rectangle that carries the uid, -1 for none.
int MapRegionOfRectUid(const ZWMap& map, uint32_t uid);

// Builds the table from the map's current area: records from the rectangles, openings from the source, then 30
// settling steps of 0.1 s.
void BuildRegionWaterLevels(RegionWaterTable& table, ZWMap* map);
// The same from prepared records and openings (the map's own build uses it after reading them).
void BuildRegionWaterLevels(RegionWaterTable& table, std::vector<RegionWaterLevel> records,
                            std::vector<std::vector<RegionOpening>> openings);
// One flow step. With grids, a coupled region first takes its level from its grids and then hands them the
// step's change and its new level; without, coupled regions keep their own level.
void StepRegionWaterLevels(RegionWaterTable& table, float seconds, QenWaterGridManager* grids = nullptr);
// The game's step of a water frame, between the wait for the water's jobs and their next start: the records'
// heights are taken from the grids' volumes, every region is coupled exactly while the water holds grids for it,
// then one step of the frame's time with the grids (nothing when the time is 0). Under WaterGridLock.
void UpdateRegionWaterLevels(RegionWaterTable& table, QenWaterGridManager& grids, float seconds);
void SizeRegionOpening(RegionWaterTable& table, int region, int opening, float top, float seconds);
float GetRegionWaterLevel(const RegionWaterTable& table, int region);
void SetRegionWaterLevel(RegionWaterTable& table, int region, float level);
void SetRegionWaterLevelByTag(RegionWaterTable& table, int32_t tag, float level);
int IsRegionWaterCoupled(const RegionWaterTable& table, int region);
void SetRegionWaterCoupled(RegionWaterTable& table, int region, int on);
int32_t GetRegionWaterTag(const RegionWaterTable* table, int region);
void FreeRegionWaterLevels(RegionWaterTable& table);
void ResetRegionWaterLevels(RegionWaterTable& table);
