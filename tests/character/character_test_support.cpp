#include "tests/character/character_test_support.h"

#include "platform/behaviour/bhv_state_machine.h"

namespace {

// The state of the first active machine whose state has a global number, -1 when none has.
void FollowMachines(CharacterController& c) {
    for (int32_t j = 0; j < c.StateMachineCount(); ++j) {
        const BhvStateMachine* m = c.StateMachineAt(j);
        if (!m || !m->IsActive()) continue;
        if (const int32_t g = c.FindGlobalState(j, m->CurrentStateId()); g >= 0) {
            c.SetCurrentState(g);
            return;
        }
    }
    c.SetCurrentState(-1);
}

}  // namespace

AuthoredCharacter::~AuthoredCharacter() {
    if (m_active && root) root->Deactivate(m_context);
    controller.behaviourCharacter.SetBehavior(nullptr);
}

bool AuthoredCharacter::Load(int32_t graphSet, const char* graphFile, std::string& error) {
    if (!LoadAuthoredGraph(graphFile, graph, error)) return false;
    BindAuthoredGraph(controller, graphSet, graph);
    root = graph.root;
    m_context = controller.behaviourCharacter.MakeContext(nullptr);
    return true;
}

void AuthoredCharacter::Activate() {
    root->Activate(m_context);
    m_active = true;
    FollowMachines(controller);
}

void AuthoredCharacter::Send(int32_t eventId) {
    root->HandleEvent(m_context, BhvEvent{eventId, nullptr});
    FollowMachines(controller);
}

void AuthoredCharacter::Update(float dt) {
    root->Update(m_context, dt);
    FollowMachines(controller);
}

BhvRef<BhvGraph> PlayerVariableGraph(const std::vector<const char*>& names) {
    BhvRef<BhvGraph> g = BhvMake<BhvGraph>();
    for (const char* n : names) g->Data().AddVariable(n, kBhvVariableFloat, 0);
    FillBehaviourNameLists(kGraphSetPlayer);
    g->Link(BehaviourEventNameList(kGraphSetPlayer), BehaviourVariableNameList(kGraphSetPlayer), nullptr);
    return g;
}
