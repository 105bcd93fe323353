// The hang moves: the stick in the hang states (its first input along the character's up, its second
// along the right), the drop-request bands and the pull-up's choice between climbing and pulling up.
#include <gtest/gtest.h>

#include "climb/climb_states.h"
#include "climb/hang_moves.h"
#include "hkAbi/custom_target.h"
#include "tests/hkAbi/node_rig.h"

namespace {

// Variables beyond the rig's: 77, 78, 149, 155 (indices 76 in the rig, 77, 148, 154).
std::vector<std::pair<int32_t, int32_t>> HangExtras() {
    return {{77, kBhvVariableFloat}, {148, kBhvVariableFloat}, {154, kBhvVariableFloat}};
}

struct Hang {
    Hang() : rig(6, nullptr, HangExtras()) { rig.LinkEvents(600); }
    // up: along the character's up; right: along its right.
    std::vector<int32_t> Push(int32_t state, float up, float right, uint32_t bits = 0) {
        rig.SetInt(kBhvVarCurrentState, state);
        rig.SetFloat(kBhvVarStickX, up);
        rig.SetFloat(kBhvVarStickY, right);
        rig.SetInt(kBhvVarControlBits, int32_t(bits));
        HangDirectionCallBack(nullptr, rig.Context(), rig.output);
        return rig.TakeEvents();
    }
    NodeRig rig;
};

using Events = std::vector<int32_t>;

}  // namespace

TEST(HangMoves, TheStickPicksTheMoveByDirectionStateAndBlockingBits) {
    struct Case {
        const char* what;
        int32_t state;
        float up, right;
        uint32_t bits;
        Events events;
    };
    const Case cases[] = {
        {"left from the idle", 214, 0, -1, 0, {224}},
        {"left with bit 15", 214, 0, -1, 1u << 15, {}},
        {"right from the pistol idle", 219, 0, 1, 0, {225}},
        {"up from the idle", 214, 1, 0, 0, {222}},
        {"up with bit 14", 214, 1, 0, 1u << 14, {}},
        {"down from the idle", 214, -1, 0, 0, {360}},
        {"down while shuffling left stops", 273, -1, 0, 0, {207}},
        {"left while shuffling left goes on", 273, 0, -1, 0, {}},
        // The 45-degree cones meet only on the exact diagonal, which the strict cone test leaves out of both.
        {"an exact diagonal", 214, 1, -1, 0, {}},
        {"just above the diagonal", 214, 1, -0.95f, 0, {222}},
        {"just left of it", 214, 0.95f, -1, 0, {224}},
        {"outside the hang states", 100, 0, -1, 0, {}},
    };
    for (const Case& k : cases) {
        Hang h;
        EXPECT_EQ(h.Push(k.state, k.up, k.right, k.bits), k.events) << k.what;
    }
}

TEST(HangMoves, TheLookAngleStaysWithin135AndTurnsAtMostFourDegreesAStep) {
    Hang h;
    h.Push(214, 0, -1);
    const float start = h.rig.Float(148);
    EXPECT_GE(start, -135.0f);
    EXPECT_LE(start, 135.0f);
    h.rig.SetFloat(148, 0.0f);
    for (int32_t i = 0; i < 60; ++i) {
        const float before = h.rig.Float(148);
        h.Push(273, -1, 0.001f);  // moving: the angle eases toward the stick's
        const float after = h.rig.Float(148);
        EXPECT_LE(std::fabs(after - before), 4.0f + 1e-4f) << i;
        EXPECT_GE(after, -135.0f) << i;
        EXPECT_LE(after, 135.0f) << i;
    }
    EXPECT_NE(h.rig.Float(148), 0.0f);
}

TEST(HangMoves, DropRequestsFollowTheHeightBands) {
    struct Case {
        float t, u;
        bool bit19;
        int32_t event;
    };
    for (const Case& k : {Case{-0.75f, 3.0f, false, 212}, Case{-1.0f, 0.0f, false, 211}, Case{1.0f, 0.2f, false, 211},
                          Case{2.0f, 0.0f, true, 565}, Case{2.0f, 0.0f, false, 212}}) {
        Hang h;
        h.rig.SetFloat(76, k.t);
        h.rig.SetFloat(77, k.u);
        h.rig.SetInt(kBhvVarControlBits, k.bit19 ? 1 << 19 : 0);
        DropRequestCallBack(nullptr, h.rig.Context(), h.rig.output);
        EXPECT_EQ(h.rig.TakeEvents(), Events{k.event}) << k.t << " " << k.u;
        EXPECT_NE(h.rig.Bits() & (1u << 5), 0u);
    }
}

TEST(HangMoves, AHeldPullUpClimbsOnlyWithoutKey131) {
    struct Case {
        bool key131;
        bool bit18;
        int32_t event;
    };
    for (const Case& k : {Case{true, true, 180}, Case{false, true, 384}, Case{false, false, 180}}) {
        Hang h;
        BhvRef<hkABICustomTarget> t = BhvMake<hkABICustomTarget>();
        t->senseStamp = 1;
        t->propertyKey = 102;
        t->bodyPosition = V(0, 0.5f, 1.125f);
        t->bodyOrientation = V(0, -1, 0);
        if (k.key131) t->addInt(131, 1);
        hkABIRBSenseModifier sensor;
        sensor.setTarget(t.Get());
        sensor.setHoldMode(hkABISenseBaseModifier::kHoldReportSensed);
        h.rig.SetInt(kBhvVarCurrentState, 214);
        h.rig.SetInt(kBhvVarControlBits, k.bit18 ? 1 << 18 : 0);
        CatGripPullUpCallBack(&sensor, h.rig.Context(), h.rig.output, 1.0f / 30);
        EXPECT_EQ(h.rig.TakeEvents(), Events{k.event}) << k.key131 << k.bit18;
        EXPECT_NE(h.rig.Bits() & (1u << 14) & (1u << 17 | 1u << 14), 0u);
    }
}
