// The climb probes on small scenes: a wall in front of the character (who stands at the origin facing
// +y, right +x), a floor, a ceiling; the state and control-bit tests.
#include <gtest/gtest.h>

#include "climb/climb_probes.h"
#include "climb/climb_states.h"
#include "hkAbi/custom_target.h"
#include "tests/hkAbi/node_rig.h"

namespace {

const Vec4 kTowardsCharacter = V(0, -1, 0);  // the wall's normal

std::vector<std::pair<int32_t, int32_t>> ProbeExtras() { return {{173, kBhvVariableFloat}}; }  // variable 174

// A ledge point (key 102) at the top of the wall, where the wall's face is y = 0.5.
BhvRef<hkABICustomTarget> Ledge(float top) {
    BhvRef<hkABICustomTarget> t = BhvMake<hkABICustomTarget>();
    t->senseStamp = 1;
    t->propertyKey = 102;
    t->bodyPosition = V(0, 0.5f, top);
    t->bodyOrientation = kTowardsCharacter;
    return t;
}

}  // namespace

TEST(ClimbProbes, CanClimbNowRefusesTheListedStatesAndBitSeventeen) {
    struct Case {
        int32_t state;
        bool bit17;
        bool answer;
    };
    for (const Case& k : {Case{329, false, false}, Case{215, false, false}, Case{214, true, false},
                          Case{214, false, true}, Case{211, false, true}}) {
        NodeRig rig;
        rig.SetInt(kBhvVarCurrentState, k.state);
        rig.SetInt(kBhvVarControlBits, k.bit17 ? 1 << 17 : 0);
        EXPECT_EQ(CanClimbNow(rig.Context()), k.answer) << k.state << (k.bit17 ? " with bit 17" : "");
    }
}

TEST(ClimbProbes, FreeHangNeedsAFullHangAndNothingAhead) {
    struct Case {
        const char* what;
        float dangle;
        bool bit14;
        bool wall;
        float answer;
    };
    const Case cases[] = {{"hanging free, open ahead", 1.0f, false, false, 1.0f},
                          {"just below a full hang", 0.999f, false, false, 0.0f},
                          {"bit 14", 1.0f, true, false, 0.0f},
                          {"a wall within 2 ahead", 1.0f, false, true, 0.0f}};
    for (const Case& k : cases) {
        NodeRig rig;
        if (k.wall) rig.world.Box(V(0, 1.5f, 0), 2, 0.2f, 0.3f);  // reaches the ray at height 0 only
        rig.SetFloat(132, k.dangle);
        rig.SetInt(kBhvVarControlBits, k.bit14 ? 1 << 14 : 0);
        EXPECT_EQ(FreeHangProbe(rig.output, rig.Context()), k.answer) << k.what;
    }
}

TEST(ClimbProbes, SenseDangleBracesOnAWallOrFloorAndHangsFreeOverNothing) {
    struct Case {
        const char* what;
        bool wallBelow;
        bool floor;
        float expected;
    };
    const Case cases[] = {{"a wall below the ledge", true, false, 0.0f},
                          {"only the lip, nothing below", false, false, 1.0f},
                          {"only the lip, a floor under the legs", false, true, 0.0f}};
    for (const Case& k : cases) {
        NodeRig rig;
        if (k.wallBelow) rig.world.Box(V(0, 1.0f, 1.0f), 2, 0.5f, 1.0f);  // face y = 0.5, z 0..2
        else rig.world.Box(V(0, 1.0f, 1.95f), 2, 0.5f, 0.05f);           // the lip, z 1.9..2
        if (k.floor) rig.world.Box(V(0, 0, -0.1f), 3, 3, 0.1f);
        rig.SetFloat(132, 0.5f);
        BhvRef<hkABICustomTarget> t = Ledge(2.0f);
        SenseDangle(t.Get(), rig.Context(), rig.output, t->bodyPosition, kTowardsCharacter, false, false);
        EXPECT_EQ(rig.Float(132), k.expected) << k.what;
    }
    // A ladder rung changes nothing; the keyed values decide before any ray, 132 before 133.
    NodeRig rig;
    rig.SetFloat(132, 0.5f);
    BhvRef<hkABICustomTarget> rung = Ledge(2.0f);
    rung->propertyKey = 112;
    SenseDangle(rung.Get(), rig.Context(), rig.output, rung->bodyPosition, kTowardsCharacter, false, false);
    EXPECT_EQ(rig.Float(132), 0.5f);
    BhvRef<hkABICustomTarget> keyed = Ledge(2.0f);
    keyed->addInt(133, 1);
    keyed->addInt(132, 1);
    SenseDangle(keyed.Get(), rig.Context(), rig.output, keyed->bodyPosition, kTowardsCharacter, false, false);
    EXPECT_EQ(rig.Float(132), 0.0f);
}

TEST(ClimbProbes, TheWallBelowTheLedgeIsMeasuredAsAFractionOfItsRay) {
    NodeRig open(6, nullptr, ProbeExtras());
    MeasureWallBelowLedge(false, open.output, open.Context(), V(0, 0.5f, 2.0f), kTowardsCharacter);
    EXPECT_EQ(open.Float(173), 1.0f) << "no wall within 0.85";
    NodeRig wall(6, nullptr, ProbeExtras());
    // The ray starts 0.114 in front of the ledge point and runs 0.85 towards the wall: a face 0.425 on.
    wall.world.Box(V(0, 0.5f - 0.114f + 0.425f + 0.5f, 1.0f), 2, 0.5f, 1.0f);
    MeasureWallBelowLedge(false, wall.output, wall.Context(), V(0, 0.5f, 2.0f), kTowardsCharacter);
    EXPECT_NEAR(wall.Float(173), 0.5f, 0.01f);
}

TEST(ClimbProbes, TheBodyPathCastsFiveRaysOrTenAndStopsAtAWallOnItsSide) {
    NodeRig rig;
    rig.world.Box(V(0.5f, 0, 1.0f), 0.05f, 2, 2);  // to the right, within 0.612
    int32_t rays = -1;
    EXPECT_TRUE(IsBodyPathClear(rig.output, rig.Context(), false, false, false, V(0, 0, 0), &rays)) << "left is open";
    EXPECT_EQ(rays, 5);
    EXPECT_TRUE(IsBodyPathClear(rig.output, rig.Context(), false, true, true, V(-1, 0, 0), &rays));
    EXPECT_EQ(rays, 10) << "with the measure and slide flags, the last five along forward";
    EXPECT_TRUE(IsBodyPathClear(rig.output, rig.Context(), true, true, false, V(0, 0, 0), &rays));
    EXPECT_EQ(rays, 0) << "measure without slide answers at once";
    EXPECT_FALSE(IsBodyPathClear(rig.output, rig.Context(), true, false, false, V(0, 0, 0), &rays));
    EXPECT_EQ(rays, 1) << "the first ray hits";
}

TEST(ClimbProbes, RoomTestsAtALedge) {
    NodeRig rig;
    rig.world.Box(V(0, 1.0f, 1.0f), 2, 0.5f, 1.0f);  // the wall, top at 2
    const Vec4 p = V(0, 0.5f, 2.0f);
    const float weights[5] = {0.5f, -0.75f, 0.5f, 0.0f, 0.5f};
    EXPECT_FALSE(TestLedgeBodyRoom(rig.Context(), rig.output, V(0, 0, 0), p, V(0, 0, 1), weights))
        << "a vertical normal";
    EXPECT_TRUE(TestLedgeBodyRoom(rig.Context(), rig.output, V(0, 0, 0), p, V(0, 0, 0), weights))
        << "a zero normal goes on to the rays";
    EXPECT_TRUE(TestLedgeBodyRoom(rig.Context(), rig.output, V(0, 0, 0), p, kTowardsCharacter, weights));
    EXPECT_TRUE(IsWallAhead(V(0, 0, 0), kTowardsCharacter, rig.Context()));
    EXPECT_TRUE(ProbeHeadroom(p, kTowardsCharacter, rig.Context()));
    EXPECT_FALSE(ProbeHighHeadroomBlocked(p, kTowardsCharacter, rig.Context()));
    rig.world.Box(V(0, 0.75f, 3.25f), 2, 1, 0.1f);  // a ceiling 1.15 above the ledge
    EXPECT_TRUE(ProbeHeadroom(p, kTowardsCharacter, rig.Context()));
    EXPECT_TRUE(ProbeHighHeadroomBlocked(p, kTowardsCharacter, rig.Context()));
    NodeRig open;
    EXPECT_FALSE(IsWallAhead(V(0, 0, 0), kTowardsCharacter, open.Context()));
}
