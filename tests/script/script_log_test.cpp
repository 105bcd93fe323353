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

TEST_F(ScriptMessages, DrawsTheTitleThenEachLineWithShadowAndLevelColour) {
    g_ScriptRunner.enabled = 1;
    g_ScriptRunner.messageLevel = 3;
    ScriptLog(0, "error");
    ScriptLog(2, "output");
    g_ScriptRunner.messageLevel = 1;  // the level-2 line is kept but no longer shown
    ScriptLog(1, "warning");
    const std::vector<ScriptTextCommand> drawn = ScriptLogTextCommands(g_ScriptRunner.messageLevel, 20);

    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_STREQ(drawn[0].text, "Lua Messages");
    EXPECT_EQ(drawn[0].x, 32.0f);
    EXPECT_EQ(drawn[0].y, 80.0f);
    EXPECT_EQ(drawn[0].sizeX, 128);
    EXPECT_EQ(drawn[0].flags, 0x38u);
    EXPECT_EQ(drawn[0].colour, 0xFFFFFFFFu);
    EXPECT_STREQ(drawn[1].text, "error");
    EXPECT_EQ(drawn[1].x, 33.0f);
    EXPECT_EQ(drawn[1].y, 91.0f);
    EXPECT_EQ(drawn[1].colour, 0xC0000000u);
    EXPECT_EQ(drawn[2].y, 90.0f);
    EXPECT_EQ(drawn[2].colour, 0xFFFF4040u);
    EXPECT_STREQ(drawn[4].text, "warning");
    EXPECT_EQ(drawn[4].y, 100.0f);
    EXPECT_EQ(drawn[4].colour, 0xFFFFFF40u);
}

}  // namespace
