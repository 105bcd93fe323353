// How a non-player character pulls the trigger and reloads: the fire tasks only wish for shots (m_bFiring); the
// trigger update turns the wish into bursts with the weapon's rhythm and the fire mode, a pull fires one bullet or
// a shotgun's pellets with aim error through FireBullet, and the reload task drives the reload through the
// character's behaviour states.
#include "ai/weapon_handling.h"

#include <cmath>
#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "hkAbi/ragdoll_hits.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/actor_weapon.h"
#include "ai/aim_bones.h"
#include "ai/difficulty_accuracy.h"
#include "ai/los_cache.h"
#include "ai/target_list.h"
#include "app/core/console.h"
#include "app/core/random.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"
#include "world/game_map.h"

namespace {

// Behaviour states in which the character cannot shoot, the shot's recoil state and the reload states.
constexpr int32_t kNoShotStates[] = {0, 7, 13, 118};
constexpr int32_t kStateShot = 73;
constexpr int32_t kReloadStates[] = {92, 93, 94, 158, 202, 203, 209, 398, 464, 465};
constexpr int32_t kStateReload = 108, kStateReloadGroup2 = 433, kStateReloadRefused = 347, kStateReloadBusy = 488,
                  kStateReloadDone = 104;
constexpr int32_t kStateCoverLowA = 58, kStateCoverLowB = 59;
constexpr float kHighCover = 120.0f;
// The weapon words of a weapon definition that the trigger reads beyond its kinds, clip, pellets and range: the
// refire interval (seconds) and the widest and narrowest spread (degrees, as the player's weapons keep them).
constexpr int kItemDefRefireWord = kItemDefSpecificWord + 3;
constexpr int kItemDefSpreadLimitWord = kItemDefSpecificWord + 6;
constexpr int kItemDefBaseSpreadWord = kItemDefSpecificWord + 8;
constexpr float kDegrees = 0.017453292f;
constexpr float kUnderWater = -0.05f;
constexpr uint32_t kTriggerShotFilter = 11;
// A turn whose heading lies within this of the fire wish's target (radians) is a turn toward it.
constexpr float kTurnTowardTarget = 0.785f;
// The fire task the least-form wish gives, as the combat tactic gives its own: tag, order (before the looks), and
// the executor's animation left alone.
constexpr int32_t kFireWishTag = 80, kFireWishOrder = 6;

// A pawn linked to a content record it does not hold (its held weapon, second object and carried objects are
// held) stands at a mounted weapon: its muzzle is that weapon's front point along the record's first orientation.
bool MountedMuzzle(const CActor& pawn, Vec3& out) {
    const ZWContent* c = pawn.GetMountedContent();
    if (!c) return false;
    const Vec3 at = MakeVec3(c->position.x, c->position.y, c->position.z);
    const Vec3 along = MakeVec3(c->orientationA.x, c->orientationA.y, c->orientationA.z);
    const Vec3 side = MakeVec3(c->orientationB.x, c->orientationB.y, c->orientationB.z);
    if (!Vec3IsFinite(at) || !Vec3IsFinite(along) || !Vec3IsFinite(side) || !(Vec3LengthSquared(along) > 0.0f))
        return false;
    out = GetWeaponFrontPoint(at, side, along, pawn.m_iWeaponKind);
    return Vec3IsFinite(out);
}

bool InList(int32_t v, const int32_t* list, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (list[i] == v) return true;
    return false;
}
template <size_t N>
bool InList(int32_t v, const int32_t (&list)[N]) {
    return InList(v, list, N);
}

float ItemFloat(const ItemDef* d, int word) {
    if (!d) return 0.0f;
    float f;
    std::memcpy(&f, &d->words[word], sizeof f);
    return std::isfinite(f) ? f : 0.0f;
}
int32_t ItemWord(const ItemDef* d, int word) { return d ? int32_t(d->words[word]) : 0; }

bool HasCharacterInState(const CAIController& c, const int32_t* list, size_t n) {
    return !c.m_pCharacter || InList(c.m_pCharacter->currentState, list, n);
}

Vec3 TurnedAboutVertical(const Vec3& d, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return MakeVec3(d.x * c - d.y * s, d.x * s + d.y * c, d.z);
}

// The pawn's shot rays: the shot layer of its character's collision group, its own hand's body passed through.
uint32_t ShotFilterOf(const CActor& a) {
    const CharacterController* c = a.GetCharacter();
    return c ? (uint32_t(c->collisionGroup) << 16) + kTriggerShotFilter : kTriggerShotFilter;
}
const void* OwnBodyOf(const CActor& a) {
    const CharacterController* c = a.GetCharacter();
    return c ? c->GetRagdollBodyOfBone(c->ragdollBones.limbs[CharacterController::RagdollBoneSet::kHand][1]) : nullptr;
}

// The head the head-to-head ray starts in.
const void* OwnHeadOf(const CActor& a) {
    const CharacterController* c = a.GetCharacter();
    return c ? c->GetRagdollBodyOfBone(c->ragdollBones.head) : nullptr;
}

bool Coin() { return (uint32_t(RandomInt(-1)) & 0xFFFFu) < 32768u; }

}  // namespace

WeaponHandlingCounts g_WeaponHandlingCounts;

bool BlocksLineOfFire(const CActor& shooter, const CActor& a) {
    const CAIController* sc = shooter.m_pController;
    if (!sc || !sc->m_pCharacter || a.IsDead() || a.m_fCountdown > 0.0f) return false;
    if (a.m_pController && !a.m_pController->m_pCharacter) return false;
    const Vec3 gs = shooter.m_vGroundPoint, ga = a.m_vGroundPoint;
    float f = Vec3Length(Vec3Sub(ga, gs)) * 0.002f;
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    float s = sc->m_fAimSettleTime;
    s = s < 0.3f ? 0.3f : s > 1.0f ? 1.0f : s;
    const float k = s * ((1.0f - f) * 3.0f + 1.0f);
    Vec3 d = shooter.GetViewDirection();
    if (const CActor* t = sc->GetCurrentTarget(); t && t->GetCharacter())
        d = Vec3Sub(AimPointOf(*t, 0), shooter.GetGripPosition());
    const Vec3 u = Vec3Sub(ga, gs);
    const float ld = Vec3Length(d), lu = Vec3Length(u);
    if (!(ld > 0.0f) || !(lu > 0.0f)) return false;
    float c = Vec3Dot(d, u) / (ld * lu);
    c = c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c;
    if (!(std::acos(c) < k * 0.262f)) return false;
    int code = 0;
    if (GetRaycastCache().Lookup(&shooter, &a, &code)) {
        ++g_WeaponHandlingCounts.cachedLines;
        return code != 0;
    }
    const Vec3 from = shooter.GetHeadPosition(), to = a.GetHeadPosition();
    const Vec3 r = Vec3Sub(to, from);
    const float l = Vec3Length(r);
    if (!(l > 0.0f) || !std::isfinite(l)) return false;
    GameRayHit hit = {};
    if (!GameRayCast(from, Vec3Scale(r, 1.0f / l), l, 15, &hit, OwnHeadOf(shooter), 1)) return true;
    return hit.kind == kGameRayHitCharacter && a.m_pController && hit.objectWords[0] == a.m_pController->m_iNpcRecord;
}

float CAIController::TriggerSkill() {
    const float c = m_pPawn ? m_pPawn->m_fNpcSettingC : 0.0f;
    if (c >= 0.0f && c <= 1.0f) return c;
    // A skill outside 0..1 would make the pause between bursts negative (a trigger ready on every frame) or long
    // beyond the weapon's rhythm: it counts as the nearest end (said once for the controller).
    const float taken = c > 1.0f ? 1.0f : 0.0f;
    if (!m_bTriggerSkillReported)
        ConsolePrint("AI: %s's trigger skill %.2f lies outside 0..1: taken as %.0f\n", m_pPawn->m_szName, c, taken);
    m_bTriggerSkillReported = 1;
    return taken;
}

void CAIController::UpdateTrigger() {
    if (!m_pTargets || !m_pPawn) return;
    CActor* pawn = m_pPawn;
    const ActorSlotEntry* current = m_pTargets->GetCurrent();
    const bool blind = !(current && current->actor && current->timeSinceSeen < 1.0f);
    const bool suppressOnly = HasTaskKind(Task_SuppressFire) && !HasTaskKind(Task_Fire);
    if (m_bFiring && m_bMayFire && (m_iShotsLeft <= 0 || m_eFireMode == FireMode_FullAuto)) {
        switch (m_eFireMode) {
        case FireMode_SingleShot: m_iShotsLeft = 1; break;
        case FireMode_DoubleTap: m_iShotsLeft = 2; break;
        case FireMode_FullAuto: m_iShotsLeft = 3 + RandomInt(4); break;
        default: m_iShotsLeft = 3; break;
        }
        if (suppressOnly) m_iShotsLeft = 1;
    }
    if (m_bMayFire && m_iShotsLeft > 0) {
        const float yaw = m_fAimSettleTime > 0.0f && m_fAccuracy > 0.0f ? m_fAimSettleTime / m_fAccuracy * 0.15f : 0.0f;
        float vertical = 0.0f;
        CActor* target = GetCurrentTarget();
        if (target && target->GetWaterDepth() < kUnderWater && pawn->GetWaterDepth() >= kUnderWater)
            vertical = RandomFloat() * std::fabs(target->GetWaterDepth()) * 0.009f;
        Vec3 d = pawn->GetViewDirection();
        if (FireWeapon(d, blind, yaw, vertical)) {
            m_bMayFire = 0;
            const ItemDef* item = FindActorAmmoItem(pawn->m_iAmmoKind, pawn->m_iWeaponKind);
            switch (pawn->m_iWeaponKind) {
            case 5: m_fShotInterval = 0.01f; m_fRecoil += 0.125f; break;
            case 6: m_fShotInterval = 1.0f; m_fRecoil += 0.5f; break;
            default: m_fShotInterval = 0.1f; m_fRecoil += 0.5f; break;
            }
            if ((pawn->m_iWeaponKind == 5 || pawn->m_iWeaponKind == 6) && item)
                m_fShotInterval = ItemFloat(item, kItemDefRefireWord);
            m_fFireDelay = 0.2f + (1.0f - TriggerSkill()) + 0.4f * RandomFloat();
            if (m_iShotsLeft > 0) --m_iShotsLeft;
            if (m_iAmmo > 0) --m_iAmmo;
        }
    } else {
        m_fFireDelay -= AIFrameTime;
        bool ready = false;
        if (m_fFireDelay < 0.0f && current && current->actor)
            ready = !suppressOnly || current->timeSinceSeen == 0.0f || current->inDark;
        if (m_iShotsLeft > 0 && m_fShotInterval < 0.0f) ready = true;
        if (m_eFireMode == FireMode_FullAuto && m_bFiring && m_fShotInterval < 0.0f) ready = true;
        if (m_bFiring && m_fShotInterval < 0.0f) {
            const int i = FindTaskIndex(Task_CoverDirection);
            if (i >= 0 && GetTaskSlot(i) && GetTaskSlot(i)->started) ready = true;
        }
        if (HasTaskKind(Task_Grenade) || HasTaskKind(Task_PeekGrenade) || m_iAmmo <= 0) ready = false;
        if (HasCharacterInState(*this, kNoShotStates, 4)) {
            ready = false;
            m_fFireDelay = 1.0f;
        }
        if (ready) {
            // Friendly fire: a friend in the line of fire holds the trigger.
            CActorManager* actors = GetActorManager();
            LiveActorIterator it;
            for (CActor* a = actors ? actors->FirstLiveActor(it) : nullptr; a && ready; a = actors->NextLiveActor(it)) {
                if (a == pawn || !a->IsHumanoid() || a->m_iRegion != pawn->m_iRegion || a->IsDead()) continue;
                if (GetBehaviourTo(a) == BehaviourToGroup_Hostile) continue;
                const CActor* target = GetCurrentTarget();
                if (!m_bCrouch && a->m_pController && a->m_pController->m_bCrouch && target &&
                    std::fabs(target->m_vGroundPoint.z - pawn->m_vGroundPoint.z) <= 20.0f)
                    continue;
                if (BlocksLineOfFire(*pawn, *a)) ready = false;
            }
        }
        if (ready) m_bMayFire = 1;
    }
    if (m_iShotsLeft > 0 && m_iAmmo <= 0) m_iShotsLeft = 0;
    m_fRecoil -= 2.0f * AIFrameTime;
    if (m_fRecoil < 0.0f) m_fRecoil = 0.0f;
    for (float& t : m_afTriggerTimers) t -= AIFrameTime;
    m_fAimSettleTime -= AIFrameTime;
    if (m_fAimSettleTime < 0.0f) m_fAimSettleTime = 0.0f;
    m_fShotInterval -= AIFrameTime;
    m_bFiring = 0;
}

int32_t CAIController::FireWeapon(Vec3& direction, bool blind, float yawError, float verticalError) {
    CActor* pawn = m_pPawn;
    // A dead pawn fires nothing, whatever state the character pool's set has lent his body.
    if (!pawn || pawn->IsDead() || HasCharacterInState(*this, kNoShotStates, 4)) return 0;
    const ItemDef* item = FindActorAmmoItem(pawn->m_iAmmoKind, pawn->m_iWeaponKind);
    if (!item) {
        // Without the weapon's ammunition item there is nothing to fire (said once for the weapon).
        if (!m_bNoAmmoItemReported)
            ConsolePrint("AI: %s has no ammunition item for weapon kind %d, ammunition kind %d: no shot\n",
                         pawn->m_szName, int(pawn->m_iWeaponKind), int(pawn->m_iAmmoKind));
        m_bNoAmmoItemReported = 1;
        ++g_WeaponHandlingCounts.refused;
        return 0;
    }
    Vec3 muzzle = pawn->GetGripPosition();
    MountedMuzzle(*pawn, muzzle);
    int32_t pellets = pawn->m_iWeaponKind == 6 ? 4 : 1;
    if (ItemWord(item, kItemDefPelletWord) > 0) pellets = ItemWord(item, kItemDefPelletWord);
    const float base = ItemFloat(item, kItemDefBaseSpreadWord) * kDegrees;
    float range = (ItemFloat(item, kItemDefSpreadLimitWord) - ItemFloat(item, kItemDefBaseSpreadWord)) * kDegrees;
    if (pawn->IsSwimming() && pawn->m_eType != ActorType_Player) range *= 7.0f;
    Vec3 d = direction;
    Vec3 aim = Vec3Add(muzzle, Vec3Scale(d, 100.0f));
    const ActorSlotEntry* current = m_pTargets ? m_pTargets->GetCurrent() : nullptr;
    if (!blind && current && current->actor && current->actor->GetCharacter()) {
        // The body point seen last; the default aim point is the upper body below the head.
        aim = AimPointOf(*current->actor, current->visiblePart);
        d = Vec3Sub(aim, muzzle);
        const float l = Vec3Length(d);
        if (l <= 0.0f) return 0;
        d = Vec3Scale(d, 1.0f / l);
    }
    const float metres = ItemFloat(item, kItemDefRangeWord);
    const float reach = metres > 0.0f ? metres * 100.0f : 10000.0f;
    GameRayHit probe = {};
    const bool blocked = GameRayCast(muzzle, d, 1.0f, ShotFilterOf(*pawn), &probe, OwnBodyOf(*pawn), 1) != 0;
    if (Vec3Length(Vec3Sub(aim, muzzle)) > reach || blocked) {
        m_iShotsLeft = 0;
        return 0;
    }
    int32_t fired = 0;
    for (int32_t i = 0; i < pellets; ++i) {
        const float e = yawError + verticalError;
        Vec3 d1 = TurnedAboutVertical(d, Coin() ? -e : e);
        const bool second = Coin();
        float r = RandomFloat() * range + base;
        if (second) r = -r;
        Vec3 d2 = TurnedAboutVertical(d1, r);
        if (pawn->m_iWeaponKind != 6) range *= 0.5f;
        float v = RandomFloat() * range;
        if (Coin()) v = -v;
        d2.z += v;
        const float l = Vec3Length(d2);
        if (!(l > 0.0f)) continue;
        d2 = Vec3Scale(d2, 1.0f / l);
        if (!blind && current && current->actor) AimAtDamageableContent(*current->actor, d2, muzzle);
        GameRayHit hit = {};
        if (!GameRayCast(muzzle, d2, reach, ShotFilterOf(*pawn), &hit, OwnBodyOf(*pawn), 1)) {
            hit.kind = kGameRayHitNone;
            hit.point = Vec3Add(muzzle, Vec3Scale(d2, reach));
            hit.bodyPart = -1;
            hit.fraction = 1.0f;
        }
        if (pawn->FireBullet(muzzle, muzzle, d2, hit)) {
            ++fired;
            if (g_ActorBulletHooks.passingShot) g_ActorBulletHooks.passingShot(pawn->m_iWeaponKind, muzzle, d2);
        }
        direction = d2;
    }
    m_bContentShot = 0;
    if (fired > 0) {
        pawn->EjectCartridge(muzzle);
        SetCharacterState(kStateShot);
        if (g_ActorBulletHooks.gunshot)
            g_ActorBulletHooks.gunshot(pawn->m_iWeaponKind, muzzle, pawn->GetWaterDepth() < kUnderWater ? 1 : 0);
        g_WeaponHandlingCounts.bullets += fired;
        ++g_WeaponHandlingCounts.pulls;
        if (!g_WeaponHandlingCounts.logged++)
            ConsolePrint("AI: %s fires %d pellet(s) of weapon kind %d at %s\n", pawn->m_szName, int(fired),
                         int(pawn->m_iWeaponKind), current && current->actor ? current->actor->m_szName : "nothing");
    }
    return fired > 0 ? 1 : 0;
}

int32_t CAIController::DoReload(AITask&, int32_t) {
    CActor* pawn = m_pPawn;
    CharacterController* c = m_pCharacter;
    if (!pawn || !c) return TaskResult_Failed;
    const int32_t state = c->currentState;
    const auto finish = [&] {
        if (pawn->m_iWeaponKind) {
            const int32_t size = ItemWord(FindActorAmmoItem(pawn->m_iAmmoKind, pawn->m_iWeaponKind), kItemDefClipSizeWord);
            if (size > 0) m_iAmmo = m_iMagazineSize = size;
        }
        m_bReloading = 0;
        ++g_WeaponHandlingCounts.reloads;
        return TaskResult_Succeeded;
    };
    if (state == kStateReloadRefused) return TaskResult_Failed;
    if (state == kStateReloadBusy) return TaskResult_InProgress;
    if (state == kStateReloadDone) return finish();
    if (m_ePeekStage == PeekStage_MovingOut || m_ePeekStage == PeekStage_Peeking || m_ePeekStage == PeekStage_Returning)
        m_ePeekStage = PeekStage_Returning;
    if (!m_bReloading) {
        m_iShotsLeft = 0;
        if (InList(state, kReloadStates)) {
            // The call of the reload is heard above water only.
            pawn->DropMagazine();
            if (pawn->GetWaterDepth() >= kUnderWater && g_ActorDamageHooks.speak) g_ActorDamageHooks.speak(*pawn, "Reload", 0);
            m_bReloading = 1;
            return TaskResult_InProgress;
        }
        if (c->IsInStateGroup2()) {
            SetCharacterState(kStateReloadGroup2);
        } else if (c->IsInCover() && m_afCoverBox[6] - m_afCoverBox[2] >= kHighCover) {
            // Behind high cover the reload waits for the low cover states.
            if (state == kStateCoverLowA || state == kStateCoverLowB) SetCharacterState(kStateReload);
        } else {
            SetCharacterState(kStateReload);
        }
        return TaskResult_InProgress;
    }
    if (InList(state, kReloadStates)) return TaskResult_InProgress;
    if (!c->IsInCover()) m_fAimSettleTime = m_fAccuracy / GetDifficultyAccuracyFactor() * 0.2f;
    return finish();
}

void CAIController::WishToFireAtSeenTarget() {
    if (!m_pTargets || !m_pPawn) return;
    const bool ownTask = m_bFireWishTask && HasTaskKind(Task_Fire);
    if (!ownTask) m_bFireWishTask = 0;
    // A fire task given by anything else is its giver's to end.
    if (HasTaskKind(Task_SuppressFire) || (HasTaskKind(Task_Fire) && !ownTask)) return;
    const ActorSlotEntry* e = m_pTargets->GetCurrent();
    // Without the combat tactic's positions a soldier would open fire across rooms at a first glimpse through a
    // doorway: he fires only at a target inside his own region.
    const bool wish = e && e->actor && !e->actor->IsDead() && e->timeSinceSeen < 1.0f &&
                      GetBehaviourTo(e->actor) == BehaviourToGroup_Hostile && e->actor->m_iRegion == m_pPawn->m_iRegion;
    if (!wish) {
        if (ownTask && AbortTaskOfKind(Task_Fire)) ++g_FireExecutorCounts.withdrawn;
        m_bFireWishTask = 0;
        return;
    }
    // The fire task decides each frame whether he wants shots (its readiness, the target seen this update); the
    // trigger gives them the weapon's rhythm.
    if (!ownTask) {
        AITask t = {};
        MakeAITask(&t, kFireWishTag, Task_Fire, &e->seenPosition, kAITaskNoTimeLimit, nullptr, e->actor, 0, true,
                   kFireWishOrder, kAITaskKeepAnimation, nullptr);
        AddTask(t, false);
        if (HasTaskKind(Task_Fire)) {
            m_bFireWishTask = 1;
            ++g_FireExecutorCounts.given;
        }
    }
    // A soldier whose turn on the spot brings him toward what he fires at raises his aim and turns on toward it, as
    // the stand-aim task would; the fire task shoots only from an aiming state. A soldier standing idle keeps
    // waiting for a task to raise it.
    CActor& p = *m_pPawn;
    if (p.m_eType == ActorType_Player || p.m_eType == ActorType_PyraHead || p.IsDead()) return;
    const bool crouching = m_bCrouch && m_fCrouchTime > 0.0f;
    const Vec3 to = Vec3Sub(e->actor->GetPosition(), p.GetPosition());
    const float toLength = std::sqrt(to.x * to.x + to.y * to.y);
    const float moveLength = std::sqrt(p.m_vMoveDirection.x * p.m_vMoveDirection.x +
                                       p.m_vMoveDirection.y * p.m_vMoveDirection.y);
    const bool turnsToTarget = toLength > 1e-3f && moveLength > 1e-3f &&
                               (to.x * p.m_vMoveDirection.x + to.y * p.m_vMoveDirection.y) / (toLength * moveLength) >
                                   std::cos(kTurnTowardTarget);
    if (p.m_eAnimation == AN_Turn && turnsToTarget) {
        p.m_fAnimationTime = AITime;
        p.m_eAnimation = p.IsSwimming() ? AN_SwimTarget : crouching ? AN_CrouchTarget : AN_StandTarget;
    }
    if ((p.m_eAnimation == AN_StandTarget || p.m_eAnimation == AN_CrouchTarget || p.m_eAnimation == AN_SwimTarget) &&
        toLength > 1e-3f)
        p.SetMoveDirection(MakeVec3(to.x / toLength, to.y / toLength, 0.0f), true);
}

void FireActorWeapon(CActor& actor, const Vec3& direction) {
    CAIController* c = actor.m_pController;
    if (!c || c->m_pPawn != &actor) return;
    Vec3 d = direction;
    c->FireWeapon(d, true, 0.0f, 0.0f);
}

int SeesMuzzleFlash(CActor& viewer, const CActor& shooter, const Vec3& point) {
    const CAIController* c = viewer.m_pController;
    if (c && c->m_pTargets)
        for (int i = 0; i < c->m_pTargets->count; ++i) {
            const ActorSlotEntry* e = c->m_pTargets->GetEntryAt(i);
            if (e && e->actor == &shooter && e->timeSinceSeen < 3.0f) return 0;
        }
    bool wide = true;
    return viewer.CanSeePoint(true, &wide, point) ? 1 : 0;
}

void ResetWeaponHandlingCounts() {
    g_WeaponHandlingCounts = {};
    TakeRagdollContactHitCounts();
    g_AimBoneCounts = {};
    g_FireExecutorCounts = {};
}
