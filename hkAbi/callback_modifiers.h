#pragma once
// The four generic modifiers on which the traversal code hangs its logic: plain callbacks from a
// state's slots, control bits and callbacks inside a time window after the state starts, the grab
// point's height and sideways offset written once per activation into two variables, and a control
// predicate raising one of two events every step. The set-up routines make them, fill their fields
// and inject them into named states.
//
// Threads: the character's behaviour step (main thread, character write lock).
#include <cstdint>
#include <vector>

#include "hkAbi/custom_target.h"
#include "hkAbi/node_bases.h"
#include "platform/behaviour/bhv_node.h"

class hkABICallBackModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(hkABICallBackModifier)
    // The callbacks' answers are ignored.
    using LifeCallback = void (*)(hkABICallBackModifier* modifier, const BhvContext& context);
    using UpdateCallback = void (*)(hkABICallBackModifier* modifier, const BhvContext& context, float timestep);
    using ModifyCallback = void (*)(hkABICallBackModifier* modifier, const BhvContext& context,
                                    BhvGeneratorOutput& output);

    void Activate(const BhvContext& context) override;
    // The callback first: it sees the time before this step.
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

    // callbackValues by index: 0.0 (get) or nothing (set) outside the array.
    float getValue(int32_t index) const;
    void setValue(int32_t index, float value);
    void setTarget(BhvObject* object) { callbackTarget = BhvRef<BhvObject>::Share(object); }

    LifeCallback activateCallback = nullptr;
    UpdateCallback updateCallback = nullptr;
    LifeCallback deactivateCallback = nullptr;
    ModifyCallback modifyCallback = nullptr;
    int32_t callbackIndex = -1;      // the callbacks' own; activate resets it
    void* callbackData = nullptr;    // the callbacks' own; activate resets it
    float lastStepTime = 0.0f;
    float timeSinceActivate = 0.0f;
    std::vector<float> callbackValues;
    BhvRef<BhvObject> callbackTarget;
};

class hkABISetBehaviorInfoModifier : public BhvModifier, public hkABIClimbBaseModifer {
public:
    BHV_DECLARE_CLASS(hkABISetBehaviorInfoModifier)
    using LifeCallback = void (*)(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context);
    using ModifyCallback = void (*)(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context,
                                    BhvGeneratorOutput& output);

    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    // Whatever the time.
    void Deactivate(const BhvContext& context) override;
    // The actions again in every step inside the window, then the callback.
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

    void addControlBitAction(int32_t bit, bool set, bool latch);
    bool insideWindow() const { return windowStart <= timeSinceActivate && timeSinceActivate <= windowEnd; }
    // Inside the window, on a graph with variable 65, and with the three arrays of one non-zero length.
    void applyControlBits(const BhvContext& context);

    LifeCallback activateCallback = nullptr;
    ModifyCallback modifyCallback = nullptr;
    LifeCallback deactivateCallback = nullptr;
    float windowStart = -1.0f;
    float windowEnd = 1e23f;
    std::vector<int32_t> actionBits;  // one ControlBitAction per entry of the three arrays
    std::vector<uint8_t> actionSets;
    std::vector<uint8_t> actionLatches;
    float timeSinceActivate = 0.0f;
};

class hkABISetClimbVariableModifier : public BhvModifier, public hkABIClimbBaseModifer, public hkABIBoneRelTarget {
public:
    BHV_DECLARE_CLASS(hkABISetClimbVariableModifier)
    void Activate(const BhvContext& context) override;
    // Writes each armed value once, in the first step whose targets and bone-relative target serve.
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

    void setTargetA(hkABICustomTarget* target) { targetA = BhvRef<hkABICustomTarget>::Share(target); }
    void setTargetB(hkABICustomTarget* target) { targetB = BhvRef<hkABICustomTarget>::Share(target); }
    bool targetsValid() const;
    // The midpoint of both stored positions, or the one used; false without a used target.
    bool targetPoint(Vec4& point) const;
    void storeHeight(const BhvContext& context, const Vec4& point, const Vec4& from) const;
    void storeSide(const BhvContext& context, BhvGeneratorOutput& output, const Vec4& point, const Vec4& from) const;

    bool writeHeight = true;
    float heightMax = 10.0f;
    float heightMin = -10.0f;
    bool writeSide = true;
    float sideMax = 10.0f;
    float sideMin = -10.0f;
    bool useTargetA = true;
    bool useTargetB = true;
    int32_t heightVariable = 113;  // indices: variables 114 and 115
    int32_t sideVariable = 114;
    bool pendingHeight = false;
    bool pendingSide = false;
    BhvRef<hkABICustomTarget> targetA;
    BhvRef<hkABICustomTarget> targetB;
};

class hkABIControlPredicateModifier : public BhvModifier, public hkABIClimbBaseModifer, public hkABIControlPredicate {
public:
    BHV_DECLARE_CLASS(hkABIControlPredicateModifier)
    using ResultCallback = void (*)(hkABIControlPredicateModifier* modifier, const BhvContext& context,
                                    BhvGeneratorOutput& output);

    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    // The predicate every step: its callback, then trueEvent or falseEvent.
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;
    // Empties the character's event queue and queues the event (nothing for -1).
    void raiseEvent(const BhvContext& context, const BhvEvent& event);

    BhvEvent trueEvent;
    BhvEvent falseEvent;
    ResultCallback onTrueCallback = nullptr;
    ResultCallback onFalseCallback = nullptr;
    float timeSinceActivate = 0.0f;
};
