// The spring-system modifier.
#include "hkAbi/spring_modifier.h"

#include <algorithm>
#include <cmath>

#include "character/character_controller.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "platform/behaviour/bhv_character.h"

namespace {

constexpr int32_t kVarClimbLimitGate = 132;  // variable 133
constexpr int32_t kVarSteer = 89;            // variables 90..92

float& At(Vec4& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
float At(const Vec4& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

void WriteIfPresent(int32_t index, const BhvContext& context, float value) {
    if (hkABIBehavUtils::hasVariable(index, context)) hkABIBehavUtils::setVariableFloat(index, context, value);
}

float ReadIfPresent(int32_t index, const BhvContext& context) {
    return hkABIBehavUtils::hasVariable(index, context) ? hkABIBehavUtils::getVariableFloat(index, context) : 0.0f;
}

float Dot3(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

hkABISpringSystemModifier::hkABISpringSystemModifier() = default;

void hkABISpringSystemModifier::WriteInputRest(const BhvContext& context) const {
    for (int k = 0; k < 3; ++k) WriteIfPresent(inputVariables[k], context, At(inputRest, k));
}

void hkABISpringSystemModifier::Activate(const BhvContext& context) {
    totalTime = 0.0f;
    stepTime = 1.0f / 30.0f;
    if (resetOnActivate) {
        velocity = springPosition = Vec4{};
        WriteInputRest(context);
        for (int k = 0; k < 3; ++k) WriteIfPresent(outputVariables[k], context, At(outputRest, k));
    }
    if (activateCallback) activateCallback(this, context);
    probeCount = 0;
    resync = 0;
}

void hkABISpringSystemModifier::Update(const BhvContext& context, float timestep) {
    totalTime += timestep;
    stepTime = timestep;
    hkABIBehavUtils::setControlBit(context, 4, true, false);
}

void hkABISpringSystemModifier::Deactivate(const BhvContext& context) {
    if (!resetOnDeactivate) return;
    velocity = springPosition = Vec4{};
    WriteInputRest(context);
}

void hkABISpringSystemModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if (enableCallback) {
        bool enabled = true;
        enableCallback(enabled, this, context, output);
        if (!enabled) {
            WriteInputRest(context);
            resync = 1;
            return;
        }
    }
    if (resync) {
        for (int k = 0; k < 3; ++k) {
            if (!hkABIBehavUtils::hasVariable(outputVariables[k], context)) continue;
            const float span = At(outputMax, k) - At(outputMin, k);
            float t = span != 0.0f ? (hkABIBehavUtils::getVariableFloat(outputVariables[k], context) - At(outputMin, k)) / span
                                   : 0.0f;
            t = std::clamp(t, 0.0f, 1.0f);
            At(springPosition, k) = At(springMin, k) + t * (At(springMax, k) - At(springMin, k));
        }
        resync = 0;
    }
    const Vec4 input{ReadIfPresent(inputVariables[0], context), ReadIfPresent(inputVariables[1], context),
                     ReadIfPresent(inputVariables[2], context), 0.0f};
    Vec4 force = input;
    if (!rawInput) {
        Vec4 forward, right, up;
        hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
        force = Vec4{Dot3(forward, input), Dot3(right, input), Dot3(up, input), 0.0f};
    }
    if (forceCallback) forceCallback(this, context, output, force);
    const float len = std::sqrt(Dot3(force, force));
    if (len > maxForce && len > 0.0f) {
        const float s = maxForce / len;
        force = Vec4{force.x * s, force.y * s, force.z * s, 0.0f};
    }
    Vec4 accel{};
    for (int k = 0; k < 3; ++k) {
        const float v = At(velocity, k), x = At(springPosition, k);
        float spring = -x * (v > 0.0f ? At(stiffnessPositive, k) : At(stiffnessNegative, k));
        if (pendulumMode) {
            const float span = At(springMax, k) - At(springMin, k);
            const float o = std::clamp(span != 0.0f ? (x - At(springMin, k)) / span : 0.0f, 0.0f, 1.0f);
            spring = std::sin((2.0f * o - 1.0f) * kPi * 0.5f) * (1.0f / inverseMass) * -9.81f;
        }
        const float damping = -v * (v > 0.0f ? At(dampingPositive, k) : At(dampingNegative, k));
        At(accel, k) = (spring + At(force, k) + damping) * inverseMass;
    }
    const float h = stepTime;
    if (useRungeKutta) {
        for (int k = 0; k < 3; ++k) {
            const float a = At(accel, k);
            const float k1 = h * a, k2 = h * (a + k1 * 0.5f), k3 = h * (a + k2 * 0.5f), k4 = h * (a + k3);
            At(velocity, k) += (k1 + 2.0f * k2 + 2.0f * k3 + k4) / 6.0f;
        }
        applyClimbLimits(context, output);
        for (int k = 0; k < 3; ++k) At(springPosition, k) += h * At(velocity, k);
    } else {
        for (int k = 0; k < 3; ++k) {
            At(velocity, k) += h * At(accel, k);
            applyClimbLimits(context, output);
            At(springPosition, k) += h * At(velocity, k);
        }
    }
    for (int k = 0; k < 3; ++k) {
        const float span = At(springMax, k) - At(springMin, k);
        const float lo = std::min(At(outputMin, k), At(outputMax, k)), hi = std::max(At(outputMin, k), At(outputMax, k));
        float y = span != 0.0f ? (At(springPosition, k) - At(springMin, k)) / span * (At(outputMax, k) - At(outputMin, k)) +
                                     At(outputMin, k)
                               : At(outputMin, k);
        y = std::clamp(y, lo, hi);
        WriteIfPresent(outputVariables[k], context, y);
    }
    WriteInputRest(context);
}

void hkABISpringSystemModifier::applyClimbLimits(const BhvContext& context, const BhvGeneratorOutput& output) {
    if (!useClimbLimits || !(ReadIfPresent(kVarClimbLimitGate, context) >= 1.0f)) return;
    probeLimits(context, output);
    if (probeCount == 0) return;
    LimitVelocity(context, output);
}

void hkABISpringSystemModifier::LimitVelocity(const BhvContext& context, const BhvGeneratorOutput& output) {
    CharacterController* controller = hkABIBehavUtils::getController(context);
    if (!controller) return;
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
    for (int pair = 0; pair < 2; ++pair) {
        for (int i = 0; i < 2; ++i) {
            const int32_t bone = controller->springLimitBones[pair][i];
            if (bone < 0) continue;
            const Vec4 p = hkABIBehavUtils::getBonePosition(output, context, bone, true);
            const Vec4 d{p.x - probeOrigin.x, p.y - probeOrigin.y, p.z - probeOrigin.z, 0.0f};
            const float c[2] = {Dot3(d, forward), Dot3(d, right)};
            for (int k = 0; k < 2; ++k) {
                for (int j = 0; j < 2; ++j) {
                    const float m = j == 0 ? 0.1f : -0.075f;
                    float& v = At(velocity, k);
                    if (c[k] > At(limitMax, k) + m) {
                        const float target = j == 0 ? -0.5f : -0.25f * v;
                        if (v > target) v = target, hkABIBehavUtils::setControlBit(context, 31, true, false);
                    } else if (c[k] < At(limitMin, k) - m) {
                        const float target = j == 0 ? 0.5f : -0.25f * v;
                        if (v < target) v = target, hkABIBehavUtils::setControlBit(context, 31, true, false);
                    }
                }
            }
        }
    }
}

void hkABISpringSystemModifier::probeLimits(const BhvContext& context, const BhvGeneratorOutput& output) {
    const Vec4 steer{ReadIfPresent(kVarSteer, context), ReadIfPresent(kVarSteer + 1, context),
                     ReadIfPresent(kVarSteer + 2, context), 0.0f};
    if (Dot3(steer, steer) >= 0.01f) {
        probeCount = 0;
        return;
    }
    const BhvQsTransform wfm = hkABIBehavUtils::getWorldFromModel(context, output);
    const Vec4 here = wfm.translation;
    if (probeCount == 0 && probeEnd > probeStart) {
        probeIndex = 0;
        limitMax = Vec4{forwardReach, rightReach, 0, 0};
        limitMin = Vec4{-backReach, -leftReach, 0, 0};
        probeCount = int32_t(std::lround((probeEnd - probeStart) / probeStep)) + 1;
        probeOrigin = here;
    }
    if (probeIndex >= probeCount) return;
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
    const float height = here.z + probeStart + float(probeIndex) * probeStep;
    const Vec4 base{probeOrigin.x, probeOrigin.y, height, 0.0f};
    const auto scaled = [](const Vec4& v, float s) { return Vec4{v.x * s, v.y * s, v.z * s, 0.0f}; };
    const auto plus = [](const Vec4& a, const Vec4& b) { return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; };
    PhysWorld* world = context.world;
    const auto cast = [&](const Vec4& from, const Vec4& dir, float length) {
        float fraction = 1.0f;
        Vec4 normal{};
        const bool hit = world && hkABIBehavUtils::castRay(from, 4, world, plus(from, scaled(dir, length)), fraction, normal);
        return hit ? length * fraction : length;
    };
    for (float side : {-0.2f, 0.2f, 0.0f}) {
        const float d = cast(plus(base, scaled(right, side)), forward, forwardReach);
        limitMax.x = std::min(limitMax.x, d);
    }
    const float ahead = limitMax.x < forwardReach ? limitMax.x - 0.05f : 0.6f;
    const Vec4 sideFrom = plus(base, scaled(forward, ahead));
    float left = cast(sideFrom, right, -leftReach);
    if (left != -leftReach) left = std::min(left, -0.2f);
    limitMin.y = std::max(limitMin.y, left);
    float rightDistance = cast(sideFrom, right, rightReach);
    if (rightDistance != rightReach) rightDistance = std::max(rightDistance, 0.2f);
    limitMax.y = std::min(limitMax.y, rightDistance);
    ++probeIndex;
}

void WaterBraceSetup(CharacterController& controller) {
    BhvRef<hkABISpringSystemModifier> spring = BhvMake<hkABISpringSystemModifier>();
    spring->name = "WaterBraceSpring";
    spring->inputVariables[0] = 73, spring->inputVariables[1] = 74, spring->inputVariables[2] = 75;
    spring->springMin = Vec4{-10, -10, -10, 0};
    spring->springMax = Vec4{10, 10, 10, 0};
    spring->dampingPositive = spring->dampingNegative = Vec4{3, 3, 3, 0};
    hkABIBehavUtils::injectModifier(&controller, "Qenta_Main_Graph", "Water_Brace", spring.Get());
    hkABIBehavUtils::injectModifier(&controller, "Qenta_Main_Graph", "Strafe_Brace", spring.Get());
}
