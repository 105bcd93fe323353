#include "physics/part_breaking.h"

#include <algorithm>
#include <cmath>

#include "app/core/sync.h"
#include "game/game_flow.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "physics/body_records.h"
#include "physics/door_bodies.h"
#include "physics/part_hooks.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/placement.h"
#include "platform/physics/phys_body.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"

namespace {

constexpr uint32_t kContentDoorLeafHeld = 0x800;
constexpr uint32_t kRegionItemPartLeft = 6;
constexpr int kDoorAssetList = 2;
constexpr int kMaxWindowHits = 64;
constexpr float kCueShift = 101.0f;

struct WindowHit {
    uint32_t pane;  // model handle: resolved again after the step
    Vec3 impulse;
    Vec3 point;  // game units
};

// A window shatters once its health is down to this share.
constexpr float kWindowShatterShare = 0.075f;

CriticalSection s_hitLock;
WindowHit s_hits[kMaxWindowHits];
int s_hitCount = 0;

ZWMap* CurrentMap() { return GetPhysicsMap() ? GetPhysicsMap() : GetLiveMap(); }

// One burst of the pane's debris: the emission count and speed of the break, played once from its start.
void StartPaneDebris(ZWMap& map, const char* name, ParticleStartRecord start, int32_t count, float speed) {
    start.count = count;
    ZWParticleSystemHandle h;
    map.StartParticleSystem(name, PlacementOfStart(start), nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
    ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    if (!r) return;
    PSysRequestSpeed(int32_t(h.id), int32_t(h.slot), speed);
    r->flags |= uint32_t(kPSysOneShot);
    PSysRequestRewind(int32_t(h.id), int32_t(h.slot));
}
Vec4 V4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }

// Impacts on a pane, found by the world step: queued, never acted on inside the step.
class WindowCollisionListener : public PhysContactListener, public PhysEntityListener {
public:
    void ContactPointAdded(const PhysContactEvent& e) override {
        PhysRigidBody* other = e.bodies[1];
        if (!other || other->GetMotionType() == kPhysMotionKeyframed || other->GetMotionType() == kPhysMotionFixed) return;
        // The blow is the solver's impulse and the momentum still closing: a first touch found ahead of the
        // contact has no impulse yet, and a swept body's contact ahead takes only what it needs to stop at the
        // pane, the rest of its approach closing in the step.
        float impulse = e.impulse + other->GetMass() * std::fmax(0.0f, -e.separatingVelocity);
        uint32_t pane = GetModelHandleOfRigidBody(e.bodies[0]);
        if (!pane || !(impulse > 0.0f) || !std::isfinite(impulse)) return;
        ScopedLock lock(s_hitLock);
        const Vec3 at = PhysicsToGame(e.position);
        if (s_hitCount < kMaxWindowHits) s_hits[s_hitCount++] = {pane, Vec3Scale(e.normal, impulse), at};
    }
};
WindowCollisionListener s_windowListener;

void BreakLeaf(ZWMap& map, ZWEdgeDesc& door, int doorIndex, int leaf, PhysicsBodyRecord* r, const Vec3& impulse) {
    int content = door.leafContent[leaf];
    ZWContent* item = map.GetContent(content);
    if (!item) return;
    uint32_t handle = r->modelHandle;
    PhysTransform t = r->body->GetTransform();
    item->flags &= ~kContentDoorLeafHeld;
    item->modelInstance = handle;
    SetContentPosition(item, V4(PhysicsToGame(t.position)));
    SetContentOrientation(V4(PhysicsDirectionToGame(PhysRotationAxis(t.rotation, 0))),
                          V4(PhysicsDirectionToGame(PhysRotationAxis(t.rotation, 1))), item);
    ApplyContentTransformToModel(item);
    if (door.flags & kDoorSetUpFlag) {
        ZWRegion::LockItems(map);
        ZWRegion* region = map.GetRegion(door.region);
        if (ZWRegionItem* slot = region ? region->GetItem(door.firstRegionItem + leaf) : nullptr) slot->value = 0;
        const ZWEdge* edge = map.GetEdge(door.edge);
        if (region) region->SetItem(kRegionItemPartLeft, int32_t(handle), edge ? edge->uid : 0);
        map.m_regionItemLock.Leave();
    }
    map.GetContentRect(item->region, content);
    door.heldMask |= 1u << leaf;
    if (g_PhysicsPartHooks.doorPartGone) g_PhysicsPartHooks.doorPartGone(&map, doorIndex, leaf);
    PhysRigidBody* free = r->secondBody;
    r->secondBody = nullptr;
    Vec3 spin = PhysicsToGame(r->body->GetAngularVelocity());
    RetireBodyRecord(r->body);
    if (!free) return;
    FreePartBodyRequest request = {content, free, impulse, spin, kDoorPartLayerLeaf};
    if (g_PhysicsPartHooks.createFreePartBody) {
        g_PhysicsPartHooks.createFreePartBody(request);  // takes the body over, or releases it
        return;
    }
    PhysicsWriteScope write;
    if (PhysWorld* w = free->World()) w->RemoveBody(free);
    free->Release();
}

void BreakPane(ZWMap& map, ZWEdgeDesc& door, int doorIndex, int pane, PhysicsBodyRecord* r, const Vec3& impulse) {
    if (!(door.flags & kDoorSetUpFlag)) return;
    uint32_t handle = DoorPartModelHandle(map, door, pane);
    if (handle) SetModelInstanceHidden(ModelInstanceHandle(handle), 1);
    const ZWEdge* edge = map.GetEdge(door.edge);
    Vec3 c[4];
    if (edge && map.CheckAssetVariant(edge->assetRef, pane) && GetDoorPaneCorners(map, door, pane, c)) {
        float dx = c[1].x - c[2].x, dy = c[1].y - c[2].y;
        float len = std::sqrt(dx * dx + dy * dy);
        Vec3 centre = Vec3Scale(Vec3Add(Vec3Add(c[0], c[1]), Vec3Add(c[2], c[3])), 0.25f);
        float s = len > 0.0f ? (dx * impulse.y + dy * impulse.x) / len : 0.0f;
        ParticleStartRecord start = {};
        start.position = V4(centre);
        start.a = Vec4{0, 0, 1, 0};
        start.b = len > 0.0f ? Vec4{dx / len, -dy / len, 0, 0} : Vec4{};
        start.c = Vec4{c[1].z - c[0].z, (c[2].x - c[1].x) + (c[2].y - c[1].y), 0, 0};
        StartPaneDebris(map, "Debris_Glass", start, 30, 150.0f * s);
        StartPaneDebris(map, "Debris_Glass_Small", start, 60, 300.0f * s);
        StartPaneDebris(map, "Debris_Glass_Tiny", start, 120, 600.0f * s);
        Vec4 at = V4(centre), listener;
        if (g_PhysicsPartHooks.listenerPosition && g_PhysicsPartHooks.listenerPosition(&listener)) {
            Vec3 toward = Vec3Sub(centre, Vec3FromVec4(listener));
            if (Vec3IsFiniteNonZero(toward)) {
                toward = Vec3Normalise(toward);
                at.x -= kCueShift * toward.x, at.y -= kCueShift * toward.y;
            }
        }
        if (g_PhysicsPartHooks.playCue) g_PhysicsPartHooks.playCue("Window Break", at, 1000.0f, 10000.0f);
    }
    door.heldMask |= 1u << pane;
    if (g_PhysicsPartHooks.doorPartGone) g_PhysicsPartHooks.doorPartGone(&map, doorIndex, pane);
    RetireBodyRecord(r->body);
    GameFlags.changeFlags |= kGameChangeWindowBroke;
}

}  // namespace

void SpawnContentPartBody(PhysicsBodyRecord* r, const Vec3& impulse) {
    if (!r || r->kind != kBodyRecordKindEdge || !r->body || r->retiring) return;
    ZWMap* map = CurrentMap();
    ZWEdgeDesc* door = DoorOfPartRecord(r);
    int doorIndex = DoorPartDoorIndex(r), leaf = DoorPartLeafIndex(r);
    if (!map || !door || leaf < 0 || leaf >= 6) return;
    if (door->kind == kDoorKindWindow) BreakPane(*map, *door, doorIndex, leaf, r, impulse);
    else BreakLeaf(*map, *door, doorIndex, leaf, r, impulse);
}

int GetDoorPaneCorners(ZWMap& map, const ZWEdgeDesc& door, int pane, Vec3 corners[4]) {
    uint32_t handle = (door.flags & kDoorSetUpFlag) ? DoorPartModelHandle(map, door, pane) : 0;
    Vec3 lo, hi;
    Vec4 centre, forward, up;
    if (!handle || !g_ZWModelServices.getBounds || !g_ZWModelServices.getBounds(handle, lo, hi) ||
        !DoorPartPlacement(handle, &centre, &forward, &up))
        return 0;
    // The world box of the model: its object-space box around the world centre, along its axes.
    Vec3 axes[3] = {Vec3FromVec4(forward), Vec3FromVec4(up), Vec3Cross(Vec3FromVec4(forward), Vec3FromVec4(up))};
    Vec3 half = Vec3Scale(Vec3Sub(hi, lo), 0.5f);
    Vec3 extent = MakeVec3(0, 0, 0);
    for (int a = 0; a < 3; ++a) {
        float h = a == 0 ? half.x : a == 1 ? half.y : half.z;
        extent.x += std::fabs(axes[a].x) * h, extent.y += std::fabs(axes[a].y) * h, extent.z += std::fabs(axes[a].z) * h;
    }
    Vec3 mn = Vec3Sub(Vec3FromVec4(centre), extent), mx = Vec3Add(Vec3FromVec4(centre), extent);
    bool alongX = door.direction == 0 || door.direction == 2;
    if (alongX) {
        float y = centre.y;
        corners[0] = MakeVec3(mn.x, y, mn.z), corners[1] = MakeVec3(mn.x, y, mx.z);
        corners[2] = MakeVec3(mx.x, y, mx.z), corners[3] = MakeVec3(mx.x, y, mn.z);
    } else {
        float x = centre.x;
        corners[0] = MakeVec3(x, mn.y, mn.z), corners[1] = MakeVec3(x, mn.y, mx.z);
        corners[2] = MakeVec3(x, mx.y, mx.z), corners[3] = MakeVec3(x, mx.y, mn.z);
    }
    return 1;
}

void PushContentParts(PhysicsBodyRecord* r, const Vec3& impulse) {
    if (!r || r->kind != kBodyRecordKindEdge || r->retiring || r->maxHitPoints <= 0) return;
    float amount = Vec3Length(impulse);
    if (!std::isfinite(amount)) return;
    r->hitPoints -= int32_t(std::ceil(amount));
    if (r->hitPoints <= 0) SpawnContentPartBody(r, impulse);
}

void PushDoorParts(ZWMap& map, ZWEdgeDesc& door, const Vec3& impulse) {
    static const float kFanDegrees[6] = {-7.5f, 7.5f, -10.0f, 10.0f, -12.5f, 12.5f};
    if (!std::isfinite(impulse.x) || !std::isfinite(impulse.y) || !std::isfinite(impulse.z)) return;
    const int parts = door.leafCount < 6 ? int(door.leafCount) : 6;
    for (int i = 0; i < parts; ++i) {
        if (door.heldMask & (1u << i)) continue;
        PhysicsBodyRecord* r = GetPhysicsBodyByHandle(DoorPartModelHandle(map, door, i));
        if (!r || r->kind != kBodyRecordKindEdge || r->retiring || !r->body) continue;
        Vec3 d = impulse;
        if (parts >= 2) {
            const float a = kFanDegrees[i] * 0.017453292f, c = std::cos(a), s = std::sin(a);
            d = MakeVec3(c * impulse.x - s * impulse.y, s * impulse.x + c * impulse.y, impulse.z);
        }
        d.z = -d.z;
        SpawnContentPartBody(r, d);
    }
}

void DamageDoorParts(ZWMap& map, ZWEdgeDesc& door, float amount) {
    if (!std::isfinite(amount) || std::fabs(amount) > 1e9f) return;
    const int parts = door.leafCount < 6 ? int(door.leafCount) : 6;
    for (int i = 0; i < parts; ++i) {
        if (door.heldMask & (1u << i)) continue;
        const uint32_t handle = DoorPartModelHandle(map, door, i);
        PhysicsBodyRecord* r = GetPhysicsBodyByHandle(handle);
        if (!r || r->kind != kBodyRecordKindEdge || r->retiring) continue;
        r->hitPoints -= int32_t(std::ceil(amount));
        // The part's model takes the share of its whole hit points as damage.
        ModelInstanceRecord* m = r->maxHitPoints > 0 ? GetModelInstance(ModelInstanceHandle(handle)) : nullptr;
        const float share = r->maxHitPoints > 0 ? amount / float(r->maxHitPoints) : 0.0f;
        if (m && share > 0.0f) {
            m->damageLevel = std::clamp(m->damageLevel + share, 0.0f, 1.0f);
            m->damaged = 1;
        }
    }
}

void AttachWindowListener(PhysRigidBody* pane) {
    if (!pane) return;
    pane->AddContactListener(&s_windowListener);
    pane->AddEntityListener(&s_windowListener);
}

void UpdateBreakableWindows() {
    WindowHit hits[kMaxWindowHits];
    int count;
    {
        ScopedLock lock(s_hitLock);
        count = s_hitCount;
        for (int i = 0; i < count; ++i) hits[i] = s_hits[i];
        s_hitCount = 0;
    }
    for (int i = 0; i < count; ++i) {
        PhysicsBodyRecord* r = GetPhysicsBodyByHandle(hits[i].pane);
        if (!r || r->kind != kBodyRecordKindEdge || r->retiring) continue;
        // The pane's glass takes the crack and the damage before the hit breaks the window out.
        const float amount = Vec3Length(hits[i].impulse);
        if (g_PhysicsPartHooks.windowPaneHit && r->maxHitPoints > 0 && std::isfinite(amount)) {
            const float left = float(r->hitPoints) - std::ceil(amount);
            g_PhysicsPartHooks.windowPaneHit(hits[i].pane, hits[i].point, amount / float(r->maxHitPoints),
                                             left <= kWindowShatterShare * float(r->maxHitPoints) ? 1 : 0);
        }
        PushContentParts(r, hits[i].impulse);
    }
}

int PendingWindowHits() {
    ScopedLock lock(s_hitLock);
    return s_hitCount;
}

void ClearWindowHits() {
    ScopedLock lock(s_hitLock);
    s_hitCount = 0;
}
