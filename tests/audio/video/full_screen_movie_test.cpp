// The subtitle files of full-screen movies: the entries a ".sub" text gives, and the line of the moment.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/file_layer.h"
#include "audio/video/full_screen_movie.h"
#include "game/game_flow.h"
#include "tests/support/regression_inputs.h"

namespace fs = std::filesystem;

TEST(MovieSubtitles, EntriesOfSubtitleTexts) {
    struct Entry {
        uint32_t start, end;
        std::string text;
    };
    const std::string longWord(300, 'w');
    struct Case {
        const char* what;
        std::string text;
        std::vector<Entry> expected;
    } cases[] = {
        {"well formed", "{1000,2500,LINE_A}\r\n{0x10,020,B}\r\n", {{1000, 2500, "LINE_A"}, {16, 16, "B"}}},
        {"at the very end", "{1,2,A}", {{1, 2, "A"}}},
        {"unterminated", "{1,2,A}\r\n{3,4,B", {{1, 2, "A"}}},
        {"non-matching pair", "{x,y}\r\n{1,2,C}\r\n{5 ,6,D}\r\n{7,8,}\r\n", {{1, 2, "C"}}},
        {"brace right after", "{1,2,A}{3,4,B}", {{1, 2, "A"}}},
        {"brace one after", "{1,2,A} {3,4,B}", {{1, 2, "A"}}},
        {"brace two after", "{1,2,A}  {3,4,B}", {{1, 2, "A"}, {3, 4, "B"}}},
        {"blanks before the numbers and the word", "{ 5, 6, W X}\r\n", {{5, 6, "W"}}},
        {"negative", "{-1,3,N}\r\n", {{0xFFFFFFFFu, 3, "N"}}},
        {"a long word is cut", "{1,2," + longWord + "}", {{1, 2, std::string(255, 'w')}}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MovieSubtitle> got;
        ParseMovieSubtitles(c.text.data(), c.text.size(), got);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.expected[i].start);
            EXPECT_EQ(got[i].end, c.expected[i].end);
            EXPECT_EQ(got[i].text, c.expected[i].text);
        }
    }
}

TEST(MovieSubtitles, AWordEndsAtAZeroByte) {
    // An entry whose word began with zero bytes once came out with an empty text.
    const std::vector<uint8_t> input = RegressionInput("movie_subtitles", "nul-word");
    ASSERT_FALSE(input.empty());
    std::vector<MovieSubtitle> got;
    ParseMovieSubtitles(reinterpret_cast<const char*>(input.data()), input.size(), got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].start, 0xFFFFFFFFu);
    EXPECT_EQ(got[0].end, 2u);
    EXPECT_STREQ(got[0].text, "B");
    const char text[] = "{1,2,A\0B}";
    got.clear();
    ParseMovieSubtitles(text, sizeof text - 1, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].text, "A");
}

namespace {
int HudLoaded() { return 1; }
int g_advanced = 0;
void HudAdvance(int frames) { g_advanced += frames; }
}  // namespace

TEST(MovieSubtitles, TheLineOfTheMomentFromTheFileBesideTheMovie) {
    const fs::path dir = fs::temp_directory_path() / ("qentara_sub_" + std::to_string(::getpid()));
    fs::create_directories(dir / "fmv");
    std::ofstream(dir / "fmv" / "intro.sub", std::ios::binary) << "{1000,2500,LINE_A}\r\n{3000,4000,LINE_B}\r\n";
    SetDataRoot(dir.string().c_str());

    GameOptions.subtitles = 0;
    LoadMovieSubtitles("fmv\\intro.fmv");
    EXPECT_TRUE(MovieSubtitles().empty());

    GameOptions.subtitles = 1;
    LoadMovieSubtitles("fmv\\intro.fmv");
    ASSERT_EQ(MovieSubtitles().size(), 2u);
    g_advanced = 0;  // counted from here, also when the test is run again in one process
    FullScreenHud.isLoaded = HudLoaded;
    FullScreenHud.advance = HudAdvance;
    const std::pair<uint32_t, const char*> moments[] = {{0, nullptr},        {999, nullptr}, {1000, "LINE_A"},
                                                        {2499, "LINE_A"},    {2500, nullptr}, {3500, "LINE_B"},
                                                        {4000, nullptr}};
    for (auto [t, line] : moments) {
        EXPECT_EQ(UpdateMovieSubtitlesAndSkip(t), 0);
        const char* now = GetCurrentSubtitleText();
        if (line) EXPECT_STREQ(now, line) << t;
        else EXPECT_EQ(now, nullptr) << t;
    }
    EXPECT_EQ(g_advanced, 7);
    FreeMovieSubtitles();
    EXPECT_EQ(GetCurrentSubtitleText(), nullptr);
    // Without the HUD movie no line is chosen and nothing is advanced.
    FullScreenHud = FullScreenHudHooks();
    LoadMovieSubtitles("fmv\\intro.fmv");
    EXPECT_EQ(UpdateMovieSubtitlesAndSkip(1200), 0);
    EXPECT_EQ(GetCurrentSubtitleText(), nullptr);
    LoadMovieSubtitles("fmv\\missing.fmv");
    EXPECT_TRUE(MovieSubtitles().empty());
    GameOptions.subtitles = 0;
    FreeMovieSubtitles();
    SetDataRoot("");
    fs::remove_all(dir);
}

TEST(MovieSubtitles, GameMovieNames) {
    char name[kMovieNameSize];
    BuildFmvName("intro", name, sizeof name);
    EXPECT_STREQ(name, "fmv\\intro.fmv");
    BuildFmvName("intro.fmv", name, sizeof name);
    EXPECT_STREQ(name, "fmv\\intro.fmv");
}
