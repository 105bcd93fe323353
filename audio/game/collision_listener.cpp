#include "audio/game/collision_listener.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "app/core/random.h"
#include "app/core/world_axes.h"
#include "app/core/sync.h"
#include "audio/game/game_sound_map.h"
#include "audio/game/game_sound_owners.h"
#include "audio/game/qen_sound_system.h"
#include "audio/game/sound_requests.h"
#include "audio/soundsystem/sound_map_view.h"
#include "platform/physics/phys_proxy.h"
#include "physics/body_records.h"
#include "physics/part_hooks.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/streaming/world_decals.h"

namespace {

std::atomic<ZWMap*> s_map{nullptr};
std::atomic<int> s_pairs{0}, s_listeners{0};

// The character body registries. Entries are taken when a character's ragdoll gets its listeners (the world held
// as writer) and freed when the body goes; the step only reads the entries of its bodies.
CriticalSection s_registryLock;
QenCharacterBodyEntry s_characterBodies[kCharacterBodyEntries];
QenCharacterBodyEntry s_ragdollBodies[kRagdollBodyEntries];
int s_registryUsed[2] = {0, 0};

QenCharacterBodyEntry* TakeEntry(int flag, CharacterController* c, int body) {
    QenCharacterBodyEntry* table = flag ? s_ragdollBodies : s_characterBodies;
    const int n = flag ? kRagdollBodyEntries : kCharacterBodyEntries;
    for (int i = 0; i < n; ++i)
        if (!table[i].character) {
            table[i] = {c, uint8_t(body)};
            ++s_registryUsed[flag ? 1 : 0];
            return &table[i];
        }
    return nullptr;
}

void FreeEntry(QenCharacterBodyEntry* e) {
    if (!e || !e->character) return;
    const bool ragdoll = e >= s_ragdollBodies && e < s_ragdollBodies + kRagdollBodyEntries;
    e->character = nullptr;
    --s_registryUsed[ragdoll ? 1 : 0];
}

ZWMap* Map() {
    ZWMap* m = s_map.load();
    return m ? m : GetPhysicsMap();
}

Vec4 GamePoint(const Vec3& physics) {
    const Vec3 g = PhysicsToGame(physics);
    return {g.x, g.y, g.z, 0.0f};
}

bool Moves(const PhysRigidBody* b) {
    const Vec3 v = b->GetLinearVelocity();
    return v.x + v.y + v.z != 0.0f;
}

float Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// What one side of a pair is.
struct Side {
    int32_t kind = -1;
    int content = -1;  // content sides
    int assetKind = 0;
    int32_t assetId = -1;
    const QenCharacterBodyEntry* character = nullptr;
    uint32_t decalSurface = 0;             // the model instance a decal on this side goes on
    char surface[kSurfaceNameChars] = {};  // a character side's
};

ZWContent* ContentOf(ZWMap& map, const PhysRigidBody* body, int* index) {
    *index = GetContentOfRigidBody(body);
    return *index >= 0 ? map.GetContent(*index) : nullptr;
}

// The asset a region body was built from: the rectangle's floor or ceiling surface, the edge's wall, the content's.
void RecordAsset(ZWMap& map, const RegionBodyRecord* r, Side& s) {
    if (!r) return;
    switch (r->sourceKind) {
    case kPieceSourceRect:
    case kPieceSourceRectB: {
        // A floor piece sounds of the rectangle's bottom surface (floor kind 3), a ceiling piece of its top (kind 4).
        const ZWRect* rect = map.GetRect(map.FindIndexByUid(kUidRect, r->sourceId));
        const bool floor = r->sourceKind == kPieceSourceRect;
        if (rect) {
            s.assetKind = floor ? 3 : 4, s.assetId = rect->assetRef[floor ? 1 : 0];
            s.decalSurface = rect->modelHandle[floor ? 1 : 0];
        }
        break;
    }
    case kPieceSourceEdge: {
        const ZWEdge* e = map.GetEdge(int(r->sourceId));
        if (e) s.assetKind = 1, s.assetId = EdgeFirstAsset(*e), s.decalSurface = e->modelInstance;
        break;
    }
    case kPieceSourceContent: {
        const ZWContent* c = map.GetContent(map.FindIndexByUid(kUidContent, r->sourceId));
        if (c) {
            s.assetKind = 5, s.assetId = c->assetRef, s.content = map.FindIndexByUid(kUidContent, r->sourceId);
            s.decalSurface = c->modelInstance;
        }
        break;
    }
    default: break;
    }
}

bool Classify(ZWMap& map, PhysRigidBody* body, Side& s) {
    if (body->HasProperty(kBodyKeyContent)) {
        s.kind = kSideContent;
        const ZWContent* c = ContentOf(map, body, &s.content);
        if (c) s.assetKind = (c->flags & 0x8u) ? 2 : 5, s.assetId = c->assetRef;
        return true;
    }
    if (body->HasProperty(kBodyKeyRegionStatic)) {
        s.kind = kSideObject;
        RecordAsset(map, static_cast<const RegionBodyRecord*>(body->GetUserData()), s);
        return true;
    }
    if (body->HasProperty(kBodyKeyDoorPart)) {
        s.kind = kSideDoorPart;
        const ZWContent* c = ContentOf(map, body, &s.content);
        s.assetKind = 2;
        if (c) s.assetId = c->assetRef;
        return true;
    }
    if (body->HasProperty(kBodyKeyCharacter)) {
        s.kind = kSideCharacter;
        s.character = static_cast<const QenCharacterBodyEntry*>(body->GetProperty(kBodyKeySoundCharacter).AsPointer());
        return true;
    }
    return false;
}

// The side's surface name; null when it has none. A character body sounds of its bone's surface in the record of
// the character's owner.
const char* SurfaceName(ZWMap& map, Side& s) {
    if (s.kind != kSideCharacter) return AssetImpactSurface(map, s.assetKind, s.assetId);
    const CharacterController* c = s.character ? s.character->character : nullptr;
    if (!c) return nullptr;
    BoneSurfaceName(map, c, QenOwners::OwnerNumber(c), QenOwners::RagdollBoneOfBody(c, s.character->bodyIndex),
                    s.surface, sizeof s.surface);
    return s.surface[0] ? s.surface : nullptr;
}

// A contact point on a floor lies on the rectangle's base or a little below it (the bodies penetrate): the point
// is also taken a few units up.
constexpr float kFloorSlack = 10.0f;
bool InRegion(ZWMap& map, const Vec4& at) {
    return map.GetRegionAtFocus(MakeVec3(at.x, at.y, at.z)) >= 0 ||
           map.GetRegionAtFocus(MakeVec3(at.x, at.y, at.z - kFloorSlack)) >= 0;
}

// Collisions hurt content as damage kind 6 (never sets it alight).
constexpr int32_t kCollisionDamageKind = 6;

void DamageContent(int content, float speed, float distance, const Vec4& at, ZWMap& map) {
    if (content < 0 || !g_PhysicsPartHooks.damageContent) return;
    speed = std::fabs(speed);
    if (!(distance < kImpactDamagePenetration) && !(speed >= kImpactDamageSpeed)) return;
    const ZWContent* c = map.GetContent(content);
    const Vec4 point = c ? c->position : at;
    g_PhysicsPartHooks.damageContent(content, std::fmin(speed * 0.01f, 1.0f), &point, kCollisionDamageKind);
}

// Character contact effects, filed by the step's worker and carried out by the game thread.
CriticalSection s_effectLock;
CharacterContactEffect s_effects[kCharacterContactEffects];
int s_effectCount = 0;

// The decal kind of blood splashes (the material's third size).
constexpr int32_t kBloodDecalKind = 3;

// A content item a character may damage: a damageable object of the gameplay systems; while those are not there,
// every item with health left.
bool Damageable(int content) {
    if (g_QenDamageableHooks.findIndex) return g_QenDamageableHooks.findIndex(content) >= 0;
    return g_PhysicsPartHooks.contentHealth && g_PhysicsPartHooks.contentHealth(content) > 0.0f;
}

// A unit vector across the normal, turned about it by a random angle.
Vec4 DecalUp(const Vec4& n) {
    const Vec3 normal = MakeVec3(n.x, n.y, n.z);
    const Vec3 helper = std::fabs(n.z) < 0.9f ? MakeVec3(0, 0, 1) : MakeVec3(1, 0, 0);
    const Vec3 side = Vec3Normalise(Vec3Cross(normal, helper));
    const Vec3 other = Vec3Cross(normal, side);
    const float angle = RandomFloat() * 6.2831853f;
    const Vec3 up = Vec3Add(Vec3Scale(side, std::cos(angle)), Vec3Scale(other, std::sin(angle)));
    return {up.x, up.y, up.z, 0.0f};
}

void CarryOut(const CharacterContactEffect& e) {
    CActor* actor = QenOwners::ActorOfCharacter(e.character);
    if (!actor) return;  // the character went, or has no actor
    if (e.kind == kEffectContentImpact) {
        QenOwners::ApplyImpactDamage(actor, e.speed);
        if (e.strikerSpeed > 0.0f) QenOwners::TakeCollisionDamage(actor, e);
        if (e.content < 0 || !g_PhysicsPartHooks.damageContent || !Damageable(e.content) ||
            !QenOwners::AcceptsImpactDamage(e.content))
            return;
        if (QenOwners::Type(actor) == kActorTypeAntagonistHead) {
            float range = 0.0f, distance = 0.0f;
            if (!QenOwners::DamageWindow(actor, &range) || QenOwners::NearestHitBone(actor, e.position, &distance) == -1 ||
                !(distance <= range))
                return;
        }
        g_PhysicsPartHooks.damageContent(e.content, 1.0f, &e.position, kCollisionDamageKind);
        return;
    }
    if (!QenOwners::IsRagdollActive(e.character) && !QenOwners::IsInState(e.character, QenOwners::kRagdollState)) return;
    const int material = FindWorldMaterial("blood");
    if (!(QenOwners::ApplyImpactDamage(actor, e.speed) < 0.0f) || !e.surface || material < 0 ||
        QueuedDecalRequests() >= kStaticBatchLimit)
        return;
    // The turn about the normal is drawn only for a decal that is placed.
    QueueStaticBatchEntry(DecalUp(e.normal), e.normal, e.position, 1.0f, material, kBloodDecalKind, int32_t(e.surface),
                          0, 0, 0, -1);
}

CharacterController* ContextCharacter(intptr_t context) {
    return context == -1 || context == 0 ? nullptr : reinterpret_cast<CharacterController*>(context);
}
Vec4 V4(const Vec3& v) { return {v.x, v.y, v.z, 0.0f}; }

}  // namespace

bool StaticBodySurface(PhysRigidBody* body, const char** surface, uint32_t* decalSurface) {
    ZWMap* map = Map();
    if (surface) *surface = nullptr;
    if (decalSurface) *decalSurface = 0;
    if (!map || !body || !body->HasProperty(kBodyKeyRegionStatic)) return false;
    Side s;
    RecordAsset(*map, static_cast<const RegionBodyRecord*>(body->GetUserData()), s);
    if (surface) *surface = s.assetId == -1 ? nullptr : AssetImpactSurface(*map, s.assetKind, s.assetId);
    if (decalSurface) *decalSurface = s.decalSurface;
    return true;
}

int QueueCharacterContactEffect(const CharacterContactEffect& e) {
    ScopedLock lock(s_effectLock);
    if (s_effectCount >= kCharacterContactEffects) return 0;
    s_effects[s_effectCount++] = e;
    return 1;
}

int RunCharacterContactEffects() {
    CharacterContactEffect effects[kCharacterContactEffects];
    int n = 0;
    {
        ScopedLock lock(s_effectLock);
        n = s_effectCount;
        std::memcpy(effects, s_effects, sizeof(CharacterContactEffect) * size_t(n));
        s_effectCount = 0;
    }
    for (int i = 0; i < n; ++i) CarryOut(effects[i]);
    return n;
}

void ClearCharacterContactEffects() {
    ScopedLock lock(s_effectLock);
    s_effectCount = 0;
}

int PendingCharacterContactEffects() {
    ScopedLock lock(s_effectLock);
    return s_effectCount;
}

int32_t QueueBodyImpactOf(const QenCharacterContact& k, const CharacterController* c) {
    ZWMap* map = Map();
    const int32_t owner = QenOwners::OwnerNumber(c);
    PhysRigidBody* body = k.bodies[1] ? k.bodies[1] : k.bodies[0];
    if (!map || !c || owner == -1 || !body || !QenOwners::CollisionSoundSwitch()) return 0;
    int index = -1;
    const ZWContent* item = ContentOf(*map, body, &index);
    const char* material = item ? AssetImpactSurface(*map, (item->flags & 0x8u) ? 2 : 5, item->assetRef) : nullptr;
    if (!material) return 0;
    float mass = Moves(body) ? body->GetMass() : QenOwners::CharacterMass(c);
    if (!(mass != 0.0f) || !std::isfinite(mass)) mass = 1.0f;
    const Vec4 at = GamePoint(MakeVec3(k.point.x, k.point.y, k.point.z));
    char bone[kSurfaceNameChars];
    BoneSurfaceName(*map, c, owner, NearestCharacterBone(c, at.x, at.y, at.z), bone, sizeof bone);
    if (!bone[0]) return 0;
    return QueueImpactSound(at, bone, material, k.speed, mass);
}

int32_t QueueRagdollImpactOf(const QenCharacterContact& k) {
    ZWMap* map = Map();
    if (!map || !QenOwners::CollisionSoundSwitch()) return 0;
    int side = -1;
    for (int i = 0; i < 2 && side < 0; ++i)
        if (k.bodies[i] && k.bodies[i]->HasProperty(kBodyKeySoundCharacter)) side = i;
    if (side < 0) return 0;
    const auto* entry =
        static_cast<const QenCharacterBodyEntry*>(k.bodies[side]->GetProperty(kBodyKeySoundCharacter).AsPointer());
    const CharacterController* c = entry ? entry->character : nullptr;
    const int32_t owner = QenOwners::OwnerNumber(c);
    if (!c || owner == -1) return 0;
    const Vec4 at = GamePoint(MakeVec3(k.point.x, k.point.y, k.point.z));
    PhysRigidBody* other = k.bodies[1 - side];
    int index = -1;
    const ZWContent* item = other && InRegion(*map, at) ? ContentOf(*map, other, &index) : nullptr;
    const char* material = item ? AssetImpactSurface(*map, (item->flags & 0x8u) ? 2 : 5, item->assetRef) : nullptr;
    if (!material) return 0;
    char bone[kSurfaceNameChars];
    BoneSurfaceName(*map, c, owner, QenOwners::RagdollBoneOfBody(c, entry->bodyIndex), bone, sizeof bone);
    if (!bone[0]) return 0;
    float mass = QenOwners::CharacterMass(c);
    if (!(mass != 0.0f) || !std::isfinite(mass)) mass = 1.0f;
    Vec4 v = {};
    QenOwners::BoneBodyVelocity(c, QenOwners::BodyBone(c), &v);
    return QueueImpactSound(at, bone, material, Length(MakeVec3(v.x, v.y, v.z)), mass);
}

namespace CharacterContactSounds {

void MarkedContact(const PhysProxyContact& point, intptr_t context) {
    QenOwners::PowerSwimImpact(ContextCharacter(context), V4(point.normal));
}
void KeyframedContact(const PhysProxyContact& point, PhysRigidBody* body, intptr_t context) {
    if (!body) return;
    QueueBodyImpactOf({V4(point.position), V4(point.normal), {nullptr, body}, Length(body->GetLinearVelocity())},
                      ContextCharacter(context));
}
void FlaggedContact(intptr_t, const PhysProxyContact& point, PhysRigidBody* body) {
    QueueRagdollImpactOf({V4(point.position), V4(point.normal), {point.sides[0].body, body},
                          body ? Length(body->GetLinearVelocity()) : 0.0f});
}
void CharactersMeet(PhysCharacterProxy* proxy, PhysCharacterProxy* other, const PhysProxyContact& contact,
                    intptr_t context, intptr_t otherContext) {
    ZWMap* map = Map();
    CharacterController* a = ContextCharacter(context);
    CharacterController* b = ContextCharacter(otherContext);
    if (!map || !a || !b || !proxy || !other) return;
    QueueCharactersImpact(*map, V4(contact.position), a, QenOwners::OwnerNumber(a), V4(proxy->GetLinearVelocity()),
                          V4(other->GetLinearVelocity()), b, QenOwners::OwnerNumber(b));
}
void ObjectPushes(PhysCharacterProxy*, const PhysObjectInteractionInput& input, PhysObjectInteractionOutput&,
                  intptr_t context) {
    if (!input.body) return;
    QueueBodyImpactOf({V4(input.position), V4(input.normal), {nullptr, input.body}, Length(input.bodyVelocity)},
                      ContextCharacter(context));
}

}  // namespace CharacterContactSounds

void SetCollisionSoundMap(ZWMap* map) { s_map.store(map); }
int CollisionSoundPairCount() { return s_pairs.load(); }
int CollisionSoundListenerCount() { return s_listeners.load(); }

QenSoundObjectCollisionListener::QenSoundObjectCollisionListener(PhysRigidBody* body, uint32_t key) : m_body(body) {
    body->AddProperty(key, 1);
    body->AddContactListener(this);
    body->AddEntityListener(this);
    body->SetContactPointCallbackDelay(0);
    s_listeners.fetch_add(1);
}

QenSoundObjectCollisionListener::~QenSoundObjectCollisionListener() { s_listeners.fetch_sub(1); }

void QenSoundObjectCollisionListener::ManifoldPointAdded(PhysContactPoint& point) {
    if (!*point.userData) {
        auto* pair = new CollisionSoundPair{};
        pair->id = m_counter++;
        pair->values[0] = uint32_t(point.bodies[0]->GetCollisionFilterInfo());
        pair->values[1] = uint32_t(point.bodies[1]->GetCollisionFilterInfo());
        *point.userData = pair;
        s_pairs.fetch_add(1);
    }
    point.bodies[0]->SetContactPointCallbackDelay(15);
}

void QenSoundObjectCollisionListener::ManifoldPointRemoved(PhysContactPoint& point) {
    auto* pair = static_cast<CollisionSoundPair*>(*point.userData);
    if (!pair) return;
    if (pair->request) ReleaseSoundRequest(pair->request);
    *point.userData = nullptr;
    delete pair;
    s_pairs.fetch_sub(1);
}

void QenSoundObjectCollisionListener::ContactPointCallback(PhysContactPoint& point) {
    auto* pair = static_cast<CollisionSoundPair*>(*point.userData);
    ZWMap* map = Map();
    if (!pair || pair->impactPlayed || !map || SoundMaterialCount(*map) == 0) return;
    PhysRigidBody* a = point.bodies[0];
    PhysRigidBody* b = point.bodies[1];
    pair->bodyA = a, pair->bodyB = b;
    const float mass = (Moves(a) ? a->GetMass() : 0.0f) + (Moves(b) ? b->GetMass() : 0.0f);
    Side sa, sb;
    if (!Classify(*map, a, sa) || !Classify(*map, b, sb)) return;
    pair->kindA = sa.kind, pair->kindB = sb.kind;
    const Vec4 at = GamePoint(point.position);
    if (!InRegion(*map, at)) return;
    if (sa.kind == kSideCharacter && sb.kind == kSideCharacter && sa.character && sb.character &&
        sa.character->character == sb.character->character)
        return;
    if ((sa.kind != kSideCharacter && sa.assetId == -1) || (sb.kind != kSideCharacter && sb.assetId == -1)) return;
    const char* nameA = SurfaceName(*map, sa);
    const char* nameB = SurfaceName(*map, sb);
    // Impact damage where content meets content or an object.
    if (sa.kind == kSideContent && (sb.kind == kSideContent || sb.kind == kSideObject))
        DamageContent(sa.content, point.separatingVelocity, point.distance, at, *map);
    if (sb.kind == kSideContent && (sa.kind == kSideContent || sa.kind == kSideObject))
        DamageContent(sb.content, point.separatingVelocity, point.distance, at, *map);
    // A character's contact with an object or a content item: carried out on the game thread after the step.
    const Side* character = sa.kind == kSideCharacter ? &sa : sb.kind == kSideCharacter ? &sb : nullptr;
    const Side* other = character == &sa ? &sb : &sa;
    if (character && character->character && (other->kind == kSideObject || other->kind == kSideContent)) {
        const float speed = std::fabs(point.separatingVelocity);
        const bool decal = other->kind == kSideObject;
        if (!decal || speed >= kBloodDecalSpeed) {
            const Vec3 n = PhysicsDirectionToGame(point.normal);
            CharacterContactEffect e{decal ? kEffectBloodDecal : kEffectContentImpact, character->character->character,
                                     other->content, other->decalSurface, at, {n.x, n.y, n.z, 0.0f}, speed, 0.0f, 0.0f, {}};
            // A loose item that moves strikes at the pair's approach speed, before the step solved it (the normal
            // points from b to a); a fixed, keyframed or resting one strikes nothing.
            PhysRigidBody* item = character == &sa ? b : a;
            const Vec3 into = character == &sa ? point.normal : Vec3Scale(point.normal, -1.0f);
            const int32_t motion = item->GetMotionType();
            if (!decal && Moves(item) && motion != kPhysMotionFixed && motion != kPhysMotionKeyframed) {
                const float v = -point.separatingVelocity;
                if (v > 0.0f && std::isfinite(v)) {
                    const Vec3 d = PhysicsDirectionToGame(into);
                    e.strikerMass = item->GetMass();
                    e.strikerSpeed = v;
                    e.strikeDirection = {d.x, d.y, d.z, 0.0f};
                }
            }
            QueueCharacterContactEffect(e);
        }
    }
    if (!nameA || !nameB) return;
    pair->impactPlayed = 1;
    pair->request = QueueHeldImpactSound(at, nameA, nameB, std::fabs(point.separatingVelocity), mass);
}

void QenSoundObjectCollisionListener::ContactProcess(PhysContactPoint* points, int count) {
    ZWMap* map = Map();
    if (!map) return;
    for (int i = 0; i < count; ++i) {
        PhysContactPoint& point = points[i];
        auto* pair = static_cast<CollisionSoundPair*>(*point.userData);
        if (!pair || !pair->impactPlayed || pair->kindA >= kSideCharacter || pair->kindB >= kSideCharacter) continue;
        if (pair->request && !IsSoundRequestDone(pair->request)) continue;
        ReleaseSoundRequest(pair->request);
        pair->request = 0;
        const Vec4 at = GamePoint(point.position);
        if (!InRegion(*map, at)) return;
        PhysRigidBody* a = pair->bodyA;
        PhysRigidBody* b = pair->bodyB;
        Side sa, sb;
        if (!a || !b || !Classify(*map, a, sa) || !Classify(*map, b, sb)) continue;
        const char* nameA = SurfaceName(*map, sa);
        const char* nameB = SurfaceName(*map, sb);
        if (!nameA || !nameB) continue;
        const float friction = PhysDecodeFriction(point.friction);
        const Vec3 la = a->GetLinearVelocity(), lb = b->GetLinearVelocity();
        const float spinA = Length(a->GetAngularVelocity()), spinB = Length(b->GetAngularVelocity());
        const bool rollA = sa.kind == kSideContent && sb.kind != kSideCharacter && spinA >= Length(la) &&
                           AssetRollingMode(*map, sa.assetKind, sa.assetId) != 1;
        const bool rollB = !rollA && sb.kind == kSideContent && sa.kind != kSideCharacter && spinB >= Length(lb) &&
                           AssetRollingMode(*map, sb.assetKind, sb.assetId) != 1;
        if (rollA || rollB) {
            PhysRigidBody* roller = rollA ? a : b;
            pair->request = QueueRollSound(at, nameA, nameB, rollA ? spinA : spinB, roller->GetMass(), friction);
        } else if (Length(la) > 0.0f || Length(lb) > 0.0f) {
            const float mass = (Moves(a) ? a->GetMass() : 0.0f) + (Moves(b) ? b->GetMass() : 0.0f);
            pair->request = QueueScrapeSound(at, nameA, nameB, Length(Vec3Sub(la, lb)), mass, friction);
        }
    }
}

void QenSoundObjectCollisionListener::EntityDeleted(PhysRigidBody* body) {
    if (body->HasProperty(kBodyKeySoundCharacter)) {
        ScopedLock lock(s_registryLock);
        FreeEntry(static_cast<QenCharacterBodyEntry*>(body->GetProperty(kBodyKeySoundCharacter).AsPointer()));
    }
    body->RemoveContactListener(this);
    body->RemoveEntityListener(this);
    delete this;
}

int AttachCharacterCollisionListeners(CharacterController* c, int flag) {
    if (!c) return 0;
    const int n = QenOwners::RagdollBodyCount(c);
    int entered = 0;
    ScopedLock lock(s_registryLock);
    for (int i = 0; i < n && i < 256; ++i) {
        PhysRigidBody* body = QenOwners::RagdollBody(c, i);
        if (!body || body->HasProperty(kBodyKeyCharacter)) continue;
        // The body gets its listener before its entry: the body met at a full registry keeps a listener that
        // finds no character, and the walk ends there.
        new QenSoundObjectCollisionListener(body, kBodyKeyCharacter);
        QenCharacterBodyEntry* e = TakeEntry(flag, c, i);
        if (!e) break;
        body->SetProperty(kBodyKeySoundCharacter, PhysPropertyValue::Pointer(e));
        ++entered;
    }
    return entered;
}

int CharacterBodyEntryCount(int flag) {
    ScopedLock lock(s_registryLock);
    return s_registryUsed[flag ? 1 : 0];
}

void AttachImpactSoundListener(PhysRigidBody* body, uint32_t key) {
    if (body) new QenSoundObjectCollisionListener(body, key);
}

void QueueBodyImpactSound(PhysRigidBody* body, float) {
    ZWMap* map = Map();
    if (!body || !map) return;
    Side s;
    if (!Classify(*map, body, s)) return;
    const char* name = SurfaceName(*map, s);
    if (!name) return;
    const Vec4 at = GamePoint(body->GetPosition());
    const Vec3 v = body->GetLinearVelocity();
    QueueImpactSound(at, "Bullet", name, Length(v), body->GetMass() > 0.0f ? body->GetMass() : 1.0f);
}
