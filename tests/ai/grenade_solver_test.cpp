// The throw planner: the slowest speed with an arc, throws that land on their aim point under a ceiling, and aims
// that are not finite or out of reach refused after a bounded search.
#include "ai/grenade_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Where the arc is after t seconds (game units: gravity pulls towards +z).
Vec3 ArcAt(const Vec3& s, const Vec4& v, float t) {
    return MakeVec3(s.x + v.x * t, s.y + v.y * t, s.z + v.z * t + 0.5f * 980.0f * t * t);
}

// A room whose ceiling base lies at the height given by user (the whole floor plane).
bool Room(const Vec3&, float& base, void* user) {
    base = *static_cast<float*>(user);
    return true;
}
bool NoRect(const Vec3&, float&, void*) { return false; }

}  // namespace

TEST(GrenadeSolver, AThousandUnitThrowGoesAtAThousandUnitsASecond) {
    GrenadeAim a = {};
    ASSERT_GE(SolveGrenadeAim(MakeVec3(1000, 0, 0), MakeVec3(0, 0, 0), a), 1);
    EXPECT_FLOAT_EQ(a.speed, 1000.0f);
    EXPECT_EQ(a.tries, 5) << "600 to 900 units/s have no arc";
    for (int j = 0; j < 2; ++j) {
        const Vec3 land = ArcAt(MakeVec3(0, 0, 0), a.velocity[j], a.time[j]);
        EXPECT_NEAR(land.x, 1000.0f, 0.5f) << j;
        EXPECT_NEAR(land.z, 0.0f, 0.5f) << j;
        EXPECT_NEAR(std::sqrt(a.velocity[j].x * a.velocity[j].x + a.velocity[j].z * a.velocity[j].z), 1000.0f, 0.5f);
    }
}

// Throws from a grip 150 above the floor under a 900-high ceiling: each lands on its target (the aim is the
// target itself), and the one over a low wall passes above the wall's top.
TEST(GrenadeSolver, ThrowsLandOnTheirTargetsUnderTheCeiling) {
    const struct {
        const char* name;
        Vec3 target;
        float wallX, wallTop;  // wallTop 0: no wall
        bool flatOnly;
    } cases[] = {
        {"flat", MakeVec3(800, 0, 0), 0, 0, false},
        {"up a stair", MakeVec3(700, 300, -200), 0, 0, false},
        {"over a low wall", MakeVec3(1000, 0, 0), 500, -100, false},
        {"flat arc only", MakeVec3(900, 0, 0), 0, 0, true},
    };
    float ceiling = -900.0f;
    const Vec3 grip = MakeVec3(0, 0, -150);
    for (const auto& c : cases) {
        GrenadeThrow t = {};
        ASSERT_TRUE(SolveGrenadeThrow(grip, c.target, t, c.flatOnly, Room, &ceiling)) << c.name;
        EXPECT_FLOAT_EQ(t.aim.z, c.target.z) << c.name;
        if (c.flatOnly) { EXPECT_EQ(t.index, 0) << c.name; }
        const Vec3 land = ArcAt(grip, t.velocity, t.time);
        EXPECT_LT(Vec3Length(Vec3Sub(land, c.target)), 1.0f) << c.name;
        if (c.wallTop < 0) {
            const float tw = (c.wallX - grip.x) / t.velocity.x;
            EXPECT_LT(ArcAt(grip, t.velocity, tw).z, c.wallTop) << c.name << ": clears the wall";
        }
    }
    // A low ceiling: the aim comes down 25 at a time until an arc passes under it; one that no arc passes: the
    // planner gives up past 800.
    ceiling = -100.0f;
    GrenadeThrow t = {};
    ASSERT_TRUE(SolveGrenadeThrow(grip, MakeVec3(800, 0, 0), t, false, Room, &ceiling));
    EXPECT_GT(t.aim.z, 0.0f);
    EXPECT_LE(t.aim.z, 825.0f);
    EXPECT_FLOAT_EQ(std::fmod(t.aim.z, 25.0f), 0.0f);
    EXPECT_LT(Vec3Length(Vec3Sub(ArcAt(grip, t.velocity, t.time), MakeVec3(800, 0, t.aim.z))), 1.0f);
    ceiling = 5000.0f;
    EXPECT_FALSE(SolveGrenadeThrow(grip, MakeVec3(800, 0, 0), t, false, Room, &ceiling));
    EXPECT_FLOAT_EQ(t.aim.z, 825.0f);
    EXPECT_FALSE(SolveGrenadeThrow(grip, MakeVec3(800, 0, 0), t, false, NoRect, nullptr)) << "no rectangle";
}

// Not-finite and unreachable aims end within the capped search (speeds counted, not timed).
TEST(GrenadeSolver, AimsNotFiniteOrOutOfReachAreRefusedWithinTheCap) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const int cap = int(kGrenadeMaxThrowSpeed / 100.0f) - 5;
    const struct {
        const char* name;
        Vec3 aim;
        int maxTries;
    } cases[] = {
        {"NaN", MakeVec3(nan, 0, 0), 0},
        {"infinite", MakeVec3(0, inf, 0), 0},
        {"far beyond the fastest throw", MakeVec3(1e7f, 0, 0), cap},
        {"straight up out of reach", MakeVec3(0, 0, -1e6f), cap},
    };
    for (const auto& c : cases) {
        GrenadeAim a = {};
        EXPECT_EQ(SolveGrenadeAim(c.aim, MakeVec3(0, 0, 0), a), 0) << c.name;
        EXPECT_LE(a.tries, c.maxTries) << c.name;
        float ceiling = -900.0f;
        GrenadeThrow t = {};
        EXPECT_FALSE(SolveGrenadeThrow(MakeVec3(0, 0, 0), c.aim, t, false, Room, &ceiling)) << c.name;
    }
}
