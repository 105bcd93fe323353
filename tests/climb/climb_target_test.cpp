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
