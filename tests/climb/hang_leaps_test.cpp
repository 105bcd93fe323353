// The leaps from a hang on small scenes: the character at the origin facing +y in an empty room, one
// grab point behind, ahead or to the side, the leap variables in the graph.
#include <gtest/gtest.h>

#include <vector>

#include "climb/climb_states.h"
#include "climb/hang_leaps.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/traversal_callbacks.h"
#include "tests/hkAbi/node_rig.h"

namespace {

// Variables beyond the rig's: 116, 117, 120, 147, 162, 174, 185 (indices 115, 116, 119, ...).
std::vector<std::pair<int32_t, int32_t>> LeapExtras() {
    return {{115, kBhvVariableFloat}, {116, kBhvVariableFloat}, {119, kBhvVariableInt32}, {146, kBhvVariableFloat},
            {161, kBhvVariableFloat}, {173, kBhvVariableFloat}, {184, kBhvVariableFloat}};
}

struct Leap {
    Leap(const Vec4& point, int32_t key = 102) : rig(6, nullptr, LeapExtras()) {
        rig.LinkEvents(600);
        target = BhvMake<hkABICustomTarget>();
        target->senseStamp = 2;
        target->propertyKey = key;
        target->bodyPosition = point;
        target->bodyOrientation = V(0, -1, 0);
        sensor.setTarget(target.Get());
    }
    bool Held() const { return target->held && sensor.holdMode == hkABISenseBaseModifier::kHoldReportSensed; }
    NodeRig rig;
    BhvRef<hkABICustomTarget> target;
    hkABIRBSenseModifier sensor;
};

}  // namespace

TEST(HangLeaps, BackAndForwardLeapsCommitInsideTheirReachAndReleaseOutside) {
    const struct {
        const char* what;
        bool backward;
        float y;  // the grab point along the character's forward
        int32_t key;
        int32_t event;  // -1: released
        float distance;
    } cases[] = {
        {"0.6 behind", true, -0.6f, 102, 223, 1.0f},
        {"a rung 0.6 behind", true, -0.6f, 112, 335, 1.0f},
        {"2.7 behind", true, -2.7f, 102, -1, 0},
        {"0.5 behind is too near", true, -0.5f, 102, -1, 0},
        {"2.56 ahead is too near", false, 2.56f, 102, -1, 0},
        {"2.57 ahead", false, 2.57f, 102, 409, 2.0046522f},
        {"a rung 5.56 ahead", false, 5.56f, 112, 489, 4.9946522f},
        {"5.57 ahead is too far", false, 5.57f, 102, -1, 0},
    };
    for (const auto& k : cases) {
        Leap l(V(0, k.y, 1.5f), k.key);
        l.rig.SetFloat(27, 0.6f);  // variable 28: at a run
        CatGripBackJumpCallBack(&l.sensor, l.rig.Context(), l.rig.output, k.backward);
        if (k.event < 0) {
            EXPECT_LT(l.target->senseStamp, 0) << k.what << ": released";
            EXPECT_TRUE(l.rig.TakeEvents().empty()) << k.what;
            continue;
        }
        EXPECT_TRUE(l.Held()) << k.what;
        EXPECT_EQ(l.rig.TakeEvents(), std::vector<int32_t>{k.event}) << k.what;
        EXPECT_NEAR(l.rig.Float(115), k.distance, 1e-4f) << k.what;
        EXPECT_NEAR(l.rig.Float(116), k.distance, 1e-4f) << k.what;
        EXPECT_EQ(hkABIBehavUtils::getVariableInt(119, l.rig.Context()), 7) << k.what;
        EXPECT_FLOAT_EQ(l.rig.Float(161), k.backward ? 0.0f : 2.0f) << k.what;
    }
    // A walk is no run: the forward leap lets go, and hanging free keeps the backward one waiting.
    Leap walk(V(0, 3.0f, 1.5f));
    walk.rig.SetFloat(27, 0.4f);
    CatGripBackJumpCallBack(&walk.sensor, walk.rig.Context(), walk.rig.output, false);
    EXPECT_LT(walk.target->senseStamp, 0);
    Leap dangling(V(0, -0.6f, 1.5f));
    dangling.rig.SetFloat(132, 0.5f);
    CatGripBackJumpCallBack(&dangling.sensor, dangling.rig.Context(), dangling.rig.output, true);
    EXPECT_EQ(dangling.target->senseStamp, 2) << "kept for a later step";
    EXPECT_FALSE(dangling.Held());
}

TEST(HangLeaps, ASideJumpTakesAHoldWithinTwoOfTheReachAndQueuesItsSide) {
    const struct {
        const char* what;
        float x;
        int32_t key, state;
        int32_t event;  // -1: not held
        bool released;
        float gap;  // variable 115
    } cases[] = {
        {"exactly at the reach", 0.767f, 102, 214, 226, false, 0.0f},
        {"a ledge 1.5 to the left", -1.5f, 102, 214, 227, false, 0.733f},
        {"nearer than the reach", 0.7f, 102, 214, -1, true, 0},
        {"beyond it", 2.8f, 102, 214, -1, true, 0},
        {"a rung from the idle", 1.0f, 112, 214, -1, false, 0},
        {"a rung from a ladder lean", 1.0f, 112, 300, 229, false, 0.233f},
    };
    for (const auto& k : cases) {
        Leap l(V(k.x, 0.3f, 1.1f), k.key);
        l.rig.SetInt(kBhvVarCurrentState, k.state);
        CatGripSideJumpCallBack(&l.sensor, l.rig.Context(), l.rig.output, 1.0f / 30);
        EXPECT_EQ(l.target->senseStamp < 0, k.released) << k.what;
        EXPECT_EQ(l.Held(), k.event >= 0) << k.what;
        if (k.event < 0) continue;
        EXPECT_EQ(l.rig.TakeEvents(), std::vector<int32_t>{k.event}) << k.what;
        EXPECT_NEAR(l.rig.Float(114), k.gap, 1e-4f) << k.what;
        EXPECT_TRUE(l.rig.Bits() & (1u << 5)) << k.what;
    }
}

TEST(HangLeaps, AHangSideLeapFlipsItsSideVariableOnceAndSpeedsUpShortLeaps) {
    Leap l(V(1.0f, 0.3f, 1.1f));
    l.rig.SetFloat(114, 0.0f);  // variables 115 and 114: no gap
    l.rig.SetFloat(113, 0.0f);
    SideLeapState.accumulated = 3.0f;
    SideLeapState.pending = true;
    SideLeapCallBack(&l.sensor, l.rig.Context(), l.rig.output, 1.0f / 30);
    SideLeapCallBack(&l.sensor, l.rig.Context(), l.rig.output, 1.0f / 30);
    EXPECT_TRUE(l.Held());
    EXPECT_EQ(l.rig.TakeEvents(), (std::vector<int32_t>{208, 208})) << "queued every step once held";
    EXPECT_FLOAT_EQ(l.rig.Float(184), 1.0f) << "variable 185 flipped once, on the hold";
    EXPECT_FLOAT_EQ(l.rig.Float(146), 4.0f) << "no gap plays at double speed";
    EXPECT_FLOAT_EQ(SideLeapState.accumulated, 0.0f);
    EXPECT_FALSE(SideLeapState.pending);
    EXPECT_FLOAT_EQ(SideLeapState.startHeight, 1.1f);
}
