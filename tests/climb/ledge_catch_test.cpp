// The locomotion ledge catch on small scenes: the character at the origin facing +y, a wall whose face
// is y = 0.5 and whose top is the ledge, the stick and the catch button written into the variables.
#include <gtest/gtest.h>

#include "climb/climb_states.h"
#include "climb/ledge_catch.h"
#include "climb/traversal_setup.h"
#include "hkAbi/custom_target.h"
#include "tests/hkAbi/node_rig.h"

namespace {


// Variables beyond the rig's: 3, 22, 69 (in the rig), 120, 137, 154-157 (indices 2, 21, 119, ...).
std::vector<std::pair<int32_t, int32_t>> CatchExtras() {
    return {{2, kBhvVariableFloat},   {21, kBhvVariableFloat},  {119, kBhvVariableInt32}, {136, kBhvVariableFloat},
            {153, kBhvVariableFloat}, {154, kBhvVariableFloat}, {155, kBhvVariableFloat}, {156, kBhvVariableFloat}};
}

struct Scene {
    explicit Scene(float top, bool ceiling = false) : rig(6, nullptr, CatchExtras()) {
        rig.world.Box(V(0, 1.0f, top / 2), 2, 0.5f, top / 2);  // the wall, y 0.5..1.5, z 0..top
        if (ceiling) rig.world.Box(V(0, 0.75f, top + 0.6f), 2, 1, 0.05f);
        target = BhvMake<hkABICustomTarget>();
        target->senseStamp = 3;
        target->propertyKey = 102;
        target->bodyPosition = V(0, 0.5f, top);
        target->bodyOrientation = V(0, -1, 0);
        sensor.setTarget(target.Get());
        rig.SetFloat(kBhvVarCameraX + 1, 1.0f);  // the camera looks along +y
        rig.SetInt(kBhvVarCurrentState, 0);
    }
    // The stick along the camera (into the wall) at the deflection, and the speed along +y.
    void Push(float stick, float speed) {
        rig.SetFloat(kBhvVarStickX, stick);
        rig.SetFloat(89, 0.0f);
        rig.SetFloat(90, speed);
    }
    void WantCatch() { rig.SetInt(kBhvVarRequiredBits, 1 << 4); }
    int32_t Catch() {
        LedgeCatchCallBack(&sensor, rig.Context(), rig.output, 1.0f / 30);
        return sensor.holdMode == hkABISenseBaseModifier::kHoldReportSensed ? sensor.callbackEventId : -1;
    }
    NodeRig rig;
    BhvRef<hkABICustomTarget> target;
    hkABIRBSenseModifier sensor;
};

}  // namespace

TEST(LedgeCatch, ACatchTakesTheLowOrHighHangByTheLedgeHeight) {
    struct Case {
        const char* what;
        float top;
        bool ceiling;
        int32_t event;  // -1: no catch
        float height;   // variable 114
        int32_t kind;   // variable 120
    };
    const Case cases[] = {
        {"a kerb, clamped up to 0.25", 0.2f, false, 205, 0.25f, 0},
        {"waist high", 1.1f, false, 205, 1.09f, 0},
        {"waist high under a low ceiling", 1.1f, true, -1, 0, 0},
        {"1.25 under a low ceiling is vault-like", 1.26f, true, 205, 1.25f, 55},
        {"2.0 takes the high branch", 2.01f, false, 205, 2.0f, 0},
        {"above 3 counts as 3", 3.11f, false, 205, 3.0f, 0},
    };
    for (const Case& k : cases) {
        Scene s(k.top, k.ceiling);
        s.WantCatch();
        s.rig.SetFloat(113, -5.0f);
        EXPECT_EQ(s.Catch(), k.event) << k.what;
        if (k.event < 0) continue;
        EXPECT_NEAR(s.rig.Float(113), k.height, 1e-4f) << k.what;
        EXPECT_EQ(hkABIBehavUtils::getVariableInt(119, s.rig.Context()), k.kind) << k.what;
        EXPECT_TRUE(s.target->held) << k.what;
        EXPECT_EQ(g_LastLedgeCatch.high, k.height >= 2.0f) << k.what;
    }
}

TEST(LedgeCatch, ACaughtLedgeRaisesItsEventEveryStepWithBitsEightAndFive) {
    Scene s(2.5f);
    s.WantCatch();
    ASSERT_EQ(s.Catch(), 205);
    s.rig.LinkEvents(400);
    s.rig.SetInt(kBhvVarControlBits, 0);
    s.Catch();
    s.Catch();
    EXPECT_EQ(s.rig.TakeEvents(), std::vector<int32_t>{205}) << "the queue is emptied before each raise";
    EXPECT_EQ(s.rig.Bits() & ((1u << 8) | (1u << 5)), (1u << 8) | (1u << 5));
}

TEST(LedgeCatch, AClimbUpNeedsTheStickFullyIntoTheLedgeAtSpeed) {
    struct Case {
        const char* what;
        float top, stick, speed;
        int32_t event;
    };
    const Case cases[] = {
        {"full stick at speed", 1.1f, 1.0f, 1.5f, 202},
        {"0.99 deflection", 1.1f, 0.99f, 1.5f, -1},
        {"too slow", 1.1f, 1.0f, 0.9f, -1},
        {"too low for a climb-up", 0.8f, 1.0f, 1.5f, -1},
        {"too high for a climb-up", 1.35f, 1.0f, 1.5f, -1},
    };
    for (const Case& k : cases) {
        Scene s(k.top);
        s.target->addFloat(137, 0.6f);  // the landing distance the grab point carries
        s.Push(k.stick, k.speed);
        s.rig.SetFloat(101, 7.0f);
        EXPECT_EQ(s.Catch(), k.event) << k.what;
        EXPECT_EQ(s.rig.Float(101), 0.0f) << k.what << ": the approach test clears variable 102";
        if (k.event == 202) EXPECT_NEAR(s.rig.Float(156), 0.7f, 1e-5f) << "variable 157";
    }
}

TEST(LedgeCatch, NoLocomotionCatchAfterAQuarterSecondInTheAirOrWithALowCatchOfKey116) {
    Scene airborne(1.1f);
    airborne.WantCatch();
    airborne.rig.controller.airborneTime = 0.3f;
    EXPECT_EQ(airborne.Catch(), -1);
    Scene ok(1.1f);
    ok.WantCatch();
    ok.rig.controller.airborneTime = 0.25f;
    EXPECT_EQ(ok.Catch(), 205);
    // In the water-power graph the catch is the low one (206), and a key-116 point refuses its approach.
    Scene low(1.1f);
    low.target->addFloat(137, 0.6f);
    low.target->addInt(116, 1);
    low.Push(1.0f, 1.5f);
    low.rig.SetInt(kBhvVarCurrentState, 113);
    EXPECT_EQ(low.Catch(), -1);
}

TEST(LedgeCatch, TheJumpProbeActsOnceBetweenHalfASecondAndFiftyFiveHundredths) {
    struct Case {
        float time;
        bool acts;
    };
    // The window's ends are the floats just below 0.5 and 0.55: 0.55 itself is out.
    for (const Case& k : {Case{0.45f, false}, Case{0.5f, true}, Case{0.5499f, true}, Case{0.55f, false}}) {
        Scene s(0.2f);
        s.rig.world.Box(V(0, 0, -0.5f), 3, 3, 0.1f);  // ground 0.5 below the feet
        s.rig.SetInt(kBhvVarCurrentState, 314);
        s.sensor.timeSinceActivate = k.time;
        JumpLandingProbe(s.rig.Context(), s.rig.output, &s.sensor);
        EXPECT_EQ(s.sensor.holdMode == hkABISenseBaseModifier::kHoldReportNotSensed, k.acts) << k.time;
    }
}

TEST(LedgeCatch, TheLocomotionLedgeSensorFindsAGrabBodyOnTheLipAbove) {
    struct Case {
        float reach;
        float lipHeight;
        bool sensed;
    };
    for (const Case& k : {Case{0.5f, 2.5f, true}, Case{2.5f, 2.5f, true}, Case{0.5f, 3.5f, false}}) {
        NodeRig rig(6, nullptr, CatchExtras());
        // A grab body of the pool as the grab points place it: layer 9, the ledge keys, its axis the normal.
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(0.02f, 0.02f, 0.02f), 0.0f);
        d.motion = kPhysMotionFixed;
        d.position = MakeVec3(0.0f, 0.5f, k.lipHeight);
        d.rotation = Vec4{0.0f, -0.7071068f, 0.0f, 0.7071068f};
        d.filterInfo = 9;
        PhysRigidBody* lip = PhysRigidBody::Create(d);
        d.shape->Release();
        for (uint32_t key : {102u, 104u, 106u}) lip->AddProperty(key, PhysPropertyValue(1));
        rig.world.world->AddBody(lip);
        lip->Release();
        BhvRef<hkABICustomTarget> target = BhvMake<hkABICustomTarget>();
        hkABIRBSenseModifier sensor;
        ConfigureLedgeSensor(sensor, target.Get());
        sensor.offset.z = k.reach;
        sensor.sense(rig.Context(), rig.output);
        EXPECT_EQ(target->senseStamp >= 0 && target->rigidBody == lip, k.sensed) << k.reach << " " << k.lipHeight;
        if (k.sensed) EXPECT_NEAR(target->getAxis(false).y, -1.0f, 1e-4f);
    }
}
