// The behaviour utilities on graphs built in code: injection into named states, control bits and
// their latches, variables by number, the controller pointer, the vector check and the shared random
// generator.
#include "hkAbi/hkABIBehavUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "hkAbi/behaviour_variables.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/hkAbi/hkabi_test_support.h"
#include "tests/support/regression_inputs.h"

namespace {

class StillGenerator : public BhvGenerator {
public:
    BHV_DECLARE_CLASS(StillGenerator)
    void Generate(const BhvContext&, BhvGeneratorOutput&, float) override {}
};

// Raises its event in every modify, after emptying the queue: the last one to run leaves its own.
class RaisingModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(RaisingModifier)
    explicit RaisingModifier(int32_t e) : eventId(e) {}
    void Modify(const BhvContext& context, BhvGeneratorOutput&) override {
        context.character->eventQueue.Clear();
        context.character->RaiseEvent(eventId);
    }
    int32_t eventId;
};

BhvRef<BhvStateMachine> Machine(const char* name, int32_t states) {
    BhvRef<BhvStateMachine> m = BhvMake<BhvStateMachine>();
    m->name = name;
    for (int32_t i = 0; i < states; ++i)
        m->AddState(i == 0 ? "Idle" : ("State_" + std::to_string(i)).c_str(), i, BhvMake<StillGenerator>().Get());
    return m;
}

// The modifiers a state's generator runs inside, outermost first.
std::vector<BhvModifier*> Wrapping(const BhvStateMachine& m, int32_t stateId) {
    std::vector<BhvModifier*> out;
    const BhvStateMachine::StateInfo* s = m.FindStateById(stateId);
    for (auto* g = s ? dynamic_cast<BhvModifierGenerator*>(s->generator.Get()) : nullptr; g;
         g = dynamic_cast<BhvModifierGenerator*>(g->generator.Get())) {
        auto* list = dynamic_cast<BhvModifierList*>(g->modifier.Get());
        out.push_back(list && list->modifiers.size() == 1 ? list->modifiers[0].Get() : nullptr);
    }
    return out;
}

using Vars = std::vector<std::pair<int32_t, int32_t>>;

uint32_t Word(const VariableGraph& g, int32_t index) {
    return uint32_t(hkABIBehavUtils::getVariableInt(index, g.Context()));
}

}  // namespace

TEST(BehaviourInjection, NamedStatesOfNamedMachinesTakeTheModifierOnlyWhereBothExist) {
    BhvRef<BhvStateMachine> root = Machine("Root_Machine", 11);
    CharacterController controller;
    VariableGraph g({}, root.Get());
    controller.CollectStateMachines(g.graph.Get());
    BhvRef<RaisingModifier> modifier = BhvMake<RaisingModifier>(1);

    const struct {
        const char* machine;
        const char* state;
        bool injected;
    } cases[] = {
        {"Root_Machine", "Idle", true},
        {"root_machine", "State_1", true},  // machine names compare by their hash: case does not count
        {"Root_Machine", "idle", false},     // state names compare exactly
        {"Missing_Machine", "Idle", false},
        {"Root_Machine", "Missing", false},
        {nullptr, "Idle", false},
    };
    ConsoleCapture console;
    for (const auto& k : cases) {
        const size_t before = Wrapping(*root, 0).size() + Wrapping(*root, 1).size();
        hkABIBehavUtils::injectModifier(&controller, k.machine, k.state, modifier.Get());
        const size_t after = Wrapping(*root, 0).size() + Wrapping(*root, 1).size();
        EXPECT_EQ(after - before, k.injected ? 1u : 0u) << (k.machine ? k.machine : "(none)") << " / " << k.state;
    }
    EXPECT_EQ(console.Take(), "") << "a missing pair is skipped without a word";
    EXPECT_EQ(hkABIBehavUtils::findStateId(&controller, "ROOT_MACHINE", "State_10"), 10);
    EXPECT_EQ(hkABIBehavUtils::findStateId(&controller, "Root_Machine", "state_10"), -1);
    EXPECT_EQ(hkABIBehavUtils::findStateId(nullptr, "Root_Machine", "Idle"), -1);

    // One object in the other nine states: every wrapper holds that object, one set of fields.
    for (int32_t i = 2; i <= 10; ++i)
        hkABIBehavUtils::injectModifier(&controller, "Root_Machine", ("State_" + std::to_string(i)).c_str(),
                                        modifier.Get());
    for (int32_t i = 0; i <= 10; ++i) {
        ASSERT_EQ(Wrapping(*root, i).size(), 1u) << i;
        EXPECT_EQ(Wrapping(*root, i)[0], modifier.Get()) << i;
    }
    EXPECT_EQ(modifier->ReferenceCount(), 12) << "the caller's and one list's per state";
}

TEST(BehaviourInjection, ASecondModifierInOneStateWrapsTheFirstAndRunsAfterIt) {
    BhvRef<BhvStateMachine> root = Machine("Root_Machine", 2);
    CharacterController controller;
    VariableGraph g({}, root.Get());
    controller.CollectStateMachines(g.graph.Get());
    BhvRef<RaisingModifier> first = BhvMake<RaisingModifier>(3), second = BhvMake<RaisingModifier>(4);
    hkABIBehavUtils::injectModifier(&controller, "Root_Machine", "Idle", first.Get());
    hkABIBehavUtils::injectModifier(&controller, "Root_Machine", "Idle", second.Get());
    EXPECT_EQ(Wrapping(*root, 0), (std::vector<BhvModifier*>{second.Get(), first.Get()}));

    const BhvContext context = g.Context();
    g.graph->Activate(context);
    BhvGeneratorOutput output(0, 0, 0, 0, 0, 0);
    g.graph->Generate(context, output, false, 0.0f, false);
    BhvEvent e;
    ASSERT_TRUE(g.character.eventQueue.Dequeue(e));
    EXPECT_EQ(e.id, 4) << "the later injection runs last, so its event is the one left queued";
    EXPECT_FALSE(g.character.eventQueue.Dequeue(e));
    EXPECT_TRUE(hkABIBehavUtils::isStateMachineActive("root_machine", &controller));
    EXPECT_FALSE(hkABIBehavUtils::isStateMachineActive("Other", &controller));
    g.graph->Deactivate(context);
}

TEST(BehaviourControlBits, SetClearAndLatchByTheLatchedCopy) {
    struct Case {
        int32_t bit;
        bool set, latch;
        uint32_t bits, latched;            // before
        uint32_t bitsAfter, latchedAfter;  // after
    };
    const Case cases[] = {
        {0, true, false, 0x0, 0x0, 0x1, 0x0},
        {3, false, false, 0xf, 0x0, 0x7, 0x0},
        {5, true, true, 0x0, 0x0, 0x20, 0x20},
        {5, false, false, 0x20, 0x20, 0x20, 0x20},      // a latched bit stays without a latching call
        {5, true, false, 0x0, 0x20, 0x0, 0x20},          // ... also when set
        {5, false, true, 0x20, 0x20, 0x0, 0x20},         // a latching call clears it and keeps the latch
        {31, true, true, 0x1, 0x0, 0x80000001u, 0x80000000u},
        {4, false, true, 0x0, 0x0, 0x0, 0x10},           // clearing with the latch still latches
        {32, true, true, 0x0, 0x0, 0x0, 0x0},            // outside the word: nothing
        {-1, true, false, 0x0, 0x0, 0x0, 0x0},
    };
    for (const bool auxiliary : {false, true}) {
        const int32_t bitsIndex = auxiliary ? kBhvVarAuxBits : kBhvVarControlBits;
        const int32_t latchedIndex = auxiliary ? kBhvVarLatchedAuxBits : kBhvVarLatchedBits;
        for (const Case& k : cases) {
            VariableGraph g({{bitsIndex, kBhvVariableInt32}, {latchedIndex, kBhvVariableInt32}});
            const BhvContext c = g.Context();
            hkABIBehavUtils::setVariableInt(bitsIndex, c, int32_t(k.bits));
            hkABIBehavUtils::setVariableInt(latchedIndex, c, int32_t(k.latched));
            if (auxiliary) hkABIBehavUtils::setAuxControlBit(c, k.bit, k.set, k.latch);
            else hkABIBehavUtils::setControlBit(c, k.bit, k.set, k.latch);
            SCOPED_TRACE(::testing::Message() << (auxiliary ? "aux " : "") << "bit " << k.bit << " set " << k.set
                                              << " latch " << k.latch);
            EXPECT_EQ(Word(g, bitsIndex), k.bitsAfter);
            EXPECT_EQ(Word(g, latchedIndex), k.latchedAfter);
            if (!auxiliary && k.bit >= 0 && k.bit < 32) {
                EXPECT_EQ(hkABIBehavUtils::testControlBit(c, k.bit), ((k.bitsAfter >> k.bit) & 1u) != 0);
            }
        }
    }
}

TEST(BehaviourControlBits, AGraphWithoutTheVariablesIsLeftAlone) {
    // The auxiliary bits want both of their variables.
    VariableGraph aux({{kBhvVarAuxBits, kBhvVariableInt32}});
    hkABIBehavUtils::setAuxControlBit(aux.Context(), 2, true, false);
    EXPECT_EQ(Word(aux, kBhvVarAuxBits), 0u);
    VariableGraph none({{kBhvVarCameraX, kBhvVariableFloat}});
    hkABIBehavUtils::setControlBit(none.Context(), 2, true, true);
    hkABIBehavUtils::setAuxControlBit(none.Context(), 2, true, true);
    EXPECT_FALSE(hkABIBehavUtils::testControlBit(none.Context(), 2));
    EXPECT_EQ(hkABIBehavUtils::getVariableFloat(kBhvVarCameraX, none.Context()), 0.0f);
    // Without the latched copy the bits still change.
    VariableGraph bitsOnly({{kBhvVarControlBits, kBhvVariableInt32}});
    hkABIBehavUtils::setControlBit(bitsOnly.Context(), 1, true, true);
    EXPECT_EQ(Word(bitsOnly, kBhvVarControlBits), 2u);
}

TEST(BehaviourVariables, ByNumberTheStateTheTargetVectorsAndTheController) {
    VariableGraph g({{kBhvVarCurrentState, kBhvVariableInt32},
                     {kBhvVarControlBits, kBhvVariableInt32},
                     {kBhvVarController, kBhvVariablePointer},
                     {kBhvVarFirstTarget, kBhvVariableFloat},
                     {kBhvVarFirstTarget + 1, kBhvVariableFloat},
                     {kBhvVarFirstTarget + 2, kBhvVariableFloat},
                     {kBhvVarSecondTarget, kBhvVariableFloat},
                     {kBhvVarSecondTarget + 1, kBhvVariableFloat},
                     {kBhvVarSecondTarget + 2, kBhvVariableFloat}});
    const BhvContext c = g.Context();
    // Index 86 is the variable numbered 87: the graph's own slot of it is its place in the graph.
    EXPECT_EQ(hkABIBehavUtils::getVariableSlot(kBhvVarCurrentState, c), 0);
    EXPECT_EQ(hkABIBehavUtils::getVariableSlot(kBhvVarController, c), 2);
    EXPECT_EQ(hkABIBehavUtils::getVariableSlot(kBhvVarCurrentState + 1, c), -1);
    EXPECT_FALSE(hkABIBehavUtils::hasVariable(kBhvVarStickX, c));

    hkABIBehavUtils::setVariableInt(kBhvVarCurrentState, c, 42);
    EXPECT_TRUE(hkABIBehavUtils::isInState(c, 42));
    EXPECT_FALSE(hkABIBehavUtils::isInState(c, 41));
    const int32_t states[] = {7, 42, 9};
    EXPECT_TRUE(hkABIBehavUtils::isInAnyState(c, states, 3));
    EXPECT_FALSE(hkABIBehavUtils::isInAnyState(c, states, 1));
    VariableGraph stateless({});
    EXPECT_FALSE(hkABIBehavUtils::isInState(stateless.Context(), 0)) << "no variable 87, no state";

    hkABIBehavUtils::storeTargetVectors(V(1, 2, 3), c, V(4, 5, 6));
    const float want[6] = {4, 5, 6, 1, 2, 3};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(hkABIBehavUtils::getVariableFloat(kBhvVarSecondTarget + i, c), want[i]);
    EXPECT_TRUE(hkABIBehavUtils::testControlBit(c, kBhvTargetVectorsBit));

    // The controller is read from the pointer-sized variable only.
    EXPECT_EQ(hkABIBehavUtils::getController(c), nullptr);
    CharacterController controller;
    g.graph->SetVariablePointer(hkABIBehavUtils::getVariableSlot(kBhvVarController, c), &controller);
    EXPECT_EQ(hkABIBehavUtils::getController(c), &controller);
    EXPECT_EQ(hkABIBehavUtils::getBodyPartMap(c, false), &controller.ragdollPartMap);
    EXPECT_EQ(hkABIBehavUtils::getBodyPartMap(c, true), &controller.animationPartMap);
    VariableGraph word({{kBhvVarController, kBhvVariableInt32}});
    hkABIBehavUtils::setVariableInt(kBhvVarController, word.Context(), 12345);
    EXPECT_EQ(hkABIBehavUtils::getController(word.Context()), nullptr) << "a 32-bit word is no controller";
    EXPECT_EQ(hkABIBehavUtils::getBodyPartMap(word.Context(), false), nullptr);
}

TEST(BehaviourChecks, VectorsThatAreNotFiniteBecomeZeroAndZeroLengthOnesFailTheLengthCheck) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Vec4 in;
        bool lengthCheck;
        bool passes;
        Vec4 out;
    } cases[] = {
        {V(inf, 0, 0, 7), false, false, V(0, 0, 0, 0)},
        {V(0, nan, 1, 7), true, false, V(0, 0, 0, 0)},
        {V(0, 0, -inf, 0), true, false, V(0, 0, 0, 0)},
        {V(0, 0, 0, 7), true, false, V(0, 0, 0, 7)},  // kept as it was
        {V(0, 0, 0, 7), false, true, V(0, 0, 0, 7)},
        {V(0, 0, 1e-3f, inf), true, true, V(0, 0, 1e-3f, inf)},  // the fourth component is not checked
    };
    for (const auto& k : cases) {
        Vec4 v = k.in;
        EXPECT_EQ(hkABIBehavUtils::checkVector(v, "Test - vTarget", k.lengthCheck), k.passes);
        EXPECT_EQ(v.x, k.out.x);
        EXPECT_EQ(v.y, k.out.y);
        EXPECT_EQ(v.z, k.out.z);
        EXPECT_EQ(v.w, k.out.w);
    }
}

TEST(BehaviourRandom, DrawsFromTheSharedGeneratorIntoTheRange) {
    const uint32_t saved = hkABIBehavUtils::BehaviourRandomState();
    hkABIBehavUtils::SetBehaviourRandomState(180673);
    uint32_t x = 180673;
    for (int i = 0; i < 1000; ++i) {
        x = x * 1664525u + 1013904223u;
        const float a = float(i % 7) - 3.0f, b = a + 0.5f + float(i % 5);
        const float want = float(double(a) + double(x) / 4294967296.0 * (double(b) - double(a)));
        const float got = hkABIBehavUtils::randomRange(a, b);
        ASSERT_NEAR(got, want, 1e-6f) << "draw " << i;
        ASSERT_GE(got, a);
        ASSERT_LT(got, b);
    }
    EXPECT_EQ(hkABIBehavUtils::BehaviourRandomState(), x);
    // The top of the range rounds below b, never onto it.
    hkABIBehavUtils::SetBehaviourRandomState(0x26f5b720u);  // the next state is 2^32 - 1
    EXPECT_LT(hkABIBehavUtils::randomRange(0.0f, 1.0f), 1.0f);
    hkABIBehavUtils::SetBehaviourRandomState(saved);
}

TEST(BehaviourOverrides, NodesHandTheControllerAPositionAndARotationOrNone) {
    CharacterController c;
    const Vec4 position{1, 2, 3, 0}, rotation{0, 0, 0.6f, 0.8f};
    c.SetTranslationOverride(&position);
    c.SetRotationOverride(&rotation);
    EXPECT_EQ(c.forcePosition, 1);
    EXPECT_EQ(c.forceRotation, 1);
    EXPECT_EQ(c.forcedPosition.y, 2.0f);
    EXPECT_EQ(c.forcedRotation.z, 0.6f);
    c.SetTranslationOverride(nullptr);
    c.SetRotationOverride(nullptr);
    EXPECT_EQ(c.forcePosition, 0);
    EXPECT_EQ(c.forceRotation, 0);
    EXPECT_EQ(c.forcedPosition.x + c.forcedPosition.y + c.forcedPosition.z + c.forcedPosition.w, 0.0f);
    EXPECT_EQ(c.forcedRotation.w, 1.0f) << "back to the identity";
    EXPECT_EQ(c.forcedRotation.z, 0.0f);
}
