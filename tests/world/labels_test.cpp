#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "world/game_map.h"
#include "world/labels.h"

namespace {

std::vector<std::string> s_calls;

TEST(LabelDisplayTypes, QuotedPairsFillTheTableAfterTheDefault) {
    const std::string one = "  \"door\", \"Door label\"\n";
    EXPECT_EQ(ParseLabelDisplayTypes(one.data(), one.size()), 2);
    EXPECT_STREQ(GetLabelDisplayType(1 << 24)->key, "door");
    EXPECT_STREQ(GetLabelDisplayName(1 << 24), "Door label");
    EXPECT_STREQ(GetLabelDisplayName(0x123), "<none>");  // top byte 0: the default entry
    EXPECT_STREQ(GetLabelDisplayType(0)->key, "");
    EXPECT_EQ(GetLabelDisplayType(2 << 24), nullptr);
    EXPECT_STREQ(GetLabelDisplayName(-5), "<none>");

    std::string many, longKey(100, 'k');
    for (int i = 0; i < 1100; ++i) many += "\"" + (i == 0 ? longKey : "k" + std::to_string(i)) + "\" \"v\"";
    many += "\"odd";  // an unfinished pair at the end is no entry
    EXPECT_EQ(ParseLabelDisplayTypes(many.data(), many.size()), 1024);
    EXPECT_EQ(std::string(GetLabelDisplayType(1 << 24)->key), std::string(63, 'k'));
}

TEST(LabelDisplayTypes, LabelTextsAndSignsSentToTheMovie) {
    const std::string types = "\"screen\" \"Screen\"";
    ParseLabelDisplayTypes(types.data(), types.size());
    SetLabelTable(nullptr);
    EXPECT_STREQ(GetLabelText(0), "");
    EXPECT_STREQ(GetLabelText(0x800001), "<none>");
    const std::vector<std::string> labels = {"zero", "Lab 2"};
    SetLabelTable(&labels);
    EXPECT_STREQ(GetLabelText(-1), "");
    EXPECT_STREQ(GetLabelText(0x000001), "<old>");
    EXPECT_STREQ(GetLabelText(0x800001), "Lab 2");
    EXPECT_STREQ(GetLabelText(0x800009), "<none>");

    s_calls.clear();  // a repeated run starts with none
    g_QueueMovieCall = [](void*, const char* f, const char* sig, const char* a, const char* b) {
        s_calls.push_back(std::string(f) + "(" + sig + "):" + a + "|" + b);
    };
    std::unique_ptr<QenMap> map(new QenMap);  // far too large for the stack
    map->SendSign((1 << 24) | 0x800001, nullptr);
    map->SendSign(-1, nullptr);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"SetSign(ss):Screen|Lab 2", "SetSign(ss):<none>|"}));
    g_QueueMovieCall = nullptr;
    SetLabelTable(nullptr);
    map->ClearContents();
}

}  // namespace
