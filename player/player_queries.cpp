// The player's position and view queries, the held items and the double-buffered interaction target lists.
#include "player/player_queries.h"

#include <cmath>

#include "app/core/maths.h"
#include "app/core/world_axes.h"
#include "camera/camera_object.h"
#include "camera/camera_slots.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "physics/physics_characters.h"
#include "player/player_character.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/door_motion.h"
#include "world/map_records.h"

PlayerQueryOverrides g_PlayerQueryOverrides = {};

namespace {

const ZWCameraObject* ActiveCamera(ZWMap& map) { return GetCameraObject(map, map.m_activeCameraSlot); }
const ZWCameraObject* DefaultCamera(ZWMap& map) { return GetCameraObject(map, map.GetDefaultCameraSlot()); }

// target - eye, normalised; (1, 0, 0) for a zero direction.
Vec3 ViewDirection(const ZWCameraObject& c) {
    const Vec3 e = c.GetPosition(), t = c.GetTarget();
    const float x = t.x - e.x, y = t.y - e.y, z = t.z - e.z;
    const float l = std::sqrt(x * x + y * y + z * z);
    return l > 0.0f ? MakeVec3(x / l, y / l, z / l) : MakeVec3(1.0f, 0.0f, 0.0f);
}

bool CameraOverride() { return g_PlayerQueryOverrides.cameraOverride != 0; }

}  // namespace

uint32_t Player::HeldItemUid(int32_t i) const {
    const void* p = heldItems.At(i, sizeof(uint32_t));
    return p ? *static_cast<const uint32_t*>(p) : 0u;
}

int32_t PlayerRectAtPoint(const Vec3& point) {
    ZWMap* map = GetLiveMap();
    if (!map) return -1;
    // A figure stands on its floor, the base of its rectangle, where the step may leave it a hair below: the
    // probe stands 10 units above the point.
    return map->FindRectAtPoint(MakeVec3(point.x, point.y, point.z - kRectProbeRaise), map->m_defaultRangeLow,
                                map->m_defaultRangeHigh);
}

Vec3 GetPlayerPosition(const Player& player) {
    const PlayerQueryOverrides& o = g_PlayerQueryOverrides;
    if (o.positionSwitch[0] && o.positionSwitch[1]) return o.position;
    if (player.actor) return player.actor->GetPosition();
    ZWMap* map = GetLiveMap();
    if (!map) return MakeVec3(0.0f, 0.0f, 0.0f);
    const ZWCameraObject* c = CameraOverride() ? ActiveCamera(*map) : DefaultCamera(*map);
    return c ? c->GetPosition() : MakeVec3(0.0f, 0.0f, 0.0f);
}

Vec3 CurrentCameraViewDirection() {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* c = map ? GetCurrentGameCamera(*map) : nullptr;
    return c ? ViewDirection(*c) : MakeVec3(1.0f, 0.0f, 0.0f);
}

Vec3 Player::GetLookDirection() const {
    ZWMap* map = GetLiveMap();
    if (CameraOverride() && map) {
        if (const ZWCameraObject* c = ActiveCamera(*map)) return ViewDirection(*c);
    } else if (actor) {
        return actor->m_vLook;
    }
    const ZWCameraObject* c = map ? DefaultCamera(*map) : nullptr;
    return c ? ViewDirection(*c) : MakeVec3(1.0f, 0.0f, 0.0f);
}

float Player::GetHeading() const {
    ZWMap* map = GetLiveMap();
    if (CameraOverride()) {
        const ZWCameraObject* c = map ? ActiveCamera(*map) : nullptr;
        if (!c) return 0.0f;
        const Vec3 d = ViewDirection(*c);
        const float l = std::sqrt(d.x * d.x + d.y * d.y);
        return l > 0.0f ? -std::atan2(d.x / l, d.y / l) : 0.0f;
    }
    return actor ? std::atan2(actor->m_vLook.y, actor->m_vLook.x) : 0.0f;
}

int32_t GetPlayerArea(const Player& player) {
    const int32_t rect = PlayerRectAtPoint(GetPlayerPosition(player));
    ZWMap* map = GetLiveMap();
    return rect >= 0 && map ? map->GetRectRegion(rect) : -1;
}

int32_t GetDefaultCameraArea() {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* c = map ? DefaultCamera(*map) : nullptr;
    const int32_t rect = c ? PlayerRectAtPoint(c->GetPosition()) : -1;
    return rect >= 0 ? map->GetRectRegion(rect) : -1;
}

float Player::GetFloorBoundAtPosition() const {
    const int32_t rect = PlayerRectAtPoint(GetPlayerPosition(*this));
    ZWMap* map = GetLiveMap();
    const ZWRect* r = rect >= 0 && map ? map->GetRect(rect) : nullptr;
    return r ? r->top : 0.0f;
}

bool Player::CanSeekTargets() const {
    if (PlayerRectAtPoint(GetPlayerPosition(*this)) < 0) return false;
    if (actor && PlayerCharacter() && PlayerWords().mode != 0) return false;
    if (actor && actor->IsDead()) return false;
    if (!CameraOverride()) return true;
    ZWMap* map = GetLiveMap();
    if (!map) return true;
    const int32_t def = map->GetDefaultCameraSlot();
    if (GetCameraObject(*map, def)) return def == map->m_activeCameraSlot;
    return !ActiveCamera(*map);
}

int32_t Player::GetAnchor(Vec4& out) const {
    out = anchorPoint;
    return anchorKind;
}

bool Player::IsAimOffOwnCover() const {
    // On her own cover: in cover against a content item's surface that the aim ray hits.
    const CharacterController* c = PlayerCharacter();
    int32_t kind = 0, id = -1;
    if (!c || !c->IsInCover() || !c->GetCoverSurface(kind, id)) return true;
    return !(kind == kCoverSourceContent && id == aimHit.objectWords[0]);
}

void Player::UpdateCharacterAt(const Vec3& position, float seconds) {
    // The controller's own update at a point comes with the character controller; until then the feed carries
    // the position to its next step.
    (void)seconds;
    if (!actor || !PlayerCharacter()) return;
    FeedController(MakeVec3(0.0f, 0.0f, 0.0f), position);
}

bool Player::CanToggleZept() const {
    const PlayerStateMachine& m = g_PlayerStateMachine;
    return m.CanTakeAction(m.GetStateRecord(m.GetState()), kActionToggleZEPT) != 0;
}

bool Player::CanStartZeptHack() const {
    const PlayerStateMachine& m = g_PlayerStateMachine;
    return m.CanTakeAction(m.GetStateRecord(m.GetState()), kActionZEPTHackGame) != 0;
}

// --- Held items ---------------------------------------------------------------------------------

void Player::RebuildHeldItems() {
    heldItems.SetCount(0);
    ZWMap* map = GetLiveMap();
    if (!map) return;
    const int n = map->GetContentCount();
    for (int i = 0; i < n; ++i)
        if (const ZWContent* c = map->GetContent(i); c && (c->flags & kContentHeldByPlayer)) *static_cast<uint32_t*>(heldItems.AddZeroed(1, sizeof(uint32_t))) = c->uid;
}

int32_t Player::IndexOfHeldItem(const ZWContent* record) const {
    if (!record) return -1;
    for (int32_t i = 0; i < heldItems.Count(); ++i)
        if (HeldItemUid(i) == record->uid) return i;
    return -1;
}

int32_t Player::FindHeldItemWithFlag(uint32_t flag) const {
    ZWMap* map = GetLiveMap();
    if (!map || (flag != kContentFeedsAmmo7 && flag != kContentFeedsAmmo8)) return -1;
    for (int32_t i = 0; i < heldItems.Count(); ++i) {
        const uint32_t uid = HeldItemUid(i);
        if (uid == 0 || uid == 0xFFFFFFFFu) continue;
        const int index = map->FindIndexByUid(kUidContent, uid);
        const ZWContent* c = index >= 0 ? map->GetContent(index) : nullptr;
        if (c && (c->flags & flag)) return index;
    }
    return -1;
}

ZWContent* Player::GetHeldContent() const {
    ZWMap* map = GetLiveMap();
    return actor && map && actor->contentIndex >= 0 ? map->GetContent(actor->contentIndex) : nullptr;
}

int32_t Player::LinkHeldContent(int32_t content) {
    if (!actor) return 0;
    actor->contentIndex = -1;
    const PlayerServicesTable& s = g_PlayerServices;
    const int32_t released = s.releaseContentLink ? s.releaseContentLink(*actor) : -1;
    if (content == -1) return released;
    actor->contentIndex = content;
    return s.linkContent ? s.linkContent(*actor, content) : 1;
}

// --- Target lists -------------------------------------------------------------------------------

void Player::RemoveTarget(int32_t i) {
    if (!actor) return;
    for (int32_t b : {targetListCurrent & 1, (targetListCurrent & 1) ^ 1}) {
        int32_t& n = targetCounts[b];
        if (i < 0 || i >= n || n > 4) continue;
        for (int32_t k = i; k + 1 < n; ++k) targetLists[b][k] = targetLists[b][k + 1];
        targetLists[b][--n] = TargetEntry{};
    }
}

int32_t Player::IndexOfTarget(int32_t id, int32_t kind) const {
    if (!actor) return -1;
    const int32_t b = targetListCurrent & 1;
    for (int32_t i = 0; i < targetCounts[b] && i < 4; ++i)
        if (targetLists[b][i].kind == kind && targetLists[b][i].id == id) return i;
    return -1;
}

const TargetEntry* Player::TargetAt(int32_t i) const {
    const int32_t b = targetListCurrent & 1;
    return actor && i >= 0 && i < targetCounts[b] && i < 4 ? &targetLists[b][i] : nullptr;
}

CActor* Player::GetTargetActor(int32_t i) const {
    const TargetEntry* e = TargetAt(i);
    return e && e->kind == kTargetPerson ? GetActorManager()->GetActor(e->id) : nullptr;
}

ZWContent* Player::GetTargetContent(int32_t i) const {
    const TargetEntry* e = TargetAt(i);
    ZWMap* map = GetLiveMap();
    if (!e || !map || (e->kind != kTargetItem && e->kind != kTargetCarriedItem)) return nullptr;
    return map->GetContent(e->id);
}

// An item while it exists and the inventory has room; a door edge unless its description carries flag 0x8.
bool Player::CanTakeTarget(int32_t i) const {
    const TargetEntry* e = TargetAt(i);
    if (!e) return false;
    if (e->kind == kTargetItem || e->kind == kTargetCarriedItem) return GetTargetContent(i) && inventory.CanPickUp();
    if (e->kind == kTargetEdge) {
        ZWMap* map = GetLiveMap();
        const ZWEdgeDesc* d = map ? map->GetEdgeDesc(map->GetEdge(e->id)) : nullptr;
        return !(d && (ZWDoorFlags(*d) & 0x8u));
    }
    return true;
}
