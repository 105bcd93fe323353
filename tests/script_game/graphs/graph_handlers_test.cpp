#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "script/game/graphs/graph_debug.h"
#include "script/game/graphs/graph_handlers.h"
#include "world/graphs/graph_elements.h"
#include "tests/support/regression_inputs.h"
#include "world/map.h"

namespace {

// A map of area 0 with one light (uid 3002, white, intensity 2) and elements made by hand on arena
// blocks.
class GraphHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectArea(0);
        const int i = map->m_lights.count[0]++;
        map->m_lights.GrowToCount(0, 4);
        ZWLight* l = map->m_lights.At(0, i);
        l->uid = 3002;
        const float white[4] = {1, 1, 1, 2};
        std::memcpy(l->values5 + 8, white, sizeof white);
        UidTableAdd(kUidLight, 3002, i);
        savedClock = EngineClockCentis;
    }
    void TearDown() override {
        EngineClockCentis = savedClock;
        g_GSObjectRoutines = {};
        GSParamArenaReset();
        map->ClearContents();
    }
    GSElement Make(int kind, uint32_t uid = 1) {
        GSElement e = {};
        e.uid = uid;
        e.kind = int16_t(kind);
        e.paramSize = GSGetKindBlockSize(kind);
        e.params = GSParamArenaAlloc(e.paramSize);
        return e;
    }
    void SetInt(GSElement& e, int row, int field, int32_t v) { StoreLE32(e.params + GSParamOffset(row, field), uint32_t(v)); }
    void SetText(GSElement& e, int row, int field, const char* t) { std::strcpy(reinterpret_cast<char*>(e.params + GSParamOffset(row, field)), t); }
    void SetFloats(GSElement& e, int row, int field, const float* f, int n) { std::memcpy(e.params + GSParamOffset(row, field), f, size_t(n) * 4); }
    float Red() { return reinterpret_cast<const float*>(map->m_lights.At(0, 0)->values5 + 8)[0]; }
    std::unique_ptr<ZWMap> map;
    int32_t savedClock = 0;
};

TEST_F(GraphHandlers, LightFlickerSwitchesOnItsPeriod) {
    GSElement e = Make(kGSKindLightControl);
    SetInt(e, 85, 0, 3002);
    SetInt(e, 85, 1, 0);  // Flicker: Colour, balance, randomness, period
    const float dim[4] = {0.25f, 0.25f, 0.25f, 0};
    SetFloats(e, 524, 2, dim, 4);
    SetText(e, 524, 3, "0"), SetText(e, 524, 4, "0"), SetText(e, 524, 5, "0.5");
    const struct {
        int32_t centis;
        float red;
    } kSteps[] = {{1000, 0.25f}, {1020, 0.25f}, {1049, 0.25f}, {1050, 1.0f}, {1099, 1.0f}, {1100, 0.25f}, {1150, 1.0f}};
    for (const auto& s : kSteps) {
        map->m_lights.At(0, 0)->state = 0;
        EngineClockCentis = s.centis;
        const float before = Red();
        EXPECT_EQ(GSLightControl(&e, map.get()), 1);
        EXPECT_FLOAT_EQ(Red(), s.red) << s.centis;
        // A switch marks the light changed (state bit 0), so that its renderer light is read again.
        EXPECT_EQ(map->m_lights.At(0, 0)->state & 1u, before != s.red || s.centis == 1000 ? 1u : 0u) << s.centis;
    }
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(map->m_lights.At(0, 0)->values5 + 8)[3], 2.0f);
}

TEST_F(GraphHandlers, NeutralAnswersAndMissingOwners) {
    // Unresolved light: done, nothing changed; a sub-kind Light Control lacks: false.
    GSElement light = Make(kGSKindLightControl);
    SetInt(light, 85, 0, 999);
    EXPECT_EQ(GSLightControl(&light, map.get()), 1);
    SetInt(light, 85, 0, 3002);
    SetInt(light, 85, 1, 2);
    EXPECT_EQ(GSLightControl(&light, map.get()), 2);
    // Enable 0 switches the light off; an element without a block changes nothing.
    SetInt(light, 85, 1, 1);
    SetText(light, 525, 2, "0");
    EXPECT_EQ(GSLightControl(&light, map.get()), 1);
    EXPECT_TRUE(map->m_lights.At(0, 0)->state & 0x10u);
    GSElement bare = {};
    bare.kind = kGSKindLightControl;
    EXPECT_EQ(GSLightControl(&bare, map.get()), 1);
    // A Sound Control whose owner is not installed answers 2; installed, it gets its sub-kind's row.
    GSElement sound = Make(kGSKindSoundControl);
    SetInt(sound, 74, 0, 9);
    EXPECT_EQ(GSSoundControl(&sound, map.get()), 2);
    static int row = 0;
    g_GSObjectRoutines.soundCommand = [](int r, GSElement*, ZWMap*) { return row = r, 1; };
    EXPECT_EQ(GSSoundControl(&sound, map.get()), 1);
    EXPECT_EQ(row, 323);
    SetInt(sound, 74, 0, 14);
    EXPECT_EQ(GSSoundControl(&sound, map.get()), 1);
    EXPECT_EQ(row, 323);
    // An unresolved particle instance: a watch is false, a control done.
    GSElement watch = Make(kGSKindParticleWatch);
    SetInt(watch, 15, 0, 6001);
    EXPECT_EQ(GSParticleWatch(&watch, map.get()), 2);
    GSElement control = Make(76);
    SetInt(control, 76, 0, 6001);
    EXPECT_EQ(GSParticleControl(&control, map.get()), 1);
}

TEST(GraphDebugView, FormatsEveryKindOfParameter) {
    uint8_t v[128] = {};
    auto i32 = [&](int32_t x) { std::memset(v, 0, sizeof v), StoreLE32(v, uint32_t(x)); };
    auto f32 = [&](float a, float b, float c) {
        std::memset(v, 0, sizeof v);
        const float f[3] = {a, b, c};
        std::memcpy(v, f, sizeof f);
    };
    // The text up to the first NUL, and the whole formatted run with NULs shown as '|'.
    auto whole = [](const char* t) {
        std::string s;
        for (int n = 0; n < 3; t += std::strlen(t) + 1, ++n) s += (n ? "|" : "") + std::string(t);
        return s;
    };
    i32(12);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 3, 0), "<error>");
    i32(40);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 6, 2), "<error>");
    i32(3);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 3, 0), "Combat");
    i32(7);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 14, 69), "-");  // Operation 7: no name, not range-checked
    i32(6);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 9, 3), "Assign");
    i32(0);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 15, 85), "Flicker");
    i32(0x2A);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 46, 0), "Rect_2a");
    EXPECT_STREQ(GSFormatParam(v, nullptr, 2, 0), "(char 2a)");
    EXPECT_STREQ(GSFormatParam(v, nullptr, 41, 0), "(anim 43)");
    EXPECT_STREQ(GSFormatParam(v, nullptr, 29, 0), "-");
    f32(100, 200, 300);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 5, 11), "1.000");
    EXPECT_EQ(whole(GSFormatParam(v, nullptr, 5, 11)), "1.000|2.000|-3.000");
    EXPECT_EQ(whole(GSFormatParam(v, nullptr, 59, 80)), "NrStart: 100.00|NrEnd: 200.00|Mod: 300.00");
    EXPECT_STREQ(GSFormatParam(v, nullptr, 27, 85), "100.00 200.00 300.00");
    StoreLE32(v, 0xF731F842u), StoreLE32(v + 4, 0x55);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 5, 11), "From content 55");
    std::memset(v, 0, sizeof v);
    std::strcpy(reinterpret_cast<char*>(v), "g:3:door:vx:open");
    EXPECT_STREQ(GSDescribeParam(3, nullptr, 8, v), "open in door(3)");
    std::strcpy(reinterpret_cast<char*>(v), "f:x:door:check");
    EXPECT_STREQ(GSDescribeParam(3, nullptr, 8, v), "check() in door(-1)");
}

TEST(GraphDebugView, ValueReferences) {
    const struct {
        const char* text;
        int kind;
    } kCases[] = {{"12.5", 0}, {"-1", 0}, {".5", 0}, {"g:x:door:b:flag", 1}, {"g:2:door:vw:pos", 1},
                  {"g:2:door:q:pos", -1}, {"g:2:door", -1}, {"f:1:door:check", 2}, {"m:anything", 6},
                  {"a:1234", -1}, {"t:zz", -1}, {"v:name", -1}, {"", -1}, {"q:1", -1}};
    for (const auto& c : kCases) EXPECT_EQ(GSParseValueRef(c.text, std::strlen(c.text), nullptr, nullptr), c.kind) << c.text;
    GSValueRef r;
    ASSERT_EQ(GSParseValueRef("g:2:door:vw:pos", 15, nullptr, &r), 1);
    EXPECT_EQ(r.region, 2);
    EXPECT_STREQ(r.script, "door");
    EXPECT_EQ(r.variableType, 4);
    EXPECT_EQ(r.component, 3);
    EXPECT_STREQ(r.name, "pos");
}

TEST(GraphDebugView, DescriptionsStayInsideTheirText) {
    // A Note with four 127-character texts, single-shot, a root with no chain.
    GSElement note = {};
    note.uid = 0xAB;
    note.kind = kGSKindNote;
    note.flags = kGSSingleShot | kGSRoot;
    uint8_t block[512];
    std::memset(block, 'n', sizeof block);
    for (int i = 0; i < 4; ++i) block[128 * i + 127] = 0;
    note.params = block, note.paramSize = sizeof block;
    char text[kGSDescribeChars];
    std::memset(text, 0, sizeof text);
    std::strcpy(text, "prefix");
    GSDescribeElement(nullptr, text, sizeof text, &note);
    EXPECT_EQ(std::strlen(text), kGSDescribeChars - 1);
    EXPECT_EQ(std::string(text).rfind("prefix\t\t000000ab\tDesc: GS\t'Note' \tSingle-shot \tRoot node\tContracted", 0), 0u);
    // A Start element reached by a link and without a root.
    GSElement start = {};
    start.uid = 1;
    start.kind = kGSKindStart;
    char line[kGSDescribeChars] = {};
    GSDescribeElement(nullptr, line, sizeof line, &start);
    EXPECT_STREQ(line, "00000001\tDesc: GS\t'Start'  \t\t \t*** NO ROOT FOUND ***");
    // A kind above 130 has no name and no fields.
    start.kind = 300;
    line[0] = 0;
    GSDescribeElement(nullptr, line, sizeof line, &start);
    EXPECT_STREQ(line, "00000001\tDesc: GS\t'-'  \t\t \t*** NO ROOT FOUND ***");
}

TEST(GraphDebugView, ToggleSaysOnThenOff) {
    ConsoleCapture console;
    GSDebugToggle(nullptr, nullptr);
    GSDebugToggle(nullptr, nullptr);
    const std::string out = console.Take();
    EXPECT_NE(out.find("GSDebug On"), std::string::npos);
    EXPECT_GT(out.find("GSDebug Off"), out.find("GSDebug On"));
    EXPECT_EQ(GSDebugFlag & 1u, 0u);
}

}  // namespace
