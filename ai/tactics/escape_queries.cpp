#include "ai/tactics/escape_queries.h"

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/tactical_pois.h"
#include "character/character_controller.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/water_surface.h"

namespace {

constexpr float kDoorSideProbe = 50.0f;
constexpr float kBeyondDoor = 200.0f;
constexpr float kStairsAway = 200.0f;
constexpr float kOffFloor = 100.0f;

// The water level on the door's side in region: at the door's centre moved 50 units along or against its
// direction, whichever point lies in that region; 0 when neither does.
float SideLevel(ZWMap& map, const NavDoor& door, int region) {
    const Vec3 along = MakeVec3(door.direction.x * kDoorSideProbe, door.direction.y * kDoorSideProbe,
                                door.direction.z * kDoorSideProbe);
    const Vec3 front = Vec3Add(door.centre, along), back = Vec3Sub(door.centre, along);
    if (map.GetRegionAtFocus(front) == region) return QueryWaterSurfaceHeight(map, front);
    if (map.GetRegionAtFocus(back) == region) return QueryWaterSurfaceHeight(map, back);
    return 0.0f;
}

}  // namespace

CNavMesh* GetActorTeamMesh(const CActor& actor) {
    const CAIController* c = actor.m_pController;
    // While the team activates its mesh is still being built on a worker.
    const CTeamManager* team = c ? c->m_pTeam : nullptr;
    return team && team->Activation() == CTeamManager::kTeamActive ? team->m_pNavMesh : nullptr;
}

bool FindEscapeDoor(CActor& actor, const Vec3& p, float minimum, const NavDoor** out) {
    const CNavMesh* mesh = GetActorTeamMesh(actor);
    ZWMap* map = GetLiveMap();
    if (!mesh || !map) return false;
    const int region = actor.m_iRegion;
    const Vec3 ground = actor.GetGroundPoint();
    const NavDoor* best = nullptr;
    float bestDistance = 0.0f;
    for (int i = 0; i < mesh->m_doorCount; ++i) {
        const NavDoor* d = mesh->GetDoor(i);
        if (!d || (d->regionA != region && d->regionB != region)) continue;
        const int other = d->regionA == region ? d->regionB : d->regionA;
        if (SideLevel(*map, *d, other) > SideLevel(*map, *d, region)) continue;
        if (Vec3Length(Vec3Sub(d->centre, p)) < minimum) continue;
        const float distance = Vec3Length(Vec3Sub(d->centre, ground));
        if (!best || distance < bestDistance) best = d, bestDistance = distance;
    }
    if (!best) return false;
    if (out) *out = best;
    return true;
}

bool GetPointBeyondDoor(const NavDoor* door, CActor& actor, Vec3* out) {
    if (!door || !out) return false;
    const Vec3 u = MakeVec3(door->direction.x, door->direction.y, door->direction.z);
    const Vec3 c = door->centre;
    bool intoA;
    if (door->regionA == door->regionB) {
        const Vec3 toDoor = Vec3Sub(c, actor.GetGroundPoint());
        intoA = Vec3Dot(NormalizedVector(toDoor.x, toDoor.y, toDoor.z), u) > 0.0f;
    } else {
        intoA = actor.m_iRegion != door->regionA;
    }
    *out = intoA ? Vec3Add(c, Vec3Scale(u, kBeyondDoor)) : Vec3Sub(c, Vec3Scale(u, kBeyondDoor));
    return true;
}

bool FindStairWaypointAbove(CActor& actor, const Vec3& p, const NavWaypoint** out) {
    const CNavMesh* mesh = GetActorTeamMesh(actor);
    if (!mesh) return false;
    const float z = actor.GetPosition().z;
    const NavWaypoint* best = nullptr;
    for (int i = 0; i < mesh->m_waypointCount; ++i) {
        const NavWaypoint* w = mesh->GetWaypoint(i);
        if (!w || w->index < 0 || (w->type != WPType_StairsX && w->type != WPType_StairsY)) continue;
        if (w->region != actor.m_iRegion || Vec3Length(Vec3Sub(w->position, p)) < kStairsAway) continue;
        if (!(w->position.z < z)) continue;
        if (!best || w->position.z > best->position.z) best = w;
    }
    if (!best) return false;
    if (out) *out = best;
    return true;
}

bool IsActorStandingOffFloor(CActor& actor) {
    const Vec3 feet = actor.GetFootPosition(), ground = actor.GetGroundPoint();
    const float dz = feet.z - ground.z;
    if (dz <= kOffFloor && dz >= -kOffFloor) return false;
    const CharacterController* c = actor.GetCharacter();
    return !c || c->supportedNow != 0;
}

float GetWaterLevelAt(const Vec3& point) {
    ZWMap* map = GetLiveMap();
    return map ? QueryWaterSurfaceHeight(*map, point) : kNoWaterSurface;
}

bool IsGroundUnderWater(CActor& actor) {
    const Vec3 g = actor.GetGroundPoint();
    const float level = GetWaterLevelAt(g);
    return level >= 1.0f && g.z > -level;
}

bool IsWaterDeeperThan(const Vec3& p, float negatedDepth) {
    ZWMap* map = GetLiveMap();
    const float s = GetWaterLevelAt(p), f = map ? GetFloorHeightAt(*map, p) : 0.0f;
    return negatedDepth > -s - f;
}
