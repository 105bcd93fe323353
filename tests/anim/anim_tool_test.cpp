#include "anim/animated_models.h"
#include "anim/coremodel.h"
#include "anim/model.h"
#include "anim/skeleton.h"
#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"
#include "tests/support/regression_inputs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace {

class AnimTool : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qentara_animtool_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    int Run(const std::string& args) {
        std::string cmd = std::string(QENTARA_ANIM_TOOL) + " " + args + " >" + dir + "/out 2>" + dir + "/err";
        int status = std::system(cmd.c_str());
        std::ifstream o(dir + "/out"), e(dir + "/err");
        out.assign(std::istreambuf_iterator<char>(o), {});
        err.assign(std::istreambuf_iterator<char>(e), {});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string dir, out, err;
};

TEST_F(AnimTool, WritesTheDemoFigureInEveryKindAndLayoutAndReadsItBack) {
    const struct {
        const char* options;
        const char* expect;
    } cases[] = {{"", "type 2 bone 0"}, {"--kind 4", "type 4 bone 0"}, {"--kind 5 --hashes", "type 5 bone"},
                 {"--kind 6", "type 6 bone 0"}, {"--tagged --kind 4", "tagged layout"}};
    for (const auto& c : cases) {
        ASSERT_EQ(Run("demo " + dir + " " + c.options), 0) << err;
        ASSERT_EQ(Run("info " + dir + "/animations/demo/figure_walk.anm"), 0) << err;
        EXPECT_NE(out.find(c.expect), std::string::npos) << c.options << "\n" << out;
    }
    ASSERT_EQ(Run("info " + dir + "/animations/characterskeletons/tq3_body.csf"), 0) << err;
    EXPECT_NE(out.find("17 bones, 1 roots"), std::string::npos) << out;
    ASSERT_EQ(Run("pose " + dir + "/animations/characterskeletons/tq3_body.csf " + dir +
                  "/animations/demo/figure_walk.anm 0.5"),
              0)
        << err;
    EXPECT_NE(out.find("Bip01 R Foot"), std::string::npos);
    EXPECT_EQ(Run("demo " + dir + " --kind 3"), 2);
    EXPECT_EQ(Run("info " + dir + "/missing.anm"), 1);
}

TEST_F(AnimTool, ImportsAnimationFromAFileAssimpReads) {
    const std::string bvh = std::string(ASSIMP_MODELS) + "/BVH/01_01.bvh";
    if (!std::filesystem::exists(bvh)) GTEST_SKIP() << bvh << " is not installed";
    ASSERT_EQ(Run("import " + bvh + " " + dir + "/mocap.csf " + dir + "/mocap.anm --kind 4 --end 0.5"), 0) << err;
    EXPECT_NE(out.find("31 bones"), std::string::npos) << out;
    ASSERT_EQ(Run("info " + dir + "/mocap.anm"), 0) << err;
    EXPECT_NE(out.find("0.500 s, 31 tracks"), std::string::npos) << out;
    EXPECT_EQ(Run("import " + dir + "/nothing.bvh " + dir + "/a.csf " + dir + "/a.anm"), 1);
}

// What the game runs: the game-initialisation step reads the demo figure through the engine file
// layer, and the frame's model-animation step poses it with root motion.
TEST_F(AnimTool, GameInitialisationLoadsAndTheFramePosesTheDemoFigure) {
    ASSERT_EQ(Run("demo " + dir + " --hashes"), 0) << err;
    const std::string root = GetDataRoot();
    SetDataRoot(dir.c_str());
    ASSERT_EQ(RegisterAnimationSteps(), 1);
    RunGameFlowSteps(kStepsGameInit);
    ASSERT_NE(GetBodyCoreModel(), nullptr);
    KinModel* figure = GetDemoFigure();
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(AnimatedModelCount(), 1);
    EXPECT_FLOAT_EQ(AnimStateSecondsPerTick, 0.033333335f);
    const float ticks = AnimationTickCount;
    AnimationTickCount = 1.0f;
    for (int frame = 0; frame < 45; ++frame) UpdateAnimatedModels();
    // 1.5 s of walking at 1.4 units per second, across the restart of the one-second cycle.
    const RootMotionRecord* motion = figure->skeleton->rootMotion;
    EXPECT_GT(motion->totalTranslation.y, 1.7f);
    EXPECT_LT(motion->totalTranslation.y, 2.1f);
    EXPECT_NE(figure->skeleton->boneByName("Bip01 L Calf")->rotationAbsolute.x, 0.0f);
    AnimationTickCount = ticks;
    RunGameFlowSteps(kStepsGameShutdown);
    EXPECT_EQ(GetDemoFigure(), nullptr);
    EXPECT_EQ(AnimatedModelCount(), 0);
    // A damaged demo animation is refused with its name and the reason; the game goes on without the figure.
    std::filesystem::resize_file(dir + "/animations/demo/figure_walk.anm", 40);
    ConsoleCapture console;
    RunGameFlowSteps(kStepsGameInit);
    EXPECT_EQ(GetDemoFigure(), nullptr);
    EXPECT_TRUE(console.Saw("the demo animation \"animations\\demo\\figure_walk.anm\" is refused (damaged)"))
        << console.Take();
    RunGameFlowSteps(kStepsGameShutdown);
    SetDataRoot(root.c_str());
}

}  // namespace
