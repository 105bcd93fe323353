// The aim, lean and gait variables of an NPC's behaviour graph and the animation request's corrections.
#include "ai/npc_behaviour_vars.h"

#include <cmath>

#include "ai/actors/actor.h"
#include "ai/aim_bones.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/cover_tasks.h"
#include "ai/target_list.h"
#include "app/core/random.h"
#include "app/engine_frame.h"
#include "ai/ai_geometry.h"
#include "character/character_controller.h"
#include "game/game_flow.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

constexpr uint32_t kRecoveryTicks = 1500;  // 15 s of the game clock

constexpr float kFallDepth = 100.0f;  // the water over the floor that a fall into it needs

// The behaviour states in which the line is never spoken (inclusive ranges).
constexpr int32_t kNoFallLineStates[][2] = {
    {7, 12},    {18, 19},   {34, 34},   {40, 41},   {46, 47},   {104, 104}, {114, 114}, {116, 116}, {159, 160},
    {162, 162}, {164, 164}, {166, 166}, {168, 168}, {170, 170}, {172, 172}, {174, 174}, {176, 176}, {178, 181},
    {183, 183}, {185, 185}, {187, 193}, {195, 201}, {211, 215}, {217, 260}, {265, 268}, {303, 310}, {319, 326},
    {360, 360}, {393, 394}, {396, 402},
};

bool IsNoFallLineState(int32_t state) {
    for (const auto& r : kNoFallLineStates)
        if (state >= r[0] && state <= r[1]) return true;
    return false;
}

float VarClampUnit(float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }

struct NpcVariableWriter {
    CharacterController& h;
    NpcVariableWrites* out;
    void Write(int32_t key, float value) {
        const bool taken = h.SetVariableFloat(key, value);
        if (out && out->count < NpcVariableWrites::kMax) out->writes[out->count++] = {key, value, taken};
    }
};

Vec3 VarUnit(const Vec3& v) {
    const float l = Vec3Length(v);
    return l > 1e-6f ? Vec3Scale(v, 1.0f / l) : MakeVec3(0, 0, 0);
}

}  // namespace

void UpdateBehaviourVariables(CActor& a, float dt, NpcVariableWrites* writes) {
    if (writes) writes->count = 0;
    CAIController* c = a.m_pController;
    CharacterController* h = c ? c->m_pCharacter : nullptr;
    if (!h || a.m_eType == ActorType_Player) return;
    NpcVariableWriter w{*h, writes};
    const Vec3 a0 = MakeVec3(h->forwardAxis.x, h->forwardAxis.y, -h->forwardAxis.z);
    const float y0 = std::atan2(a0.x, a0.y);
    // The weapon's hand stands for the weapon bone (as for the trigger pull); the target is aimed at the body point
    // the sighting reached.
    const Vec3 m = a.GetGripPosition();
    Vec3 d = a.m_vLookAtDirection;
    const ActorSlotEntry* e = c->m_pTargets ? c->m_pTargets->GetCurrent() : nullptr;
    if (e && e->actor && e->actor->m_pController && e->actor->m_pController->m_pCharacter) {
        const Vec3 aim = e->timeSinceSeen > 1.0f ? MakeVec3(e->seenPosition.x, e->seenPosition.y, e->seenPosition.z)
                                                 : AimPointOf(*e->actor, e->visiblePart, false);
        d = VarUnit(Vec3Sub(aim, m));
    } else if (c->FindTask(Task_CoverDirection)) {
        d = VarUnit(Vec3Sub(MakeVec3(c->m_vCoverPoint.x, c->m_vCoverPoint.y, c->m_vCoverPoint.z), m));
        if (c->m_iAmmo > 0 && c->m_iAmmo != c->m_iMagazineSize)
            d = RotateAboutVerticalNormalized(d, RandomFloat() * 0.4f - 0.2f);
    }
    float r = std::atan2(d.x, d.y) - y0;
    if (r > kPi) r -= 2.0f * kPi;
    if (r < -kPi) r += 2.0f * kPi;
    const int32_t an = a.m_eAnimation;
    w.Write(3, an == AN_StandTarget || an == AN_CrouchTarget ? 1.2f : 1.0f);
    if (an == AN_CrouchTarget) w.Write(52, r * 180.0f / kPi + 90.0f);
    if (an == AN_Vault) w.Write(158, 1.0f), w.Write(167, 1.5f);
    {
        const float t = 0.045f - r * 0.63661975f;
        const float now = h->GetVariableFloat(26);
        float step = VarClampUnit(t - now);
        const float limit = 2.0f * dt;
        step = step > limit ? limit : step < -limit ? -limit : step;
        w.Write(26, VarClampUnit(now + step));
    }
    w.Write(177, c->m_fPeekValue);
    {
        const float ld = Vec3Length(d), la = Vec3Length(a0);
        float t = 0.5f;
        if (ld > 0.0f) t += std::asin(VarClampUnit(d.z / ld));
        if (la > 0.0f) t -= std::asin(VarClampUnit(a0.z / la));
        const float now = h->GetVariableFloat(27);
        const float limit = 3.0f * dt;
        float v = now + (t - now > limit ? limit : t - now < -limit ? -limit : t - now);
        if (std::isnan(v)) v = 0.0f;
        w.Write(27, v);
    }
    {
        float g = an == AN_SneakStrafe ? 1.0f : an == AN_SWATStrafe ? 2.0f : an == AN_Strafe || an == AN_Vault ? 3.0f : 0.0f;
        if (a.m_bByteParam == 1) g = a.m_fWeightB;
        const float now = h->GetVariableFloat(163), limit = 3.0f * dt;
        if (std::fabs(g - now) > limit) w.Write(163, now + (g > now ? limit : -limit));
    }
    w.Write(6, 0.0f);
    w.Write(53, a.m_fPitch);
    w.Write(15, c->m_fRecoil);
    w.Write(60, 1.0f);
    if (an == AN_StrafeWalk) w.Write(37, 1.0f);
    if (an == AN_OnFire) {
        Vec3 q = a.m_vGroundPoint;
        if (e && e->actor) q = MakeVec3(e->groundPoint.x, e->groundPoint.y, e->groundPoint.z);
        else if (!c->m_aPath.empty()) q = MakeVec3(c->m_aPath[0].x, c->m_aPath[0].y, c->m_aPath[0].z);
        w.Write(58, Vec3Length(Vec3Sub(q, a.m_vGroundPoint)) * 0.001f * 0.75f);
    }
    if (a.m_eType == ActorType_Passenger) {
        const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
        const int32_t rec = c->m_iNpcRecord;
        if (map && rec >= 0 && size_t(rec) < map->m_npcs.size())
            w.Write(148, map->m_npcs[size_t(rec)].words[kQenNpcSubKindWord] != 0 ? 1.0f : 0.0f);
    }
    w.Write(151, a.m_fContactSide);
    if (c->FindTask(Task_Talk)) w.Write(152, 0.5f);
    if (c->FindTask(Task_Listen)) w.Write(152, 1.0f);
    if (h->IsInCover() || c->m_bInCover) {
        const void* cover = nullptr;
        {
            ScopedLock lock(c->m_Lock);
            cover = c->m_pCover;
        }
        Vec3 protectedDirection;
        float height = 0.0f;
        if (g_AICoverTaskHooks.coverFacts && g_AICoverTaskHooks.coverFacts(cover, protectedDirection, height))
            w.Write(109, height >= 120.0f ? 1.0f : 0.0f);
    }
}

void SyncAnimationState(CActor& a) {
    if (a.m_eType == ActorType_PyraHead) return;
    CAIController* c = a.m_pController;
    if (a.m_eType == ActorType_Player) {
        const CharacterController* h = a.GetCharacter();
        if (a.m_iPendingReaction != -1 && !(a.m_iPendingReaction == 9 && h && h->currentState == 389)) {
            if (c) c->SetCharacterState(a.m_iPendingReaction);
            a.m_iActiveRequest = a.m_iPendingReaction;
            a.m_iPendingReaction = -1;
        }
        return;
    }
    const int32_t an = a.m_eAnimation;
    if (a.IsSwimming() && (an == AN_Walk2 || an == AN_Run || an == AN_Strafe || an == AN_StrafeWalk || an == AN_SWATStrafe)) {
        a.m_fAnimationTime = AITime;
        a.m_eMoveAnimation = AN_Swim;
        if (!a.IsDead()) a.m_eAnimation = AN_Swim;
    }
    if (a.m_iHitReaction == 9 && a.m_eAnimation != AN_Death) a.Damage(a.m_fHealth, nullptr);
    if (a.IsDead() && a.m_eAnimation != AN_Ragdoll && a.m_eAnimation != AN_Death) {
        a.m_fAnimationTime = AITime;
        if (a.m_eAnimation != AN_RollLeft && a.m_eAnimation != AN_Roll_Right) a.m_eAnimation = AN_Ragdoll;
    }
}

void UpdatePlayerState(CActor& a, uint32_t now) {
    const CharacterController* h = a.GetCharacter();
    if (!h || h->currentState != 0 || a.m_iUpdateWordB != 0 || a.m_uLastDrownDamageTime == 0) return;
    if (now - a.m_uLastDrownDamageTime >= kRecoveryTicks) return;
    if (a.m_pController) a.m_pController->SetCharacterState(410);
    a.m_iUpdateWordB = 1;
}

bool CheckFallIntoWater(CActor& a) {
    if (!ContentRequestsEnabled || !GameInPlayFlag || IsNoFallLineState(a.m_iCorpseState) || !a.m_bBoundsValid)
        return false;
    ZWMap* map = GetLiveMap();
    if (!map) return false;
    // The box's corner of the smallest coordinates: its top, heights growing downwards.
    const Vec3 corner = Vec3Sub(a.m_vBoundsCentre, a.m_vBoundsHalfSize);
    if (!Vec3IsFinite(corner)) return false;
    const int r = map->FindRectAtPoint(corner, map->m_defaultRangeLow, map->m_defaultRangeHigh);
    const ZWRect* rect = r >= 0 ? map->GetRect(r) : nullptr;
    if (!rect) return false;
    const float up = QueryWaterSurfaceHeight(*map, corner);
    if (up == kNoWaterSurface || !std::isfinite(up)) return false;
    const float surface = -up;
    if (!(surface - rect->base < -kFallDepth && corner.z > surface)) return false;
    if (g_ActorDamageHooks.speak) g_ActorDamageHooks.speak(a, "Fall into water", 0);
    return true;
}

void FollowNpcBody(CActor& a) {
    const CAIController* c = a.m_pController;
    const CharacterController* h = c ? c->m_pCharacter : nullptr;
    if (!h || a.m_eType == ActorType_Player || h->outOfWorld) return;
    const Vec4& t = h->behaviourCharacter.worldFromModel.translation;
    if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.z)) return;
    a.m_vPosition = MakeVec3(t.x * 100.0f, t.y * 100.0f, -t.z * 100.0f);
    const Vec3 facing = MakeVec3(h->facing.x, h->facing.y, 0.0f);
    if (Vec3LengthSquared(facing) > 0.0f) a.m_vFacing = Vec3Normalise(facing);
    a.UpdateGroundAndRegion();
}

void UpdateActorAnimationShare(CActor& a) {
    if (a.m_eType == ActorType_Player) UpdatePlayerState(a, GameClock.load());
    else {
        FollowNpcBody(a);
        UpdateBehaviourVariables(a, AIFrameTime);
    }
    SyncAnimationState(a);
}
