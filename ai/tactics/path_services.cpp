// The path following's view of the meshes and the services (g_AIPathHooks): edge probes and the inside test on a
// region's mesh with the team's as fallback, the team mesh's straight-line test and doors, the doors' nav links, and
// the path, reachability and see-target queries. Also the movement tasks' level-end line.
#include <cstdio>

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/navmesh/nav_game_services.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/navmesh/nav_region_meshes.h"
#include "ai/path_follow.h"
#include "physics/dynamic_obstacles.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/team_manager.h"
#include "app/core/console.h"
#include "game/game_flow.h"
#include "world/map.h"

namespace {

CNavMesh* PsTeamMeshOf(const CAIController& c) {
    const CTeamManager* team = c.m_pTeam;
    if (!team || team->Activation() != CTeamManager::kTeamActive || !team->m_pNavMeshBuffers) return nullptr;
    return team->m_pNavMeshBuffers->mesh;
}

// The region given, else the one of the rectangle at the point (10 units up from it), else the pawn's own: a point
// off every rectangle (inside a pillar, beyond a wall) is probed on the mesh of the region it was pushed from.
int PsRegionAt(const CAIController& c, int region, const Vec3& p) {
    if (region >= 0) return region;
    ZWMap* map = GetLiveMap();
    const int r = map ? map->GetRegionAtFocus(MakeVec3(p.x, p.y, p.z - 10.0f)) : -1;
    return r >= 0 || !c.m_pPawn ? r : c.m_pPawn->m_iRegion;
}

const CNavMesh* PsProbeMesh(const CAIController& c, int region) {
    return region >= 0 ? GetRegionNavMesh(region, PsTeamMeshOf(c)) : PsTeamMeshOf(c);
}

bool PsProbeEdge(const CAIController& c, int region, const Vec3& p, int axis, AIEdgeProbe* out) {
    static const float kDirs[AIProbe_Count][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    if (axis < 0 || axis >= AIProbe_Count) return false;
    const int r = PsRegionAt(c, region, p);
    const CNavMesh* mesh = PsProbeMesh(c, r);
    if (!mesh) return false;
    uint8_t exact = 0;
    const int i = NavMesh::FindNearestEdge(&exact, *mesh, r, nullptr, p, MakeVec3(kDirs[axis][0], kDirs[axis][1], 0));
    const NavEdge* e = mesh->GetEdge(i);
    if (!e) return false;
    if (out) *out = AIEdgeProbe{e->start, e->end, e->normal, exact};
    return true;
}

bool PsHasMesh(const CAIController& c, int region) { return region >= -1 && PsProbeMesh(c, region) != nullptr; }

bool PsOnMesh(const CAIController& c, int region, const Vec3& p) {
    const int r = PsRegionAt(c, region, p);
    const CNavMesh* mesh = PsProbeMesh(c, r);
    return r >= 0 && mesh && !mesh->IsPointOutsideMesh(r, p);
}

bool PsStraightLine(const CAIController& c, const Vec3& from, const Vec3& to) {
    CNavMesh* mesh = PsTeamMeshOf(c);
    return mesh && mesh->TestRay(from, to, 0, 0, 1.0f, nullptr) != 0;
}

int PsDoors(const CAIController& c, AIPathDoor* out, int max) {
    const CNavMesh* mesh = PsTeamMeshOf(c);
    ZWMap* map = GetLiveMap();
    if (!mesh || !map || map->GetDoorCount() <= 0) return 0;
    int n = 0;
    for (int i = 0; i < mesh->m_doorCount && n < max; ++i) {
        const NavDoor* d = mesh->GetDoor(i);
        if (!d || !d->attachment) continue;
        const long index = d->attachment - map->GetDoor(0);
        if (index < 0 || index >= map->GetDoorCount()) continue;
        out[n++] = AIPathDoor{d->centre, d->regionA, d->regionB, map->GetDoor(int(index)), int32_t(index)};
    }
    return n;
}

bool PsRegionClear(int region) {
    ZWMap* map = GetLiveMap();
    return map && NavGame::IsRegionClearOfActors(*map, region) != 0;
}

void PsStampMesh(CNavMesh* mesh, const ZWEdgeDesc* door, const CActor* user, uint32_t tick) {
    for (int i = 0; mesh && i < mesh->m_doorCount; ++i)
        if (NavDoor* d = mesh->GetDoor(i); d && d->attachment == door) {
            d->usedTick = tick;
            d->usedBy = user ? user->m_iId : -1;
        }
}

// The meshes a controller's door handling reads: the AI's own and each team's.
void PsStampDoorLink(const ZWEdgeDesc* door, const CActor* user, uint32_t tick) {
    PsStampMesh(GetAINavMesh(), door, user, tick);
    for (int list = 0; list < 4; ++list)
        for (CTeamManager* team : TeamManagerList(list))
            if (team && team->Activation() == CTeamManager::kTeamActive && team->m_pNavMeshBuffers)
                PsStampMesh(team->m_pNavMeshBuffers->mesh, door, user, tick);
}

Vec4 PsPointOf(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }

int32_t PsRequestPath(CAIController& c, const Vec3& from, const Vec3& to, uint8_t option) {
    PathRequest r = {};
    r.start = PsPointOf(from);
    r.goal = PsPointOf(to);
    r.option = option;
    return GetAIServiceManager().RequestFindPath(r, c.m_pPawn);
}

bool PsTakePath(CAIController& c, int32_t id, int32_t* status) {
    std::vector<Vec4> path;
    if (!GetAIServiceManager().GetFindPathResult(id, status, &path)) return false;
    c.m_aPath = std::move(path);
    return true;
}

int32_t PsRequestReachable(CAIController& c, const Vec3& from, const Vec3& to) {
    return GetAIServiceManager().RequestIsPointReachable(PsPointOf(from), PsPointOf(to), c.m_pPawn);
}

bool PsTakeReachable(int32_t id, int32_t* status, uint8_t* reachable) {
    return GetAIServiceManager().GetIsPointReachableResult(id, status, reachable);
}

int32_t PsRequestSeeTarget(CAIController& c, const Vec3& from, const Vec3& target) {
    return GetAIServiceManager().RequestFindLocationToSeeTarget(PsPointOf(from), PsPointOf(target), c.m_pPawn);
}

bool PsTakeSeeTarget(int32_t id, int32_t* status, Vec3* point) {
    Vec4 p = {};
    if (!GetAIServiceManager().GetFindLocationToSeeTargetResult(id, status, &p)) return false;
    if (point && status && *status == Status_Complete) *point = Vec3FromVec4(p);
    return true;
}

void PsMovementLine(void*) {
    const MoveTaskCounters& m = GetMoveTaskCounters();
    int listed = 0, moving = 0;
    GetDynamicObstaclePeaks(&listed, &moving);
    ConsolePrint("AI: movement tasks: %u walks ended (%u succeeded, %u failed, %u aborted), %u console orders, doors "
                 "opened %u and closed %u for NPCs, %u stops for moving bodies (up to %d bodies listed, %d moving at "
                 "once)\n",
                 m.ended[1] + m.ended[2] + m.ended[3], m.ended[1], m.ended[2], m.ended[3], m.consoleOrders,
                 m.doorsOpened, m.doorsClosed, m.blockedStops, listed, moving);
}

}  // namespace

void FillAIPathHooks() {
    g_AIPathHooks.probeEdge = PsProbeEdge;
    g_AIPathHooks.hasMesh = PsHasMesh;
    g_AIPathHooks.onMesh = PsOnMesh;
    g_AIPathHooks.straightLine = PsStraightLine;
    g_AIPathHooks.doors = PsDoors;
    g_AIPathHooks.regionClear = PsRegionClear;
    g_AIPathHooks.stampDoorLink = PsStampDoorLink;
    g_AIPathHooks.requestPath = PsRequestPath;
    g_AIPathHooks.takePath = PsTakePath;
    g_AIPathHooks.requestReachable = PsRequestReachable;
    g_AIPathHooks.takeReachable = PsTakeReachable;
    g_AIPathHooks.requestSeeTarget = PsRequestSeeTarget;
    g_AIPathHooks.takeSeeTarget = PsTakeSeeTarget;
    g_AIPathHooks.exists = [](int32_t id) { return GetAIServiceManager().Exists(id); };
    g_AIPathHooks.nearZoneEdge = [](int rect, const Vec3& p) {
        ZWMap* map = GetLiveMap();
        return map && NavMesh::IsNearQualifyingEdge(*map, rect, p);
    };
}

int InstallPathServices() {
    FillAIPathHooks();
    const int command = RegisterMoveOrderCommand();
    return RegisterGameFlowStep(kStepsGameShutdown, PsMovementLine, nullptr) && command;
}
