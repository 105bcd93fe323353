#include "ai/tactics/tactical_positions.h"

#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_obstacles.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/target_list.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/tactics/tactical_zones.h"
#include "game/game_ray_cast.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/uid_table.h"

namespace {

constexpr float kEngageDistance = 300.0f;
constexpr float kOccupiedRadius = 150.0f;
constexpr uint32_t kLineOfFireFilter = 11;
constexpr int kProbeSlots = 32;

thread_local FreeSpotProbe s_probes[kProbeSlots];
thread_local int s_probeCount = 0;

Vec3 UnitOf(const Vec3& v) { return NormalizedVector(v.x, v.y, v.z); }
float DistanceOf(const Vec3& a, const Vec3& b) { return Vec3Length(Vec3Sub(a, b)); }

Vec3 Rotate(const Vec3& u, float t) {
    return MakeVec3(u.x * std::cos(t) - u.y * std::sin(t), u.x * std::sin(t) + u.y * std::cos(t), u.z);
}

// The region of the rectangle 10 units above p, and whether p is inside the mesh by the four axis rays with it.
bool InsideMesh(ZWMap& map, const CNavMesh& mesh, const Vec3& p, int* outRegion = nullptr) {
    const int region = NavMap::RectRegion(map, NavMap::RectAt(map, MakeVec3(p.x, p.y, p.z - 10.0f)));
    if (outRegion) *outRegion = region;
    return region >= 0 && !mesh.IsPointOutsideMesh(region, p);
}

bool AnyOtherLivingActorNear(const CActor* actor, const Vec3& p) {
    for (CActor& o : GetActorManager()->Actors())
        if (&o != actor && o.m_pController && !o.IsDead() && DistanceOf(GroundPositionOf(&o), p) < kOccupiedRadius)
            return true;
    return false;
}

// Engage candidate c of one pass: no fellow tactic member on its line of fire or near it, and an eye 140 up sees the
// target.
bool EngageSideFree(const CActor* actor, const CActor* target, const Vec3& p) {
    const CTactic* tactic = actor->m_pController ? actor->m_pController->m_pTactic : nullptr;
    for (int i = 0; tactic && i < tactic->m_iMemberCount; ++i) {
        const CActor* m = tactic->m_apMembers[i];
        if (!m || m == actor) continue;
        if (IsActorNearRay(m, p, Vec3Sub(target->m_vPosition, p))) return false;
        if (DistanceOf(TeammateReferencePoint(m), p) < kOccupiedRadius) return false;
    }
    return IsLineClear(MakeVec3(p.x, p.y, p.z - 140.0f), target->m_vPosition);
}

bool EngagePass(const CActor* actor, const CActor* target, const CNavMesh& mesh, ZWMap& map, Vec3* out) {
    const ActorSlotList* list = actor->m_pController ? actor->m_pController->m_pTargets : nullptr;
    const ActorSlotEntry* entry = list ? list->Find(target) : nullptr;
    if (entry && entry->timeSinceSeen < 0.1f) {
        const Vec3 p = Vec3Add(target->m_vPosition,
                               Vec3Scale(UnitOf(Vec3Sub(target->m_vPosition, actor->m_vPosition)), kEngageDistance));
        const float reach = std::fmin(0.75f * actor->GetWeaponRange(), 2000.0f);
        const float apart = DistanceOf(actor->m_vPosition, target->m_vPosition);
        if (reach >= apart && NavMesh::IsPointAwayFromDoorways(map, -1, p) &&
            !mesh.IsPointOutsideMesh(-1, p) && IsLineClear(p, target->m_vPosition)) {
            *out = p;
            return true;
        }
    }
    const Vec3 tg = GroundPositionOf(target);
    const Vec3 u = UnitOf(Vec3Sub(GroundPositionOf(actor), tg));
    for (float t : {-0.175f, 0.175f}) {
        const Vec3 p = Vec3Add(tg, Vec3Scale(Rotate(u, t), kEngageDistance));
        if (!NavMesh::IsPointAwayFromDoorways(map, -1, p) || !InsideMesh(map, mesh, p)) continue;
        if (!EngageSideFree(actor, target, p)) continue;
        *out = p;
        return true;
    }
    return false;
}

}  // namespace

Vec3 FindEngagePoint(const CActor* actor, const CActor* target) {
    if (!actor) return MakeVec3(0, 0, 0);
    ZWMap* map = GetLiveMap();
    if (!target || !map) return actor->m_vPosition;
    const TeamNavInfo* info = ActorTeamNavInfo(actor);
    Vec3 p;
    if (const CNavMesh* mesh = QueryMesh(info, actor->m_iRegion))
        if (EngagePass(actor, target, *mesh, *map, &p)) return p;
    if (IsPointInTeamZones(actor, target->m_vPosition) && target->m_iRegion != actor->m_iRegion)
        if (const CNavMesh* mesh = QueryMesh(info, target->m_iRegion))
            if (EngagePass(actor, target, *mesh, *map, &p)) return p;
    return actor->m_vPosition;
}

bool PickZoneFiringPoint(const TeamNavInfo* info, const CActor* target, const CActor* actor, Vec3* out,
                         bool preferAttack) {
    const CAIController* c = actor ? actor->m_pController : nullptr;
    auto* map = dynamic_cast<QenMap*>(GetLiveMap());
    QenAreaGameData* area = map ? map->CurrentGameArea() : nullptr;
    const int ti = c && c->m_pTeam ? c->m_pTeam->m_iTeamRecord : -1;
    if (!target || !area || ti < 0 || size_t(ti) >= area->teams.size()) return false;
    const QenTeamRecord& record = area->teams[size_t(ti)];
    const bool attack = preferAttack && !record.attackZones.empty();
    const std::vector<uint32_t>& zones = attack ? record.attackZones : record.patrolZones;
    const CNavMesh* mesh = info ? info->mesh : nullptr;
    const int zoneArea = map->GetCurrentArea();
    ZoneSpotCandidate cand[15];
    int n = 0;
    for (size_t zn = 0; zn < zones.size(); ++zn) {
        if (n >= 15) break;
        if (!IsZoneConsidered(actor, attack, int(zn), int(zones.size()))) continue;
        const uint32_t uid = zones[zn];
        const int zi = uid == 0 || uid == 0xFFFFFFFFu ? -1 : map->FindIndexByUid(kUidZone, uid);
        const ZWZone* z = zi >= 0 ? map->m_zones[zoneArea].At(zi) : nullptr;
        if (!z) continue;
        auto zoneHasRect = [&](int rect) {
            for (int k = 0; k < z->items.Count(); ++k)
                if (map->FindIndexByUid(kUidRect, *z->items.At(k)) == rect) return true;
            return false;
        };
        for (int i = 0; mesh && i < mesh->m_openingEdgeCount && n < 15; ++i) {
            const NavEdge* e = mesh->m_openingEdges[i];
            if (!e || !(e->openingHeight < kLowOpeningHeight)) continue;
            const Vec3 mid = EdgeMidpoint(*e);
            if (!zoneHasRect(NavMap::RectAt(*map, mid))) continue;
            if (!IsLineOfFireClear(target, true, MakeVec3(mid.x, mid.y, mid.z - 150.0f))) continue;
            cand[n++] = {mid, DistanceOf(mid, actor->m_vPosition), NearestTeammateDistance(actor, mid)};
        }
        if (n == 0 && CountPatrolZoneRects(actor) < 16) {
            for (int k = 0; k < z->items.Count() && n < 15; ++k) {
                const int rect = map->FindIndexByUid(kUidRect, *z->items.At(k));
                if (rect < 0 || map->GetRectRegion(rect) != actor->m_iRegion) continue;
                Vec3 s;
                if (!RectEdgeSpot(*map, rect, target->m_vPosition, &s)) continue;
                if (!IsLineOfFireClear(target, false, MakeVec3(s.x, s.y, s.z - 150.0f))) continue;
                if (!NavMesh::IsPointAwayFromDoorways(*map, actor->m_iRegion, s) || !mesh ||
                    mesh->IsPointOutsideMesh(actor->m_iRegion, s))
                    continue;
                cand[n++] = {s, DistanceOf(s, actor->m_vPosition), NearestTeammateDistance(actor, s)};
            }
        }
    }
    const int chosen = ChooseZoneSpot(cand, n);
    if (chosen < 0) return false;
    if (out) *out = cand[chosen].spot;
    return true;
}

Vec3 FindFreeSpotNear(const CActor* actor, const Vec3& p, int region) {
    s_probeCount = 0;
    if (!actor) return p;
    const Vec3 ground = GroundPositionOf(actor);
    ZWMap* map = GetLiveMap();
    if (!map) return ground;
    if (region == -1) region = NavMap::RectRegion(*map, NavMap::RectAt(*map, MakeVec3(p.x, p.y, p.z - 10.0f)));
    const CNavMesh* mesh = QueryMesh(ActorTeamNavInfo(actor), region);
    if (!mesh) return ground;
    if (!AnyOtherLivingActorNear(actor, p) && NavMesh::IsPointAwayFromDoorways(*map, -1, p) &&
        InsideMesh(*map, *mesh, p))
        return p;
    for (float r : {100.0f, 200.0f, 300.0f, 400.0f}) {
        bool found = false;
        Vec3 best = ground;
        float bestD = 0.0f;
        for (int k = 0; k < 8; ++k) {
            const float a = float(k) * 0.7853982f;
            const Vec3 c = MakeVec3(p.x + r * std::cos(a), p.y + r * std::sin(a), p.z);
            const bool valid = NavMesh::IsPointAwayFromDoorways(*map, region, c) && InsideMesh(*map, *mesh, c) &&
                               !AnyOtherLivingActorNear(actor, c);
            if (s_probeCount < kProbeSlots) s_probes[s_probeCount++] = {c, valid};
            const float d = DistanceOf(c, p);
            if (valid && (!found || d < bestD)) best = c, bestD = d, found = true;
        }
        if (found) return best;
    }
    return ground;
}

bool IsActorNearRay(const CActor* actor, const Vec3& p, const Vec3& d) {
    if (!actor || actor->IsDead()) return false;
    Vec3 q = p;
    if (ZWMap* map = GetLiveMap())
        if (const ZWRect* r = map->GetRect(NavMap::RectAt(*map, p))) q.z = NavMap::Floor(*r);
    const Vec3 a = UnitOf(Vec3Sub(GroundPositionOf(actor), q)), b = UnitOf(d);
    return AngleBetween(a, b) < 0.131f;
}

bool IsLineOfFireClear(const CActor* actor, bool facingCheck, const Vec3& p) {
    if (!actor) return false;
    const Vec3 facing = UnitOf(actor->m_vFacing);
    const Vec3 from = Vec3Sub(actor->GetHeadPosition(), Vec3Scale(facing, 5.0f));
    const Vec3 d = Vec3Sub(p, from);
    const float length = Vec3Length(d);
    if (facingCheck && AngleBetween(facing, d) > 0.84f) return false;
    if (!(length > 0.0f)) return true;
    GameRayHit hit{};
    const void* own = actor->m_pController ? static_cast<const void*>(actor->m_pController->m_pCharacter) : nullptr;
    return !GameRayCast(from, Vec3Scale(d, 1.0f / length), length, kLineOfFireFilter, &hit, own);
}

int FreeSpotProbes(const FreeSpotProbe** out) {
    if (out) *out = s_probes;
    return s_probeCount;
}
