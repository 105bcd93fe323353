// Target acquisition near the aim line, the state of a target that picks the markers' colour, and the markers'
// colours and fades.
#include "player/player_targeting.h"

#include <algorithm>
#include <cmath>

#include "app/core/world_axes.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "physics/body_records.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "player/player_aim_geometry.h"
#include "player/player_character.h"
#include "player/player_record.h"
#include "player/player_guards.h"
#include "player/player_services.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"

int32_t g_PlayerAimAssist = 0;
int32_t g_PlayerMarkerAnimationSwitch = 1;
BossHintMarker g_BossHintMarkers[kBossMarkerSlots] = {};

namespace {

constexpr float kFarBest = 3.4028235e38f;
// The marker's pulse runs this long; on a target it begins again once it has run.
constexpr float kMarkerPulseSeconds = 0.5f;

// A ray's hit standing for a target record that came without one.
GameRayHit HitOfTarget(const AimTargetRecord& t) {
    GameRayHit h{};
    h.kind = t.kind;
    h.start = t.from;
    h.point = t.point;
    h.objectWords[0] = t.id;
    h.objectWords[1] = -1;
    h.bodyPart = t.zone;
    h.fraction = 1.0f;
    h.distance = Vec3Length(Vec3Sub(t.point, t.from));
    return h;
}

int32_t PersonCount() { return CActorManager::kActorCount; }

// A living type-1 actor's hit zones that pass its zone test, at their bones' places.
int32_t PersonZones(int32_t row, int32_t* id, Vec3* zones, int32_t maxZones) {
    CActorManager* m = GetActorManager();
    if (!m || row < 0 || row >= CActorManager::kActorCount) return 0;
    const CActor* at = m->LiveActorAt(row);
    if (!at) return 0;
    const CActor& a = *at;
    const CharacterController* c = a.GetCharacter();
    if (a.m_eType != ActorType_Cindral || !c || a.IsDead()) return 0;
    *id = a.handle;
    int32_t n = 0;
    for (const CActor::HitZone& z : a.m_aHitZones) {
        if (n >= maxZones) break;
        if (g_PlayerServices.actorZoneTest && !g_PlayerServices.actorZoneTest(&a, z.boneKey)) continue;
        Vec4 axis, position;
        c->GetBonePositionAndAxis(z.boneKey, axis, position);  // game space
        zones[n++] = MakeVec3(position.x, position.y, position.z);
    }
    return n;
}

// The gameplay systems' damageable table is not there: no damageable objects until it is.
int32_t DamageableCount() {
    ZWMap* map = GetLiveMap();
    return map && g_QenDamageableHooks.findIndex ? map->GetContentCount() : 0;
}

int Damageable(int32_t i, int32_t* contentIndex, Vec3* position) {
    ZWMap* map = GetLiveMap();
    const ZWContent* c = map ? map->GetContent(i) : nullptr;
    if (!c || !g_QenDamageableHooks.findIndex || g_QenDamageableHooks.findIndex(i) < 0) return 0;
    const PhysRigidBody* body = GetContentRigidBody(i);
    if (!body) return 0;
    const int kind = g_QenDamageableHooks.blockingKind ? g_QenDamageableHooks.blockingKind(i) : -1;
    if (kind != 1 && kind != 3 && kind != 4 && !(c->flags & 0x4000u)) return 0;
    *contentIndex = i;
    *position = MakeVec3(c->position.x, c->position.y, c->position.z);
    return 1;
}

int32_t PhysicsCount() { return GetBodyRecordCount(); }

// A free physics object: a live record with a body, not retiring and not held (a busy object's two words: the
// record's retirement and a character's grab of its body).
int32_t PhysicsBodies(int32_t i, int32_t* ids, Vec3* positions, int32_t max) {
    const PhysicsBodyRecord* r = GetBodyRecord(i);
    if (!r || !r->body || max < 1) return 0;
    if (r->retiring && r->kind == kBodyRecordKindContent && r->motionMode != 1) return 0;
    ids[0] = i;
    positions[0] = PhysicsToGame(r->body->GetPosition());
    int32_t n = 1;
    if (r->kind == kBodyRecordKindEdge && r->secondBody && n < max) {
        ids[n] = i | 0x10000;
        positions[n++] = PhysicsToGame(r->secondBody->GetPosition());
    }
    return n;
}

int HitsPhysicsBody(const GameRayHit& hit, int32_t id) {
    const PhysicsBodyRecord* r = GetBodyRecord(id & 0xFFFF);
    if (!r || !hit.object) return 0;
    return (id & 0x10000) ? hit.object == r->secondBody : hit.object == r->body;
}

bool IsPlayerBody(const void* body) {
    const CharacterController* c = body ? PlayerCharacter() : nullptr;
    BhvRagdollInstance* r = c ? c->GetRagdollInstance() : nullptr;
    for (int32_t i = 0, n = r ? r->RigidBodyCount() : 0; i < n; ++i)
        if (r->RigidBody(i) == body) return true;
    return false;
}

bool SameTarget(const GameRayHit& hit, int32_t kind, int32_t id) {
    if (kind == kAimTargetPhysics)
        return g_PlayerAimPopulations.hitsPhysicsBody && g_PlayerAimPopulations.hitsPhysicsBody(hit, id);
    if (kind == kAimTargetPerson) return hit.kind == kGameRayHitCharacter && hit.objectWords[0] == id;
    if (kind == kAimTargetContent) return hit.kind == kGameRayHitContent && hit.objectWords[0] == id;
    return false;
}

Vec3 Direction(const Vec3& from, const Vec3& to, float* length) {
    const Vec3 d = Vec3Sub(to, from);
    *length = Vec3Length(d);
    return *length > 0.0f ? Vec3Scale(d, 1.0f / *length) : MakeVec3(1.0f, 0.0f, 0.0f);
}

// The horizontal distance between a line and the vertical axis through a point.
float DistanceToVerticalAxis(const Vec3& axisPoint, const Vec3& from, const Vec3& through) {
    const float dx = through.x - from.x, dy = through.y - from.y;
    const float l = std::sqrt(dx * dx + dy * dy);
    const float px = axisPoint.x - from.x, py = axisPoint.y - from.y;
    if (!(l > 1e-4f)) return std::sqrt(px * px + py * py);
    return std::fabs(px * dy - py * dx) / l;
}

}  // namespace

int PlayerAimRayCast(const Vec3& start, const Vec3& direction, float length, GameRayHit* out) {
    GameRayHit hit{};
    int found = GameRayCast(start, direction, length, 11u, &hit);
    float passed = 0.0f;
    for (int i = 0; i < 8 && found && IsPlayerBody(hit.object); ++i) {
        passed += hit.distance + 1.0f;
        if (!(passed < length)) {
            found = 0;
            break;
        }
        found = GameRayCast(Vec3Add(start, Vec3Scale(direction, passed)), direction, length - passed, 11u, &hit);
    }
    if (passed > 0.0f) {
        hit.start = start;
        if (!found) {
            hit = GameRayHit{};
            hit.start = start;
            hit.point = Vec3Add(start, Vec3Scale(direction, length));
            hit.objectWords[0] = hit.objectWords[1] = -1;
            hit.bodyPart = -1;
        }
        hit.distance = found ? passed + hit.distance : length;
        hit.fraction = length > 0.0f ? hit.distance / length : 1.0f;
    }
    if (out) *out = hit;
    return found;
}

PlayerAimPopulations GamePlayerAimPopulations() {
    return PlayerAimPopulations{PersonCount, PersonZones,  DamageableCount, Damageable,
                                PhysicsCount, PhysicsBodies, HitsPhysicsBody};
}
PlayerAimPopulations g_PlayerAimPopulations = GamePlayerAimPopulations();

AimTargetRecord AimTargetOfHit(const GameRayHit& hit) {
    AimTargetRecord r{hit.kind, hit.objectWords[0], hit.point, hit.bodyPart, hit.start};
    // A ray carries no bone: a person's zone is the one whose ragdoll body it met.
    if (hit.kind != kGameRayHitCharacter || r.zone >= 0 || !hit.object) return r;
    CActorManager* m = GetActorManager();
    const CActor* a = m ? m->GetActor(hit.objectWords[0]) : nullptr;
    const CharacterController* c = a ? a->GetCharacter() : nullptr;
    for (size_t i = 0; c && i < a->m_aHitZones.size(); ++i)
        if (c->GetRagdollBodyOfBone(a->m_aHitZones[i].boneKey) == hit.object) {
            r.zone = a->m_aHitZones[i].boneKey;
            break;
        }
    return r;
}

void SetBossHintMarker(int32_t slot, const Vec3& position, int32_t shown) {
    if (slot < 0 || slot >= kBossMarkerSlots) return;
    g_BossHintMarkers[slot].shown = shown;
    g_BossHintMarkers[slot].target = AimTargetRecord{kAimTargetHint, -1, position, -1, position};
}

void ClearBossHintMarkers() {
    for (BossHintMarker& m : g_BossHintMarkers) m = {};
}

bool Player::TestAimCandidate(const Vec3& eye, const Vec3& candidate, const Vec3& muzzle, const Vec3& aim,
                              const Vec3& reference, float best, float& distance, int32_t kind, int32_t id) const {
    const float d = DistanceToLine(candidate, eye, aim);
    if (!(d < 120.0f) || !(d < best)) return false;
    if (Vec3Dot(Vec3Sub(candidate, eye), aim) < 0.0f || Vec3Dot(Vec3Sub(candidate, muzzle), aim) < 0.0f) return false;
    float length = 0.0f;
    const Vec3 toCandidate = Direction(eye, candidate, &length);
    GameRayHit hit{};
    if (!PlayerAimRayCast(eye, toCandidate, length, &hit) || !SameTarget(hit, kind, id)) return false;
    const Vec3 h = Vec3Add(eye, Vec3Scale(Vec3Sub(candidate, eye), hit.fraction));
    float muzzleLength = 0.0f;
    const Vec3 toH = Direction(muzzle, h, &muzzleLength);
    GameRayHit second{};
    if (muzzleLength > 0.0f && PlayerAimRayCast(muzzle, toH, muzzleLength, &second) && !SameTarget(second, kind, id))
        return false;
    if (!(Vec3Length(Vec3Sub(h, candidate)) < 120.0f)) return false;
    const float r = Vec3Length(Vec3Sub(candidate, reference));
    if (!(r >= 300.0f && r <= 5000.0f)) return false;
    distance = d;
    return true;
}

bool Player::FindAimTarget(const Vec3& eye, const Vec3& aim, const Vec3& muzzle, const Vec3& reference,
                           Vec4& outPoint, int32_t& outIndex, int32_t& outKind) const {
    const PlayerAimPopulations& p = g_PlayerAimPopulations;
    Vec3 zones[kMaxAimZones];
    int32_t ids[kMaxAimZones];
    // People first: the best zone of any of them wins over every object.
    float best = kFarBest;
    bool found = false;
    for (int32_t row = 0, n = p.personCount ? p.personCount() : 0; row < n && p.personZones; ++row) {
        int32_t id = -1;
        const int32_t count = std::min(p.personZones(row, &id, zones, kMaxAimZones), kMaxAimZones);
        for (int32_t z = 0; z < count; ++z)
            if (float d = 0.0f; TestAimCandidate(eye, zones[z], muzzle, aim, reference, best, d, kAimTargetPerson, id)) {
                best = d;
                found = true;
                outPoint = Vec4{zones[z].x, zones[z].y, zones[z].z, 0.0f};
                outIndex = id;
            }
    }
    if (found) {
        outKind = kAimTargetPerson;
        return true;
    }
    best = kFarBest;
    for (int32_t i = 0, n = p.damageableCount ? p.damageableCount() : 0; i < n && p.damageable; ++i) {
        int32_t content = -1;
        Vec3 position{};
        if (!p.damageable(i, &content, &position)) continue;
        if (float d = 0.0f; TestAimCandidate(eye, position, muzzle, aim, reference, best, d, kAimTargetContent, content)) {
            best = d;
            found = true;
            outPoint = Vec4{position.x, position.y, position.z, 0.0f};
            outIndex = content;
        }
    }
    if (found) {
        outKind = kAimTargetContent;
        return true;
    }
    best = kFarBest;
    for (int32_t i = 0, n = p.physicsCount ? p.physicsCount() : 0; i < n && p.physicsBodies; ++i) {
        const int32_t count = std::min(p.physicsBodies(i, ids, zones, kMaxAimZones), kMaxAimZones);
        for (int32_t b = 0; b < count; ++b)
            if (float d = 0.0f; TestAimCandidate(eye, zones[b], muzzle, aim, reference, best, d, kAimTargetPhysics, ids[b])) {
                best = d;
                found = true;
                outPoint = Vec4{zones[b].x, zones[b].y, zones[b].z, 0.0f};
                outIndex = ids[b];
            }
    }
    if (found) outKind = kAimTargetPhysics;
    return found;
}

int32_t Player::GetAimTargetState(const AimTargetRecord& target) {
    if (target.kind == kAimTargetPerson) {
        CActorManager* m = GetActorManager();
        const CActor* a = m ? m->GetActor(target.id) : nullptr;
        if (!a || a->IsDead()) return 3;
        const int32_t t = a->m_eType;
        if (t != 1 && t != 2 && t != 11 && t != 12 && t != 14) return 2;
        return !g_PlayerServices.actorThreatTest || g_PlayerServices.actorThreatTest(a, target.zone) ? 0 : 1;
    }
    if (target.kind == kAimTargetContent) {
        ZWMap* map = GetLiveMap();
        const ZWContent* c = map ? map->GetContent(target.id) : nullptr;
        const ZWAsset* asset = c ? map->GetAssetOfKind(5, c->assetRef) : nullptr;
        if (!asset || !(asset->flags & kAssetAimable)) return 0;
        Vec3 centre = MakeVec3(c->position.x, c->position.y, c->position.z);
        if (const PhysRigidBody* body = GetContentRigidBody(target.id)) centre = PhysicsToGame(body->GetPosition());
        if (Vec3Length(Vec3Sub(target.point, centre)) < 10.0f) return 0;
        const float half = asset->size[1] > 0.0f ? asset->size[1] * 0.5f : asset->shapeHalf[2] * 100.0f;
        if (std::fabs(target.point.z - centre.z) <= half &&
            DistanceToVerticalAxis(centre, target.from, target.point) < 10.0f)
            return 0;
        return 3;
    }
    if (target.kind == kAimTargetPhysics) {
        const PhysicsBodyRecord* r = GetBodyRecord(target.id & 0xFFFF);
        return r && r->body && !r->retiring ? 0 : 3;
    }
    return 3;
}

bool Player::IsInCoverAimWindow() const {
    const CharacterController* c = PlayerCharacter();
    if (!c) return true;
    const CharacterController::CoverAimWindow w = c->GetCoverAimWindow();
    const Vec4& f = cameraForward;
    const Vec4 &s = w.side, &n = w.normal;
    if ((s.x != 0.0f || s.y != 0.0f) && (n.x != 0.0f || n.y != 0.0f) && !w.noCover) {
        const bool a = s.y * f.x - s.x * f.y < 0.0f;
        const bool b = n.y * f.x - n.x * f.y > 0.0f;
        if (w.rightSide ? !(a && b) : (a && b)) return false;
    }
    if (w.noLimit) return true;
    // Up is -z: looking up is a positive elevation.
    const float e = -std::asin(std::clamp(f.z, -1.0f, 1.0f)) * 57.2957763671875f;
    return w.lowest <= e && e <= w.highest;
}

void Player::UpdateMarkerColours(bool full, const AimTargetRecord& target, const GameRayHit* hit) {
    markerState = GetAimTargetState(target);
    const CharacterController* character = PlayerCharacter();
    const bool inCover = character && character->IsInCover();
    uint32_t colour;
    if (inCover && ((modeFlags & kModePotshot) || !(modeFlags & kModeWeaponRaised))) colour = 0x00FFFFFFu;
    else colour = markerState == 0 ? 0xFFFF0000u : markerState == 1 ? 0xFFFFFF00u : markerState == 2 ? 0xFF00FF00u
                                                                                               : 0xFFFFFFFFu;
    // A grabbed object held by the power is no target of its own.
    if (target.kind == kAimTargetContent && PlayerBehaviourState() == 104 && grabCandidate >= 0 &&
        grabCandidate == target.id)
        colour = 0xFFFFFFFFu;
    // The marker's animation begins on the first target and again on every target shown red; the pulse itself
    // starts over only once it has run, so a held target pulses rather than freezing it at its start.
    if (g_PlayerMarkerAnimationSwitch && (!markerAnimation || colour == 0xFFFF0000u)) {
        markerAnimationHit = hit ? *hit : HitOfTarget(target);
        if (!markerAnimation || markerAnimationTime >= kMarkerPulseSeconds) markerAnimationTime = 0.0f;
        markerAnimation = 1;
    }
    const int32_t limit = full ? 255 : 128;
    for (int i = 0; i < 2; ++i) {
        const float f = std::clamp(markerFade[i], 0.0f, 1.0f);
        int32_t alpha = int32_t(f * 255.0f);
        uint32_t rgb = colour & 0xFFFFFFu;
        if (limit < alpha) {
            alpha = limit;
            if (limit == 128) rgb = 0x808080u;
        }
        markerColours[i] = uint32_t(alpha) << 24 | rgb;
    }
}

float Player::MarkerPulse() const {
    if (!g_PlayerMarkerAnimationSwitch || !markerAnimation) return 0.0f;
    return std::clamp(1.0f - markerAnimationTime / kMarkerPulseSeconds, 0.0f, 1.0f);
}

void Player::UpdateMarkerFades(float dt) {
    if (markerAnimation && dt > 0.0f) markerAnimationTime += dt;
    const float r = 2.5f * dt;
    const int32_t state = PlayerBehaviourState();
    const bool aimGuard = PlayerGuards::IsCoverAimAllowed() != 0;
    const bool show = ((state != 104 || swimCoverPistol) && aiming && aimGuard && IsInCoverAimWindow()) ||
                      (modeFlags & kModeWeaponRaised);
    if (show && (!(modeFlags & kModeWaterPowers) || waterPowers->Power() == 3)) {
        const bool raised = (modeFlags & kModeWeaponRaised) && !(modeFlags & kModePotshot);
        const float first = raised ? 1.0f : 0.0f, second = raised ? 1.0f : 0.4f;
        markerFade[0] = std::min(markerFade[0] + r, first);
        markerFade[1] = std::min(markerFade[1] + r, second);
        return;
    }
    for (float& f : markerFade) f = std::max(f - r, 0.0f);
}
