#include "ai/actors/actor_bullets.h"

#include <algorithm>
#include <cmath>

#include <cstring>

#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "world/game_map.h"

ActorBulletHooks g_ActorBulletHooks{};

namespace {

BulletCounts s_counts{};

// Half the fall's 980 units a second squared; the longest a projectile falls before its flight ends.
constexpr float kProjectileFall = 490.0f;
constexpr float kProjectileLongestFall = 5000.0f;
constexpr float kProjectileReachWithoutItem = 700.0f;
// How far past a body its shooter holds a bullet's flight goes on.
constexpr float kPastHeldBody = 10.0f;

}  // namespace

BulletKindValues BulletValuesForKind(int32_t ammoKind) {
    switch (ammoKind) {
        case 1: return {0.15f, 60.0f};   // sonic: a soft blow that shoves
        case 2: return {0.5f, 40.0f};    // heavy rounds
        case 3: return {0.75f, 60.0f};
        case 7:
        case 8: return {0.0f, 0.0f};     // devices stick, they do not strike
        default: return {0.25f, 20.0f};  // plain rounds
    }
}

const BulletCounts& GetBulletCounts() { return s_counts; }
void ClearBulletCounts() { s_counts = BulletCounts{}; }

namespace {

float ItemFloat(const ItemDef* d, int word) {
    float v = 0.0f;
    if (d) std::memcpy(&v, &d->words[word], sizeof v);
    return std::isfinite(v) ? v : 0.0f;
}

constexpr int32_t kSonicAmmoKind = 1, kLaserAmmoKind = 4;
constexpr float kChargeRatioFactor = 0.6666667f;
constexpr float kSonicLeastCharge = 0.2f, kSonicLeastDamage = 0.17f;

// A sonic round's charge ratio: the player's weapon value (her pistol's charge) x 2/3; 0 without one.
float SonicChargeRatio() {
    const float v = g_ActorBulletHooks.playerWeaponValue ? g_ActorBulletHooks.playerWeaponValue() : 0.0f;
    return std::isfinite(v) && v > 0.0f ? v * kChargeRatioFactor : 0.0f;
}

// The bullet's damage: 0.1 (0.05 for weapon kind 6), or the value of the first ammunition (class 2) of the
// shooter's ammunition type; a sonic round's is its charge ratio, 0.17 below a ratio of 0.2.
float ShotDamage(const CActor& s) {
    if (s.m_iAmmoKind == kSonicAmmoKind) {
        const float r = SonicChargeRatio();
        return r < kSonicLeastCharge ? kSonicLeastDamage : r;
    }
    const float damage = s.m_iWeaponKind == 6 ? 0.05f : 0.1f;
    const ItemDef* found = nullptr;
    if (g_ActorItemServices.item)
        for (int32_t i = 0; i < 4096 && !found; ++i) {
            const ItemDef* d = g_ActorItemServices.item(i);
            if (!d) break;
            if (int32_t(d->words[kItemDefClassWord]) == 2 && int32_t(d->words[kItemDefAmmoTypeWord]) == s.m_iAmmoKind)
                found = d;
        }
    const float v = ItemFloat(found, kItemDefBulletValueWord);
    return v > 0.0f ? v : damage;
}

// The range of the shooter's weapon: its ammunition item's (metres) x 100, else 10000.
float ShotRange(const CActor& s) {
    const float metres = ItemFloat(FindActorAmmoItem(s.m_iAmmoKind, s.m_iWeaponKind), kItemDefRangeWord);
    return metres > 0.0f ? metres * 100.0f : 10000.0f;
}

// The hit class of a shot: by the weapon kind, but the player's pistol (kind 7) fires every ammunition kind, so
// its rounds strike by their own kind and only its devices (7 and 8) as devices.
int32_t HitClassOfShot(int32_t weaponKind, int32_t ammoKind) {
    if (weaponKind == 7 && ammoKind != 7 && ammoKind != 8) switch (ammoKind) {
        case 1: return kHitClassSonic;
        case 2: case 3: return kHitClassHeavy;
        default: return kHitClassPlain;
        }
    switch (weaponKind) {
    case 1: return kHitClassSonic;
    case 2: case 3: return kHitClassHeavy;
    case 6: return kHitClassFine;
    case 7: case 8: return kHitClassDevice;
    default: return kHitClassPlain;
    }
}

float PointToSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 ab = Vec3Sub(b, a);
    const float l2 = Vec3LengthSquared(ab);
    float t = l2 > 0.0f ? Vec3Dot(Vec3Sub(p, a), ab) / l2 : 0.0f;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    return Vec3Length(Vec3Sub(p, Vec3Add(a, Vec3Scale(ab, t))));
}

// Every living humanoid with a controller other than the shooter near the shot's path hears it pass. The shooter is
// the event's maker (its instigator) as well as the one not told: the readers count the close bullets of their
// target, and one filed as the hearer's own is dropped by his event processing as his own doing.
void SendNearMisses(CActor& shooter, const Vec3& from, const Vec3& to, const Vec3& direction) {
    CActorManager* actors = GetActorManager();
    const Vec4 dir{direction.x, direction.y, direction.z, 0.0f};
    LiveActorIterator it;
    for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it)) {
        if (a == &shooter || !a->IsHumanoid() || !a->m_pController || a->IsDead()) continue;
        const Vec3 chest = MakeVec3(a->m_vPosition.x, a->m_vPosition.y, a->m_vPosition.z - 100.0f);
        if (PointToSegment(chest, from, to) >= 200.0f) continue;
        AIEvent e;
        MakeAIEvent(&e, Event_NearlyTakenDamage, EventDesc_BulletClose, &from, &dir, 0.0f, &shooter, &shooter);
        a->m_pController->OnEvent(&e);
    }
}

}  // namespace

int CBullet::Init(int32_t id) {
    const int r = CActor::Init(id);
    m_vPosition = MakeVec3(40.0f, 0.0f, 80.0f);
    m_vFacing = m_vMoveDirection = MakeVec3(0.0f, 0.0f, -1.0f);
    m_fPawnConstant = 2.0f;
    m_vVelocity = {};
    m_vStoredPosition = m_vPosition;
    m_fTrailSpeed = 5.0f;
    m_fFlightTime = m_fTimeLeft = 100.0f;
    m_fWaterTime = 0.0f;
    m_fSpeed = m_fWaterSpeed = 10000.0f;
    m_fWaterAcceleration = 0.0f;
    m_bUnderwaterMode = m_bFlying = 0;
    CopyBoundedName(m_szName, "Bullet");
    return r;
}

void CBullet::SetFlightLimits(float speed, float waterSpeed, float waterAcceleration) {
    if (speed > 0.0f) m_fSpeed = speed, m_fWaterSpeed = waterSpeed > 0.0f ? waterSpeed : speed;
    m_fWaterAcceleration = std::isfinite(waterAcceleration) ? waterAcceleration : 0.0f;
}

bool CBullet::IsProjectile() const {
    return m_bFlying && !m_bUnderwaterMode && (m_iWeaponKindShot == 7 || m_iWeaponKindShot == 8) && m_fArcTime > 0.0f;
}

Vec3 CBullet::ArcPointAt(float t) const {
    const float T = m_fArcTime;
    if (t < 0.0f) t = 0.0f;
    // At T it has slowed to a stop R = v T / 2 out and stays there (v T, the next value, would leap R ahead).
    const float along = t < T ? m_fSpeed * t - m_fSpeed * t * t / (2.0f * T) : 0.5f * m_fSpeed * T;
    Vec3 p = Vec3Add(m_vStart, Vec3Scale(m_vFacing, along));
    if (t >= 0.5f * T) p.z += kProjectileFall * (t - 0.5f * T) * (t - 0.5f * T);
    return p;
}

float CBullet::DistanceAt(float t) const {
    if (!m_bInWater) return m_fSpeed * t;
    const float tDry = m_fSpeed > 0.0f ? m_fDryDistance / m_fSpeed : 0.0f;
    if (t <= tDry) return m_fSpeed * t;
    // Under water: v t + a t^2 / 2 until the speed v + a t reaches 0.
    float u = t - tDry;
    const float a = m_fWaterAcceleration;
    if (a < 0.0f && u > m_fWaterSpeed / -a) u = m_fWaterSpeed / -a;
    return m_fDryDistance + m_fWaterSpeed * u + 0.5f * a * u * u;
}

void CBullet::Launch(const GameRayHit& hit, const Vec3& trailOrigin, int32_t hitFlag, int32_t flying) {
    const ActorBulletHooks& h = g_ActorBulletHooks;
    m_vStart = m_vPosition;
    m_vTrailOrigin = trailOrigin;
    m_Hit = hit;
    m_vHitPoint = hit.point;
    m_vHitNormal = hit.normal;
    m_iHitFlag = hitFlag;
    m_bFlying = flying;
    m_bImpacted = m_bLeftWater = 0;
    float path = Vec3Length(Vec3Sub(m_vHitPoint, m_vStart));
    m_fDryDistance = path;
    m_bInWater = m_bUnderwaterMode = 0;
    const int water = h.waterAt ? h.waterAt(m_vStart) : 0;
    if (water == 2) {
        m_bInWater = m_bUnderwaterMode = 1;
        m_bFlying = 0;
        m_fDryDistance = 0.0f;
    } else if (water == 1 || (h.waterCrossing && path >= 0.1f)) {
        Vec3 at{};
        if (h.waterCrossing && h.waterCrossing(m_vStart, m_vHitPoint, at)) {
            m_bInWater = 1;
            m_fDryDistance = Vec3Length(Vec3Sub(at, m_vStart));
        }
    }
    float waterPath = path - m_fDryDistance, stopSpeed = m_fWaterSpeed;
    if (m_bInWater && path >= 0.1f && m_fWaterAcceleration < 0.0f) {
        const float reach = m_fWaterSpeed * m_fWaterSpeed / (2.0f * -m_fWaterAcceleration);
        if (reach < waterPath) {
            // It stops short of what the shooter's ray met.
            m_Hit.kind = kGameRayHitNone;
            m_Hit.objectWords[0] = m_Hit.objectWords[1] = m_Hit.bodyPart = -1;
            m_Hit.object = nullptr;
            m_iHitFlag = 0;
            waterPath = reach;
            path = m_fDryDistance + reach;
            m_vHitPoint = m_Hit.point = Vec3Add(m_vStart, Vec3Scale(m_vFacing, path));
        }
        const float u2 = m_fWaterSpeed * m_fWaterSpeed + 2.0f * m_fWaterAcceleration * waterPath;
        stopSpeed = u2 > 0.0f ? std::sqrt(u2) : 0.0f;
    }
    m_fWaterTime = m_bInWater && m_fWaterSpeed + stopSpeed > 0.0f ? 2.0f * waterPath / (m_fWaterSpeed + stopSpeed) : 0.0f;
    m_fFlightTime = m_fTimeLeft = (m_bInWater ? m_fDryDistance : path) / m_fSpeed + m_fWaterTime;
    if (!m_bFlying && !m_bUnderwaterMode) m_fTimeLeft = 0.001f;
    m_fArcTime = 0.0f;
    // The end boss and its head (weapon kind 7 by their set-up) fire straight at their own flight values.
    const bool boss = m_pShooter && (m_pShooter->m_eType == ActorType_Pyra || m_pShooter->m_eType == ActorType_PyraHead);
    if (m_bFlying && !m_bUnderwaterMode && !boss && (m_iWeaponKindShot == 7 || m_iWeaponKindShot == 8) &&
        m_fSpeed > 0.0f) {
        const float metres = ItemFloat(FindActorAmmoItem(m_iAmmoKindShot, m_iWeaponKindShot), kItemDefRangeWord);
        const float R = metres > 0.0f ? metres * 100.0f : kProjectileReachWithoutItem;
        const float T = m_fArcTime = 2.0f * R / m_fSpeed;
        if (path <= 0.75f * R) {
            // Reached before it falls: on the ray, at the time its slowing flight covers the path.
            m_fFlightTime = m_fTimeLeft = T * (1.0f - std::sqrt(1.0f - path / R));
        } else {
            // It falls short of what the ray met: its own path test finds where it comes down.
            m_Hit.kind = kGameRayHitNone;
            m_Hit.objectWords[0] = m_Hit.objectWords[1] = m_Hit.bodyPart = -1;
            m_Hit.object = nullptr;
            m_iHitFlag = 0;
            m_fFlightTime = m_fTimeLeft = 0.5f * T + std::sqrt(kProjectileLongestFall / kProjectileFall);
            m_vHitPoint = m_Hit.point = ArcPointAt(m_fFlightTime);
        }
    }
    const bool tracer = m_iAmmoKindShot == 5 || m_iWeaponKindShot == 0 || m_iWeaponKindShot == 3 || m_iWeaponKindShot == 6;
    if (m_bFlying && tracer && h.startTrail) h.startTrail("Tracer_Fire", m_vTrailOrigin, m_vHitPoint, m_fFlightTime);
    const CActor* shooter = m_pShooter;
    CActorManager* actors = GetActorManager();
    const bool player = shooter && actors && shooter == actors->GetPlayer();
    m_bBubbles = m_bInWater && shooter &&
                 (shooter->m_eType == ActorType_Cindral || shooter->m_eType == ActorType_GunTurret ||
                  (player && shooter->m_iWeaponKind != 1));
    if (m_bBubbles) StartBubbles();
}

bool CBullet::AcceptsHit(const CActor* shooter, const void* body) {
    const ActorBulletHooks& h = g_ActorBulletHooks;
    return !(shooter && body && h.holdsInManipulation && h.holdsInManipulation(*shooter, body));
}

float CBullet::GetTrailTime(const Vec3& point) const {
    return Vec3Length(Vec3Sub(m_vHitPoint, point)) / (m_fTrailSpeed > 0.0f ? m_fTrailSpeed : 5.0f);
}

void CBullet::Update() {
    CActor::Update();
    if (!m_bImpacted) Fly(FrameTime);
}

void CBullet::Fly(float dt) {
    if (m_bImpacted) return;
    if (!(dt >= 0.0f) || !std::isfinite(dt)) dt = 0.0f;
    m_fTimeLeft = m_fTimeLeft - dt > 0.0f ? m_fTimeLeft - dt : 0.0f;
    const float path = Vec3Length(Vec3Sub(m_vHitPoint, m_vStart));
    const bool atOnce = !m_bFlying && !m_bUnderwaterMode;
    float along = atOnce ? path : DistanceAt(m_fFlightTime - m_fTimeLeft);
    if (along > path || m_fTimeLeft <= 0.0f) along = path;
    const Vec3 from = m_vPosition;
    const Vec3 to = IsProjectile() ? (m_fTimeLeft <= 0.0f ? m_vHitPoint : ArcPointAt(m_fFlightTime - m_fTimeLeft))
                                   : Vec3Add(m_vStart, Vec3Scale(m_vFacing, along));
    const Vec3 step = Vec3Sub(to, from);
    const float l = Vec3Length(step);
    // The path since the last update: something the shooter's ray did not meet (a body that moved in) stops it.
    GameRayHit met{};
    if (!atOnce && l > 0.0f && GameRayCast(from, Vec3Scale(step, 1.0f / l), l + 1.0f, 11, &met) &&
        (IsProjectile() || Vec3Length(Vec3Sub(met.point, m_vStart)) < path)) {
        if (AcceptsHit(m_pShooter, met.object)) {
            m_Hit = met;
            m_vHitPoint = met.point;
            m_vHitNormal = met.normal;
            m_iHitFlag = 1;
            m_fTimeLeft = 0.0f;
        } else {
            // Through what the shooter holds: the flight is measured on from just past it.
            m_vStart = Vec3Add(met.point, Vec3Scale(m_vFacing, kPastHeldBody));
            ++s_counts.passedHeld;
        }
    }
    // Fired under the surface, it trails from where it comes out of the water.
    Vec3 surface{};
    const Vec3 reached = m_fTimeLeft <= 0.0f ? m_vHitPoint : to;
    if (m_bUnderwaterMode && !m_bLeftWater && g_ActorBulletHooks.waterCrossing &&
        g_ActorBulletHooks.waterCrossing(from, reached, surface)) {
        m_bLeftWater = 1;
        StartOutOfWaterTrail(surface);
    }
    m_vPosition = to;
    if (IsExpired()) {
        Impact();
        m_vPosition = m_vHitPoint;
    }
}

void CBullet::Impact() {
    if (m_bImpacted) return;
    m_bImpacted = 1;
    const ActorBulletHooks& h = g_ActorBulletHooks;
    CActor* shooter = m_pShooter;
    const GameRayHit& hit = m_Hit;
    if (!m_iHitFlag || hit.kind == kGameRayHitNone) return;
    const BulletKindValues v = BulletValuesForKind(m_iAmmoKindShot);
    // The log keeps the player's shots and the hits on her (the soldiers' bursts would flood it).
    const bool logged = shooter && shooter->m_eType == ActorType_Player;
    bool struck = false;  // a character or a content item
    if (hit.kind == kGameRayHitCharacter) {
        CActor* victim = GetActorManager()->GetActor(hit.objectWords[0]);
        if (victim && victim != shooter && (!shooter || shooter->m_eType != victim->m_eType)) {
            ++s_counts.characterHits;
            struck = true;
            const float before = victim->m_fHealth;
            // The hook names the struck zone in the hit (a ray carries no bone of its own).
            if (h.bulletHit)
                h.bulletHit(*victim, *this, hit.bodyPart, m_fDamage, HitClassOfShot(m_iWeaponKindShot, m_iAmmoKindShot), shooter);
            if (logged || victim->m_eType == ActorType_Player)
                ConsolePrint("Bullet: kind %d of %s hit %s at bone %d: health %.2f -> %.2f\n", int(m_iAmmoKindShot),
                             shooter ? shooter->m_szName : "nobody", victim->m_szName, int(m_Hit.bodyPart), before,
                             victim->m_fHealth);
            if (h.underwaterHit && h.waterAt && h.waterAt(hit.point) == 2)
                h.underwaterHit(*victim, hit, std::isfinite(m_fDamage) ? std::clamp(m_fDamage, 0.0f, 1.0f) : 0.0f);
        }
    } else if (hit.kind == kGameRayHitContent && hit.objectWords[0] >= 0) {
        // A soldier's stray shot leaves the explosive items alone: only a shot aimed at one sets it off.
        const bool spared = !m_bMayDamageContent && h.isExplosiveContent && h.isExplosiveContent(hit.objectWords[0]);
        if (h.damageContent && !spared) h.damageContent(hit.objectWords[0], m_fDamage, hit.point);
        ++s_counts.contentHits;
        struck = true;
        if (logged) ConsolePrint("Bullet: kind %d hit content %d at (%.0f, %.0f, %.0f)\n", int(m_iAmmoKindShot),
                     int(hit.objectWords[0]), hit.point.x, hit.point.y, hit.point.z);
    }
    // Her hits count in her shot statistics; her sonic rounds' strikes in the charge hint.
    if (struck && logged && h.shotHit) h.shotHit(*this, hit);
    if (logged && m_iAmmoKindShot == kSonicAmmoKind && h.sonicHit) h.sonicHit(hit.kind, m_fChargeRatio);
    if (hit.kind != kGameRayHitCharacter && h.impact && shooter) {
        h.impact(*shooter, hit, m_vFacing);
        ++s_counts.impacts;
    }
    if (h.impactSound) h.impactSound(*this, hit);
    if (hit.kind == kGameRayHitRope && hit.object) {
        // A rope takes the round inside the next world step: the push along the shot and the bullet's damage (a
        // strong round cuts it where it struck). The vector is the one the push comes from, a tenth of the push.
        const Vec3 from = Vec3Scale(m_vFacing, -0.1f * v.impulse);
        if (h.ropeHit && h.ropeHit(hit.object, m_fDamage, hit.point, from)) ++s_counts.ropeHits;
        if (logged) ConsolePrint("Bullet: kind %d hit a rope at (%.0f, %.0f, %.0f)\n", int(m_iAmmoKindShot),
                                 hit.point.x, hit.point.y, hit.point.z);
    } else if (hit.object && h.pushBody && v.impulse > 0.0f) {
        h.pushBody(hit.object, hit.point, Vec3Scale(m_vFacing, v.impulse), m_fDamage);
    }
}

bool CActor::FireBullet(const Vec3& muzzle, const Vec3& start, const Vec3& direction, const GameRayHit& hit,
                        const BulletFlight* flight) {
    const float l = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (!Vec3IsFinite(muzzle) || !Vec3IsFinite(start) || !std::isfinite(l) || std::fabs(l - 1.0f) > 1e-3f) return false;
    CActorManager* actors = GetActorManager();
    CBullet* b = actors ? static_cast<CBullet*>(actors->CreateActor(ActorType_Bullet)) : nullptr;
    if (!b) return false;
    const ActorBulletHooks& h = g_ActorBulletHooks;
    const bool struck = hit.kind != kGameRayHitNone && Vec3IsFinite(hit.point);
    ++s_counts.fired;
    CountShot(1);
    b->m_iAmmoKindShot = m_iAmmoKind;
    b->m_iWeaponKindShot = m_iWeaponKind;
    b->m_fDamage = ShotDamage(*this);
    b->m_fChargeRatio = m_iAmmoKind == kSonicAmmoKind ? SonicChargeRatio() : 0.0f;
    // The weapon definition's words after the two kinds hold the recoil and the refire interval, not speeds: a
    // bullet keeps its own flight speed (100 m/s, in water as well) unless its shooter gives its own.
    if (flight && std::isfinite(flight->speed) && std::isfinite(flight->waterSpeed))
        b->SetFlightLimits(flight->speed, flight->waterSpeed, flight->waterAcceleration);
    b->m_vPosition = b->m_vStoredPosition = start;
    b->m_vFacing = b->m_vLook = b->m_vAim = b->m_vMoveDirection = direction;
    b->m_vVelocity = {};
    b->m_pShooter = this;
    const bool player = actors->GetPlayer() == this;
    b->m_bMayDamageContent = player || !m_pController || m_pController->m_bContentShot;
    if (player && m_iAmmoKind != 7 && m_iAmmoKind != 8) {
        AIEvent e;
        const Vec4 dir{direction.x, direction.y, direction.z, 0.0f};
        actors->BroadcastEvent(MakeAIEvent(&e, Event_HearThreatening, EventDesc_GunShot, &m_vPosition, &dir, 5000.0f,
                                           this, this));
    }
    if (player && h.seesMuzzleFlash) {
        // The flash reaches every embodied controller that sees it, filed as the shooter's doing: the viewer's
        // processing turns a flash of a target it does not hold into a sighting of her, and drops the gunshot heard
        // right after it.
        const Vec4 dir{direction.x, direction.y, direction.z, 0.0f};
        LiveActorIterator it;
        for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it)) {
            if (a == this || !a->m_pController || !a->m_pController->m_bHasCharacter) continue;
            if (!h.seesMuzzleFlash(*a, *this, start)) continue;
            AIEvent e;
            a->m_pController->OnEvent(MakeAIEvent(&e, Event_SeeThreatening, EventDesc_SeeMuzzleFlash, &start, &dir,
                                                  60.0f, this, this));
            ++s_counts.flashesSeen;
        }
    }
    if (h.muzzleFlash) h.muzzleFlash(*this, muzzle, direction);
    GameRayHit shot = hit;
    if (!struck) {
        // Nothing in reach: the bullet's flight ends at its range.
        shot.kind = kGameRayHitNone;
        shot.point = Vec3Add(start, Vec3Scale(direction, ShotRange(*this)));
        shot.bodyPart = shot.objectWords[0] = shot.objectWords[1] = -1;
        shot.object = nullptr;
    }
    if (shot.bodyPart == -1 && m_iAmmoKind != 7 && m_iAmmoKind != 8) SendNearMisses(*this, start, shot.point, direction);
    // Above the water the bullet splashes where it goes in; the shooter's own water does not count.
    Vec3 splash{};
    if (h.waterCrossing && h.bulletSplash && h.waterCrossing(muzzle, shot.point, splash)) {
        h.bulletSplash(splash);
        ++s_counts.splashes;
        ConsolePrint("Bullet: splash at (%.0f, %.0f, %.0f)\n", splash.x, splash.y, splash.z);
    }
    if (m_iAmmoKind == 7 || m_iAmmoKind == 8) {
        if (struck && h.deviceStruck && h.deviceStruck(*this, m_iAmmoKind, hit)) ++s_counts.stuck;
        shot.kind = kGameRayHitNone;
    }
    // The player's shots strike in the frame they are fired; the others fly.
    b->Launch(shot, Vec3Add(muzzle, Vec3Scale(direction, 25.0f)), struck && shot.kind != kGameRayHitNone, player ? 0 : 1);
    // Her sonic rounds leave their shock trail; the end boss's and its head's lasers (kind 4) their beam.
    if (player && m_iAmmoKind == 1) b->StartShockTrail(b->m_vHitPoint);
    if ((m_eType == ActorType_Pyra || m_eType == ActorType_PyraHead) && m_iAmmoKind == kLaserAmmoKind)
        b->StartLaserTrail(muzzle);
    if (player) b->Fly(FrameTime);
    return true;
}

bool CActor::EjectCartridge(const Vec3& weaponPoint) {
    if (m_iWeaponKind < 5 || m_iWeaponKind > 7 || !g_ActorBulletHooks.spawnDebris) return false;
    // Out of the weapon's right side where the shooter holds it: a case made inside his own proxy would shove him
    // aside at every shot.
    const Vec3 side = MakeVec3(m_vFacing.y, -m_vFacing.x, 0.0f);
    if (!std::isfinite(weaponPoint.x) || !std::isfinite(weaponPoint.y) || !std::isfinite(weaponPoint.z)) return false;
    const Vec3 at = MakeVec3(weaponPoint.x + side.x * 10.0f, weaponPoint.y + side.y * 10.0f, weaponPoint.z);
    const Vec3 velocity = MakeVec3(side.x * 150.0f, side.y * 150.0f, -120.0f);
    if (!g_ActorBulletHooks.spawnDebris(at, velocity)) return false;
    ++s_counts.cartridges;
    return true;
}
