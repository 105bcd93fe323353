// The locomotion ledge catch on small scenes: the character at the origin facing +y, a wall whose face
// is y = 0.5 and whose top is the ledge, the stick and the catch button written into the variables.
#include <gtest/gtest.h>

#include "climb/climb_states.h"
#include "climb/ledge_catch.h"
#include "climb/leap_catch.h"
#include "climb/traversal_setup.h"
#include "hkAbi/custom_target.h"
#include "tests/hkAbi/node_rig.h"

namespace {


// Variables beyond the rig's: 3, 22, 69 (in the rig), 120, 137, 139, 154-157 (indices 2, 21, 119, ...).
std::vector<std::pair<int32_t, int32_t>> CatchExtras() {
    return {{2, kBhvVariableFloat},   {21, kBhvVariableFloat},  {119, kBhvVariableInt32}, {136, kBhvVariableFloat},
            {138, kBhvVariableFloat}, {153, kBhvVariableFloat}, {154, kBhvVariableFloat}, {155, kBhvVariableFloat},
            {156, kBhvVariableFloat}};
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
        if (k.event == 202) { EXPECT_NEAR(s.rig.Float(156), 0.7f, 1e-5f) << "variable 157"; }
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
        if (k.sensed) { EXPECT_NEAR(target->getAxis(false).y, -1.0f, 1e-4f); }
    }
}

TEST(LedgeCatch, AFallCatchesALedgeItsHandsPassedWithinATenthOfASecond) {
    const struct {
        float vz, d;
        bool catches;
    } cases[] = {
        {-1.5f, 0.05f, false},  // a fall of 1.5 exactly is too slow
        {-5.0f, 0.3f, true},    // passed 0.064 s ago
        {-5.0f, -0.3f, false},  // still below: the root nearer to now is over a second away
        {-3.0f, 0.5f, false},   // the point never was that far below the ledge
        {-10.0f, 1.2f, false},  // passed 0.128 s ago
        {-10.0f, 0.9f, true},
    };
    for (const auto& k : cases) {
        const float t = FallCatchTime(k.vz, k.d);
        EXPECT_EQ(t >= 0.0f && t <= 0.1f, k.catches) << "vz " << k.vz << " d " << k.d << " t " << t;
    }
}

TEST(LedgeCatch, ASwimmerHoldsALedgeWithRoomAndRaisesTheClimbOutEveryStep) {
    Scene s(2.5f);
    s.rig.LinkEvents(400);
    SwimLedgeCallBack(&s.sensor, s.rig.Context(), s.rig.output, 1.0f / 30);
    ASSERT_EQ(s.sensor.holdMode, hkABISenseBaseModifier::kHoldReportSensed);
    EXPECT_TRUE(s.target->held);
    EXPECT_EQ(hkABIBehavUtils::getVariableInt(119, s.rig.Context()), 1);
    SwimLedgeCallBack(&s.sensor, s.rig.Context(), s.rig.output, 1.0f / 30);
    EXPECT_EQ(s.rig.TakeEvents(), std::vector<int32_t>{205});
    EXPECT_TRUE(s.rig.Bits() & (1u << 5));

    const struct {
        const char* what;
        int32_t state;
        uint32_t bits;
        bool blocked;
    } refused[] = {{"state 104", 104, 0, false},
                   {"state 116", 116, 0, false},
                   {"control bit 21", 0, 1u << 21, false},
                   {"a block over the lip", 0, 0, true}};
    for (const auto& k : refused) {
        Scene r(2.5f);
        if (k.blocked) r.rig.world.Box(V(0, 0.3f, 2.7f), 2, 0.3f, 0.3f);
        r.rig.SetInt(kBhvVarCurrentState, k.state);
        r.rig.SetInt(kBhvVarControlBits, int32_t(k.bits));
        SwimLedgeCallBack(&r.sensor, r.rig.Context(), r.rig.output, 1.0f / 30);
        EXPECT_EQ(r.sensor.holdMode, hkABISenseBaseModifier::kHoldSearching) << k.what;
    }
}

TEST(LedgeCatch, AJumpCatchesALedgeOrRungTheWayTheJumpGoes) {
    const struct {
        const char* what;
        float rise;  // variable 92
        int32_t key, state;
        float lateral;  // the grab point along the character's right
        int32_t event;  // -1: no hold
    } cases[] = {
        {"rising to a ledge", 1, 102, 0, 0, 230},
        {"rising to a ledge from state 314", 1, 102, 314, 0, 231},
        {"falling away from a ledge above the head", -1, 102, 0, 0, -1},
        {"rising to a rung", 1, 112, 0, 0, 232},
        {"rising to a rung from state 317", 1, 112, 317, 0, 233},
        {"a rung too far to the side", 1, 112, 0, 1.0f, -1},
    };
    for (const auto& k : cases) {
        Scene s(2.5f);
        s.rig.LinkEvents(400);
        s.target->propertyKey = k.key;
        s.target->bodyPosition.x = k.lateral;
        s.rig.SetFloat(91, k.rise);
        s.rig.SetInt(kBhvVarCurrentState, k.state);
        ToCatGripUpCallBack(s.rig.Context(), s.rig.output, &s.sensor);
        EXPECT_EQ(s.sensor.holdMode == hkABISenseBaseModifier::kHoldReportSensed, k.event >= 0) << k.what;
        if (k.event < 0) continue;
        ToCatGripUpCallBack(s.rig.Context(), s.rig.output, &s.sensor);
        EXPECT_EQ(s.rig.TakeEvents(), (std::vector<int32_t>{k.event, k.event})) << k.what << ": queued, not raised";
    }
}

// No ledge ahead while the catch is wanted: walking, the drop off the edge (event given) with its
// run-up from the speed; standing, the drop down (205, variable 114 = -1) when nothing stands in
// the probe's rays, or with the stick the drop (32). Once decided, the event is queued every step.
TEST(LedgeCatch, WithNoLedgeAheadTheCatchButtonDropsOffOrDownTheEdge) {
    enum Call { kMove, kStand, kPower };
    const struct {
        const char* what;
        Call call;
        float stick, speed;
        bool wanted;
        uint32_t bits;
        float airborne;
        int32_t state;
        float power;   // variable 3
        bool shelf;    // a body in the drop-down probe's rays
        int32_t event;  // -1: nothing decided
        float v137, v139, v114;
    } cases[] = {
        {"walking at speed 10 (clamped to 5)", kMove, 1, 10, true, 0, 0, 0, 0, false, 32, 5.0f, 1.5f, 7},
        {"walking at 2.5", kMove, 1, 2.5f, true, 0, 0, 0, 0, false, 32, 4.0f, 1.4375f, 7},
        {"walking, catch not wanted", kMove, 1, 2.5f, false, 0, 0, 0, 0, false, -1, 0, 0, 7},
        {"walking, control bit 30", kMove, 1, 2.5f, true, 1u << 30, 0, 0, 0, false, -1, 0, 0, 7},
        {"walking, a third of a second airborne", kMove, 1, 2.5f, true, 0, 0.3f, 0, 0, false, -1, 0, 0, 7},
        {"standing, nothing in the rays", kStand, 0, 0, true, 0, 0, 0, 0, false, 205, 0, 0, -1},
        {"standing, a shelf in the rays", kStand, 0, 0, true, 0, 0, 0, 0, true, -1, 0, 0, 7},
        {"standing with the stick", kStand, 1, 0, true, 0, 0, 0, 0, true, 32, 3.0f, 1.375f, 7},
        {"a water power outside its states", kPower, 0, 0, true, 0, 0, 0, 0, false, -1, 0, 0, 7},
        {"a water power, still", kPower, 0, 0, true, 0, 0, 113, 0, false, 205, 0, 0, -1},
        {"a water power, moving", kPower, 1, 2.5f, true, 0, 0, 113, 1, false, 542, 4.0f, 1.4375f, 7},
    };
    for (const auto& k : cases) {
        Scene s(2.5f);
        s.rig.LinkEvents(600);
        if (k.shelf) s.rig.world.Box(V(0, 0, 2.0f), 1, 1, 0.1f);
        s.Push(k.stick, k.speed);
        if (k.wanted) s.WantCatch();
        s.rig.SetInt(kBhvVarControlBits, int32_t(k.bits));
        s.rig.controller.airborneTime = k.airborne;
        s.rig.SetInt(kBhvVarCurrentState, k.state);
        s.rig.SetFloat(2, k.power);
        s.rig.SetFloat(113, 7.0f);
        s.rig.SetFloat(136, 0.0f);
        s.rig.SetFloat(138, 0.0f);
        s.rig.SetFloat(153, 0.0f);
        for (int step = 0; step < 2; ++step) {
            if (k.call == kMove) NoLedgeMoveCallBack(&s.sensor, s.rig.Context(), s.rig.output, 1.0f / 30);
            if (k.call == kStand) NoLedgeCallBack(&s.sensor, s.rig.Context(), s.rig.output, 1.0f / 30);
            if (k.call == kPower) NoLedgePowerCallBack(&s.sensor, s.rig.Context(), s.rig.output, 1.0f / 30);
        }
        const std::vector<int32_t> events = s.rig.TakeEvents();
        if (k.event < 0) {
            EXPECT_EQ(s.sensor.holdMode, hkABISenseBaseModifier::kHoldSearching) << k.what;
            EXPECT_TRUE(events.empty()) << k.what;
            continue;
        }
        EXPECT_EQ(s.sensor.holdMode, hkABISenseBaseModifier::kHoldReportNotSensed) << k.what;
        EXPECT_EQ(events, (std::vector<int32_t>{k.event, k.event})) << k.what << ": queued each step";
        EXPECT_TRUE(s.rig.Bits() & (1u << 5)) << k.what;
        EXPECT_EQ(s.rig.Float(153), 1.0f) << k.what << ": variable 154";
        EXPECT_NEAR(s.rig.Float(136), k.v137, 1e-5f) << k.what;
        EXPECT_NEAR(s.rig.Float(138), k.v139, 1e-5f) << k.what;
        EXPECT_EQ(s.rig.Float(113), k.v114) << k.what;
    }
}

