// The climbing nodes of the graph files on a two-body rig (a fixed pelvis and a dynamic hand): the
// constraint to a grabbed bar and its release, the reach of both hands, the bone mover's end event,
// the target sensing and the mounting conditions on transitions.
#include "hkAbi/node_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hkAbi/behaviour_events.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_shapes.h"
#include "tests/hkAbi/node_rig.h"
#include "tests/support/regression_inputs.h"

namespace {

constexpr float kClimbFamilyStep = 1.0f / 30.0f;
constexpr uint32_t kGrabLayer = 9;

void Step(BhvModifier& m, NodeRig& rig) {
    m.Update(rig.Context(), kClimbFamilyStep);
    m.Modify(rig.Context(), rig.output);
}

PhysRigidBody* Bar(NodeRig& rig, const Vec4& at) {
    PhysRigidBody* b = rig.world.Add(PhysCreateBox(MakeVec3(0.3f, 0.03f, 0.03f), 0.0f), at, kGrabLayer);
    b->SetProperty(112, PhysPropertyValue(1));
    return b;
}

BhvRef<hkABICustomTarget> Holding(PhysRigidBody* body, int32_t stamp = 0) {
    BhvRef<hkABICustomTarget> t = BhvMake<hkABICustomTarget>();
    t->rigidBody = body;
    t->senseStamp = stamp;
    return t;
}

// The hand (ragdoll bone 1) tied by a ball and socket to whatever the target holds.
void ConfigureGrip(hkABIClimbConstrainRigidBodyModifier& m, hkABICustomTarget* target) {
    m.target = BhvRef<hkABICustomTarget>::Share(target);
    m.constrainedBone = 1;
    m.maxAttachDistance = 1.0f;
    m.minAttachDistance = 0.0f;
    m.maxHeightDifference = 1.0f;
    m.minHeightDifference = -1.0f;
    m.releaseEvent = 8;
}

}  // namespace

TEST(ClimbFamily, AHandTiedToABarIsReleasedOnceAndNotTiedAgain) {
    NodeRig rig;
    rig.LinkEvents(20);
    PhysRigidBody* bar = Bar(rig, V(0, 0.2f, 0.5f));
    BhvRef<hkABICustomTarget> target = Holding(bar);
    hkABIClimbConstrainRigidBodyModifier grip;
    ConfigureGrip(grip, target.Get());
    // The release angle: the hand stands straight above the pelvis, a quarter turn off the reference.
    grip.angleCheckBone = 0;
    grip.angleReference = V(0, 1, 0);
    grip.maxAngle = 0.5f;
    const int joints = rig.world.world->ConstraintCount();
    grip.Activate(rig.Context());
    ASSERT_NE(grip.constraint, nullptr);
    EXPECT_EQ(rig.world.world->ConstraintCount(), joints + 1);
    EXPECT_EQ(target->holderBone, 1);
    std::vector<int32_t> events;
    for (int i = 0; i < 6; ++i) {
        Step(grip, rig);
        for (int32_t e : rig.TakeEvents()) events.push_back(e);
    }
    EXPECT_EQ(events, std::vector<int32_t>{8}) << "one release event per activation";
    EXPECT_EQ(grip.constraint, nullptr) << "no constraint made again";
    EXPECT_EQ(rig.world.world->ConstraintCount(), joints);

    // The next activation may tie it again.
    grip.angleCheckBone = -1;
    grip.Activate(rig.Context());
    EXPECT_NE(grip.constraint, nullptr);
    grip.Deactivate(rig.Context());
    EXPECT_EQ(grip.constraint, nullptr);
    EXPECT_TRUE(rig.TakeEvents().empty()) << "deactivate raises nothing";
}

TEST(ClimbFamily, DistanceRulesHoldBackAllButThePrismaticAndABrokenGripRaisesItsEvent) {
    NodeRig rig;
    rig.LinkEvents(20);
    PhysRigidBody* far = Bar(rig, V(0, 4.0f, 0.2f));
    BhvRef<hkABICustomTarget> target = Holding(far);
    hkABIClimbConstrainRigidBodyModifier grip;
    ConfigureGrip(grip, target.Get());
    grip.pullImpulse = 2.0f;
    grip.Activate(rig.Context());
    EXPECT_EQ(grip.constraint, nullptr) << "too far for a ball and socket";
    EXPECT_GT(rig.Hand()->GetLinearVelocity().y, 0.0f) << "pulled toward the bar";
    grip.Deactivate(rig.Context());
    grip.constraintType = 6;
    grip.Activate(rig.Context());
    EXPECT_NE(grip.constraint, nullptr) << "a prismatic is made at any distance";
    grip.Deactivate(rig.Context());

    // A breakable grip that gives under the hand's weight.
    PhysRigidBody* near = Bar(rig, V(0, 0.2f, 0.2f));
    target->rigidBody = near;
    grip.constraintType = 0;
    grip.pullImpulse = 0.0f;
    grip.breakable = true;
    grip.breakThreshold = 1e-5f;
    grip.Activate(rig.Context());
    ASSERT_NE(grip.constraint, nullptr);
    ASSERT_NE(grip.breakListener, nullptr);
    // Swinging about the pelvis, which the bar holds it from.
    rig.Hand()->SetLinearVelocity(MakeVec3(3.0f, 0, 0));
    rig.world.world->Step(kClimbFamilyStep);
    EXPECT_TRUE(grip.breakListener->broken);
    Step(grip, rig);
    EXPECT_EQ(rig.TakeEvents(), std::vector<int32_t>{8});
}

TEST(ClimbFamily, TheReachPutsBothHandsAtTheFullReachTowardTheBody) {
    NodeRig rig;
    // Hands at bones 3 and 4 (0.6 and 0.8 up): their middle stands 0.7 up.
    PhysRigidBody* bar = Bar(rig, V(0, 0.1f, 0.7f));
    BhvRef<hkABICustomTarget> target = Holding(bar);
    hkABIClimbReachTowardTargetModifier reach;
    reach.target = target;
    reach.maxReach = 0.3f;
    reach.alwaysFullReach = true;
    reach.handSeparation = 0.0f;
    reach.blendInRate = 3.0f;
    reach.blendOutRate = 3.0f;
    reach.ikFadeOutDuration = 0.25f;
    reach.Activate(rig.Context());
    Step(reach, rig);
    ASSERT_TRUE(rig.output.IsWritten(BhvGeneratorOutput::kTrackHandIkControls));
    for (int hand = 0; hand < 2; ++hand) {
        const BhvHandIkControlData& d = rig.output.HandIk(hand);
        EXPECT_NEAR(d.targetPosition.y, 0.3f, 1e-4f) << "the full reach though the bar is nearer, hand " << hand;
        EXPECT_NEAR(d.targetPosition.z, 0.7f, 1e-4f) << "no separation: one point, hand " << hand;
        EXPECT_EQ(d.positionOnFraction, 1.0f);
        EXPECT_EQ(d.fadeOutDuration, 0.25f);
        EXPECT_NEAR(rig.output.HandIkOnFraction(hand), 0.1f, 1e-5f);
    }

    // Losing the body: the weight decays while the IK is still written, then the body is let go.
    target->rigidBody = nullptr;
    for (int i = 0; i < 3; ++i) {
        rig.ResetPose();
        Step(reach, rig);
    }
    EXPECT_TRUE(reach.releasing);
    EXPECT_EQ(reach.reachWeight, 0.0f);
    EXPECT_EQ(reach.currentBody, nullptr);

    // With a separation the hands part along the line between them.
    target->rigidBody = bar;
    reach.handSeparation = 0.2f;
    rig.ResetPose();
    Step(reach, rig);
    EXPECT_NEAR(rig.output.HandIk(1).targetPosition.z - rig.output.HandIk(0).targetPosition.z, 0.2f, 1e-4f);
}

TEST(ClimbFamily, TheBoneMoverRaisesItsEndEventOnce) {
    NodeRig rig;
    rig.LinkEvents(20);
    for (const bool climbing : {true, false}) {
        SCOPED_TRACE(climbing ? "climbing" : "custom");
        hkABIClimbMoveBoneTowardTargetModifier climb;
        hkABICustomMoveBoneTowardTargetModifier custom;
        BhvModifier& mover = climbing ? static_cast<BhvModifier&>(climb) : custom;
        hkABIMoveBoneTowardTargetFields& f = climbing ? static_cast<hkABIMoveBoneTowardTargetFields&>(climb) : custom;
        f.duration = 0.1f;
        f.movedBone = 1;
        f.endEvent = 9;
        mover.Activate(rig.Context());
        int raised = 0;
        for (int i = 0; i < 12; ++i) {
            QueueBehaviourEvent(rig.Context(), 2);
            Step(mover, rig);
            for (int32_t e : rig.TakeEvents()) raised += e == 9;
        }
        EXPECT_EQ(raised, 1);
    }
}

TEST(ClimbFamily, TargetSensingTakesTheNearestBodyInItsConeAndKeepsItWhenAsked) {
    NodeRig rig;
    rig.LinkEvents(20);
    PhysRigidBody* near = Bar(rig, V(0, 0.5f, 0.2f));
    PhysRigidBody* far = Bar(rig, V(0, 0.9f, 0.2f));
    PhysRigidBody* behind = Bar(rig, V(0, -0.4f, 0.2f));
    BhvRef<hkABICustomTarget> target = BhvMake<hkABICustomTarget>();
    hkABIClimbTargetRigidBodyModifier sense;
    sense.target = target;
    sense.referenceBone = 1;  // the hand
    sense.referenceFromRagdoll = true;
    sense.senseRange = 1.5f;
    sense.maxHeight = 1.0f;
    sense.minHeight = -1.0f;
    sense.coneAngle = 0.5f;
    sense.collisionFilterInfo = 7;
    sense.requiredProperty = 112;
    sense.acceptMovingBodies = true;
    sense.eventMode = 1;
    sense.targetEvent = 11;
    sense.Activate(rig.Context());
    Step(sense, rig);
    EXPECT_EQ(target->rigidBody, near);
    EXPECT_EQ(target->senseStamp, 1);
    Step(sense, rig);
    EXPECT_EQ(rig.TakeEvents(), std::vector<int32_t>{11}) << "event mode 1: once per activation";

    near->SetProperty(112, PhysPropertyValue(0));
    Step(sense, rig);
    EXPECT_EQ(target->rigidBody, far);
    sense.keepTarget = true;
    near->SetProperty(112, PhysPropertyValue(1));
    Step(sense, rig);
    EXPECT_EQ(target->rigidBody, far) << "kept: no query";

    sense.keepTarget = false;
    sense.directionMode = 4;  // any direction
    near->SetProperty(112, PhysPropertyValue(0));
    far->SetProperty(112, PhysPropertyValue(0));
    Step(sense, rig);
    EXPECT_EQ(target->rigidBody, behind);

    // A stick-driven direction with the stick at rest senses nothing and leaves the target empty.
    float stickA = 0.0f, stickB = 0.0f;
    sense.directionMode = 6;
    sense.stickInputA = &stickA;
    sense.stickInputB = &stickB;
    Step(sense, rig);
    EXPECT_EQ(target->rigidBody, nullptr);

    // A body exactly maxHeight above the origin is out.
    sense.directionMode = 4;
    sense.maxHeight = 0.3f;
    behind->SetPosition(MakeVec3(0, -0.4f, 0.5f));
    Step(sense, rig);
    EXPECT_EQ(target->rigidBody, nullptr);
}

namespace {

// Two hand sensors with their targets, holding bodies placed where each case says.
struct HandPair {
    explicit HandPair(NodeRig& rig) {
        for (int i = 0; i < 2; ++i) {
            sensors[i] = BhvMake<hkABIClimbTargetRigidBodyModifier>();
            sensors[i]->isActive = true;
            targets[i] = BhvMake<hkABICustomTarget>();
            targets[i]->senseStamp = 3;
            bodies[i] = Bar(rig, V(0, 5.0f + float(i), 0));
            targets[i]->rigidBody = bodies[i];
        }
        mount = BhvMake<hkABIClimbMountingPredicate>();
        mount->senseModifierA = sensors[0];
        mount->senseModifierB = sensors[1];
        mount->targetA = targets[0];
        mount->targetB = targets[1];
        mount->maxFacingAngle = 30.0f;
        mount->alongMin = 0.05f;
        mount->alongMax = 0.3f;
        mount->heightMin = 0.05f;
        mount->heightMax = 0.3f;
    }
    void Place(const Vec4& a, const Vec4& b) {
        bodies[0]->SetPosition(MakeVec3(a.x, a.y, a.z));
        bodies[1]->SetPosition(MakeVec3(b.x, b.y, b.z));
    }
    BhvRef<hkABIClimbTargetRigidBodyModifier> sensors[2];
    BhvRef<hkABICustomTarget> targets[2];
    PhysRigidBody* bodies[2] = {};
    BhvRef<hkABIClimbMountingPredicate> mount;
};

}  // namespace

TEST(ClimbFamily, TheMountingConditionWantsOnePassASpanWithinTwoAndTheRightSide) {
    const struct {
        const char* name;
        Vec4 a, b;
        bool checkFacing, withController;
        float sideSign;
        bool result;
    } cases[] = {
        {"hands exactly 2 apart", V(-1, 1, 1), V(1, 1, 1), false, false, 0.0f, true},
        {"hands just over 2 apart", V(-1, 1, 1), V(1.01f, 1, 1), false, false, 0.0f, false},
        {"close hands without the facing test", V(0, 1, 1), V(0.05f, 1, 1), false, false, 0.0f, true},
        {"close hands with the facing test", V(0, 1, 1), V(0.05f, 1, 1), true, true, 0.0f, false},
        {"facing the grab, either side", V(-0.3f, 1, 1), V(0.3f, 1, 1), true, true, 0.0f, true},
        {"on the wrong side", V(-0.3f, 1, 1), V(0.3f, 1, 1), true, true, -1.0f, false},
        {"facing without a controller", V(-0.3f, 1, 1), V(0.3f, 1, 1), true, false, 0.0f, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        NodeRig rig;
        HandPair pair(rig);
        pair.Place(k.a, k.b);
        pair.mount->checkFacing = k.checkFacing;
        pair.mount->sideSign = k.sideSign;
        pair.mount->controller = k.withController ? &rig.controller : nullptr;
        EXPECT_EQ(pair.mount->IsTrue(rig.Context()), k.result);
    }

    NodeRig rig;
    HandPair pair(rig);
    pair.Place(V(-0.3f, 1, 1), V(0.3f, 1, 1));
    pair.targets[1]->senseStamp = 4;
    EXPECT_FALSE(pair.mount->IsTrue(rig.Context()));
    EXPECT_EQ(pair.targets[0]->rigidBody, nullptr) << "different passes release both";
    EXPECT_EQ(pair.targets[1]->senseStamp, -1);

    // Something in the way of the grid probe.
    NodeRig blocked;
    HandPair other(blocked);
    other.Place(V(-0.3f, 1, 1), V(0.3f, 1, 1));
    other.mount->controller = &blocked.controller;
    EXPECT_TRUE(other.mount->IsTrue(blocked.Context()));
    blocked.world.Box(V(0, 1.15f, 1.15f), 0.5f, 0.05f, 0.05f);
    EXPECT_FALSE(other.mount->IsTrue(blocked.Context()));
}

TEST(ClimbFamily, UnequalProbeRayListsDisableTheConditionWithOneMessage) {
    NodeRig rig;
    HandPair pair(rig);
    pair.Place(V(-0.3f, 1, 1), V(0.3f, 1, 1));
    pair.mount->controller = &rig.controller;
    pair.mount->rayStarts = {V(0, 0.1f, 0.1f), V(0, 0.2f, 0.1f)};
    pair.mount->rayEnds = {V(0, 0.1f, 0.3f)};
    ConsoleCapture console;
    EXPECT_FALSE(pair.mount->IsTrue(rig.Context()));
    EXPECT_FALSE(pair.mount->IsTrue(rig.Context()));
    EXPECT_EQ(console.Take(),
              "Behaviour: a hkABIClimbMountingPredicate disabled: rayStarts holds 2 rays and rayEnds 1\n");
}

TEST(ClimbFamily, ATransitionGatedByTheMountingConditionIsTakenOnlyWhenItHolds) {
    BhvRef<BhvStateMachine> machine = BhvMake<BhvStateMachine>();
    machine->name = "Climb_Machine";
    machine->AddState("Hang", 0, BhvMake<BhvReferenceGenerator>().Get());
    machine->AddState("Mount", 1, BhvMake<BhvReferenceGenerator>().Get());
    NodeRig rig(6, machine.Get());
    rig.LinkEvents(20);
    HandPair pair(rig);
    pair.Place(V(-0.3f, 1, 1), V(0.3f, 5, 1));  // more than 2 apart
    BhvTransitionInfo mountOn;
    mountOn.eventId = rig.graph.graph->EventIdToInternal(4);
    mountOn.toStateId = 1;
    mountOn.condition = pair.mount;
    machine->AddTransition(0, mountOn);
    rig.graph.graph->Activate(rig.Context());
    rig.graph.graph->HandleEvent(rig.Context(), BhvEvent{4, nullptr});
    EXPECT_EQ(machine->CurrentStateId(), 0);
    pair.Place(V(-0.3f, 1, 1), V(0.3f, 1, 1));
    rig.graph.graph->HandleEvent(rig.Context(), BhvEvent{4, nullptr});
    EXPECT_EQ(machine->CurrentStateId(), 1);
}

TEST(ClimbFamily, AClimbingModifierAttachesToANamedStateAndIsInjectedThere) {
    BhvRef<BhvStateMachine> machine = BhvMake<BhvStateMachine>();
    machine->name = "BehaviorGraph31";
    machine->AddState("Climb_Idle", 4, BhvMake<BhvReferenceGenerator>().Get());
    machine->AddState("Climb_Up", 7, BhvMake<BhvReferenceGenerator>().Get());
    NodeRig rig(6, machine.Get());
    rig.controller.CollectStateMachines(rig.graph.graph.Get());

    auto* reach = new hkABIClimbReachTowardTargetModifier;  // the caller's reference goes to the state
    reach->attachState(&rig.controller, "behaviorgraph31", "Climb_Up");
    EXPECT_EQ(reach->stateMachine, machine.Get());
    EXPECT_EQ(reach->stateId, 7);
    reach->attachState(&rig.controller, "BehaviorGraph31", "climb_up");
    EXPECT_EQ(reach->stateId, 7) << "a state of another spelling leaves the id";
    reach->injectIntoState(reach);
    const auto* wrapper = dynamic_cast<const BhvModifierGenerator*>(machine->FindStateById(7)->generator.Get());
    ASSERT_NE(wrapper, nullptr);
    const auto* list = dynamic_cast<const BhvModifierList*>(wrapper->modifier.Get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->modifiers.size(), 1u);
    EXPECT_EQ(list->modifiers[0].Get(), reach);
    EXPECT_EQ(reach->ReferenceCount(), 1) << "the list holds the only reference";

    // Without a state the modifier is let go.
    BhvRef<hkABIClimbReachTowardTargetModifier> loose = BhvMake<hkABIClimbReachTowardTargetModifier>();
    loose->AddReference();
    loose->injectIntoState(loose.Get());
    EXPECT_EQ(loose->ReferenceCount(), 1);
}
