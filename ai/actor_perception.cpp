#include "ai/actor_perception.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/actors/carried_light.h"
#include "ai/ai_geometry.h"
#include "ai/ai_tactic.h"
#include "ai/los_cache.h"
#include "ai/target_list.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"
#include "player/player_effects.h"
#include "world/map.h"

namespace {

constexpr float kMaxSpeedSquared = 64.0f;
constexpr float kBrightest = 1.5f;
constexpr float kLightScale = 0.6666667f;
constexpr float kProximityScale = 0.001f;
constexpr float kSubmerged = -0.05f;
constexpr float kStandingBonus = 0.1f;
constexpr float kAlwaysSeen = 200.0f;
constexpr float kSteadyView = 0.9f;  // the view turned less than about 25.8 degrees since the last body update
constexpr float kTorchCone = 30.0f;  // degrees: the torch's beam

constexpr int32_t kStateHoldWater = 104;
constexpr int32_t kWeaponKindLowAim = 6;
constexpr float kEyeBack = 5.0f, kEyeUp = 15.0f;
constexpr float kLowObserver = 50.0f;
constexpr uint32_t kSightLayer = 15;

SightCounters s_counters = {};

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

bool RegionLive(ZWMap* map, int region) {
    return map && region >= 0 && region < map->GetRegionCount() && map->IsRegionActive(region);
}

// The target's body probes in order: the torso (second of the trunk pair: neck, torso), the head (the second tracked
// bone), then the first and second entries of the upper-arm and thigh pairs. -1 for a bone the body lacks.
void ProbeBones(const CharacterController& c, int32_t (&out)[6]) {
    const CharacterController::RagdollBoneSet& b = c.ragdollBones;
    using Limb = CharacterController::RagdollBoneSet;
    const int32_t torso =
        b.spineCount > 0 ? b.spine[std::min(b.spineCount, Limb::kMaxSpine) - 1] : b.pelvis;
    out[0] = torso;
    out[1] = b.head;
    out[2] = b.limbs[Limb::kUpperArm][0];
    out[3] = b.limbs[Limb::kThigh][0];
    out[4] = b.limbs[Limb::kUpperArm][1];
    out[5] = b.limbs[Limb::kThigh][1];
}

Vec3 Unit(const Vec3& v) { return NormalizedVector(v.x, v.y, v.z); }

float SafeAcos(float k) { return std::acos(Clamp(k, -1.0f, 1.0f)); }

}  // namespace

bool GetCarriedLight(const CActor& actor, CarriedLightView* out) {
    if (actor.m_eType != ActorType_Player) {
        const CarriedLight* l = actor.m_pCarriedLight;
        if (!l) return false;
        if (out) *out = {uint8_t(l->m_bOn ? 1 : 0), l->m_fOuter, l->m_fAngle};
        return true;
    }
    if (out) *out = {uint8_t(actor.torchOn ? 1 : 0), g_PlayerTorch.light1.outerRadius, kTorchCone};
    return true;
}

float GetLightLevelAtFeet(const Vec3& feet) {
    ZWMap* map = GetLiveMap();
    return map ? map->GetLightLevelAtPoint(MakeVec3(feet.x, feet.y, feet.z - kLightProbeLift)) : 0.0f;
}

float GetVisibilityScore(const CActor* o, const CActor* x, VisibilityFactors* factors) {
    float lighting = 0.0f, velocity = 0.0f, proximity = 0.0f, d = 0.0f;
    Vec3 diff = MakeVec3(0, 0, 0);
    const float sight = (o ? o->m_fNpcSettingA : 1.0f) * kSightPerFactor;
    if (x && o) {
        diff = Vec3Sub(x->GetPosition(), o->GetPosition());
        d = Vec3Length(diff);
    }
    const float clarity = sight != 0.0f ? 1.0f - d / sight : 1.0f;
    float score = 0.0f;
    if (x && o) {
        velocity = Clamp(Vec3LengthSquared(x->m_vVelocity), 0.0f, kMaxSpeedSquared) / kMaxSpeedSquared;
        const float light = GetLightLevelAtFeet(x->GetPosition());
        lighting = Clamp(std::isfinite(light) ? light : 0.0f, 0.0f, kBrightest) * kLightScale;
        const CAIController* c = o->m_pController;
        if (const ActorSlotEntry* e = c && c->m_pTargets ? c->m_pTargets->Find(x) : nullptr) {
            const Vec3 seen = MakeVec3(e->seenPosition.x, e->seenPosition.y, e->seenPosition.z);
            proximity = 1.0f - Clamp(Vec3Length(Vec3Sub(seen, x->GetPosition())) * kProximityScale, 0.0f, 1.0f);
        }
        const float base = lighting + velocity * 0.5f * lighting;
        score = base - base * ((1.0f - clarity) * 0.75f) + proximity;
        const int32_t alert = c ? c->m_eAlertStatus : AlertStatus_Relaxed;
        if (alert == AlertStatus_Cautious) score += score * 0.1f;
        if (alert == AlertStatus_Panic) score += score * 0.2f;
        // The observer's lamp lights up a target inside its beam while its view holds steady.
        CarriedLightView lamp;
        if (GetCarriedLight(*o, &lamp)) {
            const Vec3 u = Unit(diff), vd = o->GetViewDirection();
            if (Vec3Dot(vd, o->m_vPreviousView) >= kSteadyView && lamp.on && lamp.range > d &&
                Vec3Dot(vd, u) > std::cos(lamp.coneDegrees * 0.017453292f)) {
                score = 1.0f;
                ++s_counters.lampLit;
            }
        }
        if (o->GetWaterDepth() < kSubmerged && x->GetWaterDepth() < kSubmerged) score = 1.0f;
        if (x->m_eType == ActorType_Player) {
            const CharacterController* xc = x->GetCharacter();
            if (!(xc && xc->IsSneaking())) score += kStandingBonus;
        }
    }
    score = Clamp(score, 0.0f, 1.0f);
    if (x && o) {
        if (Vec3Length(diff) < kAlwaysSeen) score = 1.0f;
        CarriedLightView lamp;
        if (GetCarriedLight(*x, &lamp) && lamp.on) score = 1.0f;
    }
    if (!x) score = 0.0f;
    if (factors) *factors = {lighting, velocity, clarity, proximity, score};
    return score;
}

bool CanSeeActor(CActor* o, CActor* x, int32_t* part, bool useCone, bool firstTwo, uint8_t* peripheral,
                 uint8_t* outFlag, uint8_t* glimpse) {
    if (outFlag) *outFlag = 0;
    if (glimpse) *glimpse = 0;
    ZWMap* map = GetLiveMap();
    if (!o || !RegionLive(map, o->m_iRegion)) return false;
    if (!x || x == o || !x->IsHumanoid() || !x->HasController()) return false;
    CharacterController* xc = x->GetCharacter();
    if (!xc || !RegionLive(map, x->m_iRegion)) return false;
    CAIController* oc = o->m_pController;
    if (oc && oc->m_pTargets && !oc->m_pTargets->Contains(x) && xc->currentState == kStateHoldWater &&
        xc->stanceToggle != 0.0f)
        return false;
    ++s_counters.tests;
    if (oc && oc->GetBehaviourTo(x) == BehaviourToGroup_Friend && !o->IsDead() && !x->IsDead()) return true;
    const Vec3 op = o->GetPosition(), xp = x->GetPosition();
    const Vec3 diff = Vec3Sub(xp, op);
    const float sight = o->m_fNpcSettingA * kSightPerFactor;
    if (Vec3LengthSquared(diff) > sight * sight) return false;
    const Vec3 v = Unit(diff), fw = o->GetForward(), f = Unit(fw);
    const float angleH = SafeAcos(Vec3Dot(f, v));
    const Vec3 w = Unit(MakeVec3(v.x, v.y, f.z));
    const float angleV = Vec3Length(diff) < kSightConeVNear ? 0.0f : SafeAcos(Vec3Dot(w, v));
    if (useCone && !(angleH >= 0.0f && angleH <= kSightConeH && angleV < kSightConeV)) return false;
    int code = 0;
    if (GetRaycastCache().Lookup(o, x, &code)) {
        ++s_counters.cached;
        if (code == 0 || (firstTwo && code != 1 && code != 2)) return false;
    } else {
        const CharacterController* eyes = o->GetCharacter();
        if (!eyes) return false;
        int32_t bones[6];
        ProbeBones(*xc, bones);
        // The eye: the head, or the neck when the observer stands well below the target.
        const int32_t eyeBone = op.z - xp.z > kLowObserver ? eyes->ragdollBones.neck : eyes->ragdollBones.head;
        Vec4 axis, at;
        eyes->GetBonePositionAndAxis(eyeBone, axis, at);
        const Vec3 eye = MakeVec3(at.x - kEyeBack * axis.x, at.y - kEyeBack * axis.y, at.z - kEyeBack * axis.z - kEyeUp);
        const void* own = eyes->GetRagdollBodyOfBone(eyeBone);
        const uint32_t filter = (uint32_t(eyes->collisionGroup) << 16) + kSightLayer;
        for (int k = 0; k < 6 && code == 0; ++k) {
            if (firstTwo && k >= 2) return false;
            if (bones[k] < 0) continue;
            bool hasBody = false;
            const Vec4 b = xc->GetBoneBodyPosition(bones[k], &hasBody);
            if (!hasBody) continue;
            Vec3 target = MakeVec3(b.x * 100.0f, b.y * 100.0f, -b.z * 100.0f);
            if (k == 1) target.z += o->m_iWeaponKind == kWeaponKindLowAim ? 20.0f : 40.0f;
            const Vec3 d = Vec3Sub(target, eye);
            const float length = Vec3Length(d);
            if (!Vec3IsFinite(target) || !Vec3IsFinite(eye) || !(length > 0.0f) || !std::isfinite(length)) continue;
            GameRayHit hit = {};
            GameRayCast(eye, Vec3Scale(d, 1.0f / length), length, filter, &hit, own, 1);
            ++s_counters.rays;
            if (RayHitIsActorBody(hit, *x, *xc)) code = k + 1;
        }
        if (code == 0) return false;
    }
    if (part) *part = code;
    if (angleH > kSightPeripheral && peripheral && GetVisibilityScore(o, x) >= kSightMinScore) *peripheral = 1;
    if (oc && IsCombatTactic(oc->m_pTactic)) return true;
    if (GetVisibilityScore(o, x) < kSightMinScore) {
        if (glimpse) *glimpse = 1;
        return false;
    }
    return !(peripheral && *peripheral == 1);
}

SightCounters GetSightCounters() { return s_counters; }
void ResetSightCounters() { s_counters = {}; }

// --- The console's sight order ---

namespace {

// "qenta.ai_sight ID FACTOR": the NPC's sight setting (the factor of its sight range its record gives) from now on.
int SightOrderCommand(const char* args, void*) {
    int id = -1;
    float factor = 0.0f;
    CActorManager* actors = GetActorManager();
    CActor* a = nullptr;
    if (args && std::sscanf(args, "%d %f", &id, &factor) == 2 && std::isfinite(factor) && factor >= 0.0f && actors)
        a = actors->FindActorById(id);
    if (!a || !a->m_pController || a->m_eType == ActorType_Player) {
        ConsolePrint("qenta.ai_sight ID FACTOR: the NPC of that running id sees FACTOR times its sight range from now "
                     "on (0 sees nothing)\n");
        return 1;
    }
    ConsolePrint("AI: actor %d \"%s\" sight setting %.2f (was %.2f) from the console\n", int(a->m_iId), a->m_szName,
                 double(factor), double(a->m_fNpcSettingA));
    a->m_fNpcSettingA = factor;
    return 1;
}

}  // namespace

int RegisterSightOrderCommand() {
    static KSLConsoleCallback command("qenta.ai_sight", SightOrderCommand);
    return 1;
}
