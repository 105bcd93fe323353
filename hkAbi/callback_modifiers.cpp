#include "hkAbi/callback_modifiers.h"

#include <cmath>

#include "hkAbi/behaviour_events.h"
#include "hkAbi/behaviour_variables.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/traversal_callbacks.h"
#include "platform/behaviour/bhv_graph.h"

using namespace hkabi;

namespace {

constexpr int32_t kVarLeapMotion = 91;  // variable 92: a motion value of the climbing graphs
constexpr float kSideLeapMotion = 0.3f;

float Clamp(float v, float lo, float hi) { return v > hi ? hi : (v < lo ? lo : v); }

// The context's graph defines the variable (the one the value is written to).
bool ContextHas(const BhvContext& context, int32_t index) {
    return context.graph && context.graph->VariableIndexOfId(index) >= 0;
}

// A side leap primed from a vertical rail stretches the values written for it.
bool SideLeapStretches(const BhvContext& context) {
    return SideLeapState.pending && hkABIBehavUtils::getVariableFloat(kVarLeapMotion, context) > kSideLeapMotion;
}

}  // namespace

// --- Callback modifier ---

void hkABICallBackModifier::Activate(const BhvContext& context) {
    callbackIndex = -1;
    callbackData = nullptr;
    timeSinceActivate = 0.0f;
    if (activateCallback) activateCallback(this, context);
}

void hkABICallBackModifier::Update(const BhvContext& context, float timestep) {
    if (updateCallback) updateCallback(this, context, timestep);
    timeSinceActivate += timestep;
    lastStepTime = timestep;
}

void hkABICallBackModifier::Deactivate(const BhvContext& context) {
    if (deactivateCallback) deactivateCallback(this, context);
}

void hkABICallBackModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if (modifyCallback) modifyCallback(this, context, output);
}

float hkABICallBackModifier::getValue(int32_t index) const {
    return uint32_t(index) < callbackValues.size() ? callbackValues[size_t(index)] : 0.0f;
}

void hkABICallBackModifier::setValue(int32_t index, float value) {
    if (uint32_t(index) < callbackValues.size()) callbackValues[size_t(index)] = value;
}

// --- Behaviour-info modifier ---

void hkABISetBehaviorInfoModifier::addControlBitAction(int32_t bit, bool set, bool latch) {
    actionBits.push_back(bit);
    actionSets.push_back(set ? 1 : 0);
    actionLatches.push_back(latch ? 1 : 0);
}

void hkABISetBehaviorInfoModifier::applyControlBits(const BhvContext& context) {
    const size_t n = actionBits.size();
    if (!insideWindow() || !ContextHas(context, kBhvVarControlBits) || n == 0 || actionSets.size() != n ||
        actionLatches.size() != n)
        return;
    for (size_t i = 0; i < n; ++i)
        hkABIBehavUtils::setControlBit(context, actionBits[i], actionSets[i] != 0, actionLatches[i] != 0);
}

void hkABISetBehaviorInfoModifier::Activate(const BhvContext& context) {
    timeSinceActivate = 0.0f;
    applyControlBits(context);
    if (insideWindow() && activateCallback) activateCallback(this, context);
}

void hkABISetBehaviorInfoModifier::Update(const BhvContext& context, float timestep) {
    (void)context;
    timeSinceActivate += timestep;
}

void hkABISetBehaviorInfoModifier::Deactivate(const BhvContext& context) {
    if (deactivateCallback) deactivateCallback(this, context);
}

void hkABISetBehaviorInfoModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    applyControlBits(context);
    if (insideWindow() && modifyCallback) modifyCallback(this, context, output);
}

// --- Climb-variable modifier ---

void hkABISetClimbVariableModifier::Activate(const BhvContext& context) {
    (void)context;
    pendingHeight = writeHeight;
    pendingSide = writeSide;
}

bool hkABISetClimbVariableModifier::targetsValid() const {
    const hkABICustomTarget* used[2] = {useTargetA ? targetA.Get() : nullptr, useTargetB ? targetB.Get() : nullptr};
    const bool wanted[2] = {useTargetA, useTargetB};
    for (int i = 0; i < 2; ++i)
        if (wanted[i] && (!used[i] || used[i]->senseStamp < 0)) return false;
    const bool both = useTargetA && useTargetB;
    Vec4 a{}, b{};
    if (useTargetA) a = used[0]->getPosition(false);
    if (useTargetB) b = used[1]->getPosition(false);
    if (both && LengthSquared(Sub(a, b)) < 0.001f) return false;
    if ((useTargetA && !IsFinite3(a)) || (useTargetB && !IsFinite3(b))) return false;
    if (both) {
        // One above the other, or too far apart to be held at once.
        if (std::fabs(a.x - b.x) <= 0.01f && std::fabs(a.y - b.y) <= 0.01f) return false;
        if (LengthSquared(Sub(a, b)) > 4.0f) return false;
    }
    return true;
}

bool hkABISetClimbVariableModifier::targetPoint(Vec4& point) const {
    const bool a = useTargetA && targetA, b = useTargetB && targetB;
    if (a && b) point = Scale(Add(targetA->getPosition(false), targetB->getPosition(false)), 0.5f);
    else if (a) point = targetA->getPosition(false);
    else if (b) point = targetB->getPosition(false);
    return a || b;
}

void hkABISetClimbVariableModifier::storeHeight(const BhvContext& context, const Vec4& point, const Vec4& from) const {
    if (!ContextHas(context, heightVariable)) return;
    float h = Clamp(point.z - from.z, heightMin, heightMax);
    if (SideLeapStretches(context)) h += 0.05f * h;
    hkABIBehavUtils::setVariableFloat(heightVariable, context, h);
}

void hkABISetClimbVariableModifier::storeSide(const BhvContext& context, BhvGeneratorOutput& output, const Vec4& point,
                                              const Vec4& from) const {
    if (!ContextHas(context, sideVariable)) return;
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
    float s = Clamp(Dot(right, Sub(point, from)), sideMin, sideMax);
    if (SideLeapStretches(context)) s += 0.05f * s + 0.15f * s;
    hkABIBehavUtils::setVariableFloat(sideVariable, context, s);
}

void hkABISetClimbVariableModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if ((!pendingHeight && !pendingSide) || !targetsValid()) return;
    const hkABIBoneRelTarget::Result placed = getTargetTransform(context, output);
    Vec4 point{};
    if (!placed.valid || !targetPoint(point)) return;
    if (pendingHeight) storeHeight(context, point, placed.position);
    if (pendingSide) storeSide(context, output, point, placed.position);
    pendingHeight = pendingSide = false;
}

// --- Control-predicate modifier ---

void hkABIControlPredicateModifier::Activate(const BhvContext& context) {
    (void)context;
    timeSinceActivate = 0.0f;
}

void hkABIControlPredicateModifier::Update(const BhvContext& context, float timestep) {
    (void)context;
    timeSinceActivate += timestep;
}

void hkABIControlPredicateModifier::raiseEvent(const BhvContext& context, const BhvEvent& event) {
    if (event.id != -1) RaiseBehaviourEvent(context, event.id);
}

void hkABIControlPredicateModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if (evaluate(context, output)) {
        if (onTrueCallback) onTrueCallback(this, context, output);
        raiseEvent(context, trueEvent);
    } else {
        if (onFalseCallback) onFalseCallback(this, context, output);
        raiseEvent(context, falseEvent);
    }
}
