#include "climb/ladder_callbacks.h"

#include <cmath>

#include "app/core/console.h"
#include "character/body_part_map.h"
#include "climb/climb_nodes.h"
#include "climb/climb_probes.h"
#include "climb/climb_states.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/callback_modifiers.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "platform/physics/phys_body.h"

using namespace hkabi;

LadderUseRecord g_LadderUse;

namespace {

constexpr uint32_t kLadderProbeLayer = 29;
constexpr int32_t kRung = 112;
constexpr int32_t kHandle = 113;

bool TargetValid(const hkABISenseBaseModifier* s) { return s && s->senseTarget && s->senseTarget->IsValid(); }

bool Held(const hkABISenseBaseModifier* s) { return s->holdMode == hkABISenseBaseModifier::kHoldReportSensed; }

// The target's stored position and axis, both checked under the callback's tags.
bool TargetVectors(const hkABICustomTarget& t, const char* positionTag, const char* normalTag, Vec4& p, Vec4& n) {
    p = t.getPosition(false);
    n = t.getAxis(false);
    if (!hkABIBehavUtils::checkVector(p, positionTag, false)) return false;
    return hkABIBehavUtils::checkVector(n, normalTag, false);
}

Vec4 CharacterPosition(const BhvContext& c, const BhvGeneratorOutput& o) {
    const BhvQsTransform t = hkABIBehavUtils::getWorldFromModel(c, o);
    return V4(t.translation.x, t.translation.y, t.translation.z);
}

// The body and hand room of a grab from the ground or the water (the body toward +n).
bool GrabRoom(const BhvContext& c, const BhvGeneratorOutput& o, const Vec4& p, const Vec4& n) {
    const float weights[5] = {0.5f, -0.75f, 0.5f, 0.0f, 0.5f};
    if (!TestLedgeBodyRoom(c, o, CharacterPosition(c, o), p, n, weights)) return false;
    return TestLedgeHandRoom(c, p, n, 0.0f, -1.35f);
}

bool BitOf(uint32_t mask, int32_t bone) { return bone >= 0 && ((mask >> (uint32_t(bone) % 32u)) & 1u) != 0; }

}  // namespace

void ToLadderUpDown(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, int32_t e) {
    if (!TargetValid(s)) return;
    Vec4 p, n;
    if (!TargetVectors(*s->senseTarget, "ToLadderUpDown - vTarget", "ToLadderUpDown - vNorm", p, n)) return;
    if (e == 72 || e == 180 || e == 181) {
        // Anything in the way of the body at the rung keeps the character where it is.
        if (hkABIBehavUtils::probeGrid(2, V4(0.25f, -0.25f, -0.5f), V4(-0.25f, -0.5f, -0.5f), c.world,
                                       kLadderProbeLayer, p, n, V4(0, 0, 1), false))
            return;
    }
    if (e == 181 && hkABIBehavUtils::testControlBit(c, 18)) e = 464;
    if (s->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        HoldSensedTarget(s);
        if (e == 181 || e == 464) {
            ++g_LadderUse.topExits;
            g_LadderUse.rise = p.z - g_LadderUse.grabZ;
            ConsolePrint("Ladders: player left a ladder at the top, %.1f m above where it grabbed it\n",
                         double(g_LadderUse.rise));
        }
    }
    if (Held(s)) RaiseBehaviourEvent(c, e);
    (void)o;
}

void ToLadderUpDown72(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    ToLadderUpDown(s, c, o, 72);
}
void ToLadderUpDown180(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    ToLadderUpDown(s, c, o, 180);
}
void ToLadderUpDown181(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    ToLadderUpDown(s, c, o, 181);
}
void ToLadderUpDown182(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    ToLadderUpDown(s, c, o, 182);
}

namespace {

void LadderRay(hkABISenseBaseModifier* s, const BhvContext& c, bool below) {
    if (!TargetValid(s)) return;
    if (s->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        Vec4 p, n;
        if (!TargetVectors(*s->senseTarget, "ToLadderGrabGroundCallBack - vTarget",
                           "ToLadderGrabGroundCallBack - vNorm", p, n))
            return;
        const int32_t event = below ? (hkABIBehavUtils::testControlBit(c, 18) ? 464 : 181) : 207;
        HoldSensedTarget(s);
        s->callbackEventId = event;
        s->callbackEventPayload = nullptr;
    }
    if (Held(s)) RaiseBehaviourEvent(c, s->callbackEventId, s->callbackEventPayload);
}

}  // namespace

void LadderGroundBelowCallBack(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput&, float) {
    LadderRay(s, c, true);
}
void LadderBlockedAboveCallBack(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput&, float) {
    LadderRay(s, c, false);
}

void ToLadderTopCallBack(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    if (!TargetValid(s)) return;
    if (s->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        Vec4 p, n;
        if (!TargetVectors(*s->senseTarget, "ToLadderTopCallBack - vTarget", "ToLadderTopCallBack - vNorm", p, n))
            return;
        // From the top the body turns round and goes over the edge: its rays run against the axis.
        const float weights[5] = {1.0f, 0.0f, 1.0f, 0.75f, 1.0f};
        if (!TestLedgeBodyRoom(c, o, CharacterPosition(c, o), p, Scale(n, -1.0f), weights)) return;
        if (!TestLedgeHandRoom(c, p, n, 0.0f, -1.35f)) return;
        HoldSensedTarget(s);
    }
    if (!Held(s)) return;
    static const int32_t kArmedStates[] = {194, 437};
    const bool armed = IsInState113OrGraph17Active(c) || hkABIBehavUtils::isInAnyState(c, kArmedStates, 2);
    RaiseBehaviourEvent(c, armed ? 188 : 187);
    hkABIBehavUtils::setControlBit(c, 9, true, false);
}

void ToLadderGrabWater(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    if (!TargetValid(s)) return;
    if (s->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        Vec4 p, n;
        if (!TargetVectors(*s->senseTarget, "ToLadderGrabWater - vTarget", "ToLadderGrabWater - vNorm", p, n)) return;
        if (!GrabRoom(c, o, p, n)) return;
        HoldSensedTarget(s);
    }
    if (!Held(s)) return;
    RaiseBehaviourEvent(c, 184);
    hkABIBehavUtils::setControlBit(c, 5, true, false);
    hkABIBehavUtils::setControlBit(c, 9, true, false);
}

void ToLadderGrabGroundCallBack(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, int32_t e) {
    if (!TargetValid(s)) return;
    if (s->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        Vec4 p, n;
        if (!TargetVectors(*s->senseTarget, "ToLadderGrabGroundCallBack - vTarget",
                           "ToLadderGrabGroundCallBack - vNorm", p, n))
            return;
        if (!GrabRoom(c, o, p, n)) return;
        const Vec4 m = CharacterPosition(c, o);
        if (s->senseTarget->propertyKey == kHandle) {
            const float h = p.z - m.z;
            if (!(h >= 1.6f && h <= 1.75f)) return;
        }
        HoldSensedTarget(s);
        ClearBehaviourEvents(c);
        ++g_LadderUse.groundGrabs;
        g_LadderUse.grabZ = m.z;
        ConsolePrint("Ladders: player grabbed a ladder from the ground\n");
    }
    if (!Held(s)) return;
    QueueBehaviourEvent(c, e);
    hkABIBehavUtils::setControlBit(c, 9, true, false);
}

void ToLadderGrabGround185(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    ToLadderGrabGroundCallBack(s, c, o, 185);
}
void ToLadderGrabGround186(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    ToLadderGrabGroundCallBack(s, c, o, 186);
}

void LadderDownOutPositionCharSetParametersCallBack(hkABIRBPositionCharModifier* m, const BhvContext& c,
                                                    BhvGeneratorOutput&) {
    if (!m || !m->targetA || !m->targetA->IsValid()) return;
    Vec4 p = m->targetA->bodyPosition;
    Vec4 n = m->targetA->getAxis(false);
    if (!hkABIBehavUtils::checkVector(p, "LadderDownOutPositionCharSetParametersCallBack - vTarget", false)) return;
    if (!hkABIBehavUtils::checkVector(n, "LadderDownOutPositionCharSetParametersCallBack - vNorm", false)) return;
    m->axisOffsets.z = ClimbVar(c, 92) < -2.0f ? 0.6f : 0.2f;
}

bool* LadderRungAcceptCallBack(bool* out, hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o) {
    *out = s->predicate.evaluate(c, o);
    if (!*out) LadderRungStopCallBack(c, s, o);
    return out;
}

void LadderRungStopCallBack(const BhvContext& c, hkABISenseBaseModifier* s, BhvGeneratorOutput& o) {
    if (!HasClimbVar(c, 92)) return;
    const float v = ClimbVar(c, 92);
    if (v < -0.1f) {
        // The rung cycle of the climbing clip repeats every 0.153 s; the stop fits its first third.
        const float t = s->timeSinceActivate;
        const float phase = t - std::floor(t * 6.535948f) * 0.153f;
        if (phase >= 0.05f && phase <= 0.1f) RaiseBehaviourEvent(c, 207);
        return;
    }
    if (v < 1e-6f) {
        const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, true);
        if (!map || map->hands.size() < 2) return;
        const float left = hkABIBehavUtils::getBonePosition(o, c, map->hands[0], true).z;
        const float right = hkABIBehavUtils::getBonePosition(o, c, map->hands[1], true).z;
        if (left > right) RaiseBehaviourEvent(c, 207);
    }
}

void LadderRungStopEntry(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    LadderRungStopCallBack(c, s, o);
}

void LadderLeanCallBack(hkABIControlPredicateModifier*, const BhvContext& c, BhvGeneratorOutput&, int32_t e) {
    if (ClimbVarInt(c, 73) != 0 && ClimbVar(c, 86) > 0.0f && ClimbVar(c, 77) > 1.5f) return;
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, false);
    if (map) {
        if (const PhysRigidBody* pelvis = hkABIBehavUtils::getRagdollBody(c, map->pelvis)) {
            const Vec4 v = V4(pelvis->GetLinearVelocity());
            if (LengthSquared(v) > 1.0f) return;
        }
    }
    RaiseBehaviourEvent(c, e);
}

void LadderLean224(hkABIControlPredicateModifier* m, const BhvContext& c, BhvGeneratorOutput& o) {
    LadderLeanCallBack(m, c, o, 224);
}
void LadderLean225(hkABIControlPredicateModifier* m, const BhvContext& c, BhvGeneratorOutput& o) {
    LadderLeanCallBack(m, c, o, 225);
}
void LadderLeanEndCallBack(hkABIControlPredicateModifier*, const BhvContext& c, BhvGeneratorOutput&) {
    RaiseBehaviourEvent(c, 207);
}

void LadderDescentWaterCallBack(hkABIControlPredicateModifier*, const BhvContext& c, BhvGeneratorOutput&, int32_t e) {
    if (!HasClimbVar(c, 73)) return;
    const uint32_t m = uint32_t(ClimbVarInt(c, 73));
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, false);
    if (!map) return;
    if (!BitOf(m, map->pelvis)) return;
    RaiseBehaviourEvent(c, BitOf(m, map->head) ? e : 183);
}

void LadderDescentWater10(hkABIControlPredicateModifier* m, const BhvContext& c, BhvGeneratorOutput& o) {
    LadderDescentWaterCallBack(m, c, o, 10);
}
void LadderDescentWater393(hkABIControlPredicateModifier* m, const BhvContext& c, BhvGeneratorOutput& o) {
    LadderDescentWaterCallBack(m, c, o, 393);
}

void LadderGrabStateCallBack(hkABIControlPredicateModifier*, const BhvContext& c, BhvGeneratorOutput&, int32_t a) {
    const int32_t wet = hkABIBehavUtils::testControlBit(c, 19) ? 393 : 10;
    static const int32_t kLeaving[] = {166, 167, 168, 169, 195, 196, 198, 199, 291, 292,
                                       293, 294, 299, 300, 301, 302, 306, 310};
    if (hkABIBehavUtils::isInAnyState(c, kLeaving, int32_t(sizeof kLeaving / sizeof kLeaving[0]))) return;
    if (!HasClimbVar(c, 77) || !HasClimbVar(c, 78)) return;
    const float d = ClimbVar(c, 77);
    const bool shallow = d + ClimbVar(c, 78) < 1.5f;
    int32_t event = -1;
    if (-1e23f <= d && d < -0.75f) event = a;
    else if (-0.75f <= d && d < 0.5f) event = shallow ? a : 183;
    else if (0.5f <= d && d < 1e23f) event = shallow ? a : wet;
    if (event < 0) return;  // NaN or beyond the bands
    hkABIBehavUtils::setControlBit(c, 5, true, false);
    RaiseBehaviourEvent(c, event);
}

void LadderGrabState0(hkABIControlPredicateModifier* m, const BhvContext& c, BhvGeneratorOutput& o) {
    LadderGrabStateCallBack(m, c, o, 0);
}
void LadderGrabState139(hkABIControlPredicateModifier* m, const BhvContext& c, BhvGeneratorOutput& o) {
    LadderGrabStateCallBack(m, c, o, 139);
}
void LadderGrabState211(hkABIControlPredicateModifier* m, const BhvContext& c, BhvGeneratorOutput& o) {
    LadderGrabStateCallBack(m, c, o, 211);
}

void LadderStateCallBack(hkABISetBehaviorInfoModifier*, const BhvContext& c) {
    hkABIBehavUtils::setControlBit(c, 6, true, false);
    if (!HasClimbVar(c, 87)) return;
    const int32_t s = ClimbVarInt(c, 87);
    const auto in = [s](std::initializer_list<int32_t> set) {
        for (int32_t v : set)
            if (v == s) return true;
        return false;
    };
    if (in({160, 161, 287, 288, 289, 290, 295, 296, 297, 298, 303, 304, 307, 308})) SetClimbVar(c, 133, 0.0f);
    else if (in({167, 169, 198, 199})) SetClimbVar(c, 38, 0.0f);
    else if (in({177, 200})) SetClimbVar(c, 38, 180.0f);

    if (in({178, 179, 180})) {
        hkABIBehavUtils::setControlBit(c, 6, false, true);
    } else if (in({293, 294, 301, 302})) {
        if (HasClimbVar(c, 115) && ClimbVar(c, 115) < 0.0f) {
            hkABIBehavUtils::setControlBit(c, 6, false, true);
            hkABIBehavUtils::setControlBit(c, 12, true, true);
            hkABIBehavUtils::setControlBit(c, 2, false, true);
            hkABIBehavUtils::setControlBit(c, 24, true, true);
        }
    } else if (in({306, 310})) {
        if (HasClimbVar(c, 116) && ClimbVar(c, 116) < 0.0f) {
            hkABIBehavUtils::setControlBit(c, 6, false, true);
            hkABIBehavUtils::setControlBit(c, 12, true, true);
            hkABIBehavUtils::setControlBit(c, 24, true, true);
        }
    }
}

void LadderStateModifyCallBack(hkABISetBehaviorInfoModifier* m, const BhvContext& c, BhvGeneratorOutput&) {
    LadderStateCallBack(m, c);
}

void LeapCancel115Activate(hkABISetBehaviorInfoModifier*, const BhvContext& c) { LeapCancelCallBack(c, 115); }
void LeapCancel115Modify(hkABISetBehaviorInfoModifier*, const BhvContext& c, BhvGeneratorOutput&) {
    LeapCancelCallBack(c, 115);
}
void LeapCancel116Activate(hkABISetBehaviorInfoModifier*, const BhvContext& c) { LeapCancelCallBack(c, 116); }
void LeapCancel116Modify(hkABISetBehaviorInfoModifier*, const BhvContext& c, BhvGeneratorOutput&) {
    LeapCancelCallBack(c, 116);
}

void GrabWaterIdleEnterCallBack(hkABISenseBaseModifier*, const BhvContext& c) {
    if (HasClimbVar(c, 140)) SetClimbVar(c, 140, 0.0f);
}

void GrabWaterIdleSensedCallBack(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float dt) {
    if (!TargetValid(s)) return;
    if (s->senseTarget->propertyKey == kHandle) {
        UpdateGrabBlend(c, s->timeSinceActivate, dt, GrabBlendRampTime(c, o));
        return;
    }
    s->senseTarget->release();  // a rung: the handle hold is not for it
}

float GrabBlendRampTime(const BhvContext& c, const BhvGeneratorOutput& o) {
    if (!HasClimbVar(c, 74) || !HasClimbVar(c, 75) || !HasClimbVar(c, 76)) return 0.0f;
    const Vec4 flow = V4(ClimbVar(c, 74), ClimbVar(c, 75), ClimbVar(c, 76));
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(c, o, forward, right, up);
    float along = Dot(right, flow);
    along = along < -60.0f ? -60.0f : along > 60.0f ? 60.0f : along;
    return 1.0f + 2.5f * std::fabs(along) / 60.0f;
}

void UpdateGrabBlend(const BhvContext& c, float a, float dt, float r) {
    if (!HasClimbVar(c, 140) || !HasClimbVar(c, 63)) return;
    const float g = ClimbVar(c, 140);
    const float h = ClimbVar(c, 63);
    const float w = HasClimbVar(c, 29) ? 1.0f - 0.625f * std::fabs(2.0f * (ClimbVar(c, 29) - 0.5f)) : 1.0f;
    const float k = g < h ? 1.0f - 0.95f * g * g * g : 1.0f;
    const float rate = 4.0f * dt * w * k * (a < r ? a / r : 1.0f);
    float step = h - g;
    step = step > rate ? rate : step < -rate ? -rate : step;
    const float v = g + step;
    SetClimbVar(c, 140, v <= 0.0f ? 0.0f : v >= 1.0f ? 1.0f : v);
}
