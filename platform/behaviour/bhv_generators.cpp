#include "platform/behaviour/bhv_generators.h"

#include "app/core/console.h"
#include "platform/behaviour/bhv_graph.h"

void BhvModifierList::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    v.RefArray("modifiers", modifiers);
}

void BhvModifierList::AddModifier(BhvModifier* modifier) {
    if (modifier) modifiers.push_back(BhvRef<BhvModifier>::Share(modifier));
}

void BhvModifierList::Activate(const BhvContext& context) {
    for (const BhvRef<BhvModifier>& m : modifiers)
        if (m) m->Activate(context);
}

void BhvModifierList::Update(const BhvContext& context, float timestep) {
    for (const BhvRef<BhvModifier>& m : modifiers)
        if (m && m->enable) m->Update(context, timestep);
}

void BhvModifierList::Deactivate(const BhvContext& context) {
    for (const BhvRef<BhvModifier>& m : modifiers)
        if (m) m->Deactivate(context);
}

void BhvModifierList::HandleEvent(const BhvContext& context, const BhvEvent& event) {
    for (const BhvRef<BhvModifier>& m : modifiers)
        if (m && m->enable) m->HandleEvent(context, event);
}

void BhvModifierList::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    for (const BhvRef<BhvModifier>& m : modifiers)
        if (m && m->enable) m->Modify(context, output);
}

void BhvModifierList::GetChildren(std::vector<BhvNode*>& out) const {
    for (const BhvRef<BhvModifier>& m : modifiers)
        if (m) out.push_back(m.Get());
}

void BhvModifierGenerator::Describe(BhvFieldVisitor& v) {
    BhvGenerator::Describe(v);
    v.Ref("modifier", modifier);
    v.Ref("generator", generator);
}

BhvRef<BhvModifierGenerator> BhvModifierGenerator::Make(const char* nodeName, BhvModifier* modifier,
                                                        BhvGenerator* generator) {
    BhvRef<BhvModifierGenerator> g = BhvMake<BhvModifierGenerator>();
    g->name = nodeName ? nodeName : "";
    g->modifier = BhvRef<BhvModifier>::Share(modifier);
    g->generator = BhvRef<BhvGenerator>::Share(generator);
    return g;
}

void BhvModifierGenerator::Activate(const BhvContext& context) {
    if (modifier) modifier->Activate(context);
    if (generator) generator->Activate(context);
}

void BhvModifierGenerator::Update(const BhvContext& context, float timestep) {
    if (modifier && modifier->enable) modifier->Update(context, timestep);
    if (generator) generator->Update(context, timestep);
}

void BhvModifierGenerator::Deactivate(const BhvContext& context) {
    if (modifier) modifier->Deactivate(context);
    if (generator) generator->Deactivate(context);
}

void BhvModifierGenerator::HandleEvent(const BhvContext& context, const BhvEvent& event) {
    if (modifier && modifier->enable) modifier->HandleEvent(context, event);
    if (generator) generator->HandleEvent(context, event);
}

void BhvModifierGenerator::Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) {
    if (generator) generator->Generate(context, output, timeOffset);
    if (modifier && modifier->enable) modifier->Modify(context, output);
}

float BhvModifierGenerator::CycleDuration() const { return generator ? generator->CycleDuration() : 0.0f; }

void BhvModifierGenerator::SetCycleFraction(float fraction) {
    if (generator) generator->SetCycleFraction(fraction);
}

float BhvModifierGenerator::CycleFraction() const { return generator ? generator->CycleFraction() : 0.0f; }

void BhvModifierGenerator::GetChildren(std::vector<BhvNode*>& out) const {
    if (modifier) out.push_back(modifier.Get());
    if (generator) out.push_back(generator.Get());
}

void BhvReferenceGenerator::Describe(BhvFieldVisitor& v) {
    BhvGenerator::Describe(v);
    v.String("behaviorName", behaviorName);
}

void BhvReferenceGenerator::SetBehavior(BhvGraph* graph) { m_behavior = BhvRef<BhvGraph>::Share(graph); }

int BhvReferenceGenerator::LoadBehavior(GraphLoader loader, void* user) {
    BhvRef<BhvGraph> graph = loader ? loader(behaviorName.c_str(), user) : BhvRef<BhvGraph>();
    if (!graph) {
        ConsolePrint("behaviour: referenced graph \"%s\" of node \"%s\" not loaded\n", behaviorName.c_str(),
                     name.c_str());
        m_behavior.Reset();
        return 0;
    }
    m_behavior = graph;
    return 1;
}

void BhvReferenceGenerator::TakeVariables(const BhvContext& context) {
    const BhvGraph* parent = context.graph;
    if (!parent || !m_behavior || parent == m_behavior.Get()) return;
    const BhvGraphData* own = m_behavior->data.Get();
    if (!own) return;
    if (m_mappedParent != parent || m_parentIndex.size() != own->variableNames.size()) {
        m_parentIndex.assign(own->variableNames.size(), -1);
        for (size_t i = 0; i < own->variableNames.size(); ++i) {
            const int32_t p = parent->FindVariableByName(own->variableNames[i].c_str());
            if (p >= 0 && parent->VariableType(p) == m_behavior->VariableType(int32_t(i))) m_parentIndex[i] = p;
        }
        m_mappedParent = parent;
    }
    for (size_t i = 0; i < m_parentIndex.size(); ++i) {
        const int32_t p = m_parentIndex[i];
        if (p < 0) continue;
        int32_t word = 0;
        void* pointer = nullptr;
        if (parent->GetVariableWord(p, word)) m_behavior->SetVariableWord(int32_t(i), word);
        else if (parent->GetVariablePointer(p, pointer)) m_behavior->SetVariablePointer(int32_t(i), pointer);
    }
}

void BhvReferenceGenerator::GiveVariables(const BhvContext& context) {
    BhvGraph* parent = context.graph;
    if (!parent || !m_behavior || parent != m_mappedParent) return;
    for (size_t i = 0; i < m_parentIndex.size(); ++i) {
        const int32_t p = m_parentIndex[i];
        if (p < 0) continue;
        int32_t word = 0;
        void* pointer = nullptr;
        if (m_behavior->GetVariableWord(int32_t(i), word)) parent->SetVariableWord(p, word);
        else if (m_behavior->GetVariablePointer(int32_t(i), pointer)) parent->SetVariablePointer(p, pointer);
    }
}

void BhvReferenceGenerator::Activate(const BhvContext& context) {
    if (!m_behavior) return;
    TakeVariables(context);
    m_behavior->Activate(context);
    GiveVariables(context);
}

void BhvReferenceGenerator::Update(const BhvContext& context, float timestep) {
    if (!m_behavior) return;
    TakeVariables(context);
    m_behavior->Update(context, timestep);
    GiveVariables(context);
}

void BhvReferenceGenerator::Deactivate(const BhvContext& context) {
    if (!m_behavior) return;
    TakeVariables(context);
    // What the deactivation writes goes back; the values it would discard are the parent's, taken
    // afresh on the next call.
    const int32_t mode = m_behavior->variableMode;
    m_behavior->variableMode = BhvGraph::kVariableModeMaintainValuesWhenInactive;
    m_behavior->Deactivate(context);
    m_behavior->variableMode = mode;
    GiveVariables(context);
}

void BhvReferenceGenerator::HandleEvent(const BhvContext& context, const BhvEvent& event) {
    if (!m_behavior) return;
    const int32_t id = context.graph ? context.graph->EventInternalToId(event.id) : event.id;
    TakeVariables(context);
    m_behavior->HandleEvent(context, BhvEvent{id, event.payload});
    GiveVariables(context);
}

void BhvReferenceGenerator::Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) {
    if (!m_behavior) return;
    TakeVariables(context);
    m_behavior->GenerateNested(context, output, timeOffset);
    GiveVariables(context);
}

void BhvReferenceGenerator::GetChildren(std::vector<BhvNode*>& out) const {
    if (m_behavior && m_behavior->RootGenerator()) out.push_back(m_behavior->RootGenerator());
}
