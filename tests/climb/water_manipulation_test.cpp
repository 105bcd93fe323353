// The swimmer's two-handed hold: the set-up on the authored player graph, and the bar-pair search on
// small scenes (the character at the origin facing +y, two grab bodies as bars 0.5 apart across its
// view, 1.2 ahead, on either side of the sensed point).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/character_controller.h"
#include "climb/water_manipulation.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/water_modifiers.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_body.h"
#include "tests/character/character_test_graphs.h"
#include "tests/hkAbi/node_rig.h"
#include "tests/climb/state_modifiers.h"

namespace {

using hkabi::V4;

class AuthoredWaterManipulation : public ::testing::Test {
protected:
    void Load(int32_t graphSet) {
        std::string error;
        ASSERT_TRUE(LoadAuthoredGraph(kPlayerGraphFile, graph, error)) << error;
        BindAuthoredGraph(c, graphSet, graph);
        c.ragdollPartMap.hands = {11, 12};
        c.ragdollPartMap.head = 5;
    }
    AuthoredGraph graph;
    CharacterController c;
};

// Variables beyond the rig's: 3, 40, 42, 43 (cleared on the grab) and the auxiliary bits.
std::vector<std::pair<int32_t, int32_t>> PairExtras() {
    return {{2, kBhvVariableFloat},
            {39, kBhvVariableFloat},
            {41, kBhvVariableFloat},
            {42, kBhvVariableFloat},
            {kBhvVarAuxBits, kBhvVariableInt32},
            {kBhvVarLatchedAuxBits, kBhvVariableInt32}};
}

// A grab body on a loose body's edge: the key 102 and owner 140 set, object ids 142 and 143, its grab
// normal in its rotation of 0.001 rad, on the grab bodies' filter.
struct Bar {
    Vec4 at;
    Vec4 axis;
    int64_t object = 7;
};

struct WaterManipulationScene {
    explicit WaterManipulationScene(const std::vector<Bar>& bars, const Vec4& sensed = V4(0, 1.2f, 0.3f))
        : rig(6, nullptr, PairExtras()) {
        for (const Bar& b : bars) {
            const Vec4 axis = hkabi::Normalised(b.axis);
            const float s = std::sin(0.0005f);
            PhysRigidBody* body = rig.world.Add(PhysCreateBox(MakeVec3(0.0375f, 0.0375f, 0.0375f), 0.01f), b.at, 9,
                                                Vec4{axis.x * s, axis.y * s, axis.z * s, std::cos(0.0005f)});
            body->AddProperty(102, PhysPropertyValue(1));
            body->AddProperty(140, PhysPropertyValue(1));
            body->AddProperty(142, PhysPropertyValue(uint64_t(b.object)));
            body->AddProperty(143, PhysPropertyValue(3));
            bodies.push_back(body);
        }
        water = BhvMake<hkABICustomTarget>();
        water->senseStamp = 4;
        water->propertyKey = 102;
        water->bodyPosition = sensed;
        water->bodyOrientation = V4(0, -1, 0);
        sensor.setTarget(water.Get());
        for (auto& t : sensor.extraTargets) t = BhvMake<hkABICustomTarget>();
        sensor.sensedCallback = WaterManipulateSenseCallBack;
        Allow(true);
    }
    void Allow(bool on) { rig.SetInt(kBhvVarRequiredBits, on ? int32_t(1u << 8) : 0); }
    bool Find() { return FindWaterManipulatePair(&sensor, rig.Context(), rig.output); }
    uint32_t AuxBits() const { return uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarAuxBits, rig.Context())); }
    PhysRigidBody* First() const { return sensor.extraTargets[0]->rigidBody; }
    PhysRigidBody* Second() const { return sensor.extraTargets[1]->rigidBody; }

    NodeRig rig;
    std::vector<PhysRigidBody*> bodies;
    BhvRef<hkABICustomTarget> water;
    hkABIWaterManipulateRBSenseModifer sensor;
};

const Vec4 kFacing = V4(0, -1, 0);  // head-on: the bars' normal towards the character

// An axis turned about z from head-on by the angle.
Vec4 Turned(float degrees) {
    const float a = degrees * 0.017453292f;
    return V4(std::sin(a), -std::cos(a), 0.0f);
}

}  // namespace

TEST_F(AuthoredWaterManipulation, ThePlayerGetsTheSensorInEverySwimStateAndTheHoldInTheManipulateStates) {
    Load(kGraphSetPlayer);
    const TraversalSetupCount n = InjectWaterManipulation(c);
    EXPECT_EQ(n.missing, 0) << "a state the set-up names is missing from the authored graph";
    EXPECT_EQ(n.served, 25 + 4);
    hkABIWaterManipulateRBSenseModifer* shared = nullptr;
    for (const char* state : kSwimStates) {
        const auto sensors = Of<hkABIWaterManipulateRBSenseModifer>(StateModifiers(c, "Treadwater_Graph", state));
        ASSERT_EQ(sensors.size(), 1u) << state;
        if (!shared) shared = sensors[0];
        EXPECT_EQ(sensors[0], shared) << state << ": one sensor in every swim state";
    }
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->sensedCallback, &WaterManipulateSenseCallBack);
    EXPECT_TRUE(shared->gateOnPredicate) << "the player's sensor waits for bit 8 of variable 69";
    hkABICustomTarget* w1 = shared->extraTargets[0].Get();
    hkABICustomTarget* w2 = shared->extraTargets[1].Get();
    ASSERT_TRUE(w1 && w2 && w1 != w2 && shared->senseTarget.Get() != w1 && shared->senseTarget.Get() != w2);

    const std::vector<BhvModifier*> idle = StateModifiers(c, "Treadwater_Graph", "Water_Manipulate_Idle");
    ASSERT_EQ(idle.size(), 3u);
    auto* positioner = dynamic_cast<hkABIRBPositionCharModifier*>(idle[0]);
    ASSERT_NE(positioner, nullptr) << "the positioner first, the hands outside it";
    EXPECT_EQ(positioner->targetA.Get(), w1);
    EXPECT_EQ(positioner->targetB.Get(), w2);
    EXPECT_EQ(positioner->targetFilter, &WaterGripTargetFilter);
    EXPECT_EQ(positioner->onTargetTaken, &WaterGripTargetTaken);
    EXPECT_FLOAT_EQ(positioner->axisOffsets.z, -1.6f);
    struct Hand {
        BhvModifier* node;
        int32_t bone;
        hkABICustomTarget *target, *partner;
    };
    const std::vector<BhvModifier*> aiming = StateModifiers(c, "Treadwater_Graph", "Water_Manipulate_Target");
    ASSERT_EQ(aiming.size(), 1u);
    for (const Hand& h : {Hand{idle[1], 11, w1, w2}, Hand{idle[2], 12, w2, w1}, Hand{aiming[0], 11, w1, w2}}) {
        auto* m = dynamic_cast<hkABIWaterRBInteract2ConstrainMod*>(h.node);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->constrainedBone, h.bone);
        EXPECT_EQ(m->target.Get(), h.target);
        EXPECT_EQ(m->partnerTarget.Get(), h.partner);
        EXPECT_EQ(m->constraintType, 2);
        EXPECT_EQ(m->releaseEvent, 10);
        EXPECT_EQ(m->angleCheckBone, 5);
        EXPECT_FLOAT_EQ(m->maxAngle, 2.3561945f);
    }
}

TEST_F(AuthoredWaterManipulation, ACharacterThatIsNotThePlayerGetsNoWaterManipulationNodes) {
    Load(1);
    const TraversalSetupCount n = InjectWaterManipulation(c);
    EXPECT_EQ(n.served + n.missing, 0);
    for (const char* state : {"TreadWater", "Breaststroke", "Water_Manipulate_Idle", "Water_Manipulate_Target"})
        EXPECT_TRUE(StateModifiers(c, "Treadwater_Graph", state).empty()) << state;
}

TEST(WaterManipulatePair, TheSearchTakesParallelBarsOfOneObjectAcrossTheView) {
    struct Case {
        const char* what;
        std::vector<Bar> bars;
        Vec4 sensed;
        bool found;
        bool room;  // auxiliary bit 0
    };
    const Vec4 ahead = V4(0, 1.2f, 0.3f);
    const Case cases[] = {
        {"a pair head-on", {{V4(-0.25f, 1.2f, 0.3f), kFacing}, {V4(0.25f, 1.2f, 0.3f), kFacing}}, ahead, true, true},
        {"axes 0.1 degrees apart", {{V4(-0.25f, 1.2f, 0.3f), kFacing}, {V4(0.25f, 1.2f, 0.3f), Turned(0.1f)}}, ahead,
         false, false},
        {"axes 0.05 degrees apart", {{V4(-0.25f, 1.2f, 0.3f), kFacing}, {V4(0.25f, 1.2f, 0.3f), Turned(0.05f)}},
         ahead, true, true},
        {"0.61 apart in height", {{V4(-0.25f, 1.2f, 0.3f), kFacing}, {V4(0.25f, 1.2f, 0.91f), kFacing}}, ahead, false,
         false},
        {"0.59 apart in height", {{V4(-0.25f, 1.2f, 0.3f), kFacing}, {V4(0.25f, 1.2f, 0.89f), kFacing}}, ahead, true,
         true},
        {"3.2 apart across", {{V4(-1.6f, 1.2f, 0.3f), kFacing}, {V4(1.6f, 1.2f, 0.3f), kFacing}}, ahead, false, false},
        {"two objects", {{V4(-0.25f, 1.2f, 0.3f), kFacing, 7}, {V4(0.25f, 1.2f, 0.3f), kFacing, 8}}, ahead, false,
         false},
        {"the midpoint only 0.5 ahead",
         {{V4(-0.25f, 0.5f, 0.3f), kFacing}, {V4(0.25f, 0.5f, 0.3f), kFacing}},
         V4(0, 0.5f, 0.3f),
         false,
         false},
        {"facing away", {{V4(-0.25f, 1.2f, 0.3f), V4(0, 1, 0)}, {V4(0.25f, 1.2f, 0.3f), V4(0, 1, 0)}}, ahead, false,
         false},
        {"a lone bar", {{V4(-0.25f, 1.2f, 0.3f), kFacing}}, ahead, false, false},
    };
    for (const Case& k : cases) {
        WaterManipulationScene s(k.bars, k.sensed);
        EXPECT_EQ(s.Find(), k.found) << k.what;
        EXPECT_EQ((s.AuxBits() & 1u) != 0, k.room) << k.what;
        if (!k.found) {
            EXPECT_FALSE(s.sensor.extraTargets[0]->IsValid()) << k.what << ": the bars stay released";
            continue;
        }
        EXPECT_EQ(s.First(), s.bodies[0]) << k.what << ": the left bar first";
        EXPECT_EQ(s.Second(), s.bodies[1]) << k.what;
        EXPECT_EQ(s.sensor.extraTargets[0]->senseStamp, 4) << k.what;
        EXPECT_EQ(s.sensor.extraTargets[1]->propertyKey, 102) << k.what;
        EXPECT_NEAR(s.sensor.extraTargets[1]->bodyPosition.x, k.bars[1].at.x, 1e-5f) << k.what;
    }
}

TEST(WaterManipulatePair, AHeadOnPairIsPreferredToANearerSlantedOne) {
    // The slanted pair lies nearer the sensed point, so both queries meet it first.
    WaterManipulationScene s({{V4(-0.25f, 1.2f, 0.3f), Turned(70.0f)},
             {V4(0.25f, 1.2f, 0.3f), Turned(70.0f)},
             {V4(-0.3f, 1.3f, 0.5f), kFacing},
             {V4(0.3f, 1.3f, 0.5f), kFacing}});
    ASSERT_TRUE(s.Find());
    EXPECT_EQ(s.First(), s.bodies[2]);
    EXPECT_EQ(s.Second(), s.bodies[3]);
}

TEST(WaterManipulatePair, WithoutRoomOrWithoutBitEightNoGrabFollows) {
    const std::vector<Bar> pair = {{V4(-0.25f, 1.2f, 0.3f), kFacing}, {V4(0.25f, 1.2f, 0.3f), kFacing}};
    WaterManipulationScene walled(pair);
    walled.rig.world.Box(V4(0, 0.9f, 0.3f), 1.0f, 0.05f, 0.5f);  // between the bars and the swimmer
    EXPECT_FALSE(walled.Find());
    EXPECT_EQ(walled.AuxBits() & 1u, 0u);

    WaterManipulationScene refused(pair);
    refused.Allow(false);
    EXPECT_FALSE(refused.Find());
    EXPECT_EQ(refused.AuxBits() & 1u, 1u) << "the room test still reports";
    EXPECT_FALSE(refused.sensor.extraTargets[0]->IsValid());

    WaterManipulationScene held(pair);
    held.sensor.setHoldMode(hkABISenseBaseModifier::kHoldReportSensed);
    EXPECT_FALSE(held.Find()) << "only a searching sensor looks";
}

TEST(WaterManipulatePair, AGrabHoldsTheTargetAndThenRaises107EveryStepWithTheSwimVariablesCleared) {
    WaterManipulationScene s({{V4(-0.25f, 1.2f, 0.3f), kFacing}, {V4(0.25f, 1.2f, 0.3f), kFacing}});
    s.rig.LinkEvents(200);
    WaterManipulateSenseCallBack(&s.sensor, s.rig.Context(), s.rig.output, 1.0f / 30);
    ASSERT_EQ(s.sensor.holdMode, hkABISenseBaseModifier::kHoldReportSensed);
    EXPECT_TRUE(s.water->held);
    EXPECT_EQ(s.sensor.callbackEventId, 107);
    EXPECT_TRUE(s.sensor.extraTargets[0]->IsValid());
    for (int32_t index : {2, 39, 41, 42}) s.rig.SetFloat(index, 0.7f);
    s.rig.SetInt(kBhvVarControlBits, 0);
    s.rig.TakeEvents();
    for (int step = 0; step < 2; ++step) {
        WaterManipulateSenseCallBack(&s.sensor, s.rig.Context(), s.rig.output, 1.0f / 30);
        EXPECT_EQ(s.rig.TakeEvents(), std::vector<int32_t>{107}) << step;
    }
    for (int32_t index : {2, 39, 41, 42}) EXPECT_EQ(s.rig.Float(index), 0.0f) << "variable " << index + 1;
    EXPECT_NE(s.rig.Bits() & (1u << 5), 0u);
    EXPECT_NE(s.AuxBits() & (1u << 2), 0u);
    EXPECT_TRUE(s.sensor.extraTargets[0]->IsValid()) << "a held sensor leaves its bars alone";
}
