// One run of the whole game on the demo act, started in this process at 30 frames a second on the game's own clock,
// with no input: the cameras, the door's occlusion of a sound, the loose crate's impact sound and the deck sign are
// each checked on it as a block of their own, and after it the counts its shut-down lines told. The cameras' block
// stops the figure's walk before its first step.
#include <gtest/gtest.h>

#include "tests/main/shared_play/shared_play.h"

extern const SharedPlayBlock kDemoCamerasBlock, kSoundOcclusionBlock, kImpactSoundsBlock, kSignBlock, kGameEndCountsBlock;

namespace {

TEST(DemoIdlePlay, TheCamerasTheDoorsOcclusionTheCratesImpactAndTheSignInOneRun) {
    const SharedPlayBlock blocks[] = {kDemoCamerasBlock, kSoundOcclusionBlock, kImpactSoundsBlock, kSignBlock,
                                      kGameEndCountsBlock};
    // The longest block's frames: the occlusion's, which waits for the door script's first opening.
    RunSharedPlay("qentara_idle_play", 600, false, false, blocks, std::size(blocks));
}

}  // namespace
