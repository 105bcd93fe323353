#include "app/core/console.h"
#include "app/core/console_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string g_forwarded;
int g_forwardCount = 0;
std::string g_viewerName;
std::string g_viewerText;

void CaptureForward(int, const char* text, int) {
    g_forwarded += text;
    ++g_forwardCount;
}

void CaptureViewer(const char* viewer, const char* text) {
    g_viewerName = viewer;
    g_viewerText = text;
}

// Captures what the console forwards, so tests see exactly what a caller would print.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_forwarded.clear();
        g_forwardCount = 0;
        g_viewerName.clear();
        g_viewerText.clear();
        m_previous = SetConsoleForwardHook(CaptureForward);
    }
    void TearDown() override {
        SetConsoleForwardHook(m_previous);
        SetConsoleViewerHook(nullptr);
    }
    ConsoleForwardHook m_previous = nullptr;
};

std::string g_lastArgs;
void* g_lastUser = nullptr;
int g_calls = 0;

int Recorder(const char* args, void* user) {
    g_lastArgs = args;
    g_lastUser = user;
    ++g_calls;
    return 1;
}

int Refuser(const char*, void*) { return 0; }

KSLConsoleCallback s_staticCommand("test.staticcommand", Recorder, nullptr);

} // namespace

TEST_F(ConsoleTest, StaticHandlerIsRegisteredBeforeMain) {
    EXPECT_EQ(FindConsoleHandler("test.staticcommand"), &s_staticCommand);
}

TEST_F(ConsoleTest, HandlerReceivesArgumentTextWithItsSeparator) {
    KSLConsoleCallback echo("test.echo", Recorder, nullptr);
    struct Case {
        const char* line;
        const char* args;
    } cases[] = {
        {"test.echo 5", " 5"},
        {"test.echo", " "},
        {"   test.echo   a b", "   a b"},
        {"TEST.Echo x\r\n", " x"},
        {"test.echo\t7", "\t7"},
        {"test.echo ?", " ?"},
    };
    for (const Case& c : cases) {
        g_lastArgs = "unset";
        EXPECT_EQ(RunConsoleLine(0, c.line), 1) << c.line;
        EXPECT_EQ(g_lastArgs, c.args) << c.line;
    }
}

TEST_F(ConsoleTest, UnknownAndBlankLinesAreNotRun) {
    EXPECT_EQ(RunConsoleLine(0, "test.nosuchcommand 1"), -1);
    EXPECT_NE(g_forwarded.find("test.nosuchcommand"), std::string::npos);
    EXPECT_EQ(RunConsoleLine(0, std::string(200, 'x').c_str()), -1);
    EXPECT_EQ(RunConsoleLine(0, "   "), 0);
    EXPECT_EQ(RunConsoleLine(0, ""), 0);
    EXPECT_EQ(RunConsoleLine(0, nullptr), 0);
}

TEST_F(ConsoleTest, FrameTextIsSplitAtAmpersandWithLeadingBlanksRemoved) {
    KSLConsoleInt a("test.splita");
    KSLConsoleFloat b("test.splitb");
    KSLConsoleV4 c("test.splitc");
    EXPECT_EQ(RunConsoleLines(0, "test.splita 3&  test.splitb 2.5 &&\ttest.splitc 1 2 3 4&"), 1);
    EXPECT_EQ(a.value, 3);
    EXPECT_FLOAT_EQ(b.value, 2.5f);
    EXPECT_FLOAT_EQ(c.value[3], 4.0f);

    EXPECT_EQ(RunConsoleLines(0, "test.splita 9 & test.nosuchcommand & test.splitb 7"), 0);
    EXPECT_EQ(a.value, 9);
    EXPECT_FLOAT_EQ(b.value, 7.0f);
}

TEST_F(ConsoleTest, SameNameWithoutRegardToCaseReplaces) {
    const int before = ConsoleHandlerCount();
    auto first = std::make_unique<KSLConsoleInt>("test.Replace", 1);
    KSLConsoleInt second("TEST.replace", 2);
    EXPECT_EQ(ConsoleHandlerCount(), before + 1);
    EXPECT_EQ(FindConsoleHandler("test.replace"), &second);
    RunConsoleLine(0, "test.replace 5");
    EXPECT_EQ(second.value, 5);
    EXPECT_EQ(first->value, 1);
    // The replaced handler going away leaves its successor in place.
    first.reset();
    EXPECT_EQ(FindConsoleHandler("test.replace"), &second);
}

TEST_F(ConsoleTest, DestroyedHandlerLeavesTheTable) {
    const int before = ConsoleHandlerCount();
    {
        KSLConsoleFloat temporary("test.temporary");
        EXPECT_EQ(ConsoleHandlerCount(), before + 1);
    }
    EXPECT_EQ(ConsoleHandlerCount(), before);
    EXPECT_EQ(FindConsoleHandler("test.temporary"), nullptr);
    EXPECT_EQ(RunConsoleLine(0, "test.temporary 1"), -1);
}

TEST_F(ConsoleTest, NamesLongerThan63CharactersAreRefused) {
    const std::string name63 = "test." + std::string(58, 'n');
    const std::string name64 = name63 + "n";
    KSLConsoleInt fits(name63.c_str());
    KSLConsoleInt tooLong(name64.c_str());
    EXPECT_EQ(FindConsoleHandler(name63.c_str()), &fits);
    EXPECT_EQ(FindConsoleHandler(name64.c_str()), nullptr);
    EXPECT_STREQ(tooLong.Name(), "");
    EXPECT_NE(g_forwarded.find("longer than 63"), std::string::npos);
    EXPECT_EQ(RegisterConsoleHandler(nullptr), 0);
}

TEST_F(ConsoleTest, TableHoldsAtMost256Handlers) {
    std::vector<std::unique_ptr<KSLConsoleInt>> fill;
    const int room = kMaxConsoleHandlers - ConsoleHandlerCount();
    for (int i = 0; i < room; ++i)
        fill.push_back(std::make_unique<KSLConsoleInt>(("test.fill" + std::to_string(i)).c_str(), i));
    EXPECT_EQ(ConsoleHandlerCount(), kMaxConsoleHandlers);

    g_forwarded.clear();
    KSLConsoleInt overflow("test.overflow");
    EXPECT_EQ(FindConsoleHandler("test.overflow"), nullptr);
    EXPECT_NE(g_forwarded.find("full"), std::string::npos);
    EXPECT_EQ(ConsoleHandlerCount(), kMaxConsoleHandlers);

    // A full table still takes a replacement of a name it holds.
    KSLConsoleInt replacement("TEST.FILL0", 77);
    EXPECT_EQ(FindConsoleHandler("test.fill0"), &replacement);
    if (room > 1) {
        EXPECT_EQ(FindConsoleHandler(("test.fill" + std::to_string(room - 1)).c_str()), fill.back().get());
    }

    fill.clear();
    EXPECT_EQ(FindConsoleHandler("test.fill1"), nullptr);
    KSLConsoleInt afterwards("test.afterwards");
    EXPECT_EQ(FindConsoleHandler("test.afterwards"), &afterwards);
}

TEST_F(ConsoleTest, ValueHandlersParseTheirNumbersAndShowTheirValue) {
    KSLConsoleInt i("test.int", 4);
    KSLConsoleFloat f("test.float", 1e-05f);
    KSLConsoleV4 v("test.v4", 0.0f, 1.0f, 0.32f, 1.0f);

    RunConsoleLine(0, "test.int -12");
    EXPECT_EQ(i.value, -12);
    RunConsoleLine(0, "test.float 0.25");
    EXPECT_FLOAT_EQ(f.value, 0.25f);
    RunConsoleLine(0, "test.v4 1 0.5 0 0.75");
    EXPECT_FLOAT_EQ(v.value[0], 1.0f);
    EXPECT_FLOAT_EQ(v.value[1], 0.5f);
    EXPECT_FLOAT_EQ(v.value[2], 0.0f);
    EXPECT_FLOAT_EQ(v.value[3], 0.75f);

    // Fewer than four numbers set the leading values only.
    RunConsoleLine(0, "test.v4 9 8");
    EXPECT_FLOAT_EQ(v.value[0], 9.0f);
    EXPECT_FLOAT_EQ(v.value[1], 8.0f);
    EXPECT_FLOAT_EQ(v.value[2], 0.0f);
    EXPECT_FLOAT_EQ(v.value[3], 0.75f);

    struct Show {
        const char* line;
        const char* shown;
    } shows[] = {
        {"test.int", "test.int = -12"},
        {"test.int abc", "test.int = -12"},
        {"test.float", "test.float = 0.250000"},
        {"test.v4  ", "test.v4 = 9.000000 8.000000 0.000000 0.750000"},
    };
    for (const Show& s : shows) {
        g_forwarded.clear();
        EXPECT_EQ(RunConsoleLine(0, s.line), 1) << s.line;
        EXPECT_NE(g_forwarded.find(s.shown), std::string::npos) << s.line << " printed " << g_forwarded;
    }
    EXPECT_EQ(i.value, -12);
}

TEST_F(ConsoleTest, QuestionMarkPrintsUsageAndKeepsTheValue) {
    KSLConsoleInt i("test.usageint", 3);
    KSLConsoleFloat f("test.usagefloat", 2.0f);
    KSLConsoleV4 v("test.usagev4", 1, 2, 3, 4);
    for (const char* line : {"test.usageint ?", "test.usagefloat  ? ", "test.usagev4 ?"}) {
        g_forwarded.clear();
        EXPECT_EQ(RunConsoleLine(0, line), 1);
        EXPECT_NE(g_forwarded.find("<"), std::string::npos) << line << " printed " << g_forwarded;
    }
    EXPECT_EQ(i.value, 3);
    EXPECT_FLOAT_EQ(f.value, 2.0f);
    EXPECT_FLOAT_EQ(v.value[0], 1.0f);
}

TEST_F(ConsoleTest, IntegerOutOfRangeLeavesTheValue) {
    KSLConsoleInt i("test.range", 6);
    EXPECT_EQ(RunConsoleLine(0, "test.range 99999999999"), 1);
    EXPECT_EQ(i.value, 6);
    RunConsoleLine(0, "test.range 2147483647");
    EXPECT_EQ(i.value, 2147483647);
}

TEST_F(ConsoleTest, CallbackGetsItsUserDataAndReturnsItsResult) {
    int user = 0;
    KSLConsoleCallback command("test.callback", Recorder, &user);
    KSLConsoleCallback refusing("test.refusing", Refuser);
    g_calls = 0;
    EXPECT_EQ(RunConsoleLine(0, "test.callback 1 2"), 1);
    EXPECT_EQ(g_lastUser, &user);
    EXPECT_EQ(g_lastArgs, " 1 2");
    EXPECT_EQ(RunConsoleLine(0, "test.refusing"), 0);
    EXPECT_EQ(g_calls, 1);
}

namespace {
int RunsAnotherLine(const char*, void*) { return RunConsoleLine(0, "test.inner 42"); }
} // namespace

TEST_F(ConsoleTest, HandlerMayRunLinesAndRegisterHandlers) {
    KSLConsoleCallback outer("test.outer", RunsAnotherLine);
    KSLConsoleInt inner("test.inner");
    EXPECT_EQ(RunConsoleLine(0, "test.outer"), 1);
    EXPECT_EQ(inner.value, 42);
}

TEST_F(ConsoleTest, AssertionPrintsItsFixedText) {
    EngineAssertFailed(12, "world/uid_table.cpp");
    EXPECT_EQ(g_forwarded, ">>Assert<< line 12 in file world/uid_table.cpp\n");
}

TEST_F(ConsoleTest, ViewerMarkerRoutesTextToTheViewer) {
    ConsolePrint("#!stats!#frame 12\n");
    EXPECT_EQ(g_forwarded, "#!stats!#frame 12\n");  // no viewer: printed as any text
    EXPECT_TRUE(g_viewerName.empty());

    g_forwarded.clear();
    SetConsoleViewerHook(CaptureViewer);
    ConsolePrint("#!stats!#frame %d\n", 13);
    EXPECT_EQ(g_viewerName, "stats");
    EXPECT_EQ(g_viewerText, "frame 13\n");
    EXPECT_TRUE(g_forwarded.empty());
    ConsolePrint("plain #!stats!# text\n");
    EXPECT_EQ(g_forwarded, "plain #!stats!# text\n");
}

TEST(ConsoleOutput, ParsesViewerMarkers) {
    struct Case {
        const char* text;
        int found;
        const char* name;
        const char* body;
    } cases[] = {
        {"#!mem!#rest", 1, "mem", "rest"},
        {"#!mem!#", 1, "mem", ""},
        {"#!!#rest", 0, "", ""},
        {"#!unclosed", 0, "", ""},
        {"#mem!#x", 0, "", ""},
        {"#!aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!#x", 0, "", ""},  // 32 characters do not fit 32 bytes
        {"", 0, "", ""},
    };
    for (const Case& c : cases) {
        char name[32] = {};
        const char* body = nullptr;
        EXPECT_EQ(ParseViewerMarker(c.text, name, sizeof name, &body), c.found) << c.text;
        if (c.found) {
            EXPECT_STREQ(name, c.name);
            EXPECT_STREQ(body, c.body);
        }
    }
}

TEST_F(ConsoleTest, LogFileReceivesEveryLine) {
    // A name of this process's own: copies of the program may run at once.
    const std::string path = ::testing::TempDir() + "console_test_" + std::to_string(getpid()) + ".log";
    ASSERT_EQ(OpenConsoleLog(path.c_str()), 1);
    SetConsoleViewerHook(CaptureViewer);
    ConsolePrint("first %d\n", 1);
    ConsolePrintChannel(3, 0, "second");
    ConsolePrint("#!v!#third\n");
    const std::string longText(10000, 'L');
    ConsolePrint("%s\n", longText.c_str());
    CloseConsoleLog();
    ConsolePrint("after close\n");

    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string content;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    fclose(f);
    remove(path.c_str());
    EXPECT_EQ(content, "first 1\nsecond\n#!v!#third\n" + longText + "\n");
    EXPECT_EQ(OpenConsoleLog("/nonexistent-folder/x.log"), 0);
}

TEST_F(ConsoleTest, LongTextIsForwardedWhole) {
    const std::string longText(9000, 'z');
    ConsolePrint("%s", longText.c_str());
    EXPECT_EQ(g_forwarded, longText);
}

namespace {
std::atomic<int> g_threadLines{0};
std::atomic<int> g_badLines{0};
void CountForward(int, const char* text, int) {
    ++g_threadLines;
    if (std::string(text).rfind("worker line ", 0) != 0) ++g_badLines;
    ConsolePrint("nested print is not forwarded again\n");
}
} // namespace

TEST(ConsoleOutput, PrintsFromSeveralThreadsArriveWhole) {
    ConsoleForwardHook previous = SetConsoleForwardHook(CountForward);
    g_threadLines = 0;
    g_badLines = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) ConsolePrint("worker line %d %d\n", t, i);
        });
    for (std::thread& th : threads) th.join();
    SetConsoleForwardHook(previous);
    EXPECT_EQ(g_threadLines.load(), 200);
    EXPECT_EQ(g_badLines.load(), 0);
}

TEST(ConsoleOutput, DebugOutputFollowsItsSettings) {
    const bool saved[3] = {g_bDebugOutputSuppress, g_bDebugOutputVerbose, g_bDebugOutputPackMounted};
    struct Case {
        bool suppress, verbose, packMounted, enabled;
    } cases[] = {
        {false, false, false, true},
        {false, false, true, false},
        {false, true, true, true},
        {true, true, false, false},
        {true, false, false, false},
    };
    for (const Case& c : cases) {
        g_bDebugOutputSuppress = c.suppress;
        g_bDebugOutputVerbose = c.verbose;
        g_bDebugOutputPackMounted = c.packMounted;
        EXPECT_EQ(DebugOutputEnabled(), c.enabled) << c.suppress << c.verbose << c.packMounted;
    }
    g_bDebugOutputSuppress = saved[0];
    g_bDebugOutputVerbose = saved[1];
    g_bDebugOutputPackMounted = saved[2];
}
