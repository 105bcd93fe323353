// The climb-state wiring: which control bits the climb-state callbacks set in which behaviour state,
// the settle and leap-cancel tests, and where the set-up puts its modifiers (prefix groups, missing
// graphs).
#include <gtest/gtest.h>
#include <algorithm>

#include <string>
#include <tuple>
#include <vector>

#include "climb/climb_states.h"
#include "climb/ledge_catch.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/callback_modifiers.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/hkAbi/node_rig.h"
#include "tests/climb/state_modifiers.h"

namespace {

// Variables beyond the rig's: 38, 116, 117, 147 (indices 37, 115, 116, 146).
std::vector<std::pair<int32_t, int32_t>> ClimbExtras() {
    return {{37, kBhvVariableFloat}, {115, kBhvVariableFloat}, {116, kBhvVariableFloat}, {146, kBhvVariableFloat}};
}

uint32_t Latched(const NodeRig& rig) {
    return uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarLatchedBits, rig.Context()));
}

constexpr uint32_t B(int32_t bit) { return 1u << bit; }

}  // namespace

TEST(ClimbStateWiring, TheClimbStateCallbackSetsTheBitsOfEachStateSet) {
    struct Case {
        const char* what;
        int32_t state;
        float v114, v115, v116, v117, v133, time;
        uint32_t bits;     // variable 65 after the call (of bits 2, 6, 8, 12, 24)
        uint32_t latched;  // variable 66
    };
    const Case cases[] = {
        {"a state outside the sets", 214, 0, 0, 0, 0, 0, 0, B(6), 0},
        {"another one", 250, -1, -1, -1, -1, 1, 0, B(6), 0},
        {"climb state, hanging free early", 211, 0, 0, 0, 0, 0.96f, 0.79f, B(12), B(6) | B(12)},
        {"climb state at 0.8 s", 213, 0, 0, 0, 0, 0.96f, 0.8f, B(6), 0},
        {"climb state, braced", 218, 0, 0, 0, 0, 0.95f, 0.1f, B(6), 0},
        {"climb state, no height", 212, -1, 0, 0, 0, 0, 5, B(12), B(6) | B(8) | B(12)},
        {"back leap cancelled", 255, 0, 0, -1, 0, 0, 0, B(12) | B(24), B(6) | B(12) | B(24)},
        {"back leap kept", 251, 0, 0, 0, 0, 0, 0, B(6), 0},
        {"forward leap cancelled", 262, 0, 0, 0, -0.5f, 0, 0, B(12) | B(24), B(6) | B(12) | B(24)},
        {"side leap cancelled", 279, 0, -1, 0, 0, 0, 0, B(12) | B(24), B(2) | B(6) | B(12) | B(24)},
        {"ladder leap ends", 311, 0, 0, 0, 0, 0, 0, B(12) | B(24), B(6) | B(12) | B(24)},
    };
    for (const Case& k : cases) {
        NodeRig rig(6, nullptr, ClimbExtras());
        rig.SetInt(kBhvVarControlBits, int32_t(B(2) | B(8)));  // set before: cleared only where listed
        rig.SetInt(kBhvVarCurrentState, k.state);
        rig.SetFloat(113, k.v114);
        rig.SetFloat(114, k.v115);
        rig.SetFloat(115, k.v116);
        rig.SetFloat(116, k.v117);
        rig.SetFloat(132, k.v133);
        rig.SetFloat(37, 5.0f);
        hkABISetBehaviorInfoModifier m;
        m.timeSinceActivate = k.time;
        ClimbStateCallBack(&m, rig.Context());
        const uint32_t mask = B(6) | B(12) | B(24);
        uint32_t expected = k.bits;
        if (!(k.latched & B(2))) expected |= B(2);
        if (!(k.latched & B(8))) expected |= B(8);
        EXPECT_EQ(rig.Bits() & (mask | B(2) | B(8)), expected) << k.what;
        EXPECT_EQ(Latched(rig), k.latched) << k.what;
        EXPECT_EQ(rig.Float(37), 0.0f) << k.what << ": variable 38 is zeroed every call";
    }
}

TEST(ClimbStateWiring, SettlingReleasesBitSixOnlyBelowTheLeapHeightWhenTheLeapTestApplies) {
    for (const bool leapTest : {true, false}) {
        NodeRig rig(6, nullptr, ClimbExtras());
        rig.SetInt(kBhvVarCurrentState, 214);
        rig.SetFloat(113, 2.0f);  // variable 114
        rig.SetFloat(91, 0.01f);  // variable 92
        hkABISetBehaviorInfoModifier m;
        m.timeSinceActivate = 0.9f;
        ClimbSettleCallBack(&m, rig.Context(), leapTest);
        EXPECT_EQ((rig.Bits() & B(6)) != 0, leapTest) << (leapTest ? "climb state" : "pull-up");
    }
    NodeRig rig(6, nullptr, ClimbExtras());
    rig.SetFloat(113, 1.0f);
    rig.SetFloat(91, 0.01f);
    hkABISetBehaviorInfoModifier m;
    m.timeSinceActivate = 0.75f;  // not above 0.75
    ClimbSettleCallBack(&m, rig.Context(), true);
    EXPECT_NE(rig.Bits() & B(6), 0u);
}

TEST(ClimbStateWiring, ALeapIsCancelledBelowZeroOnlyAndNotWithoutItsVariable) {
    struct Case {
        float value;
        bool cancels;
    };
    for (const Case& k : {Case{0.0f, false}, Case{-0.001f, true}, Case{0.3f, false}}) {
        NodeRig rig(6, nullptr, ClimbExtras());
        rig.SetInt(kBhvVarControlBits, int32_t(B(2) | B(3) | B(6)));
        rig.SetFloat(115, k.value);
        LeapCancelCallBack(rig.Context(), 116);
        EXPECT_EQ(rig.Bits() & (B(2) | B(3) | B(6)), k.cancels ? 0u : B(2) | B(3) | B(6)) << k.value;
        EXPECT_EQ(Latched(rig), k.cancels ? B(2) | B(3) | B(6) : 0u) << k.value;
    }
    NodeRig bare;  // no variable 116
    bare.SetInt(kBhvVarControlBits, int32_t(B(6)));
    LeapCancelCallBack(bare.Context(), 116);
    EXPECT_EQ(bare.Bits(), B(6));
}

TEST(ClimbStateWiring, APrefixGroupNoStateBeginsWithIsNamedMissing) {
    BhvRef<BhvStateMachine> root = BhvMake<BhvStateMachine>();
    root->name = "Qenta_Main_Graph";
    root->AddState("Landing", 0, BhvMake<BhvReferenceGenerator>().Get());  // "Land..." is met
    BhvRef<BhvStateMachine> pistol = BhvMake<BhvStateMachine>();
    pistol->name = "BehaviorGraph32";
    pistol->AddState("Climb_PullUp_Pistol", 0, BhvMake<BhvReferenceGenerator>().Get());  // case counts: not met
    root->AddState("Climb_Graph_Pistol", 9, pistol.Get());
    NodeRig rig(6, root.Get());
    rig.controller.CollectStateMachines(rig.graph.graph.Get());
    const TraversalSetupCount n = InjectClimbStateModifiers(rig.controller);
    const auto named = [&](const char* pair) {
        return std::find(n.missingPairs.begin(), n.missingPairs.end(), pair) != n.missingPairs.end();
    };
    EXPECT_FALSE(named("\"Qenta_Main_Graph\" \"Land...\""));
    EXPECT_TRUE(named("\"BehaviorGraph32\" \"Climb_Pullup...\"")) << "the machine is there, no state begins so";
    EXPECT_TRUE(named("\"BehaviorGraph31\" \"Climb_Pullup...\"")) << "the machine is not there";
}

TEST(ClimbStateWiring, PrefixGroupsMatchTheStartOfTheNameByteForByte) {
    BhvRef<BhvStateMachine> root = BhvMake<BhvStateMachine>();
    root->name = "Qenta_Main_Graph";
    const char* names[] = {"Land_Soft", "Land", "XLand", "land_hard", "Fall"};
    for (int32_t i = 0; i < 5; ++i) root->AddState(names[i], i, BhvMake<BhvReferenceGenerator>().Get());
    BhvRef<BhvStateMachine> pistol = BhvMake<BhvStateMachine>();
    pistol->name = "BehaviorGraph32";
    pistol->AddState("Climb_Pullup_Pistol", 0, BhvMake<BhvReferenceGenerator>().Get());
    pistol->AddState("Climb_Pullup_Sneak_Pistol", 1, BhvMake<BhvReferenceGenerator>().Get());
    root->AddState("Climb_Graph_Pistol", 9, pistol.Get());
    NodeRig rig(6, root.Get());
    rig.controller.CollectStateMachines(rig.graph.graph.Get());

    const TraversalSetupCount n = InjectClimbStateModifiers(rig.controller);
    const auto hasBit = [](const std::vector<BhvModifier*>& mods, int32_t bit) {
        for (BhvModifier* m : mods)
            if (auto* info = dynamic_cast<hkABISetBehaviorInfoModifier*>(m))
                for (int32_t b : info->actionBits)
                    if (b == bit) return true;
        return false;
    };
    EXPECT_TRUE(hasBit(StateModifiers(*root, "Land_Soft"), 26));
    EXPECT_TRUE(hasBit(StateModifiers(*root, "Land"), 26));
    EXPECT_FALSE(hasBit(StateModifiers(*root, "XLand"), 26));
    EXPECT_FALSE(hasBit(StateModifiers(*root, "land_hard"), 26)) << "case counts";
    // Without "BehaviorGraph31" the pull-up bit still reaches both pistol pull-ups, one modifier for both.
    const std::vector<BhvModifier*> a = StateModifiers(*pistol, "Climb_Pullup_Pistol");
    const std::vector<BhvModifier*> b = StateModifiers(*pistol, "Climb_Pullup_Sneak_Pistol");
    ASSERT_TRUE(hasBit(a, 28));
    ASSERT_TRUE(hasBit(b, 28));
    BhvModifier* shared = nullptr;
    for (BhvModifier* m : a)
        for (BhvModifier* o : b)
            if (m == o && hasBit({m}, 28)) shared = m;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->ReferenceCount(), 2) << "the set-up's own reference is dropped once";
    // The fall states: bit 6 cleared and latched, then bit 25.
    const std::vector<BhvModifier*> fall = StateModifiers(*root, "Fall");
    ASSERT_EQ(fall.size(), 1u);
    auto* info = dynamic_cast<hkABISetBehaviorInfoModifier*>(fall[0]);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->actionBits, (std::vector<int32_t>{6, 25}));
    EXPECT_EQ(info->actionSets, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(info->actionLatches, (std::vector<uint8_t>{1, 0}));
    EXPECT_GT(n.missing, 100) << "the pairs of graphs this set lacks are counted";
    // and named, so a renamed state is reported: the first pair of the first group, and the prefix group
    // of the missing graph.
    ASSERT_EQ(n.missingPairs.size(), size_t(n.missing));
    EXPECT_EQ(n.missingPairs.front(), "\"BehaviorGraph31\" \"Climb_State\"");
    EXPECT_NE(std::find(n.missingPairs.begin(), n.missingPairs.end(), "\"BehaviorGraph31\" \"Climb_Pullup...\""),
              n.missingPairs.end());
    EXPECT_EQ(n.served, 2 + 2 + 2 + 2 + 1) << "Land x2; the pistol pull-ups by prefix, by the settle list and by the climb list; Fall";
}

TEST(ClimbStateWiring, ClimbIdleEntryAndPullupExitWriteTheirVariables) {
    NodeRig rig(6, nullptr, ClimbExtras());
    rig.SetFloat(114, 2.0f);
    ClimbIdleEnterCallBack(nullptr, rig.Context());
    EXPECT_FLOAT_EQ(rig.Float(146), 1.3f);
    EXPECT_EQ(rig.Float(114), 0.0f);
    rig.SetFloat(132, 0.7f);
    PullupExitCallBack(nullptr, rig.Context());
    EXPECT_EQ(rig.Float(132), 0.0f);

    // The summary's pull-up: only after a catch into the hang, not after a climb-up or with no catch.
    const LedgeCatchRecord saved = g_LastLedgeCatch;
    for (const auto& [caught, climbUp, pulled] : {std::tuple{0, false, false}, {1, true, false}, {1, false, true}}) {
        g_LastLedgeCatch = {caught, 2.6f, true, climbUp};
        PullupExitCallBack(nullptr, rig.Context());
        EXPECT_EQ(g_LastLedgeCatch.pulledUp, pulled) << caught << " " << climbUp;
    }
    g_LastLedgeCatch = saved;
}

namespace {

// The traversal callbacks' two event operations: a raise empties the queue first, a queue keeps what is there; a
// number goes through the graph's event map (one it does not know becomes -1), a negative one is queued as it is, and
// a graph not linked takes the number itself.
TEST(ClimbStateWiring, RaisedAndQueuedEventsKeepTheirOrderAndTheirNumbers) {
    NodeRig rig;
    rig.LinkEvents(5);
    QueueBehaviourEvent(rig.Context(), 3);
    QueueBehaviourEvent(rig.Context(), 1);
    EXPECT_EQ(rig.TakeEvents(), (std::vector<int32_t>{3, 1}));
    QueueBehaviourEvent(rig.Context(), 4);
    RaiseBehaviourEvent(rig.Context(), 2);
    EXPECT_EQ(rig.TakeEvents(), (std::vector<int32_t>{2})) << "the raise drops what was pending";
    RaiseBehaviourEvent(rig.Context(), 4);
    RaiseBehaviourEvent(rig.Context(), -1);
    QueueBehaviourEvent(rig.Context(), -7);
    QueueBehaviourEvent(rig.Context(), 99);
    EXPECT_EQ(rig.TakeEvents(), (std::vector<int32_t>{-1, -7, -1})) << "-1 and -7 queued as they are; 99 unknown";

    BhvCharacter bare;  // no graph: no map
    BhvContext context;
    context.character = &bare;
    RaiseBehaviourEvent(context, 7);
    QueueBehaviourEvent(context, -2);
    BhvEvent e;
    std::vector<int32_t> raw;
    while (bare.eventQueue.Dequeue(e)) raw.push_back(e.id);
    EXPECT_EQ(raw, (std::vector<int32_t>{7, -2}));
    ClearBehaviourEvents(rig.Context());
    QueueBehaviourEvent(rig.Context(), 3);
    ClearBehaviourEvents(rig.Context());
    EXPECT_TRUE(rig.TakeEvents().empty());
}

}  // namespace
