#pragma once
// Nodes of a behaviour graph: generators make a pose, modifiers change one, conditions guard
// transitions, transition effects blend two states. The game's own node classes derive from
// these; the virtual slots keep this order (after the destructor): activate, update, deactivate,
// handle event, then the kind's own (modify / generate / test).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_object.h"
#include "platform/behaviour/bhv_output.h"

class BhvCharacter;
class BhvGraph;
class PhysWorld;

// A graph-internal event id with an optional payload (not owned).
struct BhvEvent {
    int32_t id = -1;
    void* payload = nullptr;
};

// What a node is stepped with: the character, its physics world and the graph being stepped.
struct BhvContext {
    BhvCharacter* character = nullptr;
    PhysWorld* world = nullptr;
    BhvGraph* graph = nullptr;
};

class BhvNode : public BhvObject {
public:
    void Describe(BhvFieldVisitor& v) override;  // "userData", "name", "id"
    bool ClonesWithGraph() const override { return true; }

    int64_t userData = 0;
    std::string name;
    int16_t id = -1;

    virtual void Activate(const BhvContext& context) { (void)context; }
    virtual void Update(const BhvContext& context, float timestep) { (void)context; (void)timestep; }
    virtual void Deactivate(const BhvContext& context) { (void)context; }
    virtual void HandleEvent(const BhvContext& context, const BhvEvent& event) { (void)context; (void)event; }

    // The node's children in the fixed search order (state machine: each state's generator in
    // state order; modifier generator: modifier, then generator; modifier list: its modifiers;
    // blender and pose matcher: children in order; reference generator: its graph's root).
    virtual void GetChildren(std::vector<BhvNode*>& out) const { (void)out; }
    // The children on the node's active paths (state machine: the current state's generator and,
    // while a blend runs, the effect and the state blended from). All children by default.
    virtual void GetActiveChildren(std::vector<BhvNode*>& out) const { GetChildren(out); }
};

class BhvGenerator : public BhvNode {
public:
    // Writes this step's output. timeOffset shifts clip sampling (used by synchronised blends).
    virtual void Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) = 0;
    // Cycle length of this generator for synchronised blending; 0 when it has none.
    virtual float CycleDuration() const { return 0.0f; }
    // Moves this generator's local time to a fraction of its cycle (synchronised blending).
    virtual void SetCycleFraction(float fraction) { (void)fraction; }
    virtual float CycleFraction() const { return 0.0f; }
};

class BhvModifier : public BhvNode {
public:
    void Describe(BhvFieldVisitor& v) override;  // adds "enable"

    bool enable = true;

    // Changes the output of the generator it wraps, after that generator has generated.
    virtual void Modify(const BhvContext& context, BhvGeneratorOutput& output) { (void)context; (void)output; }
};

class BhvCondition : public BhvObject {
public:
    virtual bool IsTrue(const BhvContext& context) const = 0;
};

// Passes when a variable of the graph being stepped compares with `value` as `comparison` says.
// Bool and int variables compare as their integer value, float variables as floats; a variable
// the graph lacks (or a pointer variable, or an unknown comparison) never passes.
class BhvVariableCondition final : public BhvCondition {
public:
    BHV_DECLARE_CLASS(BhvVariableCondition)
    void Describe(BhvFieldVisitor& v) override;  // "variableIndex", "comparison", "value"

    enum Comparison : int32_t { kEqual = 0, kNotEqual = 1, kLess = 2, kLessEqual = 3, kGreater = 4, kGreaterEqual = 5 };

    int32_t variableIndex = -1;  // the graph's own index
    int32_t comparison = kEqual;
    float value = 0.0f;

    bool IsTrue(const BhvContext& context) const override;
};

class BhvTransitionEffect : public BhvGenerator {
public:
    // Set by the state machine when the transition starts: the states it blends between.
    virtual void Setup(BhvGenerator* fromGenerator, BhvGenerator* toGenerator) = 0;
    // True once the effect has run its course and the from-state may be dropped.
    virtual bool IsDone() const = 0;
};

class BhvBlendingTransitionEffect : public BhvTransitionEffect {
public:
    BHV_DECLARE_CLASS(BhvBlendingTransitionEffect)
    void Describe(BhvFieldVisitor& v) override;  // adds "duration", "toGeneratorStartTimeFraction", "flags"

    float duration = 0.2f;
    float toGeneratorStartTimeFraction = 0.0f;
    int32_t flags = 0;

    void Finish() override;  // not running, no states
    void Setup(BhvGenerator* fromGenerator, BhvGenerator* toGenerator) override;
    bool IsDone() const override { return m_time >= duration; }
    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) override;
    // Generate with an output already made for the from-state (the substituted from-output).
    virtual void GenerateWithFromOutput(const BhvContext& context, const BhvGeneratorOutput& fromOutput,
                                        BhvGeneratorOutput& output);
    // The from and to generators while active.
    virtual int32_t ActiveChildCount() const;
    virtual BhvGenerator* ActiveChild(int32_t i) const;
    float BlendWeight() const;  // 0 all from, 1 all to

protected:
    BhvGenerator* FromGenerator() const { return m_from; }
    BhvGenerator* ToGenerator() const { return m_to; }

private:
    BhvGenerator* m_from = nullptr;
    BhvGenerator* m_to = nullptr;
    BhvGeneratorOutput m_fromOutput;  // sized like the output on first generate
    float m_time = 0.0f;
    bool m_active = false;
};
