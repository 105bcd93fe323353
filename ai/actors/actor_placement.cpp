// Where an actor stands: its position with the floor under it and its region from the map's rectangles, its body
// placed and turned through the body hooks, and the side another body touched it from.
#include <atomic>
#include <cmath>

#include "ai/actors/actor.h"
#include "app/core/console.h"
#include "game/region_lists.h"
#include "world/map.h"
#include "world/map_records.h"

namespace {

// A rectangle's base is its floor (z grows downward).
constexpr float kGroundSnap = 50.0f;
// The region is looked up a little above the feet, which may sink a unit or two below the floor.
constexpr float kRegionProbeLift = 10.0f;

std::atomic<int> s_refusedPlacements{0};

bool Finite(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

const ZWRect* RectAt(ZWMap& map, const Vec3& p) {
    const int r = map.FindRectAtPoint(p, map.m_defaultRangeLow, map.m_defaultRangeHigh);
    return r >= 0 ? map.GetRect(r) : nullptr;
}
const ZWRect* RectBelow(ZWMap& map, const Vec3& p) {
    const int r = map.FindRectBelowPoint(p, map.m_defaultRangeLow, map.m_defaultRangeHigh);
    return r >= 0 ? map.GetRect(r) : nullptr;
}

// The floor under a probe point: the rectangle holding it, or the one below when that one's floor lies more than
// the snap from the feet at height z.
const ZWRect* FloorAt(ZWMap& map, const Vec3& probe, float z) {
    const ZWRect* at = RectAt(map, probe);
    if (!at || std::fabs(at->base - z) > kGroundSnap) {
        if (const ZWRect* below = RectBelow(map, probe)) at = below;
    }
    return at;
}

}  // namespace

int ActorPlacementRefusals() { return s_refusedPlacements.load(); }

void CActor::UpdateGroundAndRegion() {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    const Vec3 p = m_vPosition;
    const Vec3 lifted = MakeVec3(p.x, p.y, p.z - kRegionProbeLift);
    // The ground point stands under the place: a body sunk below its floor finds it from the lifted probe, and
    // with no floor at all the place is its own ground.
    const ZWRect* floor = FloorAt(*map, p, p.z);
    if (!floor) floor = FloorAt(*map, lifted, p.z);
    m_vGroundPoint = Vec3{p.x, p.y, floor ? floor->base : p.z, m_vGroundPoint.w};
    const int rect = map->FindRectAtPoint(lifted, map->m_defaultRangeLow, map->m_defaultRangeHigh);
    m_iRegion = rect < 0 ? -1 : map->GetRectRegion(rect);
    m_bRegionChanged = 1;
}

Vec3 CActor::GetGroundPoint() {
    const Vec3 p = GetPosition();
    ZWMap* map = GetLiveMap();
    if (const ZWRect* below = map ? RectBelow(*map, p) : nullptr) {
        m_vGroundPoint = Vec3{p.x, p.y, below->base, p.w};
        m_bGroundStale = 0;
        return m_vGroundPoint;
    }
    return p;
}

Vec3 CActor::GetViewOrigin() const {
    Vec3 p;
    if (GetCharacter() && g_ActorHooks.viewBone && g_ActorHooks.viewBone(*this, &p)) return p;
    return GetPosition();
}

void CActor::SetPosition(const Vec3& position, bool teleport) {
    if (!Finite(position.x, position.y, position.z)) {
        if (s_refusedPlacements.fetch_add(1) < 8)
            ConsolePrint("AI: actor %d \"%s\": a position that is not finite refused (bad map data?)\n", m_iId,
                         m_szName);
        return;
    }
    m_vPosition.x = position.x, m_vPosition.y = position.y, m_vPosition.z = position.z;
    UpdateGroundAndRegion();
    if (m_bOwnPosition || teleport) {
        m_vPlacedPosition = MakeVec3(position.x, position.y, position.z);
        // The body lies down in a kept ragdoll pose, else stands at the place; the pose is used once.
        if (GetCharacter() && g_ActorHooks.placeBody) g_ActorHooks.placeBody(*this, m_vPlacedPosition, m_vFacing);
        FreeRagdollPose();
    }
    if (!m_pController || !m_pController->m_pCharacter) m_vStoredPosition = m_vPosition;
}

void CActor::SetPosition(float x, float y, float z, bool teleport) {
    Vec3 p = m_vPosition;
    p.x = x, p.y = y, p.z = z;
    SetPosition(p, teleport);
}

void CActor::SetFacing(const Vec3& facing, bool alsoLookAndAim, bool turnBody) {
    if (!Finite(facing.x, facing.y, facing.z)) {
        if (s_refusedPlacements.fetch_add(1) < 8)
            ConsolePrint("AI: actor %d \"%s\": a facing that is not finite refused (bad map data?)\n", m_iId, m_szName);
        return;
    }
    m_vFacing = facing;
    if (alsoLookAndAim) {
        SetLookVector(facing);
        SetAimVector(facing);
    }
    if (turnBody) m_vTurnDirection = facing;
    if (!m_bOwnPosition && turnBody && GetCharacter() && g_ActorHooks.turnBody) g_ActorHooks.turnBody(*this, facing);
}

void CActor::SetFacing(float x, float y, float z, bool alsoLookAndAim, bool turnBody) {
    Vec3 f = m_vFacing;
    f.x = x, f.y = y, f.z = z;
    SetFacing(f, alsoLookAndAim, turnBody);
}

void CActor::OnActorContact(CActor* other) {
    if (!other || !other->IsHumanoid() || !GetCharacter() || !other->GetCharacter()) return;
    // The side the other came from: 0 when it stands to the left of the facing (s > 0), else 1.
    const Vec3 d = Vec3Sub(other->GetGroundPoint(), GetGroundPoint());
    const float s = m_vFacing.y * d.x - m_vFacing.x * d.y;
    m_fContactSide = s > 0.0f ? 0.0f : 1.0f;
    if ((m_eAnimation == AN_Stand || m_eAnimation == AN_Walk2) && g_ActorHooks.bodyBumped) g_ActorHooks.bodyBumped(*this);
}

bool CActor::IsInSameZoneVolume(const Vec3& p) const {
    const AreaTrigger* holder = ConfinementTrigger();
    return !holder || holder->ContainsPoint(p);
}

const AreaTrigger* CActor::ConfinementTrigger() const {
    constexpr uint32_t kConfinement = 0x800;
    ZWMap* map = GetLiveMap();
    if (m_eType == ActorType_Player || !GetCharacter() || !map) return nullptr;
    int32_t regions[kGameActiveRegions];
    const int n = GetActiveRegions(regions, kGameActiveRegions);
    const AreaTrigger* holder = nullptr;
    for (int k = 0; k < n; ++k)
        for (int i = 0, count = map->GetAreaTriggerCount(regions[k]); i < count; ++i) {
            const AreaTrigger* t = map->GetAreaTrigger(regions[k], i);
            if (t && (t->flags & kConfinement) && t->ContainsPoint(m_vPosition)) holder = t;
        }
    return holder;
}
