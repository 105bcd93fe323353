// The actor's body as the AI reads it: head, eye, hands and feet from its character's ragdoll bodies, its facing,
// the animation-state rules with the hit reactions and death variants, the line of sight from its eyes through
// the physics world, and the nearest-actor search. Game units (up is -z); the character's positions are physics
// units and axes and are converted on the way out.
#include <algorithm>
#include <cmath>

#include "ai/actor_sight.h"
#include "ai/actor_content_objects.h"
#include "ai/actor_torch.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_geometry.h"
#include "app/core/console.h"
#include "app/core/random.h"
#include "app/core/world_axes.h"
#include "app/engine_frame.h"
#include "character/behaviour_utils.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "render/lighting/game/game_render_list.h"
#include "world/map.h"

namespace {

using Limb = CharacterController::RagdollBoneSet::Limb;

constexpr uint32_t kSightFilter = 11;
constexpr float kNarrowCone = 0.84f, kWideCone = 1.2f;

Vec3 Game(const Vec4& physics) { return PhysicsToGame(MakeVec3(physics.x, physics.y, physics.z)); }

// The game position of a ragdoll bone's body; false when the bone has none.
bool BodyBone(const CharacterController& c, int32_t bone, Vec3& out) {
    if (bone < 0) return false;
    bool has = false;
    const Vec4 p = c.GetBoneBodyPosition(bone, &has);
    if (!has) return false;
    out = Game(p);
    return true;
}

float NowSeconds() { return float(GameClock.load()) * 0.01f; }

bool Rolling(int32_t a) { return a == AN_RollLeft || a == AN_Roll_Right; }

// The ragdoll reaction of a hit without a knock-down (step 2 and 5 of the hit rules).
void FallLimp(CActor& a) {
    if (a.m_eType == ActorType_PyraHead || a.m_eAnimation == AN_Ragdoll) return;
    if (a.m_eType == ActorType_Player) {
        a.m_iPendingReaction = 9;
        return;
    }
    a.m_fAnimationTime = NowSeconds();
    if (!Rolling(a.m_eAnimation)) a.m_eAnimation = AN_Ragdoll;
}

// Whether the ray met one of the character's ragdoll bodies.
bool BodyOf(const GameRayHit& hit, const CharacterController* c) {
    if (!c || !hit.object || (hit.kind != kGameRayHitCharacter && hit.kind != kGameRayHitOtherBody)) return false;
    BhvRagdollInstance* ragdoll = c->GetRagdollInstance();
    for (int i = 0; ragdoll && i < ragdoll->RigidBodyCount(); ++i)
        if (ragdoll->RigidBody(i) == hit.object) return true;
    return false;
}

// Whether the ray met the item a grenade flies as (a grenade has no body of its own).
bool ThrownItemOf(const GameRayHit& hit, const CActor* target) {
    const CGrenade* g = dynamic_cast<const CGrenade*>(target);
    if (!g || hit.kind != kGameRayHitContent) return false;
    const int32_t item = ContentIndexOfUid(uint32_t(g->m_uThrownContent));
    return item >= 0 && hit.objectWords[0] == item;
}

}  // namespace

Vec3 CActor::GetHeadPosition() const {
    if (const CharacterController* c = GetCharacter()) {
        Vec3 head;
        if (BodyBone(*c, c->ragdollBones.head, head)) return head;
    }
    Vec3 p = GetPosition();
    return MakeVec3(p.x, p.y, p.z - kActorHeadHeight);
}

Vec3 CActor::GetForward() const {
    const CharacterController* c = GetCharacter();
    if (!c) return m_vFacing;
    if (c->headBone <= 0 || c->headBone >= c->GetBoneCount()) return MakeVec3(0, 1, 0);
    const Vec3 f = NormalizedVector(c->facing.x, c->facing.y, 0.0f);
    return Vec3LengthSquared(f) > 0.0f ? f : MakeVec3(0, 1, 0);
}

Vec3 CActor::GetViewDirection() const {
    if (m_eType == ActorType_Player) return m_vLook;
    const CharacterController* c = GetCharacter();
    if (!c) return m_vFacing;
    // A pawn at a mounted item it is linked to looks along the item's forward axis.
    if (const ZWContent* item = GetMountedContent()) {
        const Vec3 d = NormalizedVector(item->orientationA.x, item->orientationA.y, item->orientationA.z);
        if (Vec3LengthSquared(d) > 0.0f) return d;
    }
    float v = 0.0f;
    if (c->GetVariableFloat(6, v) && v < 0.4f) return GetForward();
    return m_vLook;
}

Vec3 CActor::GetGripPosition() const {
    Vec3 p;
    if (const CharacterController* c = GetCharacter(); c && BodyBone(*c, c->ragdollBones.limbs[Limb::kHand][1], p))
        return p;
    return GetPosition();
}

Vec3 CActor::GetSecondGripPosition() const {
    Vec3 p;
    if (const CharacterController* c = GetCharacter(); c && BodyBone(*c, c->ragdollBones.limbs[Limb::kHand][0], p))
        return p;
    return GetPosition();
}

Vec3 CActor::GetBonePosition(int32_t bone) const {
    const CharacterController* c = GetCharacter();
    if (!c || bone < 0) return MakeVec3(0, 0, 0);
    const Vec4 p = c->GetPoseBonePosition(bone, true);  // physics axes x 100
    return MakeVec3(p.x, p.y, -p.z);
}

int32_t CActor::FindNearestRagdollBody(const Vec3& point, float* distance) const {
    const CharacterController* c = GetCharacter();
    return NearestRagdollBody(c ? c->GetRagdollInstance() : nullptr, point, distance);
}

Vec3 CActor::GetEyePoint() const {
    const Vec3 head = GetHeadPosition(), f = GetForward();
    return MakeVec3(head.x - 5.0f * f.x, head.y - 5.0f * f.y, head.z - 5.0f * f.z - 15.0f);
}

Vec3 CActor::GetFootPosition() {
    const CharacterController* c = GetCharacter();
    Vec3 left, right;
    if (!c || !BodyBone(*c, c->ragdollBones.limbs[Limb::kFoot][0], left) ||
        !BodyBone(*c, c->ragdollBones.limbs[Limb::kFoot][1], right)) {
        // Without feet to read the actor's own position stands for them.
        const Vec3 p = GetPosition();
        const Vec3 g = GetGroundPoint();
        return std::fabs(g.z - p.z) <= 20.0f ? g : MakeVec3(p.x, p.y, p.z);
    }
    const Vec3 f = MakeVec3((left.x + right.x) * 0.5f, (left.y + right.y) * 0.5f, (left.z + right.z) * 0.5f + 10.0f);
    const Vec3 g = GetGroundPoint();
    return std::fabs(g.z - f.z) <= 20.0f ? g : f;
}

bool CActor::IsSwimming() const {
    const CharacterController* c = GetCharacter();
    return m_fTimeUnderWater.load() >= 2.0f && c && c->IsSwimming();
}

void CActor::UpdateBounds() {
    const CharacterController* c = GetCharacter();
    const int n = c ? c->GetRagdollBoneCount() : 0;
    Vec3 lo = {}, hi = {};
    int found = 0;
    for (int b = 0; b < n; ++b) {
        Vec3 p;
        if (!BodyBone(*c, b, p)) continue;
        if (!found++) lo = hi = p;
        lo = MakeVec3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
        hi = MakeVec3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
    }
    if (!found) {
        m_bBoundsValid = 0;
        return;
    }
    m_vBoundsHalfSize = Vec3Scale(Vec3Sub(hi, lo), 0.5f);
    m_vBoundsCentre = Vec3Scale(Vec3Add(hi, lo), 0.5f);
    m_bBoundsValid = 1;
}

void CActor::UpdatePitch(float dt) {
    const CAIController* ctl = m_pController;
    const CharacterController* c = GetCharacter();
    if (!ctl || !c || !ctl->FindTask(Task_Scan)) {
        m_fPitch = 0.0f;
        return;
    }
    if (!std::isfinite(m_fPitchTarget)) m_fPitchTarget = 0.0f;
    const float rate = std::clamp(ctl->m_fSuspicion * 0.01f, 0.2f, 0.8f);
    if (m_fPitchPause > 0.0f && std::isfinite(dt) && dt > 0.0f) m_fPitchPause = std::fmax(m_fPitchPause - dt, 0.0f);
    if (m_fPitchPause == 0.0f) m_fPitch += (m_fPitchTarget - m_fPitch) * 0.5f * rate;
    if (std::fabs(m_fPitchTarget - m_fPitch) < 2.0f) m_fPitch = m_fPitchTarget;
    m_fPitch = std::clamp(m_fPitch, -90.0f, 90.0f);
    const Vec3 forward = NormalizedVector(c->facing.x, c->facing.y, 0.0f);
    SetLookAtDirection(RotateAboutVerticalNormalized(forward, -m_fPitch * kDegreesToRadians));
    if (m_fPitch == m_fPitchTarget && m_fPitchPause == 0.0f) m_fPitchPause = 0.2f;
}

void CActor::SetAnimation(int32_t state) {
    if (m_eType == ActorType_PyraHead || state == m_eAnimation) return;
    const CharacterController* c = GetCharacter();
    if (c && c->GetGraphSet() == 10 && state >= AN_OnFire && state <= AN_OnFireAttack) return;
    if (m_eType == ActorType_Player) {
        if (state == AN_Ragdoll) m_iPendingReaction = 9;
        return;
    }
    if (IsSwimming()) {
        switch (state) {
        case AN_Walk2: case AN_Run: case AN_Strafe: case AN_StrafeWalk: case AN_SneakStrafe: case AN_SWATStrafe:
        case AN_RunTarget: state = AN_Swim; break;
        default: break;
        }
    }
    m_fAnimationTime = NowSeconds();
    if (state == AN_Run) {
        if (m_eType == ActorType_Passenger) state = AN_PanicRun;
        else m_eMoveAnimation = AN_Run;
    }
    const CAIController* ctl = m_pController;
    if (ctl && ctl->m_bCrouch && ctl->m_fCrouchTime > 0.0f) {
        if (state == AN_StandTarget) state = AN_CrouchTarget;
        else if (state == AN_Stand) state = AN_CrouchIdle;
    }
    switch (state) {
    case AN_Walk2: case AN_Strafe: case AN_StrafeWalk: case AN_SneakStrafe: case AN_SWATStrafe: case AN_StrafeIdle:
    case AN_RunTarget: case AN_Swim: case AN_SwimTarget: m_eMoveAnimation = state; break;
    default: break;
    }
    if (IsDead() && state != AN_Ragdoll) return;
    if (m_eAnimation == AN_Death && state != AN_Ragdoll && state != AN_GetUp) return;
    if (Rolling(m_eAnimation)) return;
    // A throw in progress is cut only by a fall or a death.
    if (m_eAnimation == AN_Grenade && ctl && ctl->HasTaskKind(Task_Grenade) && state != AN_Ragdoll &&
        state != AN_Death)
        return;
    m_eAnimation = state;
}

void CActor::ChooseHitReaction(int32_t hitKind, const Vec3& d, bool forced) {
    m_iHitReaction = -1;
    if (!AIAcceptFinite("ChooseHitReaction", d)) return;
    const bool dead = IsDead();
    const bool strong = (forced && hitKind == 14) || hitKind == 16;
    const CharacterController* c = GetCharacter();
    if (!c) {
        FallLimp(*this);
        return;
    }
    Vec3 f = NormalizedVector(c->facing.x, c->facing.y, 0.0f);
    float dot = Vec3Dot(f, d), cross = d.y * f.x - f.y * d.x;
    const Vec3 v = NormalizedVector(m_vVelocity.x, m_vVelocity.y, m_vVelocity.z);
    const bool along = std::fabs(Vec3Dot(f, v)) >= 0.75f;
    int reaction = -1;
    switch (m_eAnimation) {
    case AN_Run:
    case AN_OnFireRun:
        if (dead) reaction = 1;
        if (m_eAnimation == AN_Run && strong) reaction = along ? 1 : (cross < 0.0f ? 3 : 4);
        break;
    case AN_Strafe:
        if (strong || dead) reaction = along ? 1 : (cross < 0.0f ? 3 : 4);
        break;
    case AN_Cover: {
        float cover = 0.0f;
        if (c->GetVariableFloat(109, cover) && cover >= 0.5f) {
            f = GetForward();
            dot = Vec3Dot(f, d), cross = d.y * f.x - f.y * d.x;
            if (strong || dead)
                reaction = m_pController && m_pController->m_ePeekDirection == PeekDirection_Right ? 6 : 5;
        }
        break;
    }
    case AN_GetUp: break;
    default:
        if (strong || dead) reaction = 0;
        break;
    }
    if (reaction < 0) {
        if (strong || dead) FallLimp(*this);
        return;
    }
    m_iHitReaction = reaction;
    m_iHitDirection = dot < -0.75f ? 0 : dot > 0.75f ? 1 : cross >= 0.0f ? 3 : 2;
    if (m_eType == ActorType_PyraHead || m_eType == ActorType_Player || m_eAnimation == AN_Death || dead ||
        Rolling(m_eAnimation))
        return;
    m_fAnimationTime = NowSeconds();
    m_eAnimation = AN_Death;
}

int32_t CActor::ChooseDeathVariant() {
    const bool eligible = (m_eType == ActorType_Cindral || m_eType == ActorType_Passenger ||
                           m_eType == ActorType_Engineer) && IsDead();
    if (!eligible) return m_iDeathKind = 0;
    m_eAnimation = AN_Ragdoll;
    CharacterController* c = GetCharacter();
    if (!m_aRagdollPose.empty()) {
        if (c) c->SetVariableFloat(166, 2.0f);
        return m_iDeathKind = 2;
    }
    if (c) {
        c->SetVariableFloat(166, 1.0f);
        c->SetVariableFloat(123, float(RandomInt(4) + 1));
    }
    return m_iDeathKind = 1;
}

bool CActor::CanSeePoint(bool coneTest, bool* wide, const Vec3& point) { return CanSeePoint(coneTest, wide, point, nullptr); }

bool CActor::CanSeePoint(bool coneTest, bool* wide, const Vec3& point, const CActor* target) {
    const bool wideIn = wide && *wide;
    if (wide) *wide = false;
    const CharacterController* c = GetCharacter();
    if (!c) return false;
    const Vec3 eye = GetEyePoint();
    if (!AIAcceptFinite("CanSeePoint", point) || !AIAcceptFinite("CanSeePoint", eye)) return false;
    const Vec3 v = Vec3Sub(point, eye);
    const float length = Vec3Length(v);
    if (!(length > 0.0f)) return true;
    const Vec3 dir = Vec3Scale(v, 1.0f / length);
    // The eye lies inside the actor's own ragdoll: a hit on it is passed and the ray goes on from just beyond.
    GameRayHit hit = {};
    Vec3 from = eye;
    float left = length;
    bool blocked = false;
    Vec3 x = point;
    for (int pass = 0; pass < 4 && left > 0.0f; ++pass) {
        if (!GameRayCast(from, dir, left, kSightFilter, &hit)) break;
        // The point on another actor's body is reached when the ray meets that body.
        if (target && (BodyOf(hit, target->GetCharacter()) || ThrownItemOf(hit, target))) break;
        if (BodyOf(hit, c)) {
            const float step = hit.distance + 1.0f;
            from = Vec3Add(from, Vec3Scale(dir, step));
            left -= step;
            continue;
        }
        if (Vec3Dot(Vec3Sub(point, hit.point), dir) >= 0.0f) blocked = true, x = hit.point;
        break;
    }
    if (!coneTest) return !blocked;
    const Vec3 w = Vec3Sub(x, GetPosition());
    const Vec3 fu = NormalizedVector(GetForward().x, GetForward().y, GetForward().z);
    const Vec3 wu = NormalizedVector(w.x, w.y, w.z);
    const float k = Vec3Dot(fu, wu);
    if (k < 0.0f) return false;
    const float alpha = std::acos(k > 1.0f ? 1.0f : k);
    if (!wideIn) {
        if (alpha > kNarrowCone) return false;
    } else {
        if (alpha > kWideCone) return false;
        if (alpha > kNarrowCone && wide) *wide = true;
    }
    return !blocked;
}

CActor* FindNearestActor(int count, CActor* const* list, bool sameRegion, bool skipPlayer, bool aliveOnly,
                         const Vec3& p) {
    if (!list || count <= 0 || !AIAcceptFinite("FindNearestActor", p)) return nullptr;
    int region = -1;
    if (sameRegion) {
        ZWMap* map = GetLiveMap();
        const int rect = map ? map->FindRectAtPoint(p, map->m_defaultRangeLow, map->m_defaultRangeHigh) : -1;
        region = rect < 0 ? -1 : map->GetRectRegion(rect);
    }
    float best = 1.0e10f;
    int bestIndex = -1;
    for (int i = 0; i < count; ++i) {
        const CActor* a = list[i];
        if (!a || (sameRegion && a->m_iRegion != region) || !a->m_bActive) continue;
        if ((skipPlayer && a->m_eType == ActorType_Player) || !a->IsHumanoid() || (aliveOnly && a->IsDead())) continue;
        const float d = Vec3DistanceSquared(p, a->GetPosition());
        if (d < best) best = d, bestIndex = i;
    }
    return bestIndex < 0 ? nullptr : list[bestIndex];
}

CActor* FindNearestNpc(const Vec3& p) {
    CActorManager* m = GetActorManager();
    CActor* slots[CActorManager::kActorCount];
    for (int i = 0; i < CActorManager::kActorCount; ++i) slots[i] = m->LiveActorAt(i);
    return FindNearestActor(CActorManager::kActorCount, slots, true, true, false, p);
}

namespace {
constexpr int32_t kBumpState = 369;
void BodyBumped(CActor& a) {
    CharacterController* c = a.GetCharacter();
    // A character under a sequence's control keeps what the sequence plays.
    if (!c || c->sequenceControl) return;
    PhysicsWriteScope write;
    c->RequestEvent(kBumpState);
}
// The body of the character's second tracked bone.
bool ViewBone(const CActor& a, Vec3* out) {
    CharacterController* c = a.GetCharacter();
    const PhysRigidBody* b =
        c && g_PhysicsCharacterHooks.trackedBoneBody ? g_PhysicsCharacterHooks.trackedBoneBody(c, 1) : nullptr;
    if (!b) return false;
    *out = PhysicsToGame(b->GetPosition());
    return true;
}
}  // namespace

void InstallActorBodyHooks() {
    g_ActorHooks.viewBone = ViewBone;
    g_ActorHooks.bodyBumped = BodyBumped;
    g_ActorHooks.shutdownContents = ShutdownActorContents;
    g_ActorHooks.renderContents = RenderActorContents;
    g_GameRenderServices.renderActorLinkedContent = RenderActorLinkedContent;
    g_GameRenderServices.renderActorLights = RenderActorLights;
    g_GameRenderServices.submitActorLightRigs = [] { SubmitLightRigs(); };
}
