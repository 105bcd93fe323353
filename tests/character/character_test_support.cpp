#include "tests/character/character_test_support.h"

#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_ragdoll.h"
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

bool AuthoredCharacter::ActivateIn(const char* machine, const char* state) {
    BhvStateMachine* m = controller.FindStateMachine(machine);
    if (!m) return false;
    const BhvStateMachine::StateInfo* wanted = nullptr;
    for (const BhvStateMachine::StateInfo& s : m->states)
        if (s.name == state) wanted = &s;
    if (!wanted) return false;
    if (m_active) root->Deactivate(m_context);
    const int32_t start = m->startStateId;
    m->startStateId = wanted->stateId;
    Activate();
    m->startStateId = start;
    return true;
}

void AuthoredCharacter::Send(int32_t eventId) {
    root->HandleEvent(m_context, BhvEvent{eventId, nullptr});
    FollowMachines(controller);
}

void AuthoredCharacter::Update(float dt) {
    root->Update(m_context, dt);
    FollowMachines(controller);
}

std::unique_ptr<AuthoredCharacter> LoadAuthoredPlayer(std::string& error) {
    auto p = std::make_unique<AuthoredCharacter>();
    if (!p->Load(kGraphSetPlayer, kPlayerGraphFile, error)) return nullptr;
    return p;
}

BhvRef<BhvCharacterSetup> ChainSkeletonSetup(const std::vector<const char*>& boneNames) {
    BhvRef<BhvSkeleton> skeleton = BhvMake<BhvSkeleton>();
    for (size_t i = 0; i < boneNames.size(); ++i) {
        skeleton->boneNames.push_back(boneNames[i]);
        skeleton->parentIndices.push_back(int16_t(int32_t(i) - 1));
    }
    skeleton->referencePose.resize(boneNames.size());
    BhvRef<BhvCharacterSetup> setup = BhvMake<BhvCharacterSetup>();
    setup->animationSkeleton = skeleton;
    return setup;
}

BhvRef<BhvGraph> PlayerVariableGraph(const std::vector<const char*>& names) {
    BhvRef<BhvGraph> g = BhvMake<BhvGraph>();
    for (const char* n : names) g->Data().AddVariable(n, kBhvVariableFloat, 0);
    FillBehaviourNameLists(kGraphSetPlayer);
    g->Link(BehaviourEventNameList(kGraphSetPlayer), BehaviourVariableNameList(kGraphSetPlayer), nullptr);
    return g;
}

void DriveRagdollAtReferencePose(BhvRagdollDriver& driver, BhvRagdollInstance& ragdoll, RagdollControls controls,
                                 float dt) {
    const int32_t bones = ragdoll.skeleton->BoneCount();
    BhvGeneratorOutput output(bones, bones, 0, 0, 0, 0);
    output.ClearForStep();
    for (int32_t b = 0; b < bones; ++b) output.Pose()[b] = ragdoll.skeleton->referencePose[size_t(b)];
    output.MarkWritten(BhvGeneratorOutput::kTrackPose);
    if (controls == RagdollControls::kPowered) output.MarkWritten(BhvGeneratorOutput::kTrackPoweredRagdollControls);
    if (controls == RagdollControls::kRigidBody) output.MarkWritten(BhvGeneratorOutput::kTrackRigidBodyRagdollControls);
    driver.DriveToPose(dt, output);
}

void ReleaseProxyAndShapes(CharacterController& c) {
    c.ReleaseProxy();
    for (PhysShape*& s : c.proxyShapes) {
        if (s) s->Release();
        s = nullptr;
    }
}
