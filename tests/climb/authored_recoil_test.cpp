// The recoil set-up and the recoil request on the authored player graph: the one modifier in each aiming state the
// graph has, and the posted kind in "Recoil_Flag" for the next step.
#include <gtest/gtest.h>

#include <string>

#include "character/character_controller.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/recoil_modifier.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/character/character_test_graphs.h"

namespace {

// The recoil modifiers wrapped round the state's generator.
int RecoilsIn(CharacterController& c, const char* graph, const char* state, bool& found) {
    int n = 0;
    found = false;
    BhvStateMachine* machine = hkABIBehavUtils::findStateMachine(graph, &c);
    if (!machine) return 0;
    for (const auto& s : machine->states) {
        if (s.name != state) continue;
        found = true;
        const BhvGenerator* g = s.generator.Get();
        while (const auto* w = dynamic_cast<const BhvModifierGenerator*>(g)) {
            if (dynamic_cast<const hkABIRecoilModifier*>(w->modifier.Get())) ++n;
            if (const auto* list = dynamic_cast<const BhvModifierList*>(w->modifier.Get()))
                for (const auto& m : list->modifiers) n += dynamic_cast<const hkABIRecoilModifier*>(m.Get()) ? 1 : 0;
            g = w->generator.Get();
        }
    }
    return n;
}

TEST(AuthoredRecoil, TheAimingStatesGetOneRecoilModifierAndTheRequestReachesTheGraph) {
    AuthoredGraph graph;
    std::string error;
    ASSERT_TRUE(LoadAuthoredGraph(kPlayerGraphFile, graph, error)) << error;
    CharacterController c;
    BindAuthoredGraph(c, kGraphSetPlayer, graph);
    RecoilSetup(c);
    int states = 0;
    for (const auto& [g, s] : {std::pair{"BehaviorGraph12", "Move_Walk_Target"}, std::pair{"BehaviorGraph19", "Right_Target_Base"},
                               std::pair{"BehaviorGraph31", "Climb_Target"}, std::pair{"Treadwater_Graph", "UW_Target"}}) {
        bool found = false;
        const int n = RecoilsIn(c, g, s, found);
        if (!found) continue;
        ++states;
        EXPECT_EQ(n, 1) << g << " " << s;
    }
    EXPECT_GT(states, 0) << "the authored graph has none of the aiming states";

    c.recoilRequest.post(3);
    c.recoilRequest.deliver(c);
    EXPECT_FALSE(c.recoilRequest.pending);
    int32_t word = 0;
    ASSERT_TRUE(c.GetVariableWord(kVarRecoilKind, word));
    EXPECT_EQ(word, 3);
}

}  // namespace
