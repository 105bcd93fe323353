// The recoil modifier and its set-up in the player's aiming states.
#include "hkAbi/recoil_modifier.h"

#include <cmath>

#include "character/behaviour_node_hooks.h"
#include "character/body_part_map.h"
#include "character/character_controller.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "platform/behaviour/bhv_output.h"

using namespace hkabi;

namespace {

constexpr int32_t kHandLeft = 0, kHandRight = 1;

bool Hanging(const BhvContext& c) {
    return hkABIBehavUtils::isInState(c, 113) || hkABIBehavUtils::isStateMachineActiveFromContext(c, "BehaviorGraph17");
}

}  // namespace

float RecoilWeight(float t, float rise, float fall) {
    const float p = t <= rise ? t / rise * 0.5f : (t - rise) / fall * 0.5f + 0.5f;
    return std::sin(3.14159265f * p);
}

void hkABIRecoilModifier::Activate(const BhvContext&) { lastStepTime = timeRemaining = strength = 0.0f; }

void hkABIRecoilModifier::Update(const BhvContext& context, float timestep) {
    lastStepTime = timestep;
    if (timeRemaining > 0.0f) timeRemaining -= timestep;
    // A graph without the variable has no requests to take.
    if (!hkABIBehavUtils::hasVariable(kVarRecoilKind, context)) return;
    // The running recoil keeps its kind until a new request of kind 1-4 replaces it: the variable reads 0
    // again in the steps after the one that takes the request.
    const int32_t requested = hkABIBehavUtils::getVariableInt(kVarRecoilKind, context);
    if (requested >= 1 && requested <= 4) {
        recoilKind = requested;
        const Entry& e = recoilTable[recoilKind - 1];
        strength = e.strength;
        riseTime = e.rise;
        fallTime = e.fall;
        timeRemaining = riseTime + fallTime;
        weight = 0.0f;
        recoilTime = 0.0f;
    }
    if (requested != 0) hkABIBehavUtils::setVariableInt(kVarRecoilKind, context, 0);
}

void hkABIRecoilModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if (timeRemaining <= 0.0f) return;
    recoilTime += lastStepTime;
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(context, true);
    const int32_t bone = map && map->hands.size() > size_t(kHandRight) ? map->hands[kHandRight] : -1;
    float s = strength;
    Vec4 c{}, rows[3];
    if (Hanging(context)) {
        s *= kHangingFactor;
        CharacterController* controller = hkABIBehavUtils::getController(context);
        if (!controller) return;
        c = controller->GetEngineBonePosition(bone);
        const Vec4 q = BhvQuatNormalize(controller->GetEngineBoneRotation(bone));
        rows[0] = Rotate(q, V4(1, 0, 0));
        rows[1] = Rotate(q, V4(0, 1, 0));
        rows[2] = Rotate(q, V4(0, 0, 1));
    } else {
        c = hkABIBehavUtils::getBonePosition(output, context, bone, true);
        hkABIBehavUtils::getBoneRotation(output, context, bone, true, rows);
    }
    const Vec4 A = Normalised(rows[0]), B = Normalised(rows[1]), C = Normalised(rows[2]);
    Vec4 k;
    float w;
    if (recoilKind == 3) {
        const float s1 = hkABIBehavUtils::randomRange(0.0f, 1.0f) > 0.5f ? -1.0f : 1.0f;
        const float s2 = hkABIBehavUtils::randomRange(0.0f, 1.0f) > 0.5f ? -1.0f : 1.0f;
        k = Add(Scale(A, s), Add(Scale(B, s1 * s), Scale(C, s2 * s)));
        w = 1.0f;
    } else {
        k = Add(Scale(A, s), Scale(C, s));
        w = RecoilWeight(recoilTime, riseTime, fallTime);
        weight = w;
    }
    lastKick = k;
    BhvHandIkControlData& ik = output.HandIk(kHandLeft);
    ik.targetPosition = Vec4{c.x - k.x, c.y - k.y, c.z - k.z, 1.0f};
    ik.targetRotation = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    ik.targetNormal = Scale(rows[1], -1.0f);
    ik.positionOnFraction = w;
    ik.normalOnFraction = 1.0f;
    ik.fadeInDuration = ik.fadeOutDuration = 0.0f;
    output.HandIkOnFraction(kHandLeft) = 1.0f;
}

void RecoilSetup(CharacterController& controller) {
    if (controller.graphSet != kGraphSetPlayer) return;
    static const char* const kStates[][2] = {
        {"BehaviorGraph12", "Move_Walk_Target"},       {"CCoverLWP_L_BlindFireR45", "Left_Target_Base"},
        {"BehaviorGraph19", "Right_Target_Base"},      {"BehaviorGraph31", "Climb_Target"},
        {"BehaviorGraph17", "Power_Idle_Target_Strafe_WP"}, {"Treadwater_Graph", "UW_Target"},
        {"Treadwater_Graph", "UW_Target_Zoom"},        {"Treadwater_Graph", "Surface_Target_Zoom"},
    };
    BhvRef<hkABIRecoilModifier> recoil = BhvMake<hkABIRecoilModifier>();
    recoil->name = "pcRecoilModifier";
    for (const auto& s : kStates) hkABIBehavUtils::injectModifier(&controller, s[0], s[1], recoil.Get());
}

void InstallRecoil() { g_CharacterBehaviourHooks.recoilSetUp = RecoilSetup; }
