#pragma once
// A damped three-axis spring: three input variables push a point, its position is mapped into an
// output range and written to three output variables that the graph blends by. With the climbing
// limits it probes the room around a climbing character and keeps the spring and the tracked bones
// inside it. Variables are addressed by index (number - 1); a variable the graph lacks is neither
// read nor written.
//
// Threads: the character's behaviour step (main thread, character write lock).
#include <cstdint>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_node.h"

class hkABISpringSystemModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(hkABISpringSystemModifier)
    using ActivateCallback = void (*)(hkABISpringSystemModifier* modifier, const BhvContext& context);
    using EnableCallback = void (*)(bool& enabled, hkABISpringSystemModifier* modifier, const BhvContext& context,
                                    BhvGeneratorOutput& output);
    using ForceCallback = void (*)(hkABISpringSystemModifier* modifier, const BhvContext& context,
                                   BhvGeneratorOutput& output, Vec4& force);

    hkABISpringSystemModifier();
    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

    void applyClimbLimits(const BhvContext& context, const BhvGeneratorOutput& output);
    void probeLimits(const BhvContext& context, const BhvGeneratorOutput& output);

    uint8_t rawInput = 0;
    int32_t inputVariables[3] = {92, 93, 94};
    int32_t outputVariables[3] = {27, 28, 61};
    Vec4 springMin{-1, -1, -1, 0}, springMax{1, 1, 1, 0};
    Vec4 outputMin{0, 0, 0, 0}, outputMax{1, 1, 1, 0};
    Vec4 stiffnessPositive{10, 10, 10, 0}, stiffnessNegative{10, 10, 10, 0};
    Vec4 dampingPositive{1, 1, 1, 0}, dampingNegative{1, 1, 1, 0};
    uint8_t resetOnActivate = 1;
    uint8_t resetOnDeactivate = 1;
    float inverseMass = 1.0f;
    float maxForce = 125.0f;
    uint8_t useRungeKutta = 1;
    ActivateCallback activateCallback = nullptr;
    EnableCallback enableCallback = nullptr;
    ForceCallback forceCallback = nullptr;
    Vec4 inputRest{0, 0, 0, 0};
    Vec4 outputRest{0.5f, 0.5f, 0.5f, 0};
    uint8_t useClimbLimits = 0;
    float probeStart = -1.0f, probeEnd = -0.0f, probeStep = 0.2f;
    float forwardReach = 2.0f, rightReach = 2.0f, backReach = 2.0f, leftReach = 2.0f;
    uint8_t pendulumMode = 0;
    float totalTime = 0.0f;
    float stepTime = 0.0f;
    Vec4 velocity{}, springPosition{};
    int32_t probeIndex = 0;
    int32_t probeCount = 0;
    Vec4 probeOrigin{};
    Vec4 limitMin{}, limitMax{};
    uint8_t resync = 0;

private:
    void WriteInputRest(const BhvContext& context) const;
    void LimitVelocity(const BhvContext& context, const BhvGeneratorOutput& output);
};

class CharacterController;
// The player's water brace: one spring driven by the flow vector (variables 74-76, a range of -10 to 10,
// damping 3) into the three blend variables, in "Water_Brace" and "Strafe_Brace" of the main graph.
void WaterBraceSetup(CharacterController& controller);
