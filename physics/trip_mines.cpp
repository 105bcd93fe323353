#include "physics/trip_mines.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "app/engine_frame.h"
#include "physics/body_records.h"
#include "physics/part_hooks.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_queries.h"
#include "physics/physics_world.h"
#include "world/map.h"

namespace {

constexpr uint32_t kContentBreakableSet = 0x8;
constexpr uint32_t kContentCollisionOff = 0x40;
constexpr int32_t kActorTypeOne = 1;
constexpr uint32_t kOnlyTypeOneField = 127;
constexpr float kBeamHalfWidth = 0.05f;
constexpr float kMinHalfExtent = 0.01f;

std::atomic<int32_t> s_detonations{0};

float GameSeconds() { return float(GameClock.load()) * 0.01f; }

ZWMap* CurrentMap() { return GetPhysicsMap() ? GetPhysicsMap() : GetLiveMap(); }

Vec3 Horizontal(const Vec3& v) {
    Vec3 h = MakeVec3(v.x, v.y, 0.0f);
    float l = Vec3Length(h);
    return l > 0.0f ? Vec3Scale(h, 1.0f / l) : MakeVec3(0, 0, 0);
}
// One beam's phantom: the carrier it belongs to, when it was armed and how long it is.
class QenTripMinePhantomShape : public PhysPhantomCallback {
public:
    QenTripMinePhantomShape(int content, uint32_t carrierHandle, float armingTime)
        : m_content(content), m_carrier(carrierHandle), m_armingTime(armingTime) {}
    void PhantomEnter(PhysRigidBody* volume, PhysRigidBody* other) override;
    void PhantomLeave(PhysRigidBody*, PhysRigidBody*) override {}
    float length = 0.0f;

private:
    // The carrier's content index now: its record follows index shifts; the stored one otherwise.
    int CarrierContent() const {
        const PhysicsBodyRecord* r = m_carrier ? GetPhysicsBodyByHandle(m_carrier) : nullptr;
        return r && r->kind == kBodyRecordKindContent ? r->contentIndex : m_content;
    }
    void GoOff(ZWMap* map, int carrier);

    int m_content;
    uint32_t m_carrier;
    float m_armingTime;
};

void QenTripMinePhantomShape::GoOff(ZWMap* map, int carrier) {
    s_detonations.fetch_add(1);
    const PhysicsPartHooks& h = g_PhysicsPartHooks;
    float health = h.contentHealth ? h.contentHealth(carrier) : 0.0f;
    const ZWContent* item = map ? map->GetContent(carrier) : nullptr;
    Vec4 at = item ? item->position : Vec4{};
    if (h.damageContent) h.damageContent(carrier, health, item ? &at : nullptr, 0);
}

void QenTripMinePhantomShape::PhantomEnter(PhysRigidBody* volume, PhysRigidBody* other) {
    if (!volume || !other) return;
    if (m_armingTime + kTripMineArmingSeconds > GameSeconds()) return;
    if (other->HasProperty(kBodyKeyRegionStatic)) return;
    ZWMap* map = CurrentMap();
    int carrier = CarrierContent();
    if (other->HasProperty(kBodyKeyContent)) {
        // A retiring record answers -1: a body on its way out is no longer content.
        int entering = GetContentOfRigidBody(other);
        const ZWContent* item = map && entering >= 0 ? map->GetContent(entering) : nullptr;
        if (!item || entering == carrier) return;
        if (!(item->flags & kContentCollisionOff)) GoOff(map, carrier);
        return;
    }
    if (other->HasProperty(kBodyKeyDoorPart) || other->HasProperty(kBodyKeyRopeSegment)) {
        GoOff(map, carrier);
        return;
    }
    if (other->HasProperty(kBodyKeyCharacter)) {
        void* character = FindCharacterOfBody(other);
        PhysicsActorView actor = {};
        const PhysicsCharacterHooks& ch = g_PhysicsCharacterHooks;
        if (!character || !ch.findActor || !ch.findActor(character, &actor)) return;
        const ZWContent* item = map ? map->GetContent(carrier) : nullptr;
        if (!item) return;
        bool onlyTypeOne = ((item->attributes >> 19) & 0xFFu) == kOnlyTypeOneField;
        if (onlyTypeOne ? actor.type == kActorTypeOne : actor.type != kActorTypeOne) GoOff(map, carrier);
    }
}

PhysRigidBody** Beams(PhysicsBodyRecord* record) {
    static_assert(sizeof(PhysRigidBody*) * kTripMineMaxBeams <= sizeof(record->kindState));
    return reinterpret_cast<PhysRigidBody**>(record->kindState);
}

PhysRigidBody* BeamAt(const PhysicsBodyRecord* record, int beam) {
    if (!record || beam < 1 || beam > kTripMineMaxBeams) return nullptr;
    PhysRigidBody* body;
    std::memcpy(&body, record->kindState + sizeof(PhysRigidBody*) * size_t(beam - 1), sizeof body);
    return body;
}

void ContentBodyCreated(PhysicsBodyRecord* record, const ZWAsset* asset, int32_t content) {
    ZWMap* map = CurrentMap();
    const ZWContent* item = map ? map->GetContent(content) : nullptr;
    if (!record || !asset || !item || !(asset->flags & kAssetTripMineFlag) || (item->attributes & kContentBreakableSet))
        return;
    BuildTripMineBeams(asset, content, record);
}

}  // namespace

void TripMineBeamLayout(int beam, const Vec3& p, const Vec3& f, const Vec3& u, float w, float d, float h, Vec3* start,
                        Vec3* direction) {
    float b = w * 0.5f + 10.0f, a = d * 0.5f + 10.0f;
    Vec3 fb = Vec3Scale(f, b), ua = Vec3Scale(u, a);
    Vec3 n = Vec3Cross(f, u);
    Vec3 s = p, dir = MakeVec3(0, 0, 0);
    switch (beam) {
    case 1: s = Vec3Sub(p, ua), dir = Vec3Scale(u, -1.0f); break;
    case 2: s = Vec3Add(p, ua), dir = u; break;
    case 3: s = Vec3Sub(p, fb), dir = Vec3Scale(f, -1.0f); break;
    case 4: s = Vec3Add(p, fb), dir = f; break;
    case 5: s = Vec3Sub(Vec3Sub(p, fb), ua), dir = Vec3Scale(Vec3Add(fb, ua), -1.0f); break;
    case 6: s = Vec3Add(Vec3Add(p, fb), ua), dir = Vec3Add(fb, ua); break;
    case 7: s = Vec3Sub(Vec3Add(p, fb), ua), dir = Vec3Sub(fb, ua); break;
    case 8: s = Vec3Add(Vec3Sub(p, fb), ua), dir = Vec3Scale(Vec3Sub(fb, ua), -1.0f); break;
    default: break;
    }
    s.z = p.z + 5.0f - h * 0.5f * n.z;
    s.w = 0.0f;
    *start = s;
    *direction = Horizontal(dir);
}

void BuildTripMineBeams(const ZWAsset* asset, int content, PhysicsBodyRecord* record) {
    if (!record) return;
    std::memset(record->kindState, 0, sizeof(PhysRigidBody*) * kTripMineMaxBeams);
    ZWMap* map = CurrentMap();
    const ZWContent* item = map ? map->GetContent(content) : nullptr;
    if (!asset || !item || !GetPhysicsWorld()) return;
    Vec3 p = Vec3FromVec4(item->position), f = Vec3FromVec4(item->orientationB), u = Vec3FromVec4(item->orientationA);
    float w = asset->size[0], d = asset->size[1], h = asset->size[2];
    // Map values: a carrier with non-finite numbers gets no beams.
    if (!std::isfinite(w) || !std::isfinite(d) || !std::isfinite(h) || !std::isfinite(Vec3LengthSquared(p)) ||
        !std::isfinite(Vec3LengthSquared(f)) || !std::isfinite(Vec3LengthSquared(u)))
        return;
    float thickness = (h - 10.0f) * -0.01f;
    for (int k = 1; k <= kTripMineMaxBeams; ++k) {
        if (k > 1 && asset->tripMineBeams < k) break;
        Vec3 start, dir;
        TripMineBeamLayout(k, p, f, u, w, d, h, &start, &dir);
        if (!Vec3IsFiniteNonZero(dir)) continue;
        float fraction = CastRayGame(Vec3Add(start, Vec3Scale(dir, kTripMineBeamReach)), start, kTripMineRayFilter);
        float length = fraction * kTripMineBeamReach;
        // Beams 1 and 2 lie along the box's second axis, 3 and 4 along its first; the diagonals
        // turn the box about the vertical so that the same axis follows them (5, 6 second; 7, 8 first).
        int alongSecond = (k == 1 || k == 2 || k == 5 || k == 6) ? 1 : 0;
        Vec3 axis = MakeVec3(dir.x, dir.y, 0.0f), up = MakeVec3(0, 0, 1);
        Vec4 rotation = alongSecond ? PhysRotationFromAxes(Vec3Cross(axis, up), axis, up)
                                    : PhysRotationFromAxes(axis, Vec3Cross(up, axis), up);
        Vec3 end = Vec3Add(start, Vec3Scale(dir, length));
        PhysRigidBody* beam = CreateTripMineBeam(rotation, record->modelHandle, p, content, thickness, alongSecond,
                                                 Vec3Scale(start, 0.01f), Vec3Scale(end, 0.01f));
        if (!beam) continue;
        static_cast<QenTripMinePhantomShape*>(beam->Shape()->PhantomCallback())->length = length;
        Beams(record)[k - 1] = beam;
    }
}

PhysRigidBody* CreateTripMineBeam(const Vec4& rotation, uint32_t modelHandle, const Vec3& position, int content,
                                  float thickness, int alongSecondAxis, const Vec3& start, const Vec3& end) {
    PhysWorld* world = GetPhysicsWorld();
    if (!modelHandle || !world || !std::isfinite(thickness) || !std::isfinite(Vec3LengthSquared(start)) ||
        !std::isfinite(Vec3LengthSquared(end)) || !std::isfinite(Vec3LengthSquared(position)))
        return nullptr;
    float l = Vec3Length(Vec3Sub(end, start));
    float along = std::fmax(l * 0.5f, kMinHalfExtent), vertical = std::fmax(std::fabs(thickness) * 0.5f, kMinHalfExtent);
    Vec3 half = alongSecondAxis ? MakeVec3(kBeamHalfWidth, along, vertical) : MakeVec3(along, kBeamHalfWidth, vertical);
    PhysShape* box = PhysCreateBox(half, 0.01f);
    if (!box) return nullptr;
    auto* callback = new QenTripMinePhantomShape(content, modelHandle, GameSeconds());
    PhysShape* volume = PhysCreatePhantomVolume(box, callback);
    box->Release();
    if (!volume) {
        delete callback;
        return nullptr;
    }
    PhysBodyDesc d;
    d.shape = volume;
    d.motion = kPhysMotionFixed;
    d.position = GameToPhysics(position);  // first placement only
    d.rotation = rotation;
    d.quality = kPhysQualityMoving;
    d.friction = 0.5f;
    d.filterInfo = kLayerDeathField;  // layer 11: beams, death fields and sound rays
    PhysRigidBody* body = PhysRigidBody::Create(d);
    volume->Release();
    if (!body) {
        delete callback;
        return nullptr;
    }
    Vec3 centre = MakeVec3((start.x + end.x) * 0.5f, (start.y + end.y) * 0.5f, thickness * 0.5f - start.z);
    PhysicsWriteScope write;
    world->AddBody(body, 1);
    body->SetPosition(centre);
    return body;
}

void ReleaseTripMineBeams(PhysicsBodyRecord* record) {
    if (!record) return;
    PhysicsWriteScope write;
    for (int k = 1; k <= kTripMineMaxBeams; ++k) {
        PhysRigidBody* beam = BeamAt(record, k);
        if (!beam) continue;
        PhysPhantomCallback* callback = beam->Shape() ? beam->Shape()->PhantomCallback() : nullptr;
        if (PhysWorld* w = beam->World()) w->RemoveBody(beam);
        beam->Release();
        delete static_cast<QenTripMinePhantomShape*>(callback);
    }
    std::memset(record->kindState, 0, sizeof(PhysRigidBody*) * kTripMineMaxBeams);
}

PhysRigidBody* GetTripMineBeam(const PhysicsBodyRecord* record, int beam) { return BeamAt(record, beam); }

float GetTripMineBeamLength(const PhysicsBodyRecord* record, int beam) {
    PhysRigidBody* body = BeamAt(record, beam);
    PhysPhantomCallback* callback = body && body->Shape() ? body->Shape()->PhantomCallback() : nullptr;
    return callback ? static_cast<QenTripMinePhantomShape*>(callback)->length : 0.0f;
}

int32_t GetTripMineDetonations() { return s_detonations.load(); }

void InstallTripMineHooks() {
    g_PhysicsPartHooks.contentBodyCreated = ContentBodyCreated;
    g_PhysicsPartHooks.contentBodyReleased = ReleaseTripMineBeams;
}
