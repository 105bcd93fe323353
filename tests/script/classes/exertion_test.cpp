#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/input.h"
#include "../script_fixture.h"
#include "script/classes/exertion.h"

namespace {

class ExertionClass : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ResetExertionState(g_ExertionState);
    }
    std::string Eval(const char* expression) {
        Run(std::string("r = ") + expression);
        return Global("r");
    }
};

TEST_F(ExertionClass, SettersClampAndRefuseValuesThatAreNotFinite) {
    Run("Exertion.SetPressRelease(0.2, 0.6)");
    EXPECT_EQ(Eval("Exertion.GetPressRelease()"), "0.6");
    EXPECT_EQ(Eval("select(2, Exertion.GetPressRelease())"), "0.6");
    Run("Exertion.SetPressRelease(1.5, -1)");
    EXPECT_EQ(g_ExertionState.pressThreshold, 1.0f);
    EXPECT_EQ(g_ExertionState.releaseThreshold, 0.0f);
    Run("Exertion.SetExertion(2)");
    EXPECT_EQ(g_ExertionState.scriptedExertion, 1.0f);
    g_ExertionState.smoothedExertion = 0.25f;
    EXPECT_EQ(Eval("Exertion.GetExertion()"), "0.25");
    Run("Exertion.SetScripted(true)");
    EXPECT_EQ(Eval("Exertion.GetExertion()"), "1");
    EXPECT_EQ(Eval("Exertion.GetActualExertion()"), "0.25");
    EXPECT_EQ(Eval("Exertion.IsScripted()"), "true");
    Run("Exertion.SetGracePeriod(-3)");
    EXPECT_EQ(Eval("Exertion.GetGracePeriod()"), "0");
    Run("Exertion.SetDrainReward(-1, 0.5)");
    EXPECT_EQ(Eval("select(2, Exertion.GetDrainReward())"), "0.5");
    EXPECT_EQ(g_ExertionState.drain, 0.0f);

    // A division by zero or a NaN is not stored.
    Run("Exertion.SetExertion(0/0) Exertion.SetGracePeriod(1/0) Exertion.SetPressRelease(0/0, 0.5) "
        "Exertion.SetDrainReward(1, 1/0)");
    EXPECT_EQ(g_ExertionState.scriptedExertion, 1.0f);
    EXPECT_EQ(g_ExertionState.gracePeriod, 0.0f);
    EXPECT_EQ(g_ExertionState.pressThreshold, 1.0f);
    EXPECT_EQ(g_ExertionState.reward, 0.5f);
}

TEST_F(ExertionClass, SwitchingScriptedOffResetsTheModelButKeepsItsTuning) {
    g_ExertionState.rawExertion = g_ExertionState.smoothedExertion = 0.5f;
    g_ExertionState.history[3] = 1;
    g_ExertionState.strokeState = 8;
    g_ExertionState.drain = 0.01f;
    g_ExertionState.reward = 0.4f;
    Run("Exertion.SetScripted(false) Exertion.SetScripted(false)");
    ExertionState expected;
    ResetExertionState(expected);
    expected.drain = 0.01f;
    expected.reward = 0.4f;
    EXPECT_EQ(std::memcmp(&expected, &g_ExertionState, sizeof expected), 0);
}

TEST(Exertion, StrokesBuildExertionAndItDrainsOnceTheyStop) {
    ExertionState s;
    ResetExertionState(s);
    const int32_t key = 0x39;  // the space bar's code
    s.inputSource = SourceForKey(key);
    auto step = [&](bool down) {
        KeyboardState[key] = down ? 0x80 : 0;
        UpdateExertion(s, 1.0f);
    };
    step(true);  // leaves idle: waits for a press
    EXPECT_EQ(s.strokeState, 2);
    EXPECT_EQ(s.rawExertion, 0.0f);
    // Every press and every release is a stroke; each earns the reward times the rhythm so far.
    for (int i = 0; i < 20; ++i) {
        float before = s.smoothedExertion;
        step(i % 2 == 0);
        EXPECT_LE(s.smoothedExertion - before, 1.0f / 60.0f + 1e-6f) << i;
        EXPECT_LE(s.smoothedExertion, s.rawExertion) << i;
    }
    EXPECT_NEAR(s.rhythm, 1.0f, 1e-6f);
    EXPECT_EQ(s.rawExertion, 1.0f);
    for (int i = 0; i < 60; ++i) step(false);
    EXPECT_EQ(s.rawExertion, 0.0f);
    EXPECT_EQ(s.smoothedExertion, 0.0f);
    EXPECT_EQ(s.strokeState, 0);
    EXPECT_EQ(s.rhythm, 0.0f);
    KeyboardState[key] = 0;
}

TEST_F(ExertionClass, DebugPrintsTextAsWrittenAndSetsTheMessageLevel) {
    Run("Debug.SetMessageLevel(7)");
    EXPECT_EQ(g_ScriptRunner.messageLevel, 3);
    Run("Debug.Message('100% done %s %d')");
    EXPECT_EQ(LastMessage(2), "100% done %s %d");
    Run("Debug.SetMessageLevel(-1)");
    ScriptLogClear();
    Run("Debug.Message('hidden') error('also hidden')");
    EXPECT_TRUE(Messages().empty());
    g_ScriptRunner.messageLevel = 1;
    Run("Debug.Message('output is level 2')");
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
