#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/main_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string g_frameLinesPrinted;
void CaptureFrameLinesConsole(int, const char* text, int) { g_frameLinesPrinted += text; }

std::vector<std::string> g_frameLinesRun;
int RecordFrameLine(const char* args, void*) {
    g_frameLinesRun.push_back(args);
    return 1;
}
KSLConsoleCallback s_frameLineProbe("test.frameline", RecordFrameLine);

class FrameConsoleLines : public ::testing::Test {
protected:
    void SetUp() override {
        ClearFrameConsoleLines();
        g_frameLinesRun.clear();
        g_frameLinesPrinted.clear();
        m_previous = SetConsoleForwardHook(CaptureFrameLinesConsole);
    }
    void TearDown() override {
        SetConsoleForwardHook(m_previous);
        ClearFrameConsoleLines();
    }
    // The lines run before each of the frames 0 .. count-1, joined by "|" per frame.
    static std::vector<std::string> RunFrames(uint32_t count) {
        std::vector<std::string> frames;
        for (uint32_t f = 0; f < count; ++f) {
            g_frameLinesRun.clear();
            RunDueFrameConsoleLines(f);
            std::string joined;
            for (const std::string& line : g_frameLinesRun) joined += (joined.empty() ? "" : "|") + line;
            frames.push_back(joined);
        }
        return frames;
    }
    ConsoleForwardHook m_previous = nullptr;
};

// Lines typed as "qenta.atframe" run before their frame, in the order given, each once; one that schedules another
// for its own frame runs that one before the frame too.
TEST_F(FrameConsoleLines, LinesRunBeforeTheirFrameInTheOrderGiven) {
    for (const char* line : {"qenta.atframe 2 test.frameline b", "qenta.atframe 0 test.frameline a",
                             "qenta.atframe 2 test.frameline c", "qenta.atframe 3 qenta.atframe 3 test.frameline d",
                             "qenta.atframe\t4\ttest.frameline  e f"})
        ASSERT_EQ(RunConsoleLine(0, line), 1) << line;
    EXPECT_EQ(RunFrames(6), (std::vector<std::string>{" a", "", " b| c", " d", "  e f", ""}));
    EXPECT_NE(g_frameLinesPrinted.find("Frame 2: test.frameline b\n"), std::string::npos) << g_frameLinesPrinted;
}

// A line for a frame already run runs before the next frame; the cleared schedule runs nothing.
TEST_F(FrameConsoleLines, LateLinesRunAtTheNextFrameAndClearingForgetsThem) {
    RunFrames(3);
    ASSERT_EQ(ScheduleFrameConsoleLine(1, "test.frameline late"), 1);
    g_frameLinesRun.clear();
    RunDueFrameConsoleLines(5);
    EXPECT_EQ(g_frameLinesRun, (std::vector<std::string>{" late"}));
    ASSERT_EQ(ScheduleFrameConsoleLine(9, "test.frameline never"), 1);
    ClearFrameConsoleLines();
    g_frameLinesRun.clear();
    RunDueFrameConsoleLines(20);
    EXPECT_TRUE(g_frameLinesRun.empty());
}

// A line without a frame number, with a negative or too large one, or with nothing to run is refused with the usage
// text and leaves nothing scheduled.
TEST_F(FrameConsoleLines, MalformedLinesAreRefusedWithTheUsage) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"qenta.atframe", "usage"},
        {"qenta.atframe x test.frameline a", "usage"},
        {"qenta.atframe -1 test.frameline a", "usage"},
        {"qenta.atframe 99999999999 test.frameline a", "usage"},
        {"qenta.atframe 3x test.frameline a", "usage"},
        {"qenta.atframe 3", "usage"},
        {"qenta.atframe 3   ", "no line to run at frame 3"},
    };
    for (const auto& c : cases) {
        g_frameLinesPrinted.clear();
        RunConsoleLine(0, c.line);
        EXPECT_NE(g_frameLinesPrinted.find(c.message), std::string::npos) << c.line << ": " << g_frameLinesPrinted;
    }
    g_frameLinesRun.clear();
    EXPECT_EQ(RunDueFrameConsoleLines(0x7fffffff), 0);
    EXPECT_TRUE(g_frameLinesRun.empty());
}

} // namespace
