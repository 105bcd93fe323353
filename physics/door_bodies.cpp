#include "physics/door_bodies.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "game/game_update.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/part_breaking.h"
#include "physics/part_hooks.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_queries.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "physics/trip_mines.h"
#include "world/map.h"
#include "world/regions/door_motion.h"

int DoorPartPlacement(uint32_t handle, Vec4* centre, Vec4* forward, Vec4* up) {
    // A handle resolves to its slot even after the instance went: only a live one places the part.
    const ModelInstanceHandle h = ModelInstanceHandle(handle);
    return IsModelInstanceAlive(h) && GetModelInstanceCentre(*centre, h, 1) &&
                   GetModelInstanceOrientation(h, *forward, *up)
               ? 1
               : 0;
}

namespace {

constexpr int kDoorAssetList = 2;
constexpr int kMaxParts = 6;
constexpr float kSecondBodyScale = 0.9f;
constexpr float kPlacementTolerance = 0.001f;
constexpr float kRotationTolerance = 1e-4f;

std::atomic<int32_t> s_keyframeCalls{0};

// The run-time state of a kind-1 record.
struct PartState {
    int32_t door;
    int32_t leaf;
    float mass;
    int32_t hasTarget;  // the model's placement of this frame, taken on the main thread
    float target[3];
    float rotation[4];
};
static_assert(sizeof(PartState) <= sizeof(PhysicsBodyRecord::kindState));

PartState ReadState(const PhysicsBodyRecord* r) {
    PartState s;
    std::memcpy(&s, r->kindState, sizeof s);
    return s;
}

void WriteState(PhysicsBodyRecord* r, const PartState& s) { std::memcpy(r->kindState, &s, sizeof s); }

ZWMap* CurrentMap() { return GetPhysicsMap() ? GetPhysicsMap() : GetLiveMap(); }
// A model's game axes as a physics rotation: forward and up with z negated; the third axis is their
// cross product (the mirror would make the frame left-handed; a box does not see the difference).
int PhysicsRotationOfAxes(const Vec4& forward, const Vec4& up, Vec4* out) {
    Vec3 x = GameDirectionToPhysics(Vec3FromVec4(forward)), y = GameDirectionToPhysics(Vec3FromVec4(up));
    if (!Vec3IsFiniteNonZero(x) || !Vec3IsFiniteNonZero(y)) return 0;
    x = Vec3Normalise(x);
    Vec3 z = Vec3Cross(x, y);
    if (!(Vec3Length(z) > 1e-6f)) return 0;
    z = Vec3Normalise(z);
    *out = PhysRotationFromAxes(x, Vec3Cross(z, x), z);
    return 1;
}

int PartTarget(uint32_t handle, Vec3* position, Vec4* rotation) {
    Vec4 centre, forward, up;
    if (!handle || !DoorPartPlacement(handle, &centre, &forward, &up))
        return 0;
    if (!std::isfinite(Vec3LengthSquared(Vec3FromVec4(centre)))) return 0;
    *position = GameToPhysics(Vec3FromVec4(centre));
    if (!PhysicsRotationOfAxes(forward, up, rotation)) *rotation = PhysIdentityRotation();
    return 1;
}

PhysRigidBody* BuildPartBody(const Vec3& half, const DoorPartDesc& desc, const Vec3& at, const Vec4& rotation,
                             uint32_t layer) {
    PhysShape* box = PhysCreateBox(half, 0.001f);
    if (!box) return nullptr;
    PhysBodyDesc d;
    d.shape = box;
    d.motion = kPhysMotionKeyframed;
    d.position = at;
    d.rotation = rotation;
    d.mass = desc.mass > 0.0f ? desc.mass : 1.0f;
    d.friction = desc.friction;
    d.restitution = desc.restitution;
    d.filterInfo = layer;
    PhysRigidBody* body = PhysRigidBody::Create(d);
    box->Release();
    return body;
}

void RemoveBody(PhysRigidBody*& body) {
    if (!body) return;
    if (PhysWorld* w = body->World()) w->RemoveBody(body);
    body->Release();
    body = nullptr;
}

int CreatePart(PhysicsBodyRecord* r, const PhysicsObjectDesc* objectDesc) {
    const DoorPartDesc* desc = objectDesc ? static_cast<const DoorPartDesc*>(objectDesc->user) : nullptr;
    ZWMap* map = CurrentMap();
    ZWEdgeDesc* door = map && desc ? map->m_edgeDescs.At(desc->door) : nullptr;
    PhysWorld* world = GetPhysicsWorld();
    if (!door || !world || !(door->flags & kDoorSetUpFlag) || desc->leaf < 0 || desc->leaf >= kMaxParts ||
        uint32_t(desc->leaf) >= door->leafCount || (door->heldMask & (1u << desc->leaf)))
        return 0;
    uint32_t handle = DoorPartModelHandle(*map, *door, desc->leaf);
    if (!handle) return 0;
    if (const PhysicsBodyRecord* other = GetPhysicsBodyByHandle(handle))
        if (!other->retiring) return 0;
    Vec3 at;
    Vec4 rotation;
    if (!PartTarget(handle, &at, &rotation)) return 0;
    // The door logic places its parts on its next update; the main thread changes these flags too.
    ZWDoorSetFlags(*door, kDoorPlacementPending);
    r->modelHandle = handle;
    bool window = door->kind == kDoorKindWindow;
    uint32_t layer = window ? kDoorPartLayerPane : kDoorPartLayerLeaf;
    r->body = BuildPartBody(desc->halfExtents, *desc, at, rotation, layer);
    if (!r->body) return 0;
    PhysRigidBody* second = nullptr;
    if (!window) {
        second = BuildPartBody(Vec3Scale(desc->halfExtents, kSecondBodyScale), *desc, at, rotation, kLayerNoCollision);
        if (!second) {
            RemoveBody(r->body);
            return 0;
        }
    }
    world->AddBody(r->body, 1);
    if (second) world->AddBody(second, 1);
    r->secondBody = second;
    const ZWEdge* edge = map->GetEdge(door->edge);
    const ZWAsset* asset = edge ? map->GetAssetOfKind(kDoorAssetList, edge->assetRef) : nullptr;
    r->maxHitPoints = r->hitPoints = asset ? asset->hitPoints : 0;
    PartState s = {desc->door, desc->leaf, r->body->GetMass(), 1, {at.x, at.y, at.z},
                   {rotation.x, rotation.y, rotation.z, rotation.w}};
    WriteState(r, s);
    if (window) AttachWindowListener(r->body);
    r->body->SetProperty(kBodyKeyDoorPart, uintptr_t(desc->door) + 1);
    if (g_PhysicsStepHooks.attachImpactSound) g_PhysicsStepHooks.attachImpactSound(r->body, kBodyKeyDoorPart);
    return 1;
}

float RotationAngle(const Vec4& a, const Vec4& b) {
    float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return d >= 1.0f ? 0.0f : 2.0f * std::acos(d);
}

// Models are read on the main thread only: the step follows the placement taken before it.
void StepPart(PhysicsBodyRecord* r, float dt) {
    if (r->retiring || !r->body || !(dt > 0.0f) || !DoorOfPartRecord(r)) return;
    PartState s = ReadState(r);
    if (!s.hasTarget) return;
    Vec3 at = MakeVec3(s.target[0], s.target[1], s.target[2]);
    Vec4 rotation = {s.rotation[0], s.rotation[1], s.rotation[2], s.rotation[3]};
    Vec3 p = r->body->GetPosition();
    bool moving = Vec3LengthSquared(r->body->GetLinearVelocity()) > 0.0f ||
                  Vec3LengthSquared(r->body->GetAngularVelocity()) > 0.0f;
    bool away = std::fabs(p.x - at.x) > kPlacementTolerance || std::fabs(p.y - at.y) > kPlacementTolerance ||
                std::fabs(p.z - at.z) > kPlacementTolerance ||
                RotationAngle(r->body->GetRotation(), rotation) > kRotationTolerance;
    if (!moving && !away) return;
    s_keyframeCalls.fetch_add(1);
    PhysApplyHardKeyframe(r->body, at, rotation, 1.0f / dt);
    if (r->secondBody) PhysApplyHardKeyframe(r->secondBody, at, rotation, 1.0f / dt);
}

void ReleasePart(PhysicsBodyRecord* r) {
    PhysRigidBody* second = r->secondBody;
    RemoveBody(second);
    r->secondBody = nullptr;
    RemoveBody(r->body);
}

// Late in the game update, after the door logic moved the parts and before the next step.
void DoorPartsPhase(const GameFrameContext&, void*) {
    if (!GetPhysicsWorld()) return;
    UpdateBreakableWindows();
    if (int made = UpdateDoorPartBodies(GetPhysicsMap())) ConsolePrint("Physics: %d door and window parts got bodies\n", made);
    if (ZWMap* map = GetPhysicsMap())
        if (int made = ActivateLoadedRegionContent(*map)) ConsolePrint("Physics: %d content items of loaded regions got bodies\n", made);
}

}  // namespace

uint32_t DoorPartModelHandle(ZWMap& map, const ZWEdgeDesc& door, int leaf) {
    if (leaf < 0 || leaf >= kMaxParts || uint32_t(leaf) >= door.leafCount || door.firstRegionItem < 0) return 0;
    ZWRegion* region = map.GetRegion(door.region);
    ZWRegionItem* item = region ? region->GetItem(door.firstRegionItem + leaf) : nullptr;
    return item && item->value > 0 ? uint32_t(item->value) : 0;
}

int32_t DoorPartDoorIndex(const PhysicsBodyRecord* r) {
    return r && r->kind == kBodyRecordKindEdge ? ReadState(r).door : -1;
}

int32_t DoorPartLeafIndex(const PhysicsBodyRecord* r) {
    return r && r->kind == kBodyRecordKindEdge ? ReadState(r).leaf : -1;
}

ZWEdgeDesc* DoorOfPartRecord(const PhysicsBodyRecord* r) {
    ZWMap* map = CurrentMap();
    int32_t door = DoorPartDoorIndex(r);
    return map && door >= 0 ? map->m_edgeDescs.At(door) : nullptr;
}

PhysicsBodyRecord* CreateDoorPartBody(const DoorPartDesc& desc) {
    PhysicsObjectDesc object = {};
    object.motionMode = 3;  // keyframed list
    object.contentIndex = -1;
    object.user = const_cast<DoorPartDesc*>(&desc);
    return CreatePhysicsBodyRecord(kBodyRecordKindEdge, CreatePart, StepPart, nullptr, ReleasePart, &object);
}

int UpdateDoorPartBodies(ZWMap* map) {
    if (!map || !GetPhysicsWorld()) return 0;
    // Parts whose door, region collision or model went, or that were set aside, leave.
    for (int i = GetBodyRecordCount() - 1; i >= 0; --i) {
        PhysicsBodyRecord* r = GetBodyRecord(i);
        if (!r || r->kind != kBodyRecordKindEdge || r->retiring) continue;
        const ZWEdgeDesc* door = DoorOfPartRecord(r);
        int leaf = DoorPartLeafIndex(r);
        Vec3 at;
        Vec4 rotation;
        bool keep = door && (door->flags & kDoorSetUpFlag) && !(door->heldMask & (1u << leaf)) &&
                    IsRegionCollisionBuilt(door->region) && DoorPartModelHandle(*map, *door, leaf) == r->modelHandle &&
                    PartTarget(r->modelHandle, &at, &rotation);
        if (!keep) {
            RetireBodyRecord(r->body);
            continue;
        }
        PartState s = ReadState(r);
        s.hasTarget = 1;
        s.target[0] = at.x, s.target[1] = at.y, s.target[2] = at.z;
        s.rotation[0] = rotation.x, s.rotation[1] = rotation.y, s.rotation[2] = rotation.z, s.rotation[3] = rotation.w;
        WriteState(r, s);
    }
    int made = 0;
    for (int d = 0; d < map->m_edgeDescs.Count(); ++d) {
        const ZWEdgeDesc* door = map->m_edgeDescs.At(d);
        if (!(door->flags & kZWDoorInUse) || !(door->flags & kDoorSetUpFlag) || !IsRegionCollisionBuilt(door->region))
            continue;
        const ZWEdge* edge = map->GetEdge(door->edge);
        const ZWAsset* asset = edge ? map->GetAssetOfKind(kDoorAssetList, edge->assetRef) : nullptr;
        uint32_t parts = door->leafCount < kMaxParts ? door->leafCount : kMaxParts;
        for (uint32_t leaf = 0; leaf < parts; ++leaf) {
            uint32_t handle = DoorPartModelHandle(*map, *door, int(leaf));
            if (!handle || (door->heldMask & (1u << leaf)) || GetPhysicsBodyByHandle(handle)) continue;
            Vec3 lo, hi;
            if (!g_ZWModelServices.getBounds || !g_ZWModelServices.getBounds(handle, lo, hi)) continue;
            DoorPartDesc desc = {};
            desc.door = d;
            desc.leaf = int32_t(leaf);
            desc.halfExtents = MakeVec3((hi.x - lo.x) * 0.005f, (hi.y - lo.y) * 0.005f, (hi.z - lo.z) * 0.005f);
            desc.mass = asset && asset->mass > 1.0f ? asset->mass : 1.0f;
            desc.friction = 0.5f;
            desc.restitution = 0.0f;
            if (CreateDoorPartBody(desc)) ++made;
            door = map->m_edgeDescs.At(d);
        }
    }
    return made;
}

int32_t GetDoorPartKeyframeCalls() { return s_keyframeCalls.load(); }

void InstallPhysicsPartHooks() {
    InstallTripMineHooks();
    RegisterGamePhaseHook(kPhaseUpdateAlways, DoorPartsPhase, nullptr);
}
