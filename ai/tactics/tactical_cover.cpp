#include "ai/tactics/tactical_cover.h"

#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/ray_cast_interface.h"
#include "ai/target_list.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/tactics/tactical_zones.h"
#include "ai/tactics/team_manager.h"
#include "app/core/sync.h"
#include "game/game_ray_cast.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/water_surface.h"

namespace {

constexpr uint32_t kCoverRayFilter = 16;  // layer 16, system group 0
constexpr float kDefaultStandOff = 440.0f;
constexpr float kDefaultThreatRange = 400.0f;
constexpr int kNpcStandOffWord = 80;
// The cover test's lines leave from a crouching body's chest above the floor behind the cover, not from that floor: a
// line along the floor runs in the gap between the floor's collision and the foot of a body standing on it (a stack
// of cargo, a wall), so nothing standing there would hide him.
constexpr float kCoverLineRise = 60.0f;

Vec3 CrouchedChest(const Vec3& floor) { return MakeVec3(floor.x, floor.y, floor.z - kCoverLineRise); }

class CoverRayCaster : public RayCastInterface {
public:
    bool CastRay(const Vec3& from, const Vec3& to, uint32_t, uint32_t, float scale, Vec3* outHit) override {
        const Vec3 d = Vec3Sub(to, from);
        const float length = Vec3Length(d) * scale;
        if (!(length > 0.0f)) return true;
        GameRayHit hit{};
        if (!GameRayCast(from, Vec3Scale(d, 1.0f / Vec3Length(d)), length, kCoverRayFilter, &hit)) return true;
        if (outHit) *outHit = hit.point;
        return false;
    }
};

Vec3 EdgeMid(const NavEdge& e) { return Vec3Scale(Vec3Add(e.start, e.end), 0.5f); }

ZWMap* MeshMapOrLive(const CNavMesh* mesh) {
    ZWMap* m = mesh ? mesh->GetMap() : nullptr;
    return m ? m : GetLiveMap();
}

// The corner tests of both ends: end uses the next edge and waypoint B, start the previous edge and waypoint A.
struct CornerSide {
    const NavEdge* neighbour;
    const NavWaypoint* waypoint;
    Vec3 point;
    Vec3 d;
};

bool CornerOf(const NavEdge* e, bool atEnd, CornerSide* out) {
    if (!e) return false;
    const NavEdge* n = atEnd ? e->next : e->previous;
    const NavWaypoint* w = atEnd ? e->waypointB : e->waypointA;
    if (!n || (w && !w->HasLinks())) return false;
    if (n->normal.x == e->normal.x && n->normal.y == e->normal.y && n->normal.z == e->normal.z) return false;
    if (Vec3Dot(n->normal, Vec3Sub(EdgeMid(*e), EdgeMid(*n))) >= 0.0f) return false;
    const Vec3 d = atEnd ? NormalizedVector(-e->normal.y, e->normal.x, e->normal.z)
                         : NormalizedVector(e->normal.y, -e->normal.x, e->normal.z);
    *out = {n, w, atEnd ? e->end : e->start, d};
    return true;
}

// The peek point: 20 units back round the corner and 140 units up.
Vec3 PeekPoint(const CornerSide& s) {
    Vec3 q = Vec3Sub(s.point, Vec3Scale(s.d, 20.0f));
    q.z = s.point.z - 20.0f * s.d.z - 140.0f;
    return q;
}

bool CornerPeek(const TeamNavInfo* info, const NavEdge* e, const Vec3& x, int region, bool requireClear,
                bool* clearOut, bool atEnd) {
    const CNavMesh* mesh = QueryMesh(info, region);
    if (clearOut) *clearOut = false;
    CornerSide s;
    if (!CornerOf(e, atEnd, &s)) return false;
    if (!requireClear && !clearOut) return true;
    ZWMap* map = MeshMapOrLive(mesh);
    if (!map || !NavMesh::IsPointAwayFromDoorways(*map, -1, s.point)) return false;
    if (!mesh || mesh->IsPointOutsideMesh(region, s.point)) return false;
    const bool clear = IsLineClear(PeekPoint(s), x);
    if (clearOut) *clearOut = clear;
    return clear || !requireClear;
}

bool CornerPeekForActor(const NavEdge* e, const CActor* target, bool requireClear, bool* clearOut, bool atEnd) {
    if (clearOut) *clearOut = false;
    CornerSide s;
    if (!CornerOf(e, atEnd, &s)) return false;
    const Vec3& nn = s.neighbour->normal;
    if (nn.x == s.d.x && nn.y == s.d.y && nn.z == s.d.z) return false;
    const bool clear = target && IsLineClear(PeekPoint(s), target->m_vStoredPosition);
    if (clearOut) *clearOut = clear;
    return clear || !requireClear;
}

}  // namespace

Vec3 EdgeMidpoint(const NavEdge& e) { return EdgeMid(e); }

bool IsCoverEdgeAgainst(const NavEdge* e, const CNavMesh* mesh, const Vec3& t, int region, bool zeroThreshold) {
    if (!e || !mesh || !e->opening) return false;
    if (!(e->waypointA && e->waypointA->HasLinks()) && !(e->waypointB && e->waypointB->HasLinks())) return false;
    const float threshold = zeroThreshold ? 0.0f : kCoverFacing;
    const Vec3& n = e->normal;
    const Vec3 p = Vec3Add(EdgeMid(*e), Vec3Scale(n, 3.0f));
    const float hl = std::sqrt((p.x - t.x) * (p.x - t.x) + (p.y - t.y) * (p.y - t.y));
    const float hx = hl > 0.0f ? (p.x - t.x) / hl : 0.0f, hy = hl > 0.0f ? (p.y - t.y) / hl : 0.0f;
    if (n.x * hx + n.y * hy + n.z * (p.z - t.z) < threshold) return false;
    if (e->IsLowOpening() && IsPointBelowWaterSurface(MakeVec3(p.x, p.y, p.z - 60.0f))) return false;
    ZWMap* map = MeshMapOrLive(mesh);
    if (!map || !NavMesh::IsPointAwayFromDoorways(*map, region, p)) return false;
    if (mesh->IsPointOutsideMesh(region, p)) return false;
    if (IsLineClear(CrouchedChest(Vec3Add(p, n)), t)) return false;
    for (const NavWaypoint* w : {e->waypointA, e->waypointB})
        if (w && Vec3Length(Vec3Sub(p, w->position)) > 500.0f && IsLineClear(CrouchedChest(w->position), t))
            return false;
    return true;
}

void CollectCoverEdges(int region, const TeamNavInfo* info, const Vec3& t, const NavEdge** out, int* count,
                       const CActor* actor) {
    const int capacity = count ? *count : 0;
    if (count) *count = 0;
    if (!count || !out) return;
    if (region == -1) region = actor ? actor->m_iRegion : -1;
    const CNavMesh* mesh = QueryMesh(info, region);
    if (!mesh) return;
    for (int i = 0; i < mesh->m_openingEdgeCount && *count < capacity; ++i) {
        const NavEdge* e = mesh->m_openingEdges[i];
        if (IsCoverEdgeAgainst(e, mesh, t, region, true) && IsPointInTeamZones(actor, EdgeMid(*e))) out[(*count)++] = e;
    }
}

bool TestCornerPeekInRegion(const TeamNavInfo* info, const NavEdge* e, const Vec3& x, int region, bool requireClear,
                            bool* clearOut, bool atEnd) {
    return CornerPeek(info, e, x, region, requireClear, clearOut, atEnd);
}

bool TestEndCornerPeek(const TeamNavInfo* info, const NavEdge* e, const Vec3& x, const CActor* actor,
                       bool requireClear, bool* clearOut) {
    return CornerPeek(info, e, x, actor ? actor->m_iRegion : -1, requireClear, clearOut, true);
}

bool TestStartCornerPeek(const TeamNavInfo* info, const NavEdge* e, const Vec3& x, const CActor* actor,
                         bool requireClear, bool* clearOut) {
    return CornerPeek(info, e, x, actor ? actor->m_iRegion : -1, requireClear, clearOut, false);
}

bool TestEndCornerPeekForActor(const CActor*, const NavEdge* e, const CActor* target, bool requireClear,
                               bool* clearOut) {
    return CornerPeekForActor(e, target, requireClear, clearOut, true);
}

bool TestStartCornerPeekForActor(const CActor*, const NavEdge* e, const CActor* target, bool requireClear,
                                 bool* clearOut) {
    return CornerPeekForActor(e, target, requireClear, clearOut, false);
}

bool IsLineClear(const Vec3& a, const Vec3& b) {
    const Vec3 d = Vec3Sub(b, a);
    const float length = Vec3Length(d);
    // A segment of no length has nothing on it (and no direction to cast along).
    if (!(length > 0.0f)) return true;
    const Vec3 u = Vec3Scale(d, 1.0f / length);
    GameRayHit hit{};
    if (!GameRayCast(a, u, length, kCoverRayFilter, &hit)) return true;
    return Vec3Dot(Vec3Sub(b, hit.point), u) < 0.0f;
}

bool IsPointBelowWaterSurface(const Vec3& p) {
    ZWMap* map = GetLiveMap();
    if (!map) return false;
    const float s = QueryWaterSurfaceHeight(*map, p);
    return s > kNoWaterSurface && s + 0.05f >= -p.z;
}

CNavMesh* QueryMesh(const TeamNavInfo* info, int region) {
    return GetRegionNavMesh(region, info ? info->mesh : nullptr);
}

TeamNavInfo* ActorTeamNavInfo(const CActor* actor) {
    const CAIController* c = actor ? actor->m_pController : nullptr;
    return c && c->m_pTeam ? TeamNavInfoOf(*c->m_pTeam) : nullptr;
}

namespace {

// The NPC record's float at byte 320 (nature word 29, a float the editor's nature commits write), in metres; 0 when
// unset. Only a normal positive value counts: 0, a negative or a stray integer's bits keep the default.
float RecordCloseRangeMetres(const CActor* actor) {
    const CAIController* c = actor ? actor->m_pController : nullptr;
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!c || !map || c->m_iNpcRecord < 0 || size_t(c->m_iNpcRecord) >= map->m_npcs.size()) return 0.0f;
    const float metres = WordFloat(map->m_npcs[size_t(c->m_iNpcRecord)].words[kNpcStandOffWord]);
    return std::isnormal(metres) && metres > 0.0f ? metres : 0.0f;
}

}  // namespace

float StandOffDistance(const CActor* actor) {
    const float metres = RecordCloseRangeMetres(actor);
    return metres > 0.0f ? metres * 100.0f : kDefaultStandOff;
}

float CoverThreatRange(const CActor* actor) {
    const float metres = RecordCloseRangeMetres(actor);
    return metres > 0.0f ? metres * 100.0f : kDefaultThreatRange;
}

const NavEdge* CurrentCoverEdge(CAIController* c) {
    if (!c) return nullptr;
    ScopedLock lock(c->m_Lock);
    return static_cast<const NavEdge*>(c->m_pCoverEdge);
}

void RefreshCoverEdgeCopy(CAIController* c) {
    if (!c) return;
    ScopedLock lock(c->m_Lock);
    const auto* e = static_cast<const NavEdge*>(c->m_pCoverEdge);
    c->m_vCoverEdgeA = e ? Vec4FromVec3(e->start) : Vec4{};
    c->m_vCoverEdgeB = e ? Vec4FromVec3(e->end) : Vec4{};
    if (!e) c->m_vCoverEntry = Vec4{};
}

namespace {

// Within 150 of the edge's start, end or middle.
bool NearSpot(const NavEdge& e, const Vec3& g) {
    for (const Vec3& p : {e.start, e.end, EdgeMid(e)})
        if (Vec3DistanceSquared(g, p) < 150.0f * 150.0f) return true;
    return false;
}

bool SameSpot(const NavEdge& a, const NavEdge& b) {
    auto near = [](const Vec3& p, const Vec3& q) { return Vec3Length(Vec3Sub(p, q)) <= 10.0f; };
    return (near(a.start, b.start) && near(a.end, b.end)) || (near(a.start, b.end) && near(a.end, b.start));
}

// The other one takes a spot of the edge: it stands near it (in its room), holds it as cover in either direction
// (a rebuilt mesh may have made it again, either way round) or walks to a cover near it.
bool TakesSpotOf(const NavEdge& e, const CoverHolder& h) {
    // Someone in another room (behind the wall or the door the edge runs along) holds no spot of this one.
    const int region = e.waypointA ? e.waypointA->region : -1;
    if (region >= 0 && h.region >= 0 && h.region != region) return false;
    if (NearSpot(e, h.ground)) return true;
    if (h.edge && (h.edge == &e || SameSpot(*h.edge, e))) return true;
    return h.walking && NearSpot(e, h.walkPoint);
}

// Only people hold a spot: the living character actors (the NPCs and the player), not bullets, grenades or turrets.
bool HoldsSpots(const CActor& other, const CActor* asker) {
    return &other != asker && !other.IsDead() && other.IsCharacterActor();
}

CoverHolder CoverHolderOf(CActor& other) {
    CoverHolder h;
    h.region = other.m_iRegion;
    h.ground = GroundPositionOf(&other);
    CAIController* c = other.m_pController;
    h.edge = CurrentCoverEdge(c);
    // Where the walk ends as its last update left it (the tasks and path are the main thread's).
    h.walking = c && c->GetCoverWalkPoint(h.walkPoint);
    return h;
}

}  // namespace

bool IsCoverEdgeFree(const NavEdge* e, const CActor* actor) {
    if (!e) return false;
    const int region = e->waypointA ? e->waypointA->region : -1;
    for (CActor& o : GetActorManager()->Actors()) {
        if (!HoldsSpots(o, actor)) continue;
        if (region >= 0 && o.m_iRegion >= 0 && o.m_iRegion != region) continue;  // before the ground query
        if (TakesSpotOf(*e, CoverHolderOf(o))) return false;
    }
    return true;
}

bool IsCoverEdgeFree(const NavEdge* e, const CoverAskerSnapshot& asker) {
    if (!e) return false;
    for (const CoverHolder& h : asker.others)
        if (TakesSpotOf(*e, h)) return false;
    return true;
}

bool IsPointAllowed(const CActor* actor, const Vec3& p) { return !actor || actor->IsInSameZoneVolume(p); }

bool IsPointAllowed(const CoverAskerSnapshot& asker, const Vec3& p) {
    return !asker.confined || asker.confinement.ContainsPoint(p);
}

void TakeCoverAskerSnapshot(const CActor* actor, CoverAskerSnapshot* out) {
    CoverAskerSnapshot& s = *out;
    s = CoverAskerSnapshot{};
    if (!actor) return;
    const CAIController* c = actor->m_pController;
    s.hasTeam = c && c->m_pTeam;
    s.region = actor->m_iRegion;
    s.position = actor->m_vPosition;
    s.standOff = StandOffDistance(actor);
    s.combat = ActorInCombatTactic(actor);
    if (const AreaTrigger* t = actor->ConfinementTrigger()) {
        s.confined = true;
        s.confinement = *t;
        s.confinement.extraBlock = nullptr;  // the bounds and shape flag are all the copy is asked
    }
    if (const ActorSlotList* list = c ? c->m_pTargets : nullptr)
        for (int i = 0; i < list->count && i < kTargetSlots; ++i)
            if (const ActorSlotEntry* e = list->entries[i]; e && e->actor) s.tracked.push_back(Vec3FromVec4(e->seenPosition));
    for (CActor& o : GetActorManager()->Actors())
        if (HoldsSpots(o, actor)) s.others.push_back(CoverHolderOf(o));
}

float UsableEdgeLength(const NavEdge* e) {
    if (!e) return 0.0f;
    CoverRayCaster caster;
    return e->UsableLength(&caster);
}

Vec3 TeammateReferencePoint(const CActor* actor) {
    const CAIController* c = actor ? actor->m_pController : nullptr;
    if (c && !c->m_aPath.empty()) return Vec3FromVec4(c->m_aPath.front());
    return GroundPositionOf(actor);
}

Vec3 GroundPositionOf(const CActor* actor) {
    if (!actor) return MakeVec3(0, 0, 0);
    const Vec3 p = actor->m_vPosition;
    ZWMap* map = GetLiveMap();
    const ZWRect* r = map ? map->GetRect(map->FindRectBelowPoint(p, map->m_defaultRangeLow, map->m_defaultRangeHigh))
                          : nullptr;
    return r ? MakeVec3(p.x, p.y, NavMap::Floor(*r)) : p;
}

bool ActorInCombatTactic(const CActor* actor) {
    return actor && actor->m_pController && IsCombatTactic(actor->m_pController->m_pTactic);
}
