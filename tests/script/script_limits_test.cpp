// The limits of one call into the scripts: instructions over every coroutine it resumes, the
// memory it holds and allocates, its time, and a stop asked of the game.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/core/stop_request.h"
#include "script_fixture.h"
#include "tests/support/regression_inputs.h"

namespace {

const std::string kInstructionLimit = "Exceeded instruction limit (100000) - check for infinite loops!";

std::string ScriptLimitsReproducer(const char* file) {
    std::vector<uint8_t> bytes = RegressionInput("script", file, 1);
    return std::string(bytes.begin(), bytes.end());
}

class ScriptLimits : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        MakeMap(1);
        RegionTable(0);
        // Each test of another limit is kept from the time limit, whatever the machine's load.
        g_fScriptTimeLimit.value = 600.0f;
    }
    void TearDown() override {
        g_fScriptTimeLimit.value = kScriptTimeLimitSeconds;
        GameStopSignal.store(0);
        ScriptFixture::TearDown();
    }
    // Loads text as region 0's script "Limited" (its body runs once). Its record is current, so
    // an error marks it failed.
    ZWScriptRecord* Load(const std::string& text) {
        ScriptLogClear();
        MasterThread().ResetRegionTable(0);
        ZWScriptRecord* record = AddScript("Limited", 0, text);
        g_ScriptRunner.currentScript = record;
        EXPECT_EQ(MasterThread().LoadScript(0, "Limited", text.c_str(), record), 1);
        g_ScriptRunner.currentScript = nullptr;
        return record;
    }
    bool Logged(const std::string& text) {
        for (const std::string& m : Messages())
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(ScriptLimits, CoroutinesRunOnTheCallsInstructionBudget) {
    const struct {
        const char* what;
        std::string text;
        const char* never;  // what the script prints only when it was not stopped
    } cases[] = {
        {"a tree of short coroutines", ScriptLimitsReproducer("script-coroutine-tree.bin"), "coroutine tree done"},
        {"a tree catching the errors", ScriptLimitsReproducer("script-coroutine-tree-caught.bin"), "coroutines "},
        {"a tree of wrapped coroutines",
         "local function f(d) if d > 0 then for i = 1, 10 do coroutine.wrap(f)(d - 1) end end end f(8) "
         "Debug.Message('wrapped tree done')",
         "wrapped tree done"},
        {"one coroutine resumed after every yield",
         "local co = coroutine.wrap(function() while true do coroutine.yield() end end) "
         "for i = 1, 1000000 do co() end Debug.Message('yields done')",
         "yields done"},
        {"a coroutine resuming itself",
         "coroutine.wrap(function() local me = coroutine.running() "
         "for i = 1, 1000000 do coroutine.resume(me) end end)() Debug.Message('self done')",
         "self done"},
    };
    for (const auto& c : cases) {
        ZWScriptRecord* record = Load(c.text);
        const std::string last = LastMessage(0);
        ASSERT_GE(last.size(), kInstructionLimit.size()) << c.what << ": " << last;
        EXPECT_EQ(last.substr(last.size() - kInstructionLimit.size()), kInstructionLimit) << c.what;
        EXPECT_EQ(last.rfind("Run error: [string \"Limited->(0)\"]:", 0), 0u) << c.what << ": " << last;
        EXPECT_FALSE(Logged(c.never)) << c.what;
        EXPECT_EQ(ScriptFlags(*record), kScriptFailed) << c.what;
    }
}

TEST_F(ScriptLimits, ShortCoroutinesAreChargedWhatTheyRan) {
    // About 620 instructions a coroutine, each under the hook's window: 100 fit the budget, 200 do not.
    const std::string body = "nDone = 0 for k = 1, N do coroutine.resume(coroutine.create(function() "
                             "for i = 1, 600 do end nDone = nDone + 1 end)) end";
    Load("N = 100 " + body);
    EXPECT_TRUE(Messages(0).empty()) << LastMessage(0);
    EXPECT_EQ(IntVar(0, "Limited", "nDone"), 100);
    Load("N = 200 " + body);
    EXPECT_NE(LastMessage(0).find(kInstructionLimit), std::string::npos) << LastMessage(0);
    const int done = IntVar(0, "Limited", "nDone");
    EXPECT_GE(done, 150) << "charged more than the coroutines ran";
    EXPECT_LE(done, 165) << "ran past the budget";
}

TEST_F(ScriptLimits, MemoryPastTheLimitsIsRefusedWithAMessage) {
    const std::string held = "Memory alloc error: Exceeded memory limit (32 MB held)";
    const std::string allocated = "Exceeded memory limit (256 MB allocated in one call)";
    // A 1 MB string, then new strings of it: what each makes is garbage at once.
    const std::string churn = "local s = 'x' for i = 1, 20 do s = s .. s end ";
    const struct {
        const char* what;
        std::string text;
        std::string message;
        const char* never;
    } cases[] = {
        {"a 16 MB string concatenated with itself", ScriptLimitsReproducer("script-concat-16mb.bin"), held, "concats done"},
        {"a 16 MB string appended to", ScriptLimitsReproducer("script-concat-16mb-appended.bin"), held, "done"},
        {"new strings made again and again", churn + "for i = 1, 1000 do local t = s .. i end Debug.Message('made')",
         "Memory alloc error: " + allocated, "made"},
        {"the memory error caught", churn + "for i = 1, 1000 do pcall(function() local t = s .. i end) end "
                                    "Debug.Message('caught')",
         allocated, "caught"},
    };
    for (const auto& c : cases) {
        ZWScriptRecord* record = Load(c.text);
        EXPECT_NE(LastMessage(0).find(c.message), std::string::npos) << c.what << ": " << LastMessage(0);
        EXPECT_FALSE(Logged(c.never)) << c.what;
        EXPECT_EQ(ScriptFlags(*record), kScriptFailed) << c.what;
        // The next call has a budget of its own.
        LuaManager::CollectAllGarbage();
        Load(churn + "nLength = #s");
        EXPECT_TRUE(Messages(0).empty()) << c.what << ": " << LastMessage(0);
        EXPECT_EQ(IntVar(0, "Limited", "nLength"), 1 << 20) << c.what;
    }
}

TEST_F(ScriptLimits, ACallPastItsTimeLimitStops) {
    // A limit no call can keep: each stops at its first look at the clock, whatever the machine's speed.
    g_fScriptTimeLimit.value = 1e-9f;
    const std::string limit = "Exceeded time limit (1e-09 s) - check for long loops!";
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"a loop, at the count hook", "for i = 1, 50000 do end Debug.Message('looped')"},
        {"a few large blocks, at the allocator", "local s = 'x' for i = 1, 17 do s = s .. s end Debug.Message('grown')"},
        {"a loop in a coroutine", "coroutine.wrap(function() for i = 1, 50000 do end end)() Debug.Message('looped')"},
    };
    for (const auto& c : cases) {
        ZWScriptRecord* record = Load(c.text);
        EXPECT_EQ(LastMessage(0).rfind("Run error: ", 0), 0u) << c.what << ": " << LastMessage(0);
        EXPECT_NE(LastMessage(0).find(limit), std::string::npos) << c.what << ": " << LastMessage(0);
        EXPECT_EQ(Messages(2).size(), 0u) << c.what;
        EXPECT_EQ(ScriptFlags(*record), kScriptFailed) << c.what;
    }
    // A call too short to look at the clock runs.
    Load("nSum = 0 for i = 1, 10 do nSum = nSum + i end");
    EXPECT_TRUE(Messages(0).empty()) << LastMessage(0);
    EXPECT_EQ(IntVar(0, "Limited", "nSum"), 55);
}

TEST_F(ScriptLimits, AStopAskedOfTheGameEndsARunningScript) {
    GameStopSignal.store(SIGTERM);
    ZWScriptRecord* record = Load("while true do end");
    EXPECT_EQ(LastMessage(0), "Run error: [string \"Limited->(0)\"]:1: Stopped: the game is ending");
    EXPECT_EQ(ScriptFlags(*record), kScriptFailed);
    // Short calls (an unload handler) still run to their end.
    Load("nSum = 0 for i = 1, 10 do nSum = nSum + i end");
    EXPECT_TRUE(Messages(0).empty()) << LastMessage(0);
    EXPECT_EQ(IntVar(0, "Limited", "nSum"), 55);
}

}  // namespace
