// The cover modifiers on a rig character: entry classification, the trigger's events, the initial
// sensing's gate, the animation choice, and the surface clamp's transition and continual steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "hkAbi/behaviour_events.h"
#include "hkAbi/cover_modifiers.h"
#include "tests/hkAbi/node_rig.h"

namespace {

constexpr float kDeg = 0.017453292f;

// Answers every query with the result it holds, counting the calls.
struct FixedCover : HKABICoverSystem {
    CoverResult answer;
    bool found = true;
    bool atQueryHeight = false;  // the cover point at the query's height, as the cover system answers
    int calls = 0;
    CoverQuery last;
    void FindCover(uint8_t& out, const CoverQuery& q, CoverResult& r) override {
        ++calls;
        last = q;
        out = found ? 1 : 0;
        if (!found) return;
        const uintptr_t valid = r.surface;
        r = answer;
        if (atQueryHeight) r.coverPoint.z = q.position.z;
        r.surface = valid;
    }
};

class CoverModifiers : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_CoverModifierHooks;
        InstallCoverModifiers();
        c().graphSet = kGraphSetPlayer;
        block().owner = &c();
        block().coverSystem = &system;
        block().clampDistances[0] = 0.23f;
        block().clampDistances[1] = 0.45f;
        rig.LinkEvents(200);
    }
    void TearDown() override { g_CoverModifierHooks = saved; }
    CharacterController& c() { return rig.controller; }
    CoverBlock& block() { return rig.controller.coverBlock; }
    BhvRef<hkABISurfaceClampFindSurfaceModifer> Sensing(int32_t mode) {
        BhvRef<hkABISurfaceClampFindSurfaceModifer> m = BhvMake<hkABISurfaceClampFindSurfaceModifer>(&block());
        m->sensingMode = mode;
        m->firstAngle = 60.0f * kDeg;
        m->secondAngle = 30.0f * kDeg;
        m->flag = mode == kCoverSenseInitial ? 1 : 0;
        return m;
    }
    // A wall whose direction from a character facing +y (right +x) is `degrees` to the right.
    static CoverResult WallAt(float degrees, bool low) {
        CoverResult r;
        const float a = degrees * kDeg;
        r.coverNormal = V(-std::sin(a), -std::cos(a), 0);
        r.start = V(-2, 1, 0);
        r.end = V(2, 1, 0);
        r.coverPoint = V(0, 1, 0);
        r.edgeFlags[0] = r.edgeFlags[1] = kCoverEdgeDefault;
        r.surfaceFlags = low ? kCoverLowFlags : 0;
        return r;
    }

    NodeRig rig{6, nullptr, {{109, kBhvVariableFloat}, {179, kBhvVariableFloat}, {180, kBhvVariableFloat}}};
    FixedCover system;
    CoverModifierHooks saved{};
};

TEST_F(CoverModifiers, EntryKindsBySide) {
    struct Case {
        float degrees;
        int32_t kind;
    } cases[] = {{0, 2}, {60, 2}, {-30, 1}, {-60, 1}, {75, 3}, {-100, 0}, {120, 4}, {-150, 4}, {180, 4}};
    for (const Case& k : cases) {
        BhvRef<hkABISurfaceClampFindSurfaceModifer> m = Sensing(kCoverSenseInitial);
        CoverResult r = WallAt(k.degrees, true);
        ClassifyCoverEntry(*m, r, V(0, 1, 0), V(1, 0, 0));
        EXPECT_EQ(m->entryKind, k.kind) << k.degrees;
    }
}

TEST_F(CoverModifiers, HighCoverNearAFreeEndIsSnappedToIt) {
    struct Case {
        bool low;
        float pointX;     // the cover point along the segment from -2 to 2
        int32_t startFlags;
        int32_t wantStart, wantEnd;
        float wantX;
    } cases[] = {
        {true, -1.7f, kCoverEdgeDefault, kCoverEdgeDefault, kCoverEdgeDefault, -1.7f},  // low: never
        {false, -1.7f, kCoverEdgeDefault, kCoverEdgeDefault | kCoverEdgeInitial, kCoverEdgeDefault, -2.0f},
        {false, 1.6f, kCoverEdgeDefault, kCoverEdgeDefault, kCoverEdgeDefault | kCoverEdgeInitial, 2.0f},
        {false, -1.7f, kCoverEdgeContinues, kCoverEdgeContinues, kCoverEdgeDefault, -1.7f},  // not a free end
        {false, -1.4f, kCoverEdgeDefault, kCoverEdgeDefault, kCoverEdgeDefault, -1.4f},      // 0.6 m off
    };
    for (const Case& k : cases) {
        BhvRef<hkABISurfaceClampFindSurfaceModifer> m = Sensing(kCoverSenseInitial);
        CoverResult r = WallAt(0, k.low);
        r.coverPoint.x = k.pointX;
        r.edgeFlags[0] = k.startFlags;
        ClassifyCoverEntry(*m, r, V(0, 1, 0), V(1, 0, 0));
        EXPECT_EQ(r.edgeFlags[0], k.wantStart) << k.pointX;
        EXPECT_EQ(r.edgeFlags[1], k.wantEnd) << k.pointX;
        EXPECT_FLOAT_EQ(r.coverPoint.x, k.wantX) << k.pointX;
    }
}

TEST_F(CoverModifiers, TheTriggerRaisesTheEventOfTheEntryKind) {
    BhvRef<hkABISurfaceClampFindSurfaceModifer> m = Sensing(kCoverSenseInitial);
    BhvRef<hkABISurfaceClampTriggerWallSidleModifier> t = BhvMake<hkABISurfaceClampTriggerWallSidleModifier>(&block());
    t->sensingModifier = m;
    m->isActive = 1;
    block().senseResults[kCoverSenseInitial].surface = 1;
    const int32_t want[5] = {155, 153, 154, 156, -1};
    for (int32_t kind = 0; kind < 5; ++kind) {
        for (int32_t input : {1, 3}) {
            c().coverSenseMode = input;
            m->entryKind = kind;
            t->Modify(rig.Context(), rig.output);
            const std::vector<int32_t> events = rig.TakeEvents();
            if (input == 3 && want[kind] >= 0) {
                ASSERT_EQ(events.size(), 1u) << kind;
                EXPECT_EQ(events[0], want[kind]);
            } else {
                EXPECT_TRUE(events.empty()) << kind << " input " << input;
            }
        }
    }
}

// One sensing modifier wraps every trigger state: going from one to the next activates it in the state
// entered before the state left deactivates it, and the trigger must still fire in the new state.
TEST_F(CoverModifiers, TheTriggerStillFiresAfterAMoveBetweenTwoStatesSharingTheSensing) {
    BhvRef<hkABISurfaceClampFindSurfaceModifer> m = Sensing(kCoverSenseInitial);
    BhvRef<hkABISurfaceClampTriggerWallSidleModifier> t = BhvMake<hkABISurfaceClampTriggerWallSidleModifier>(&block());
    t->sensingModifier = m;
    system.answer = WallAt(0.0f, true);
    c().coverSenseMode = 3;
    m->Activate(rig.Context());    // standing
    m->Activate(rig.Context());    // the walk blends in
    m->Deactivate(rig.Context());  // the stand has blended out
    block().senseResults[kCoverSenseInitial].surface = 1;
    m->entryKind = 2;
    t->Modify(rig.Context(), rig.output);
    EXPECT_EQ(rig.TakeEvents(), std::vector<int32_t>{154}) << "the walk's sensing counts as inactive";
    m->Deactivate(rig.Context());  // out of the trigger states altogether
    t->Modify(rig.Context(), rig.output);
    EXPECT_TRUE(rig.TakeEvents().empty());
}

// One trigger wraps every trigger state, so two of them blending run it twice in a step; the entry event is
// consumed as the entry state starts, but the state left still runs its trigger while the two blend (and in a
// second sub-step with the same input): an entry queued or under way raises no second one.
TEST_F(CoverModifiers, TheTriggerRaisesNoSecondEntryWhileTheEntrysClampHoldsTheResult) {
    BhvRef<hkABISurfaceClampFindSurfaceModifer> m = Sensing(kCoverSenseInitial);
    BhvRef<hkABISurfaceClampTriggerWallSidleModifier> t = BhvMake<hkABISurfaceClampTriggerWallSidleModifier>(&block());
    t->sensingModifier = m;
    BhvRef<hkABISurfaceClampModifier> enter = BhvMake<hkABISurfaceClampModifier>(&block());
    enter->flag = 1;
    enter->sensingModifier = m;
    m->isActive = 1;
    m->entryKind = 1;
    c().coverSenseMode = 3;
    block().senseResults[kCoverSenseInitial].surface = 1;
    t->Modify(rig.Context(), rig.output);
    t->Modify(rig.Context(), rig.output);  // a second trigger state blending in the same step
    EXPECT_EQ(rig.TakeEvents(), std::vector<int32_t>{153}) << "one entry event for the step";
    enter->Activate(rig.Context());  // the entry state starts
    t->Modify(rig.Context(), rig.output);
    EXPECT_TRUE(rig.TakeEvents().empty()) << "a second entry while the first is under way";
    enter->Deactivate(rig.Context());
    t->Modify(rig.Context(), rig.output);
    EXPECT_EQ(rig.TakeEvents(), std::vector<int32_t>{153}) << "the next entry after the first has ended";
}

TEST_F(CoverModifiers, InitialSensingWaitsForAQueuedEntryAndTheLookInput) {
    BhvRef<hkABISurfaceClampFindSurfaceModifer> m = Sensing(kCoverSenseInitial);
    system.answer = WallAt(0, true);
    c().coverSenseMode = 0;
    m->Modify(rig.Context(), rig.output);
    EXPECT_EQ(block().senseResults[kCoverSenseInitial].surface, 0u);
    c().coverSenseMode = 1;
    QueueBehaviourEvent(rig.Context(), 154);
    m->Modify(rig.Context(), rig.output);
    EXPECT_EQ(system.calls, 0);
    rig.TakeEvents();
    m->Modify(rig.Context(), rig.output);
    ASSERT_EQ(system.calls, 1);
    EXPECT_EQ(block().senseResults[kCoverSenseInitial].surface, 1u);
    EXPECT_EQ(m->entryKind, 2);
    EXPECT_TRUE(system.last.requireOnScreen);  // the player's query
    EXPECT_FLOAT_EQ(system.last.maxSurfaceAngle, 120.0f);
    // A kind the allowed-entry mask closes invalidates the result.
    c().coverDirectionMask = ~(1 << 2);
    m->Modify(rig.Context(), rig.output);
    EXPECT_EQ(block().senseResults[kCoverSenseInitial].surface, 0u);
}

// A soldier's input writes a world direction's (y, x) as its stick (up, right); his initial sensing reads it in world
// axes and must look the same way, or a cover straight ahead is sought along its own face and never found.
TEST_F(CoverModifiers, ASoldiersInitialSensingLooksWhereHisWorldStickPoints) {
    struct Case {
        float x, y;
    } cases[] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}, {0.6f, -0.8f}, {-0.8f, 0.6f}};
    c().graphSet = kGraphSetTerrorist;
    c().coverSenseMode = 3;
    system.answer = WallAt(0, false);
    for (const Case& k : cases) {
        BhvRef<hkABISurfaceClampFindSurfaceModifer> m = Sensing(kCoverSenseInitial);
        m->switches[0] = m->switches[1] = 1;
        c().stepStick[0] = k.y;
        c().stepStick[1] = k.x;
        m->Modify(rig.Context(), rig.output);
        EXPECT_NEAR(system.last.direction.x, k.x, 1e-5f) << k.x << " " << k.y;
        EXPECT_NEAR(system.last.direction.y, k.y, 1e-5f) << k.x << " " << k.y;
        EXPECT_FLOAT_EQ(system.last.maxSurfaceAngle, 10.0f);
        EXPECT_FALSE(system.last.requireOnScreen);
    }
}

TEST_F(CoverModifiers, CoverToCoverAndCornerQueriesNeedAReachedEnd) {
    for (int32_t mode : {kCoverSenseCoverToCover, kCoverSenseExternalCorner}) {
        BhvRef<hkABISurfaceClampFindSurfaceModifer> m = Sensing(mode);
        CoverResult& continual = block().senseResults[kCoverSenseContinual];
        continual = WallAt(0, true);
        block().senseResults[mode].surface = 1;
        system.calls = 0;
        m->Modify(rig.Context(), rig.output);
        EXPECT_EQ(system.calls, 0) << mode;
        EXPECT_EQ(block().senseResults[mode].surface, 0u) << "no end reached: no cover";
        continual.edgeFlags[1] |= kCoverEdgePresent;
        system.answer = WallAt(0, false);
        system.answer.distance = 1.5f;
        m->Modify(rig.Context(), rig.output);
        EXPECT_EQ(system.calls, 1) << mode;
        if (mode == kCoverSenseCoverToCover) {
            EXPECT_EQ(continual.edgeFlags[1] & 0x10, 0x10) << "a high target beyond the end";
            EXPECT_FLOAT_EQ(rig.Float(109), 1.5f);
            EXPECT_NEAR(system.last.preferredDirection.x, 1.0f, 1e-6f);
        } else {
            EXPECT_EQ(continual.edgeFlags[1] & 0x200, 0x200) << "a high corner beyond the end";
            EXPECT_NEAR(system.last.direction.x, -1.0f, 1e-6f);
        }
    }
}

TEST_F(CoverModifiers, AnimationBands) {
    struct Case {
        int32_t kind;
        float distance;
        bool low;
        const char* file;
        float duration;
        int32_t band;
    } cases[] = {
        {0, 0.59f, true, "BackCoverLWP_L_Attach.hkx", 0.5f, 0},
        {0, 0.6f, true, "CrouchCover_Wall_Left_Attach_side_2m.HKX", 1.0f, 1},
        {3, 1.99f, false, "Cover_Wall_Right_Attach_2m.HKX", 1.0f, 1},
        {0, 2.0f, false, "Cover_Wall_Left_Attach_4m.HKX", 1.0f, 2},
        {2, 3.0f, true, "CCover_Into_Wall_R_Unholster_4m.HKX", 0.6666667f, 2},
        {1, 0.2f, false, "BackCover_Into_Wall_L_Unholster.hkx", 0.33333335f, 0},
    };
    for (const Case& k : cases) {
        const CoverAnimationChoice a = ChooseCoverEntryAnimation(k.kind, k.distance, k.low, false);
        EXPECT_STREQ(a.file, k.file) << k.distance;
        EXPECT_FLOAT_EQ(a.duration, k.duration) << k.distance;
        EXPECT_EQ(a.band, k.band) << k.distance;
    }
    EXPECT_EQ(ChooseCoverEntryAnimation(1, 3.0f, true, true).band, 1) << "the cover sprint takes the middle band";
    EXPECT_EQ(ChooseCoverEntryAnimation(4, 1.0f, true, false).file, nullptr);
    EXPECT_STREQ(ChooseCoverToCoverAnimation(0.988f, true).file, "Cover_Lateral_Low_Left_0m.hkx");
    EXPECT_STREQ(ChooseCoverToCoverAnimation(0.989f, false).file, "Cover_Lateral_High_Left.hkx");
    EXPECT_STREQ(ChooseCoverToCoverAnimation(3.0f, true).file, "Cover_Lateral_Low_Left_1-5m.hkx");
    EXPECT_STREQ(ChooseCoverToCoverAnimation(4.0f, true).file, "Cover_Lateral_Low_Left_3m.hkx");
    EXPECT_STREQ(ChooseCoverCornerAnimation(1, true).file, "CrouchCover_ShimeyRight.hkx");
    EXPECT_FLOAT_EQ(ChooseCoverCornerAnimation(0, false).duration, 0.95238096f);
}

TEST_F(CoverModifiers, AnEntryOntoItsOwnStartPointOnlyTurns) {
    BhvRef<hkABISurfaceClampFindSurfaceModifer> s = Sensing(kCoverSenseInitial);
    s->entryKind = 2;
    BhvRef<hkABISurfaceClampModifier> clamp = BhvMake<hkABISurfaceClampModifier>(&block());
    clamp->flag = 1;
    clamp->sensingModifier = s;
    clamp->angles[0] = -1.5707964f, clamp->angles[3] = 1.5707964f;
    CoverResult& r = block().senseResults[kCoverSenseInitial];
    r = WallAt(90, true);  // a wall to the right, the cover point where the character stands
    r.coverPoint = V(0, 0, 0);
    r.distance = 1.0f;
    r.surface = 1;
    clamp->Activate(rig.Context());
    EXPECT_EQ(block().resultInUse[kCoverSenseInitial], 1);
    EXPECT_FLOAT_EQ(rig.Float(179), 2.0f);  // the middle band
    EXPECT_FLOAT_EQ(rig.Float(180), 1.0f);
    // The pool has none of the entry animations: the move is paced linearly over 2/3 s less a frame.
    EXPECT_EQ(clamp->entryAnimation, nullptr);
    EXPECT_NEAR(clamp->limits[0], 0.6666667f - 1.0f / 30.0f, 1e-6f);
    clamp->Modify(rig.Context(), rig.output);  // the start: nothing moves
    EXPECT_NEAR(clamp->totalAngle, -1.5707964f, 1e-4f) << "turned right a quarter";
    for (int i = 0; i < 40; ++i) {
        clamp->Update(rig.Context(), 1.0f / 30.0f);
        clamp->Modify(rig.Context(), rig.output);
    }
    const BhvQsTransform w = hkABIBehavUtils::getWorldFromModel(rig.Context(), rig.output);
    EXPECT_NEAR(w.translation.x, 0.0f, 1e-6f);
    EXPECT_NEAR(w.translation.y, 0.0f, 1e-6f);
    const Vec3 forward = BhvQuatRotate(w.rotation, MakeVec3(0, 1, 0));
    EXPECT_NEAR(forward.x, 1.0f, 1e-4f) << "faces the wall at its right";
    clamp->Deactivate(rig.Context());
    EXPECT_EQ(block().resultInUse[kCoverSenseInitial], 0);
}

TEST_F(CoverModifiers, TheContinualClampMarksOnlyAFreeEndItStandsAt) {
    BhvRef<hkABISurfaceClampFindSurfaceModifer> s = Sensing(kCoverSenseContinual);
    BhvRef<hkABISurfaceClampModifier> clamp = BhvMake<hkABISurfaceClampModifier>(&block());
    clamp->sensingModifier = s;
    struct Case {
        int32_t endFlags;
        int32_t want;
    } cases[] = {{kCoverEdgeDefault, kCoverEdgeDefault | kCoverEdgePresent}, {kCoverEdgeContinues, kCoverEdgeContinues}};
    for (const Case& k : cases) {
        rig.ResetPose();
        CoverResult& r = block().senseResults[kCoverSenseContinual];
        // The character faces the wall (+y) at the segment's end; its right (+x) runs from start to end.
        r = WallAt(0, true);
        r.start = V(-2, 0, 0);
        r.end = V(0, 0, 0);
        r.coverPoint = V(0, 0, 0);
        r.edgeFlags[1] = k.endFlags;
        r.surface = 1;
        clamp->Modify(rig.Context(), rig.output);
        EXPECT_EQ(r.edgeFlags[1], k.want);
        EXPECT_EQ(r.edgeFlags[0], kCoverEdgeDefault);
    }
    // Lost cover sets the controller's byte and, in a cover idle, queues the detach event.
    block().senseResults[kCoverSenseContinual].surface = 0;
    c().currentState = 58;
    rig.TakeEvents();
    clamp->Modify(rig.Context(), rig.output);
    EXPECT_EQ(block().coverLost, 1);
    const std::vector<int32_t> events = rig.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], kEventCoverDetach);
}

// The cover point stands at the query's height, the sensing offset (0.2 m) above the root: the entry and the
// continual clamp bring the character onto it across the ground and leave its height alone, step after step.
TEST_F(CoverModifiers, TheClampsMoveTheCharacterAcrossTheGroundOnly) {
    system.atQueryHeight = true;
    system.answer = WallAt(0, true);
    system.answer.coverPoint = V(0.3f, 0.4f, 0.0f);
    system.answer.distance = 0.5f;
    const Vec4 offset = V(0, 0, 0.2f);
    for (bool entry : {true, false}) {
        rig.ResetPose();
        BhvRef<hkABISurfaceClampFindSurfaceModifer> s = Sensing(entry ? kCoverSenseInitial : kCoverSenseContinual);
        s->probeVector = offset;
        s->entryKind = 2;
        BhvRef<hkABISurfaceClampModifier> clamp = BhvMake<hkABISurfaceClampModifier>(&block());
        clamp->flag = entry ? 1 : 0;
        clamp->sensingModifier = s;
        c().coverSenseMode = 1;
        s->Modify(rig.Context(), rig.output);
        ASSERT_EQ(block().senseResults[s->sensingMode].surface, 1u) << entry;
        clamp->Activate(rig.Context());
        for (int i = 0; i < 45; ++i) {
            clamp->Update(rig.Context(), 1.0f / 30.0f);
            if (!entry) s->Modify(rig.Context(), rig.output);
            clamp->Modify(rig.Context(), rig.output);
            ASSERT_EQ(block().coverLost, 0) << entry << " step " << i;
            const BhvQsTransform w = hkABIBehavUtils::getWorldFromModel(rig.Context(), rig.output);
            ASSERT_NEAR(w.translation.z, 0.0f, 1e-5f) << (entry ? "entry" : "continual") << " step " << i;
        }
        const BhvQsTransform w = hkABIBehavUtils::getWorldFromModel(rig.Context(), rig.output);
        EXPECT_NEAR(w.translation.x, 0.3f, 1e-5f) << entry;
        EXPECT_NEAR(w.translation.y, 0.4f, 1e-5f) << entry;
        EXPECT_NEAR(system.last.position.z, 0.2f, 1e-5f) << "the query still stands above the root";
        clamp->Deactivate(rig.Context());
    }
}

}  // namespace
