// The rail climb: the side leap's window by the rise to the next hold, its refusal once enough
// rise has gathered, the hand reach offset closing by 0.05 a step, and where the set-up puts the
// vertical and Cat_Climb nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/character_controller.h"
#include "climb/climb_states.h"
#include "climb/traversal_setup.h"
#include "climb/vertical_climb.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/traversal_callbacks.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/character/character_test_graphs.h"
#include "tests/hkAbi/node_rig.h"
#include "tests/climb/state_modifiers.h"

TEST(VerticalClimb, ARailSideLeapPrimesOnlyInsideItsWindowAndIsRefusedOnceTheRiseHasGathered) {
    const struct {
        float rise;  // of the hold above the other hand (the rig's hands stand at the origin)
        float t;     // time in the state
        bool primed;   // 560 raised
        bool pending;  // a primed leap stays pending before the window, is dropped after it
    } cases[] = {{1.0f, 0.14f, false, true}, {1.0f, 0.16f, true, true},  {1.0f, 0.26f, false, false},
                 {0.5f, 0.05f, true, true},  {0.5f, 0.11f, false, false}, {0.7f, 0.0f, false, true}};
    for (const auto& k : cases) {
        NodeRig rig(6, nullptr, {{146, kBhvVariableFloat}});
        rig.LinkEvents(600);
        BhvRef<hkABICustomTarget> target = BhvMake<hkABICustomTarget>();
        target->senseStamp = 1;
        target->propertyKey = 102;
        target->bodyPosition = V(0.5f, 0.3f, k.rise);
        target->bodyOrientation = V(0, -1, 0);
        hkABIRBSenseModifier sensor;
        sensor.setTarget(target.Get());
        sensor.timeSinceActivate = k.t;
        SideLeapState = SideLeapStateRecord{};
        SideLeapState.pending = true;
        VerticalSideLeapCallBack(&sensor, rig.Context(), rig.output, 0);
        EXPECT_EQ(SideLeapState.pending, k.pending) << k.rise << " at " << k.t;
        EXPECT_EQ(rig.TakeEvents(), k.primed ? std::vector<int32_t>{560} : std::vector<int32_t>{}) << k.rise;
        if (k.primed) {
            EXPECT_FLOAT_EQ(rig.Float(146), 2.25f);
        }
    }
    // Over a gathered rise of 6 every leap is refused, the hold kept.
    NodeRig rig;
    rig.LinkEvents(600);
    BhvRef<hkABICustomTarget> target = BhvMake<hkABICustomTarget>();
    target->senseStamp = 1;
    target->propertyKey = 102;
    target->bodyPosition = V(0.5f, 0.3f, 1.0f);
    target->bodyOrientation = V(0, -1, 0);
    hkABIRBSenseModifier sensor;
    sensor.setTarget(target.Get());
    sensor.timeSinceActivate = 0.2f;
    SideLeapState = SideLeapStateRecord{};
    SideLeapState.accumulated = 5.0f;
    VerticalSideLeapCallBack(&sensor, rig.Context(), rig.output, 1);
    EXPECT_FALSE(SideLeapState.pending);
    EXPECT_TRUE(target->held);
    EXPECT_FLOAT_EQ(SideLeapState.accumulated, 6.0f);
    EXPECT_TRUE(rig.TakeEvents().empty());
}

// As the steps read: used as written while fresh, then 0.05 shorter each step, dropped once at most
// 0.05 is left (0.12, 0.07, 0.02, then 0).
TEST(VerticalClimb, TheHandReachIsUsedFreshThenShortenedByFiveCentimetresAndDropped) {
    NodeRig rig;
    SideLeapState = SideLeapStateRecord{};
    SideLeapState.handReach[0] = Vec4{0.12f, 0.0f, 0.0f, 0.0f};
    SideLeapState.handReachFresh[0] = true;
    const float expected[4] = {0.12f, 0.07f, 0.02f, 0.0f};
    for (float e : expected) {
        CatClimbHandIkCallBack(rig.Context(), rig.output, 1);
        EXPECT_NEAR(SideLeapState.handReach[0].x, e, 1e-6f);
    }
    EXPECT_FALSE(SideLeapState.handReachFresh[0]);
}


TEST(VerticalClimb, TheVerticalStatesWriteTheirOwnVariablesAndCatClimbSensesBeforeItsHandIk) {
    AuthoredGraph graph;
    std::string error;
    ASSERT_TRUE(LoadAuthoredGraph(kPlayerGraphFile, graph, error)) << error;
    CharacterController c;
    BindAuthoredGraph(c, kGraphSetPlayer, graph);
    SetupPlayerTraversalGraphs(c);
    const struct {
        const char* state;
        int32_t height, side;  // indices
    } vertical[] = {{"Left_Climb_Vertical", 185, 187}, {"Right_Climb_Vertical", 186, 188}};
    for (const auto& k : vertical) {
        std::vector<hkABISetClimbVariableModifier*> writers;
        for (BhvModifier* m : StateModifiers(c, "BehaviorGraph22", k.state))
            if (auto* w = dynamic_cast<hkABISetClimbVariableModifier*>(m)) writers.push_back(w);
        ASSERT_EQ(writers.size(), 2u) << k.state;
        EXPECT_TRUE(writers[0]->writeHeight && !writers[0]->writeSide) << k.state;
        EXPECT_EQ(writers[0]->heightVariable, k.height) << k.state;
        EXPECT_TRUE(writers[1]->writeSide && !writers[1]->writeHeight) << k.state;
        EXPECT_EQ(writers[1]->sideVariable, k.side) << k.state;
    }
    const std::vector<BhvModifier*> climb = StateModifiers(c, "BehaviorGraph31", "Cat_Climb");
    ASSERT_GE(climb.size(), 4u);
    EXPECT_NE(dynamic_cast<hkABIRBSenseModifier*>(climb[0]), nullptr);
    EXPECT_NE(dynamic_cast<hkABIRBSenseModifier*>(climb[1]), nullptr);
    auto* left = dynamic_cast<hkABICallBackModifier*>(climb[2]);
    auto* right = dynamic_cast<hkABICallBackModifier*>(climb[3]);
    ASSERT_TRUE(left && right);
    // The flag-1 (left hand) modifier runs first: it moves the left hand's offset.
    NodeRig rig;
    SideLeapState = SideLeapStateRecord{};
    SideLeapState.handReach[0] = Vec4{0.2f, 0, 0, 0};
    left->modifyCallback(left, rig.Context(), rig.output);
    EXPECT_NEAR(SideLeapState.handReach[0].x, 0.15f, 1e-6f);
    EXPECT_FLOAT_EQ(SideLeapState.handReach[1].x, 0.0f);
}
