#pragma once
// A state machine node: states with a generator each, transitions taken on events, and the
// transitions still running (blending or waiting for the next update).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_node.h"

class BhvGraph;

// One transition of a state's list or of the machine's wildcard list. The event id is the
// owning graph's internal id.
struct BhvTransitionInfo {
    enum : int32_t {
        kFlagUninterruptibleWhilePlaying = 0x04,  // the machine ignores events while it runs
        kFlagCarried = 0x10,                      // stored for the game's state update, no runtime meaning
    };

    int32_t eventId = -1;
    int32_t toStateId = 0;
    int32_t flags = 0;
    BhvRef<BhvCondition> condition;               // none: always passes
    BhvRef<BhvTransitionEffect> transitionEffect;  // none: the switch is immediate

    void Describe(BhvFieldVisitor& v);  // "eventId", "toStateId", "flags", "condition", "transitionEffect"
};

class BhvStateMachine : public BhvGenerator {
public:
    BHV_DECLARE_CLASS(BhvStateMachine)

    struct StateInfo {
        std::string name;
        int32_t stateId = 0;
        BhvRef<BhvGenerator> generator;
        std::vector<BhvTransitionInfo> transitions;
        void Describe(BhvFieldVisitor& v);  // "name", "stateId", "generator", "transitions"
    };

    // A transition that has started and not yet been dropped. fromStateIndex is the index of the
    // state whose list holds the transition, or -1 for a wildcard transition of machine machineId
    // (the record's own machine when -1).
    struct ActiveTransitionInfo {
        int32_t fromStateIndex = -1;
        int32_t transitionIndex = -1;
        int32_t machineId = -1;
        int32_t fromStateId = 0;  // the state that was left (for wildcards too)
        BhvTransitionEffect* effect = nullptr;  // running effect, null for an immediate switch
    };

    void Describe(BhvFieldVisitor& v) override;  // adds "startStateId", "states", "wildcardTransitions"
    void Finish() override;

    int32_t startStateId = 0;
    std::vector<StateInfo> states;
    std::vector<BhvTransitionInfo> wildcardTransitions;

    // Adds a state (the machine takes a reference to the generator); returns its index.
    int32_t AddState(const char* stateName, int32_t stateId, BhvGenerator* generator);
    // Appends a transition to the state with fromStateId; false when there is no such state.
    bool AddTransition(int32_t fromStateId, const BhvTransitionInfo& transition);
    void AddWildcardTransition(const BhvTransitionInfo& transition) { wildcardTransitions.push_back(transition); }

    int32_t FindStateIndex(int32_t stateId) const;  // -1 when absent
    StateInfo* FindStateById(int32_t stateId);
    const StateInfo* FindStateById(int32_t stateId) const;

    bool IsActive() const { return m_active; }
    int32_t CurrentStateId() const;  // the last state once activated, else the start state id
    int32_t CurrentStateIndex() const { return m_currentStateIndex; }
    // Oldest first, newest last.
    const std::vector<ActiveTransitionInfo>& ActiveTransitions() const { return m_activeTransitions; }
    // The transition a record names, through the graph's machine-id map for wildcards of another
    // machine (graph may be null); null when the record does not resolve.
    const BhvTransitionInfo* ResolveTransition(const ActiveTransitionInfo& record, const BhvGraph* graph) const;
    bool IsInUninterruptibleTransition() const;

    // Set by the graph's preparation: this machine's index in the graph's machine-id map.
    int32_t MachineId() const { return m_machineId; }
    void SetMachineId(int32_t id) { m_machineId = id; }

    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    // Takes the first transition on the event (the current state's, then the wildcards), then hands
    // the event to the current state's generator.
    void HandleEvent(const BhvContext& context, const BhvEvent& event) override;
    void Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) override;
    void GetChildren(std::vector<BhvNode*>& out) const override;
    void GetActiveChildren(std::vector<BhvNode*>& out) const override;

private:
    bool TryTransitions(const BhvContext& context, const std::vector<BhvTransitionInfo>& list, int32_t fromStateIndex,
                        int32_t eventId);
    void StartTransition(const BhvContext& context, const BhvTransitionInfo& transition, int32_t fromStateIndex,
                         int32_t transitionIndex, int32_t toIndex);
    void EndEffectTransitions(const BhvContext& context);
    void EndRecord(const BhvContext& context, size_t i);
    BhvGenerator* StateGenerator(int32_t index) const;

    bool m_active = false;
    int32_t m_currentStateIndex = -1;
    int32_t m_machineId = -1;
    std::vector<ActiveTransitionInfo> m_activeTransitions;
};
