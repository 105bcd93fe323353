#include "climb/climb_states.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "climb/climb_graph.h"
#include "climb/climb_probes.h"
#include "climb/ledge_catch.h"
#include "hkAbi/callback_modifiers.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/spring_modifier.h"
#include "hkAbi/water_modifiers.h"
#include "hkAbi/node_vectors.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_body.h"

float ClimbVar(const BhvContext& context, int32_t number) {
    return hkABIBehavUtils::getVariableFloat(number - 1, context);
}
int32_t ClimbVarInt(const BhvContext& context, int32_t number) {
    return hkABIBehavUtils::getVariableInt(number - 1, context);
}
void SetClimbVar(const BhvContext& context, int32_t number, float value) {
    hkABIBehavUtils::setVariableFloat(number - 1, context, value);
}
void SetClimbVarInt(const BhvContext& context, int32_t number, int32_t value) {
    hkABIBehavUtils::setVariableInt(number - 1, context, value);
}
bool HasClimbVar(const BhvContext& context, int32_t number) { return hkABIBehavUtils::hasVariable(number - 1, context); }

void InjectCounted(CharacterController& controller, const char* graph, const char* state, BhvModifier* modifier,
                   TraversalSetupCount& count) {
    if (hkABIBehavUtils::findStateId(&controller, graph, state) < 0) {
        count.Miss(graph, state);
        return;
    }
    hkABIBehavUtils::injectModifier(&controller, graph, state, modifier);
    count.Serve(graph, state);
}

namespace {

using Pair = std::pair<const char*, const char*>;

void ClearLatched(const BhvContext& c, int32_t bit) { hkABIBehavUtils::setControlBit(c, bit, false, true); }
void SetLatched(const BhvContext& c, int32_t bit) { hkABIBehavUtils::setControlBit(c, bit, true, true); }

// Ends the climb move: bit 6 off and bit 12 on, both latched.
void EndMove(const BhvContext& c) {
    ClearLatched(c, 6);
    SetLatched(c, 12);
}

bool StateIn(int32_t s, std::initializer_list<int32_t> set) {
    for (int32_t v : set)
        if (v == s) return true;
    return false;
}

void ClimbStateStep(const hkABISetBehaviorInfoModifier* m, const BhvContext& c) {
    hkABIBehavUtils::setControlBit(c, 6, true, false);
    if (HasClimbVar(c, 87)) {
        const int32_t s = ClimbVarInt(c, 87);
        if (StateIn(s, {211, 212, 213, 218})) {
            if (ClimbVar(c, 114) < 0.0f) {
                ClearLatched(c, 8);
                EndMove(c);
            } else if (ClimbVar(c, 133) > 0.95f && m->timeSinceActivate < 0.8f) {
                EndMove(c);
            }
        } else if (StateIn(s, {251, 255})) {
            if (ClimbVar(c, 116) < 0.0f) {
                EndMove(c);
                SetLatched(c, 24);
            }
        } else if (StateIn(s, {261, 262})) {
            if (ClimbVar(c, 117) < 0.0f) {
                EndMove(c);
                SetLatched(c, 24);
            }
        } else if (StateIn(s, {265, 266, 267, 268, 277, 278, 279, 280})) {
            if (ClimbVar(c, 115) < 0.0f) {
                ClearLatched(c, 6);
                ClearLatched(c, 2);
                SetLatched(c, 12);
                SetLatched(c, 24);
            }
        } else if (StateIn(s, {311, 312})) {
            EndMove(c);
            SetLatched(c, 24);
        }
    }
    SetClimbVar(c, 38, 0.0f);
}

void SettleWithLeapTest(hkABISetBehaviorInfoModifier* m, const BhvContext& c) { ClimbSettleCallBack(m, c, true); }
void SettleWithLeapTestModify(hkABISetBehaviorInfoModifier* m, const BhvContext& c, BhvGeneratorOutput&) {
    ClimbSettleCallBack(m, c, true);
}
void SettleWithoutLeapTest(hkABISetBehaviorInfoModifier* m, const BhvContext& c) { ClimbSettleCallBack(m, c, false); }
void SettleWithoutLeapTestModify(hkABISetBehaviorInfoModifier* m, const BhvContext& c, BhvGeneratorOutput&) {
    ClimbSettleCallBack(m, c, false);
}
template <int32_t Variable>
void LeapCancel(hkABISetBehaviorInfoModifier*, const BhvContext& c) {
    LeapCancelCallBack(c, Variable);
}
template <int32_t Variable>
void LeapCancelModify(hkABISetBehaviorInfoModifier*, const BhvContext& c, BhvGeneratorOutput&) {
    LeapCancelCallBack(c, Variable);
}

struct Action {
    int32_t bit;
    bool set;
    bool latch;
};

BhvRef<hkABISetBehaviorInfoModifier> MakeInfo(const char* name, std::initializer_list<Action> actions,
                                               hkABISetBehaviorInfoModifier::LifeCallback activate,
                                               hkABISetBehaviorInfoModifier::ModifyCallback modify) {
    BhvRef<hkABISetBehaviorInfoModifier> m = BhvMake<hkABISetBehaviorInfoModifier>();
    m->name = name;
    m->windowStart = -1.0f;
    m->windowEnd = 1e23f;
    for (const Action& a : actions) m->addControlBitAction(a.bit, a.set, a.latch);
    m->activateCallback = activate;
    m->modifyCallback = modify;
    return m;
}

void InjectAll(CharacterController& c, const std::vector<Pair>& pairs, BhvModifier* m, TraversalSetupCount& n) {
    // A full-width index: a list longer than 255 pairs is walked to its end.
    for (size_t i = 0; i < pairs.size(); ++i) InjectCounted(c, pairs[i].first, pairs[i].second, m, n);
}

std::vector<Pair> Cross(const char* graph, std::initializer_list<const char*> states) {
    std::vector<Pair> v;
    for (const char* s : states) v.emplace_back(graph, s);
    return v;
}

std::vector<Pair> ClimbStateList() {
    std::vector<Pair> l = Cross(
        kClimb, {"Climb_State", "Climb_Sneak", "Climb_Idle", "Climb_Pullup", "Cat_Climb", "Cat_Left", "Cat_Right",
                 "Swim_Cat_Climb", "Cat_Left_Internal_Corner", "Cat_Right_Internal_Corner", "Cat_Left_External_Corner",
                 "Cat_Right_External_Corner", "Cat_Backwards", "Cat_Gapleap_Left", "Cat_Gapleap_Right",
                 "Cat_Gapleap_Idle_Left", "Cat_Gapleap_Idle_Right", "Cat_Gapleap_R_Transition",
                 "Cat_Gapleap_L_Transition", "Cat_Gapleap_Left_Fail", "Cat_Gapleap_Right_Fail",
                 "Cat_Gapleap_Left_Ladder", "Cat_Gapleap_Right_Ladder", "Cat_Ladder_Fixup", "Cat_Climb_Fail",
                 "Cat_LookUp_Idle", "Cat_Lookup_Transition", "Climb_Pullup_Sneak", "Cat_Gapleap_Forwards",
                 "Cat_Gapleap_Forwards_Ladder", "Dangle_Turn_180", "Climb_Cat_Low"});
    const std::vector<Pair> pistol = Cross(
        kClimbPistol,
        {"Climb_State_Pistol", "Climb_Sneak_Pistol", "Climb_Idle_Pistol", "Climb_Pullup_Pistol",
         "Climb_Pullup_Sneak_Pistol", "Cat_Climb_Pistol", "Cat_Left_Pistol", "Cat_Right_Pistol",
         "Swim_Cat_Climb_Pistol", "Cat_Left_Internal_Corner_Pistol", "Cat_Right_Internal_Corner_Pistol",
         "Cat_Left_External_Corner_Pistol", "Cat_Right_External_Corner_Pistol", "Cat_Backwards_Pistol",
         "Cat_Gapleap_Left_Pistol", "Cat_Gapleap_Right_Pistol", "Cat_Gapleap_Idle_Left_Pistol",
         "Cat_Gapleap_Idle_Right_Pistol", "Cat_Gapleap_R_Transition_Pistol", "Cat_Gapleap_L_Transition_Pistol",
         "Cat_Gapleap_Left_Fail_Pistol", "Cat_Gapleap_Right_Fail_Pistol", "Cat_Gapleap_Left_Ladder_Pistol",
         "Cat_Gapleap_Right_Ladder_Pistol", "Cat_Ladder_Fixup_Pistol", "Cat_Climb_Fail_Pistol",
         "Cat_LookUp_Idle_Pistol", "Cat_Lookup_Transition_Pistol", "Cat_Gapleap_Forwards_Pistol",
         "Cat_Gapleap_Forwards_Pistol_Ladder", "Dangle_Turn_180_Pistol", "Climb_Cat_Low_Pistol"});
    l.insert(l.end(), pistol.begin(), pistol.end());
    l.emplace_back(kClimb, "Climb_Target");
    const std::vector<Pair> main =
        Cross(kMain, {"Grab_Front_Sense", "Grab_Front", "Grab_Front_Sense_Pistol", "Grab_Front_Pistol", "Jump_Grab",
                      "Jump_Grab_Pistol", "Cat_Ladder_Transition", "Cat_Ladder_Transition_Pistol", "Teeter_Jog",
                      "Teeter_Jog_Pistol", "Vault", "Vault_Pistol"});
    l.insert(l.end(), main.begin(), main.end());
    return l;
}

// Every state of the graph whose name begins with the prefix (bytes, case-sensitive). The group
// counts as one pair "PREFIX..." asked for; a graph without a state of that beginning misses it.
void InjectByPrefix(CharacterController& c, const char* graph, const char* prefix, BhvModifier* m,
                    TraversalSetupCount& n) {
    const std::string group = std::string(prefix) + "...";
    BhvStateMachine* machine = hkABIBehavUtils::findStateMachine(graph, &c);
    if (!machine) {
        n.Miss(graph, group.c_str());
        return;
    }
    const size_t len = std::strlen(prefix);
    int32_t matched = 0;
    for (size_t i = 0; i < machine->states.size(); ++i) {
        const std::string& name = machine->states[i].name;
        if (name.size() < len || std::memcmp(name.data(), prefix, len) != 0) continue;
        hkABIBehavUtils::injectModifier(&c, graph, name.c_str(), m);
        ++matched;
    }
    if (matched == 0) {
        n.Miss(graph, group.c_str());
        return;
    }
    n.served += matched;
    n.asked.emplace_back(graph, group);
}

}  // namespace

void ClimbStateCallBack(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context) {
    ClimbStateStep(modifier, context);
}
void ClimbStateModifyCallBack(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context,
                              BhvGeneratorOutput&) {
    ClimbStateStep(modifier, context);
}

void ClimbSettleCallBack(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context, bool leapTest) {
    ClimbStateStep(modifier, context);
    const float v114 = ClimbVar(context, 114);
    const float t = modifier->timeSinceActivate;
    const float v92 = ClimbVar(context, 92);
    if (t > 0.75f && v92 < 0.025f && (!leapTest || v114 < 2.0f)) ClearLatched(context, 6);
}

void LeapCancelCallBack(const BhvContext& context, int32_t variable) {
    if (!HasClimbVar(context, variable) || !(ClimbVar(context, variable) < 0.0f)) return;
    ClearLatched(context, 6);
    ClearLatched(context, 2);
    ClearLatched(context, 3);
}

void PullupExitCallBack(hkABISetBehaviorInfoModifier*, const BhvContext& context) {
    SetClimbVar(context, 133, 0.0f);
    if (g_LastLedgeCatch.caught > 0 && !g_LastLedgeCatch.climbUp) g_LastLedgeCatch.pulledUp = true;
}

void ClimbIdleEnterCallBack(hkABICallBackModifier*, const BhvContext& context) {
    SetClimbVar(context, 147, 1.3f);
    if (HasClimbVar(context, 115)) SetClimbVar(context, 115, 0.0f);
}

void ClimbIdleSpringKickCallBack(hkABISpringSystemModifier*, const BhvContext& context) {
    const float b = hkABIBehavUtils::randomRange(25.0f, 35.0f);  // 25 + 10 r
    Vec4 v{0, 0, 0, 0};
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(context, false);
    if (map && map->pelvis >= 0)
        if (const PhysRigidBody* pelvis = hkABIBehavUtils::getRagdollBody(context, map->pelvis))
            v = hkabi::V4(pelvis->GetLinearVelocity());
    SetClimbVar(context, 93, v.x * b);
    SetClimbVar(context, 94, v.y * b);
    SetClimbVar(context, 95, ClimbVar(context, 92) * b);
}

void ClimbIdleSpringGateCallBack(bool& enabled, hkABISpringSystemModifier* m, const BhvContext& context,
                                 BhvGeneratorOutput&) {
    const auto len = [](const Vec4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
    if (len(m->velocity) < 1e-6f && len(m->springPosition) < 1e-6f && ClimbVarInt(context, 73) > 0) {
        enabled = false;
        return;
    }
    const float d = 6.0f - 5.0f * ClimbVar(context, 133);
    m->dampingPositive = Vec4{d, d, d, m->dampingPositive.w};
    m->dampingNegative = Vec4{d, d, d, m->dampingNegative.w};
    if (ClimbVar(context, 63) > 0.8f)
        for (int32_t n : {93, 94, 95}) SetClimbVar(context, n, 0.0f);
    enabled = true;
}

void ClimbIdleSpringCallBack(hkABISpringSystemModifier* m, const BhvContext& context, BhvGeneratorOutput& output,
                             Vec4& force) {
    const float v63 = ClimbVar(context, 63);
    if (v63 != 0.0f && FreeHangProbe(output, context) == 1.0f) {
        const float lo = m->springMin.x, hi = m->springMax.x;
        float u = hi != lo ? (m->springPosition.x - lo) / (hi - lo) : 0.0f;
        u = u < 0.0f ? 0.0f : u > 1.0f ? 1.0f : u;
        if (std::fabs(u - 0.5f) > 0.175f) force.x = force.y = 0.0f;
        if (v63 > 0.8f) force.x += m->velocity.x > 0.0f ? 4.0f : -4.0f;
        force.x *= std::cos((2.0f * u - 1.0f) * 3.14159265f / 2.0f);
    }
    m->outputMin.x = -0.5f;
    m->outputMax.x = 1.5f;
}

TraversalSetupCount InjectClimbStateModifiers(CharacterController& c) {
    TraversalSetupCount n;
    const auto group = [&](const char* name, const std::vector<Pair>& pairs, std::initializer_list<Action> actions,
                           hkABISetBehaviorInfoModifier::LifeCallback activate,
                           hkABISetBehaviorInfoModifier::ModifyCallback modify) {
        BhvRef<hkABISetBehaviorInfoModifier> m = MakeInfo(name, actions, activate, modify);
        InjectAll(c, pairs, m.Get(), n);
    };
    group("ClimbState", ClimbStateList(), {{8, true, false}}, ClimbStateCallBack, ClimbStateModifyCallBack);
    group("ClimbLadderState",
          Cross(kMain, {"Jump_Ladder", "Jump_Ladder_Pistol", "Grab_Ladder_Sense", "Grab_Ladder_Sense_Pistol",
                        "Grab_Ladder", "Grab_Ladder_Pistol", "Grab_Ladder_Fixup", "Grab_Ladder_Fixup_Pistol"}),
          {{9, true, false}}, ClimbStateCallBack, ClimbStateModifyCallBack);
    group("ClimbSettle",
          {{kClimb, "Climb_State"}, {kClimb, "Climb_Sneak"}, {kClimbPistol, "Climb_State_Pistol"},
           {kClimbPistol, "Climb_Sneak_Pistol"}},
          {{8, true, false}}, SettleWithLeapTest, SettleWithLeapTestModify);
    group("ClimbPullupSettle",
          {{kClimb, "Climb_Pullup"}, {kClimb, "Climb_Pullup_Sneak"}, {kClimbPistol, "Climb_Pullup_Pistol"},
           {kClimbPistol, "Climb_Pullup_Sneak_Pistol"}},
          {{8, true, false}}, SettleWithoutLeapTest, SettleWithoutLeapTestModify);
    group("BackLeapCancel", {{"BehaviorGraph39", "Cat_Backwards_Leap"}, {"BehaviorGraph40", "Cat_Backwards_Leap_Pistol"}},
          {}, LeapCancel<116>, LeapCancelModify<116>);
    group("ForwardLeapCancel",
          {{kClimb, "Cat_Gapleap_Forwards"}, {kClimbPistol, "Cat_Gapleap_Forwards_Pistol"}}, {}, LeapCancel<117>,
          LeapCancelModify<117>);
    std::vector<Pair> side =
        Cross(kClimb, {"Cat_Gapleap_Left", "Cat_Gapleap_Right", "Cat_Gapleap_Left_Fail", "Cat_Gapleap_Right_Fail"});
    for (const Pair& p :
         Cross(kClimbPistol, {"Cat_Gapleap_Left_Pistol", "Cat_Gapleap_Right_Pistol", "Cat_Gapleap_Left_Fail_Pistol",
                              "Cat_Gapleap_Right_Fail_Pistol"}))
        side.push_back(p);
    group("SideLeapCancel", side, {}, LeapCancel<115>, LeapCancelModify<115>);
    group("FallBits", {{kMain, "Fall"}, {kMain, "Fall_Pistol"}}, {{6, false, true}, {25, true, false}}, nullptr,
          nullptr);
    group("PushoffBits",
          {{kClimb, "Cat_Pushoff"}, {kClimbPistol, "Cat_Pushoff_Pistol"}, {kMain, "Into_Controlled_Fall"},
           {kMain, "Into_Controlled_Fall_Pistol"}},
          {{24, true, false}}, nullptr, nullptr);
    {
        BhvRef<hkABISetBehaviorInfoModifier> land = MakeInfo("LandBits", {{26, true, false}}, nullptr, nullptr);
        InjectByPrefix(c, kMain, "Land", land.Get(), n);
    }
    {
        // One modifier for both graphs; its reference is dropped once, after both.
        BhvRef<hkABISetBehaviorInfoModifier> pullup = MakeInfo("PullupBits", {{28, true, false}}, nullptr, nullptr);
        InjectByPrefix(c, kClimb, "Climb_Pullup", pullup.Get(), n);
        InjectByPrefix(c, kClimbPistol, "Climb_Pullup", pullup.Get(), n);
    }
    group("DismountBits",
          {{kClimb, "Cat_Pushoff"}, {kClimbPistol, "Cat_Pushoff_Pistol"}, {kClimb, "Cat_Water_Dismount"},
           {kClimbPistol, "Cat_Water_Dismount_Pistol"}},
          {{29, true, false}}, nullptr, nullptr);
    return n;
}

TraversalSetupCount InjectClimbPullupModifier(CharacterController& c) {
    TraversalSetupCount n;
    BhvRef<hkABISetBehaviorInfoModifier> m = MakeInfo("ClimbPullupExit", {}, nullptr, nullptr);
    m->deactivateCallback = PullupExitCallBack;
    InjectAll(c,
              {{kClimb, "Climb_Pullup"}, {kClimbPistol, "Climb_Pullup_Pistol"},
               {kClimbPistol, "Climb_Pullup_Sneak_Pistol"}},
              m.Get(), n);
    return n;
}

TraversalSetupCount InjectClimbIdleCallback(CharacterController& c) {
    TraversalSetupCount n;
    BhvRef<hkABICallBackModifier> m = BhvMake<hkABICallBackModifier>();
    m->name = "ClimbIdleEnter";
    m->activateCallback = ClimbIdleEnterCallBack;
    InjectAll(c, {{kClimb, "Climb_Idle"}, {kClimbPistol, "Climb_Idle_Pistol"}}, m.Get(), n);
    return n;
}

TraversalSetupCount InjectClimbIdleSpring(CharacterController& c) {
    TraversalSetupCount n;
    BhvRef<hkABISpringSystemModifier> m = BhvMake<hkABISpringSystemModifier>();
    m->name = "ClimbIdleSpring";
    m->stiffnessPositive = Vec4{12, 8, 10, 0};
    m->stiffnessNegative = Vec4{12, 8, 10, 0};
    m->useClimbLimits = 1;
    m->pendulumMode = 1;
    m->activateCallback = ClimbIdleSpringKickCallBack;
    m->enableCallback = ClimbIdleSpringGateCallBack;
    m->forceCallback = ClimbIdleSpringCallBack;
    InjectAll(c, {{kClimb, "Climb_Idle"}, {kClimbPistol, "Climb_Idle_Pistol"}}, m.Get(), n);
    return n;
}

TraversalSetupCount InjectClimbIdleWaterForceCounted(CharacterController& c) {
    TraversalSetupCount n;
    for (const Pair& p : std::vector<Pair>{{kClimb, "Climb_Idle"}, {kClimbPistol, "Climb_Idle_Pistol"}})
        if (hkABIBehavUtils::findStateId(&c, p.first, p.second) >= 0) n.Serve(p.first, p.second);
        else n.Miss(p.first, p.second);
    InjectClimbIdleWaterForce(c);
    return n;
}
