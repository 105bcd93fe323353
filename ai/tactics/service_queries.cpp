// What each service query computes once its worker runs (the flank search: one stage per manager step on the main
// thread). The heavy searches are the navigation mesh's path searches and the tactical cover and zone queries; the
// water-cover scan and the flank's stages are here.
#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_geometry.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/navmesh/nav_region_meshes.h"
#include "ai/navmesh/nav_water.h"
#include "ai/tactics/refined_path.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/tactics/tactical_search.h"
#include "ai/tactics/tactical_zones.h"
#include "ai/tactics/team_manager.h"
#include "world/map.h"

namespace {

constexpr float kFlankProbeDistance = 150.0f;
constexpr float kFlankTurn = 0.75f;
constexpr float kFlankAdvanceDistance = 500.0f;
constexpr float kFlankRetreatDistance = 100.0f;
constexpr float kClampedRange = 3000.0f;
constexpr float kNoCoverScore = 1e10f;
constexpr float kNearestCoverInset = 20.0f;          // a low edge's point, moved in from its end nearest the asker
constexpr float kNearestCoverRise = 300.0f;          // height away from the threat beyond which the score grows
constexpr float kNearestCoverRisePenalty = 10.0f;
constexpr float kNearestCoverClearance = 80.0f;      // the least usable length of an edge
constexpr float kNearestCoverWaterProbe = 60.0f;     // a low edge's crouch point tested this far below
constexpr float kNearestCoverSeenMargin = 2000.0f;   // a hidden edge after a seen one must be this much nearer
constexpr float kNearestCoverSidePenalty = 50000.0f; // an end node on the far side of the threat
constexpr float kNearestCoverFrontGap = 100.0f;      // the least room in front of the edge
// A path through a doorway keeps this far from the ends of the opening: a body's half (the 40 every waypoint keeps
// off a wall) and the frame standing out of the wall beside the opening.
constexpr float kDoorFrameClearance = 60.0f;
// A request's end this near a floor, above or under it, stands on it.
constexpr float kPathEndFloorWindow = 10.0f;

Vec3 ServiceVec3(const Vec4& v) { return Vec3FromVec4(v); }
Vec4 ServiceVec4(const Vec3& v, float w = 0.0f) { return Vec4{v.x, v.y, v.z, w}; }

Vec3 ServiceUnit(const Vec3& v) {
    const float l = Vec3Length(v);
    return l > 0.0f ? Vec3Scale(v, 1.0f / l) : MakeVec3(0.0f, 0.0f, 0.0f);
}

NavPathRequest ServicePathRequest(const Vec4& start, const Vec4& goal, uint8_t option, float maxLength) {
    NavPathRequest r = {};
    r.start = ServiceVec3(start);
    r.end = ServiceVec3(goal);
    r.flags = option;
    r.maxLength = maxLength;
    return r;
}

// A walker's request with both ends on the floor they stand over. An actor's feet and ground point lie a unit or two
// under the floor, where the search's own floor probe (one unit up) finds no rectangle and keeps the point's height:
// a segment between points of unequal height is never clear, so a goal taken from an actor was never reached.
Vec3 OnTheFloor(const Vec3& p) {
    ZWMap* map = GetLiveMap();
    const ZWRect* r = map ? map->GetRect(map->FindRectAtPoint(p, p.z - kPathEndFloorWindow, p.z + kPathEndFloorWindow)) : nullptr;
    if (!r) return p;
    const float floor = std::fmax(r->base, r->top);  // heights grow downwards
    return std::fabs(p.z - floor) <= kPathEndFloorWindow ? MakeVec3(p.x, p.y, floor) : p;
}

NavPathRequest WalkerPathRequest(const Vec4& start, const Vec4& goal, uint8_t option, float maxLength) {
    NavPathRequest r = ServicePathRequest(start, goal, option, maxLength);
    r.start = OnTheFloor(r.start);
    r.end = OnTheFloor(r.end);
    return r;
}

void CopyServicePath(const NavPath& from, std::vector<Vec4>& to) {
    to.clear();
    to.reserve(size_t(from.Count()));
    for (int i = 0; i < from.Count(); ++i) to.push_back(ServiceVec4(from.At(i)->position));
}

float ServiceClampedRange(const CActor* actor) { return actor ? std::fmin(actor->GetWeaponRange(), kClampedRange) : kClampedRange; }

}  // namespace

bool FindPathInstance::Compute() {
    NavPath found;
    const NavPathRequest request = swimming ? ServicePathRequest(start, goal, option, maxLength)
                                            : WalkerPathRequest(start, goal, option, maxLength);
    if (swimming) {
        // A swimmer searches its region's own mesh, over the water graph.
        const CNavMesh* region = GetRegionNavMesh(requesterRegion, nullptr);
        if (!region || !NavMesh::FindSwimPath(*region, found, request)) return false;
        if (maxLength > 0.0f && found.Length() > maxLength) return false;
    } else if (areaMesh) {
        NavMeshReadScope read;
        const CNavMesh* area = GetAINavMesh();
        if (!area || !area->FindPath(request, found)) return false;
        area->KeepPathOffDoorFrames(found, kDoorFrameClearance);
    } else {
        if (!mesh) return false;
        // The team's path with its start region's part sought again on that region's own mesh, which has the
        // room's content (a stack of cargo, a crate) as obstacles; a start region with no mesh of its own yet keeps
        // the team's path.
        if (!FindRefinedPath(mesh, found, request)) {
            const CNavMesh* own = GetRegionNavMesh(RegionUnderPathPoint(ServiceVec3(start)), nullptr);
            if (own && own->IsBuilt()) return false;
            found.Clear();
            if (!mesh->FindPath(request, found)) return false;
        }
        mesh->KeepPathOffDoorFrames(found, kDoorFrameClearance);
    }
    CopyServicePath(found, path);
    return true;
}

bool IsPointReachableInstance::Compute() {
    if (!requester || !mesh) return false;
    NavPath scratch;
    reachable = mesh->FindPath(WalkerPathRequest(start, goal, 0, 0.0f), scratch) ? 1 : 0;
    return true;  // the answer is the byte, also when the point cannot be reached
}

bool FindLocationToSeeTargetInstance::Compute() {
    Vec3 out = {};
    if (!info || !FindPointToSeeTarget(info, ServiceVec3(target), requester, requesterRegion, &out, flag != 0)) return false;
    result = ServiceVec4(out, 1.0f);
    return true;
}

bool FindCoverPositionInstance::Compute() {
    if (!info || !startWaypoint || !requester) return false;
    const Vec3 threat = ServiceVec3(target);
    const bool advance = kind == Service_FindAdvancePosition;
    return advance ? FindAdvanceCover(info, startWaypoint, threat, &coverWaypoint, &cover, requester, weaponRange,
                                      searchDistance, false, &asker)
                   : FindRetreatCover(info, startWaypoint, threat, &coverWaypoint, &cover, requester, weaponRange,
                                      searchDistance, false, &asker);
}

// The nearest usable cover edge to the search position, scored by distance (and height away from the threat). The
// cheap geometric tests run before the zone, visibility and mesh queries; an equal score replaces the best.
bool FindNearestCoverInstance::Compute() {
    if (!requester || !asker.hasTeam || !info) return false;
    const bool combat = asker.combat;
    bool seenSoFar = seen != 0;
    const int region = regionOverride != -1 ? regionOverride : asker.region;
    const float keepAway = asker.standOff;
    const CNavMesh* mesh = QueryMesh(info, region);
    if (!mesh) return false;
    const Vec3 search = ServiceVec3(searchPosition), t = ServiceVec3(threat);
    const Vec3 toSearch = ServiceUnit(Vec3Sub(search, t));
    float best = kNoCoverScore;
    const NavEdge* chosen = nullptr;
    for (int i = 0; i < mesh->m_openingEdgeCount; ++i) {
        const NavEdge* ep = mesh->m_openingEdges[i];
        if (!ep || !ep->opening) continue;
        const NavEdge& e = *ep;
        if (!((e.waypointA && e.waypointA->region == region) || (e.waypointB && e.waypointB->region == region))) continue;
        const Vec3 mid = EdgeMidpoint(e);
        Vec3 p = mid;
        if (e.IsLowOpening()) {
            const Vec3 q = ClosestPointOnSegment(asker.position, e.start, e.end);
            const Vec3 toMid = Vec3Sub(mid, q);
            const float l = Vec3Length(toMid);
            p = l > 0.0f ? Vec3Add(q, Vec3Scale(toMid, std::fmin(kNearestCoverInset, l) / l)) : q;
            p.w = 0.0f;
        }
        float total = Vec3Length(Vec3Sub(p, search));
        const float rise = std::fabs(p.z - t.z);
        if (rise > kNearestCoverRise) total += kNearestCoverRisePenalty * rise;
        if (total > best) continue;
        if (Vec3Dot(ServiceUnit(Vec3Sub(p, t)), e.normal) < kCoverFacing) continue;
        if (ShortNextToCorner(e) || !(UsableEdgeLength(&e) > kNearestCoverClearance)) continue;
        if (std::fmin(Vec3Length(Vec3Sub(e.start, t)), Vec3Length(Vec3Sub(e.end, t))) < keepAway) continue;
        if (e.IsLowOpening() && IsPointBelowWaterSurface(MakeVec3(p.x, p.y, p.z - kNearestCoverWaterProbe))) continue;
        if (!IsPointAllowed(asker, p)) continue;
        if (combat && !(e.IsLowOpening() ? IsPointInTeamZones(requester, mid)
                                         : IsPointInTeamZones(requester, e.start) || IsPointInTeamZones(requester, e.end)))
            continue;
        if (!FacesTrackedActors(asker, p, e.normal)) continue;
        if (!IsCoverEdgeFree(&e, asker)) continue;
        bool exposed = false;
        if (checkVisibility) {
            bool clearA = false, clearB = false;
            const bool a = TestCornerPeekInRegion(info, &e, t, asker.region, false, &clearA, false);
            const bool b = TestCornerPeekInRegion(info, &e, t, asker.region, false, &clearB, true);
            if (!a && !b) continue;
            exposed = clearA || clearB;
            if (!exposed && seenSoFar && total > best - kNearestCoverSeenMargin) continue;
        }
        if ((e.waypointA && Vec3Dot(ServiceUnit(Vec3Sub(e.waypointA->position, t)), toSearch) < 0.0f) ||
            (e.waypointB && Vec3Dot(ServiceUnit(Vec3Sub(e.waypointB->position, t)), toSearch) < 0.0f)) {
            total += kNearestCoverSidePenalty;
            if (total > best) continue;
        }
        // In front of the edge: enclosed by the mesh's edges on all four sides (so on its walkable side) and clear
        // of the next edge along the normal.
        const Vec3 front = Vec3Add(p, e.normal);
        if (NavMesh::IsPointUnenclosed(region, *mesh, front)) continue;
        uint8_t exact = 0;
        float gap = 1e10f;
        if (NavMesh::FindNearestEdge(&exact, *mesh, region, &gap, front, e.normal) >= 0 && gap < kNearestCoverFrontGap)
            continue;
        best = total;
        seenSoFar = exposed;
        chosen = ep;
    }
    if (!chosen) return false;
    const NavWaypoint* wa = chosen->waypointA;
    const NavWaypoint* wb = chosen->waypointB;
    const float dA = wa ? Vec3Length(Vec3Sub(wa->position, search)) : 1e10f;
    const float dB = wb ? Vec3Length(Vec3Sub(wb->position, search)) : 1e10f;
    node = dA < dB || !wb ? wa : wb;
    edge = chosen;
    score = best;
    return true;
}

bool FindWaterCoverInstance::Compute() {
    if (!mesh) return false;
    const Vec3 p = ServiceVec3(requesterPosition);
    const Vec3 toThreat = ServiceUnit(Vec3Sub(ServiceVec3(threat), p));
    float best = 1e10f;
    bool found = false;
    for (const NavWaterVolume& v : mesh->m_waterVolumes) {
        if (!(v.flags & kNavVolumePassable)) continue;
        const Vec3 c = Vec3Scale(Vec3Add(v.boxMin, v.boxMax), 0.5f);
        const Vec3 flat = ServiceUnit(MakeVec3(p.x - c.x, p.y - c.y, 0.0f));
        const Vec3 probe = Vec3Add(c, Vec3Scale(flat, 100.0f));
        const NavWaypoint* w = mesh->GetWaypoint(mesh->FindNearestWaypoint(probe.x, probe.y, probe.z));
        if (!w) continue;
        const Vec3 candidate = w->position;
        const float d = Vec3Length(Vec3Sub(candidate, p));
        const float limit = Vec3Dot(ServiceUnit(Vec3Sub(candidate, p)), toThreat) > 0.5f ? 400.0f : 150.0f;
        if (d > limit) continue;
        if (std::fabs(candidate.z - p.z) > 200.0f) continue;
        if (d > Vec3Length(Vec3Sub(candidate, ServiceVec3(threat)))) continue;
        if (found && d >= best) continue;
        best = d;
        found = true;
        result = ServiceVec4(candidate, 1.0f);
    }
    return found;
}

void FindFlankInstance::RunStage() {
    const CAIController* c = requester ? requester->m_pController : nullptr;
    const TeamNavInfo* nav = c && c->m_pTeam ? info : nullptr;
    const CNavMesh* mesh = nav ? nav->mesh : nullptr;
    const Vec3 t = ServiceVec3(target);
    auto last = [this] { return candidateWaypoints[candidateCount - 1]; };
    auto take = [this](const NavWaypoint* w, const NavEdge* e) {
        candidateWaypoints[candidateCount] = w;
        candidates[candidateCount] = e;
        ++candidateCount;
    };
    const NavWaypoint* w = nullptr;
    const NavEdge* e = nullptr;
    switch (stage) {
    case 0: {
        const Vec3 d = Vec3Sub(ServiceVec3(from), t);
        const float h = std::hypot(d.x, d.y);
        const Vec3 u = MakeVec3(h > 0.0f ? d.x / h : 0.0f, h > 0.0f ? d.y / h : 0.0f, d.z);
        const float turn = float((attempt + 1) % 4) * kFlankTurn * (side ? -1.0f : 1.0f);
        const Vec3 r = MakeVec3(u.x * std::cos(turn) - u.y * std::sin(turn), u.x * std::sin(turn) + u.y * std::cos(turn),
                                u.z);
        const Vec3 probe = Vec3Add(t, Vec3Scale(r, kFlankProbeDistance));
        probeWaypoint = mesh ? const_cast<CNavMesh*>(mesh)->FindNearestWaypointInRegion(probe.x, probe.y, probe.z) : -1;
        candidateCount = 0;
        stage = probeWaypoint < 0 ? 5 : 1;
        return;
    }
    case 1:
    case 2: {
        const NavWaypoint* start = mesh ? mesh->GetWaypoint(probeWaypoint) : nullptr;
        const bool advance = stage == 1;
        const bool ok = start && (advance ? FindAdvanceCover(nav, start, t, &w, &e, requester,
                                                             ServiceClampedRange(requester), kFlankAdvanceDistance, false)
                                          : FindRetreatCover(nav, start, t, &w, &e, requester,
                                                             ServiceClampedRange(requester), kFlankRetreatDistance, false));
        if (ok && w) {
            take(w, e);
            stage = advance ? 3 : 4;
        } else {
            stage = advance ? 2 : 5;
        }
        return;
    }
    case 3:
    case 4: {
        const bool advance = stage == 3;
        const bool ok = nav && candidateCount < kFlankCandidateSlots &&
                        (advance ? FindAdvanceCover(nav, last(), t, &w, &e, requester, ServiceClampedRange(requester),
                                                    kFlankAdvanceDistance, false)
                                 : FindRetreatCover(nav, last(), t, &w, &e, requester, ServiceClampedRange(requester),
                                                    kFlankRetreatDistance, false));
        // A chain step that lands on the cover it started from makes no progress: the chain ends.
        if (ok && w && w != last()) take(w, e);
        else stage = 5;
        return;
    }
    default: {
        float best = 1e10f;
        int chosenIndex = -1;
        for (int i = 0; nav && i < candidateCount; ++i) {
            const float d = Vec3Length(Vec3Sub(candidateWaypoints[i]->position, t));
            if (d < best) best = d, chosenIndex = i;
        }
        if (chosenIndex >= 0) {
            chosen = candidates[chosenIndex];
            chosenWaypoint = candidateWaypoints[chosenIndex];
        }
        Finish(chosenIndex >= 0);
        return;
    }
    }
}
