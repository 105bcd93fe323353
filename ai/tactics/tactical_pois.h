#pragma once
// A team's points of interest on its own navigation mesh: the doors, windows and marker triggers of the regions the
// mesh covers and the feet of its staircases, with the point queries the tactics turn them into places to go. The
// team's mesh build fills them once the mesh is complete (BuildTeamPois); they live as long as the team's mesh.
#include <cstdint>

#include "app/core/maths.h"

class CNavMesh;
class CTeamManager;
class ZWMap;

constexpr int kTeamPoiSlots = 64;
constexpr int kTeamStairZoneSlots = 64;
constexpr int32_t kTeamPoiDoor = 0;    // ePoiType_Door
constexpr int32_t kTeamPoiWindow = 1;  // ePoiType_Window
constexpr int32_t kTeamPoiMarker = 5;  // an AI marker trigger
// Trigger flag bits of the region trigger lists.
constexpr uint32_t kTriggerAiMarker = 0x20;
constexpr uint32_t kTriggerAiBlocker = 0x80;

struct TeamPoi {
    int32_t kind;
    Vec4 cornerA, centre, cornerB;
    uint32_t reserved;
    Vec4 normal;          // across the opening into the first region; zero for a marker
    int32_t firstRegion;  // on the normal's side
    int32_t secondRegion; // -1 for a marker
    uint32_t markerUid;   // 0 for doors and windows
};

// A box around the foot of a staircase and the unit axis pointing up the stairs.
struct TeamStairZone {
    Vec4 min, max, direction;
};

struct TeamNavInfo {
    CNavMesh* mesh = nullptr;
    TeamPoi* pois[kTeamPoiSlots] = {};
    int32_t poiCount = 0;
    TeamStairZone* stairZones[kTeamStairZoneSlots] = {};
    int32_t stairZoneCount = 0;

    TeamNavInfo() = default;
    ~TeamNavInfo();
    TeamNavInfo(const TeamNavInfo&) = delete;
    TeamNavInfo& operator=(const TeamNavInfo&) = delete;
    void FreePois();
    void FreeStairZones();
};

// The points and the stair zones of the info's mesh, rebuilt (the mesh's map answers; nothing without one).
void BuildTeamPois(TeamNavInfo& info);
void AddRegionPois(CNavMesh& mesh, TeamNavInfo& info, int region);
void BuildStairZones(TeamNavInfo& info);
// Point i's centre (which 1), corner B (2) or corner A (other); with a region, offset by d along the normal towards
// that region (against it when the region is not on the normal's side). i -1, or out of range: the zero vector.
Vec4 GetPoiPoint(const TeamNavInfo& info, int i, int which, int region, float d);
// The slot of the point that is the AI marker trigger of that uid; -1 none (uid 0 names none).
int32_t FindMarkerPoi(const TeamNavInfo& info, uint32_t triggerUid);
// False when p lies in an AI blocker trigger of the region (40 units around its box, up to 180 above the floor).
bool IsPointClearOfAiBlockers(ZWMap& map, const Vec3& p, int region);
// The floor of the rectangle below p (height window +-2), 0 when none.
float GetFloorHeightAt(ZWMap& map, const Vec3& p);

// The team's info while its mesh is built, else null.
TeamNavInfo* TeamNavInfoOf(const CTeamManager& team);
