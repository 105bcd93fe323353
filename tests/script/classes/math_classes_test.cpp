#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/core/random.h"
#include "../script_fixture.h"

namespace {

using MathClasses = ScriptFixture;

std::string Text(float f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", double(f));
    return text;
}

TEST_F(MathClasses, MathWorksInDegreesWithTheSharedGenerator) {
    const struct {
        const char* expression;
        const char* text;
    } cases[] = {
        {"Math.ATan2(1, 0)", "90"},          {"Math.ATan2(0, -1)", "180"},   {"Math.Sin(30)", "0.5"},
        {"Math.Cos(60)", "0.5"},             {"Math.Tan(45)", "1"},          {"Math.ASin(1)", "90"},
        {"Math.ACos(0)", "90"},              {"Math.ATan(1)", "45"},         {"Math.Sqrt(16)", "4"},
        {"Math.Sqrt(-1) ~= Math.Sqrt(-1)", "true"},                          {"Math.Interpolate(0, 10, 1.5)", "10"},
        {"Math.Interpolate(0, 10)", "0"},     {"Math.Interpolate(0, 10, 0.25)", "2.5"},
        {"Math.RandomRange(3, 3)", "3"},
    };
    for (const auto& c : cases) {
        Run(std::string("r = ") + c.expression);
        EXPECT_EQ(Global("r"), c.text) << c.expression;
    }
    // The state whose next step has low 16 bits 0xFFFF gives the largest value, 32767/32768.
    uint32_t state = 0;
    while ((RandomStep(state) & 0xFFFFu) != 0xFFFFu) ++state;
    RandomState = state;
    Run("r = Math.Random() < 1 and Math.Random() >= 0");
    EXPECT_EQ(Global("r"), "true");
    RandomState = state;
    Run("r = Math.RandomRange(5, 2)");
    EXPECT_EQ(Global("r"), Text(2.0f + 3.0f * 32767.0f / 32768.0f));
}

TEST_F(MathClasses, VectorsComputeAndCarryTheirMetamethods) {
    const struct {
        const char* expression;
        const char* text;
    } cases[] = {
        {"tostring(Vector.Set(1, 2.5, 1/3))", "( 1, 2.5, 0.33333 )"},
        {"Vector.ToString({1, 2, 3})", "( 1, 2, 3 )"},
        {"tostring(Vector.Set(1, 2, 3) * 2)", "( 2, 4, 6 )"},
        {"Vector.Set(1, 2, 3) * Vector.Set(4, 5, 6)", "32"},
        {"tostring(Vector.Set(1, 2, 3) * 'x')", "nil"},
        {"2 * Vector.Set(1, 2, 3)", "0"},
        {"tostring(Vector.Set(1, 0, 0) ^ Vector.Set(0, 1, 0))", "( 0, 0, 1 )"},
        {"tostring(-Vector.Set(0, 1, -2))", "( -0, -1, 2 )"},
        {"tostring(Vector.Set(1, 2, 3) + {1, 1, 1} - Vector.Set(0, 0, 4))", "( 2, 3, 0 )"},
        {"Vector.Set(0, 0, 0) == -Vector.Set(0, 0, 0)", "true"},
        {"Vector.Equals({0/0, 0, 0}, {0/0, 0, 0})", "false"},
        {"Vector.Set(3, 4, 0):Magnitude()", "5"},
        {"Vector.MagnitudeSquared({3, 4, 0})", "25"},
        {"Vector.Dot({1, 2, 3}, {1, 1, 1})", "6"},
        {"Vector.Distance({1, 1, 1}, {1, 1, 1})", "0"},
        {"Vector.Distance({0, 0, 0}, {0, 3, 4})", "5"},
        {"(function(v) return v[1] ~= v[1] and v[3] ~= v[3] end)(Vector.Direction({1, 1, 1}, {1, 1, 1}))", "true"},
        {"(function(v) return v[2] ~= v[2] end)(Vector.Normalise({0, 0, 0}))", "true"},
        {"tostring(Vector.Normalise({0, 0, 2}))", "( 0, 0, 1 )"},
        {"tostring(Vector.Scale({1, 2, 3}, 2))", "( 2, 4, 6 )"},
        {"tostring(Vector.Interpolate({0, 0, 0}, {10, 10, 10}, 2))", "( 10, 10, 10 )"},
        {"tostring(Vector.RotateByVector({1, 0, 0}, {0, 0, 1}, 90))", "( -4.3711e-08, -1, 0 )"},
        {"tostring(select(1, Vector.OrientationX(90)))", "( 1, 0, -0 )"},
        {"tostring(select(2, Vector.OrientationX(90)))", "( 0, -4.3711e-08, 1 )"},
        {"tostring(select(1, Vector.OrientationY(90)))", "( -4.3711e-08, 0, -1 )"},
        {"tostring(select(2, Vector.OrientationY(0)))", "( 0, 1, -0 )"},
        {"tostring(select(1, Vector.OrientationZ(90)))", "( -4.3711e-08, -1, -0 )"},
        {"tostring(select(2, Vector.OrientationZ(90)))", "( 1, -4.3711e-08, -0 )"},
    };
    for (const auto& c : cases) {
        ScriptLogClear();
        Run(std::string("r = ") + c.expression);
        EXPECT_EQ(Global("r"), c.text) << c.expression;
    }
    // The number on the left is not a vector: it reads as the zero vector, with the mismatch.
    ScriptLogClear();
    Run("r = 2 * Vector.Set(1, 2, 3)");
    EXPECT_EQ(LastMessage(1), "-1->[] Vector_Mult: arg 0 mismatch expected vector got number");
}

}  // namespace
