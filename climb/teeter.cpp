#include "climb/teeter.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "climb/climb_states.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_bases.h"
#include "hkAbi/node_vectors.h"

using namespace hkabi;

namespace {

std::atomic<float> s_difficulty{0.25f};
std::atomic<float> s_stickFactor{1.0f};

bool Usable(float v) { return std::isfinite(v) && v >= 0.0f; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The stick within 45 degrees of the model axis with at least the least deflection.
bool StickToward(const BhvContext& c, const BhvGeneratorOutput& o, const Vec4& axis, float least) {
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
    if (StickToward(c, o, V4(0, -1, 0), 0.01f) && !frozen) QueueBehaviourEvent(c, 127);

    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(c, o, forward, right, up);
    const Vec4 stick = hkABIBehavUtils::getStickWorldDirection(c, o);
    const float m = std::fabs(ClimbVar(c, 63)) + std::fabs(ClimbVar(c, 64));
    const bool moving = m > 1e-6f;
    const float old = ClimbVar(c, 165);

    float g = moving ? std::fmax(0.0f, Dot(forward, stick) * m) : 0.0f;
    if (frozen) g = 0.0f;
    SetClimbVar(c, 165, Clamp(old + Clamp(g - old, -2.0f * x, 2.0f * x), 0.0f, 1.0f));

    if (s->senseTarget->hasKey(129)) return;
    const float b = ClimbVar(c, 29);
    float goal = 0.5f;
    if (old > 0.0f && moving) goal = b < 0.5f ? 0.0f : 1.0f;
    const float limit = TeeterDifficulty() * x * 0.25f;
    const float drift = Clamp(goal - b, -limit, limit);
    const float push = moving && !frozen ? TeeterStickFactor() * Dot(right, stick) * m * x : 0.0f;
    SetClimbVar(c, 29, Clamp(b + drift + push, 0.0f, 1.0f));
}

int InstallTeeterTuning() { return RegisterConsoleHandler(&TeeterCommand()); }
