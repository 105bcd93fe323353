#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_fixture.h"

namespace {

using ScriptMessages = ScriptFixture;

TEST_F(ScriptMessages, KeepsTheSixteenNewestAtOrBelowTheMessageLevel) {
    g_ScriptRunner.messageLevel = 1;
    ScriptLog(2, "dropped");
    ScriptLog(1, "two\nlines");
    EXPECT_EQ(Messages(), std::vector<std::string>{"two lines"});

    ScriptLogClear();
    for (int i = 1; i <= 17; ++i) ScriptLog(0, "m%d", i);
    std::vector<std::string> m = Messages();
    ASSERT_EQ(m.size(), 16u);
    EXPECT_EQ(m.front(), "m2");
    EXPECT_EQ(m.back(), "m17");

    ScriptLogClear();
    ScriptLog(0, "%s", std::string(300, 'x').c_str());
    EXPECT_EQ(Messages()[0].size(), size_t(kScriptLogTextSize - 1));

    g_ScriptRunner.messageLevel = -1;
    ScriptLogClear();
    ScriptLog(0, "hidden");
    EXPECT_TRUE(Messages().empty());
}

std::vector<ScriptTextCommand> s_drawn;
std::vector<std::string> s_texts;

TEST_F(ScriptMessages, DrawsTheTitleThenEachLineWithShadowAndLevelColour) {
    g_ScriptTextServices.drawText = [](const ScriptTextCommand& c) {
        s_drawn.push_back(c);
        s_texts.push_back(c.text);
    };
    g_ScriptTextServices.lineHeight = [] { return 20; };
    s_drawn.clear();
    s_texts.clear();
    g_ScriptRunner.enabled = 1;
    g_ScriptRunner.messageLevel = 3;
    ScriptLog(0, "error");
    ScriptLog(2, "output");
    g_ScriptRunner.messageLevel = 1;  // the level-2 line is kept but no longer shown
    ScriptLog(1, "warning");
    ScriptRunner::DrawLog(g_ScriptRunner);
    g_ScriptTextServices = {};

    ASSERT_EQ(s_drawn.size(), 5u);
    EXPECT_EQ(s_texts[0], "Lua Messages");
    EXPECT_EQ(s_drawn[0].x, 32.0f);
    EXPECT_EQ(s_drawn[0].y, 80.0f);
    EXPECT_EQ(s_drawn[0].sizeX, 128);
    EXPECT_EQ(s_drawn[0].flags, 0x38u);
    EXPECT_EQ(s_drawn[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(s_texts[1], "error");
    EXPECT_EQ(s_drawn[1].x, 33.0f);
    EXPECT_EQ(s_drawn[1].y, 91.0f);
    EXPECT_EQ(s_drawn[1].colour, 0xC0000000u);
    EXPECT_EQ(s_drawn[2].y, 90.0f);
    EXPECT_EQ(s_drawn[2].colour, 0xFFFF4040u);
    EXPECT_EQ(s_texts[4], "warning");
    EXPECT_EQ(s_drawn[4].y, 100.0f);
    EXPECT_EQ(s_drawn[4].colour, 0xFFFFFF40u);
}

}  // namespace
