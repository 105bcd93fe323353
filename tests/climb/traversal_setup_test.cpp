// The traversal set-up on the authored player graph: every pair it names is there, each locomotion
// state carries its two ledge sensors in order, and the climbing states carry their wiring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/character_controller.h"
#include "climb/hang_moves.h"
#include "climb/ledge_catch.h"
#include "climb/traversal_setup.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/spring_modifier.h"
#include "hkAbi/water_modifiers.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/character/character_test_graphs.h"

namespace {

// The modifiers wrapped round a state's generator, innermost (first injected) first.
std::vector<BhvModifier*> StateModifiers(CharacterController& c, const char* graph, const char* state) {
    std::vector<BhvModifier*> out;
    BhvStateMachine* machine = hkABIBehavUtils::findStateMachine(graph, &c);
    if (!machine) return out;
    for (const auto& s : machine->states) {
        if (s.name != state) continue;
        const BhvGenerator* g = s.generator.Get();
        while (const auto* w = dynamic_cast<const BhvModifierGenerator*>(g)) {
            if (const auto* list = dynamic_cast<const BhvModifierList*>(w->modifier.Get()))
                for (auto it = list->modifiers.rbegin(); it != list->modifiers.rend(); ++it)
                    out.insert(out.begin(), it->Get());
            g = w->generator.Get();
        }
    }
    return out;
}

template <class T>
std::vector<T*> Of(const std::vector<BhvModifier*>& mods) {
    std::vector<T*> v;
    for (BhvModifier* m : mods)
        if (auto* t = dynamic_cast<T*>(m)) v.push_back(t);
    return v;
}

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

TEST_F(AuthoredTraversal, TheClimbIdleStatesCarryTheirNodesInSetUpOrder) {
    SetupPlayerTraversalGraphs(c);
    for (const auto& [graph, state] : {std::pair{"BehaviorGraph31", "Climb_Idle"},
                                       std::pair{"BehaviorGraph32", "Climb_Idle_Pistol"}}) {
        const std::vector<BhvModifier*> mods = StateModifiers(c, graph, state);
        std::vector<std::string> classes;
        for (BhvModifier* m : mods) classes.emplace_back(m->ClassName());
        ASSERT_GE(mods.size(), 6u) << state;
        // Water force and spring first, the pull-up sensor and hang predicate of the cat-grip set-up,
        // the two drop requests, the entry callback, then the climb-state wiring outermost.
        EXPECT_NE(dynamic_cast<hkABIWaterForceModifier*>(mods[0]), nullptr) << state;
        EXPECT_NE(dynamic_cast<hkABISpringSystemModifier*>(mods[1]), nullptr) << state;
        auto* pullUp = dynamic_cast<hkABIRBSenseModifier*>(mods[2]);
        ASSERT_NE(pullUp, nullptr) << state;
        EXPECT_EQ(pullUp->sensedCallback, &CatGripPullUpCallBack);
        auto* hang = dynamic_cast<hkABIControlPredicateModifier*>(mods[3]);
        ASSERT_NE(hang, nullptr) << state;
        EXPECT_EQ(hang->onTrueCallback, &HangDirectionCallBack);
        EXPECT_EQ(Of<hkABIControlPredicateModifier>(mods).size(), 3u) << state << ": hang and two drop requests";
        EXPECT_EQ(Of<hkABICallBackModifier>(mods).size(), 1u) << state;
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
