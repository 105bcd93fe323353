#include "climb/teeter_setup.h"

#include <vector>

#include "app/core/console.h"
#include "character/behaviour_node_hooks.h"
#include "character/character_controller.h"
#include "climb/climb_graph.h"
#include "climb/teeter.h"
#include "hkAbi/callback_modifiers.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/sense_modifiers.h"

using namespace hkabi;

namespace {

void InjectMain(CharacterController& c, std::initializer_list<const char*> states, BhvModifier* m,
                TraversalSetupCount& n) {
    for (const char* state : states) InjectCounted(c, kMain, state, m, n);
}

BhvRef<hkABIRBSenseModifier> Sensor(const char* name) {
    BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
    m->name = name;
    return m;
}

const std::initializer_list<const char*> kWalkStates = {"Teeter_Walk_Main", "Teeter_Jog_Main",
                                                        "Teeter_Walk_Main_Pistol"};

void InjectTeeterWalkSensing(CharacterController& c, hkABICustomTarget* t, TraversalSetupCount& n) {
    {
        BhvRef<hkABIRBSenseModifier> m = Sensor("TeeterWalkEdge");
        ConfigureTeeterEdgeSensor(*m, t);
        m->senseRange = 10.0f;
        m->acceptCallback = TeeterWalkAcceptCallBack;
        m->sensedCallback = ToEdgeTeeterCallBackWalk;
        m->boxMin = V4(-0.5f, -0.65f, -0.25f);
        m->boxMax = V4(0.5f, 0.1f, 0.25f);
        m->offset = V4(-0.4f, 0, 0);
        InjectMain(c,
                   {"Walk_Graph", "Strafe", "Sneak_Walk", "Sneak_Turn_Right_180", "Sneak_Turn_Left_180",
                    "Sneak_Idle_180_Right", "Sneak_Idle_180_Left", "Target_Pistol_Graph", "Sneak_Draw_Pistol_Direct",
                    "Sneak_Holster_Part1", "Sneak_Holster_Part2"},
                   m.Get(), n);
    }
    {
        BhvRef<hkABIRBSenseModifier> m = Sensor("TeeterEntry");
        ConfigureTeeterEntrySensor(*m, t);
        m->sensedCallback = ToBalanceTeeterCallBack;
        InjectMain(c,
                   {"Idle_Graph", "Walk_Graph", "Jog_Graph", "Sneak_Walk", "Sneak_Turn_Right_180",
                    "Sneak_Turn_Left_180", "Sneak_Idle_180_Right", "Sneak_Idle_180_Left", "Strafe"},
                   m.Get(), n);
        InjectCounted(c, "BehaviorGraph31", "Climb_Pullup", m.Get(), n);
        InjectCounted(c, "BehaviorGraph32", "Climb_Pullup_Pistol", m.Get(), n);
    }
    {
        BhvRef<hkABIRBSenseModifier> m = Sensor("TeeterEntryLanding");
        ConfigureTeeterEntrySensor(*m, t);
        m->sensedCallback = ToBalanceTeeterCallBack;
        m->boxMin.y = -0.65f;
        InjectMain(c,
                   {"Land", "Land_Pistol", "Land_Roll", "Land_Roll_Pistol", "Land_Stealth", "Land_Roll_Stealth",
                    "Land_Pistol_Stealth", "Land_Roll_Pistol_Stealth"},
                   m.Get(), n);
    }
    {
        BhvRef<hkABIRBPositionCharModifier> w1 = MakeSingleTargetPositioner("TeeterW1", t, V4(kFree, -0.1f, kFree), 0.3f);
        w1->flipTargetAxis = true;
        InjectMain(c, {"Teeter", "Teeter_Pistol"}, w1.Get(), n);
    }
    BhvRef<hkABIRBPositionCharModifier> w2 = MakeSingleTargetPositioner("TeeterW2", t, V4(kFree, -0.025f, 0), 0.25f);
    w2->flipTargetAxis = true;
    w2->onTargetTaken = TeeterEdgeAlignCallBack;
    InjectMain(c, kWalkStates, w2.Get(), n);
    BhvRef<hkABIRBPositionCharModifier> w3 = MakeSingleTargetPositioner("TeeterW3", t, V4(kFree, -0.025f, kFree), 0.25f);
    w3->flipTargetAxis = true;
    w3->onTargetTaken = TeeterEdgeAlignCallBack;
    w3->startDelay = 0.25f;
    InjectMain(c, kWalkStates, w3.Get(), n);
}

void InjectTeeterJogSensing(CharacterController& c, hkABICustomTarget* t, TraversalSetupCount& n) {
    {
        BhvRef<hkABIRBSenseModifier> m = Sensor("TeeterJogEdge");
        ConfigureTeeterEdgeSensor(*m, t);
        m->senseRange = 10.0f;
        m->acceptCallback = TeeterJogAcceptCallBack;
        m->sensedCallback = ToEdgeTeeterCallBackJog;
        m->boxMin = V4(-0.5f, -1.05f, -0.25f);
        m->boxMax = V4(0.5f, -0.3f, 0.25f);
        m->offset = V4(-0.8f, 0, 0);
        InjectMain(c, {"Jog_Graph", "Strafe", "Sprint", "Water_Power_Idle", "Water_Power_Turn", "Target_Pistol_Graph"},
                   m.Get(), n);
    }
    const std::initializer_list<const char*> jog = {"Teeter_Jog", "Teeter_Jog_Pistol"};
    BhvRef<hkABIRBPositionCharModifier> j1 = MakeSingleTargetPositioner("TeeterJ1", t, V4(0, -0.25f, kFree), 0.2f);
    j1->flipTargetAxis = true;
    InjectMain(c, jog, j1.Get(), n);
    BhvRef<hkABIRBPositionCharModifier> j2 = MakeSingleTargetPositioner("TeeterJ2", t, V4(kFree, -0.25f, kFree), 0.1f);
    j2->yawOffset = kFree;
    j2->startDelay = 0.5f;
    InjectMain(c, jog, j2.Get(), n);
    BhvRef<hkABIRBPositionCharModifier> j3 = MakeSingleTargetPositioner("TeeterJ3", t, V4(kFree, -0.525f, -1.125f), 0.1f);
    j3->startDelay = 1.0f;
    InjectMain(c, jog, j3.Get(), n);
}

void InjectTeeterBalanceModifiers(CharacterController& c, TraversalSetupCount& n) {
    BhvRef<hkABICustomTarget> balanceTarget = BhvMake<hkABICustomTarget>();
    const std::initializer_list<const char*> walk = {"Teeter_Walk_Main", "Teeter_Walk_Main_Pistol"};
    {
        BhvRef<hkABIRBSenseModifier> m = Sensor("TeeterBalance");
        ConfigureTeeterBalanceSensor(*m, balanceTarget.Get());
        InjectMain(c, walk, m.Get(), n);
    }
    {
        BhvRef<hkABIRBPositionCharModifier> b =
            MakeSingleTargetPositioner("TeeterB", balanceTarget.Get(), V4(kFree, -0.025f, kFree), 1000000.0f);
        b->startDelay = 0.5f;
        b->flipTargetAxis = true;
        b->continuous = true;
        b->maxStepDistance = 0.025f;
        b->onTargetTaken = TeeterEdgeAlignCallBack;
        InjectMain(c, kWalkStates, b.Get(), n);
    }
    {
        BhvRef<hkABISetBehaviorInfoModifier> m = BhvMake<hkABISetBehaviorInfoModifier>();
        m->name = "TeeterReleaseBits";
        m->activateCallback = TeeterReleaseBitsCallBack;
        m->modifyCallback = TeeterReleaseBitsModify;
        InjectMain(c, kWalkStates, m.Get(), n);
    }
    BhvRef<hkABICustomTarget> pullUpTarget = BhvMake<hkABICustomTarget>();
    for (bool left : {true, false}) {
        BhvRef<hkABIRBSenseModifier> m = Sensor(left ? "TeeterPullUpL" : "TeeterPullUpR");
        ConfigureTeeterPullUpSensor(*m, pullUpTarget.Get(), left);
        InjectMain(c, walk, m.Get(), n);
    }
    const std::initializer_list<const char*> fall = {"Teeter_Fall", "Teeter_Fall_Pistol"};
    BhvRef<hkABIRBPositionCharModifier> f1 = MakeSingleTargetPositioner("TeeterF1", pullUpTarget.Get(), V4(kFree, 0.425f, kFree), 0.3f);
    f1->yawOffset = kFree;
    f1->flipTargetAxis = true;
    InjectMain(c, fall, f1.Get(), n);
    BhvRef<hkABIRBPositionCharModifier> f2 =
        MakeSingleTargetPositioner("TeeterF2", pullUpTarget.Get(), V4(kFree, -0.525f, -1.115f), 0.1f);
    f2->startDelay = 0.5f;
    InjectMain(c, fall, f2.Get(), n);
}

}  // namespace

void ConfigureTeeterEntrySensor(hkABIRBSenseModifier& m, hkABICustomTarget* target) {
    m.offset = V4(0, 0, 0);
    m.setTarget(target);
    m.senseRange = 10.0f;
    m.requiredProperties = {128};
    m.minTiltAngle = kPi / 2.0f;
    m.boxMin = V4(-0.6f, 0.0f, -0.25f);
    m.boxMax = V4(0.6f, 0.65f, 0.25f);
    m.maxAngle = kPi;
    m.allowProperty111 = false;
}

void ConfigureTeeterEdgeSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target) {
    m.offset = V4(0, 0, 0);
    m.setTarget(target);
    m.senseRange = 0.4f;
    m.requiredProperties = {102};
    m.minTiltAngle = 2.094395f;
    m.maxAngle = kPi;
    m.allowProperty111 = false;
    m.copiedProperties = {132, 133};
}

void ConfigureTeeterBalanceSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target) {
    m.offset = V4(0, 0, 0);
    m.mode = kBoneRelTargetNoDirection;
    m.setTarget(target);
    m.requiredProperties = {128, 129};
    m.senseRange = 10.0f;
    m.boxMin = V4(-0.2f, 0.0f, -0.25f);
    m.boxMax = V4(0.2f, 0.65f, 0.25f);
    m.allowProperty111 = false;
    m.minTiltAngle = kPi / 4.0f;
    m.maxTiltAngle = 3.0f * kPi / 4.0f;
    m.windowStart = 0.5f;
    m.copiedProperties = {129};
    m.sensedCallback = TeeterBalanceCallBack;
    m.notSensedCallback = TeeterNoBalanceCallBack;
}

void ConfigureTeeterPullUpSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target, bool side) {
    m.offset = V4(0, 0, 0);
    m.setTarget(target);
    m.senseRange = 2.0f;
    m.requiredProperties = {102};
    m.maxTiltAngle = 1.58825f;
    m.minTiltAngle = 1.553343f;
    m.boxMin = side ? V4(-0.5f, -0.5f, -0.25f) : V4(0.0f, -0.5f, -0.25f);
    m.boxMax = side ? V4(0.0f, 0.5f, 0.25f) : V4(0.5f, 0.5f, 0.25f);
    m.maxAngle = 1.553343f;
    m.allowProperty111 = false;
    m.windowStart = 0.75f;
    m.mode = kBoneRelTargetFixedAxis;
    m.axis = side ? V4(-1, 0, 0) : V4(1, 0, 0);
    m.copiedProperties = {129};
    m.sensedCallback = TeeterPullUpCallBack;
    m.notSensedCallback = TeeterNoPullUpCallBack;
}

TraversalSetupCount SetupTeeterModifiers(CharacterController& c) {
    TraversalSetupCount n;
    BhvRef<hkABICustomTarget> teeterTarget = BhvMake<hkABICustomTarget>();
    InjectTeeterWalkSensing(c, teeterTarget.Get(), n);
    InjectTeeterJogSensing(c, teeterTarget.Get(), n);
    InjectTeeterBalanceModifiers(c, n);
    return n;
}

TraversalSetupCount InjectTeeterStartCallback(CharacterController& c) {
    TraversalSetupCount n;
    BhvRef<hkABICallBackModifier> m = BhvMake<hkABICallBackModifier>();
    m->name = "TeeterStart";
    m->modifyCallback = TeeterStartCallBack;
    InjectMain(c, {"Teeter", "Teeter_Pistol"}, m.Get(), n);
    return n;
}

TraversalSetupCount InjectTeeterExitModifier(CharacterController& c) {
    TraversalSetupCount n;
    BhvRef<hkABISetBehaviorInfoModifier> m = BhvMake<hkABISetBehaviorInfoModifier>();
    m->name = "TeeterExit";
    m->addControlBitAction(22, true, false);
    m->addControlBitAction(6, true, false);
    m->activateCallback = TeeterExitCheckCallBack;
    m->modifyCallback = TeeterExitCheckModify;
    InjectMain(c, {"Teeter", "Teeter_Jog", "Teeter_Pistol", "Teeter_Jog_Pistol", "Teeter_Fall", "Teeter_Fall_Pistol"},
               m.Get(), n);
    return n;
}

TraversalSetupCount InjectTeeterStateBits(CharacterController& c) {
    TraversalSetupCount n;
    BhvRef<hkABISetBehaviorInfoModifier> m = BhvMake<hkABISetBehaviorInfoModifier>();
    m->name = "TeeterStateBits";
    m->addControlBitAction(22, true, false);
    m->addControlBitAction(4, true, false);
    InjectMain(c,
               {"Teeter_Walk_Main", "Teeter_Walk_Main_Pistol", "Teeter_Jog_Main", "Idle_Teeter", "Teeter_Fall",
                "Teeter_Fall_Pistol", "Teeter_Turn180", "Teeter_Turn180_Pistol"},
               m.Get(), n);
    return n;
}

TraversalSetupCount SetupPlayerTeeter(CharacterController& c) {
    TraversalSetupCount n;
    n.Add(SetupTeeterModifiers(c));
    n.Add(InjectTeeterStartCallback(c));
    n.Add(InjectTeeterExitModifier(c));
    n.Add(InjectTeeterStateBits(c));
    ConsolePrint("Teeter: set-up: %d pairs served, %d missing\n", int(n.served), int(n.missing));
    return n;
}

namespace {
void TeeterHook(CharacterController& c) { SetupPlayerTeeter(c); }
}  // namespace

int InstallTeeterSetup() {
    g_CharacterBehaviourHooks.teeterSetUp = TeeterHook;
    return 1;
}
