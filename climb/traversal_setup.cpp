#include "climb/traversal_setup.h"

#include <cmath>
#include <utility>

#include "app/core/console.h"
#include "character/behaviour_node_hooks.h"
#include "character/character_controller.h"
#include "climb/hang_moves.h"
#include "climb/ledge_catch.h"
#include "game/game_flow.h"
#include "hkAbi/callback_modifiers.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/traversal_callbacks.h"

using namespace hkabi;

namespace {

constexpr float kFree = 100000.0f;  // an axis offset that leaves the axis free
constexpr const char* kMain = "Qenta_Main_Graph";
constexpr const char* kPower = "BehaviorGraph17";

void ClearVariable102Callback(hkABISenseBaseModifier*, const BhvContext& context) { ClearVariable102(context); }

// The set-up's own copy of the attach-and-inject of a climb-family modifier, counted: the pair's
// machine and state must exist for the modifier to go in.
void AttachCounted(CharacterController& c, const char* graph, const char* state, BhvRef<hkABIRBPositionCharModifier> m,
                   TraversalSetupCount& n) {
    if (hkABIBehavUtils::findStateId(&c, graph, state) < 0) {
        ++n.missing;
        return;
    }
    m->attachState(&c, graph, state);
    m->AddReference();  // the call takes one reference over
    m->injectIntoState(m.Get());
    ++n.served;
}

BhvRef<hkABIRBPositionCharModifier> Positioner(const char* name, hkABICustomTarget* target, const Vec4& offsets,
                                               float blend) {
    BhvRef<hkABIRBPositionCharModifier> m = BhvMake<hkABIRBPositionCharModifier>();
    m->name = name;
    m->singleTarget = true;
    m->setTargetA(target);
    m->axisOffsets = offsets;
    m->blendDuration = blend;
    return m;
}

}  // namespace

const LocomotionLedgeState kLocomotionLedgeStates[26] = {
    // The not-sensed drop-off and drop-down tests are not built yet: no state acts when no ledge is sensed.
    {kMain, "Idle_Graph", nullptr},
    {kMain, "Walk_Graph", nullptr},
    {kMain, "Jog_Graph", nullptr},
    {kMain, "Strafe", nullptr},
    {kMain, "Sneak_Idle", nullptr},
    {kMain, "Sneak_Walk", nullptr},
    {kMain, "Wade_Sprint", nullptr},
    {kMain, "Water_Brace", nullptr},
    {kMain, "Strafe_Brace", nullptr},
    {kMain, "Spin_Left_180", nullptr},
    {kMain, "Spin_Right_180", nullptr},
    {kMain, "Turn_Left_Blend", nullptr},
    {kMain, "Turn_Right_Blend", nullptr},
    {kMain, "Teeter_Walk_Main", nullptr},
    {kMain, "Teeter_Jog_Main", nullptr},
    {kMain, "Sneak_Turn_Right_180", nullptr},
    {kMain, "Sneak_Turn_Left_180", nullptr},
    {kMain, "Sneak_Idle_180_Right", nullptr},
    {kMain, "Sneak_Idle_180_Left", nullptr},
    {kPower, "Turn90L_WP", nullptr},
    {kPower, "Power_Idle_Strafe_NP_WP", nullptr},
    {kPower, "Turn90R_WP", nullptr},
    {kPower, "Turn90L_NP_WP", nullptr},
    {kPower, "Power_Idle_Strafe_Pistol_WP", nullptr},
    {kPower, "Turn90R_NP_WP", nullptr},
    {kMain, "Water_Power_Turn", nullptr},
};

void ConfigureLedgeSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target) {
    m.setTarget(target);
    m.bone = -1;
    m.offset = V4(-0.1f, 0.0f, 0.5f);
    m.requiredProperties = {102};
    m.excludedProperties = {140};
    m.copiedProperties = {116, 131, 132, 133, 137, 139};
    m.maxAngle = 3.14159265f;
    m.senseRange = 10.0f;
    m.maxHeight = 10.0f;
    m.requireProperty106 = true;
    m.allowProperty111 = false;
    m.boxMin = V4(-1.0f, 0.0f, 0.25f);
    m.boxMax = V4(1.0f, 2.0f, 3.001f);
    m.maxYawAngle = 1.0471976f;
    m.gateOnPredicate = false;
}

void ConfigureJumpSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target, const CharacterController& c) {
    m.setTarget(target);
    m.mode = kBoneRelTargetFixedAxis;
    m.axis = V4(0, 1, 0);
    m.offset = V4(0, 0, 1.6f);
    m.requiredProperties = {102, 112};
    m.excludedProperties = {110, 135, 139, 140};
    m.copiedProperties = {132, 133};
    m.maxAngle = 3.14159265f;
    m.directionMode = 0;
    m.requireProperty106 = true;
    m.allowProperty111 = false;
    m.windowStart = 0.2f;
    m.windowEnd = 0.65f;
    m.originBone = c.animationPartMap.neck;
    m.originFromAnimation = true;
    m.boxMin = V4(-1.5f, -0.5f, -1.0f);
    m.boxMax = V4(1.0f, 2.0f, 1.0f);
    m.maxYawAngle = 0.7853982f;
}

TraversalSetupCount InjectMainGraphTraversal(CharacterController& c, hkABICustomTarget* target) {
    TraversalSetupCount n;
    // Group A: two sensors in each locomotion state, the near one first.
    for (float reach : {0.5f, 2.5f})
        for (const LocomotionLedgeState& s : kLocomotionLedgeStates) {
            BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
            m->name = reach < 1.0f ? "LedgeSensorNear" : "LedgeSensorFar";
            ConfigureLedgeSensor(*m, target);
            m->offset.z = reach;
            m->sensedCallback = LedgeCatchCallBack;
            m->activateCallback = ClearVariable102Callback;
            m->notSensedCallback = s.notSensed;
            InjectCounted(c, s.graph, s.state, m.Get(), n);
        }
    // Group B: the body against the caught ledge, braced or hanging free.
    static const struct {
        const char* graph;
        const char* state;
        float y;
    } kClimbStates[] = {{"BehaviorGraph31", "Climb_State", -0.55f},
                        {"BehaviorGraph31", "Climb_Sneak", -0.55f},
                        {"BehaviorGraph31", "Climb_Cat_Low", -0.55f},
                        {"BehaviorGraph32", "Climb_State_Pistol", -0.65f},
                        {"BehaviorGraph32", "Climb_Sneak_Pistol", -0.65f},
                        {"BehaviorGraph32", "Climb_Cat_Low_Pistol", -0.65f}};
    for (const auto& s : kClimbStates) {
        BhvRef<hkABIRBPositionCharModifier> braced = Positioner("ClimbBraced", target, V4(0, s.y, kFree), 0.3f);
        braced->targetFilter = NotHangingFreeFilter;
        AttachCounted(c, s.graph, s.state, std::move(braced), n);
        BhvRef<hkABIRBPositionCharModifier> free =
            Positioner("ClimbHangingFree", target, V4(0, -0.525f, kFree), 0.5f);
        free->startDelay = 0.8f;
        free->targetFilter = HangingFreeFilter;
        AttachCounted(c, s.graph, s.state, std::move(free), n);
    }
    return n;
}

TraversalSetupCount InjectJumpGrabModifiers(CharacterController& c, hkABICustomTarget* target) {
    TraversalSetupCount n;
    {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "JumpSensor";
        ConfigureJumpSensor(*m, target, c);
        m->sensedCallback = JumpSenseCallBack;
        m->notSensedCallback = JumpNoSenseCallBack;
        InjectCounted(c, kMain, "Jump", m.Get(), n);
        InjectCounted(c, kMain, "Jump_Pistol", m.Get(), n);
    }
    return n;
}

TraversalSetupCount SetupPlayerTraversalGraphs(CharacterController& c) {
    TraversalSetupCount n;
    n.Add(InjectClimbIdleWaterForceCounted(c));
    n.Add(InjectClimbIdleSpring(c));
    BhvRef<hkABICustomTarget> ledgeTarget = BhvMake<hkABICustomTarget>();
    n.Add(InjectMainGraphTraversal(c, ledgeTarget.Get()));
    n.Add(InjectJumpGrabModifiers(c, ledgeTarget.Get()));
    n.Add(SetupCatGripGraphs(c));
    n.Add(InjectClimbStateModifiers(c));
    n.Add(InjectClimbPullupModifier(c));
    ConsolePrint("Climbing: traversal set-up: %d pairs served, %d missing\n", int(n.served), int(n.missing));
    return n;
}

namespace {

void TraversalHook(CharacterController& c) { SetupPlayerTraversalGraphs(c); }

void PrintClimbSummary(void*) {
    const LedgeCatchRecord& r = g_LastLedgeCatch;
    if (r.caught == 0) return;
    if (r.climbUp)
        ConsolePrint("Climbing: player climbed up onto a ledge %.2f m up\n", double(r.height));
    else
        ConsolePrint("Climbing: player caught a ledge %.2f m up (%s)\n", double(r.height), r.high ? "high" : "low");
}

}  // namespace

int InstallTraversalSetup() {
    g_CharacterBehaviourHooks.traversalSetUp = TraversalHook;
    return RegisterGameFlowStep(kStepsGameShutdown, PrintClimbSummary, nullptr);
}
