#include "ai/tactics/tactical_zones.h"

#include <cmath>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_obstacles.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/tactics/tactical_pois.h"
#include "app/core/random.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/uid_table.h"

namespace {

constexpr int kZoneSpotSlots = 15;
constexpr float kWalkableStep = 3.0f;    // the push off the mesh's edges of a see-target spot
constexpr float kWalkableReach = 100.0f; // ... taken only this near the spot it came from

struct ZoneContext {
    QenMap* map = nullptr;
    const QenTeamRecord* record = nullptr;
    const CTeamManager* team = nullptr;
};

bool ContextOf(const CActor* actor, ZoneContext* out) {
    const CAIController* c = actor ? actor->m_pController : nullptr;
    if (!c || !c->m_pTeam) return false;
    auto* map = dynamic_cast<QenMap*>(GetLiveMap());
    QenAreaGameData* area = map ? map->CurrentGameArea() : nullptr;
    const int i = c->m_pTeam->m_iTeamRecord;
    if (!area || i < 0 || size_t(i) >= area->teams.size()) return false;
    *out = {map, &area->teams[size_t(i)], c->m_pTeam};
    return true;
}

const ZWZone* ZoneOf(ZWMap& map, uint32_t uid) {
    const int area = map.GetCurrentArea();
    if (area < 0 || uid == 0 || uid == 0xFFFFFFFFu) return nullptr;
    const int z = map.FindIndexByUid(kUidZone, uid);
    return z >= 0 ? map.m_zones[area].At(z) : nullptr;
}

int RectOfUid(ZWMap& map, uint32_t uid) {
    return uid == 0 || uid == 0xFFFFFFFFu ? -1 : map.FindIndexByUid(kUidRect, uid);
}

const std::vector<uint32_t>& CombatZones(const QenTeamRecord& r) {
    return r.attackZones.empty() ? r.patrolZones : r.attackZones;
}

bool InZones(ZWMap& map, const std::vector<uint32_t>& zones, const Vec3& p) {
    const int r = map.FindRectBelowPoint(p, p.z - 2.0f, p.z + 2.0f);
    if (r < 0) return false;
    for (uint32_t uid : zones)
        if (const ZWZone* z = ZoneOf(map, uid))
            for (int k = 0; k < z->items.Count(); ++k)
                if (RectOfUid(map, *z->items.At(k)) == r) return true;
    return false;
}

int CountRects(ZWMap& map, const std::vector<uint32_t>& zones) {
    int n = 0;
    for (uint32_t uid : zones)
        if (const ZWZone* z = ZoneOf(map, uid))
            for (int k = 0; k < z->items.Count(); ++k) n += RectOfUid(map, *z->items.At(k)) >= 0;
    return n;
}

float Floor2D(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A spot off the mesh or by a doorway moved onto the walkable mesh: the actor's controller pushes it off the edges
// (3 units out); taken when that lands within 100 of the spot and inside the mesh.
bool MoveOntoMesh(const CActor& actor, const CNavMesh& mesh, int region, Vec3* spot) {
    if (!actor.m_pController) return false;
    const Vec3 q = actor.m_pController->PushAwayFromEdges(region, *spot, kWalkableStep);
    if (Vec3Length(Vec3Sub(q, *spot)) > kWalkableReach || mesh.IsPointOutsideMesh(region, q)) return false;
    *spot = q;
    return true;
}

}  // namespace

bool IsPointInTeamZones(const CActor* actor, const Vec3& p) {
    ZoneContext c;
    return ContextOf(actor, &c) && InZones(*c.map, CombatZones(*c.record), p);
}

bool IsPointInPatrolZones(const CActor* actor, const Vec3& p) {
    ZoneContext c;
    return ContextOf(actor, &c) && InZones(*c.map, c.record->patrolZones, p);
}

int CountAttackZoneRects(const CActor* actor) {
    ZoneContext c;
    return ContextOf(actor, &c) ? CountRects(*c.map, c.record->attackZones) : 0;
}

int CountPatrolZoneRects(const CActor* actor) {
    ZoneContext c;
    return ContextOf(actor, &c) ? CountRects(*c.map, c.record->patrolZones) : 0;
}

bool RectEdgeSpot(ZWMap& map, int rect, const Vec3& p, Vec3* out) {
    Vec3 spot;
    const ZWRect* r = map.GetRect(rect);
    if (!r || !NavMesh::FindRectEdgePointNear(map, rect, p, &spot)) return false;
    spot.z = NavMap::Floor(*r);
    if (out) *out = spot;
    return true;
}

float NearestTeammateDistance(const CActor* actor, const Vec3& p) {
    const CTeamManager* team = actor && actor->m_pController ? actor->m_pController->m_pTeam : nullptr;
    float best = 1e10f;
    for (int i = 0; team && i < team->m_iMemberCount; ++i) {
        const CActor* m = team->m_apMembers[i];
        if (!m || m == actor) continue;
        best = std::fmin(best, Vec3Length(Vec3Sub(TeammateReferencePoint(m), p)));
    }
    return best;
}

bool IsZoneConsidered(const CActor* actor, bool attackList, int zone, int count) {
    const CAIController* c = actor ? actor->m_pController : nullptr;
    if (!c || !c->m_pTeam || count != c->m_pTeam->m_iMemberCount) return true;
    const int32_t assigned = c->m_aiNearestZone[attackList ? 1 : 0];
    return assigned < 0 || zone == assigned;
}

int ChooseZoneSpot(const ZoneSpotCandidate* c, int n) {
    for (float threshold : {500.0f, 0.0f}) {
        int chosen = -1;
        for (int i = 0; i < n; ++i)
            if (c[i].toActor > 20.0f && c[i].toTeammate >= threshold &&
                (chosen < 0 || c[i].toActor < c[chosen].toActor))
                chosen = i;
        if (chosen >= 0) return chosen;
    }
    return -1;
}

bool PickSearchPoint(const CActor* actor, const Vec3& r, Vec3* out) {
    ZoneContext c;
    if (!ContextOf(actor, &c)) return false;
    ZWMap& map = *c.map;
    std::vector<int> rects;
    for (const std::vector<uint32_t>* list : {&c.record->patrolZones, &c.record->attackZones})
        for (uint32_t uid : *list)
            if (const ZWZone* z = ZoneOf(map, uid))
                for (int k = 0; k < z->items.Count(); ++k) {
                    const int rect = RectOfUid(map, *z->items.At(k));
                    bool seen = rect < 0;
                    for (int v : rects) seen = seen || v == rect;
                    if (!seen) rects.push_back(rect);
                }
    while (!rects.empty()) {
        const size_t k = size_t(RandomInt(int(rects.size())));
        const ZWRect* rect = map.GetRect(rects[k]);
        rects.erase(rects.begin() + std::ptrdiff_t(k));
        if (!rect) continue;
        Vec3 spot = MakeVec3(NavMap::CentreX(*rect), NavMap::CentreY(*rect), (rect->top + rect->base) * 0.5f);
        const ZWRect* below = map.GetRect(map.FindRectBelowPoint(spot, spot.z - 2.0f, spot.z + 2.0f));
        spot.z = below ? NavMap::Floor(*below) : 0.0f;
        if (Floor2D(spot, r) > 1000.0f) continue;
        if (NearestTeammateDistance(actor, spot) > 500.0f) {
            if (out) *out = spot;
            return true;
        }
    }
    return false;
}

bool PickRangedCombatPoint(const TeamNavInfo* info, const CActor* target, const CActor* actor, Vec3* out) {
    ZoneContext c;
    if (!target || !ContextOf(actor, &c)) return false;
    ZWMap& map = *c.map;
    const bool attack = !c.record->attackZones.empty();
    const std::vector<uint32_t>& zones = attack ? c.record->attackZones : c.record->patrolZones;
    if ((attack ? CountAttackZoneRects(actor) : CountPatrolZoneRects(actor)) > 15) return false;
    // The actor's region mesh, the team's without one.
    const CNavMesh* mesh = QueryMesh(info, actor->m_iRegion);
    ZoneSpotCandidate cand[kZoneSpotSlots];
    int n = 0;
    for (size_t zi = 0; zi < zones.size(); ++zi) {
        if (!IsZoneConsidered(actor, attack, int(zi), int(zones.size()))) continue;
        const ZWZone* z = ZoneOf(map, zones[zi]);
        const int count = z ? z->items.Count() : 0;
        if (count == 0) continue;
        for (int k = RandomInt(count); k < count; ++k) {
            const int rect = RectOfUid(map, *z->items.At(k));
            if (rect < 0 || map.GetRectRegion(rect) != actor->m_iRegion) continue;
            Vec3 spot;
            if (!RectEdgeSpot(map, rect, target->m_vPosition, &spot)) continue;
            if (!NavMesh::IsPointAwayFromDoorways(map, actor->m_iRegion, spot) || !mesh ||
                mesh->IsPointOutsideMesh(actor->m_iRegion, spot))
                continue;
            const float f = NearestTeammateDistance(actor, spot);
            if (n < kZoneSpotSlots && f > 200.0f) {
                cand[n++] = {spot, Vec3Length(Vec3Sub(spot, actor->m_vPosition)), f};
                break;
            }
        }
    }
    const int chosen = ChooseZoneSpot(cand, n);
    if (chosen < 0) return false;
    if (out) *out = cand[chosen].spot;
    return true;
}

bool FindPointToSeeTarget(const TeamNavInfo* info, const Vec3& x, const CActor* actor, Vec3* out, bool preferAttack) {
    return FindPointToSeeTarget(info, x, actor, actor ? actor->m_iRegion : -1, out, preferAttack);
}

bool FindPointToSeeTarget(const TeamNavInfo* info, const Vec3& x, const CActor* actor, int region, Vec3* out,
                          bool preferAttack) {
    ZoneContext c;
    if (!ContextOf(actor, &c)) return false;
    ZWMap& map = *c.map;
    const std::vector<uint32_t>& zones =
        preferAttack && !c.record->attackZones.empty() ? c.record->attackZones : c.record->patrolZones;
    const CNavMesh* mesh = QueryMesh(info, region);
    float best = 1e10f;
    bool found = false;
    for (uint32_t uid : zones) {
        const ZWZone* z = ZoneOf(map, uid);
        for (int k = 0; z && k < z->items.Count(); ++k) {
            const int rect = RectOfUid(map, *z->items.At(k));
            if (rect < 0 || map.GetRectRegion(rect) != region) continue;
            Vec3 spot;
            if (!RectEdgeSpot(map, rect, x, &spot)) continue;
            const bool away = NavMesh::IsPointAwayFromDoorways(map, region, spot);
            const bool outside = !mesh || mesh->IsPointOutsideMesh(region, spot);
            if ((!away || outside) && !(mesh && MoveOntoMesh(*actor, *mesh, region, &spot))) continue;
            const float d = Vec3Length(Vec3Sub(spot, x));
            if (d < best && IsLineClear(MakeVec3(spot.x, spot.y, spot.z - 180.0f), x)) {
                best = d;
                found = true;
                if (out) *out = spot;
            }
        }
    }
    return found;
}
