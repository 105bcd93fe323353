// A joypad script becomes a "joy:" recording that the game's replay steps through frame by frame as written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/core/host_file.h"
#include "app/input.h"
#include "tools/qentara-joy/joy_script.h"

namespace {

TEST(JoyScript, ARecordingReplaysFrameByFrameAsWritten) {
    const std::string script =
        "# two spans\n"
        "0.1 left 0 1 hold LS tap A   # three frames\n"
        "\n"
        "0.0667 right -0.5 0.5 tap RT\n";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(BuildJoyRecording(script, bytes, error)) << error;
    const std::string path = ::testing::TempDir() + "joy_script_test.joy";
    ASSERT_TRUE(WriteHostFileAtomic(path.c_str(), bytes.data(), bytes.size()));
    ASSERT_EQ(OpenJoyFile(path.c_str()), 1);
    ASSERT_EQ(JoyFileMode(), 2);
    struct Frame {
        uint8_t up, rightXNeg, rightYUp, ls, a, rt;
    };
    const Frame frames[] = {{255, 0, 0, 255, 255, 0}, {255, 0, 0, 255, 0, 0}, {255, 0, 0, 255, 0, 0},
                            {0, 128, 128, 0, 0, 255}, {0, 128, 128, 0, 0, 0}};
    for (const Frame& f : frames) {
        StepJoyFile();
        const PadState& p = PadStates[0];
        EXPECT_EQ(p.attached, 1);
        EXPECT_EQ(p.halfAxes[kPadLeftYUp], f.up);
        EXPECT_EQ(p.halfAxes[kPadRightXNeg], f.rightXNeg);
        EXPECT_EQ(p.halfAxes[kPadRightYUp], f.rightYUp);
        EXPECT_EQ(p.buttons[kPadLeftStick], f.ls);
        EXPECT_EQ(p.buttons[kPadA], f.a);
        EXPECT_EQ(p.buttons[kPadRightTrigger], f.rt);
        EXPECT_EQ(PadStates[1].attached, 0);
    }
    StepJoyFile();  // the end
    EXPECT_EQ(JoyFileMode(), 0);
    std::remove(path.c_str());
}

TEST(JoyScript, BadLinesAreNamed) {
    const char* const bad[][2] = {
        {"left 0 1\n", "line 1: a span begins with its length in seconds (0 to 3600)"},
        {"1\n1 left 0 2\n", "line 2: left takes two values from -1 to 1"},
        {"1 hold Q\n", "line 1: no button \"Q\""},
        {"1 jump\n", "line 1: \"jump\" is not left, right, hold or tap"},
    };
    for (const auto& [script, message] : bad) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(BuildJoyRecording(script, bytes, error));
        EXPECT_EQ(error, message);
    }
}

TEST(JoyScript, AScriptPastAnHourIsRefused) {
    std::string script;
    for (int i = 0; i < 3; ++i) script += "1800 left 0 1\n";
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(BuildJoyRecording(script, bytes, error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    EXPECT_TRUE(BuildJoyRecording("1800 left 0 1\n1800\n", bytes, error)) << "exactly an hour is kept: " << error;
}

}  // namespace
