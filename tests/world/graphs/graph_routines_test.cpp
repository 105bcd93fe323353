#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "app/core/random.h"
#include "world/graphs/graph_routines.h"

namespace {

TEST(GraphRoutines, ComparisonOperators) {
    const struct {
        int op;
        float a, b;
        bool result;
    } kCases[] = {{0, 1, 1, true}, {0, 1, 2, false}, {1, 1, 2, true},  {1, 2, 2, false}, {2, 2, 2, true},
                  {2, 3, 2, false}, {3, 2, 2, true}, {3, 1, 2, false}, {4, 1, 2, true},  {4, 2, 2, false},
                  {5, 3, 2, true},  {5, 2, 2, false}, {6, 1, 1, false}, {-1, 1, 1, false}, {99, 0, 0, false}};
    for (const auto& c : kCases) EXPECT_EQ(EvaluateComparison(c.op, c.a, c.b), c.result) << c.op << " " << c.a << " " << c.b;
}

TEST(GraphRoutines, RandomAngleRanges) {
    EXPECT_EQ(RandomAngleFromRange(360.0f), 360.0f);
    EXPECT_EQ(RandomAngleFromRange(-45.0f), -45.0f);
    // 350,010,000: from 350 up to 10 past the turn.
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 2000; ++i) {
        const float a = RandomAngleFromRange(350010000.0f);
        lo = std::min(lo, a), hi = std::max(hi, a);
    }
    EXPECT_GE(lo, 350.0f);
    EXPECT_LT(hi, 370.0f);
    EXPECT_GT(hi - lo, 15.0f);  // spread over the range, not one value
}

TEST(GraphRoutines, EulerAxes) {
    const struct {
        float d, e;
        float fx, fy, fz;
    } kCases[] = {{0, 0, 1, 0, 0}, {90, 0, 0, 1, 0}, {0, 90, 0, 0, -1}, {180, 0, -1, 0, 0}};
    for (const auto& c : kCases) {
        Vec3 f, s;
        EulerDegreesToAxes(&f, &s, c.d, c.e, nullptr);
        EXPECT_NEAR(f.x, c.fx, 1e-5f) << c.d << " " << c.e;
        EXPECT_NEAR(f.y, c.fy, 1e-5f);
        EXPECT_NEAR(f.z, c.fz, 1e-5f);
        EXPECT_NEAR(f.x * s.x + f.y * s.y + f.z * s.z, 0.0f, 1e-5f);  // side stays perpendicular
    }
    // A twist of 90 turns the side about forward (+X): +Y becomes +Z or -Z, length kept.
    Vec3 f, s;
    const float twist = 90.0f;
    EulerDegreesToAxes(&f, &s, 0, 0, &twist);
    EXPECT_NEAR(std::fabs(s.z), 1.0f, 1e-5f);
    EXPECT_NEAR(s.y, 0.0f, 1e-5f);
}

TEST(GraphRoutines, FlickerStepAlternatesOnItsPeriod) {
    float light[4] = {1, 1, 1, 5};
    const float flicker[4] = {0.2f, 0.1f, 0.0f, 1};
    const float saved[4] = {1, 1, 1, 5};
    uint32_t toggle = 0;
    float next = 10.0f;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(LightFlickerStep(light, flicker, &toggle, &next, saved, 1, 0.0f, 0.0f, 0.5f), 1);
        EXPECT_FLOAT_EQ(light[0], i % 2 == 0 ? 0.2f : 1.0f) << i;
        EXPECT_FLOAT_EQ(light[3], 5.0f);  // mask 1 leaves the intensity
        EXPECT_FLOAT_EQ(next, 10.0f + 0.5f * float(i + 1));
    }
    // Balance 0.5 shortens the flicker colour's phase; randomness 1 scales the period by r in [0, 1).
    toggle = 0, next = 0.0f;
    LightFlickerStep(light, flicker, &toggle, &next, saved, 2, 0.5f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(next, 0.5f);
    EXPECT_FLOAT_EQ(light[3], 1.0f);
    LightFlickerStep(light, flicker, &toggle, &next, saved, 2, 0.5f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(next, 1.5f);
    next = 0.0f;
    LightFlickerStep(light, flicker, &toggle, &next, saved, 1, 0.0f, 1.0f, 1.0f);
    EXPECT_GE(next, 0.0f);
    EXPECT_LT(next, 1.0f);
}

float Seven(const char* ref, void*) { return std::strcmp(ref, "g:x:door:i:open") == 0 ? 7.0f : -1.0f; }

TEST(GraphRoutines, DebugTextExpansionIsBounded) {
    char out[64];
    GSExpandDebugText("open &<g:x:door:i:open> now", 27, out, sizeof out, Seven, nullptr);
    EXPECT_STREQ(out, "open 7.000 now");
    // An unterminated text read no further than its size; a reference without its '>'.
    const char raw[8] = {'a', '&', '<', 'q', 'q', 'q', 'q', 'q'};
    GSExpandDebugText(raw, sizeof raw, out, sizeof out, Seven, nullptr);
    EXPECT_STREQ(out, "a-1.000");
    // A full buffer cuts the text.
    std::string many;
    for (int i = 0; i < 40; ++i) many += "&<x>";
    char small[16];
    EXPECT_EQ(GSExpandDebugText(many.c_str(), many.size(), small, sizeof small, Seven, nullptr), 15u);
    EXPECT_EQ(std::strlen(small), 15u);
}

}  // namespace
