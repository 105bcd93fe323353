#include <gtest/gtest.h>

#include "platform/behaviour/bhv_output.h"

TEST(BhvGeneratorOutput, ClearForStepEmptiesListTracksAndKeepsSizes) {
    BhvGeneratorOutput out(25, 17, 2, 3, 17, 0);
    EXPECT_EQ(out.TrackCount(), BhvGeneratorOutput::kStandardTrackCount + 2);
    EXPECT_EQ(out.Header(BhvGeneratorOutput::kTrackPose).capacity, 25);
    for (int i = 0; i < 17; ++i) EXPECT_TRUE(out.AddKeyframedBone(i));
    EXPECT_FALSE(out.AddKeyframedBone(17));  // full: never written past its capacity
    out.MarkWritten(BhvGeneratorOutput::kTrackPose, 0.5f);
    out.ClearForStep();
    EXPECT_EQ(out.KeyframedBoneCount(), 0);
    EXPECT_EQ(out.Header(BhvGeneratorOutput::kTrackPose).count, 25);
    EXPECT_FALSE(out.IsWritten(BhvGeneratorOutput::kTrackPose));
    EXPECT_EQ(out.Header(BhvGeneratorOutput::kTrackPose).onFraction, 0.0f);
}
