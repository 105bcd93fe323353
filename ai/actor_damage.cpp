// A bullet's hit on an actor's body and the status records' periodic damage: the parts of the actor's damage that
// read its character, the camera's view and the difficulty.
#include "ai/actor_damage.h"

#include <cmath>
#include <cstring>

#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_manager.h"
#include "ai/ai_settings.h"
#include "ai/weapon_handling.h"
#include "app/core/world_axes.h"
#include "app/engine_frame.h"
#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "player/player_character.h"
#include "game/game_flow.h"
#include "hkAbi/ragdoll_hits.h"
#include "physics/physics_lock.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "render/view.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

constexpr int32_t kStateStumbleRight = 430, kStateStumbleLeft = 431;

float DifficultyFactor(int which) {
    const QenMap* map = dynamic_cast<QenMap*>(GetLiveMap());
    const int level = CurrentDifficulty >= 0 && CurrentDifficulty < 3 ? CurrentDifficulty : 1;
    float v = 1.0f;
    if (map) std::memcpy(&v, &map->m_player.difficulty[level][which], sizeof v);
    return std::isfinite(v) && v > 0.0f ? v : 1.0f;
}

void Speak(const CActor& a, const char* cue) {
    if (g_ActorDamageHooks.speak) g_ActorDamageHooks.speak(a, cue, 0);
}

const char* InjuryCue(float amount) {
    if (amount < 0.1f) return "Injury (Low Level)";
    return amount < 0.5f ? "Injury (Mid Level)" : "Injury (High Level)";
}

void Score(int32_t event, const CActor& victim, float value) {
    if (g_ActorDamageHooks.score) g_ActorDamageHooks.score(event, victim, value);
}

void TellTeam(CActor& victim, int32_t kind) {
    if (!victim.m_pController) return;
    AIEvent e;
    const Vec3 zero{};
    MakeAIEvent(&e, kind, EventDesc_HitByBullet, &zero, nullptr, 10000.0f, &victim, &victim);
    SendEventToTeamMates(victim, &e);
}

// The shown view's forward axis (as the HUD reads it); none before the first frame was set up.
int CameraView(Vec3& out) {
    const Matrix4& inv = CurrentView.inverseView;
    out = MakeVec3(inv.m[2][0], inv.m[2][1], inv.m[2][2]);
    return Vec3LengthSquared(out) > 0.0f;
}

int32_t NearestHitZone(const CActor& a, const Vec3& point, float* distance) { return a.FindNearestHitZone(point, distance); }
void HitReaction(CActor& a, int32_t kind, const Vec3& d, int forced) { a.ChooseHitReaction(kind, d, forced != 0); }
// The hit zone a bullet struck: the zone whose ragdoll body the ray met, else the zone nearest the point (a ray
// carries no bone of its own; a key that names none of the victim's zones would weigh the hit at 0).
int32_t StruckZone(const CActor& victim, const CBullet& bullet, int32_t bone) {
    if (victim.HasHitZone(bone)) return bone;
    const CharacterController* c = victim.GetCharacter();
    if (!c) return bone;
    if (bullet.m_Hit.object)
        for (const CActor::HitZone& z : victim.m_aHitZones)
            if (c->GetRagdollBodyOfBone(z.boneKey) == bullet.m_Hit.object) return z.boneKey;
    const int32_t nearest = victim.FindNearestHitZone(bullet.m_vHitPoint, nullptr);
    return nearest >= 0 ? nearest : bone;
}

// A body the shooter's character holds in its water manipulation does not stop the shooter's bullet.
int HoldsInManipulation(const CActor& shooter, const void* body) {
    const CharacterController* c = shooter.GetCharacter();
    return c && c->currentState == kStateWaterManipulateIdle &&
           c->FindGripEntryByBody(static_cast<const PhysRigidBody*>(body), nullptr);
}

// The ragdoll bone whose body the round met takes its push: 25 along the round's flight at the hit point, for
// 0.05 s, spread over four rings of neighbours (the hit reactions, run by the character's step).
void PushStruckBone(const CActor& victim, const CBullet& bullet) {
    CharacterController* c = victim.GetCharacter();
    BhvRagdollInstance* ragdoll = c && bullet.m_Hit.object ? c->GetRagdollInstance() : nullptr;
    if (!ragdoll || !(Vec3LengthSquared(bullet.m_vFacing) > 0.0f)) return;
    PhysicsWriteScope write;
    for (int32_t b = 0; b < ragdoll->BoneCount(); ++b) {
        if (ragdoll->BodyIndexOfBone(b) < 0 || ragdoll->BodyOfBone(b) != bullet.m_Hit.object) continue;
        const Vec3 at = GameToPhysics(bullet.m_vHitPoint);
        const Vec3 push = Vec3Scale(GameDirectionToPhysics(Vec3Normalise(bullet.m_vFacing)), 25.0f);
        ++g_WeaponHandlingCounts.bonePushes;
        if (RagdollAddHit(*c, b, Vec4{at.x, at.y, at.z, 0.0f}, Vec4{push.x, push.y, push.z, 0.0f}, 0.05f, 0.4f, 4))
            ++g_WeaponHandlingCounts.bonePushesTaken;
        return;
    }
}

void BulletHit(CActor& victim, CBullet& bullet, int32_t bone, float damage, int32_t hitClass, CActor* shooter) {
    PushStruckBone(victim, bullet);
    bullet.m_Hit.bodyPart = StruckZone(victim, bullet, bone);
    victim.TakeBulletHit(bullet, bullet.m_Hit.bodyPart, damage, hitClass, shooter);
}

}  // namespace

void CActor::TakeBulletHit(CBullet& bullet, int32_t boneKey, float d, int32_t hitClass, CActor* shooter) {
    if (!std::isfinite(d)) return;
    // The end boss's body and head are one machine: a round of one that strikes the other hurts neither (its body
    // takes its fixed damage from any hit on its main body, so the head's gun beside it would kill it).
    const auto boss = [](const CActor* a) { return a && (a->m_eType == ActorType_Pyra || a->m_eType == ActorType_PyraHead); };
    if (shooter != this && boss(shooter) && boss(this)) return;
    const bool player = m_eType == ActorType_Player;
    if (player) {
        d *= DifficultyFactor(1);
        Vec3 view{};
        if (g_ActorDamageHooks.cameraView && g_ActorDamageHooks.cameraView(view) && Vec3Dot(bullet.m_vFacing, view) > 0.0f)
            d *= 0.25f;  // shot from behind the camera
    } else {
        d *= DifficultyFactor(0);
    }
    const CharacterController* c = GetCharacter();
    const int32_t head = c ? c->headBone : -1;
    const bool headHit = c && head >= 0 && boneKey == head;
    bool stunned = false;
    float amount = 0.0f;
    switch (hitClass) {
    case kHitClassPlain: case kHitClassHeavy: case kHitClassFine: {
        amount = d * GetHitZoneWeight(boneKey);
        if (headHit && IsHumanoid() && !player) amount = 1.0f;
        if (hitClass != kHitClassHeavy) AbsorbDamage(!c ? -1 : (boneKey == head || boneKey == head - 1) ? 1 : 0, amount);
        if (amount < 0.0f) amount = 0.0f;
        break;
    }
    case kHitClassSonic:
        if (headHit) d *= 1.5f;
        if (d < 1.0f) {
            amount = d <= 0.17f ? 0.17f : d;
        } else if (!headHit) {
            RaiseCountdown(d * 8.0f);
            stunned = true;
            amount = d * 0.5001f;
        } else {
            amount = d;
        }
        // The end boss's actors take nothing from this class unless the boss-damage switch is on.
        if ((m_eType == ActorType_Pyra || m_eType == ActorType_PyraHead) && !PyraDebugDamage) amount = 0.0f;
        break;
    case kHitClassDevice:
        if (headHit) RaiseCountdown(8.0f);
        if (headHit && m_eType == ActorType_Cindral) Score(kActorScoreStunHeadshot, *this, 0.0f);
        stunned = true;
        break;
    default: break;
    }
    if (m_eType == ActorType_PyraHead) amount = 0.0f;
    if (!IsDead()) {
        if (stunned) Speak(*this, "Stunned_Hit");
        if (amount > 0.0f) Speak(*this, InjuryCue(amount));
    }
    if (player && shooter && shooter->m_eType == ActorType_Cindral && shooter->GetWaterDepth() >= -0.05f)
        Speak(*shooter, amount < m_fHealth ? "Player Hit" : "Player Dead");
    if (player && g_ActorHooks.playerHitAlongDirection) g_ActorHooks.playerHitAlongDirection(bullet.m_vFacing, shooter);
    if (player && g_ActorHooks.playerHitEffect) g_ActorHooks.playerHitEffect(GetHitZoneWeight(boneKey));
    if (player) PlayerTakeHit(amount, bullet.m_vFacing);
    const bool aliveBefore = !IsDead();
    DamageAtBone(amount, boneKey, shooter);
    const bool dead = IsDead();
    CActorManager* actors = GetActorManager();
    const CActor* me = actors ? actors->GetPlayer() : nullptr;
    const bool byPlayer = shooter && shooter == me;
    if (byPlayer && !player) Score(kActorScoreHit, *this, 0.0f);
    if ((m_eType == ActorType_Cindral || m_eType == ActorType_Engineer) && aliveBefore) {
        if (m_eType == ActorType_Cindral && dead && byPlayer) {
            if (IsCountdownActive()) Score(kActorScoreStunnedKill, *this, 0.0f);
            else if (headHit) Score(kActorScoreHeadshotKill, *this, 0.0f);
            else Score(kActorScoreKill, *this, Vec3Length(Vec3Sub(bullet.m_vPosition, m_vPosition)));
            m_iReactionState = 4;
        }
        ChooseHitReaction(hitClass, bullet.m_vFacing, amount > 0.0f);
    }
    if (m_eType == ActorType_Cindral && byPlayer && amount == 0.0f && c && m_pController && !c->IsInStateGroup2()) {
        // Stumble away from the side the shot came from.
        const Vec3 right = MakeVec3(m_vFacing.y, -m_vFacing.x, 0.0f);
        const Vec3 toShooter = Vec3Sub(shooter->m_vPosition, m_vPosition);
        m_pController->SetCharacterState(Vec3Dot(right, toShooter) >= 0.0f ? kStateStumbleRight : kStateStumbleLeft);
    }
    TellTeam(*this, dead ? Event_TeammateKilled : Event_TeammateHurt);
    // The shooter's controller counts the hit or the kill; a bullet into a body already dead is neither.
    if (CAIController* sc = shooter ? shooter->m_pController : nullptr; sc && aliveBefore) {
        if (dead) ++sc->m_iKillCount;
        else ++sc->m_iHitCount;
    }
    if (byPlayer && m_eType == ActorType_Cindral) CombatEventFlags |= dead ? 0x2000000u : 0x1000000u;
    if (player && shooter && shooter->m_eType == ActorType_Cindral) CombatEventFlags |= dead ? 0x400u : 0x20u;
}

void CActor::UpdateStatusEffects(float frameTime) {
    if (!std::isfinite(frameTime) || frameTime < 0.0f) frameTime = 0.0f;
    for (int k = 0; k < kActorStatusKinds; ++k) {
        ActorStatusEffect& e = m_aStatusEffects[k];
        SetStatusEffect(k, e.m_bExposed ? e.m_fStrength : 0.0f);
        e.m_fStrength = 0.0f;
        e.m_bExposed = 0;
    }
    CActorManager* actors = GetActorManager();
    for (const int k : {1, 2, 3, 4, 5, 7, 9, 10}) {
        ActorStatusEffect& e = m_aStatusEffects[k];
        if (!e.m_bOn) continue;
        const bool electric = k == kDamageElectric || k == kDamageElectricWater;
        if (electric && !IsDead() && m_eType != ActorType_Player && m_eType != ActorType_PyraHead) {
            m_iHitReaction = 9;
            if (m_eAnimation != AN_Death) {
                m_fAnimationTime = float(GameClock.load()) * 0.01f;
                if (m_eAnimation != AN_RollLeft && m_eAnimation != AN_Roll_Right) m_eAnimation = AN_Death;
            }
            Score(kActorScoreElectrocuted, *this, float(m_iId));
        }
        e.m_iCountdown += int32_t(std::lround(frameTime * 100.0f));
        if (e.m_iInterval > 0 && e.m_iCountdown >= e.m_iInterval) {
            // The source is kept by its running id: an actor removed since then is no attacker.
            CActor* source = actors && e.m_iSourceId > 0 ? actors->FindActorById(e.m_iSourceId) : nullptr;
            const Vec3 at = e.m_vSourcePosition;
            TakeDamage(e.m_fLevel, k, source, &at, nullptr);
            e.m_iCountdown -= e.m_iInterval;
            ++e.m_iState;
        }
    }
}

void InstallActorDamageHooks() {
    g_ActorDamageHooks.cameraView = CameraView;
    g_ActorDamageHooks.nearestHitZone = NearestHitZone;
    g_ActorDamageHooks.hitReaction = HitReaction;
    g_ActorBulletHooks.bulletHit = BulletHit;
    g_ActorBulletHooks.seesMuzzleFlash = SeesMuzzleFlash;
    g_ActorBulletHooks.holdsInManipulation = HoldsInManipulation;
}
