#include "climb/ladder_setup.h"

#include <utility>
#include <vector>

#include "app/core/console.h"
#include "character/behaviour_node_hooks.h"
#include "character/character_controller.h"
#include "climb/climb_graph.h"
#include "climb/ladder_callbacks.h"
#include "hkAbi/callback_modifiers.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/sense_modifiers.h"
#include "hkAbi/water_modifiers.h"

using namespace hkabi;

namespace {

constexpr const char* kRungs = "BehaviorGraph18";
constexpr const char* kRungsArmed = "BehaviorGraph27";
constexpr const char* kGround = "BehaviorGraph29";
constexpr const char* kGroundArmed = "BehaviorGraph02";
constexpr const char* kWater = "BehaviorGraph30";
constexpr const char* kWaterArmed = "BehaviorGraph38";
constexpr const char* kSwim = "Treadwater_Graph";

using Pair = std::pair<const char*, const char*>;
using Pairs = std::vector<Pair>;

// The pair lists are walked with full-width counters: a list of any length is served whole.
void InjectAll(CharacterController& c, const Pairs& pairs, BhvModifier* m, TraversalSetupCount& n) {
    for (size_t i = 0; i < pairs.size(); ++i) InjectCounted(c, pairs[i].first, pairs[i].second, m, n);
}

int16_t HandBone(const CharacterController& c, size_t which) {
    const std::vector<int16_t>& hands = c.animationPartMap.hands;
    return which < hands.size() ? hands[which] : int16_t(-1);
}

// A positioner that follows a hand of the pose onto the target.
BhvRef<hkABIRBPositionCharModifier> HandPositioner(const char* name, hkABICustomTarget* target, int16_t hand,
                                                   const Vec4& offsets, float blend, float maxStep) {
    BhvRef<hkABIRBPositionCharModifier> m = MakeSingleTargetPositioner(name, target, offsets, blend);
    m->referenceBone = hand;
    m->referenceFromPose = true;
    m->continuous = true;
    m->maxStepDistance = maxStep;
    return m;
}

BhvRef<hkABIRBSenseModifier> RungSensor(const char* name, hkABICustomTarget* target, bool down, int32_t mode,
                                        bool wide) {
    BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
    m->name = name;
    ConfigureRungSensor(*m, target, down, mode, wide);
    return m;
}

BhvRef<hkABIControlPredicateModifier> Predicate(const char* name) {
    BhvRef<hkABIControlPredicateModifier> m = BhvMake<hkABIControlPredicateModifier>();
    m->name = name;
    return m;
}

Pairs Both(const char* unarmedGraph, const char* unarmed, const char* armedGraph, const char* armed) {
    return {{unarmedGraph, unarmed}, {armedGraph, armed}};
}

void InjectGrabIdleWaterForce(CharacterController& c, TraversalSetupCount& n) {
    BhvRef<hkABIWaterForceModifier> m = BhvMake<hkABIWaterForceModifier>();
    m->name = "LadderGrabWaterForce";
    m->resetOnDeactivate = true;
    m->effortVariables.push_back(106);
    m->effortLow.push_back(0.65f);
    m->effortHigh.push_back(1.0f);
    m->overloadThresholds[1] = 0.9f;
    m->overloadCapacity[1] = 2.0f;
    m->holdBit = 14;
    InjectAll(c,
              {{kWater, "Grab_Water_Idle"},
               {kWaterArmed, "Grab_Water_Idle_Pistol"},
               {kGround, "Grab_Ground_Idle"},
               {kGroundArmed, "Grab_Ground_Idle_Pistol"}},
              m.Get(), n);
}

void InjectLadderFromGround(CharacterController& c, hkABICustomTarget* t, TraversalSetupCount& n) {
    for (int32_t event : {185, 186}) {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = event == 185 ? "LadderGroundSensor" : "LadderGroundSensorStrafe";
        ConfigureLadderFromGroundSensor(*m, t);
        m->sensedCallback = event == 185 ? ToLadderGrabGround185 : ToLadderGrabGround186;
        for (const LadderLocomotionState& s : kLadderLocomotionStates)
            if (s.event == event) InjectCounted(c, kMain, s.state, m.Get(), n);
    }
    const Pairs grab = Both(kGround, "Grab_Ladder_Ground", kGroundArmed, "Grab_Ladder_Ground_Pistol");
    InjectAll(c, grab, MakeSingleTargetPositioner("LadderGrabPositioner", t, V4(0.05f, -0.55f, kFree), 0.25f).Get(), n);
    {
        BhvRef<hkABIRBPositionCharModifier> hand =
            HandPositioner("LadderHandPositioner", t, HandBone(c, 1), V4(0.38f, -0.05f, kFree), 1.0f, 0.025f);
        hand->startDelay = 0.4f;
        InjectAll(c,
                  {grab[0], grab[1], {kGround, "Grab_Ground_Idle"}, {kGroundArmed, "Grab_Ground_Idle_Pistol"}},
                  hand.Get(), n);
    }
    BhvRef<hkABIRBPositionCharModifier> out =
        HandPositioner("LadderGroundOutPositioner", t, HandBone(c, 1), V4(kFree, kFree, -0.05f), 1.0f, 0.1f);
    out->releaseTargetsAtEnd = true;
    InjectAll(c, Both(kGround, "Ground_Idle_Out", kGroundArmed, "Ground_Idle_Out_Pistol"), out.Get(), n);
}

void InjectLadderFromWater(CharacterController& c, hkABICustomTarget* t, TraversalSetupCount& n) {
    {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "LadderWaterSensor";
        ConfigureLadderFromWaterSensor(*m, t);
        m->sensedCallback = ToLadderGrabWater;
        for (const char* state : kLadderSwimStates) InjectCounted(c, kSwim, state, m.Get(), n);
    }
    const Pairs grab = Both(kWater, "Grab_Ladder_Water", kWaterArmed, "Grab_Ladder_Water_Pistol");
    BhvRef<hkABIRBPositionCharModifier> body =
        MakeSingleTargetPositioner("LadderWaterGrabPositioner", t, V4(0.05f, -1.0f, -1.45f), 0.3f);
    BhvRef<hkABIRBPositionCharModifier> hand =
        HandPositioner("LadderWaterHandPositioner", t, HandBone(c, 1), V4(0.38f, -0.075f, -0.09f), 1.0f, 0.05f);
    hand->startDelay = 0.4f;
    for (const Pair& p : grab) {  // each pair: the body, then the hand
        InjectCounted(c, p.first, p.second, body.Get(), n);
        InjectCounted(c, p.first, p.second, hand.Get(), n);
    }
    BhvRef<hkABIRBPositionCharModifier> out =
        HandPositioner("LadderWaterOutPositioner", t, HandBone(c, 1), V4(kFree, kFree, 0.01f), 1.0f, 0.1f);
    out->releaseTargetsAtEnd = true;
    InjectAll(c, Both(kWater, "Water_Idle_Out", kWaterArmed, "Water_Idle_Out_Pistol"), out.Get(), n);
}

void InjectLadderFromTop(CharacterController& c, hkABICustomTarget* t, TraversalSetupCount& n) {
    {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "LadderTopSensor";
        ConfigureLadderTopSensor(*m, t);
        m->sensedCallback = ToLadderTopCallBack;
        for (const LadderLocomotionState& s : kLadderLocomotionStates) InjectCounted(c, kMain, s.state, m.Get(), n);
    }
    const Pairs overhang = {{kMain, "Overhang_Ladder"}, {kMain, "Overhang_Ladder_Pistol"}};
    BhvRef<hkABIRBPositionCharModifier> body =
        MakeSingleTargetPositioner("LadderOverhangPositioner", t, V4(0.0f, -0.95f, -0.8f), 0.3f);
    body->flipTargetAxis = true;
    InjectAll(c, overhang, body.Get(), n);
    BhvRef<hkABIRBPositionCharModifier> settle =
        MakeSingleTargetPositioner("LadderOverhangSettlePositioner", t, V4(0.06f, -0.475f, kFree), 0.25f);
    settle->startDelay = 1.5f;
    InjectAll(c, overhang, settle.Get(), n);
}

void InjectLadderApproach(CharacterController& c, TraversalSetupCount& n) {
    BhvRef<hkABICustomTarget> approachTarget = BhvMake<hkABICustomTarget>();
    InjectLadderFromGround(c, approachTarget.Get(), n);
    InjectLadderFromWater(c, approachTarget.Get(), n);
    InjectLadderFromTop(c, approachTarget.Get(), n);
}  // the creator's reference goes here: the nodes hold theirs

void InjectLadderStartSensors(CharacterController& c, hkABICustomTarget* t, TraversalSetupCount& n) {
    {
        BhvRef<hkABIRBSenseModifier> m = RungSensor("LadderGroundStart", t, false, 3, false);
        m->sensedCallback = ToLadderUpDown72;
        InjectAll(c, Both(kGround, "Grab_Ground_Idle", kGroundArmed, "Grab_Ground_Idle_Pistol"), m.Get(), n);
    }
    {
        BhvRef<hkABIRBSenseModifier> m = RungSensor("LadderWaterStart", t, false, 3, true);
        m->boxMin.z -= 0.6666667f;
        m->boxMax.z -= 0.6666667f;
        m->sensedCallback = ToLadderUpDown72;
        InjectAll(c, Both(kWater, "Grab_Water_Idle", kWaterArmed, "Grab_Water_Idle_Pistol"), m.Get(), n);
    }
    BhvRef<hkABIRBSenseModifier> m = RungSensor("LadderClimbUp", t, false, 3, false);
    m->sensedCallback = ToLadderUpDown180;
    InjectAll(c, Both(kRungs, "Climb_Rungs_Idle", kRungsArmed, "Climb_Rungs_Idle_Pistol"), m.Get(), n);
}

void InjectLadderDescendSensor(CharacterController& c, hkABICustomTarget* t, TraversalSetupCount& n) {
    BhvRef<hkABIRBSenseModifier> m = RungSensor("LadderDescend", t, true, 3, false);
    m->sensedCallback = ToLadderUpDown182;
    InjectAll(c, Both(kRungs, "Climb_Rungs_Idle", kRungsArmed, "Climb_Rungs_Idle_Pistol"), m.Get(), n);
}

void InjectGrabWaterIdleSensor(CharacterController& c, hkABICustomTarget* t, TraversalSetupCount& n) {
    BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
    m->name = "LadderHandleSensor";
    const int16_t head = c.animationPartMap.head;
    m->bone = head;
    m->useAnimatedPose = true;
    m->setTarget(t);
    m->requiredProperties.push_back(113);
    m->requiredProperties.push_back(112);
    m->originBone = head;
    m->originFromAnimation = true;
    m->boxMin = V4(-0.375f, 0.0f, -0.375f);
    m->boxMax = V4(0.375f, 0.75f, 0.375f);
    m->predicate.target.stickXMin = 0.0f;
    m->holdOnSense = true;
    m->activateCallback = GrabWaterIdleEnterCallBack;
    m->sensedCallback = GrabWaterIdleSensedCallBack;
    // The armed ground idle has no handle hold.
    InjectAll(c,
              {{kWater, "Grab_Water_Idle"}, {kWaterArmed, "Grab_Water_Idle_Pistol"}, {kGround, "Grab_Ground_Idle"}},
              m.Get(), n);
}

void InjectLadderLeanPredicates(CharacterController& c, TraversalSetupCount& n) {
    const Pairs idle = Both(kRungs, "Climb_Rungs_Idle", kRungsArmed, "Climb_Rungs_Idle_Pistol");
    const struct {
        const char* name;
        float low, high;
        hkABIControlPredicateModifier::ResultCallback callback;
        Pairs pairs;
    } rows[] = {
        {"LadderLeanLeft", -100.0f, -0.375f, LadderLean224, idle},
        {"LadderLeanRight", 0.375f, 100.0f, LadderLean225, idle},
        {"LadderLeanLeftEnd", -0.375f, 100.0f, LadderLeanEndCallBack,
         Both(kRungs, "Ladder_Lean_Left", kRungsArmed, "Ladder_Lean_Left_Pistol")},
        {"LadderLeanRightEnd", -100.0f, 0.375f, LadderLeanEndCallBack,
         Both(kRungs, "Ladder_Lean_Right", kRungsArmed, "Ladder_Lean_Right_Pistol")},
    };
    for (const auto& r : rows) {
        BhvRef<hkABIControlPredicateModifier> m = Predicate(r.name);
        m->target.stickYMin = r.low;
        m->target.stickYMax = r.high;
        m->onTrueCallback = r.callback;
        InjectAll(c, r.pairs, m.Get(), n);
    }
}

void InjectLadderGrabIdle(CharacterController& c, TraversalSetupCount& n) {
    BhvRef<hkABICustomTarget> grabTarget = BhvMake<hkABICustomTarget>();
    InjectLadderStartSensors(c, grabTarget.Get(), n);
    InjectLadderDescendSensor(c, grabTarget.Get(), n);
    InjectGrabWaterIdleSensor(c, grabTarget.Get(), n);
    InjectLadderLeanPredicates(c, n);
}

Pairs RungsUp() {
    return {{kRungs, "Climb_Rungs_Up_LH"},
            {kRungs, "Climb_Rungs_Up_RH"},
            {kRungsArmed, "Climb_Rungs_Up_LH_Pistol"},
            {kRungsArmed, "Climb_Rungs_Up_RH_Pistol"}};
}

void InjectLadderRungSensors(CharacterController& c, hkABICustomTarget* t, TraversalSetupCount& n) {
    BhvRef<hkABIRBSenseModifier> up = RungSensor("LadderRungUp", t, false, 3, false);
    up->predicate.target.stickXMin = 0.01f;
    BhvRef<hkABIRBSenseModifier> down = RungSensor("LadderRungDown", t, true, 3, false);
    down->predicate.target.stickXMax = -0.01f;
    for (hkABIRBSenseModifier* m : {up.Get(), down.Get()}) {
        m->acceptCallback = LadderRungAcceptCallBack;
        m->notSensedCallback = LadderRungStopEntry;
    }
    InjectAll(c, RungsUp(), up.Get(), n);
    InjectAll(c, Both(kRungs, "Climb_Rungs_Down", kRungsArmed, "Climb_Rungs_Down_Pistol"), down.Get(), n);
}

// The top exit: the top rung (110) in a box just below the narrow up box.
void ConfigureTopExit(hkABIRBSenseModifier& m, hkABICustomTarget* t) {
    ConfigureRungSensor(m, t, false, 1, false);
    m.requiredProperties.back() = 110;
    m.boxMax.z = m.boxMin.z;
    m.boxMin.z -= 0.5f;
    m.sensedCallback = ToLadderUpDown181;
}

void InjectLadderExitSensors(CharacterController& c, hkABICustomTarget* t, TraversalSetupCount& n) {
    {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "LadderTopExit";
        ConfigureTopExit(*m, t);
        InjectAll(c, RungsUp(), m.Get(), n);
    }
    {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "LadderWaterTopExit";
        ConfigureTopExit(*m, t);
        m->boxMin.y += 0.5f;
        m->boxMax.y += 0.5f;
        m->predicate.target.stickXMin = 0.01f;
        m->gateOnPredicate = true;
        InjectAll(c, Both(kWater, "Grab_Water_Idle", kWaterArmed, "Grab_Water_Idle_Pistol"), m.Get(), n);
    }
    BhvRef<hkABIRBPositionCharModifier> out = MakeSingleTargetPositioner("LadderRungOutPositioner", t, V4(0.025f, -0.5f, -1.6f), 0.25f);
    out->releaseTargetsAtEnd = true;
    InjectAll(c,
              {{kRungs, "Climb_Rungs_Out_LH"},
               {kRungs, "ClimbRungs_Out_RH"},
               {kRungsArmed, "Climb_Rungs_Out_LH_Pistol"},
               {kRungsArmed, "Climb_Rungs_Out_RH_Pistol"},
               {kRungs, "ClimbRungs_Out_LH_Stealth"},
               {kRungs, "ClimbRungs_Out_RH_Stealth"},
               {kRungsArmed, "Climb_Rungs_Out_LH_Pistol_Stealth"},
               {kRungsArmed, "Climb_Rungs_Out_RH_Pistol_Stealth"}},
              out.Get(), n);
}

void InjectLadderEndRays(CharacterController& c, TraversalSetupCount& n) {
    BhvRef<hkABICustomTarget> endRayTarget = BhvMake<hkABICustomTarget>();
    BhvRef<hkABIRayCastSenseModifier> above = BhvMake<hkABIRayCastSenseModifier>();
    above->name = "LadderRayAbove";
    ConfigureLadderRaySensor(*above, endRayTarget.Get(), c.animationPartMap.head, V4(0, 0, 0.1f), V4(0, 0, 1));
    above->sensedCallback = LadderBlockedAboveCallBack;
    BhvRef<hkABIRayCastSenseModifier> below = BhvMake<hkABIRayCastSenseModifier>();
    below->name = "LadderRayBelow";
    ConfigureLadderRaySensor(*below, endRayTarget.Get(), -1, V4(0, 0, 0), V4(0, 0, -1));
    below->sensedCallback = LadderGroundBelowCallBack;
    static const struct {
        const char* graph;
        const char* state;
        bool below;
    } kRays[] = {
        {kRungs, "Climb_Rungs_Into_Down", true},
        {kRungs, "Climb_Rungs_Down", true},
        {kRungs, "Climb_Rungs_Idle", true},
        {kRungs, "Climb_Rungs_Up_LH", false},
        {kRungs, "Climb_Rungs_Up_RH", false},
        {kRungsArmed, "Climb_Rungs_Into_Down_Pistol", true},
        {kRungsArmed, "Climb_Rungs_Down_Pistol", true},
        {kRungsArmed, "Climb_Rungs_Idle_Pistol", true},
        {kRungsArmed, "Climb_Rungs_Up_LH_Pistol", false},
        {kRungsArmed, "Climb_Rungs_Up_RH_Pistol", false},
    };
    for (const auto& r : kRays) InjectCounted(c, r.graph, r.state, r.below ? below.Get() : above.Get(), n);
    BhvRef<hkABIRBPositionCharModifier> out =
        MakeSingleTargetPositioner("LadderDownOutPositioner", endRayTarget.Get(), V4(kFree, kFree, 0.6f), 0.2f);
    out->maxStepDistance = 0.1f;
    out->releaseTargetsAtEnd = true;
    out->onTargetTaken = LadderDownOutPositionCharSetParametersCallBack;
    InjectAll(c,
              {{kRungs, "Climb_Rungs_Down_Out"},
               {kRungsArmed, "Climb_Rungs_Down_Out_Pistol"},
               {kRungs, "Climb_Rungs_Down_Out_Stealth"},
               {kRungsArmed, "Climb_Rungs_Down_Out_Pistol_Stealth"}},
              out.Get(), n);
}

void InjectLadderRungs(CharacterController& c, TraversalSetupCount& n) {
    BhvRef<hkABICustomTarget> rungTarget = BhvMake<hkABICustomTarget>();
    InjectLadderRungSensors(c, rungTarget.Get(), n);
    InjectLadderExitSensors(c, rungTarget.Get(), n);
    InjectLadderEndRays(c, n);
}

void InjectGrabStatePredicate(CharacterController& c, const Pairs& pairs,
                              hkABIControlPredicateModifier::ResultCallback callback, TraversalSetupCount& n) {
    BhvRef<hkABIControlPredicateModifier> m = Predicate("LadderGrabState");
    m->requiredBits = 16384;
    m->onTrueCallback = callback;
    InjectAll(c, pairs, m.Get(), n);
}

void InjectLadderClimbPredicates(CharacterController& c, TraversalSetupCount& n) {
    InjectGrabStatePredicate(c, {{kMain, "Ladder_Climb"}, {kMain, "Grabstate_Water"}}, LadderGrabState211, n);
    InjectGrabStatePredicate(c, {{kMain, "Ladder_Climb_Pistol"}, {kMain, "Grabstate_Water_Pistol"}},
                             LadderGrabState211, n);
}

void InjectGrabStateLandPredicates(CharacterController& c, TraversalSetupCount& n) {
    InjectGrabStatePredicate(c, {{kMain, "Grabstate_Land"}}, LadderGrabState0, n);
    InjectGrabStatePredicate(c, {{kMain, "Grabstate_Land_Pistol"}}, LadderGrabState139, n);
}

void InjectLadderDescentPredicates(CharacterController& c, TraversalSetupCount& n) {
    BhvRef<hkABIControlPredicateModifier> unarmed = Predicate("LadderDescentWater");
    unarmed->onTrueCallback = LadderDescentWater10;
    InjectCounted(c, kRungs, "Climb_Rungs_Down", unarmed.Get(), n);
    BhvRef<hkABIControlPredicateModifier> armed = Predicate("LadderDescentWater");
    armed->onTrueCallback = LadderDescentWater393;
    InjectCounted(c, kRungsArmed, "Climb_Rungs_Down_Pistol", armed.Get(), n);
}

void InjectLadderIdleAlign(CharacterController& c, TraversalSetupCount& n) {
    BhvRef<hkABICustomTarget> idleAlignTarget = BhvMake<hkABICustomTarget>();
    const struct {
        float windowStart;
        Pairs pairs;
    } groups[] = {
        {-1.0f, Both(kRungs, "Climb_Rungs_Idle", kRungsArmed, "Climb_Rungs_Idle_Pistol")},
        {0.25f, Both(kRungs, "Climb_Rungs_Up_RH", kRungsArmed, "Climb_Rungs_Up_RH_Pistol")},
    };
    for (const auto& g : groups) {
        BhvRef<hkABIRBSenseModifier> sensor = BhvMake<hkABIRBSenseModifier>();
        sensor->name = "LadderHandSensor";
        ConfigureLadderRungSensor(*sensor, idleAlignTarget.Get(), c);
        if (g.windowStart >= 0.0f) sensor->windowStart = g.windowStart;
        BhvRef<hkABIRBPositionCharModifier> hand = HandPositioner(
            "LadderHandAlign", idleAlignTarget.Get(), HandBone(c, 0), V4(-0.16f, -0.125f, 0.0f), 0.25f, 0.1f);
        hand->releaseTargetsAtEnd = true;
        for (const Pair& p : g.pairs) {
            InjectCounted(c, p.first, p.second, sensor.Get(), n);
            InjectCounted(c, p.first, p.second, hand.Get(), n);
        }
    }
}

void InjectLadderStateModifiers(CharacterController& c, TraversalSetupCount& n) {
    {
        BhvRef<hkABISetBehaviorInfoModifier> m = BhvMake<hkABISetBehaviorInfoModifier>();
        m->name = "LadderStateL1";
        m->addControlBitAction(9, true, false);
        m->activateCallback = LadderStateCallBack;
        m->modifyCallback = LadderStateModifyCallBack;
        InjectAll(c,
                  {{kMain, "Ladder_Climb"},
                   {kMain, "Ladder_Climb_Pistol"},
                   {kMain, "Grabstate_Land"},
                   {kMain, "Grabstate_Land_Pistol"},
                   {kMain, "Grabstate_Water"},
                   {kMain, "Grabstate_Water_Pistol"},
                   {kMain, "Overhang_Ladder"},
                   {kMain, "Overhang_Ladder_Pistol"}},
                  m.Get(), n);
    }
    {
        BhvRef<hkABISetBehaviorInfoModifier> m = BhvMake<hkABISetBehaviorInfoModifier>();
        m->name = "LadderStateL2";
        m->addControlBitAction(6, false, true);
        m->addControlBitAction(9, false, true);
        m->windowStart = 1.25f;
        InjectAll(c,
                  {{kRungs, "ClimbRungs_Out_RH"},
                   {kRungs, "Climb_Rungs_Out_LH"},
                   {kRungsArmed, "Climb_Rungs_Out_RH_Pistol"},
                   {kRungsArmed, "Climb_Rungs_Out_LH_Pistol"},
                   {kRungs, "ClimbRungs_Out_LH_Stealth"},
                   {kRungs, "ClimbRungs_Out_RH_Stealth"},
                   {kRungsArmed, "Climb_Rungs_Out_LH_Pistol_Stealth"},
                   {kRungsArmed, "Climb_Rungs_Out_RH_Pistol_Stealth"}},
                  m.Get(), n);
    }
    {
        BhvRef<hkABISetBehaviorInfoModifier> m = BhvMake<hkABISetBehaviorInfoModifier>();
        m->name = "LadderStateL3";
        m->activateCallback = LeapCancel116Activate;
        m->modifyCallback = LeapCancel116Modify;
        InjectAll(c, Both(kRungs, "Ladder_Lookback_Jump", kRungsArmed, "Ladder_Lookback_Jump_Pistol"), m.Get(), n);
    }
    {
        BhvRef<hkABISetBehaviorInfoModifier> m = BhvMake<hkABISetBehaviorInfoModifier>();
        m->name = "LadderStateL4";
        m->activateCallback = LeapCancel115Activate;
        m->modifyCallback = LeapCancel115Modify;
        InjectAll(c,
                  {{kRungs, "Ladder_Leap_Left_Fail"},
                   {kRungs, "Ladder_Leap_Right_Fail"},
                   {kRungsArmed, "Ladder_Leap_Left_Fail_Pistol"},
                   {kRungsArmed, "Ladder_Leap_Right_Fail_Pistol"}},
                  m.Get(), n);
    }
    BhvRef<hkABISetBehaviorInfoModifier> m = BhvMake<hkABISetBehaviorInfoModifier>();
    m->name = "LadderStateL5";
    m->addControlBitAction(24, true, false);
    InjectAll(c, {{kMain, "Ladder_Pushoff"}, {kMain, "Ladder_Pushoff_Pistol"}}, m.Get(), n);
}

}  // namespace

const LadderLocomotionState kLadderLocomotionStates[14] = {
    {"Idle_Graph", 185},           {"Walk_Graph", 185},           {"Jog_Graph", 185},
    {"Strafe", 186},               {"Sneak_Idle", 185},           {"Sneak_Walk", 185},
    {"Sneak_Turn_Right_180", 185}, {"Sneak_Turn_Left_180", 185},  {"Sneak_Idle_180_Right", 185},
    {"Sneak_Idle_180_Left", 185},  {"Water_Brace", 185},          {"Strafe_Brace", 186},
    {"Water_Power_Idle", 186},     {"Water_Power_Turn", 186},
};

const char* const kLadderSwimStates[25] = {
    "Barrel_Roll_Left", "Barrel_Roll_Right", "Breaststroke",     "Breaststroke_Boost",     "Power_Swim",
    "Push_Left",        "Push_Left_Surface", "Push_Right",       "Push_Right_Surface",     "Surface",
    "Surface_Dive_Pistol", "Surface_Pistol", "SurfaceDive",      "Swim_Transition",        "Swim_Underwater_Pistol",
    "TreadWater",       "Treadwater Transition", "Treadwater_Pistol", "Underwater_Graph",   "Underwater_Idle",
    "UW_Push_Backwards", "UW_Push_Forwards", "UW_Push_Left",     "UW_Push_Right",          "UW_Target_Idle",
};

void ConfigureRungSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target, bool down, int32_t mode, bool wide) {
    m.mode = uint8_t(mode);
    m.offset = down ? V4(0, 0, 0) : V4(0, 0, 1.6f);
    m.axis = down ? V4(0, 0, -1) : V4(0, 0, 1);
    m.setTarget(target);
    m.requiredProperties.push_back(112);
    m.maxAngle = 2.3561945f;
    m.directionMode = 0;
    const float d = wide ? 0.75f : 0.25f;
    if (down) {
        m.boxMin = V4(-0.25f, -0.05f + d, -0.65f);
        m.boxMax = V4(0.25f, 0.45f + d, -0.15f);
    } else {
        m.boxMin = V4(-0.25f, -0.05f + d, 2.15f);
        m.boxMax = V4(0.25f, 0.45f + d, 2.65f);
    }
}

TraversalSetupCount InjectLadderModifiers(CharacterController& c) {
    TraversalSetupCount n;
    InjectGrabIdleWaterForce(c, n);
    InjectLadderApproach(c, n);
    InjectLadderGrabIdle(c, n);
    InjectLadderRungs(c, n);
    InjectLadderClimbPredicates(c, n);
    InjectGrabStateLandPredicates(c, n);
    InjectLadderDescentPredicates(c, n);
    InjectLadderIdleAlign(c, n);
    InjectLadderStateModifiers(c, n);
    ConsolePrint("Ladders: set-up: %d pairs served, %d missing\n", int(n.served), int(n.missing));
    return n;
}

namespace {
void LadderHook(CharacterController& c) { InjectLadderModifiers(c); }
}  // namespace

int InstallLadderSetup() {
    g_CharacterBehaviourHooks.ladderSetUp = LadderHook;
    return 1;
}
