// The custom nodes of the graph files (timer, alignment, constraint twin, hold-from-blending effect),
// the check that keeps a node whose file indices do not fit the character off, and the clones of a
// graph each holding their own targets and conditions.
#include "hkAbi/node_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_shapes.h"
#include "tests/hkAbi/node_rig.h"
#include "tests/support/regression_inputs.h"

namespace {

constexpr float kCustomFamilyStep = 1.0f / 30.0f;

void CustomFamilyStep(BhvModifier& m, NodeRig& rig) {
    m.Update(rig.Context(), kCustomFamilyStep);
    m.Modify(rig.Context(), rig.output);
}

// A generator whose pose's first bone stands at x = its value; counts its generates.
class ValueGenerator final : public BhvGenerator {
public:
    BHV_DECLARE_CLASS(ValueGenerator)
    explicit ValueGenerator(float v = 0.0f) : value(v) {}
    void Generate(const BhvContext&, BhvGeneratorOutput& output, float) override {
        ++generates;
        output.Pose()[0].translation.x = value;
        output.MarkWritten(BhvGeneratorOutput::kTrackPose, 1.0f);
    }
    float value;
    int generates = 0;
};

}  // namespace

TEST(CustomFamily, TheTimerFiresOnceAtItsTimeAndZeroMeansTheFirstUpdate) {
    NodeRig rig;
    rig.LinkEvents(20);
    const struct {
        float fireTime;
        int firingUpdate;  // 0: never
    } cases[] = {{0.0f, 1}, {0.11f, 4}, {-1.0f, 0}};
    for (const auto& k : cases) {
        hkABICustomTimerModifier timer;
        timer.fireTime = k.fireTime;
        timer.timerEvent = 12;
        timer.Activate(rig.Context());
        int fired = 0;
        for (int update = 1; update <= 10; ++update) {
            CustomFamilyStep(timer, rig);
            if (!rig.TakeEvents().empty()) {
                EXPECT_EQ(fired, 0) << "once";
                fired = update;
            }
        }
        EXPECT_EQ(fired, k.firingUpdate) << k.fireTime;
    }
}

TEST(CustomFamily, AOneSecondAlignmentTakesThirtyStepsOfAThirtiethAndNoTimeJumps) {
    NodeRig rig;
    hkABICustomAlignBoneModifier align;
    align.alignMode = 3;
    align.duration = 1.0f;
    align.targetRotation = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), 1.5707964f);
    align.Activate(rig.Context());
    // The controller takes each step's world-from-model as the character's.
    const auto applyStep = [&] {
        rig.ResetPose();
        CustomFamilyStep(align, rig);
        BhvQsTransform world = hkABIBehavUtils::getWorldFromModel(rig.Context(), rig.output);
        world.rotation = BhvQuatNormalize(world.rotation);
        rig.Character().worldFromModel = world;
        return world.rotation;
    };
    const auto angle = [](const Vec4& q) { return 2.0f * std::acos(std::fmin(1.0f, std::fabs(q.w))); };
    for (int step = 1; step <= 29; ++step) {
        const float turned = angle(applyStep());
        EXPECT_NEAR(turned, 1.5707964f * float(step) / 30.0f, 2e-3f) << step;
    }
    EXPECT_NEAR(angle(applyStep()), 1.5707964f, 1e-4f) << "the thirtieth step reaches the goal";

    // No duration: the first modify jumps to the goal.
    NodeRig other;
    hkABICustomAlignBoneModifier jump;
    jump.alignMode = 3;
    jump.targetRotation = align.targetRotation;
    jump.Activate(other.Context());
    CustomFamilyStep(jump, other);
    EXPECT_NEAR(angle(other.output.WorldFromModel().rotation), 1.5707964f, 1e-4f);
}

TEST(CustomFamily, TheConstraintTwinHoldsForOneActivationAndNeedsItsTargetAtTheStart) {
    NodeRig rig;
    PhysRigidBody* bar = rig.world.Add(PhysCreateBox(MakeVec3(0.3f, 0.03f, 0.03f), 0.0f), V(0, 3.0f, 0.2f), 9);
    BhvRef<hkABICustomTarget> target = BhvMake<hkABICustomTarget>();
    hkABICustomConstrainRigidBodyModifier tie;
    tie.target = target;
    tie.constrainedBone = 1;
    tie.constraintType = 2;
    tie.Activate(rig.Context());
    target->rigidBody = bar;
    CustomFamilyStep(tie, rig);
    EXPECT_EQ(tie.constraint, nullptr) << "empty at activation: none for the whole activation";
    tie.Deactivate(rig.Context());
    tie.Activate(rig.Context());
    ASSERT_NE(tie.constraint, nullptr) << "no distance test in the twin";
    EXPECT_EQ(tie.constraint->Constraint()->Kind(), kPhysConstraintLimitedHinge);
    EXPECT_FLOAT_EQ(tie.constraint->Constraint()->GetMaxLimit(), 0.7853982f);
    EXPECT_EQ(target->holderBone, 255);
    tie.Deactivate(rig.Context());
    EXPECT_EQ(tie.constraint, nullptr);
}

TEST(CustomFamily, TheTransitionEffectHoldsTheFromPoseAndReallocatesForOtherBoneCounts) {
    NodeRig rig;
    BhvRef<ValueGenerator> from = BhvMake<ValueGenerator>(1.0f), to = BhvMake<ValueGenerator>(5.0f);
    BhvRef<hkABICustomHoldFromBlendingTransitionEffect> effect = BhvMake<hkABICustomHoldFromBlendingTransitionEffect>();
    effect->duration = 1.0f;
    effect->Setup(from.Get(), to.Get());
    effect->Activate(rig.Context());
    EXPECT_EQ(effect->ActiveChildCount(), 2);
    rig.ResetPose();
    effect->Generate(rig.Context(), rig.output, 0.0f);
    EXPECT_EQ(from->generates, 1);
    from->value = 3.0f;  // the from-state moves on; the held pose does not
    for (int i = 0; i < 15; ++i) {
        effect->Update(rig.Context(), kCustomFamilyStep);
        rig.ResetPose();
        effect->Generate(rig.Context(), rig.output, 0.0f);
    }
    EXPECT_EQ(from->generates, 1) << "the from-state is generated only while capturing";
    EXPECT_EQ(effect->ActiveChildCount(), 1);
    EXPECT_EQ(effect->ActiveChild(0), to.Get());
    EXPECT_NEAR(rig.output.Pose()[0].translation.x, 1.0f + 4.0f * 0.5f, 1e-4f) << "halfway from the held 1 to 5";
    effect->Deactivate(rig.Context());
    EXPECT_TRUE(effect->heldPose.empty());

    NodeRig smaller(3);
    effect->Setup(from.Get(), to.Get());
    effect->Activate(smaller.Context());
    smaller.ResetPose();
    effect->Generate(smaller.Context(), smaller.output, 0.0f);
    EXPECT_EQ(effect->heldPose.size(), 3u);
    EXPECT_NEAR(effect->heldPose[0].translation.x, 3.0f, 1e-6f);
}

namespace {

// A graph of one state whose generator runs inside a reach node holding handIndices (400, 1).
BhvRef<BhvResource> WrittenReachGraph() {
    BhvRegisterBuiltInClasses();
    RegisterBehaviourNodeClasses();
    BhvRef<hkABIClimbReachTowardTargetModifier> reach = BhvMake<hkABIClimbReachTowardTargetModifier>();
    reach->name = "Rung_Reach";
    reach->handIndices[0] = 400;
    reach->target = BhvMake<hkABICustomTarget>();
    BhvRef<BhvStateMachine> machine = BhvMake<BhvStateMachine>();
    machine->name = "Ladder";
    machine->AddState("Climb_Rungs_Idle", 0,
                      BhvModifierGenerator::Make("", reach.Get(), BhvMake<BhvReferenceGenerator>().Get()).Get());
    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    graph->name = "Ladder_Graph";
    graph->SetRootGenerator(machine.Get());
    BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
    root->Add("Ladder_Graph", graph.Get());
    std::vector<uint8_t> bytes;
    EXPECT_EQ(BhvWriteRootContainer(*root, bytes), 1);
    return BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "ladder");
}

}  // namespace

TEST(CustomFamily, ANodeWhoseFileIndexIsOutsideTheCharacterIsDisabledAndNamedOnce) {
    BhvRef<BhvResource> file = WrittenReachGraph();
    ASSERT_TRUE(file);
    BhvGraph* graph = file->FindObject<BhvGraph>();
    ASSERT_NE(graph, nullptr);
    NodeRig rig(25, graph->RootGenerator());
    ConsoleCapture console;
    BhvGraph* running = rig.graph.graph.Get();
    for (int round = 0; round < 2; ++round) {
        running->Activate(rig.Context());
        for (int i = 0; i < 3; ++i) {
            running->Update(rig.Context(), kCustomFamilyStep);
            rig.ResetPose();
            running->Generate(rig.Context(), rig.output, false, 0.0f, false);
        }
        running->Deactivate(rig.Context());
    }
    EXPECT_EQ(console.Take(),
              "Behaviour: node \"Rung_Reach\" (hkABIClimbReachTowardTargetModifier) disabled: handIndices[0] 400 names "
              "no hand (0 or 1)\n");
    EXPECT_FALSE(rig.output.IsWritten(BhvGeneratorOutput::kTrackHandIkControls)) << "it passes the pose through";
    EXPECT_TRUE(rig.output.IsWritten(BhvGeneratorOutput::kTrackWorldFromModel)) << "the graph runs";
}

TEST(CustomFamily, ClonesOfAGraphHoldTheirOwnTargetsAndMountingConditions) {
    BhvRegisterBuiltInClasses();
    RegisterBehaviourNodeClasses();
    BhvRef<hkABICustomTarget> target = BhvMake<hkABICustomTarget>();
    BhvRef<hkABIClimbTargetRigidBodyModifier> sense = BhvMake<hkABIClimbTargetRigidBodyModifier>();
    sense->target = target;
    BhvRef<hkABIClimbReachTowardTargetModifier> reach = BhvMake<hkABIClimbReachTowardTargetModifier>();
    reach->target = target;
    BhvRef<BhvModifierList> both = BhvMake<BhvModifierList>();
    both->AddModifier(sense.Get());
    both->AddModifier(reach.Get());
    BhvRef<hkABIClimbMountingPredicate> mount = BhvMake<hkABIClimbMountingPredicate>();
    mount->senseModifierA = mount->senseModifierB = sense;
    mount->targetA = mount->targetB = target;
    BhvRef<BhvStateMachine> machine = BhvMake<BhvStateMachine>();
    machine->AddState("Hang", 0, BhvModifierGenerator::Make("", both.Get(), BhvMake<BhvReferenceGenerator>().Get()).Get());
    machine->AddState("Mount", 1, BhvMake<BhvReferenceGenerator>().Get());
    BhvTransitionInfo t;
    t.eventId = 0;
    t.toStateId = 1;
    t.condition = mount;
    machine->AddTransition(0, t);
    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    graph->SetRootGenerator(machine.Get());

    BhvRef<BhvGraph> clone = graph->CloneShallow();
    std::vector<hkABIClimbTargetRigidBodyModifier*> senses;
    std::vector<hkABIClimbReachTowardTargetModifier*> reaches;
    BhvGraph::CollectNodesOfClass(clone->RootGenerator(), senses);
    BhvGraph::CollectNodesOfClass(clone->RootGenerator(), reaches);
    ASSERT_EQ(senses.size(), 1u);
    ASSERT_EQ(reaches.size(), 1u);
    EXPECT_NE(senses[0]->target.Get(), target.Get()) << "a target of the clone's own";
    EXPECT_EQ(senses[0]->target.Get(), reaches[0]->target.Get()) << "still one target for both of its nodes";
    const auto* cloneMachine = static_cast<const BhvStateMachine*>(clone->RootGenerator());
    const auto* cloneMount =
        dynamic_cast<const hkABIClimbMountingPredicate*>(cloneMachine->states[0].transitions[0].condition.Get());
    ASSERT_NE(cloneMount, nullptr);
    EXPECT_NE(cloneMount, mount.Get());
    EXPECT_EQ(cloneMount->senseModifierA.Get(), senses[0]);
    EXPECT_EQ(cloneMount->targetA.Get(), senses[0]->target.Get());
}
