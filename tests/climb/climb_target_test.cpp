// The climb target in the hang: the dangle amount eased towards the wall's answer, the lost ledge
// let go of every step, and the hanging-free event of a grab point that asks for it.
#include <gtest/gtest.h>

#include <vector>

#include "climb/climb_states.h"
#include "climb/climb_target.h"
#include "hkAbi/custom_target.h"
#include "tests/hkAbi/node_rig.h"

namespace {

// Variable 175 beyond the rig's (index 174).
struct Hold {
    Hold() : rig(6, nullptr, {{174, kBhvVariableFloat}}) {
        rig.LinkEvents(600);
        target = BhvMake<hkABICustomTarget>();
        target->senseStamp = 1;
        target->propertyKey = 102;
        target->bodyPosition = V(0, 0.5f, 1.5f);
        target->bodyOrientation = V(0, -1, 0);
        sensor.setTarget(target.Get());
    }
    void Step(float dt = 0.1f) { ClimbClampCallBackTrue(&sensor, rig.Context(), rig.output, dt); }
    NodeRig rig;
    BhvRef<hkABICustomTarget> target;
    hkABIRBSenseModifier sensor;
};

}  // namespace

TEST(ClimbTarget, TheDangleAmountEasesAtFourASecond) {
    const struct {
        float value, d, expected;
    } cases[] = {{0.7f, 1.0f, 1.0f}, {0.5f, 1.0f, 0.9f}, {1.0f, 1.0f, 1.0f},
                 {0.3f, 0.0f, 0.0f}, {0.9f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& k : cases) EXPECT_FLOAT_EQ(EaseDangle(k.value, k.d, 0.1f), k.expected) << k.value << " " << k.d;
}

TEST(ClimbTarget, HangingFreeOverNothingRaisesTheTargetsEventOnlyForAPositiveValue) {
    for (const float value : {0.0f, 2.5f}) {
        Hold h;
        h.target->addFloat(136, value);
        h.rig.SetInt(kBhvVarRequiredBits, 1 << 7);
        h.rig.SetFloat(132, 0.5f);
        h.Step();
        EXPECT_FLOAT_EQ(h.rig.Float(132), 0.9f) << "nothing below the ledge: eased towards hanging free";
        EXPECT_TRUE(h.rig.TakeEvents().empty()) << "not fully free yet";
        h.Step();
        const std::vector<int32_t> events = h.rig.TakeEvents();
        if (value > 0.0f) {
            EXPECT_EQ(events, std::vector<int32_t>{492});
            EXPECT_FLOAT_EQ(h.rig.Float(174), 2.5f);
            EXPECT_EQ(h.rig.Bits() & ((1u << 8) | (1u << 5)), (1u << 8) | (1u << 5));
        } else {
            EXPECT_TRUE(events.empty()) << "a key 136 of 0 never raises";
        }
    }
}

TEST(ClimbTarget, ABraceOnTheWallEasesBackAndALostLedgeIsLetGoEveryStep) {
    Hold h;
    h.rig.world.Box(V(0, 1.0f, 0.75f), 2, 0.5f, 0.75f);  // the wall under the ledge
    h.rig.SetFloat(132, 0.5f);
    h.Step();
    EXPECT_FLOAT_EQ(h.rig.Float(132), 0.1f);

    Hold lost;
    ClimbTargetLostCallBack(&lost.sensor, lost.rig.Context(), lost.rig.output, 0.1f);
    ClimbTargetLostCallBack(&lost.sensor, lost.rig.Context(), lost.rig.output, 0.1f);
    EXPECT_EQ(lost.sensor.holdMode, hkABISenseBaseModifier::kHoldReportNotSensed);
    EXPECT_EQ(lost.rig.TakeEvents(), (std::vector<int32_t>{211, 211})) << "queued, keeping what was queued";
}

// The hang's target is searched 0.804 to 1.404 above the root: a lip is found only once the body hangs
// under it. The demo's gallery lip, 0.576 ahead and 2.611 above a root still on the floor after the
// catch, is out of reach, and the hang lets go.
TEST(ClimbTarget, TheSensorFindsTheLipOnlyFromAHangUnderIt) {
    const struct {
        float lipHeight;
        bool sensed;
    } cases[] = {{0.85f, true}, {1.1f, true}, {1.35f, true}, {0.75f, false}, {1.45f, false}, {2.611f, false}};
    for (const auto& k : cases) {
        NodeRig rig(6, nullptr, {{174, kBhvVariableFloat}});
        PhysBodyDesc d;  // a grab body as the grab points place it: layer 9, the ledge keys, its axis the normal
        d.shape = PhysCreateBox(MakeVec3(0.02f, 0.02f, 0.02f), 0.0f);
        d.motion = kPhysMotionFixed;
        d.position = MakeVec3(0.0f, 0.576f, k.lipHeight);
        d.rotation = Vec4{0.0f, -0.7071068f, 0.0f, 0.7071068f};
        d.filterInfo = 9;
        PhysRigidBody* lip = PhysRigidBody::Create(d);
        d.shape->Release();
        for (uint32_t key : {102u, 104u, 106u}) lip->AddProperty(key, PhysPropertyValue(1));
        rig.world.world->AddBody(lip);
        lip->Release();
        BhvRef<hkABICustomTarget> target = BhvMake<hkABICustomTarget>();
        hkABIRBSenseModifier sensor;
        ConfigureClimbTargetSensor(sensor, target.Get());
        sensor.sense(rig.Context(), rig.output);
        EXPECT_EQ(target->senseStamp >= 0 && target->rigidBody == lip, k.sensed) << "lip " << k.lipHeight << " up";
    }
}
