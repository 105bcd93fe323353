#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>

TEST(CommandLine, DefaultsWithoutOptions) {
    CommandLineOptions o;
    EXPECT_EQ(ParseCommandLineText("", &o), 1);
    EXPECT_EQ(o.width, 1280);
    EXPECT_EQ(o.height, 960);
    EXPECT_EQ(o.frames, 0);
    EXPECT_EQ(o.noDialog, 0);
}

TEST(CommandLine, ReadsTheOptionsTable) {
    struct Case {
        const char* text;
        int ok;
        bool (*check)(const CommandLineOptions&);
    };
    const Case cases[] = {
        {"-640", 1, [](const CommandLineOptions& o) { return o.width == 640 && o.height == 480 && o.resolutionGiven; }},
        {"/800", 1, [](const CommandLineOptions& o) { return o.width == 800 && o.height == 600; }},
        {"-1024", 1, [](const CommandLineOptions& o) { return o.width == 1024 && o.height == 768; }},
        {"-1280", 1, [](const CommandLineOptions& o) { return o.width == 1280 && o.height == 1024; }},
        {"-1600", 1, [](const CommandLineOptions& o) { return o.width == 1600 && o.height == 1200; }},
        {"-1920", 1, [](const CommandLineOptions& o) { return o.width == 1920 && o.height == 1440; }},
        {"-fs -f16 /ct -captureWindow -DebugPorts", 1,
         [](const CommandLineOptions& o) { return o.fullScreen && o.f16 && o.ct && o.captureWindow && o.debugPorts; }},
        {"-video:caps -screengrab:\"shots dir\"", 1, [](const CommandLineOptions& o) {
             return std::string(o.videoFolder) == "caps" && std::string(o.screengrabFolder) == "shots dir"; }},
        {"-joy \"my pads.dat\"", 1, [](const CommandLineOptions& o) { return std::string(o.joyFile) == "my pads.dat"; }},
        {"-joy:/tmp/pads.dat", 1, [](const CommandLineOptions& o) { return std::string(o.joyFile) == "/tmp/pads.dat"; }},
        {"-joypilot:/tmp/in,/tmp/out.joy", 1, [](const CommandLineOptions& o) {
             return std::string(o.joyPilotIn) == "/tmp/in" && std::string(o.joyPilotOut) == "/tmp/out.joy";
         }},
        {"-joypilot:/tmp/in", 0, [](const CommandLineOptions& o) { return o.joyPilotIn[0] == 0 && o.joyPilotOut[0] == 0; }},
        {"-joypilot:/tmp/in,", 0, [](const CommandLineOptions& o) { return o.joyPilotIn[0] == 0; }},
        {"-nodialog -frames:120", 1, [](const CommandLineOptions& o) { return o.noDialog && o.frames == 120; }},
        {"-frames 5", 1, [](const CommandLineOptions& o) { return o.frames == 5 && !o.framesBad; }},
        {"-nodialog -frames:600 -menu", 1, [](const CommandLineOptions& o) { return o.frames == 600 && o.menu; }},
        {"-frames:600", 1, [](const CommandLineOptions& o) { return o.frames == 600 && !o.menu; }},
        {"--help", 1, [](const CommandLineOptions& o) { return o.help != 0; }},
        {"-h", 1, [](const CommandLineOptions& o) { return o.help != 0; }},
        {"-?", 1, [](const CommandLineOptions& o) { return o.help != 0; }},
        {"/?", 1, [](const CommandLineOptions& o) { return o.help != 0; }},
        {"-nodialog", 1, [](const CommandLineOptions& o) { return !o.help && !o.framesBad; }},
        // "win" and "nopause" need the developer word.
        {"-win:10,20 -nopause", 1, [](const CommandLineOptions& o) { return !o.winGiven && !o.noPause; }},
        {"-vellorn -win 10,-20 -nopause", 1, [](const CommandLineOptions& o) {
             return o.developer && o.winGiven && o.winX == 10 && o.winY == -20 && o.noPause; }},
        // Bad values are reported and ignored; the rest still applies. A frame count that is none is marked: the
        // program ends rather than run without end.
        {"-frames:abc -fs", 0, [](const CommandLineOptions& o) { return o.frames == 0 && o.fullScreen && o.framesBad; }},
        {"-frames:0", 0, [](const CommandLineOptions& o) { return o.frames == 0 && o.framesBad; }},
        {"-frames:99999999999", 0, [](const CommandLineOptions& o) { return o.frames == 0 && o.framesBad; }},
        {"-frames", 0, [](const CommandLineOptions& o) { return o.framesBad != 0; }},
        {"-frames:x -frames:9", 0, [](const CommandLineOptions& o) { return o.frames == 9 && !o.framesBad; }},
        {"-vellorn -win:10", 0, [](const CommandLineOptions& o) { return !o.winGiven; }},
        {"-joy", 0, [](const CommandLineOptions& o) { return o.joyFile[0] == 0; }},
        {"-bogus -640", 0, [](const CommandLineOptions& o) { return o.width == 640; }},
        {"stray", 0, [](const CommandLineOptions& o) { return o.width == 1280; }},
        {"-video:\"open", 0, [](const CommandLineOptions&) { return true; }},
    };
    for (const Case& c : cases) {
        CommandLineOptions o;
        EXPECT_EQ(ParseCommandLineText(c.text, &o), c.ok) << c.text;
        EXPECT_TRUE(c.check(o)) << c.text;
    }
}

TEST(CommandLine, ArgvFormMatchesTextForm) {
    const char* argv[] = {"qentara", "-nodialog", "-frames:7", "-joy", "pads file.dat", "-1600"};
    CommandLineOptions o;
    EXPECT_EQ(ParseCommandLine(6, argv, &o), 1);
    EXPECT_EQ(o.noDialog, 1);
    EXPECT_EQ(o.frames, 7);
    EXPECT_STREQ(o.joyFile, "pads file.dat");
    EXPECT_EQ(o.width, 1600);
}
