// The sensing modifiers over a small world of tagged boxes: the body sense's property, range, height,
// nearest-contact, back-side and list-shape rules, the outcome and hold modes of the shared step, and
// the ray sense.
#include "hkAbi/sense_modifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hkAbi/behaviour_events.h"
#include "hkAbi/traversal_callbacks.h"
#include "platform/physics/phys_shapes.h"
#include "tests/hkAbi/node_rig.h"

namespace {

constexpr uint32_t kGrabLayer = 9;  // the grab bodies' layer, which the sensors' layer 7 meets

struct Calls {
    int sensed = 0;
    int notSensed = 0;
    bool holdOnSensed = false;
} g_Calls;

void Sensed(hkABISenseBaseModifier* m, const BhvContext&, BhvGeneratorOutput&, float) {
    ++g_Calls.sensed;
    if (g_Calls.holdOnSensed) m->setHoldMode(hkABISenseBaseModifier::kHoldReportSensed);
}
void NotSensed(hkABISenseBaseModifier*, const BhvContext&, BhvGeneratorOutput&, float) { ++g_Calls.notSensed; }

// A body sensor at (0, 0, 1), looking along the character's forward, for bodies with property 112.
void Configure(hkABIRBSenseModifier& m, hkABICustomTarget* target) {
    m.setTarget(target);
    m.offset = V(0.0f, 0.0f, 1.0f);
    m.maxAngle = kPi;
    m.requiredProperties = {112};
    m.sensedCallback = Sensed;
    m.notSensedCallback = NotSensed;
    m.senseEvent = 7;
}

// One step of a sensor: activated on the first.
void SenseStep(hkABISenseBaseModifier& m, NodeRig& rig, bool first = false) {
    if (first) m.Activate(rig.Context());
    m.Update(rig.Context(), 1.0f / 30.0f);
    m.Modify(rig.Context(), rig.output);
}

PhysRigidBody* Grab(NodeRig& rig, const Vec4& at, std::vector<std::pair<uint32_t, uint64_t>> properties,
                    const Vec4& rotation = {0, 0, 0, 1}) {
    PhysRigidBody* b = rig.world.Add(PhysCreateBox(MakeVec3(0.0375f, 0.0375f, 0.0375f), 0.0f), at, kGrabLayer, rotation);
    for (const auto& [key, value] : properties) b->SetProperty(key, PhysPropertyValue(value));
    return b;
}

class SenseModifiers : public ::testing::Test {
protected:
    void SetUp() override {
        g_Calls = Calls{};
        rig.LinkEvents(20);
        target = BhvMake<hkABICustomTarget>();
        Configure(sensor, target.Get());
    }
    NodeRig rig;
    BhvRef<hkABICustomTarget> target;
    hkABIRBSenseModifier sensor;
};

}  // namespace

TEST_F(SenseModifiers, BodySenseTakesTheFirstBodyThatPassesEveryTest) {
    const struct {
        const char* name;
        Vec4 at;
        std::vector<std::pair<uint32_t, uint64_t>> properties;
        std::vector<int32_t> required, excluded;
        float range, maxHeight;
        bool sensed;
    } cases[] = {
        {"a rung ahead", V(0, 1, 1), {{112, 1}}, {112}, {}, 2.0f, 2.0f, true},
        {"a required property of value 0 is absent", V(0, 1, 1), {{112, 0}}, {112}, {}, 2.0f, 2.0f, false},
        {"the second required key serves", V(0, 1, 1), {{113, 1}}, {112, 113}, {}, 2.0f, 2.0f, true},
        {"an excluded key of value 0 does not reject", V(0, 1, 1), {{112, 1}, {110, 0}}, {112}, {110}, 2.0f, 2.0f, true},
        {"an excluded key rejects", V(0, 1, 1), {{112, 1}, {110, 1}}, {112}, {110}, 2.0f, 2.0f, false},
        {"no required key senses nothing", V(0, 1, 1), {{112, 1}}, {}, {}, 2.0f, 2.0f, false},
        {"exactly the range away passes", V(0, 2, 1), {{112, 1}}, {112}, {}, 2.0f, 2.0f, true},
        {"past the range", V(0, 2.01f, 1), {{112, 1}}, {112}, {}, 2.0f, 2.0f, false},
        {"exactly maxHeight above is out", V(0, 1, 3), {{112, 1}}, {112}, {}, 3.0f, 2.0f, false},
        {"just below maxHeight", V(0, 1, 2.99f), {{112, 1}}, {112}, {}, 3.0f, 2.0f, true},
        {"exactly minHeight below is out", V(0, 1, -1), {{112, 1}}, {112}, {}, 3.0f, 2.0f, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        NodeRig r;
        BhvRef<hkABICustomTarget> t = BhvMake<hkABICustomTarget>();
        hkABIRBSenseModifier m;
        Configure(m, t.Get());
        m.requiredProperties = k.required;
        m.excludedProperties = k.excluded;
        m.senseRange = k.range;
        m.maxHeight = k.maxHeight;
        PhysRigidBody* body = Grab(r, k.at, k.properties);
        SenseStep(m, r, true);
        EXPECT_EQ(t->rigidBody, k.sensed ? body : nullptr);
        EXPECT_EQ(t->senseStamp, k.sensed ? 1 : -1);
        if (k.sensed) {
            EXPECT_EQ(t->propertyKey, k.required.back() == 113 ? 113 : 112);
            EXPECT_NEAR(t->bodyPosition.y, k.at.y, 1e-5f);
        }
    }
}

TEST_F(SenseModifiers, TheNearestContactWinsAndTheResultIsReported) {
    PhysRigidBody* far = Grab(rig, V(0, 1.2f, 1), {{112, 1}});
    PhysRigidBody* near = Grab(rig, V(0, 0.5f, 1), {{112, 1}});
    sensor.senseControlBits = 0x30;
    sensor.copiedProperties = {112, 105};
    near->SetProperty(105, PhysPropertyValue::Float(0.0005f));
    SenseStep(sensor, rig, true);
    EXPECT_EQ(target->rigidBody, near);
    EXPECT_NE(target->rigidBody, far);
    EXPECT_EQ(rig.Bits() & 0x30u, 0x30u);
    EXPECT_EQ(g_Calls.sensed, 1);
    EXPECT_EQ(rig.TakeEvents(), std::vector<int32_t>{7});
    ASSERT_EQ(target->valueCount, 2);
    EXPECT_EQ(target->intValues[0], 1);
    EXPECT_FLOAT_EQ(target->getFloat(105), 0.0005f);
    // The contact lies on the body's face toward the sphere, in the body's frame.
    EXPECT_NEAR(target->localHitPosition.y, -0.0375f, 1e-3f);

    // Moving faster than allowed.
    near->SetProperty(105, PhysPropertyValue::Float(0.5f));
    SenseStep(sensor, rig);
    EXPECT_EQ(target->rigidBody, far);
}

TEST_F(SenseModifiers, InvertSenseSucceedsOnNothingAndTheBackSideMatchesWithItsAxisNegated) {
    sensor.invertSense = true;
    SenseStep(sensor, rig, true);
    EXPECT_EQ(g_Calls.sensed, 1);
    EXPECT_EQ(target->senseStamp, -1);
    EXPECT_EQ(rig.TakeEvents(), std::vector<int32_t>{7});

    // A rail whose axis runs along the character's forward: only its reverse side faces the tilt.
    sensor.invertSense = false;
    sensor.maxTiltAngle = 0.5f;
    const Vec4 alongForward = BhvQuatFromAxisAngle(MakeVec3(0, 1, 0), 0.001f);
    PhysRigidBody* oneSided = Grab(rig, V(0, 1, 1), {{112, 1}}, alongForward);
    SenseStep(sensor, rig);
    EXPECT_EQ(target->rigidBody, nullptr) << "without property 130 only the front side counts";
    oneSided->SetProperty(130, PhysPropertyValue(1));
    SenseStep(sensor, rig);
    ASSERT_EQ(target->rigidBody, oneSided);
    EXPECT_TRUE(sensor.matchedBackSide);
    EXPECT_NEAR(target->bodyOrientation.y, -1.0f, 1e-4f);
}

TEST_F(SenseModifiers, AListBodyGivesTheCentreOfItsNearestChild) {
    PhysShape* box = PhysCreateBox(MakeVec3(0.05f, 0.05f, 0.05f), 0.0f);
    PhysShape* children[] = {PhysCreateConvexTranslate(box, MakeVec3(-0.3f, 0, 0)),
                             PhysCreateConvexTranslate(box, MakeVec3(0.3f, 0, 0))};
    PhysShape* list = PhysCreateList(children, 2);
    for (PhysShape* s : {box, children[0], children[1]}) s->Release();
    PhysRigidBody* bar = rig.world.Add(list, V(0.5f, 1, 1), kGrabLayer);
    bar->SetProperty(112, PhysPropertyValue(1));
    SenseStep(sensor, rig, true);
    ASSERT_EQ(target->rigidBody, bar);
    EXPECT_NEAR(target->localChildCentre.x, -0.3f, 1e-4f);
    EXPECT_NEAR(target->localChildCentre.y, 0.0f, 1e-4f);
}

TEST_F(SenseModifiers, HoldModeOneReportsEveryStepWithoutSearchingAndActivateLetsGo) {
    PhysRigidBody* rung = Grab(rig, V(0, 1, 1), {{112, 1}});
    g_Calls.holdOnSensed = true;
    SenseStep(sensor, rig, true);
    ASSERT_EQ(target->rigidBody, rung);
    EXPECT_TRUE(target->held);
    EXPECT_EQ(sensor.holdMode, hkABISenseBaseModifier::kHoldReportSensed);
    rig.TakeEvents();
    // The rung moves away: a held target is not searched again, only reported.
    rung->SetPosition(MakeVec3(0, 50, 1));
    for (int i = 0; i < 3; ++i) {
        QueueBehaviourEvent(rig.Context(), 3);
        SenseStep(sensor, rig);
        EXPECT_EQ(rig.TakeEvents(), std::vector<int32_t>{7}) << "the other queued event is dropped";
    }
    EXPECT_EQ(g_Calls.sensed, 4);
    EXPECT_EQ(target->rigidBody, rung);

    // Hold mode 2 reports failure instead; mode 0 lets go.
    sensor.setHoldMode(hkABISenseBaseModifier::kHoldReportNotSensed);
    SenseStep(sensor, rig);
    EXPECT_EQ(g_Calls.notSensed, 1);
    sensor.Activate(rig.Context());
    EXPECT_EQ(sensor.holdMode, hkABISenseBaseModifier::kHoldSearching);
    EXPECT_FALSE(target->held);
    EXPECT_EQ(target->rigidBody, nullptr);
}

TEST_F(SenseModifiers, TheWindowTheGatesAndConsumingStopASearch) {
    PhysRigidBody* rung = Grab(rig, V(0, 1, 1), {{112, 1}});
    sensor.windowStart = 0.1f;
    SenseStep(sensor, rig, true);
    EXPECT_EQ(target->rigidBody, nullptr) << "before the window opens";
    EXPECT_EQ(g_Calls.sensed + g_Calls.notSensed, 0) << "nothing is reported outside the window";
    sensor.windowStart = -1.0f;
    sensor.requireControlBit7 = true;
    SenseStep(sensor, rig);
    EXPECT_EQ(target->rigidBody, nullptr);
    rig.SetInt(kBhvVarControlBits, 1 << 7);
    SenseStep(sensor, rig);
    EXPECT_EQ(target->rigidBody, rung);

    // A consumed target keeps its last result while the flag is not cleared each step.
    sensor.consumeOnSense = true;
    sensor.clearConsumedEachStep = false;
    SenseStep(sensor, rig);
    EXPECT_TRUE(target->consumed);
    rung->SetPosition(MakeVec3(0, 50, 1));
    SenseStep(sensor, rig);
    EXPECT_EQ(target->rigidBody, rung);
}

TEST_F(SenseModifiers, TheRaySenseStoresItsHitPointAndNormal) {
    hkABIRayCastSenseModifier ray;
    BhvRef<hkABICustomTarget> hit = BhvMake<hkABICustomTarget>();
    ray.setTarget(hit.Get());
    ray.offset = V(0.0f, 0.0f, 1.0f);
    ray.rayLength = 2.0f;
    rig.world.Box(V(0, 1.5f, 1), 1.0f, 0.1f, 1.0f, 0);  // a wall 1.4 ahead
    SenseStep(ray, rig, true);
    EXPECT_EQ(hit->rigidBody, nullptr);
    EXPECT_EQ(hit->senseStamp, 1);
    EXPECT_NEAR(hit->bodyPosition.y, 1.4f, 1e-3f);
    EXPECT_NEAR(hit->bodyOrientation.y, -1.0f, 1e-4f);
}

TEST_F(SenseModifiers, TheLadderSetUpsFillTheirSensors) {
    CharacterController c;
    c.animationPartMap.hands = {14, 19};
    hkABIRBSenseModifier rung;
    ConfigureLadderRungSensor(rung, target.Get(), c);
    EXPECT_EQ(rung.bone, 14);
    EXPECT_EQ(rung.originBone, 14);
    EXPECT_EQ(rung.requiredProperties, std::vector<int32_t>{112});
    EXPECT_EQ(rung.senseTarget.Get(), target.Get());
    hkABIRBSenseModifier water;
    ConfigureWaterManipulationSensor(water, target.Get(), false);
    EXPECT_FALSE(water.gateOnPredicate);
    EXPECT_EQ(water.predicate.requiredBits, 0u);
    hkABIRBSenseModifier ground;
    ConfigureLadderFromGroundSensor(ground, target.Get());
    EXPECT_EQ(ground.excludedProperties, std::vector<int32_t>{110});
    EXPECT_FLOAT_EQ(ground.boxMin.z, 1.625f);
}
