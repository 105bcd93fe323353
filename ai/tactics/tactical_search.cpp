#include "ai/tactics/tactical_search.h"

#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_geometry.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/target_list.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/tactics/tactical_zones.h"
#include "ai/tactics/team_manager.h"
#include "app/core/console.h"
#include "world/map.h"

namespace {

constexpr float kShortEdge = 80.0f;
constexpr float kFreeDepth = 100.0f;
constexpr float kHeightGap = 300.0f;
constexpr float kHeightPenalty = 10.0f;
constexpr float kProgressMargin = 100.0f;
constexpr float kSidePenalty = 50000.0f;

Vec3 UnitVec(const Vec3& v) { return NormalizedVector(v.x, v.y, v.z); }
float Span(const Vec3& a, const Vec3& b) { return Vec3Length(Vec3Sub(a, b)); }
bool SameNormal(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// What a search knows of its actor: read live on the main thread, or from the snapshot a worker's search was given.
struct Asker {
    const CActor* actor;
    int region;
    float standOff;
    bool combat;
    bool hasTeam;
    const CoverAskerSnapshot* snapshot = nullptr;

    Vec3 Position() const { return snapshot ? snapshot->position : actor->m_vPosition; }
    bool Allowed(const Vec3& p) const { return snapshot ? IsPointAllowed(*snapshot, p) : IsPointAllowed(actor, p); }
    bool Free(const NavEdge& e) const { return snapshot ? IsCoverEdgeFree(&e, *snapshot) : IsCoverEdgeFree(&e, actor); }
};

Asker AskerOf(const CActor* actor, const CoverAskerSnapshot* snapshot = nullptr) {
    if (snapshot) return {actor, snapshot->region, snapshot->standOff, snapshot->combat, snapshot->hasTeam, snapshot};
    return {actor, actor ? actor->m_iRegion : -1, StandOffDistance(actor), ActorInCombatTactic(actor),
            actor && actor->m_pController && actor->m_pController->m_pTeam};
}

bool InRegion(const NavEdge& e, int region) {
    return (e.waypointA && e.waypointA->region == region) || (e.waypointB && e.waypointB->region == region);
}

bool Facing(const Vec3& spot, const Vec3& from, const Vec3& n) {
    return Vec3Dot(UnitVec(Vec3Sub(spot, from)), n) >= kCoverFacing;
}


bool UnderWaterForCrouch(const NavEdge& e, const Vec3& spot) {
    return e.IsLowOpening() && IsPointBelowWaterSurface(MakeVec3(spot.x, spot.y, spot.z - 60.0f));
}

// F10: low openings test their middle; high ones both ends (or either with `either`).
bool InZonesForCover(const Asker& a, const NavEdge& e, bool either) {
    if (!a.combat) return true;
    if (e.IsLowOpening()) return IsPointInTeamZones(a.actor, EdgeMidpoint(e));
    const bool s = IsPointInTeamZones(a.actor, e.start), t = IsPointInTeamZones(a.actor, e.end);
    return either ? (s || t) : (s && t);
}

// The chain shared by retreat and advance: F2 to F11 on the edge's middle.
bool PassesMoveFilters(const Asker& a, const NavEdge& e, const Vec3& t, bool advance) {
    const Vec3 mid = EdgeMidpoint(e);
    if (!InRegion(e, a.region)) return false;
    if (!e.previous || !e.next) return false;
    if (SameNormal(e.normal, e.previous->normal) && SameNormal(e.normal, e.next->normal)) return false;
    if (!Facing(mid, t, e.normal)) return false;
    if (ShortNextToCorner(e)) return false;
    if (!(UsableEdgeLength(&e) > kShortEdge)) return false;
    if (Span(e.start, t) < a.standOff || Span(e.end, t) < a.standOff) return false;
    if (UnderWaterForCrouch(e, mid)) return false;
    if (!a.Allowed(mid)) return false;
    if (!InZonesForCover(a, e, advance)) return false;
    if (a.hasTeam && !a.Free(e)) return false;
    return true;
}

// Either end's peek corner toward t from the actor's region; newPeek: a clear line at either end.
bool PeekEnds(const TeamNavInfo* info, const NavEdge* e, const Vec3& t, int region, bool* startOk, bool* endOk,
              bool* clear) {
    bool cs = false, ce = false;
    *startOk = TestCornerPeekInRegion(info, e, t, region, false, &cs, false);
    *endOk = TestCornerPeekInRegion(info, e, t, region, false, &ce, true);
    *clear = cs || ce;
    return *startOk || *endOk;
}

bool PeekEnds(const TeamNavInfo* info, const NavEdge* e, const Vec3& t, const CActor* actor, bool* startOk,
              bool* endOk, bool* clear) {
    return PeekEnds(info, e, t, actor ? actor->m_iRegion : -1, startOk, endOk, clear);
}

bool MoveSearch(const TeamNavInfo* info, const NavWaypoint* start, const Vec3& t, const NavWaypoint** outWaypoint,
                const NavEdge** outEdge, const CActor* actor, float maxFromStart, float minFromThreat, bool flag,
                bool advance, const CoverAskerSnapshot* snapshot) {
    if (!start || !actor) return false;
    CAIController* c = actor->m_pController;
    const NavEdge* current = CurrentCoverEdge(c);
    if (!current) return false;
    const Asker a = AskerOf(actor, snapshot);
    bool curPeek = false;
    {
        bool s = false, e = false, clear = false;
        PeekEnds(info, current, t, a.region, &s, &e, &clear);
        curPeek = clear;
    }
    const NavEdge* cand[kCoverCandidateSlots];
    int n = kCoverCandidateSlots;
    CollectCoverEdges(a.region, info, t, cand, &n, actor);
    const Vec3 s = start->position;
    const float dST = Span(s, t);
    const CNavMesh* teamMesh = info ? info->mesh : nullptr;
    const NavEdge* best = nullptr;
    float bestT = 0.0f, maxS = maxFromStart;
    bool sideA = false, sideB = false;
    const bool sameSideTest = advance ? !flag : flag;
    for (int i = 0; i < n; ++i) {
        const NavEdge& e = *cand[i];
        if (!PassesMoveFilters(a, e, t, advance)) continue;
        bool pStart = false, pEnd = false, newPeek = false;
        if (!PeekEnds(info, &e, t, a.region, &pStart, &pEnd, &newPeek)) continue;
        const Vec3 mid = EdgeMidpoint(e);
        if (teamMesh) {
            uint8_t exact = 0;
            float d = 1e10f;
            NavMesh::FindNearestEdge(&exact, *teamMesh, a.region, &d, Vec3Add(mid, e.normal), e.normal);
            if (d < kFreeDepth) continue;
        }
        if (sameSideTest && e.waypointA && e.waypointB) {
            const Vec3 u = UnitVec(Vec3Sub(t, a.Position()));
            if (Vec3Dot(UnitVec(Vec3Sub(t, e.waypointA->position)), u) < 0.0f ||
                Vec3Dot(UnitVec(Vec3Sub(t, e.waypointB->position)), u) < 0.0f)
                continue;
        }
        float dT = Span(mid, t), dS = Span(mid, s);
        const float h = std::fabs(t.z - mid.z);
        if (h > kHeightGap) dT += h * kHeightPenalty, dS += h * kHeightPenalty;
        if (dT < minFromThreat) continue;
        const bool ok = (!curPeek && newPeek) || (dS < maxS && newPeek == curPeek);
        if (advance) {
            if (!(dT < dST - kProgressMargin)) continue;
        } else {
            if (best && dT > bestT) continue;
            if (!(dT > dST + kProgressMargin)) continue;
        }
        if (!ok) continue;
        best = &e;
        bestT = dT;
        if (!advance || &e != current) maxS = dS;
        curPeek = newPeek;
        const Vec3 v = MakeVec3(-e.normal.y, e.normal.x, 0.0f);
        const bool aFirst = e.waypointA && Vec3Dot(v, Vec3Sub(e.waypointA->position, mid)) < 0.0f;
        sideA = aFirst ? pStart : pEnd;
        sideB = aFirst ? pEnd : pStart;
    }
    if (!best) return false;
    const NavWaypoint* wa = best->waypointA;
    const NavWaypoint* wb = best->waypointB;
    const float dA = wa ? Span(wa->position, s) : 1e10f, dB = wb ? Span(wb->position, s) : 1e10f;
    const NavWaypoint* chosen = dB > dA && sideA ? wa : sideB ? wb : wa;
    if (!chosen) chosen = wa ? wa : wb;
    if (outWaypoint) *outWaypoint = chosen;
    if (outEdge) *outEdge = best;
    RefreshCoverEdgeCopy(c);
    return true;
}

}  // namespace

bool ShortNextToCorner(const NavEdge& e) {
    return e.Length() <= kShortEdge && ((e.waypointA && NavMesh::IsCornerType(e.waypointA->type)) ||
                                       (e.waypointB && NavMesh::IsCornerType(e.waypointB->type)));
}

bool FacesTrackedActors(const CActor* actor, const Vec3& spot, const Vec3& n) {
    const ActorSlotList* list = actor && actor->m_pController ? actor->m_pController->m_pTargets : nullptr;
    if (!list) return true;
    for (int i = 0; i < list->count && i < kTargetSlots; ++i) {
        const ActorSlotEntry* s = list->entries[i];
        if (s && s->actor && !Facing(spot, Vec3FromVec4(s->seenPosition), n)) return false;
    }
    return true;
}

bool FacesTrackedActors(const CoverAskerSnapshot& asker, const Vec3& spot, const Vec3& n) {
    for (const Vec3& seen : asker.tracked)
        if (!Facing(spot, seen, n)) return false;
    return true;
}

bool FindRetreatCover(const TeamNavInfo* info, const NavWaypoint* start, const Vec3& threat,
                      const NavWaypoint** outWaypoint, const NavEdge** outEdge, const CActor* actor, float maxFromStart,
                      float minFromThreat, bool sameSide, const CoverAskerSnapshot* asker) {
    return MoveSearch(info, start, threat, outWaypoint, outEdge, actor, maxFromStart, minFromThreat, sameSide, false,
                      asker);
}

bool FindAdvanceCover(const TeamNavInfo* info, const NavWaypoint* start, const Vec3& threat,
                      const NavWaypoint** outWaypoint, const NavEdge** outEdge, const CActor* actor, float maxFromStart,
                      float minFromThreat, bool skipSameSide, const CoverAskerSnapshot* asker) {
    return MoveSearch(info, start, threat, outWaypoint, outEdge, actor, maxFromStart, minFromThreat, skipSameSide,
                      true, asker);
}

bool FindFlankCover(const Vec3& actorPosition, const Vec3& target, const TeamNavInfo* info, const CActor* actor,
                    bool side, const NavWaypoint** outWaypoint, const NavEdge** outEdge) {
    CNavMesh* mesh = info ? info->mesh : nullptr;
    if (!mesh) return false;
    const Vec3 d = Vec3Sub(actorPosition, target);
    const float hl = std::hypot(d.x, d.y);
    const Vec3 u = MakeVec3(hl > 0.0f ? d.x / hl : 0.0f, hl > 0.0f ? d.y / hl : 0.0f, d.z);
    const float theta = side ? 0.75f : -0.75f;
    const Vec3 r = UnitVec(MakeVec3(u.x * std::cos(theta) - u.y * std::sin(theta),
                                 u.x * std::sin(theta) + u.y * std::cos(theta), u.z));
    const NavWaypoint* start = nullptr;
    for (float radius : {64.0f, 96.0f, 128.0f}) {
        const Vec3 p = Vec3Add(target, Vec3Scale(r, radius));
        start = mesh->GetWaypoint(mesh->FindNearestWaypointInRegion(p.x, p.y, p.z));
        if (start) break;
    }
    const NavWaypoint* w = nullptr;
    const NavEdge* e = nullptr;
    if (!start || !FindRetreatCover(info, start, target, &w, &e, actor, 5000.0f, 100.0f, false)) return false;
    if (outWaypoint) *outWaypoint = w;
    if (outEdge) *outEdge = e;
    return true;
}

bool FindCoverNearPoint(const TeamNavInfo* info, const NavWaypoint** outWaypoint, const NavEdge** outEdge,
                        const CActor* actor, float* outDistance, bool requirePeek, const Vec3& desired,
                        const Vec3& threat) {
    if (!actor) return false;
    const Asker a = AskerOf(actor);
    const CNavMesh* mesh = QueryMesh(info, a.region);
    ZWMap* map = mesh ? mesh->GetMap() : nullptr;
    if (!mesh || !map) return false;
    float bestD = 1e10f;
    bool bestPeek = false;
    const NavEdge* best = nullptr;
    const Vec3 toThreat = UnitVec(Vec3Sub(threat, desired));
    for (int i = 0; i < mesh->m_openingEdgeCount; ++i) {
        const NavEdge* ep = mesh->m_openingEdges[i];
        if (!ep || !ep->opening || !InRegion(*ep, a.region)) continue;
        const NavEdge& e = *ep;
        const Vec3 mid = EdgeMidpoint(e);
        Vec3 spot = mid;
        if (e.IsLowOpening()) {
            const Vec3 q = ClosestPointOnSegment(actor->m_vPosition, e.start, e.end);
            const Vec3 toMid = Vec3Sub(mid, q);
            const float l = Vec3Length(toMid);
            spot = l > 0.0f ? Vec3Add(q, Vec3Scale(toMid, std::fmin(20.0f, l) / l)) : q;
            spot.w = 0.0f;
        }
        float dD = Span(desired, spot);
        if (dD > bestD) continue;
        if (!Facing(spot, threat, e.normal) || ShortNextToCorner(e) || !(UsableEdgeLength(&e) > kShortEdge)) continue;
        if (std::fmin(Span(e.start, threat), Span(e.end, threat)) < a.standOff) continue;
        if (UnderWaterForCrouch(e, spot) || !IsPointAllowed(actor, spot)) continue;
        if (a.combat) {
            const bool in = e.IsLowOpening() ? IsPointInTeamZones(actor, mid)
                                             : IsPointInTeamZones(actor, e.start) && IsPointInTeamZones(actor, e.end);
            if (!in) continue;
        }
        if (!FacesTrackedActors(actor, spot, e.normal)) continue;
        if (a.hasTeam && !IsCoverEdgeFree(&e, actor)) continue;
        bool peek = false;
        if (requirePeek) {
            bool s = false, en = false;
            if (!PeekEnds(info, &e, threat, actor, &s, &en, &peek)) continue;
        }
        if (!peek && bestPeek) continue;
        if ((e.waypointA && Vec3Dot(toThreat, UnitVec(Vec3Sub(threat, e.waypointA->position))) < 0.0f) ||
            (e.waypointB && Vec3Dot(toThreat, UnitVec(Vec3Sub(threat, e.waypointB->position))) < 0.0f)) {
            dD += kSidePenalty;
            if (dD > bestD) continue;
        }
        const Vec3 front = Vec3Add(spot, e.normal);
        if (!NavMesh::IsPointAwayFromDoorways(*map, a.region, front) || mesh->IsPointOutsideMesh(a.region, front))
            continue;
        best = ep;
        bestD = dD;
        bestPeek = peek;
        if (outDistance) *outDistance = dD;
        if (outEdge) *outEdge = ep;
    }
    if (!best) return false;
    const NavWaypoint* wa = best->waypointA;
    const NavWaypoint* wb = best->waypointB;
    const float dA = wa ? Span(wa->position, desired) : 1e10f, dB = wb ? Span(wb->position, desired) : 1e10f;
    if (outWaypoint) *outWaypoint = dA < dB ? wa : (wb ? wb : wa);
    RefreshCoverEdgeCopy(actor->m_pController);
    return true;
}

int CountCoverEdges(const TeamNavInfo* info, const CActor* actor, int region, const Vec3& threat) {
    if (!actor) return 0;
    const Asker a = AskerOf(actor);
    if (region == -1) region = a.region;
    const CNavMesh* mesh = QueryMesh(info, region);
    if (!mesh) return 0;
    int count = 0;
    for (int i = 0; i < mesh->m_edgeCount; ++i) {
        const NavEdge* ep = mesh->m_edges[i];
        if (!ep || !ep->opening || !ep->waypointA || ep->waypointA->region != region) continue;
        const NavEdge& e = *ep;
        const Vec3 mid = EdgeMidpoint(e);
        if (!Facing(mid, threat, e.normal) || ShortNextToCorner(e) || !(UsableEdgeLength(&e) > kShortEdge)) continue;
        if (Span(e.start, threat) < a.standOff || Span(e.end, threat) < a.standOff) continue;
        if (UnderWaterForCrouch(e, mid) || !IsPointAllowed(actor, mid)) continue;
        if (a.combat && !IsPointInTeamZones(actor, e.start) && !IsPointInTeamZones(actor, e.end)) continue;
        if (!FacesTrackedActors(actor, mid, e.normal)) continue;
        ++count;
    }
    return count;
}

void ReportTeamTacticalView(const CTeamManager& team) {
    const TeamNavInfo* info = TeamNavInfoOf(team);
    if (!info) return;
    int doors = 0, windows = 0, markers = 0;
    for (int i = 0; i < info->poiCount; ++i) {
        doors += info->pois[i]->kind == kTeamPoiDoor;
        windows += info->pois[i]->kind == kTeamPoiWindow;
        markers += info->pois[i]->kind == kTeamPoiMarker;
    }
    ConsolePrint("AI: team %d \"%s\" points of interest: %d door%s, %d window%s, %d marker%s, %d stair zone%s\n",
                 TeamNumber(team), TeamName(team), doors, doors == 1 ? "" : "s", windows, windows == 1 ? "" : "s",
                 markers, markers == 1 ? "" : "s", info->stairZoneCount, info->stairZoneCount == 1 ? "" : "s");
    const CActor* player = GetActorManager()->GetPlayer();
    if (!player) return;
    const Vec3 threat = player->m_vPosition;
    for (int i = 0; i < team.m_iMemberCount; ++i) {
        const CActor* m = team.m_apMembers[i];
        if (!m) continue;
        const NavWaypoint* w = nullptr;
        const NavEdge* e = nullptr;
        float d = 0.0f;
        const int count = CountCoverEdges(info, m, -1, threat);
        if (FindCoverNearPoint(info, &w, &e, m, &d, false, m->m_vPosition, threat) && e && w)
            ConsolePrint("AI: \"%s\" cover from the player: %s edge (%.0f, %.0f)-(%.0f, %.0f), waypoint %d, %.0f away; "
                         "%d edge%s of its room\n",
                         m->m_szName, e->IsLowOpening() ? "low" : "tall", e->start.x, e->start.y, e->end.x, e->end.y,
                         w->index, d, count, count == 1 ? "" : "s");
        else
            ConsolePrint("AI: \"%s\" cover from the player: none of the %d opening edge%s; %d edge%s of its room\n",
                         m->m_szName, info->mesh->m_openingEdgeCount, info->mesh->m_openingEdgeCount == 1 ? "" : "s",
                         count, count == 1 ? "" : "s");
    }
}
