// The generic modifiers of the traversal code (callback, behaviour-info, climb-variable and
// control-predicate) and the small callbacks that lie with them.
#include "hkAbi/callback_modifiers.h"

#include <gtest/gtest.h>

#include <vector>

#include "hkAbi/behaviour_events.h"
#include "hkAbi/traversal_callbacks.h"
#include "tests/hkAbi/node_rig.h"

namespace {

constexpr float kStep = 1.0f / 30.0f;
constexpr int32_t kHeight = 113;  // variables 114 and 115
constexpr int32_t kSide = 114;
constexpr int32_t kLeapMotion = 91;

std::vector<float> g_SeenTimes;
int g_Activations = 0;
int g_Deactivations = 0;

BhvRef<hkABICustomTarget> SensedAt(const Vec4& at) {
    BhvRef<hkABICustomTarget> t = BhvMake<hkABICustomTarget>();
    t->bodyPosition = at;
    t->senseStamp = 0;
    return t;
}

}  // namespace

TEST(CallbackModifiers, TheUpdateCallbackSeesTheTimeBeforeItsStep) {
    NodeRig rig;
    hkABICallBackModifier m;
    g_SeenTimes.clear();
    m.updateCallback = [](hkABICallBackModifier* self, const BhvContext&, float) {
        g_SeenTimes.push_back(self->timeSinceActivate);
    };
    m.callbackValues = {1.5f};
    m.callbackIndex = 4;
    m.Activate(rig.Context());
    EXPECT_EQ(m.callbackIndex, -1);
    for (int i = 0; i < 3; ++i) m.Update(rig.Context(), kStep);
    ASSERT_EQ(g_SeenTimes.size(), 3u);
    EXPECT_EQ(g_SeenTimes[0], 0.0f);
    EXPECT_FLOAT_EQ(g_SeenTimes[2], 2.0f * kStep);
    EXPECT_FLOAT_EQ(m.lastStepTime, kStep);
    EXPECT_EQ(m.getValue(-1), 0.0f);
    EXPECT_EQ(m.getValue(0), 1.5f);
    m.setValue(1, 3.0f);  // outside: nothing
    EXPECT_EQ(m.callbackValues.size(), 1u);
}

TEST(CallbackModifiers, TheBehaviourInfoWindowOpensAtItsStartAndTheDeactivateCallbackRunsAlways) {
    NodeRig rig;
    hkABISetBehaviorInfoModifier m;
    g_Activations = g_Deactivations = 0;
    m.windowStart = 0.5f;
    m.addControlBitAction(4, true, false);
    m.activateCallback = [](hkABISetBehaviorInfoModifier*, const BhvContext&) { ++g_Activations; };
    m.deactivateCallback = [](hkABISetBehaviorInfoModifier*, const BhvContext&) { ++g_Deactivations; };
    m.Activate(rig.Context());
    EXPECT_EQ(g_Activations, 0);
    EXPECT_EQ(rig.Bits(), 0u);
    int firstSet = -1;
    for (int step = 1; step <= 20 && firstSet < 0; ++step) {
        m.Update(rig.Context(), kStep);
        m.Modify(rig.Context(), rig.output);
        if (rig.Bits() & (1u << 4)) firstSet = step;
    }
    EXPECT_EQ(firstSet, 15) << "the first modify at 0.5 s";
    m.Deactivate(rig.Context());
    EXPECT_EQ(g_Deactivations, 1);

    // Arrays of different lengths apply nothing.
    rig.SetInt(kBhvVarControlBits, 0);
    m.actionSets.push_back(1);
    m.Modify(rig.Context(), rig.output);
    EXPECT_EQ(rig.Bits(), 0u);
}

TEST(CallbackModifiers, TheClimbVariablesAreClampedAndStretchedBySideLeaps) {
    const struct {
        const char* name;
        Vec4 a, b;  // b.w < 0: only the first target
        bool pending;
        float leapMotion;
        float height, side;
    } cases[] = {
        {"a height of 12 is written as 10", V(-0.25f, 1, 13), V(0.25f, 1, 13), false, 0.0f, 10.0f, 0.0f},
        {"a side of -15 is written as -10", V(-15, 1, 1), V(0, 0, 0, -1), false, 0.0f, 0.0f, -10.0f},
        {"a primed side leap at motion 0.5", V(1, 1, 2), V(0, 0, 0, -1), true, 0.5f, 1.05f, 1.2f},
        {"a primed side leap at motion 0.3", V(1, 1, 2), V(0, 0, 0, -1), true, 0.3f, 1.0f, 1.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        NodeRig rig;
        hkABISetClimbVariableModifier m;
        m.offset = V(0, 0, 1);  // the bone-relative point (0, 0, 1)
        BhvRef<hkABICustomTarget> a = SensedAt(k.a), b = SensedAt(k.b);
        m.setTargetA(a.Get());
        m.setTargetB(b.Get());
        m.useTargetB = k.b.w >= 0.0f;
        SideLeapState.pending = k.pending;
        rig.SetFloat(kLeapMotion, k.leapMotion);
        m.Activate(rig.Context());
        m.Modify(rig.Context(), rig.output);
        EXPECT_NEAR(rig.Float(kHeight), k.height, 1e-5f);
        EXPECT_NEAR(rig.Float(kSide), k.side, 1e-5f);
        EXPECT_FALSE(m.pendingHeight || m.pendingSide);
        // Once per activation.
        rig.SetFloat(kHeight, 99.0f);
        m.Modify(rig.Context(), rig.output);
        EXPECT_EQ(rig.Float(kHeight), 99.0f);
    }
    SideLeapState = SideLeapStateRecord{};
}

TEST(CallbackModifiers, TwoClimbTargetsMustBeApartAndWithinReach) {
    const struct {
        Vec4 b;
        bool valid;
    } cases[] = {
        {V(0.005f, 0, 1), false},  // one above the other
        {V(0.5f, 0, 0), true},
        {V(2.5f, 0, 0), false},
        {V(0, 0, 0.01f), false},   // the same point
    };
    hkABISetClimbVariableModifier m;
    BhvRef<hkABICustomTarget> a = SensedAt(V(0, 0, 0));
    m.setTargetA(a.Get());
    for (const auto& k : cases) {
        BhvRef<hkABICustomTarget> b = SensedAt(k.b);
        m.setTargetB(b.Get());
        EXPECT_EQ(m.targetsValid(), k.valid) << k.b.x << " " << k.b.z;
    }
    a->senseStamp = -1;
    EXPECT_FALSE(m.targetsValid()) << "an unsensed target";
}

TEST(CallbackModifiers, AControlPredicateModifierRaisesItsEventEveryStep) {
    NodeRig rig;
    rig.LinkEvents(20);
    hkABIControlPredicateModifier m;
    m.trueEvent.id = 5;
    m.falseEvent.id = 6;
    m.requiredBits = 1u << 2;
    m.Activate(rig.Context());
    for (int step = 0; step < 3; ++step) {
        QueueBehaviourEvent(rig.Context(), 9);
        m.Update(rig.Context(), kStep);
        m.Modify(rig.Context(), rig.output);
        EXPECT_EQ(rig.TakeEvents(), std::vector<int32_t>{6}) << "the queue is emptied first";
    }
    rig.SetInt(kBhvVarRequiredBits, 1 << 2);
    m.Modify(rig.Context(), rig.output);
    EXPECT_EQ(rig.TakeEvents(), std::vector<int32_t>{5});
    m.trueEvent.id = -1;
    m.Modify(rig.Context(), rig.output);
    EXPECT_TRUE(rig.TakeEvents().empty());
}

TEST(CallbackModifiers, TheClimbCallbacksReadTheirVariables) {
    NodeRig rig;
    rig.SetFloat(27, 0.9f);
    EXPECT_FLOAT_EQ(GetClimbRate(rig.Context()), 3.2f);
    rig.SetFloat(27, 5.0f);
    EXPECT_FLOAT_EQ(GetClimbRate(rig.Context()), 5.0f);
    rig.SetFloat(89, 3.0f);
    rig.SetFloat(90, 4.0f);
    UpdateClimbSpeedVariables(rig.Context());
    EXPECT_FLOAT_EQ(rig.Float(136), 5.0f);
    EXPECT_FLOAT_EQ(rig.Float(138), 1.5f);
    rig.controller.airborneTime = 0.3f;
    EXPECT_FALSE(IsNotLongAirborne(rig.Context()));
    rig.controller.airborneTime = 0.25f;
    EXPECT_TRUE(IsNotLongAirborne(rig.Context()));
    rig.SetFloat(132, 0.96f);
    EXPECT_TRUE(IsHangingFree(rig.Context()));
    EXPECT_FALSE(NotHangingFreeFilter(rig.Context(), nullptr));
    EXPECT_TRUE(CanGrabNow(rig.Context(), false, 1.5f));
    EXPECT_FALSE(CanGrabNow(rig.Context(), true, 1.5f));
    rig.SetInt(kBhvVarCurrentState, 219);
    EXPECT_FALSE(IsNotInState214Or219(rig.Context()));
    const Vec4 threeDegrees = V(0.9986295f, 0.0523360f, 0), tenDegrees = V(0.9848078f, 0.1736482f, 0);
    EXPECT_TRUE(CheckSideAxisAlignment(rig.Context(), rig.output, threeDegrees, false, false).aligned);
    EXPECT_TRUE(CheckSideAxisAlignment(rig.Context(), rig.output, threeDegrees, false, true).opposed);
    EXPECT_TRUE(CheckSideAxisAlignment(rig.Context(), rig.output, threeDegrees, true, true).aligned);
    EXPECT_FALSE(CheckSideAxisAlignment(rig.Context(), rig.output, tenDegrees, false, false).aligned);
}
