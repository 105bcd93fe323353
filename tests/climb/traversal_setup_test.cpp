// The traversal set-up on the authored player graph: every pair it names is there, each locomotion
// state carries its two ledge sensors in order, and the climbing states carry their wiring.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "character/character_controller.h"
#include "climb/hang_leaps.h"
#include "climb/hang_moves.h"
#include "climb/leap_catch.h"
#include "climb/ledge_catch.h"
#include "climb/traversal_setup.h"
#include "climb/water_manipulation.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/spring_modifier.h"
#include "hkAbi/water_modifiers.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/character/character_test_graphs.h"
#include "tests/hkAbi/node_rig.h"
#include "tests/climb/state_modifiers.h"

namespace {

class AuthoredTraversal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(LoadAuthoredGraph(kPlayerGraphFile, graph, error)) << error;
        BindAuthoredGraph(c, kGraphSetPlayer, graph);
    }
    AuthoredGraph graph;
    CharacterController c;
};

}  // namespace

TEST_F(AuthoredTraversal, EveryPairIsServedAndEachLocomotionStateHasItsTwoLedgeSensors) {
    const TraversalSetupCount n = SetupPlayerTraversalGraphs(c);
    EXPECT_EQ(n.missing, 0) << "a state the set-up names is missing from the authored graph";
    EXPECT_GT(n.served, 250);
    for (const LocomotionLedgeState& s : kLocomotionLedgeStates) {
        const std::vector<hkABIRBSenseModifier*> sensors =
            Of<hkABIRBSenseModifier>(StateModifiers(c, s.graph, s.state));
        ASSERT_EQ(sensors.size(), 2u) << s.state;
        EXPECT_FLOAT_EQ(sensors[0]->offset.z, 0.5f) << s.state << ": the near sensor first";
        EXPECT_FLOAT_EQ(sensors[1]->offset.z, 2.5f) << s.state;
        for (hkABIRBSenseModifier* m : sensors) {
            EXPECT_EQ(m->sensedCallback, &LedgeCatchCallBack) << s.state;
            EXPECT_EQ(m->requiredProperties, std::vector<int32_t>{102}) << s.state;
        }
        EXPECT_EQ(sensors[0]->senseTarget.Get(), sensors[1]->senseTarget.Get()) << "one shared ledge target";
    }
}

// The behaviour tool's check names each pair of its list the graph files lack; the list must be the
// pairs the climbing set-ups ask for, or a renamed state would pass the check and lose its nodes.
TEST_F(AuthoredTraversal, TheBehaviourChecksPairListIsThePairsTheSetUpsAskFor) {
    TraversalSetupCount n = InjectWaterManipulation(c);
    n.Add(SetupPlayerTraversalGraphs(c));
    ASSERT_EQ(n.missing, 0);
    std::vector<std::pair<std::string, std::string>> asked;
    for (const auto& p : n.asked)
        if (std::find(asked.begin(), asked.end(), p) == asked.end()) asked.push_back(p);
    std::ifstream in(QENTARA_SOURCE_DIR "/data/behaviour/names/player_setup_pairs.txt");
    ASSERT_TRUE(in) << "no data/behaviour/names/player_setup_pairs.txt";
    std::vector<std::pair<std::string, std::string>> listed;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t gap = line.find(' ');
        ASSERT_NE(gap, std::string::npos) << line;
        listed.emplace_back(line.substr(0, gap), line.substr(gap + 1));
    }
    std::ostringstream want;
    for (const auto& [graph, state] : asked) want << graph << ' ' << state << '\n';
    EXPECT_EQ(listed, asked) << "the list should read, after its comment lines:\n" << want.str();
}

TEST_F(AuthoredTraversal, TheClimbIdleStatesCarryTheirNodesInSetUpOrder) {
    SetupPlayerTraversalGraphs(c);
    for (const auto& [graph, state] : {std::pair{"BehaviorGraph31", "Climb_Idle"},
                                       std::pair{"BehaviorGraph32", "Climb_Idle_Pistol"}}) {
        const std::vector<BhvModifier*> mods = StateModifiers(c, graph, state);
        std::vector<std::string> classes;
        for (BhvModifier* m : mods) classes.emplace_back(m->ClassName());
        ASSERT_GE(mods.size(), 20u) << state;
        // Water force and spring first, the pull-up, side-leap, corner and shuffle sensors, the hang
        // predicate and the leap sensors of the cat-grip set-up,
        // the two drop requests, the entry callback, then the climb-state wiring outermost.
        EXPECT_NE(dynamic_cast<hkABIWaterForceModifier*>(mods[0]), nullptr) << state;
        EXPECT_NE(dynamic_cast<hkABISpringSystemModifier*>(mods[1]), nullptr) << state;
        auto* pullUp = dynamic_cast<hkABIRBSenseModifier*>(mods[2]);
        ASSERT_NE(pullUp, nullptr) << state;
        EXPECT_EQ(pullUp->sensedCallback, &CatGripPullUpCallBack);
        auto* sideLeap = dynamic_cast<hkABIRBSenseModifier*>(mods[3]);
        ASSERT_NE(sideLeap, nullptr) << state;
        EXPECT_EQ(sideLeap->sensedCallback, &SideLeapCallBack) << state;
        EXPECT_FLOAT_EQ(sideLeap->boxMax.z, 0.15f) << state << ": the low preset's top lowered by 1";
        // The hands' IK of the climb modifiers, left then right (the unarmed hang only).
        const int32_t ik = std::string(state) == "Climb_Idle" ? 2 : 0;
        for (int32_t i = 0; i < ik; ++i) {
            auto* ik = dynamic_cast<hkABICallBackModifier*>(mods[size_t(4 + i)]);
            ASSERT_NE(ik, nullptr) << state << " #" << 4 + i;
            EXPECT_NE(ik->modifyCallback, nullptr) << state;
        }
        // The four corner sensors (left hand ahead and behind, then the right hand), then the two
        // shuffle starts (left, right), all on the pull-up's target.
        for (int32_t i = 0; i < 6; ++i) {
            auto* sensor = dynamic_cast<hkABIRBSenseModifier*>(mods[size_t(4 + ik + i)]);
            ASSERT_NE(sensor, nullptr) << state << " #" << 4 + ik + i;
            EXPECT_EQ(sensor->senseTarget.Get(), pullUp->senseTarget.Get()) << state << " #" << 4 + ik + i;
            EXPECT_EQ(sensor->orientationCallback != nullptr, i < 4) << state << " #" << 4 + ik + i;
            EXPECT_FLOAT_EQ(sensor->boxMin.y, i < 4 ? (i % 2 == 0 ? 1.15f : -0.65f) : 0.2f) << state << " #" << 4 + ik + i;
            EXPECT_FLOAT_EQ(sensor->axis.x, i < 4 ? (i % 2 == 0 ? 1.0f : -1.0f) : (i == 4 ? -1.0f : 1.0f))
                << state << " #" << 4 + ik + i;
        }
        auto* hang = dynamic_cast<hkABIControlPredicateModifier*>(mods[size_t(10 + ik)]);
        ASSERT_NE(hang, nullptr) << state;
        // After the hang predicate: the side-jump reach sensors (left, right), the back-look sensor
        // and the forward gap-leap sensor with its run gate.
        for (int32_t i = 0; i < 4; ++i) {
            auto* sensor = dynamic_cast<hkABIRBSenseModifier*>(mods[size_t(11 + ik + i)]);
            ASSERT_NE(sensor, nullptr) << state << " #" << 11 + ik + i;
            EXPECT_EQ(sensor->sensedCallback == &CatGripSideJumpCallBack, i < 2) << state << " #" << 11 + ik + i;
            EXPECT_EQ(sensor->acceptCallback == &BackLeapAcceptCallBack, i == 3) << state << " #" << 11 + ik + i;
        }
        EXPECT_FLOAT_EQ(dynamic_cast<hkABIRBSenseModifier*>(mods[size_t(11 + ik)])->boxMax.x, -0.767f);
        EXPECT_EQ(hang->onTrueCallback, &HangDirectionCallBack);
        EXPECT_EQ(Of<hkABIControlPredicateModifier>(mods).size(), 3u) << state << ": hang and two drop requests";
        EXPECT_EQ(Of<hkABICallBackModifier>(mods).size(), size_t(1 + ik)) << state << ": the hand IK and the entry callback";
        auto* wiring = dynamic_cast<hkABISetBehaviorInfoModifier*>(mods.back());
        ASSERT_NE(wiring, nullptr) << state;
        EXPECT_EQ(wiring->actionBits, std::vector<int32_t>{8}) << state;
    }
    // The climb states get the braced and the free-hanging positioners.
    const auto positioners =
        Of<hkABIRBPositionCharModifier>(StateModifiers(c, "BehaviorGraph31", "Climb_State"));
    ASSERT_EQ(positioners.size(), 2u);
    EXPECT_FLOAT_EQ(positioners[0]->axisOffsets.y, -0.55f);
    EXPECT_FLOAT_EQ(positioners[1]->startDelay, 0.8f);
}

TEST_F(AuthoredTraversal, FallSwimVaultAndGrabStatesCarryTheirSensorsAndPositioners) {
    c.animationPartMap.hands = {7, 9};
    c.animationPartMap.head = 5;
    c.animationPartMap.neck = 4;
    SetupPlayerTraversalGraphs(c);
    const struct {
        const char* graph;
        const char* state;
        hkABISenseBaseModifier::ResultCallback sensed;  // the one sensor's, or null for none
        std::vector<float> positionerZ;                 // the positioners' third axis offsets in order
    } cases[] = {
        {"Qenta_Main_Graph", "Fall", &FallToGrabCallBack, {}},
        {"Qenta_Main_Graph", "Fall_Pistol", &FallToGrabCallBack, {}},
        {"Treadwater_Graph", "TreadWater", &SwimLedgeCallBack, {}},
        {"Treadwater_Graph", "Treadwater Transition", &SwimLedgeCallBack, {}},
        {"Treadwater_Graph", "UW_Target_Idle", &SwimLedgeCallBack, {}},
        {"Qenta_Main_Graph", "Grab_Front", nullptr, {-1.7f, -0.05f}},
        {"Qenta_Main_Graph", "Grab_Ladder_Pistol", nullptr, {-1.65f, 0.0f}},
        {"Qenta_Main_Graph", "Jump_Grab", nullptr, {-1.675f, -1.625f, -0.05f}},
        {"Qenta_Main_Graph", "Vault", nullptr, {100000.0f}},
        {"BehaviorGraph32", "Swim_Cat_Climb_Pistol", nullptr, {-1.3f}},
    };
    for (const auto& k : cases) {
        const std::vector<BhvModifier*> mods = StateModifiers(c, k.graph, k.state);
        const auto sensors = Of<hkABIRBSenseModifier>(mods);
        if (k.sensed) {
            ASSERT_EQ(sensors.size(), 1u) << k.state;
            EXPECT_EQ(sensors[0]->sensedCallback, k.sensed) << k.state;
        }
        const auto positioners = Of<hkABIRBPositionCharModifier>(mods);
        ASSERT_EQ(positioners.size(), k.positionerZ.size()) << k.state;
        for (size_t i = 0; i < positioners.size(); ++i)
            EXPECT_FLOAT_EQ(positioners[i]->axisOffsets.z, k.positionerZ[i]) << k.state << " #" << i;
    }
    // The hands go on the grab point from the right hand, after the body has come up.
    const auto grab = Of<hkABIRBPositionCharModifier>(StateModifiers(c, "Qenta_Main_Graph", "Grab_Front"));
    ASSERT_EQ(grab.size(), 2u);
    EXPECT_EQ(grab[1]->referenceBone, 9);
    EXPECT_FLOAT_EQ(grab[1]->startDelay, 0.28f);
    // One shared swim sensor needs the catch button and the head as its origin.
    const auto swim = Of<hkABIRBSenseModifier>(StateModifiers(c, "Treadwater_Graph", "Breaststroke"));
    ASSERT_EQ(swim.size(), 1u);
    EXPECT_EQ(swim[0]->predicate.requiredBits, 16u);
    EXPECT_EQ(swim[0]->originBone, 5);
    // The vault's landing choice follows its positioner.
    const std::vector<BhvModifier*> vault = StateModifiers(c, "Qenta_Main_Graph", "Vault_Pistol");
    const auto vaultCallbacks = Of<hkABICallBackModifier>(vault);
    ASSERT_EQ(vaultCallbacks.size(), 1u);
    EXPECT_NE(vaultCallbacks[0]->modifyCallback, nullptr);
}

TEST_F(AuthoredTraversal, TheCornerSensorsTakeANormalAlongOrAgainstTheirHandsSide) {
    SetupPlayerTraversalGraphs(c);
    const std::vector<BhvModifier*> mods = StateModifiers(c, "BehaviorGraph31", "Climb_Idle");
    ASSERT_GE(mods.size(), 10u);
    NodeRig rig;
    // A grab body whose normal (its rotation axis) is the character's right.
    PhysRigidBody* body = rig.world.Box(V(1, 0.5f, 1), 0.05f, 0.05f, 0.05f);
    body->SetTransform(PhysTransform{MakeVec3(1, 0.5f, 1), Vec4{1, 0, 0, 0}});
    // In set-up order (after the pull-up, side-leap and two IK modifiers): left hand ahead (normal along its left), behind (against it), then the right hand.
    const bool acceptFront[4] = {false, true, true, false};
    for (int32_t i = 0; i < 4; ++i) {
        auto* sensor = dynamic_cast<hkABIRBSenseModifier*>(mods[size_t(6 + i)]);
        ASSERT_NE(sensor, nullptr);
        ASSERT_NE(sensor->orientationCallback, nullptr);
        for (int32_t side = 0; side < 2; ++side) {
            bool out = !acceptFront[i];
            sensor->orientationCallback(0.0f, 0.0f, 3.14159265f, &out, sensor, rig.Context(), rig.output, body,
                                        BehaviourTransform{}, V(0, 0, 0), V(0, 1, 0), V(0, 1, 0), side);
            EXPECT_EQ(out, side == 0 ? acceptFront[i] : !acceptFront[i]) << "sensor " << i << " side " << side;
        }
    }
}
