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
    const MainMenuCameraRecord saved = MainMenuCamera;
    const int32_t savedWords = StartupCameraWords;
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
    EXPECT_EQ(StartupCameraWords, 5);
    EXPECT_EQ(ParseStartupText("", 0), 0);
    MainMenuCamera = saved;
    StartupCameraWords = savedWords;
}

// Each read of the start-up file starts the main-menu camera from its start-up values (w 0), takes the "Cam:" words
// over them and then marks the position unset (w 1234.5) until the menu takes the map's camera.
TEST(DeveloperFiles, TheStartUpFileMarksTheMainMenuCameraUnsetOverItsStartUpValues) {
    EXPECT_EQ(kMainMenuCameraStartUp.position[3], 0.0f);
    EXPECT_EQ(kMainMenuCameraStartUp.fov, 45.0f);
    char pattern[] = "/tmp/devfiles_cam_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern, previous = GetDataRoot();
    SetDataRoot(root.c_str());
    const MainMenuCameraRecord saved = MainMenuCamera;
    const int32_t savedWords = StartupCameraWords;
    const struct {
        const char* text;  // null: no file
        float position[4], direction[4], fov;
        int32_t words;
    } cases[] = {
        {nullptr,
         {-6003.3008f, -59572.984f, 9996.914f, kMainMenuCameraUnset},
         {-0.57789826f, 0.78784287f, -0.2129256f, 0.0f},
         45.0f,
         0},
        {"Map:2\nCam:3f800000 40000000 c0400000 0 3f800000 0 42700000\n",
         {1.0f, 2.0f, -3.0f, kMainMenuCameraUnset},
         {0.0f, 1.0f, 0.0f, 0.0f},
         60.0f,
         7},
        {"Map:2\nCam:3f800000 40000000\n",
         {1.0f, 2.0f, 9996.914f, kMainMenuCameraUnset},
         {-0.57789826f, 0.78784287f, -0.2129256f, 0.0f},
         45.0f,
         2},
    };
    for (const auto& c : cases) {
        MainMenuCamera = {};
        StartupCameraWords = 9;
        std::filesystem::remove(root + "/zwStartup.txt");
        if (c.text) std::ofstream(root + "/zwStartup.txt") << c.text;
        LoadStartupFile();
        const char* what = c.text ? c.text : "no file";
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(MainMenuCamera.position[i], c.position[i]) << what << " position " << i;
            EXPECT_EQ(MainMenuCamera.direction[i], c.direction[i]) << what << " direction " << i;
        }
        EXPECT_EQ(MainMenuCamera.fov, c.fov) << what;
        EXPECT_EQ(StartupCameraWords, c.words) << what;
    }
    MainMenuCamera = saved;
    StartupCameraWords = savedWords;
    SetDataRoot(previous.c_str());
    std::filesystem::remove_all(root);
}
