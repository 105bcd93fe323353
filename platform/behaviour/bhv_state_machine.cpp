#include "platform/behaviour/bhv_state_machine.h"

#include "platform/behaviour/bhv_graph.h"

void BhvTransitionInfo::Describe(BhvFieldVisitor& v) {
    v.Int32("eventId", eventId);
    v.Int32("toStateId", toStateId);
    v.Int32("flags", flags);
    v.Ref("condition", condition);
    v.Ref("transitionEffect", transitionEffect);
}

void BhvStateMachine::StateInfo::Describe(BhvFieldVisitor& v) {
    v.String("name", name);
    v.Int32("stateId", stateId);
    v.Ref("generator", generator);
    v.RecordArray("transitions", transitions);
}

void BhvStateMachine::Describe(BhvFieldVisitor& v) {
    BhvGenerator::Describe(v);
    v.Int32("startStateId", startStateId);
    v.RecordArray("states", states);
    v.RecordArray("wildcardTransitions", wildcardTransitions);
}

void BhvStateMachine::Finish() {
    m_active = false;
    m_currentStateIndex = -1;
    m_machineId = -1;
    m_activeTransitions.clear();
    m_activeTransitions.reserve(4);
}

int32_t BhvStateMachine::AddState(const char* stateName, int32_t stateId, BhvGenerator* generator) {
    StateInfo state;
    state.name = stateName ? stateName : "";
    state.stateId = stateId;
    state.generator = BhvRef<BhvGenerator>::Share(generator);
    states.push_back(std::move(state));
    return int32_t(states.size()) - 1;
}

bool BhvStateMachine::AddTransition(int32_t fromStateId, const BhvTransitionInfo& transition) {
    StateInfo* state = FindStateById(fromStateId);
    if (!state) return false;
    state->transitions.push_back(transition);
    return true;
}

int32_t BhvStateMachine::FindStateIndex(int32_t stateId) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].stateId == stateId) return int32_t(i);
    return -1;
}

BhvStateMachine::StateInfo* BhvStateMachine::FindStateById(int32_t stateId) {
    const int32_t i = FindStateIndex(stateId);
    return i < 0 ? nullptr : &states[size_t(i)];
}

const BhvStateMachine::StateInfo* BhvStateMachine::FindStateById(int32_t stateId) const {
    const int32_t i = FindStateIndex(stateId);
    return i < 0 ? nullptr : &states[size_t(i)];
}

int32_t BhvStateMachine::CurrentStateId() const {
    if (m_currentStateIndex >= 0 && size_t(m_currentStateIndex) < states.size())
        return states[size_t(m_currentStateIndex)].stateId;
    return startStateId;
}

BhvGenerator* BhvStateMachine::StateGenerator(int32_t index) const {
    if (index < 0 || size_t(index) >= states.size()) return nullptr;
    return states[size_t(index)].generator.Get();
}

const BhvTransitionInfo* BhvStateMachine::ResolveTransition(const ActiveTransitionInfo& record,
                                                           const BhvGraph* graph) const {
    const std::vector<BhvTransitionInfo>* list = nullptr;
    if (record.fromStateIndex >= 0) {
        if (size_t(record.fromStateIndex) >= states.size()) return nullptr;
        list = &states[size_t(record.fromStateIndex)].transitions;
    } else {
        const BhvStateMachine* machine = this;
        if (record.machineId >= 0 && record.machineId != m_machineId && graph)
            machine = graph->MachineById(record.machineId);
        if (!machine) return nullptr;
        list = &machine->wildcardTransitions;
    }
    if (record.transitionIndex < 0 || size_t(record.transitionIndex) >= list->size()) return nullptr;
    return &(*list)[size_t(record.transitionIndex)];
}

bool BhvStateMachine::IsInUninterruptibleTransition() const {
    for (const ActiveTransitionInfo& record : m_activeTransitions) {
        const BhvTransitionInfo* t = ResolveTransition(record, nullptr);
        if (t && (t->flags & BhvTransitionInfo::kFlagUninterruptibleWhilePlaying)) return true;
    }
    return false;
}

void BhvStateMachine::Activate(const BhvContext& context) {
    if (m_active) return;
    m_active = true;
    m_activeTransitions.clear();
    if (m_activeTransitions.capacity() < 4) m_activeTransitions.reserve(4);
    int32_t start = FindStateIndex(startStateId);
    if (start < 0 && !states.empty()) start = 0;
    m_currentStateIndex = start;
    if (BhvGenerator* g = StateGenerator(start)) g->Activate(context);
}

void BhvStateMachine::Deactivate(const BhvContext& context) {
    if (!m_active) return;
    EndEffectTransitions(context);
    m_activeTransitions.clear();
    if (BhvGenerator* g = StateGenerator(m_currentStateIndex)) g->Deactivate(context);
    m_active = false;
}

void BhvStateMachine::EndRecord(const BhvContext& context, size_t i) {
    const ActiveTransitionInfo record = m_activeTransitions[i];
    m_activeTransitions.erase(m_activeTransitions.begin() + std::ptrdiff_t(i));
    if (!record.effect) return;
    record.effect->Deactivate(context);
    const int32_t from = FindStateIndex(record.fromStateId);
    BhvGenerator* fromGenerator = StateGenerator(from);
    if (from != m_currentStateIndex && fromGenerator && fromGenerator != StateGenerator(m_currentStateIndex))
        fromGenerator->Deactivate(context);
}

void BhvStateMachine::EndEffectTransitions(const BhvContext& context) {
    for (size_t i = 0; i < m_activeTransitions.size();) {
        if (m_activeTransitions[i].effect)
            EndRecord(context, i);
        else
            ++i;
    }
}

void BhvStateMachine::Update(const BhvContext& context, float timestep) {
    if (!m_active) return;
    // Immediate switches stay listed until the update after them.
    for (size_t i = 0; i < m_activeTransitions.size();) {
        if (!m_activeTransitions[i].effect)
            m_activeTransitions.erase(m_activeTransitions.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
    BhvGenerator* current = StateGenerator(m_currentStateIndex);
    if (current) current->Update(context, timestep);
    for (size_t i = 0; i < m_activeTransitions.size();) {
        ActiveTransitionInfo& record = m_activeTransitions[i];
        BhvGenerator* from = StateGenerator(FindStateIndex(record.fromStateId));
        if (from && from != current) from->Update(context, timestep);
        record.effect->Update(context, timestep);
        if (record.effect->IsDone())
            EndRecord(context, i);
        else
            ++i;
    }
}

bool BhvStateMachine::TryTransitions(const BhvContext& context, const std::vector<BhvTransitionInfo>& list,
                                     int32_t fromStateIndex, int32_t eventId) {
    for (size_t i = 0; i < list.size(); ++i) {
        const BhvTransitionInfo& t = list[i];
        if (t.eventId != eventId) continue;
        if (t.condition && !t.condition->IsTrue(context)) continue;
        const int32_t to = FindStateIndex(t.toStateId);
        if (to < 0) continue;
        StartTransition(context, t, fromStateIndex, int32_t(i), to);
        return true;
    }
    return false;
}

void BhvStateMachine::StartTransition(const BhvContext& context, const BhvTransitionInfo& transition,
                                      int32_t fromStateIndex, int32_t transitionIndex, int32_t toIndex) {
    // A running blend ends before the next one starts: at most one effect runs per machine.
    EndEffectTransitions(context);
    const int32_t current = m_currentStateIndex;
    ActiveTransitionInfo record;
    record.fromStateIndex = fromStateIndex;
    record.transitionIndex = transitionIndex;
    record.machineId = m_machineId;
    record.fromStateId = CurrentStateId();
    BhvGenerator* fromGenerator = StateGenerator(current);
    BhvGenerator* toGenerator = StateGenerator(toIndex);
    BhvTransitionEffect* effect = transition.transitionEffect.Get();
    if (toIndex != current && effect && fromGenerator && toGenerator && fromGenerator != toGenerator) {
        effect->Setup(fromGenerator, toGenerator);
        m_currentStateIndex = toIndex;
        toGenerator->Activate(context);
        effect->Activate(context);
        record.effect = effect;
    } else {
        // Immediate switch; a transition to the current state re-enters it.
        if (fromGenerator) fromGenerator->Deactivate(context);
        m_currentStateIndex = toIndex;
        if (toGenerator) toGenerator->Activate(context);
    }
    m_activeTransitions.push_back(record);
}

void BhvStateMachine::HandleEvent(const BhvContext& context, const BhvEvent& event) {
    if (!m_active) return;
    if (event.id >= 0 && !IsInUninterruptibleTransition()) {
        const int32_t current = m_currentStateIndex;
        if (current < 0 || !TryTransitions(context, states[size_t(current)].transitions, current, event.id))
            TryTransitions(context, wildcardTransitions, -1, event.id);
    }
    // The event goes on to the current state, the one just entered after a switch, so a machine
    // below can take its own transition on it into a state other than its start.
    if (BhvGenerator* g = StateGenerator(m_currentStateIndex)) g->HandleEvent(context, event);
}

void BhvStateMachine::Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) {
    if (!m_active) return;
    for (size_t i = m_activeTransitions.size(); i-- > 0;) {
        if (m_activeTransitions[i].effect) {
            m_activeTransitions[i].effect->Generate(context, output, timeOffset);
            return;
        }
    }
    if (BhvGenerator* g = StateGenerator(m_currentStateIndex)) g->Generate(context, output, timeOffset);
}

void BhvStateMachine::GetChildren(std::vector<BhvNode*>& out) const {
    for (const StateInfo& state : states)
        if (state.generator) out.push_back(state.generator.Get());
}

void BhvStateMachine::GetActiveChildren(std::vector<BhvNode*>& out) const {
    if (!m_active) return;
    BhvGenerator* current = StateGenerator(m_currentStateIndex);
    if (current) out.push_back(current);
    for (const ActiveTransitionInfo& record : m_activeTransitions) {
        if (!record.effect) continue;
        out.push_back(record.effect);
        BhvGenerator* from = StateGenerator(FindStateIndex(record.fromStateId));
        if (from && from != current) out.push_back(from);
    }
}
