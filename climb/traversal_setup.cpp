#include "climb/traversal_setup.h"

#include <cmath>
#include <string>
#include <utility>

#include "app/core/console.h"
#include "character/behaviour_node_hooks.h"
#include "character/character_controller.h"
#include "climb/climb_graph.h"
#include "climb/climb_target.h"
#include "climb/hang_moves.h"
#include "climb/leap_catch.h"
#include "climb/ledge_catch.h"
#include "climb/water_manipulation.h"
#include "game/game_flow.h"
#include "hkAbi/callback_modifiers.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/traversal_callbacks.h"

using namespace hkabi;

namespace {

constexpr const char* kPower = "BehaviorGraph17";

void ClearVariable102Callback(hkABISenseBaseModifier*, const BhvContext& context) { ClearVariable102(context); }

// The set-up's own copy of the attach-and-inject of a climb-family modifier, counted: the pair's
// machine and state must exist for the modifier to go in.
void AttachCounted(CharacterController& c, const char* graph, const char* state, BhvRef<hkABIRBPositionCharModifier> m,
                   TraversalSetupCount& n) {
    if (hkABIBehavUtils::findStateId(&c, graph, state) < 0) {
        n.Miss(graph, state);
        return;
    }
    m->attachState(&c, graph, state);
    m->AddReference();  // the call takes one reference over
    m->injectIntoState(m.Get());
    n.Serve(graph, state);
}

// The vault's landing choice, 0.9 to 1.0 s into the vault: variable 156 = 1 when the stick pushes on
// along the character's forward by more than half, else 0.
void VaultStickCallBack(hkABICallBackModifier* m, const BhvContext& c, BhvGeneratorOutput& o) {
    if (!(m->timeSinceActivate >= 0.9f && m->timeSinceActivate <= 1.0f)) return;
    const float x = ClimbVar(c, 63), y = ClimbVar(c, 64);
    const float stick = std::sqrt(x * x + y * y);
    float h = 0.0f;
    if (stick > 0.01f) {
        Vec4 d = hkABIBehavUtils::getStickDirection(c);
        d.z = 0.0f;
        const float len = Length(d);
        Vec4 f, r, u;
        hkABIBehavUtils::getWorldAxes(c, o, f, r, u);
        if (len > 0.0f) h = stick * Dot(f, Scale(d, 1.0f / len));
    }
    SetClimbVar(c, 156, h > 0.5f ? 1.0f : 0.0f);
}

// The hands on the grab point, placed from the right hand once the body has come up.
BhvRef<hkABIRBPositionCharModifier> HandPositioner(const CharacterController& c, hkABICustomTarget* target,
                                                   float z, float delay, float step) {
    BhvRef<hkABIRBPositionCharModifier> m = MakeSingleTargetPositioner("GrabHands", target, V4(kFree, -0.15f, z), 1.0f);
    m->referenceBone = c.animationPartMap.hands.size() > 1 ? c.animationPartMap.hands[1] : int16_t(-1);
    m->referenceFromPose = true;
    m->continuous = true;
    m->yawOffset = kFree;
    m->startDelay = delay;
    m->maxStepDistance = step;
    return m;
}

}  // namespace

const LocomotionLedgeState kLocomotionLedgeStates[26] = {
    {kMain, "Idle_Graph", NoLedgeCallBack},
    {kMain, "Walk_Graph", NoLedgeMoveCallBack},
    {kMain, "Jog_Graph", NoLedgeMoveCallBack},
    {kMain, "Strafe", nullptr},
    {kMain, "Sneak_Idle", NoLedgeCallBack},
    {kMain, "Sneak_Walk", NoLedgeMoveCallBack},
    {kMain, "Wade_Sprint", NoLedgeMoveCallBack},
    {kMain, "Water_Brace", NoLedgeCallBack},
    {kMain, "Strafe_Brace", nullptr},
    {kMain, "Spin_Left_180", NoLedgeMoveCallBack},
    {kMain, "Spin_Right_180", NoLedgeMoveCallBack},
    {kMain, "Turn_Left_Blend", NoLedgeMoveCallBack},
    {kMain, "Turn_Right_Blend", NoLedgeMoveCallBack},
    {kMain, "Teeter_Walk_Main", nullptr},
    {kMain, "Teeter_Jog_Main", nullptr},
    {kMain, "Sneak_Turn_Right_180", NoLedgeMoveCallBack},
    {kMain, "Sneak_Turn_Left_180", NoLedgeMoveCallBack},
    {kMain, "Sneak_Idle_180_Right", NoLedgeMoveCallBack},
    {kMain, "Sneak_Idle_180_Left", NoLedgeMoveCallBack},
    {kPower, "Turn90L_WP", NoLedgePowerCallBack},
    {kPower, "Power_Idle_Strafe_NP_WP", NoLedgePowerCallBack},
    {kPower, "Turn90R_WP", NoLedgePowerCallBack},
    {kPower, "Turn90L_NP_WP", NoLedgePowerCallBack},
    {kPower, "Power_Idle_Strafe_Pistol_WP", NoLedgePowerCallBack},
    {kPower, "Turn90R_NP_WP", NoLedgePowerCallBack},
    {kMain, "Water_Power_Turn", NoLedgePowerCallBack},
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
        BhvRef<hkABIRBPositionCharModifier> braced = MakeSingleTargetPositioner("ClimbBraced", target, V4(0, s.y, kFree), 0.3f);
        braced->targetFilter = NotHangingFreeFilter;
        AttachCounted(c, s.graph, s.state, std::move(braced), n);
        BhvRef<hkABIRBPositionCharModifier> free =
            MakeSingleTargetPositioner("ClimbHangingFree", target, V4(0, -0.525f, kFree), 0.5f);
        free->startDelay = 0.8f;
        free->targetFilter = HangingFreeFilter;
        AttachCounted(c, s.graph, s.state, std::move(free), n);
    }
    // Group C: the vault over a low ledge and its landing choice.
    for (const char* state : {"Vault", "Vault_Pistol"}) {
        BhvRef<hkABIRBPositionCharModifier> body = MakeSingleTargetPositioner("VaultBody", target, V4(0, -0.35f, kFree), 0.15f);
        InjectCounted(c, kMain, state, body.Get(), n);
        BhvRef<hkABICallBackModifier> stick = BhvMake<hkABICallBackModifier>();
        stick->name = "VaultStick";
        stick->modifyCallback = VaultStickCallBack;
        InjectCounted(c, kMain, state, stick.Get(), n);
    }
    // Group D: out of the water onto a ledge.
    {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "SwimLedgeSensor";
        ConfigureSwimLedgeSensor(*m, c, target);
        m->sensedCallback = SwimLedgeCallBack;
        for (const char* state : kSwimStates) InjectCounted(c, "Treadwater_Graph", state, m.Get(), n);
    }
    // Group E: the body against the ledge while climbing out of the water.
    for (const auto& [graph, state] : {std::pair{"BehaviorGraph31", "Swim_Cat_Climb"},
                                       std::pair{"BehaviorGraph32", "Swim_Cat_Climb_Pistol"}}) {
        BhvRef<hkABIRBPositionCharModifier> m = MakeSingleTargetPositioner("SwimCatClimb", target, V4(0, -0.95f, -1.3f), 0.3f);
        InjectCounted(c, graph, state, m.Get(), n);
    }
    return n;
}

TraversalSetupCount InjectFallGrabModifiers(CharacterController& c, hkABICustomTarget* target) {
    TraversalSetupCount n;
    {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "FallGrabSensor";
        ConfigureFallGrabSensor(*m, target, c);
        m->sensedCallback = FallToGrabCallBack;
        InjectCounted(c, kMain, "Fall", m.Get(), n);
        InjectCounted(c, kMain, "Fall_Pistol", m.Get(), n);
    }
    {
        BhvRef<hkABIRBPositionCharModifier> m = MakeSingleTargetPositioner("GrabSense", target, V4(0, -0.55f, kFree), 0.1f);
        for (const char* state : {"Grab_Front_Sense", "Grab_Front_Sense_Pistol", "Grab_Ladder_Sense",
                                  "Grab_Ladder_Sense_Pistol"})
            InjectCounted(c, kMain, state, m.Get(), n);
    }
    static const struct {
        const char* state;
        float bodyZ, handZ;
    } kGrabs[] = {{"Grab_Front", -1.7f, -0.05f},
                  {"Grab_Front_Pistol", -1.7f, -0.05f},
                  {"Grab_Ladder", -1.65f, 0.0f},
                  {"Grab_Ladder_Pistol", -1.65f, 0.0f}};
    for (const auto& g : kGrabs) {
        BhvRef<hkABIRBPositionCharModifier> body = MakeSingleTargetPositioner("GrabBody", target, V4(0, -0.55f, g.bodyZ), 0.1f);
        InjectCounted(c, kMain, g.state, body.Get(), n);
        BhvRef<hkABIRBPositionCharModifier> hands = HandPositioner(c, target, g.handZ, 0.28f, 0.1f);
        InjectCounted(c, kMain, g.state, hands.Get(), n);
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
    for (const char* state : {"Jump_Grab", "Jump_Grab_Pistol"}) {
        BhvRef<hkABIRBPositionCharModifier> low = MakeSingleTargetPositioner("JumpGrabLow", target, V4(0, -0.625f, -1.675f), 0.1f);
        low->targetFilter = NotHangingFreeFilter;
        InjectCounted(c, kMain, state, low.Get(), n);
        BhvRef<hkABIRBPositionCharModifier> high = MakeSingleTargetPositioner("JumpGrabHigh", target, V4(0, -0.325f, -1.625f), 0.1f);
        high->targetFilter = HangingFreeFilter;
        InjectCounted(c, kMain, state, high.Get(), n);
        BhvRef<hkABIRBPositionCharModifier> hands = HandPositioner(c, target, -0.05f, 0.5f, 0.05f);
        InjectCounted(c, kMain, state, hands.Get(), n);
    }
    for (const auto& [graph, state] : {std::pair{"BehaviorGraph37", "Jump_To_Ladder"},
                                       std::pair{"BehaviorGraph01", "Jump_To_Ladder_Pistol"}}) {
        BhvRef<hkABIRBPositionCharModifier> m = MakeSingleTargetPositioner("JumpToLadder", target, V4(0.025f, -0.7f, -1.65f), 0.1f);
        InjectCounted(c, graph, state, m.Get(), n);
    }
    return n;
}

TraversalSetupCount SetupPlayerTraversalGraphs(CharacterController& c) {
    TraversalSetupCount n;
    n.Add(InjectClimbIdleWaterForceCounted(c));
    n.Add(InjectClimbIdleSpring(c));
    BhvRef<hkABICustomTarget> ledgeTarget = BhvMake<hkABICustomTarget>();
    n.Add(InjectMainGraphTraversal(c, ledgeTarget.Get()));
    n.Add(InjectFallGrabModifiers(c, ledgeTarget.Get()));
    n.Add(InjectJumpGrabModifiers(c, ledgeTarget.Get()));
    n.Add(SetupCatGripGraphs(c));
    n.Add(InjectClimbTargetSensing(c));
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
        ConsolePrint("Climbing: player caught a ledge %.2f m up (%s)%s\n", double(r.height), r.high ? "high" : "low",
                     r.pulledUp ? " and pulled up onto it" : "");
}

}  // namespace

int InstallTraversalSetup() {
    g_CharacterBehaviourHooks.traversalSetUp = TraversalHook;
    return RegisterGameFlowStep(kStepsGameShutdown, PrintClimbSummary, nullptr);
}
