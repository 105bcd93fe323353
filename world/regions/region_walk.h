#pragma once
// Walks over regions through doors and vertical openings, and door routes between regions.
#include <cstdint>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "world/regions/region_services.h"

class ZWMap;

struct ZWRegionWalkEntry {
    int32_t region;
    float distance;  // squared, from the reference point to the door or opening crossed
    uint32_t seedFlag;
    uint32_t door;  // door record + 1 through which the region was reached, 0 seeds and openings
    uint32_t depth;
};
static_assert(sizeof(ZWRegionWalkEntry) == 20);

constexpr uint32_t kZWWalkPassableDepth = 0x1;
constexpr uint32_t kZWWalkClosedWithinDistance = 0x2;
constexpr uint32_t kZWWalkDistances = 0x4;
constexpr uint32_t kZWWalkNoClosedDoors = 0x8;
constexpr int kZWWalkMaxEntries = 47;

struct ZWRegionWalkRequest {
    ZWRegionWalkEntry seeds[48];
    Vec3 reference;
    uint32_t seedCount;
    uint32_t flags;
    float maxDistance;
    uint32_t maxDepth;
    uint32_t maxPassableDepth;
};

struct ZWRegionWalkList {
    ZWRegionWalkEntry entries[48];
    uint32_t count;
};

struct ZWRegionWalkStep {
    int32_t region;
    int32_t entryEdge;
    int32_t verticalOrigin;
    uint32_t depth;
    float distance;
    uint32_t seedFlag;
    uint32_t door;
};

void GatherConnectedRegions(ZWMap& map, const ZWRegionWalkRequest& request, ZWRegionWalkList& list);
// The regions one link away from a region (depth 1 of the walk, whatever the doors' states).
void GatherNeighbourRegions(ZWMap& map, int32_t region, ZWRegionWalkList& list);
void WalkRegions(ZWMap& map, const ZWRegionWalkRequest& request, const ZWRegionWalkStep& step, ZWRegionWalkList& list);

// Route query of the HUD map. mode: 0 doors the player opens, 1 any usable door, 2 also refused doors.
struct ZWRegionRouteQuery {
    int32_t fromRegion;
    int32_t toRegion;
    KLTArrayOf<int32_t>* result;
    int32_t mode;
    const uint32_t* allowedKinds;  // null: every rectangle kind
    int32_t allowedKindCount;
    int32_t depth;
};

// The player's access level used by mode 0; set by the game.
extern uint32_t g_ZWPlayerAccessLevel;

// 1 with a route (from region first, to region last); 0 without, the list holding the from region.
int FindRegionRoute(ZWMap& map, const ZWRegionRouteQuery& query, int excludedEdge, int excludedRegion);

struct ZWContent;
struct ZWRegion;

// Description of a physical object of a region, filled from its asset by the map's
// SetupObjectFromAsset and by the game (door leaf, content placement); the map only decides
// which descriptions a region gets.
using ZWObjectDesc = ZWObjectDescription;

// Fills the region's object-description list: one description per door leaf standing in the region and one per
// placed content item that may have a body.
void CollectRegionBodies(ZWMap& map, int region);
// The region's object description i; null outside its list.
const ZWObjectDesc* GetRegionObjectDesc(const ZWRegion& region, int i);
