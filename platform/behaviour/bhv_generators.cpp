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

void BhvReferenceGenerator::Activate(const BhvContext& context) {
    if (m_behavior) m_behavior->Activate(context);
}

void BhvReferenceGenerator::Update(const BhvContext& context, float timestep) {
    if (m_behavior) m_behavior->Update(context, timestep);
}

void BhvReferenceGenerator::Deactivate(const BhvContext& context) {
    if (m_behavior) m_behavior->Deactivate(context);
}

void BhvReferenceGenerator::HandleEvent(const BhvContext& context, const BhvEvent& event) {
    if (!m_behavior) return;
    const int32_t id = context.graph ? context.graph->EventInternalToId(event.id) : event.id;
    m_behavior->HandleEvent(context, BhvEvent{id, event.payload});
}

void BhvReferenceGenerator::Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) {
    if (m_behavior) m_behavior->GenerateNested(context, output, timeOffset);
}

void BhvReferenceGenerator::GetChildren(std::vector<BhvNode*>& out) const {
    if (m_behavior && m_behavior->RootGenerator()) out.push_back(m_behavior->RootGenerator());
}
