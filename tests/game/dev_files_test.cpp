#include "game/dev_files.h"

#include "app/core/file_layer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/regression_inputs.h"

TEST(GameSetup, SetupSectionFlagsAreReadAndOthersIgnored) {
    ResetSetupFlags();
    const char text[] =
        "[Other]\n"
        "g_bDisableSplash = 1\n"
        "[__Setup__]\r\n"
        "g_bDisableMainMenu = 1 ; comment\r\n"
        "g_bInvertYAxis true\n"
        "// g_bUseEasyObjectives = 1\n"
        "g_bCaptureMenuImage=1\n"
        "g_bNotAFlag = 1\n"
        "g_bDontReduceCharacters = maybe\n";
    EXPECT_EQ(ParseGameSetupText(text, uint32_t(strlen(text))), 3);
    EXPECT_EQ(g_bDisableMainMenu, 1);
    EXPECT_EQ(g_bInvertYAxis, 1);
    EXPECT_EQ(g_bDisableSplash, 0);
    EXPECT_EQ(g_bUseEasyObjectives, 0);
    EXPECT_EQ(g_bDontReduceCharacters, 0);
    EXPECT_EQ(g_bCaptureMenuImage, 1);
    EXPECT_TRUE(ReadSetupFlags() & kSetupFlagCaptureMenuImage);
    EXPECT_TRUE(IsInvertYAxisForced());
    InvertYAxisScriptOverride = 1;
    EXPECT_FALSE(IsInvertYAxisForced());
    InvertYAxisScriptOverride = 0;
    ResetSetupFlags();
    EXPECT_EQ(ReadSetupFlags(), 0u);
}

// A section header without its ']' names no section: its flags are dropped, and the line says so.
TEST(GameSetup, HeaderWithoutItsBracketIsReported) {
    ResetSetupFlags();
    const char text[] = "[__Setup__\ng_bDisableMainMenu = 1\n[__Setup__]\ng_bDisableSplash = 1\n";
    ConsoleCapture console;
    EXPECT_EQ(ParseGameSetupText(text, uint32_t(strlen(text))), 1);
    EXPECT_EQ(g_bDisableMainMenu, 0);
    EXPECT_EQ(g_bDisableSplash, 1);
    EXPECT_TRUE(console.Saw("GameSetup.cfg line 1: section header \"[__Setup__\" has no ']'")) << console.Take();
    ResetSetupFlags();
}

TEST(DeveloperFiles, VersionTextsComeFromTheDataFolder) {
    char pattern[] = "/tmp/devfiles_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string root = pattern;
    std::string previous = GetDataRoot();
    SetDataRoot(root.c_str());

    ResetVersionTexts();
    EXPECT_STREQ(GetDataVersionText(), "vXXXX");
    EXPECT_STREQ(GetCodeVersionText(), "");

    std::ofstream(root + "/dataVersion.txt") << "12";
    std::ofstream(root + "/codeVersion.txt") << "build 4711\nsecond line";
    EXPECT_STREQ(GetDataVersionText(), "vXXXX");  // read once
    ResetVersionTexts();
    EXPECT_STREQ(GetDataVersionText(), "v12XX");
    EXPECT_STREQ(GetCodeVersionText(), "build 4711");
    std::ofstream(root + "/dataVersion.txt") << "123456";
    ResetVersionTexts();
    EXPECT_STREQ(GetDataVersionText(), "v1234");

    SetDataRoot(previous.c_str());
    ResetVersionTexts();
    std::filesystem::remove_all(root);
}

TEST(DeveloperFiles, StartupTextReplacesScannedCameraWordsBitForBit) {
    MainMenuCamera = {};
    MainMenuCamera.direction[2] = 5.0f;
    const char text[] = "Map:3\nCam:3f800000 40000000 c0400000 0 3f800000";
    EXPECT_EQ(ParseStartupText(text, uint32_t(strlen(text))), 6);
    EXPECT_EQ(StartupMapNumber, 3);
    EXPECT_EQ(MainMenuCamera.position[0], 1.0f);
    EXPECT_EQ(MainMenuCamera.position[1], 2.0f);
    EXPECT_EQ(MainMenuCamera.position[2], -3.0f);
    EXPECT_EQ(MainMenuCamera.direction[0], 0.0f);
    EXPECT_EQ(MainMenuCamera.direction[1], 1.0f);
    EXPECT_EQ(MainMenuCamera.direction[2], 5.0f);  // not scanned: kept
    EXPECT_EQ(ParseStartupText("", 0), 0);
}
