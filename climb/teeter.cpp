#include "climb/teeter.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "climb/climb_nodes.h"
#include "climb/climb_probes.h"
#include "climb/climb_states.h"
#include "hkAbi/callback_modifiers.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_bases.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/traversal_callbacks.h"
#include "character/body_part_map.h"

using namespace hkabi;

namespace {

std::atomic<float> s_difficulty{0.25f};
std::atomic<float> s_stickFactor{1.0f};

bool Usable(float v) { return std::isfinite(v) && v >= 0.0f; }

// The stick within 45 degrees of the model axis with at least the least deflection.
bool StickTowardInCameraCone(const BhvContext& c, const BhvGeneratorOutput& o, const Vec4& axis, float least) {
    hkABIControlPredicate p;
    p.target.mode = kBoneRelTargetFixedAxisInStickCone;
    p.target.axis = axis;
    p.target.directionAxes[0] = kTargetAxisCameraForward;
    p.target.directionAxes[1] = kTargetAxisCameraRight;
    p.target.coneAngle = 0.7853982f;
    p.target.stickSumMin = least;
    return p.evaluate(c, o);
}

KSLConsoleCallback& TeeterCommand() {
    static KSLConsoleCallback command("hkabi.setteeter", SetTeeterConsoleCommand, nullptr);
    return command;
}

}  // namespace

float TeeterDifficulty() { return s_difficulty.load(std::memory_order_relaxed); }
float TeeterStickFactor() { return s_stickFactor.load(std::memory_order_relaxed); }
void SetTeeterTuning(float difficulty, float stickFactor) {
    s_difficulty.store(difficulty, std::memory_order_relaxed);
    s_stickFactor.store(stickFactor, std::memory_order_relaxed);
}

int SetTeeterConsoleCommand(const char* args, void*) {
    // The text comes from the console or the editor link: only sound numbers are taken.
    const char* text = args && args[0] ? args + 1 : "";
    float difficulty = TeeterDifficulty();
    float stickFactor = TeeterStickFactor();
    const int read = std::sscanf(text, "%f %f", &difficulty, &stickFactor);
    if (read < 1 || !Usable(difficulty) || (read >= 2 && !Usable(stickFactor))) {
        ConsolePrintChannel(0, 1, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR\n");
        return 0;
    }
    if (read < 2) stickFactor = TeeterStickFactor();
    SetTeeterTuning(difficulty, stickFactor);
    ConsolePrintChannel(0, 1, "Setting teeter difficulty to %f, stick factor to %f\n", double(difficulty),
                        double(stickFactor));
    return 1;
}

void TeeterBalanceCallBack(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float x) {
    if (!s || !s->senseTarget || !s->senseTarget->IsValid()) return;
    const uint32_t required = uint32_t(ClimbVarInt(c, 69));
    const bool frozen = (required & ((1u << 2) | (1u << 3))) != 0;
    if (StickTowardInCameraCone(c, o, V4(0, -1, 0), 0.01f) && !frozen) QueueBehaviourEvent(c, 127);

    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(c, o, forward, right, up);
    const Vec4 stick = hkABIBehavUtils::getStickWorldDirection(c, o);
    const float m = std::fabs(ClimbVar(c, 63)) + std::fabs(ClimbVar(c, 64));
    const bool moving = m > 1e-6f;
    const float old = ClimbVar(c, 165);

    float g = moving ? std::fmax(0.0f, Dot(forward, stick) * m) : 0.0f;
    if (frozen) g = 0.0f;
    SetClimbVar(c, 165, FloatClamp(old + FloatClamp(g - old, -2.0f * x, 2.0f * x), 0.0f, 1.0f));

    if (s->senseTarget->hasKey(129)) return;
    const float b = ClimbVar(c, 29);
    float goal = 0.5f;
    if (old > 0.0f && moving) goal = b < 0.5f ? 0.0f : 1.0f;
    const float limit = TeeterDifficulty() * x * 0.25f;
    const float drift = FloatClamp(goal - b, -limit, limit);
    const float push = moving && !frozen ? TeeterStickFactor() * Dot(right, stick) * m * x : 0.0f;
    SetClimbVar(c, 29, FloatClamp(b + drift + push, 0.0f, 1.0f));
}

namespace {

constexpr uint32_t kBeamLayer = 21;

bool Sensed(const hkABISenseBaseModifier* s) { return s && s->senseTarget && s->senseTarget->IsValid(); }

// The target's position and direction under the callback's tags.
bool Vectors(const hkABICustomTarget& t, const char* tagP, const char* tagN, Vec4& p, Vec4& n) {
    p = t.bodyPosition;
    n = t.getAxis(false);
    return hkABIBehavUtils::checkVector(p, tagP, false) && hkABIBehavUtils::checkVector(n, tagN, false);
}

Vec4 Root(const BhvContext& c, const BhvGeneratorOutput& o) {
    const BhvQsTransform t = hkABIBehavUtils::getWorldFromModel(c, o);
    return V4(t.translation.x, t.translation.y, t.translation.z);
}

void SetBit(const BhvContext& c, int32_t bit) { hkABIBehavUtils::setControlBit(c, bit, true, false); }

bool Required(const BhvContext& c, int32_t bit) { return (uint32_t(ClimbVarInt(c, 69)) >> bit) & 1u; }

// Three rays 0.5 above P across the line from 0.5 beyond it to 0.5 short of it: anything there
// releases the target.
bool EntryProbeBlocked(hkABISenseBaseModifier* s, const BhvContext& c, const Vec4& p, const Vec4& n) {
    if (!hkABIBehavUtils::probeGrid(0, V4(0.15f, -0.5f, 0.5f), V4(-0.15f, -0.5f, 0.5f), c.world, kBeamLayer, p, n,
                                    V4(0, 1, 0), false))
        return false;
    s->senseTarget->release();
    return true;
}

// A drop below the edge deeper than the character's legs, by the water depth variables.
bool TeeterDropCheck(const BhvContext& c, const BhvGeneratorOutput& o) {
    if (ClimbVar(c, 77) + ClimbVar(c, 78) < 1.5f) return false;
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, true);
    const float pelvis = hkABIBehavUtils::getBonePosition(o, c, map ? map->pelvis : -1, true).z;
    return ClimbVar(c, 77) > (Root(c, o).z - pelvis) - 1.25f;
}

bool StickTouched(const BhvContext& c, const BhvGeneratorOutput& o) {
    hkABIControlPredicate p;
    p.target.stickSumMin = 0.01f;
    return p.evaluate(c, o);
}

void TeeterFallCheck(const BhvContext& c, hkABISenseBaseModifier* s, const BhvGeneratorOutput& o, uint8_t hold) {
    if (!Required(c, 1) && !Required(c, 2) && !Required(c, 3)) return;
    if (!StickTouched(c, o)) return;
    if (s->senseTarget) s->senseTarget->setHeld(true);
    s->setHoldMode(hold);
    s->callbackEventId = 32;
    s->callbackEventPayload = nullptr;
    UpdateClimbSpeedVariables(c);
}

void QueuePullUpEvent(hkABISenseBaseModifier* s, const BhvContext& c) {
    ClearBehaviourEvents(c);
    if (!InAnyState(c, {314, 392})) QueueBehaviourEvent(c, s->callbackEventId, s->callbackEventPayload);
    SetBit(c, 8);
    SetBit(c, 5);
}

}  // namespace

void ToBalanceTeeterCallBack(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    if (!Sensed(s)) return;
    Vec4 p, n;
    if (!Vectors(*s->senseTarget, "ToBalanceTeeterCallBack - vTarget", "ToBalanceTeeterCallBack - vNorm", p, n))
        return;
    if (s->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        bool armed = IsInState113OrGraph17Active(c);
        s->callbackEventPayload = nullptr;
        s->callbackEventId = -1;
        const int32_t state = ClimbVarInt(c, 87);
        const float t = s->timeSinceActivate;
        const auto among = [state](std::initializer_list<int32_t> set) {
            for (int32_t v : set)
                if (v == state) return true;
            return false;
        };
        if (state == 215) {
            if (!(t > 1.3f)) return;
        } else if (state == 220) {
            armed = true;
            if (!(t > 0.8f)) return;
        } else if (among({335, 337, 455, 456})) {
            if (!(t > 0.1f)) return;
        } else if (among({336, 340, 457, 458})) {
            armed = true;
            if (!(t > 0.1f)) return;
        } else if (among({314, 334, 339, 381, 384, 385, 392})) {
            return;
        }
        if (Required(c, 1)) return;
        if (EntryProbeBlocked(s, c, p, n)) return;
        s->callbackEventId = armed ? 462 : 342;
        SetBit(c, 5);
        HoldSensedTarget(s);
        SetClimbVar(c, 29, 0.5f);
    }
    if (s->holdMode != hkABISenseBaseModifier::kHoldReportSensed) return;
    RaiseBehaviourEvent(c, s->callbackEventId, s->callbackEventPayload);
    SetBit(c, 22);
    SetClimbVar(c, 169, 0.0f);
    (void)o;
}

bool* TeeterJogAcceptCallBack(bool* out, hkABISenseBaseModifier*, const BhvContext& c, BhvGeneratorOutput&) {
    *out = !(IsInState113OrGraph17Active(c) && ClimbVar(c, 3) < 0.5f);
    return out;
}

bool* TeeterWalkAcceptCallBack(bool* out, hkABISenseBaseModifier*, const BhvContext& c, BhvGeneratorOutput&) {
    const float x = ClimbVar(c, 63), y = ClimbVar(c, 64);
    if (!hkABIBehavUtils::testControlBit(c, 18) && x * x + y * y > 0.99f) *out = false;
    else if (IsInState113OrGraph17Active(c)) *out = ClimbVar(c, 3) < 0.5f;
    else *out = true;
    return out;
}

void ToEdgeTeeterCallBackWalk(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    if (!Sensed(s)) return;
    Vec4 p, n;
    if (!Vectors(*s->senseTarget, "ToEdgeTeeterCallBackWalk - vTarget", "ToEdgeTeeterCallBackWalk - vNorm", p, n))
        return;
    if (s->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        s->callbackEventPayload = nullptr;
        s->callbackEventId = -1;
        if (InAnyState(c, {0, 2, 314, 334, 337, 339, 340, 346, 381, 384, 385, 392}) || Required(c, 1)) return;
        if (EntryProbeBlocked(s, c, p, n)) return;
        const float h = hkABIBehavUtils::testControlBit(c, 18) ? 1.4f : 1.8f;
        if (hkABIBehavUtils::testControlBit(c, 30)) {
            Vec4 forward, right, up;
            hkABIBehavUtils::getWorldAxes(c, o, forward, right, up);
            const Vec4 q = Add(p, Scale(right, Dot(right, Sub(Root(c, o), p))));
            if (hkABIBehavUtils::probeGrid(2, V4(0.2f, -0.25f, 0), V4(-0.2f, -0.75f, 0), c.world, kBeamLayer, q, n,
                                           V4(0, 0, -3.01f), true)) {
                HoldSensedTarget(s);
                return;
            }
        }
        bool ok = hkABIBehavUtils::isSpaceClear(-2.0f, c.world, p, n, h);
        if (ok) ok = !TeeterDropCheck(c, o);
        if (HasClimbVar(c, 120) && ok) {
            ClearBehaviourEvents(c);
            s->callbackEventId = IsInState113OrGraph17Active(c) ? 305
                                 : (hkABIBehavUtils::testControlBit(c, 18) || InAnyState(c, {48, 49, 377})) ? 303
                                                                                                        : 302;
            s->callbackEventPayload = nullptr;
            SetBit(c, 5);
            SetClimbVarInt(c, 120, 7);
            SenseDangle(s->senseTarget.Get(), c, o, p, n, false, false);
            hkABIBehavUtils::storeTargetVectors(n, c, p);
            HoldSensedTarget(s);
        }
    }
    if (s->holdMode != hkABISenseBaseModifier::kHoldReportSensed) return;
    const int32_t id = s->callbackEventId;
    if (id != -1) {
        RaiseBehaviourEvent(c, id, s->callbackEventPayload);
        SetBit(c, 5);
        SetBit(c, 4);
        if (id == 303 || id == 306) {
            SetBit(c, 8);
            if (hkABIBehavUtils::testControlBit(c, 30)) {
                SetBit(c, 20);
                SetClimbVar(c, 155, 1.0f);
            }
        } else {
            SetBit(c, 22);
        }
    }
    SetClimbVar(c, 169, 0.0f);
}

void ToEdgeTeeterCallBackJog(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    if (!Sensed(s)) return;
    Vec4 p, n;
    if (!Vectors(*s->senseTarget, "ToEdgeTeeterCallBackWalk - vTarget", "ToEdgeTeeterCallBackWalk - vNorm", p, n))
        return;
    if (s->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        s->callbackEventPayload = nullptr;
        s->callbackEventId = -1;
        if (InAnyState(c, {0, 1, 314, 334, 337, 339, 340, 346, 381, 384, 385, 392}) || Required(c, 1)) return;
        if (EntryProbeBlocked(s, c, p, n)) return;
        const bool armed = InAnyState(c, {380}) || IsInState113OrGraph17Active(c);
        bool drop = TeeterDropCheck(c, o);
        if (!drop) drop = !hkABIBehavUtils::isSpaceClear(-3.000001f, c.world, p, n, 1.8f);
        if (!drop) {
            const bool ok = hkABIBehavUtils::isSpaceClear(-2.0f, c.world, p, n, 1.8f);
            if (HasClimbVar(c, 120) && ok) {
                s->callbackEventId = armed ? 306 : 303;
                s->callbackEventPayload = nullptr;
                SetBit(c, 5);
                SetClimbVarInt(c, 120, 7);
                SenseDangle(s->senseTarget.Get(), c, o, p, n, false, false);
                SetBit(c, 5);
                HoldSensedTarget(s);
            } else {
                s->senseTarget->release();
                return;
            }
        } else {
            bool ok = hkABIBehavUtils::isSpaceClear(-1.5f, c.world, p, n, 2.0f);
            if (ok) {
                Vec4 forward, right, up;
                hkABIBehavUtils::getWorldAxes(c, o, forward, right, up);
                const Vec4 worldUp = hkABIBehavUtils::getWorldUp(c);
                for (float d : {0.5f, 1.0f}) {
                    Vec4 start = Add(Root(c, o), Scale(forward, d));
                    start.z += 0.1f;
                    float fraction = 1.0f;
                    Vec4 normal;
                    if (hkABIBehavUtils::castRay(start, kBeamLayer, c.world, Sub(start, Scale(worldUp, 1.6f)),
                                                 fraction, normal)) {
                        ok = false;
                        break;
                    }
                }
            }
            if (!ok) return;  // nothing raised; the target stays as sensed
            ClearBehaviourEvents(c);
            SetClimbVar(c, 159, 1.0f);
            s->callbackEventId = armed ? 400 : 399;
            s->callbackEventPayload = nullptr;
            SetBit(c, 5);
            HoldSensedTarget(s);
        }
    }
    if (s->holdMode != hkABISenseBaseModifier::kHoldReportSensed) return;
    RaiseBehaviourEvent(c, s->callbackEventId, s->callbackEventPayload);
    SetBit(c, 5);
    SetBit(c, 22);
    SetBit(c, 4);
    SetClimbVar(c, 169, 0.0f);
}

void TeeterEdgeAlignCallBack(hkABIRBPositionCharModifier* m, const BhvContext& c, BhvGeneratorOutput& o) {
    if (!m || !m->targetA || !m->targetA->IsValid()) return;
    Vec4 p, n;
    if (!Vectors(*m->targetA, "ToEdgeTeeterCallBackWalk - vTarget", "ToEdgeTeeterCallBackWalk - vNorm", p, n)) return;
    m->axisOffsets.y = m->targetA->propertyKey == 128 ? 0.0f : -0.025f;
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(c, o, forward, right, up);
    const float along = Dot(forward, n);
    constexpr float kHalfPi = 1.5707964f;
    if (std::fabs(along) > 0.9998477f && (ClimbVar(c, 63) != 0.0f || ClimbVar(c, 64) != 0.0f)) {
        const Vec4 stick = hkABIBehavUtils::getStickWorldDirection(c, o);
        m->yawOffset = Dot(stick, right) > 0.0f ? -kHalfPi : kHalfPi;
    } else {
        m->yawOffset = Dot(n, right) < 0.0f ? -kHalfPi : kHalfPi;
    }
}

void TeeterNoBalanceCallBack(hkABISenseBaseModifier*, const BhvContext& c, BhvGeneratorOutput& o, float) {
    const bool sneaking = hkABIBehavUtils::testControlBit(c, 18);
    if (StickTowardInCameraCone(c, o, V4(0, 1, 0), 0.01f)) QueueBehaviourEvent(c, sneaking ? 315 : 1);
    else QueueBehaviourEvent(c, sneaking ? 93 : 0);
}

bool TeeterPullUpTest(const BhvContext& c, hkABISenseBaseModifier* s, const BhvGeneratorOutput& o, const Vec4& n,
                      bool& side, bool useBalance) {
    const auto* sensor = dynamic_cast<const hkABIRBSenseModifier*>(s);
    const bool rightSide = sensor && sensor->axis.x > 0.0f;
    if (Required(c, 1) || Required(c, 2) || Required(c, 3)) return false;
    side = rightSide;
    if (useBalance) {
        const float b = ClimbVar(c, 29);
        return rightSide ? b > 0.99f : b < 0.01f;
    }
    return StickTouched(c, o) && Dot(n, hkABIBehavUtils::getStickWorldDirection(c, o)) > 0.7071067f;
}

void TeeterPullUpCallBack(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    if (!Sensed(s)) return;
    Vec4 p, n;
    if (!Vectors(*s->senseTarget, "CatGripPullUpCallBack - vTarget", "CatGripPullUpCallBack - vNorm", p, n)) return;
    if (s->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        bool side = true;
        const bool has129 = s->senseTarget->hasKey(129);
        if (TeeterPullUpTest(c, s, o, n, side, !has129)) {
            HoldSensedTarget(s);
            s->callbackEventId = 426;
            s->callbackEventPayload = nullptr;
            SetClimbVar(c, 29, side ? 1.0f : 0.0f);
            if (hkABIBehavUtils::isSpaceClear(-2.0f, c.world, p, n, 2.0f))
                SenseDangle(s->senseTarget.Get(), c, o, p, n, false, false);
            else if (hkABIBehavUtils::isSpaceClear(-0.5f, c.world, p, n, 2.0f))
                SetClimbVar(c, 133, -1.0f);
            else
                s->callbackEventId = hkABIBehavUtils::testControlBit(c, 18) ? 315 : 1;
        } else {
            TeeterFallCheck(c, s, o, hkABISenseBaseModifier::kHoldReportSensed);
        }
    }
    if (s->holdMode == hkABISenseBaseModifier::kHoldReportSensed) QueuePullUpEvent(s, c);
}

void TeeterNoPullUpCallBack(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    TeeterFallCheck(c, s, o, hkABISenseBaseModifier::kHoldReportNotSensed);
    if (s->holdMode == hkABISenseBaseModifier::kHoldReportNotSensed) QueuePullUpEvent(s, c);
}

void TeeterStartCallBack(hkABICallBackModifier* m, const BhvContext& c, BhvGeneratorOutput& o) {
    if (m->callbackIndex == -1) {
        if (StickTowardInCameraCone(c, o, V4(0, 1, 0), 0.99999f)) {
            m->callbackData = nullptr;
            m->callbackIndex = 303;
            SetClimbVarInt(c, 120, 7);
        } else {
            const float x = ClimbVar(c, 63), y = ClimbVar(c, 64);
            if (x * x + y * y > 0.99f) {
                m->callbackIndex = 1;
                m->callbackData = nullptr;
            }
        }
    }
    if (m->callbackIndex == -1) return;
    SetBit(c, 5);
    RaiseBehaviourEvent(c, m->callbackIndex, m->callbackData);
}

void TeeterExitCheckCallBack(hkABISetBehaviorInfoModifier*, const BhvContext& c) {
    if (!InAnyState(c, {386, 388}) || !(ClimbVar(c, 133) < -0.999f)) return;
    hkABIBehavUtils::setControlBit(c, 6, false, true);
    hkABIBehavUtils::setControlBit(c, 2, false, true);
    hkABIBehavUtils::setControlBit(c, 12, true, true);
}
void TeeterExitCheckModify(hkABISetBehaviorInfoModifier* m, const BhvContext& c, BhvGeneratorOutput&) {
    TeeterExitCheckCallBack(m, c);
}

void TeeterReleaseBitsCallBack(hkABISetBehaviorInfoModifier*, const BhvContext& c) {
    hkABIBehavUtils::setControlBit(c, 2, false, true);
    hkABIBehavUtils::setControlBit(c, 3, false, true);
}
void TeeterReleaseBitsModify(hkABISetBehaviorInfoModifier* m, const BhvContext& c, BhvGeneratorOutput&) {
    TeeterReleaseBitsCallBack(m, c);
}

int InstallTeeterTuning() { return RegisterConsoleHandler(&TeeterCommand()); }
