#pragma once
// Structural nodes the game builds in code: a list of modifiers run in order, a generator wrapped
// by a modifier, and a generator that plays another behaviour graph named by its file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_node.h"

class BhvGraph;

class BhvModifierList : public BhvModifier {
public:
    BHV_DECLARE_CLASS(BhvModifierList)
    void Describe(BhvFieldVisitor& v) override;  // adds "modifiers"

    std::vector<BhvRef<BhvModifier>> modifiers;

    // The list takes a reference.
    void AddModifier(BhvModifier* modifier);

    // Each slot goes to the list's modifiers in order; disabled modifiers are not updated or run.
    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void HandleEvent(const BhvContext& context, const BhvEvent& event) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;
    void GetChildren(std::vector<BhvNode*>& out) const override;
};

class BhvModifierGenerator : public BhvGenerator {
public:
    BHV_DECLARE_CLASS(BhvModifierGenerator)
    void Describe(BhvFieldVisitor& v) override;  // adds "modifier", "generator"

    BhvRef<BhvModifier> modifier;
    BhvRef<BhvGenerator> generator;

    // Takes references to both.
    static BhvRef<BhvModifierGenerator> Make(const char* nodeName, BhvModifier* modifier, BhvGenerator* generator);

    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void HandleEvent(const BhvContext& context, const BhvEvent& event) override;
    // The generator's output, then the modifier's Modify on it (when enabled).
    void Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) override;
    float CycleDuration() const override;
    void SetCycleFraction(float fraction) override;
    float CycleFraction() const override;
    void GetChildren(std::vector<BhvNode*>& out) const override;  // modifier, then generator
};

// Plays the root of another graph. The graph is not stored in the file: the set-up loads the file
// named by `behaviorName` and hands the graph over (SetBehavior, or LoadBehavior with a loader).
class BhvReferenceGenerator : public BhvGenerator {
public:
    BHV_DECLARE_CLASS(BhvReferenceGenerator)
    void Describe(BhvFieldVisitor& v) override;  // adds "behaviorName"

    std::string behaviorName;

    BhvGraph* Behavior() const { return m_behavior.Get(); }
    void SetBehavior(BhvGraph* graph);  // takes a reference; null drops it

    // Loads `behaviorName` through the caller's loader (null when the file is missing).
    using GraphLoader = BhvRef<BhvGraph> (*)(const char* behaviorName, void* user);
    // 1 loaded, 0 when the loader has no graph for the name (reported).
    int LoadBehavior(GraphLoader loader, void* user);

    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    // The event's id is mapped out through this graph's event map and into the referenced graph's.
    void HandleEvent(const BhvContext& context, const BhvEvent& event) override;
    void Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) override;
    void GetChildren(std::vector<BhvNode*>& out) const override;  // the referenced graph's root

private:
    // The referenced graph works on the variables of the graph that runs it: each call takes that
    // graph's values of the variables both name in, and gives them back when it returns.
    void TakeVariables(const BhvContext& context);
    void GiveVariables(const BhvContext& context);
    BhvRef<BhvGraph> m_behavior;
    const BhvGraph* m_mappedParent = nullptr;
    std::vector<int32_t> m_parentIndex;  // per variable of the referenced graph: the parent's index or -1
};
