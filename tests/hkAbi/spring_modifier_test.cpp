// The spring-system modifier: settling at rest, the force bound, resuming after a refused step, the
// probes stopped by steering, and a graph without the configured variables left alone.
#include "hkAbi/spring_modifier.h"

#include <gtest/gtest.h>

#include "hkAbi/hkABIBehavUtils.h"
#include "tests/hkAbi/node_rig.h"

namespace {

constexpr float kSpringModifierStep = 1.0f / 30.0f;

std::vector<std::pair<int32_t, int32_t>> SpringVariables() {
    std::vector<std::pair<int32_t, int32_t>> v;
    for (int32_t index : {27, 28, 61, 92, 93, 94, 89, 90, 91, 132}) v.emplace_back(index, kBhvVariableFloat);
    for (int32_t index : {kBhvVarControlBits, kBhvVarLatchedBits}) v.emplace_back(index, kBhvVariableInt32);
    return v;
}

struct SpringRig {
    VariableGraph graph{SpringVariables()};
    BhvGeneratorOutput output{4, 2, 0, 0, 0, 0};
    BhvContext Context() const { return graph.Context(nullptr); }
    float Get(int32_t i) const { return hkABIBehavUtils::getVariableFloat(i, Context()); }
    void Set(int32_t i, float v) { hkABIBehavUtils::setVariableFloat(i, Context(), v); }
    void Steps(hkABISpringSystemModifier& m, int n) {
        for (int i = 0; i < n; ++i) {
            m.Update(Context(), kSpringModifierStep);
            m.Modify(Context(), output);
        }
    }
};

TEST(SpringSystem, SettlesForceBoundAndResume) {
    SpringRig rig;

    rig.output.WorldFromModel() = BhvIdentityTransform();
    BhvRef<hkABISpringSystemModifier> m = BhvMake<hkABISpringSystemModifier>();
    m->rawInput = 1;
    m->Activate(rig.Context());
    EXPECT_FLOAT_EQ(rig.Get(27), 0.5f);
    rig.Steps(*m, 60);
    for (int32_t out : {27, 28, 61}) EXPECT_NEAR(rig.Get(out), 0.5f, 1e-5f);
    EXPECT_TRUE(hkABIBehavUtils::testControlBit(rig.Context(), 4));

    // A force of 200 acts as one of 125: the first step's velocity is the same.
    hkABISpringSystemModifier a, b;
    a.rawInput = b.rawInput = 1;
    a.Activate(rig.Context());
    rig.Set(92, 200.0f);
    rig.Steps(a, 1);
    EXPECT_FLOAT_EQ(rig.Get(92), 0.0f);  // the input acts for one step
    b.Activate(rig.Context());
    rig.Set(92, 125.0f);
    rig.Steps(b, 1);
    EXPECT_GT(a.velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(a.velocity.x, b.velocity.x);

    // A refused step: the next one starts from the output variables, not the old position.
    bool enabled = false;
    static bool* s_enabled;
    s_enabled = &enabled;
    hkABISpringSystemModifier c;
    c.rawInput = 1;
    c.enableCallback = [](bool& on, hkABISpringSystemModifier*, const BhvContext&, BhvGeneratorOutput&) { on = *s_enabled; };
    c.Activate(rig.Context());
    rig.Steps(c, 1);
    EXPECT_EQ(c.resync, 1);
    rig.Set(27, 1.0f);  // the graph moved the blend to its upper end
    enabled = true;
    c.stiffnessPositive = c.stiffnessNegative = Vec4{};
    c.dampingPositive = c.dampingNegative = Vec4{};
    rig.Steps(c, 1);
    EXPECT_FLOAT_EQ(c.springPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(rig.Get(27), 1.0f);
}

TEST(SpringSystem, ProbesStopWhenSteeringAndMissingVariablesAreLeftAlone) {
    SpringRig rig;
    rig.output.WorldFromModel() = BhvIdentityTransform();
    hkABISpringSystemModifier m;
    m.rawInput = 1;
    m.useClimbLimits = 1;
    m.Activate(rig.Context());
    rig.Set(132, 1.0f);  // variable 133 opens the limit step
    rig.Steps(m, 1);
    EXPECT_EQ(m.probeCount, 6);
    EXPECT_EQ(m.probeIndex, 1);
    rig.Set(89, 0.06f), rig.Set(90, 0.08f);  // a steering vector of length 0.1
    rig.Steps(m, 1);
    EXPECT_EQ(m.probeCount, 0);
    rig.Set(89, 0.05f), rig.Set(90, 0.05f);
    rig.Steps(m, 1);
    EXPECT_EQ(m.probeCount, 6);

    // A graph without the spring's variables: nothing written, nothing read through a bad index.
    VariableGraph bare({{kBhvVarControlBits, kBhvVariableInt32}});
    const BhvContext context = bare.Context(nullptr);
    hkABISpringSystemModifier s;
    s.inputVariables[0] = 150, s.outputVariables[0] = 151;
    s.Activate(context);
    s.Update(context, kSpringModifierStep);
    s.Modify(context, rig.output);
    EXPECT_FALSE(hkABIBehavUtils::hasVariable(151, context));
    EXPECT_FLOAT_EQ(s.springPosition.x, 0.0f);
}

}  // namespace
