// The actor's body in the world: the water at its head, the water level its character reports, the fatal fall,
// breath and drowning, and the four swim-bubble effects at its limbs; run by the actor update (UpdateActorBody).
#include "ai/actor_health.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actor_update.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_geometry.h"
#include "ai/gun_turret.h"
#include "ai/ai_manager.h"
#include "ai/npc_behaviour_vars.h"
#include "anim/position_trackers.h"
#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "game/achievements.h"
#include "physics/physics_lock.h"
#include "player/player_character.h"
#include "player/player_effects.h"
#include "player/player_record.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

constexpr float kUnderWater = -0.05f;
constexpr int32_t kFallStateFlag = 0x2000000;  // the character's behaviour flag of a fall
constexpr float kFatalFallSpeed = -30.0f;      // metres a second, up positive
constexpr float kStuckSeconds = 8.0f;
constexpr int32_t kStateDrowning = 41;
constexpr int32_t kStatusFlood = 9, kStatusDrowningImmune = 11;
constexpr uint32_t kNoDrowningFlag = 0x2u;  // bit 1 of the NPC record's state flags
constexpr uint32_t kDrownedCindral = 0x4000000u, kPlayerDrowning = 0x800u, kPlayerDrowned = 0x40u;

// The actor's NPC record forbids drowning.
bool RecordForbidsDrowning(const CActor& a) {
    const QenMap* map = dynamic_cast<QenMap*>(GetLiveMap());
    const int32_t record = a.m_pController ? a.m_pController->m_iNpcRecord : -1;
    if (!map || record < 0 || size_t(record) >= map->m_npcs.size()) return false;
    return (map->m_npcs[size_t(record)].words[kQenNpcStateFlagsWord] & kNoDrowningFlag) != 0;
}

// A record word's float; 0 for one that is not finite.
float FiniteWordFloat(uint32_t w) {
    const float f = WordFloat(w);
    return std::isfinite(f) ? f : 0.0f;
}

// The character's wet share (0..1) and the water's height above its pelvis (metres), as the player's own water
// readings take them.
float WaterCover(const CharacterController& c) {
    const float cover = c.waterLevels[2] > 0.0f ? c.waterState.wetFraction : 0.0f;
    return cover < 0.0f ? 0.0f : cover > 1.0f ? 1.0f : cover;
}

// The four bubbling bones: the first two of the first limb list (the upper arms) and of the second (the thighs).
void BubbleBones(const CharacterController& c, int32_t (&out)[4]) {
    using Limb = CharacterController::RagdollBoneSet;
    const CharacterController::RagdollBoneSet& b = c.ragdollBones;
    out[0] = b.limbs[Limb::kUpperArm][0], out[1] = b.limbs[Limb::kUpperArm][1];
    out[2] = b.limbs[Limb::kThigh][0], out[3] = b.limbs[Limb::kThigh][1];
}

}  // namespace

DrownTimes DrownTimesOf(const CActor& actor) {
    DrownTimes t{120.0f, 0.001f, 15.0f, 15.0f};
    if (actor.m_eType == ActorType_Player) {
        const QenMap* map = dynamic_cast<QenMap*>(GetLiveMap());
        const uint32_t* d = map ? map->m_player.drown : nullptr;
        t.reserve = d ? FiniteWordFloat(d[0]) : 0.0f;
        t.refill = d ? FiniteWordFloat(d[3]) : 1.0f;
        t.breath = d ? FiniteWordFloat(d[2]) + FiniteWordFloat(d[4]) : 15.0f;
        t.damage = 0.0f;
    } else if (actor.IsCountdownActive()) {
        t.breath = 3.0f;
        t.damage = 5.0f;
    }
    return t;
}

float CActor::GetWaterDepth() const {
    ZWMap* map = GetLiveMap();
    if (m_iRegion < 0 || !map) return 0.0f;
    Vec3 head = GetPosition();
    head.z -= kActorHeadHeight;
    return QueryWaterHeightAbove(*map, head);
}

void CActor::UpdateWaterLevel() {
    const CharacterController* c = GetCharacter();
    if (!c) return;
    const float cover = WaterCover(*c), height = c->waterLevels[0];
    if (cover < 0.05f || height < -1.0f) {
        m_fWaterLevel = 0.0f;
    } else {
        const float level = (height * 100.0f + 115.0f) / 174.0f - 0.1f;
        m_fWaterLevel = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
    }
    const ActorStatusEffect& flood = m_aStatusEffects[kStatusFlood];
    m_fWaterRate = flood.m_bExposed ? (flood.m_fStrength > 0.0f ? 0.01f : 0.005f) : 0.0f;
}

void CActor::CheckFatalFall() {
    const CharacterController* c = GetCharacter();
    if (!c || !(c->behaviourFlags & kFallStateFlag) || IsDead()) return;
    float vertical = 0.0f;
    {
        PhysicsReadScope read;
        if (c->proxy) vertical = c->proxy->GetLinearVelocity().z;
    }
    const bool falling = vertical < kFatalFallSpeed;
    const bool stuck = c->stateTime > kStuckSeconds && (c->waterLevels[2] <= 0.0f || WaterCover(*c) < 0.5f);
    if (falling || stuck) Damage(m_fHealth > 0.0f ? m_fHealth : 1.0f, nullptr);
}

void CActor::UpdateDrowning(float frameTime) {
    if (!IsHumanoid() || noDrownDamage || m_aStatusEffects[kStatusDrowningImmune].m_bImmune) return;
    if (RecordForbidsDrowning(*this)) return;
    if (!(frameTime >= 0.0f) || !std::isfinite(frameTime)) return;
    const DrownTimes t = DrownTimesOf(*this);
    const bool player = m_eType == ActorType_Player;
    if (GetWaterDepth() >= kUnderWater) {
        AddBreath(frameTime / t.refill);
        return;
    }
    if (!player && !IsCountdownActive()) return;
    if (m_fBreathReserve > 0.0f) {
        AddBreathReserve(-frameTime / t.reserve);
        AddBreath(frameTime / t.refill);
        return;
    }
    if (m_fBreath > 0.0f) {
        AddBreath(-frameTime / t.breath);
        // The player dies in the frame her breath runs out.
        if (!player || m_fBreath > 0.0f) return;
    }
    // Unless a worn mask has a spare tank: it refills her air before the water takes her health (the mask's own
    // step would refill it only in the next frame, after she drowned).
    if (player && g_Player.actor == this && g_Player.UseSpareAirTank()) return;
    // A damage time of 0 means death as soon as the breath is gone.
    const float damage = t.damage > 0.0f ? frameTime / t.damage : 1.0f;
    const bool wasAlive = !IsDead();
    if (damage != 0.0f) {
        m_uLastDrownDamageTime = GameClock.load();
        m_iUpdateWordB = 0;
        Damage(damage, nullptr);
        if (m_eType == ActorType_Cindral && wasAlive && IsDead()) CombatEventFlags |= kDrownedCindral;
        if (player) CombatEventFlags |= IsDead() ? kPlayerDrowned : kPlayerDrowning;
        if (wasAlive && IsDead()) ConsolePrint("AI: actor %d \"%s\" drowned\n", int(m_iId), m_szName);
    }
    const CharacterController* c = GetCharacter();
    if (m_fHealth <= 0.1f && c && c->IsInStateGroup2()) {
        if (!player && m_eType != ActorType_PyraHead && m_eAnimation != AN_Drown && !IsDead()) {
            m_fAnimationTime = AITime;
            m_eAnimation = AN_Drown;
        } else if (player && !PlayerInvulnerable && c->currentState != kStateDrowning) {
            if (PlayerActor() == this) RequestCharacterState(kStateDrowning);
        }
    }
    if (wasAlive && IsDead() && m_eType == ActorType_Cindral) {
        UnlockAchievement("Drowned");
        if (g_ActorHooks.drownKill) g_ActorHooks.drownKill(*this);
    }
}

void CActor::StartBubbleEffects() {
    const CharacterController* c = GetCharacter();
    ZWMap* map = GetLiveMap();
    if (!c || !map) return;
    int32_t bones[4];
    BubbleBones(*c, bones);
    for (int i = 0; i < 4; ++i) {
        if (bones[i] < 0) continue;
        KLPositionTracker*& tracker = m_apBubbleTrackers[i];
        if (!tracker) {
            PhysicsReadScope read;
            bool hasBody = false;
            const Vec4 at = c->GetBoneBodyPosition(bones[i], &hasBody);
            PhysRigidBody* body = hasBody ? c->GetRagdollBodyOfBone(bones[i]) : nullptr;
            void* storage = body ? EngineHeapAlloc(sizeof(QenCharacterPositionTracker)) : nullptr;
            QenCharacterPositionTracker* t =
                CreateTrackerAtPoint(Vec4{at.x * 100.0f, at.y * 100.0f, -at.z * 100.0f, 0.0f}, body, storage);
            // The manager frees it once its last user let go (the purge of the game update).
            if (t && GetCharacterTrackerManager().Adopt(t)) tracker = t;
        }
        if (!tracker || m_aBubbleEffects[i].handle > 0) continue;
        Vec4 at{};
        {
            PhysicsReadScope read;
            if (!tracker->GetPosition(at)) continue;
        }
        ZWParticlePlacement p{};
        p.position = Vec4{at.x, at.y, at.z, 0.0f};
        ZWParticleSystemHandle h{};
        map->StartParticleSystem("Swim_Bubbles", p, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
        m_aBubbleEffects[i] = EffectHandle{int32_t(h.id), int32_t(h.slot)};
    }
    m_bBubbleEffectsStarted = 1;
}

void CActor::ReleaseBubbleEffects() {
    for (int i = 0; i < 4; ++i) {
        EffectHandle& e = m_aBubbleEffects[i];
        if (e.handle > 0 && e.handle <= 1024) {
            const PSysInstance* s = KLPSysMgr::Slot(e.handle);
            if (s && int32_t(s->id) == e.key) KLPSysMgr::StopSystem(e.key, e.handle);
            KLPSysMgr::ReleaseSystem(e.key, e.handle, 0);
        }
        e = EffectHandle{};
        if (m_apBubbleTrackers[i]) GetCharacterTrackerManager().ReleaseTracker(&m_apBubbleTrackers[i]);
        m_apBubbleTrackers[i] = nullptr;
    }
    m_bBubbleEffectsStarted = 0;
}

void CActor::UpdateSwimBubbles() {
    const CharacterController* c = GetCharacter();
    if (!c) return;
    if (GetWaterDepth() >= kUnderWater || IsDead()) {
        if (m_bBubbleEffectsStarted) ReleaseBubbleEffects();
        return;
    }
    StartBubbleEffects();
    for (int i = 0; i < 4; ++i) {
        const EffectHandle& e = m_aBubbleEffects[i];
        KLPositionTracker* t = m_apBubbleTrackers[i];
        if (e.handle <= 0 || !t) continue;
        Vec4 at{}, v{};
        {
            PhysicsReadScope read;
            if (!t->GetPosition(at)) continue;
            t->GetVelocity(v);
        }
        // The faster the limb moves, the bigger and the more bubbles it sheds, along its way.
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        PSysRequestMove(e.key, e.handle, Vec4{at.x, at.y, at.z, 0.0f});
        if (speed > 1e-4f) {
            const Vec4 along{v.x / speed, v.y / speed, v.z / speed, 0.0f};
            // A side axis across the way: the up axis crossed with it, or the x axis for a way straight up or down.
            Vec4 side{-along.y, along.x, 0.0f, 0.0f};
            const float n = std::sqrt(side.x * side.x + side.y * side.y);
            side = n > 1e-4f ? Vec4{side.x / n, side.y / n, 0.0f, 0.0f} : Vec4{1.0f, 0.0f, 0.0f, 0.0f};
            PSysRequestAxes(e.key, e.handle, along, side);
        }
        PSysRequestSpawnValues(e.key, e.handle, 0.2f * speed, 0.2f * speed);
        PSysRequestRate(e.key, e.handle, std::clamp(speed, 0.0f, 400.0f) * 0.0025f * 60.0f);
    }
}

namespace {

// The mask indicator: the player's from what her breathing mask's update handed over this frame (her mask, air
// and spare tanks), a soldier's on his second held object at full air.
void UpdateMaskIndicator(CActor& actor) {
    if (actor.m_eType == ActorType_Player) {
        MaskLightPair& mask = g_PlayerMaskLights;
        actor.UpdateHeldLight(mask.indicatorContent, mask.indicatorAir, mask.indicatorTanks);
        mask.indicatorContent = -1;
        return;
    }
    const uint32_t held = actor.m_uHeldContent2;
    ZWMap* map = held == 0 || held == 0xFFFFFFFFu ? nullptr : GetLiveMap();
    if (map) actor.UpdateHeldLight(map->FindIndexByUid(kUidContent, held), 1.0f, 0);
}

}  // namespace

void UpdateActorBody(CActor& actor) {
    if (actor.m_eType == ActorType_Bullet || actor.m_eType == ActorType_Grenade || !actor.m_bActive) return;
    actor.m_fHealthAtUpdate = actor.m_fHealth;  // a change from here until the next update counts as damage
    actor.UpdateStatusEffects(FrameTime);
    UpdateActorStep(actor, FrameTime);
    if (actor.m_eType == ActorType_GunTurret) UpdateGunTurretPawn(static_cast<CGunTurretPawn&>(actor));
    UpdateMaskIndicator(actor);
    actor.UpdateCarriedLight();
    const CharacterController* c = actor.GetCharacter();
    if (!c) return;
    const float dt = FrameTime;
    // Seconds with the head under water, and since the actor was last well above it.
    const float depth = actor.GetWaterDepth();
    actor.m_fTimeUnderWater.store(depth < 0.0f ? actor.m_fTimeUnderWater.load() + dt : 0.0f);
    actor.UpdateWaterLevel();
    actor.CheckFatalFall();
    if (!actor.IsDead()) actor.UpdateDrowning(dt);
    actor.m_fAccumulator = depth >= 10.0f ? 0.0f : actor.m_fAccumulator + dt;
    if (actor.m_eType == ActorType_Cindral || actor.m_eType == ActorType_Engineer) actor.UpdateSwimBubbles();
    actor.m_vPreviousView = actor.GetViewDirection();
    UpdateActorAnimationShare(actor);
    // A non-player's velocity is its displacement since the last update (the player's is her own code's).
    if (actor.m_eType != ActorType_Player) {
        actor.m_vVelocity = Vec3Sub(actor.m_vPosition, actor.m_vStoredPosition);
        actor.m_vStoredPosition = actor.m_vPosition;
    }
    // With the heavy half of the update: for a humanoid every eighth AI frame by its running id.
    if (actor.m_eType != ActorType_Player && (!actor.IsHumanoid() || (actor.m_iId & 7) == AIFramePhase))
        UpdateBurningAnimation(actor);
}
