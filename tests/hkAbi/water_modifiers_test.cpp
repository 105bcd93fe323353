// The water-force modifier: the strain and overload outputs (dead zone, knock chance, the hold bit,
// one outcome per activation), the rate limits by submersion, the lean against a forward flow, and
// graphs lacking the water inputs or effort outputs; the water grab's hold (the held body's axis toward
// the pull handed to the controller), its release (one event per activation, the held body slowed as it
// goes) and the exit of the grab state.
#include "hkAbi/water_modifiers.h"

#include <gtest/gtest.h>

#include "hkAbi/custom_target.h"
#include "hkAbi/position_modifiers.h"
#include "platform/physics/phys_constraints.h"
#include "tests/hkAbi/node_rig.h"

namespace {

constexpr float kWaterModifiersStep = 1.0f / 30.0f;
constexpr float kUnset = -7.0f;

std::vector<std::pair<int32_t, int32_t>> WaterVariables(bool waterInputs = true) {
    std::vector<std::pair<int32_t, int32_t>> v;
    for (int32_t index : {28, 61, 73, 74, 75, 79, 80, 81, 106, 107, 139}) v.emplace_back(index, kBhvVariableFloat);
    if (waterInputs)
        for (int32_t index : {77, 78}) v.emplace_back(index, kBhvVariableFloat);
    return v;
}

struct WaterRig : NodeRig {
    explicit WaterRig(bool waterInputs = true) : NodeRig(6, nullptr, WaterVariables(waterInputs)) {
        controller.ragdollPartMap.head = 0;  // the fixed body at the origin
        controller.ragdollPartMap.hands = {1, -1};
        LinkEvents(240);
        for (int32_t index : {79, 80, 81, 106, 107}) SetFloat(index, kUnset);
        for (int32_t index : {27, 28, 61}) SetFloat(index, 0.5f);
    }
    void Step(hkABIWaterForceModifier& m, int n = 1) {
        for (int i = 0; i < n; ++i) {
            m.Update(Context(), kWaterModifiersStep);
            m.Modify(Context(), output);
        }
    }
};

TEST(WaterForce, StrainAboveTheDeadZoneIsRescaled) {
    struct Case {
        float weights[3];
        float deadZone;
        float blend;  // variable 28
        float strain;  // variable 80 after the update (kUnset: not written)
    };
    const Case cases[] = {
        {{-1, -1, -1}, 0.0f, 1.0f, kUnset},  // the default weights never write
        {{1, -1, -1}, 0.5f, 0.875f, 0.5f},   // s = 0.75 over a dead zone of 0.5
        {{1, -1, -1}, 0.8f, 0.875f, kUnset}, // at or below the dead zone
        {{1, -1, -1}, 1.0f, 1.0f, kUnset},   // no range left above a dead zone of 1
        {{-1, 2, -1}, 0.0f, 0.875f, kUnset}, // only weighted blends count (29 is at rest)
    };
    for (const Case& c : cases) {
        WaterRig rig;
        hkABIWaterForceModifier m;
        std::copy(std::begin(c.weights), std::end(c.weights), m.strainWeights);
        m.strainDeadZone = c.deadZone;
        m.Activate(rig.Context());
        rig.SetFloat(27, c.blend);
        m.Update(rig.Context(), kWaterModifiersStep);
        EXPECT_FLOAT_EQ(rig.Float(79), c.strain) << "dead zone " << c.deadZone;
        EXPECT_FLOAT_EQ(rig.Float(81), c.strain == kUnset ? kUnset : m.strainBlendTime);
        EXPECT_EQ(rig.Bits() & 0x30u, 0x30u);
    }
}

TEST(WaterForce, FullOverloadKnocksOrHoldsOncePerActivation) {
    struct Case {
        float flow;
        int32_t knockEvent;
        bool knocks;
    };
    // The chance is (|flow| - 60) / 40 against a draw in [0, 1).
    const Case cases[] = {{60.0f, 9, false}, {100.0f, 9, true}, {100.0f, -1, false}};
    for (const Case& c : cases) {
        WaterRig rig;
        hkABIWaterForceModifier m;
        m.overloadThresholds[0] = 0.5f;
        m.overloadCapacity[0] = 3.0f * kWaterModifiersStep;  // full on the third step over the threshold
        m.knockEvent = c.knockEvent;
        m.holdBit = 14;
        m.Activate(rig.Context());
        rig.SetFloat(73, c.flow);
        for (int i = 0; i < 2; ++i) {
            rig.SetFloat(27, 1.0f);
            m.Update(rig.Context(), kWaterModifiersStep);
        }
        EXPECT_FALSE(m.knocked);
        EXPECT_NEAR(rig.Float(79), 2.0f / 3.0f, 1e-5f);
        EXPECT_NEAR(rig.Float(80), 2.0f / 3.0f, 1e-5f);
        EXPECT_FLOAT_EQ(rig.Float(81), m.strainBlendTime);
        rig.TakeEvents();
        rig.SetFloat(27, 1.0f);
        m.Update(rig.Context(), kWaterModifiersStep);
        EXPECT_TRUE(m.knocked);
        const std::vector<int32_t> events = rig.TakeEvents();
        const uint32_t held = uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarRequiredBits, rig.Context()));
        EXPECT_EQ(events.size(), c.knocks ? 1u : 0u) << "flow " << c.flow;
        EXPECT_EQ((held >> 14) & 1u, c.knocks ? 0u : 1u) << "flow " << c.flow;
        EXPECT_EQ((rig.Bits() >> 5) & 1u, 1u);  // the update's own bits 4 and 5
        // Over full: the overload's blend time; no second outcome in this activation.
        rig.SetFloat(27, 1.0f);
        hkABIBehavUtils::setVariableInt(kBhvVarRequiredBits, rig.Context(), 0);
        m.Update(rig.Context(), kWaterModifiersStep);
        EXPECT_FLOAT_EQ(rig.Float(81), m.overloadBlendTime);
        EXPECT_TRUE(rig.TakeEvents().empty());
        EXPECT_EQ(hkABIBehavUtils::getVariableInt(kBhvVarRequiredBits, rig.Context()), 0);
    }
}

TEST(WaterForce, RateLimitsFollowTheSubmersionAndForwardFlowLeansBack) {
    struct Case {
        uint32_t underBones;  // bits of variable 73 over the rig's two ragdoll bones
        float start;          // variable 28
        float limitScale;     // the first step, in rate x step time
    };
    // From rest towards -1 is a move back (2 - s); from -0.5 further out is outward (1 + s).
    const Case cases[] = {{0u, 0.5f, 2.0f}, {3u, 0.5f, 1.0f}, {0u, 0.25f, 1.0f}, {3u, 0.25f, 2.0f}, {1u, 0.25f, 1.5f}};
    for (const Case& c : cases) {
        WaterRig rig;
        hkABIWaterForceModifier m;
        m.wobbleAmplitude = 0.0f;
        m.leanSmoothing = 0.0f;
        m.Activate(rig.Context());
        rig.SetInt(72, int32_t(c.underBones));
        rig.SetFloat(74, 60.0f);  // along the model forward (+y): the first axis is its negation, goal -1
        rig.SetFloat(27, c.start);
        rig.Step(m);
        const float n0 = c.start * 2.0f - 1.0f;
        const float expected = n0 - m.leanRate * kWaterModifiersStep * c.limitScale;
        EXPECT_NEAR(rig.Float(27), (expected + 1.0f) * 0.5f, 1e-5f) << "bones " << c.underBones;
        EXPECT_NEAR(m.blendOutput[0], rig.Float(27), 1e-6f);
        EXPECT_NEAR(rig.Float(28), 0.5f, 1e-6f) << "no sideways flow";
    }
    // Held long enough, the lean settles at the goal -0.5 (a flow of 30 over 60).
    WaterRig rig;
    hkABIWaterForceModifier m;
    m.wobbleAmplitude = 0.0f;
    m.Activate(rig.Context());
    rig.SetFloat(74, 30.0f);
    rig.Step(m, 300);
    EXPECT_NEAR(rig.Float(27), 0.25f, 1e-3f);
}

TEST(WaterForce, MissingWaterInputsAndShortEffortArraysWriteNothingAstray) {
    {
        WaterRig rig(false);
        hkABIWaterForceModifier m;
        m.Activate(rig.Context());
        rig.SetFloat(74, 60.0f);
        rig.Step(m, 5);
        EXPECT_FLOAT_EQ(rig.Float(27), 0.5f);
    }
    WaterRig rig;
    hkABIWaterForceModifier m;
    m.effortVariables = {106, 107, 150};  // 150 is not in the graph
    m.effortLow = {0.65f};
    m.effortHigh = {1.0f, 1.0f, 1.0f};
    m.Activate(rig.Context());
    rig.SetFloat(74, 60.0f);
    rig.Step(m, 3);
    EXPECT_GT(rig.Float(106), 0.65f);
    EXPECT_LT(rig.Float(106), 1.0f);
    EXPECT_FLOAT_EQ(rig.Float(107), kUnset) << "the arrays are walked by the shortest";
    // Variable 140 narrows the overload: a dead zone of 1 keeps it empty.
    hkABIWaterForceModifier o;
    o.overloadThresholds[0] = 0.1f;
    o.overloadCapacity[0] = kWaterModifiersStep;
    o.Activate(rig.Context());
    rig.SetFloat(139, 1.0f);
    rig.SetFloat(79, kUnset);
    rig.SetFloat(27, 1.0f);
    o.Update(rig.Context(), kWaterModifiersStep);
    EXPECT_FLOAT_EQ(o.overload[0], 0.0f);
    EXPECT_FLOAT_EQ(rig.Float(79), kUnset);
}

TEST(WaterGrab, ReleaseSlowsTheHeldBodyAndRaisesItsEventOnce) {
    WaterRig rig;
    PhysBodyDesc d;
    d.shape = PhysCreateBox(MakeVec3(0.2f, 0.2f, 0.2f), 0.0f);
    d.motion = kPhysMotionBoxInertia;
    d.mass = 4.0f;
    d.position = MakeVec3(0.5f, 0.0f, 0.2f);
    PhysRigidBody* held = PhysRigidBody::Create(d);
    d.shape->Release();
    rig.world.world->AddBody(held);
    held->Release();

    hkABIWaterRBInteract2ConstrainMod m;
    m.constrainedBone = 1;
    m.releaseEvent = 7;
    m.Activate(rig.Context());
    PhysConstraint* data = PhysConstraint::CreateBallAndSocket();
    data->SetInBodySpace(MakeVec3(0, 0, 0), MakeVec3(-0.5f, 0, 0));
    m.constraint = PhysConstraintInstance::Create(rig.Hand(), held, data, 1);
    data->Release();
    rig.world.world->AddConstraint(m.constraint);
    rig.controller.heldWaterBody = held;
    held->SetLinearVelocity(MakeVec3(0.0f, 8.0f, 0.0f));
    held->SetAngularVelocity(MakeVec3(0.0f, 0.0f, 0.5f));

    m.Update(rig.Context(), kWaterModifiersStep);
    EXPECT_TRUE(rig.TakeEvents().empty()) << "nothing due yet";
    m.releaseRequested = true;  // the arm-bend test fired
    std::vector<int32_t> events;
    for (int i = 0; i < 4; ++i) {
        m.Update(rig.Context(), kWaterModifiersStep);
        for (int32_t e : rig.TakeEvents()) events.push_back(e);
    }
    EXPECT_EQ(events, std::vector<int32_t>{7});
    EXPECT_EQ(m.constraint, nullptr);
    EXPECT_TRUE(m.released);
    EXPECT_EQ(rig.controller.heldWaterBody, nullptr);
    EXPECT_NEAR(held->GetLinearVelocity().y, 5.0f, 1e-4f);
    EXPECT_NEAR(held->GetLinearVelocity().x, 0.0f, 1e-6f);
    EXPECT_NEAR(held->GetAngularVelocity().z, 0.5f, 1e-6f) << "below the angular limit it keeps its turn";

    // In the grab's exit state a released grab asks to leave in every modify.
    rig.SetInt(kBhvVarCurrentState, 104);
    m.Modify(rig.Context(), rig.output);
    EXPECT_EQ(rig.TakeEvents(), std::vector<int32_t>{10});
    EXPECT_EQ((rig.Bits() >> 5) & 1u, 1u);
    // A new activation may release and raise again.
    m.Activate(rig.Context());
    EXPECT_FALSE(m.released);
    m.releaseRequested = true;
    m.Update(rig.Context(), kWaterModifiersStep);
    EXPECT_EQ(rig.TakeEvents(), std::vector<int32_t>{7});
}

TEST(WaterGrab, TargetFilterWantsAgreeingAxesInHandOrder) {
    struct Case {
        float degrees;  // between the two targets' axes
        float bX;       // the second target's x; the character faces +y, its right is +x
        uint8_t holders;
        bool accepted;
        bool event;
    };
    const Case cases[] = {
        {0.0f, 0.5f, 255, true, false}, {2.0f, 0.5f, 255, true, false}, {3.0f, 0.5f, 255, false, true},
        {0.0f, -0.5f, 255, false, true}, {0.0f, 0.5f, 4, false, false},
    };
    for (const Case& c : cases) {
        WaterRig rig;
        hkABIRBPositionCharModifier positioner;
        BhvRef<hkABICustomTarget> a = BhvMake<hkABICustomTarget>(), b = BhvMake<hkABICustomTarget>();
        a->bodyPosition = Vec4{0.0f, 1.0f, 0.5f, 0.0f};
        b->bodyPosition = Vec4{c.bX, 1.0f, 0.5f, 0.0f};
        const float r = c.degrees * 3.14159265f / 180.0f;
        a->bodyOrientation = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        b->bodyOrientation = Vec4{std::sin(r), 0.0f, std::cos(r), 0.0f};
        a->holderBone = b->holderBone = c.holders;
        positioner.setTargetA(a.Get());
        positioner.setTargetB(b.Get());
        EXPECT_EQ(WaterGripTargetFilter(rig.Context(), &positioner), c.accepted) << c.degrees << " " << c.bX;
        EXPECT_EQ(rig.TakeEvents(), c.event ? std::vector<int32_t>{10} : std::vector<int32_t>{});
    }
    WaterRig rig;
    hkABIRBPositionCharModifier missing;
    EXPECT_TRUE(WaterGripTargetFilter(rig.Context(), &missing));
}

// The grab hands the controller the held body's signed axis toward the pull (property 155) with the body, which the
// hold's motion steers by; a prismatic grab has no axis across it (property 158 stays 0).
TEST(WaterGrab, TheHeldBodyCarriesTheAxisTowardThePull) {
    WaterRig rig;
    PhysBodyDesc d;
    d.shape = PhysCreateBox(MakeVec3(0.2f, 0.2f, 0.2f), 0.0f);
    d.motion = kPhysMotionBoxInertia;
    d.mass = 4.0f;
    PhysRigidBody* bodies[2];
    const Vec3 places[2] = {MakeVec3(0.5f, 1.0f, 0.3f), MakeVec3(1.5f, 1.0f, 0.7f)};
    for (int i = 0; i < 2; ++i) {
        d.position = places[i];
        bodies[i] = PhysRigidBody::Create(d);
        rig.world.world->AddBody(bodies[i]);
        bodies[i]->Release();
    }
    d.shape->Release();
    BhvRef<hkABICustomTarget> a = BhvMake<hkABICustomTarget>(), b = BhvMake<hkABICustomTarget>();
    a->rigidBody = bodies[0];
    b->rigidBody = bodies[1];

    hkABIWaterRBInteract2ConstrainMod m;
    m.constrainedBone = 1;
    m.constraintType = 6;
    m.target = a;
    m.partnerTarget = b;
    m.Activate(rig.Context());
    for (int i = 0; i < 3 && !m.constraint; ++i) {
        m.Update(rig.Context(), kWaterModifiersStep);
        m.Modify(rig.Context(), rig.output);
    }
    ASSERT_NE(m.constraint, nullptr) << "the grab took hold";
    EXPECT_EQ(rig.controller.heldWaterBody, bodies[0]);
    // The pull runs from the body up to its partner: of its axes only +y leans toward the pull's side.
    ASSERT_TRUE(bodies[0]->HasProperty(155));
    EXPECT_EQ(bodies[0]->GetProperty(155).AsInt(), 2);
    EXPECT_EQ(bodies[0]->GetProperty(158).AsInt(), 0);
    const Vec4 axis = rig.controller.GetHeldBodyAxis(155);
    EXPECT_NEAR(axis.y, 1.0f, 1e-5f) << "not the up it answered without the axis";
    m.Deactivate(rig.Context());
    EXPECT_EQ(rig.controller.heldWaterBody, nullptr);
    EXPECT_FALSE(bodies[0]->HasProperty(155)) << "let go, the body keeps no keys of the hold";
}

}  // namespace
