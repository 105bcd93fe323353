// One run of the whole game on the demo act, started in this process on fixed 1/30-s steps with the developer's
// data switch and no input: the opening pan, the figure's walk with the level script's door, and the action graph
// are each checked on it as a block of their own.
#include <gtest/gtest.h>

#include "tests/main/shared_play/shared_play.h"

extern const SharedPlayBlock kDemoIntroBlock, kDemoSequencesBlock, kDemoActionsBlock;

namespace {

TEST(DemoFixedStepPlay, TheOpeningPanTheFigureWalkTheDoorScriptAndTheActionGraphInOneRun) {
    const SharedPlayBlock blocks[] = {kDemoIntroBlock, kDemoSequencesBlock, kDemoActionsBlock};
    // The longest block's frames: the pan's, which ends back on the chase camera.
    RunSharedPlay("qentara_fixed_step_play", 420, true, true, blocks, std::size(blocks));
}

}  // namespace
