// The positioners driving a character (standing at the origin, facing +y) onto its targets: the
// traversal code's jump, timed blend, free axes, turn and waiting rules, and the graph-loaded form's
// move toward two bodies.
#include "hkAbi/position_modifiers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "hkAbi/node_classes.h"
#include "hkAbi/traversal_callbacks.h"
#include "platform/physics/phys_shapes.h"
#include "tests/hkAbi/node_rig.h"

namespace {

constexpr float kStep = 1.0f / 30.0f;

BhvRef<hkABICustomTarget> SensedAt(const Vec4& at, const Vec4& axis = V(0, 0, 0)) {
    BhvRef<hkABICustomTarget> t = BhvMake<hkABICustomTarget>();
    t->bodyPosition = at;
    t->bodyOrientation = axis;
    t->senseStamp = 0;
    return t;
}

// One step from the reference pose with an animated motion of the step; the character's position.
Vec4 Step(BhvModifier& m, NodeRig& rig, const Vec4& motion = V(0, 0, 0)) {
    rig.ResetPose();
    rig.output.WorldFromModel().translation = motion;
    m.Update(rig.Context(), kStep);
    m.Modify(rig.Context(), rig.output);
    return rig.output.WorldFromModel().translation;
}

struct Pair {
    BhvRef<hkABICustomTarget> a, b;
};

// Hands 0.6 apart across the character's way, 1 ahead.
Pair AcrossAhead(float z = 0.0f) { return {SensedAt(V(-0.3f, 1, z)), SensedAt(V(0.3f, 1, z))}; }

}  // namespace

TEST(PositionModifiers, ANoBlendPositionerJumpsAndFinishesTheNextStep) {
    NodeRig rig;
    Pair p = AcrossAhead(1.0f);
    hkABIRBPositionCharModifier m;
    m.setTargetA(p.a.Get());
    m.setTargetB(p.b.Get());
    m.axisOffsets = V(0, -0.5f, -1.0f);
    m.blendDuration = 0.0f;
    m.Activate(rig.Context());
    const Vec4 first = Step(m, rig);
    EXPECT_NEAR(first.x, 0.0f, 1e-5f);
    EXPECT_NEAR(first.y, 0.5f, 1e-5f);
    EXPECT_NEAR(first.z, 0.0f, 1e-5f);
    EXPECT_TRUE(rig.Bits() & (1u << 2));
    EXPECT_FALSE(rig.Bits() & (1u << 3)) << "it already faces the grab: no turn";
    EXPECT_TRUE(m.finished());
    const Vec4 second = Step(m, rig);
    EXPECT_NEAR(second.y, 0.0f, 1e-6f) << "finished: the pose is left alone";

    // The finished test is strict.
    m.blendWeight = 0.9999999f;
    EXPECT_FALSE(m.finished());
    m.blendWeight = 1.0f;
    EXPECT_TRUE(m.finished());
}

TEST(PositionModifiers, ATimedBlendFollowsItsWeightAndKeepsFreeAxesAnimated) {
    NodeRig rig;
    Pair p = AcrossAhead();
    hkABIRBPositionCharModifier m;
    m.setTargetA(p.a.Get());
    m.setTargetB(p.b.Get());
    m.axisOffsets = V(0.1f, kPositionFreeAxis + 1.0f, 0.0f);  // Y (toward the grab) free
    m.blendDuration = 0.3f;
    m.Activate(rig.Context());
    for (int k = 1; k <= 10; ++k) {
        const Vec4 at = Step(m, rig, V(0, 0.2f, 0));
        const float weight = float(k - 1) / 9.0f;
        EXPECT_NEAR(at.x, 0.1f * weight, 1e-4f) << k;
        EXPECT_NEAR(at.y, 0.2f, 1e-5f) << "a free axis keeps the animated motion, step " << k;
    }
    Step(m, rig, V(0, 0.2f, 0));
    EXPECT_TRUE(m.finished());
}

TEST(PositionModifiers, TheTurnFacesTheGrabLineAndASingleVerticalAxisWaits) {
    NodeRig rig;
    // A grab line along y on the character's right: it turns to face it.
    BhvRef<hkABICustomTarget> a = SensedAt(V(1, 0.3f, 0)), b = SensedAt(V(1, -0.3f, 0));
    hkABIRBPositionCharModifier m;
    m.setTargetA(a.Get());
    m.setTargetB(b.Get());
    m.axisOffsets = V(0, -0.8f, 0);
    m.blendDuration = 0.0f;
    m.Activate(rig.Context());
    Step(m, rig);
    const Vec3 forward = BhvQuatRotate(rig.output.WorldFromModel().rotation, MakeVec3(0, 1, 0));
    EXPECT_NEAR(forward.x, 1.0f, 1e-4f);
    EXPECT_NEAR(forward.y, 0.0f, 1e-4f);
    EXPECT_TRUE(rig.Bits() & (1u << 3));

    // One target whose axis stands straight up: no horizontal axis to face, so it waits.
    BhvRef<hkABICustomTarget> pole = SensedAt(V(0, 1, 0), V(0, 0, 1));
    hkABIRBPositionCharModifier single;
    single.singleTarget = true;
    single.setTargetA(pole.Get());
    single.blendDuration = 0.0f;
    single.Activate(rig.Context());
    const Vec4 at = Step(single, rig);
    EXPECT_NEAR(at.y, 0.0f, 1e-6f);
    EXPECT_TRUE(single.needsTarget);
    EXPECT_LT(single.startTime, 0.0f);
}

TEST(PositionModifiers, TwoTargetsOnOneBodyWaitInTheTraversalFormAndLeadTheGraphFormToIt) {
    NodeRig rig;
    PhysRigidBody* bar = rig.world.Box(V(0, 1, 0), 0.5f, 0.05f, 0.05f);
    BhvRef<hkABICustomTarget> a = SensedAt(V(-0.3f, 1, 0)), b = SensedAt(V(0.3f, 1, 0));
    a->rigidBody = b->rigidBody = bar;

    hkABIRBPositionCharModifier rb;
    rb.setTargetA(a.Get());
    rb.setTargetB(b.Get());
    rb.useTargetBodies = true;
    rb.blendDuration = 0.0f;
    rb.Activate(rig.Context());
    EXPECT_FALSE(rb.targetsValid());
    EXPECT_NEAR(Step(rb, rig).y, 0.0f, 1e-6f);

    hkABIPositionCharModifier graph;
    graph.targetA = a;
    graph.targetB = b;
    graph.offsetAcross = -0.5f;
    graph.yawOffset = 200000.0f;
    Vec4 out{};
    bool outValid = false;
    graph.positionOut = &out;
    graph.positionOutValid = &outValid;
    graph.Activate(rig.Context());
    const Vec4 at = Step(graph, rig);
    EXPECT_NEAR(at.y, 0.5f, 1e-4f) << "half a unit short of the body, toward it";
    EXPECT_NEAR(at.x, 0.0f, 1e-4f);
    EXPECT_TRUE(outValid);
    EXPECT_NEAR(out.y, 0.5f, 1e-4f);
    graph.Deactivate(rig.Context());
    EXPECT_FALSE(outValid);
}

TEST(PositionModifiers, TheHangPresetTracksTheFirstTargetInSmallSteps) {
    hkABIRBPositionCharModifier m;
    ConfigureHangPositionerBase(m);
    EXPECT_TRUE(m.singleTarget && m.continuous);
    EXPECT_GT(m.axisOffsets.x, kPositionFreeAxis);
    EXPECT_FLOAT_EQ(m.axisOffsets.z, -1.125f);
    EXPECT_FLOAT_EQ(m.maxStepDistance, 0.05f);
}
