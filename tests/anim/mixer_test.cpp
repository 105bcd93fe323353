#include "anim/loader.h"
#include "anim/mixer.h"
#include "anim/model.h"
#include "anim/skeleton.h"
#include "tests/anim/anim_fixture.h"

using namespace anim_test;

namespace {

// One bone and animations that hold it still.
class MixerFixture : public ::testing::Test {
protected:
    // An animation of the duration whose bone sits at x = value, turned by value / 10 about z, with a
    // root-motion track moving speed units per second along y.
    int32_t Add(float duration, float value, float speed = 0.0f) {
        KinAnimationSource a;
        a.duration = duration;
        KinTrackSource t;
        t.keys = {TrackKey{0.0f, MakeVec3(value, 0, 0), TurnZ(value / 10)},
                  TrackKey{duration, MakeVec3(value, 0, 0), TurnZ(value / 10)}};
        a.tracks.push_back(t);
        KinTrackSource motion;
        motion.bone = kRootMotionBone;
        motion.mode = kTrackModeRootMotion;
        motion.keys = {TrackKey{0.0f, MakeVec3(0, 0, 0), QuaternionIdentity()},
                       TrackKey{duration, MakeVec3(0, speed * duration, 0), QuaternionIdentity()}};
        a.tracks.push_back(motion);
        return figure.add(a);
    }
    KinMixer& mixer() { return *model.mixer; }
    KinBone& bone() { return *figure.bone(0); }

    FigureModel figure{Chain(1)};
    KinCoreModel& core = figure.core;
    KinModel& model = figure.model;
    std::vector<KinCoreAnimation*>& animations = figure.animations;
};

TEST_F(MixerFixture, CrossFadedCyclesWeighToOneAndBlendTheirPoses) {
    int32_t walk = Add(1.0f, 0.0f), run = Add(1.0f, 10.0f);
    ASSERT_TRUE(model.create(&core));
    ASSERT_TRUE(mixer().startCycle(walk, 0.0f));
    model.update(0.1f, false);
    ASSERT_TRUE(mixer().stopCycle(walk, 0.4f));
    ASSERT_TRUE(mixer().startCycle(run, 0.4f));
    for (int step = 1; step <= 5; ++step) {
        model.update(0.1f, false);
        float walkWeight = animations[0]->useCount ? mixer().firstCycle->weight : 0.0f;
        const KinAnimationCycle* r = mixer().cycleFor(run);
        ASSERT_NE(r, nullptr);
        if (step < 4) {
            EXPECT_NEAR(walkWeight + r->weight, 1.0f, 1e-5f) << step;
            // One pass with relative weights: x moves from 0 to 10 as the run's share grows.
            EXPECT_NEAR(bone().translationAbsolute.x, 10.0f * r->weight, 1e-4f) << step;
            ExpectSameTurn(bone().rotationAbsolute, QuaternionBlend(TurnZ(0.0f), TurnZ(1.0f), r->weight), 1e-5f);
        }
    }
    // Faded out, the walk is gone and its use count returned.
    EXPECT_EQ(mixer().activeCycleCount(), 1);
    EXPECT_EQ(animations[0]->useCount, 0);
    EXPECT_EQ(animations[1]->useCount, 1);
    EXPECT_NEAR(bone().translationAbsolute.x, 10.0f, 1e-5f);
}

TEST_F(MixerFixture, SynchronisedCyclesShareOneClockScaledToTheirDurations) {
    int32_t shortOne = Add(1.0f, 1.0f), longOne = Add(3.0f, 2.0f);
    ASSERT_TRUE(model.create(&core));
    mixer().startCycle(shortOne, 0.0f);
    mixer().startCycle(longOne, 0.0f);
    EXPECT_TRUE(model.update(0.0f, false));
    EXPECT_FLOAT_EQ(mixer().duration, 2.0f);
    model.update(1.0f, false);
    EXPECT_FLOAT_EQ(mixer().time, 1.0f);
    EXPECT_TRUE(mixer().isRunning());
    model.update(5.0f, false);
    EXPECT_FLOAT_EQ(mixer().time, 2.0f);
    EXPECT_FALSE(mixer().isRunning());
    // A stopped cycle continues from the same phase on its own clock and stops at its end.
    mixer().stopCycle(longOne, 10.0f);
    const KinAnimationCycle* async = mixer().lastCycle;
    EXPECT_EQ(async->state, kKinAnimationAsync);
    EXPECT_FLOAT_EQ(async->time, 3.0f);
    EXPECT_FLOAT_EQ(async->timeFactor, 1.5f);
    model.update(1.0f, false);
    EXPECT_FLOAT_EQ(async->time, 3.0f);
    EXPECT_FLOAT_EQ(mixer().duration, 1.0f);
}

TEST_F(MixerFixture, StartStopAndPoolFailuresLeaveTheMixerUnchanged) {
    int32_t id = Add(1.0f, 1.0f);
    ASSERT_TRUE(model.create(&core));
    for (int32_t bad : {-1, 64}) {
        KinClearLastError();
        EXPECT_FALSE(mixer().startCycle(bad, 0.0f));
        EXPECT_EQ(KinGetLastError().code, kKinErrorInvalidHandle);
        EXPECT_STREQ(KinGetLastError().source, "mixer");
        EXPECT_FALSE(mixer().stopCycle(bad, 0.0f));
    }
    EXPECT_FALSE(mixer().startCycle(5, 0.0f));  // no animation with that id
    EXPECT_TRUE(mixer().stopCycle(id, 0.0f));   // nothing playing
    // Fill the pool with fading-out cycles of the same animation: the 33rd start fails.
    for (int i = 0; i < kMixerCyclePool; ++i) {
        ASSERT_TRUE(mixer().startCycle(id, 0.0f)) << i;
        ASSERT_TRUE(mixer().stopCycle(id, 100.0f));
    }
    EXPECT_EQ(animations[0]->useCount, kMixerCyclePool);
    KinClearLastError();
    EXPECT_FALSE(mixer().startCycle(id, 0.0f));
    EXPECT_EQ(KinGetLastError().code, kKinErrorMemory);
    EXPECT_EQ(mixer().activeCycleCount(), kMixerCyclePool);
    mixer().stopAll();
    EXPECT_EQ(mixer().activeCycleCount(), 0);
    EXPECT_EQ(animations[0]->useCount, 0);
    // Stopping with fade 0 removes the cycle at the next advance.
    mixer().startCycle(id, 0.0f);
    model.update(0.1f, false);
    mixer().stopCycle(id, 0.0f);
    model.update(0.1f, false);
    EXPECT_EQ(mixer().activeCycleCount(), 0);
    EXPECT_EQ(animations[0]->useCount, 0);
}

TEST_F(MixerFixture, RootMotionAccumulatesWhileTheCyclePlays) {
    int32_t id = Add(2.0f, 0.0f, 1.5f);
    ASSERT_TRUE(model.create(&core));
    ASSERT_TRUE(model.skeleton->attachRootMotion());
    mixer().startCycle(id, 0.0f);
    model.update(0.0f, false);
    for (int i = 0; i < 10; ++i) model.update(0.1f, false);
    RootMotionRecord& r = *model.skeleton->rootMotion;
    ExpectNear(r.totalTranslation, MakeVec3(0, 1.5f, 0), 1e-4f);
    EXPECT_EQ(r.moved, 1);
    // The root-only pose samples the first usable track of each cycle alone.
    model.update(0.1f, true);
    ExpectNear(r.totalTranslation, MakeVec3(0, 1.5f, 0), 1e-4f);
}

}  // namespace
