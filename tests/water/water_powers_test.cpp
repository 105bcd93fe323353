// The water powers without a world: the charge cycle, energy and colours; the pushes and the pull; the shapes,
// the sphere layout, the thrown bodies and the target rule; the effects and cues on recording stand-ins; the
// script toggle and the editor messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/engine_frame.h"
#include "render/shader/vertex_format.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "physics/water/water_forces.h"
#include "player/player_record.h"
#include "player/player_state_machine.h"
#include "water/water_items.h"
#include "water/water_power_game.h"
#include "water/water_powers.h"
#include "water/screen_water_effects.h"
#include "tests/support/regression_inputs.h"

namespace {

// A power-1 record: reach 600 / 800, pushes 40 / 80, charge 1 s, overload 1.5 s, fire 0.1, shot 0.2, drains 0.5 s
// (overload) and 0.8 s, timers 0.6 (overload) and 0.8 (full charge).
void ShotRecord(WaterPowerSettings& s) {
    s = {};
    s.Set(0, 600), s.Set(4, 800), s.Set(8, 40), s.Set(12, 80), s.Set(16, 1.0f), s.Set(20, 1.5f);
    s.Set(24, 0.1f), s.Set(28, 0.2f), s.Set(32, 0.5f), s.Set(36, 0.8f), s.Set(112, 0.6f), s.Set(116, 0.8f);
    s.Set(80, 150), s.Set(88, 400), s.Set(96, 600);
    s.SetInt(64, 2), s.SetInt(68, 1);
}

struct Powers {
    WaterPowerSystem p;
    WaterPowerFrame f;
    Powers() {
        g_WaterPowerEffects = {};
        g_WaterPowerCues = {};
        g_WaterPowerCharacters = {};
        ShotRecord(p.settings[1]);
        p.settings[3] = p.settings[1];
        p.settings[0].Set(112, 0.5f), p.settings[0].Set(116, 1.0f);
        p.SetWaterPowerTarget(1);
        f.playerPosition = MakeVec3(0, 0, 0);
        f.eye = MakeVec3(-100, 0, -150);
        f.lookAt = MakeVec3(0, 0, -150);
        f.raised = 1;
    }
    int32_t* R() { return p.ownRequests; }
    void Frame(float dt = 0.1f) { p.Step(f, dt); }
};

// --- The charge cycle -----------------------------------------------------------------------------------------

enum Expect { kIdle, kCharging, kOverloading, kFiring };
struct Input {
    float trigger;
    int fire, overload, hold;
};

Expect StateOf(const WaterPowerSystem& p) {
    if (p.firing_) return kFiring;
    if (p.overload_ > 0.0f) return kOverloading;
    if (p.charge_ > 0.0f) return kCharging;
    return kIdle;
}

TEST(WaterPowerCharge, SequencesPerPower) {
    struct Row {
        const char* name;
        int power;
        float energy;
        int candidate;
        std::vector<Input> frames;  // 0.1 s each
        Expect state;
        float chargeAtFire, shotTimer, energyAfter;  // -1: not checked
        int backfires;
    };
    const Input hold{1, 0, 0, 0}, release{0, 1, 0, 0}, overloadRelease{0, 1, 1, 0}, up{0, 0, 0, 0};
    const std::vector<Row> rows = {
        {"release below a full charge", 1, 1.0f, 0, {hold, hold, hold, hold, release}, kFiring, 0.4f, 0.32f, 0.8f, 0},
        {"release at full charge", 1, 1.0f, 0, std::vector<Input>(10, hold), kCharging, -1, -1, -1, 0},
        {"release after a full charge", 1, 1.0f, 0, [&] {
             std::vector<Input> v(10, hold);
             v.push_back(release);
             return v;
         }(), kFiring, 1.0f, 0.8f, -1, 0},
        {"overload request fires a full overload shot", 1, 1.0f, 0, {hold, hold, overloadRelease}, kFiring, 1.0f,
         0.6f, -1, 0},
        {"too little energy to fire", 1, 0.05f, 0, {release}, kIdle, -1, -1, 0.0f, 0},
        {"power 3 without a candidate cannot charge", 3, 1.0f, 0, {hold, hold}, kIdle, -1, -1, -1, 0},
        {"power 3 with a candidate charges", 3, 1.0f, 1, {hold, hold}, kCharging, -1, -1, -1, 0},
        {"trigger released ends the charge", 1, 1.0f, 0, {hold, hold, up}, kIdle, -1, -1, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Powers w;
        w.p.power_ = row.power;
        w.p.energy_ = row.energy;
        w.f.raised = 0;  // no aura drain
        w.p.config = {};
        if (row.candidate) w.p.candidate_ = WaterPowerTarget{0, 77, -1, 3};
        w.R()[4] = 1;
        for (const Input& in : row.frames) {
            w.p.SetInputs(in.trigger, in.trigger, 0, 0);
            w.R()[2] = in.fire;
            w.R()[3] = in.overload;
            w.R()[1] = in.hold;
            w.p.UpdateCharge(0.1f);
        }
        EXPECT_EQ(StateOf(w.p), row.state);
        if (row.chargeAtFire >= 0) { EXPECT_NEAR(w.p.chargeAtFire_, row.chargeAtFire, 1e-4f); }
        if (row.shotTimer >= 0) { EXPECT_NEAR(w.p.shotTimer_[row.power][0], row.shotTimer, 1e-4f); }
        if (row.energyAfter >= 0) { EXPECT_NEAR(std::max(w.p.energy_, 0.0f), row.energyAfter, 1e-4f); }
        EXPECT_EQ(w.p.stats.backfires, row.backfires);
    }
}

TEST(WaterPowerCharge, HeldPastChargeAndOverloadBackfires) {
    Powers w;
    static float damage = 0.0f;
    damage = 0.0f;
    w.p.hooks.backfire = [](float d) { damage = d; };
    w.p.power_ = 1;
    w.R()[4] = 1;
    w.p.SetInputs(1, 1, 0, 0);
    int frames = 0;
    while (w.p.stats.backfires == 0 && frames < 100) {
        w.p.UpdateCharge(0.1f);
        ++frames;
        if (frames == 20) { EXPECT_EQ(StateOf(w.p), kOverloading); }
    }
    // 1 s of charge and 1.5 s of overload, then the backfire: nothing charged, no shot, 0.25 to the player.
    EXPECT_GE(frames, 25);
    EXPECT_LE(frames, 28);
    EXPECT_EQ(w.p.charge_, 0.0f);
    EXPECT_EQ(w.p.overload_, 0.0f);
    EXPECT_FALSE(w.p.firing_);
    EXPECT_EQ(w.p.stats.shots, 0);
    EXPECT_FLOAT_EQ(damage, 0.25f);
}

TEST(WaterPowerCharge, ShotDrainsAndEnds) {
    Powers w;
    w.p.power_ = 1;
    w.R()[4] = 1;
    w.p.SetInputs(1, 1, 0, 0);
    for (int i = 0; i < 10; ++i) w.p.UpdateCharge(0.1f);
    w.R()[2] = 1;
    w.p.UpdateCharge(0.1f);
    ASSERT_TRUE(w.p.firing_);
    // A full charge drains in 0.8 s.
    for (int i = 0; i < 7; ++i) w.p.UpdateCharge(0.1f);
    EXPECT_TRUE(w.p.firing_);
    w.p.UpdateCharge(0.11f);
    EXPECT_FALSE(w.p.firing_);
    EXPECT_EQ(w.p.lastShotOverload_, 0);
}

// The maelstrom's fire state settles on into its end state, which clears the request words before the update: the
// request raised by the fire still fires. A hold raised after it holds it back until the hold ends.
TEST(WaterPowerCharge, FireLatchedThroughClearedWordsButHeldByALaterHold) {
    Powers w;
    w.p.power_ = 1;
    w.p.OnFireRequested(1);
    w.p.UpdateCharge(0.1f);  // the words were cleared meanwhile
    EXPECT_TRUE(w.p.firing_);
    EXPECT_TRUE(w.p.overloadShot_);

    Powers held;
    held.p.power_ = 1;
    held.p.OnFireRequested(0);
    held.R()[1] = 1;  // a later state of the same settle loop raised the hold word
    held.p.UpdateCharge(0.1f);
    EXPECT_FALSE(held.p.firing_);
    EXPECT_EQ(held.R()[1], 1) << "the hold stays";
    EXPECT_EQ(held.R()[2], 1) << "the request waits";
    held.R()[1] = 0;
    held.p.UpdateCharge(0.1f);
    EXPECT_TRUE(held.p.firing_);
}

TEST(WaterPowerEnergy, RefillsAndColours) {
    Powers w;
    w.p.power_ = 1;
    w.p.config.Set(16, 0.1f);
    w.p.config.Set(12, 0.5f);
    w.p.energy_ = 0.5f;
    w.f.raised = 0;
    w.Frame(1.0f);
    EXPECT_NEAR(w.p.energy_, 0.6f, 1e-5f);
    // Under water (the bone at or below the surface) the other rate.
    w.f.hasCharacter = 1;
    w.f.lowBone = MakeVec3(0, 0, -10);
    w.f.surfaceAtBone = 20.0f;
    w.Frame(0.5f);
    EXPECT_NEAR(w.p.energy_, 0.85f, 1e-5f);
    // The colour at 0.6 is c1, at 0.2 c2.
    const struct { float energy, r, g, b; } colours[] = {{0.6f, 0.474f, 0.803f, 0.784f}, {0.2f, 0.984f, 0.215f, 0.215f}};
    for (const auto& c : colours) {
        Powers v;
        v.p.power_ = 5;
        v.p.energy_ = c.energy;
        v.f.raised = 0;
        v.Frame(0.0f);
        EXPECT_NEAR(v.p.energyColour_.x, c.r, 1e-5f);
        EXPECT_NEAR(v.p.energyColour_.y, c.g, 1e-5f);
        EXPECT_NEAR(v.p.energyColour_.z, c.b, 1e-5f);
    }
}

// Up is -z: the lower bone has the larger z; on equal heights the second; the player without either.
TEST(WaterPowerEnergy, TheRefillTestsTheLowerOfTheTwoTrackedBones) {
    const Vec3 pelvis = MakeVec3(1, 0, -90), head = MakeVec3(2, 0, -170), level = MakeVec3(3, 0, -90),
               player = MakeVec3(9, 9, 0);
    const struct {
        const Vec3 *first, *second;
        float x;
    } cases[] = {{&pelvis, &head, 1}, {&head, &pelvis, 1}, {&pelvis, &level, 3}, {nullptr, &head, 2},
                 {&head, nullptr, 2}, {nullptr, nullptr, 9}};
    for (const auto& c : cases) EXPECT_EQ(WaterPowerRefillBone(c.first, c.second, player).x, c.x);
}

TEST(WaterPowerSelection, ScriptToggleAcceptsOnlyZeroToFour) {
    Powers w;
    w.p.power_ = 3;
    const struct { int value, result, power; } rows[] = {
        {0, 1, 5}, {0, 0, 5}, {1, 1, 1}, {4, 1, 4}, {5, 0, 4}, {-1, 0, 4}, {7, 0, 4}, {2147483647, 0, 4}};
    for (const auto& r : rows) {
        EXPECT_EQ(w.p.ScriptTogglePower(r.value), r.result) << r.value;
        EXPECT_EQ(w.p.power_, r.power) << r.value;
        EXPECT_TRUE(w.p.power_ >= 1 && w.p.power_ <= 5);
    }
    w.p.SetWaterPowerTarget(0);
    EXPECT_EQ(w.p.ScriptTogglePower(1), 0);
    // The same enable word keeps power and targets.
    w.p.SetWaterPowerTarget(1);
    w.p.power_ = 1;
    w.p.candidate_.id = 5;
    w.p.SetWaterPowerTarget(1);
    EXPECT_EQ(w.p.power_, 1);
    EXPECT_EQ(w.p.candidate_.id, 5);
}

// --- Forces -----------------------------------------------------------------------------------------------------

Vec3 Metres(float x, float y, float z) { return MakeVec3(x / 100.0f, y / 100.0f, -z / 100.0f); }

TEST(WaterPowerForces, SpherePushes) {
    Powers w;
    w.p.power_ = 4;
    w.p.shapeSphereCount_ = 0;
    w.p.thrownBodyCount_ = 1;
    w.p.sphereKind_[0] = kShapeThrown;
    w.p.spheres_[0].centre = Vec4{0, 0, 0, 0};
    w.p.spheres_[0].radius = 100.0f;
    w.p.spheres_[0].push = Vec4{300, 400, 0, 0};  // length 500
    const struct { float x; float expectX; } rows[] = {
        {100.0f, 0.0f},    // on the surface: nothing (strict)
        {0.0f, 0.0f},      // at the centre: no direction
        {50.0f, 500.0f * 0.75f * 0.01f},
        {150.0f, 0.0f},
    };
    for (const auto& r : rows) {
        const Vec4 f = w.p.ApplyWaterPowerForce(Metres(r.x, 0, 0), 1.0f, -1, 0, -1, 0);
        EXPECT_NEAR(f.x, r.expectX, 1e-5f) << r.x;
        EXPECT_EQ(f.w, 0.0f);
    }
    w.p.enabled_ = 0;
    EXPECT_EQ(w.p.ApplyWaterPowerForce(Metres(50, 0, 0), 1.0f, -1, 0, -1, 0).x, 0.0f);
}

TEST(WaterPowerForces, ShotEllipsoidAndFallOff) {
    // Fall-off kinds 0-2 on a normal shot at half the reach across and at 75 (half of 150) below.
    for (int kind : {0, 1, 2}) {
        Powers w;
        w.p.power_ = 1;
        w.p.settings[1].SetInt(68, kind);
        w.p.firing_ = 1;
        w.p.chargeAtFire_ = 1.0f;
        w.p.charge_ = 0.0f;  // e = 1: the full reach 600
        const float a = kind == 0 ? 0.0f : (kind == 1 ? 0.5f : 0.25f);
        const Vec4 across = w.p.ApplyWaterPowerForce(Metres(300, 0, 50), 1.0f, -1, 0, -1, 0);
        EXPECT_NEAR(across.x, (1.0f - a) * 40.0f * 0.01f, 1e-5f) << kind;
        const Vec4 down = w.p.ApplyWaterPowerForce(Metres(0, 0, 50 + 75), 1.0f, -1, 0, -1, 0);
        EXPECT_NEAR(down.z, -(1.0f - a) * 40.0f * 0.01f, 1e-5f) << kind;  // game height down is physics -z
        // Beyond the ellipsoid vertically (150 at most) the shot pushes nothing, though 200 is well inside the reach.
        const Vec4 below = w.p.ApplyWaterPowerForce(Metres(0, 0, 50 + 200), 1.0f, -1, 0, -1, 0);
        EXPECT_EQ(below.z, 0.0f);
    }
}

TEST(WaterPowerForces, CrushOnlyAtOverloadZero) {
    Powers w;
    w.p.power_ = 3;
    w.p.firing_ = 1;
    w.p.settings[3].SetInt(68, 0);
    w.p.locked_ = WaterPowerTarget{0, 900, -1, 12};
    w.f.eye = MakeVec3(0, 0, 0);
    w.f.lookAt = MakeVec3(0, 100, 0);
    w.Frame(0.0f);
    w.p.firing_ = 1;
    w.p.locked_ = WaterPowerTarget{0, 900, -1, 12};
    w.p.overload_ = 0.0f;
    const Vec4 crush = w.p.ApplyWaterPowerForce(Metres(5000, 0, 0), 1.0f, 12, 0, -1, 0);
    EXPECT_NEAR(crush.y, w.p.settings[3].F(8 + 4 * w.p.GetPowerLevelOf()) * 0.01f, 1e-5f);
    EXPECT_EQ(w.p.ApplyWaterPowerForce(Metres(5000, 0, 0), 1.0f, 12, 1, -1, 0).y, 0.0f);  // another kind
    w.p.overload_ = 0.1f;
    EXPECT_EQ(w.p.ApplyWaterPowerForce(Metres(5000, 0, 0), 1.0f, 12, 0, -1, 0).y, 0.0f);
}

TEST(WaterPowerForces, HoldBodyTowardsNearAndFar) {
    // Near (within 0.25): slowed, not pulled.
    const Vec3 near = HoldBodyTowards(MakeVec3(0, 0, 0), MakeVec3(2, 0, 0), 3.0f, MakeVec3(0.1f, 0, 0), 1.0f);
    EXPECT_NEAR(near.x, -(1.0f - 0.4f) * 2.0f, 1e-5f);
    // Far, at rest: the pull along the line times mass and distance.
    const Vec3 far = HoldBodyTowards(MakeVec3(0, 0, 0), MakeVec3(0, 0, 0), 2.0f, MakeVec3(3, 0, 0), 1.0f);
    EXPECT_NEAR(far.x, 2.0f * 3.0f, 1e-5f);
    // A strength of 0 becomes 0.1; one that is not a number becomes 1.
    EXPECT_NEAR(HoldBodyTowards(MakeVec3(0, 0, 0), MakeVec3(0, 0, 0), 2.0f, MakeVec3(3, 0, 0), 0.0f).x, 0.6f, 1e-5f);
    EXPECT_NEAR(HoldBodyTowards(MakeVec3(0, 0, 0), MakeVec3(0, 0, 0), 2.0f, MakeVec3(3, 0, 0),
                                std::numeric_limits<float>::quiet_NaN()).x, 6.0f, 1e-5f);
}

// The column's hold of a content candidate, as the body water forces ask it: once for each of the body's eight
// corners a step. A floating body of 10 kg held towards a point 3 m off, started moving away from it, comes to the
// point and stays there, its speed bounded by the distance; set whole, its velocity grew tenfold at every call.
struct HeldBody {
    Vec3 centre, velocity;
    float mass;
};
HeldBody g_held;

TEST(WaterPowerForces, TheColumnBringsAHeavyContentCandidateToTheAimPoint) {
    Powers w;
    w.p.power_ = 3;
    w.p.firing_ = 0;
    w.p.candidate_ = WaterPowerTarget{0, 2060, -1, 24};
    w.p.aimPoint_ = Vec4{3.0f, 0.0f, 0.0f, 0.0f};
    w.p.hooks.contentBody = [](int32_t uid, Vec3* centre, Vec3* velocity, float* mass) {
        if (uid != 2060) return 0;
        *centre = g_held.centre, *velocity = g_held.velocity, *mass = g_held.mass;
        return 1;
    };
    w.p.hooks.setContentVelocity = [](int32_t uid, const Vec3& v) {
        if (uid == 2060) g_held.velocity = v;
    };
    g_held = {MakeVec3(0, 0, 0), MakeVec3(-1.0f, 0, 0), 10.0f};
    constexpr float dt = 1.0f / 30.0f;
    float fastest = 0.0f;
    for (int step = 0; step < 150; ++step) {
        for (int corner = 0; corner < 8; ++corner) {
            const Vec4 push = w.p.ApplyWaterPowerForce(g_held.centre, dt, 24, 0, -1, 0);
            EXPECT_EQ(push.x, 0.0f);  // moved directly, not pushed
        }
        fastest = std::max(fastest, Vec3Length(g_held.velocity));
        g_held.centre = Vec3Add(g_held.centre, Vec3Scale(g_held.velocity, dt));
    }
    EXPECT_LT(fastest, 3.5f);
    EXPECT_NEAR(g_held.centre.x, 3.0f, 0.25f);
    EXPECT_NEAR(g_held.centre.y, 0.0f, 1e-4f);
}

TEST(WaterPowerForces, ReachBySphereAndByTarget) {
    Powers w;
    w.p.thrownBodyCount_ = 1;
    w.p.sphereKind_[0] = kShapeThrown;
    w.p.spheres_[0].centre = Vec4{0, 0, 0, 0};
    w.p.spheres_[0].radius = 100.0f;
    // The test is radius² + r² against the distance², strict.
    EXPECT_TRUE(w.p.IsInWaterPowerReach(Metres(150, 0, 0), 1.2f, -1));
    EXPECT_FALSE(w.p.IsInWaterPowerReach(Metres(150, 0, 0), 1.0f, -1));
    w.p.candidate_ = WaterPowerTarget{0, 44, -1, 9};
    EXPECT_TRUE(w.p.IsInWaterPowerReach(Metres(5000, 0, 0), 0.1f, 9));
    EXPECT_FALSE(w.p.IsInWaterPowerReach(Metres(5000, 0, 0), 0.1f, 8));
}

// --- Shapes, layout, bodies, targets -----------------------------------------------------------------------------

TEST(WaterPowerShapes, RingCrossColumnEntriesAndBounds) {
    WaterPowerSystem p;
    p.BuildRing(kShapeShotRing, 1.5f, 1.0f, 7.5f);
    EXPECT_NEAR(p.capsules_[8].offset.x, 100.0f, 1e-3f);   // 0 degrees
    EXPECT_NEAR(p.capsules_[9].offset.x, -100.0f, 1e-3f);  // 180
    EXPECT_NEAR(p.capsules_[10].offset.y, 100.0f, 1e-3f);  // 90
    EXPECT_NEAR(p.capsules_[9].push.x, -750.0f, 1e-2f);
    EXPECT_NEAR(p.boundRadius_[1], 250.0f, 1e-3f);
    p.BuildCross(5.0f, 2.0f, 0.6f);
    EXPECT_NEAR(p.capsules_[24].offset.y, 60.0f, 1e-3f);
    EXPECT_NEAR(p.capsules_[24].push.y, -200.0f, 1e-3f);
    EXPECT_NEAR(p.capsules_[26].offset.x, 50.0f, 1e-3f);
    EXPECT_NEAR(p.capsules_[27].push.x, 200.0f, 1e-3f);
    EXPECT_NEAR(p.boundRadius_[2], 560.0f, 1e-3f);
    p.columnAngle1_ = 355.0f;
    p.columnAngle2_ = 3.0f;
    p.BuildColumn(1.5f, 2.0f, 5.0f);
    EXPECT_FLOAT_EQ(p.columnAngle1_, 0.0f);   // wrapped at 360
    EXPECT_FLOAT_EQ(p.columnAngle2_, 356.0f);  // stays in [0, 360)
    EXPECT_EQ(p.capsules_[24].radius, 150.0f);
    EXPECT_NEAR(p.boundRadius_[3], 350.0f, 1e-3f);
}

TEST(WaterPowerShapes, CountFollowsTheLayout) {
    // Every index below the count names a sphere, and the thrown bodies come right after the shapes.
    struct Row {
        const char* name;
        int power, raised;
        float auraTimer, shotTimer1, trigger;
        int aim;
        int expected;
    };
    const Row rows[] = {
        {"lowered with the aura timer at 0", 1, 0, 0.0f, 0.0f, 0.0f, 0, 0},
        {"raised", 1, 1, 0.0f, 0.0f, 0.0f, 0, 8},
        {"the power changed while a shot timer runs", 3, 1, 0.5f, 0.3f, 0.0f, 0, 8},
        {"power 1 shooting", 1, 1, 0.5f, 0.3f, 0.0f, 0, 16},
        {"the column held", 3, 1, 0.5f, 0.0f, 0.5f, 1, 17},
        {"the cross held", 2, 1, 0.5f, 0.0f, 0.5f, 1, 12},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Powers w;
        w.p.power_ = r.power;
        w.f.raised = r.raised;
        w.f.hasAimTarget = r.aim;
        w.p.frame = w.f;
        w.p.shotTimer_[0][0] = r.auraTimer;
        w.p.shotTimer_[1][0] = r.shotTimer1;
        w.p.SetInputs(r.trigger, r.trigger, 0, 0);
        w.p.thrownBodyCount_ = 2;
        const int n = w.p.CountShapeSpheres();
        EXPECT_EQ(n, r.expected);
        WaterInfluenceSphere s;
        for (int i = 0; i < n; ++i) EXPECT_LT(w.p.MakeInfluenceSphere(i, s), int(kShapeThrown)) << i;
        EXPECT_EQ(w.p.MakeInfluenceSphere(n, s), int(kShapeThrown));
        EXPECT_EQ(w.p.MakeInfluenceSphere(n + 1, s), int(kShapeThrown));
        EXPECT_EQ(w.p.MakeInfluenceSphere(n + 2, s), int(kShapeNone));
    }
}

TEST(WaterPowerShapes, StaleSpheresAreNotHandedOut) {
    Powers w;
    w.p.power_ = 3;
    w.p.SetInputs(0.5f, 0.5f, 0, 0);
    w.f.hasAimTarget = 1;
    w.Frame(0.1f);
    EXPECT_EQ(w.p.shapeSphereCount_, 17);
    // Lowered with the aura timer run out: no sphere stays for the water or the physics.
    w.f.raised = 0;
    w.p.SetInputs(0, 0, 0, 0);
    w.p.shotTimer_[0][0] = 0.0f;
    w.Frame(2.0f);
    EXPECT_EQ(w.p.shapeSphereCount_, 0);
}

TEST(WaterPowerShapes, ThrowLimitAndRemovalOnLeavingTheRegion) {
    Powers w;
    w.p.power_ = 4;
    for (int i = 0; i < 9; ++i) w.p.ThrowBody();
    EXPECT_EQ(w.p.thrownBodyCount_, 8);
    EXPECT_EQ(w.p.stats.thrownBodies, 8);
    // Bodies 0 and 1 leave region 0 (x beyond 500) this step; 2 stays; the next one is not skipped.
    for (int i = 0; i < 8; ++i) {
        w.p.thrown_[i].position = Vec4{float(i == 0 || i == 1 ? 490 : 100 + i), 0, 0, 0};
        w.p.thrown_[i].velocity = Vec4{100, 0, 0, 0};
    }
    w.p.hooks.regionAt = [](const Vec4& p) { return p.x < 500.0f ? 0 : 1; };
    w.p.UpdateThrownBodies(0.2f);
    EXPECT_EQ(w.p.thrownBodyCount_, 6);
    EXPECT_NEAR(w.p.thrown_[0].position.x, 122.0f, 1e-3f);  // the old third body
}

TEST(WaterPowerShapes, ThrownBodiesCarryTheirWaterSoundUntilTheyLeaveTheRegion) {
    static std::vector<std::string> calls;
    static int group;
    calls.clear();
    group = 3;
    Powers w;
    g_WaterPowerCues.soundGroup = [](const char* name) { return std::string(name) == "WaterSounds" ? group : -1; };
    g_WaterPowerCues.playScript3D = [](int32_t id, float volume, const Vec4&, const Vec4&, float lo, float hi) {
        calls.push_back("play " + std::to_string(id) + " " + std::to_string(int(volume * 10)) + " " +
                             std::to_string(int(lo)) + "-" + std::to_string(int(hi)));
        return 0;  // slot 0 is a slot
    };
    g_WaterPowerCues.updateScript3D = [](int slot, const Vec4&, const Vec4&, float, float) {
        calls.push_back("update " + std::to_string(slot));
    };
    g_WaterPowerCues.stopScript = [](int slot) { calls.push_back("stop " + std::to_string(slot)); };
    w.p.hooks.regionAt = [](const Vec4& p) { return p.x < 500.0f ? 0 : 1; };
    w.p.ThrowBody();
    w.p.thrown_[0].position = Vec4{0, 0, 0, 0};
    w.p.thrown_[0].velocity = Vec4{1000, 0, 0, 0};
    w.p.UpdateThrownBodies(0.2f);  // to 200
    w.p.UpdateThrownBodies(0.2f);  // to 400
    w.p.frame.cutscene = 1;
    w.p.UpdateThrownBodies(0.0f);  // a cutscene stops it
    w.p.frame.cutscene = 0;
    w.p.thrown_[0].velocity = Vec4{};
    w.p.UpdateThrownBodies(0.1f);  // standing still nothing plays
    w.p.thrown_[0].velocity = Vec4{1000, 0, 0, 0};
    w.p.UpdateThrownBodies(0.05f);  // to 450: plays again
    w.p.UpdateThrownBodies(0.1f);   // to 550: another region, stopped and gone
    const std::vector<std::string> expect = {"play 196629 10 500-2500", "update 0", "stop 0",
                                             "play 196629 10 500-2500", "stop 0"};
    EXPECT_EQ(calls, expect);
    EXPECT_EQ(w.p.thrownBodyCount_, 0);
    // Without the map's group nothing plays.
    calls.clear();
    group = -1;
    w.p.ThrowBody();
    w.p.thrown_[0].position = Vec4{0, 0, 0, 0};
    w.p.UpdateThrownBodies(0.1f);
    EXPECT_TRUE(calls.empty());
    g_WaterPowerCues = {};
}

TEST(WaterPowerTargets, DistanceRule) {
    const Vec3 p = MakeVec3(0, 0, 0);
    EXPECT_LE(WaterTargetDistanceSq(p, MakeVec3(300, 0, 0)), 90000.0f);
    EXPECT_GT(WaterTargetDistanceSq(p, MakeVec3(300.1f, 0, 0)), 90000.0f);
    // Below the point (a larger height): the horizontal distance only.
    EXPECT_FLOAT_EQ(WaterTargetDistanceSq(p, MakeVec3(300, 0, 500)), 90000.0f);
    // Higher up: the height counts.
    EXPECT_GT(WaterTargetDistanceSq(p, MakeVec3(300, 0, -10)), 90000.0f);
}

TEST(WaterPowerTargets, CandidateLockedOnReleaseAndVanishedFires) {
    Powers w;
    w.p.power_ = 3;
    w.f.hasAimTarget = 1;
    w.f.aimingFlags = 0x40;
    w.p.config.Set(4, 0.1f);
    w.p.hooks.findTarget = [](const Vec4&, WaterPowerTarget& t) {
        t = WaterPowerTarget{0, 55, -1, 4};
        return 1;
    };
    static int alive = 1;
    alive = 1;
    w.p.hooks.targetPosition = [](const WaterPowerTarget&, Vec3* out) {
        *out = MakeVec3(0, 0, 0);
        return alive;
    };
    w.p.SetInputs(0.5f, 0.5f, 0, 0);
    w.Frame(0.1f);
    EXPECT_EQ(w.p.candidate_.id, 55);
    // At or below the trigger threshold the candidate becomes the locked target.
    w.p.SetInputs(0.1f, 0.1f, 0, 0);
    w.p.frame = w.f;
    w.p.SearchTarget();
    EXPECT_EQ(w.p.candidate_.id, -1);
    EXPECT_EQ(w.p.locked_.id, 55);
    // Power 2 never acquires one.
    w.p.power_ = 2;
    w.p.SetInputs(0.5f, 0.5f, 0, 0);
    w.p.SearchTarget();
    EXPECT_EQ(w.p.candidate_.id, -1);
    // A candidate that vanishes fires an overload shot at once.
    w.p.power_ = 3;
    w.p.SearchTarget();
    ASSERT_EQ(w.p.candidate_.id, 55);
    alive = 0;
    w.p.SearchTarget();
    EXPECT_EQ(w.p.targetLost_, 1);
    EXPECT_EQ(w.R()[2], 1);
    EXPECT_EQ(w.R()[3], 1);
}

TEST(WaterPowerShapes, SpheresFeedTheWaterItemSource) {
    // The sphere source hands out exactly the spheres of the two counts, as currents (kind 1, enabled).
    WaterPowerSystem& p = GetWaterPowerSystem();
    const WaterPowerSystem saved = p;
    p.enabled_ = 1;
    p.shapeSphereCount_ = 0;
    p.thrownBodyCount_ = 1;
    p.sphereKind_[0] = kShapeThrown;
    p.spheres_[0].centre = Vec4{10, 20, -30, 0};
    p.spheres_[0].radius = 50;
    p.spheres_[0].flags = kWaterInfluenceSphereFlags;
    p.spheres_[0].push = Vec4{5, 0, 0, 0};
    WaterMapItem it;
    ASSERT_EQ(WaterPowerGameItem(0, 0.0f, it), 1);
    EXPECT_EQ(it.Kind(), 1);
    EXPECT_TRUE(it.flags & 2u);
    EXPECT_EQ(it.radius, 50.0f);
    EXPECT_EQ(it.dirX, 5.0f);
    EXPECT_EQ(WaterPowerGameItem(1, 0.0f, it), 0);
    p.enabled_ = 0;
    EXPECT_EQ(WaterPowerGameItem(0, 0.0f, it), 0);
    p = saved;
}

// --- Effects and cues on recording stand-ins ----------------------------------------------------------------------

std::vector<std::string> g_log;
uint32_t g_nextSlot = 1;
const char* g_names[1100] = {};

WaterPowerEffectServices RecordingEffects() {
    return {
        [](const char* name, const Vec4&, const Vec4&, const Vec4&) {
            const uint32_t slot = g_nextSlot++;
            g_names[slot] = name;
            return WaterPowerEffect{7, slot};
        },
        [](const WaterPowerEffect& e, const Vec4&) { g_log.push_back(std::string("place ") + g_names[e.slot]); },
        [](const WaterPowerEffect& e) { g_log.push_back(std::string("stop ") + g_names[e.slot]); },
        [](const WaterPowerEffect& e) { g_log.push_back(std::string("resume ") + g_names[e.slot]); },
        [](const WaterPowerEffect& e) { g_log.push_back(std::string("fade ") + g_names[e.slot]); },
        [](const WaterPowerEffect& e, int) { g_log.push_back(std::string("release ") + g_names[e.slot]); },
        nullptr, nullptr, nullptr, nullptr, nullptr,
    };
}

bool Logged(const std::string& line) {
    for (const std::string& l : g_log)
        if (l == line) return true;
    return false;
}

TEST(WaterPowerEffects, ChargeStatesSwitchTheGroups) {
    Powers w;
    g_WaterPowerEffects = RecordingEffects();
    g_nextSlot = 1;
    w.p.power_ = 1;
    w.p.StartEffects();
    EXPECT_EQ(g_nextSlot, 1u + 1 + 4 + 9 + 11 + 7 + 5 + 5 + 3);
    struct Row {
        const char* name;
        float charge, overload;
        std::vector<std::string> logged, notLogged;
    };
    const std::vector<Row> rows = {
        {"ready", 0, 0, {"resume Water_Power_Fist", "fade PowerOverload"}, {"place Water_Power_Max1"}},
        {"half a charge", 0.5f, 0, {"stop Water_power_Max2", "place Water_Power_Max1", "fade Water_Power_Fist"}, {}},
        {"just above half", 0.51f, 0, {"resume Water_power_Max2"}, {"stop Water_power_Max2"}},
        {"overloading", 1.0f, 0.2f, {"place PowerOverload", "fade Water_power_Max2"}, {"resume Water_Power_Fist"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_log.clear();
        w.p.charge_ = r.charge;
        w.p.overload_ = r.overload;
        w.p.UpdateEffects();
        for (const auto& l : r.logged) EXPECT_TRUE(Logged(l)) << l;
        for (const auto& l : r.notLogged) EXPECT_FALSE(Logged(l)) << l;
    }
    // The marker shows only while trigger 1 is released (in remote-target mode), the column only while pressed.
    w.p.frame.aimingFlags = 0x40;
    g_log.clear();
    w.p.SetInputs(0, 0, 0, 0);
    w.p.UpdateEffects();
    EXPECT_TRUE(Logged("place Water_PWR_Marker"));
    EXPECT_TRUE(Logged("stop Water_P_Column"));
    g_log.clear();
    w.p.SetInputs(0.5f, 0.5f, 0, 0);
    w.p.UpdateEffects();
    EXPECT_TRUE(Logged("stop Water_PWR_Marker"));
    EXPECT_TRUE(Logged("place Water_P_Column"));
    g_WaterPowerEffects = {};
}

TEST(WaterPowerEffects, HandPlacementAfterTheStepPutsTheReadyGroupOnHandArmAndRow) {
    Powers w;
    g_WaterPowerEffects = RecordingEffects();
    w.p.power_ = 1;
    w.p.StartEffects();
    const Vec3 hand = MakeVec3(1, 2, 3), arm = MakeVec3(4, 5, 6), row = MakeVec3(7, 8, 9);
    g_log.clear();
    w.p.PlaceHandEffects(hand, &arm, &row);
    const std::vector<std::string> expect = {"place Water_Power_Fist",  "place Water_Power_Fist2",
                                             "place Water_Power_Fist4", "place Water_Power_Fist3",
                                             "place Water_Power_ArmCharge", "resume Water_Power_ArmCharge",
                                             "place Water_Power02"};
    EXPECT_EQ(g_log, expect);
    // Without an arm body or a row only the hand's four; with no power (5) nothing.
    g_log.clear();
    w.p.PlaceHandEffects(hand, nullptr, nullptr);
    EXPECT_EQ(g_log.size(), 4u);
    g_log.clear();
    w.p.power_ = 5;
    w.p.PlaceHandEffects(hand, &arm, &row);
    EXPECT_TRUE(g_log.empty());
    g_WaterPowerEffects = {};
}

TEST(WaterPowerEffects, TrackersFollowTheBodyAndHandFromTheirStartsToTheirEnds) {
    static std::vector<std::string> calls;
    static int trackers[2];
    calls.clear();
    Powers w;
    w.p.hooks.track = [](int32_t which) {
        calls.push_back("track " + std::to_string(which));
        return reinterpret_cast<KLPositionTracker*>(&trackers[which]);
    };
    w.p.hooks.dropTracker = [](KLPositionTracker* t) {
        calls.push_back(std::string("drop ") + (t == reinterpret_cast<KLPositionTracker*>(&trackers[0]) ? "0" : "1"));
    };
    w.Frame();  // no character: no tracker
    w.f.hasCharacter = 1;
    w.Frame();
    w.Frame();  // once
    w.p.StartEffects();
    w.p.ReleaseEffects();
    w.p.Disable();
    const std::vector<std::string> expect = {"track 0", "track 1", "drop 1", "drop 0"};
    EXPECT_EQ(calls, expect);
    EXPECT_EQ(w.p.positionTracker_, nullptr);
    EXPECT_EQ(w.p.handTracker_, nullptr);
}

TEST(WaterPowerEffects, AnOverloadedCrushOfACharacterSplashesAtItsBodies) {
    static std::vector<ParticleStartRecord> starts;
    static std::vector<std::string> names;
    static std::vector<int32_t> modes;
    starts.clear();
    names.clear();
    modes.clear();
    for (int locksCharacter : {1, 0}) {
        Powers w;
        g_WaterPowerEffects.startSpawn = [](const char* name, const ParticleStartRecord& r, int32_t modeBits) {
            names.push_back(name);
            starts.push_back(r);
            modes.push_back(modeBits);
            return WaterPowerEffect{};
        };
        g_WaterPowerCharacters.splashBodies = [](int32_t row, Vec3 out[6]) {
            out[0] = MakeVec3(100, 0, 0), out[1] = MakeVec3(0, 100, 0);
            return row == 1 ? int32_t(2) : int32_t(0);
        };
        w.p.power_ = 3;
        w.p.frame = w.f;  // looking along +x
        w.p.candidate_ = locksCharacter ? WaterPowerTarget{1, 1, 5, -1} : WaterPowerTarget{0, 900, -1, 12};
        w.p.overload_ = 0.5f;
        w.R()[2] = w.R()[3] = 1;
        w.p.UpdateCharge(0.1f);
        ASSERT_EQ(w.p.firing_, 1);
        g_WaterPowerEffects = {};
        g_WaterPowerCharacters = {};
    }
    // Only the character's crush, once per body, 50 towards the camera; the spawn record's axes are the camera's
    // side and up, the fourth vector (90, 90, -90, -90), the count 5, and the system plays once (mode bit 0x400).
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "BloodSplat");
    EXPECT_NEAR(starts[0].position.x, 50.0f, 1e-4f);
    EXPECT_NEAR(starts[1].position.x, -50.0f, 1e-4f);
    EXPECT_NEAR(starts[1].position.y, 100.0f, 1e-4f);
    const ParticleStartRecord& r = starts[0];
    const auto near = [](const Vec4& a, const Vec4& b) {
        return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f &&
               std::fabs(a.w - b.w) < 1e-5f;
    };
    // Looking along +x: side = f x (0, -1, 0) = (0, 0, -1), up = f x side = (0, 1, 0).
    EXPECT_TRUE(near(r.a, Vec4{0, 0, -1, 0}));
    EXPECT_TRUE(near(r.b, Vec4{0, 1, 0, 0}));
    EXPECT_TRUE(near(r.c, Vec4{}));
    EXPECT_TRUE(near(r.d, Vec4{90, 90, -90, -90}));
    EXPECT_TRUE(near(r.e, Vec4{}));
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(modes[0], 0x400);
}

// The charge's extra effect words: the arm charge turned by its body's axes and tinted in the energy colour, the
// column sized by the splash ramp and glowing with the pulse.
TEST(WaterPowerEffects, TheArmChargeTurnsWithItsBodyAndTheColumnGrowsWithTheRamp) {
    static std::vector<std::string> log;
    static Vec4 axes[2];
    static float lastSize, lastIntensity;
    static Vec4 lastTint;
    log.clear();
    Powers w;
    g_WaterPowerEffects = RecordingEffects();
    g_WaterPowerEffects.orient = [](const WaterPowerEffect& e, const Vec4& a, const Vec4& b) {
        log.push_back(std::string("orient ") + g_names[e.slot]);
        axes[0] = a, axes[1] = b;
    };
    g_WaterPowerEffects.tint = [](const WaterPowerEffect& e, const Vec4& c) {
        log.push_back(std::string("tint ") + g_names[e.slot]);
        lastTint = c;
    };
    g_WaterPowerEffects.intensity = [](const WaterPowerEffect&, float v) { lastIntensity = v; };
    g_WaterPowerEffects.size = [](const WaterPowerEffect& e, float v) {
        log.push_back(std::string("size ") + g_names[e.slot]);
        lastSize = v;
    };
    w.p.power_ = 3;
    w.p.StartEffects();
    // The axes come unnormalised from the body; the effect takes unit vectors.
    const Vec3 hand = MakeVec3(0, 0, 0), arm = MakeVec3(10, 0, 0);
    const Vec3 bodyAxes[2] = {MakeVec3(0, 0, -3), MakeVec3(0, 2, 0)};
    w.p.PlaceHandEffects(hand, &arm, nullptr, bodyAxes);
    ASSERT_EQ(log, std::vector<std::string>{"orient Water_Power_ArmCharge"});
    EXPECT_FLOAT_EQ(axes[0].z, -1.0f);
    EXPECT_FLOAT_EQ(axes[1].y, 1.0f);
    log.clear();
    w.p.PlaceHandEffects(hand, &arm, nullptr);
    EXPECT_TRUE(log.empty()) << "without axes the orientation is left alone";

    struct Row {
        const char* name;
        float trigger, ramp, pulse;
        bool sized;
        float size;
    };
    const Row rows[] = {
        {"released: stopped, not sized", 0.0f, 1.0f, 0.5f, false, 0.0f},
        {"held, full ramp", 1.0f, 1.0f, 0.25f, true, 700.0f},
        {"held, ramp 0 (an overload shot's start)", 1.0f, 0.0f, 1.0f, true, 100.0f},
        {"held, half ramp", 0.5f, 0.5f, 1.0f, true, 400.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        log.clear();
        lastSize = -1.0f;
        w.p.SetInputs(r.trigger, r.trigger, 0, 0);
        w.p.frame.splashRamp = r.ramp;
        w.p.pulseValue = r.pulse;
        w.p.UpdateEffects();
        EXPECT_EQ(lastIntensity, r.pulse);
        EXPECT_EQ(std::count(log.begin(), log.end(), "size Water_P_Column2") == 1, r.sized);
        if (r.sized) { EXPECT_FLOAT_EQ(lastSize, r.size); }
    }
    // Ready (nothing charged): the arm charge takes the energy colour.
    w.p.charge_ = w.p.overload_ = 0.0f;
    w.p.energyColour_ = Vec4{0.3f, 0.4f, 0.5f, 0.0f};
    log.clear();
    w.p.UpdateEffects();
    EXPECT_TRUE(std::count(log.begin(), log.end(), "tint Water_Power_ArmCharge") == 1);
    EXPECT_EQ(lastTint.y, 0.4f);
    g_WaterPowerEffects = {};
}

// The blast reach's debug circles: the full reach of the charge (of the shot, while one runs, as if spent) and, while
// a shot runs, the current one; only power 1 with the powers enabled.
TEST(WaterPowerEffects, DebugCirclesShowTheBlastReach) {
    Powers w;
    w.p.frame = w.f;
    w.p.power_ = 1;
    WaterPowerSystem::DebugCircle c[4];
    // Charging half way: e = 1 x 0.5, reach 600 x 0.5.
    w.p.charge_ = 0.5f, w.p.chargeAtFire_ = 1.0f;
    ASSERT_EQ(w.p.DebugCircles(c), 2);
    EXPECT_FLOAT_EQ(c[0].radius1, 300.0f);
    EXPECT_FLOAT_EQ(c[0].radius2, 150.0f);
    EXPECT_EQ(c[0].colour, 0x800000ffu);
    EXPECT_EQ(c[1].normal.y, 1.0f);
    EXPECT_FLOAT_EQ(c[0].centre.z, 75.0f);
    // Overloading: red, the overload reach.
    w.p.charge_ = 1.0f, w.p.overload_ = 0.5f;
    ASSERT_EQ(w.p.DebugCircles(c), 2);
    EXPECT_EQ(c[0].colour, 0x80ff0000u);
    EXPECT_FLOAT_EQ(c[0].radius1, 800.0f);
    // A shot fired with 0.8 draining at 0.4: its full reach 480 and the current 480 x (1 - 0.8 x 0.4).
    w.p.overload_ = 0.0f, w.p.firing_ = 1, w.p.chargeAtFire_ = 0.8f, w.p.charge_ = 0.4f;
    ASSERT_EQ(w.p.DebugCircles(c), 4);
    EXPECT_FLOAT_EQ(c[0].radius1, 480.0f);
    EXPECT_FLOAT_EQ(c[2].radius1, 480.0f * (1.0f - 0.32f));
    EXPECT_EQ(c[3].colour, 0x80ffffffu);
    w.p.power_ = 2;
    EXPECT_EQ(w.p.DebugCircles(c), 0);
    w.p.SetWaterPowerTarget(0);
    w.p.power_ = 1;
    EXPECT_EQ(w.p.DebugCircles(c), 0);
}

// --- The score of a power hit ---------------------------------------------------------------------------------

TEST(WaterPowerScore, AHitScoresAndAdvancesTheComboMeter) {
    struct Row {
        const char* name;
        int32_t level, pending, counting, otherHits, hitsBefore, maxLevel;
        float multiplier;
        int32_t started;
        int32_t wantLevel, wantStart;
        float wantMultiplier;
    };
    const Row rows[] = {
        {"no combo running: scored only", 0, 0, 1, 5, 5, 4, 0.0f, 0, 0, 0, 1.0f},
        {"pending, sum 2: left alone", 0, 1, 1, 0, 1, 4, 0.0f, 0, 0, 0, 1.0f},
        {"pending, sum 3 starts it", 0, 1, 1, 0, 2, 4, 3.0f, 0, 3, 1, 3.0f},
        {"the own hits count only while counting", 0, 1, 0, 2, 9, 4, 0.0f, 0, 0, 0, 1.0f},
        {"level 1 becomes 2", 1, 0, 0, 0, 0, 4, -2.0f, 1, 2, 0, 1.0f},
        {"limited to the maximum", 2, 0, 1, 6, 3, 4, 0.0f, 1, 4, 0, 1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WaterPowerScoreState s;
        s.comboLevel = r.level, s.pendingCombo = r.pending, s.counting = r.counting, s.hits = r.hitsBefore;
        s.hitCounters[2] = r.otherHits, s.comboMaxLevel = r.maxLevel, s.displayStarted = r.started;
        s.meterCurrent = 0.9f;
        s.comboScale = 0.5f;
        EXPECT_EQ(AdvanceWaterPowerCombo(s, r.multiplier), r.wantStart);
        EXPECT_EQ(s.hits, r.hitsBefore + 1);
        EXPECT_EQ(s.score[0], 25.0f);
        EXPECT_EQ(s.score[1], 25.0f);
        EXPECT_EQ(s.multiplier, r.wantMultiplier);
        EXPECT_EQ(s.comboLevel, r.wantLevel);
        if (r.wantLevel != r.level) {
            // The meter heads for 1 - scale x level / maximum, slowly upwards (2 s), fast downwards (0.5 s).
            const float target = 1.0f - 0.5f * float(r.wantLevel) / float(r.maxLevel);
            EXPECT_FLOAT_EQ(s.meterTarget, target);
            EXPECT_FLOAT_EQ(s.meterPrevious, 0.9f);
            EXPECT_FLOAT_EQ(s.meterSpeed, std::fabs(0.9f - target) / ((target > 0.9f ? 2.0f : 0.5f) * 29.999998f));
            EXPECT_EQ(s.displayStarted, 1);
        }
    }
}

// A fire at a locked living character scores one hit; the combo display starts once; a dead one or content scores
// nothing.
TEST(WaterPowerScore, AFireAtALockedLivingCharacterScores) {
    static WaterPowerScoreState score;
    static int starts;
    static int dead;
    struct Row {
        const char* name;
        WaterPowerTarget candidate;
        int dead;
        bool scored;
    };
    const Row rows[] = {
        {"living character", {1, 0, 5, -1}, 0, true},
        {"dead character", {1, 0, 5, -1}, 1, false},
        {"content", {0, 900, -1, 12}, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        score = WaterPowerScoreState{};
        score.counting = 1, score.pendingCombo = 1, score.comboMaxLevel = 4, score.hits = 2;
        starts = 0;
        dead = r.dead;
        Powers w;
        g_WaterPowerScore = {[] { return &score; }, [](int32_t kind) { return kind == 30 ? 2.0f : 0.0f; },
                             [] { ++starts; }};
        g_WaterPowerCharacters.row = [](int32_t row, WaterPowerCharacter& out) {
            out = WaterPowerCharacter{};
            out.dead = dead;
            return row == 0 ? 1 : 0;
        };
        w.p.power_ = 1;
        w.p.candidate_ = r.candidate;
        w.p.charge_ = 0.5f;
        w.R()[2] = 1;
        w.p.UpdateCharge(0.1f);
        ASSERT_EQ(w.p.firing_, 1);
        EXPECT_EQ(score.hits - 2, r.scored ? 1 : 0);
        EXPECT_EQ(starts, r.scored ? 1 : 0);
        if (r.scored) {
            EXPECT_EQ(score.multiplier, 2.0f);
            EXPECT_EQ(score.comboLevel, 3);
            // A second hit keeps the display as it is.
            w.p.EndShot();
            w.R()[2] = 1;
            w.p.UpdateCharge(0.1f);
            EXPECT_EQ(starts, 1);
            EXPECT_EQ(score.comboLevel, 4);
        }
        g_WaterPowerScore = {};
        g_WaterPowerCharacters = {};
    }
}

TEST(WaterPowerEffects, ReleaseListFullAt1024) {
    g_WaterEffectReleases.count = WaterEffectReleaseList::kCapacity - 1;
    g_WaterEffectReleases.dropped = 0;
    Powers w;
    g_WaterPowerEffects = RecordingEffects();
    w.p.StartEffects();
    w.p.ReleaseEffects();
    // 44 deferred releases; the list had room for one.
    EXPECT_EQ(g_WaterEffectReleases.count, WaterEffectReleaseList::kCapacity);
    EXPECT_EQ(g_WaterEffectReleases.dropped, 4 + 11 + 7 + 5 + 5 + 3 - 1);
    EXPECT_EQ(w.p.readyFx_[0].slot, 0u);  // cleared all the same
    EXPECT_EQ(w.p.effectsStarted_, 0);
    g_WaterEffectReleases.count = g_WaterEffectReleases.dropped = 0;
    g_WaterPowerEffects = {};
}

struct CueLog {
    std::string name;
    float volume;
};
std::vector<CueLog> g_cues;
std::vector<std::string> g_stops;

TEST(WaterPowerCues, VolumesLoopsAndStops) {
    Powers w;
    g_cues.clear();
    g_stops.clear();
    g_WaterPowerCues = {
        [](const char* name, float volume, const Vec3*) {
            g_cues.push_back({name, volume});
            return uint32_t(g_cues.size());
        },
        [](const char* name) { g_stops.push_back(name); }, [](const char*) { return 1; }, nullptr, nullptr, nullptr,
        nullptr, nullptr};
    w.p.power_ = 3;
    w.p.SetInputs(0.1f, 0.1f, 0, 0);
    w.p.PlayCue(0);
    ASSERT_EQ(g_cues.size(), 2u);  // in power 3 the Tower loop with it
    EXPECT_EQ(g_cues[0].name, "Water_Powers_Activate");
    EXPECT_FLOAT_EQ(g_cues[0].volume, 0.2f);
    EXPECT_EQ(g_cues[1].name, "Water_Powers_Tower");
    EXPECT_NE(w.p.activateLoop_, 0u);
    EXPECT_NE(w.p.towerLoop_, 0u);
    w.p.StopCue(0);
    ASSERT_EQ(g_stops.size(), 2u);
    EXPECT_EQ(g_stops[1], "Water_Powers_Tower");
    EXPECT_EQ(w.p.activateLoop_, 0u);
    EXPECT_EQ(w.p.towerLoop_, 0u);
    // The shot cue by power and overload.
    w.p.power_ = 1;
    EXPECT_STREQ(w.p.CueName(4), "Water_Powers_SmallShot");
    w.p.overload_ = 0.1f;
    EXPECT_STREQ(w.p.CueName(4), "Water_Powers_BigShot");
    w.p.power_ = 4;
    EXPECT_EQ(w.p.CueName(4), nullptr);
    g_WaterPowerCues = {};
}

// --- Editor messages --------------------------------------------------------------------------------------------

TEST(WaterPowerEditor, MessagesCheckedExactly) {
    uint8_t config[64] = {};
    uint32_t out[16] = {};
    const float one = 1.0f;
    std::memcpy(config + 12, &one, 4);
    EXPECT_EQ(SetPlayerWaterPowersConfig(config, 64, out), 1);
    EXPECT_EQ(out[3], 0x3F800000u);
    EXPECT_EQ(SetPlayerWaterPowersConfig(config, 63, out), 0);
    EXPECT_EQ(SetPlayerWaterPowersConfig(nullptr, 64, out), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(config + 20, &nan, 4);
    EXPECT_EQ(SetPlayerWaterPowersConfig(config, 64, out), 0);

    static uint32_t records[5][120];
    static uint8_t record[481];
    std::memset(records, 0xAB, sizeof records);
    std::memset(record, 0, sizeof record);
    for (int index : {-1, 5, 100}) EXPECT_EQ(SetPlayerWaterPower(index, record, 480, records), 0) << index;
    EXPECT_EQ(SetPlayerWaterPower(2, record, 481, records), 0);
    EXPECT_EQ(SetPlayerWaterPower(2, record, 479, records), 0);
    // The fall-off kinds are integers: any bits are taken there.
    std::memset(record + 64, 0xFF, 8);
    EXPECT_EQ(SetPlayerWaterPower(4, record, 480, records), 1);
    EXPECT_EQ(records[4][16], 0xFFFFFFFFu);
    const float inf = std::numeric_limits<float>::infinity();
    std::memcpy(record + 100, &inf, 4);
    EXPECT_EQ(SetPlayerWaterPower(3, record, 480, records), 0);
    EXPECT_EQ(records[3][0], 0xABABABABu);  // untouched on refusal
}

}  // namespace

// --- The water takes a sphere as a current ----------------------------------------------------------------------


namespace {

TEST(WaterPowerWater, ASphereMovesTheCellsUnderItLikeACurrent) {
    WaterPowerSystem& p = GetWaterPowerSystem();
    const WaterPowerSystem saved = p;
    p.enabled_ = 1;
    p.shapeSphereCount_ = 0;
    p.thrownBodyCount_ = 1;
    p.sphereKind_[0] = kShapeThrown;
    p.spheres_[0] = {};
    p.spheres_[0].centre = Vec4{200, 200, -50, 0};
    p.spheres_[0].radius = 100.0f;
    p.spheres_[0].flags = kWaterInfluenceSphereFlags;
    p.spheres_[0].push = Vec4{500, 0, 0, 0};
    WaterMapItem fromPowers;
    ASSERT_EQ(WaterPowerGameItem(0, 0.0f, fromPowers), 1);
    // The same current as a map item of kind 1.
    WaterMapItem fromMap;
    fromMap.x = 200, fromMap.y = 200, fromMap.z = -50, fromMap.radius = 100.0f, fromMap.flags = (1u << 16) | 2u;
    fromMap.dirX = 500;
    float moved[2] = {};
    int i = 0;
    for (const WaterMapItem& it : {fromPowers, fromMap}) {
        QenWaterGridManager m;
        WaterGrid g;
        WaterCandidate box = {0, 400, 0, 400, 0, 300};
        ASSERT_EQ(g.Build(0, &box, 1, nullptr, 0, nullptr, 0, 100.0f), 1);
        ApplyWaterMapItem(g, it, m);
        float under = 0.0f, beyond = 0.0f;
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.cols; ++x) {
                const int64_t k = g.Index(x, y);
                const float cx = g.originX + float(x) * g.cellSize - 200.0f, cy = g.originY + float(y) * g.cellSize - 200.0f;
                (cx * cx + cy * cy < 100.0f * 100.0f ? under : beyond) += std::fabs(g.velocityX[k]);
            }
        EXPECT_GT(under, 0.0f);
        EXPECT_EQ(beyond, 0.0f);
        moved[i++] = under;
    }
    EXPECT_FLOAT_EQ(moved[0], moved[1]);
    p = saved;
}

}  // namespace

// --- The light ------------------------------------------------------------------------------------------------

namespace {

int ActiveSlotsHolding(const KLLight* light) {
    int n = 0;
    for (const KLLight* l : ActiveLights) n += l == light ? 1 : 0;
    return n;
}

// The glow moves towards its target by one engine frame time (not the update's dt), then falls by dt x 0.5; the
// first enabled update builds the powers' vertex format (position float4, texture coordinate float2) once, and
// again after the format table was released.
TEST(WaterPowerLight, TheGlowStepsByTheEngineFrameTime) {
    const float savedFrameTime = FrameTime;
    struct Case {
        float frameTime, glow, target, dt, want;
    } const cases[] = {
        {0.2f, 0.0f, 1.0f, 0.1f, 0.2f - 0.05f},
        {0.05f, 0.0f, 1.0f, 0.1f, 0.05f - 0.05f},
        {0.2f, 0.9f, 0.3f, 0.1f, 0.7f - 0.05f},
        {0.5f, 0.9f, 1.0f, 0.1f, 1.0f - 0.05f},  // not past the target
        {0.2f, 0.4f, 0.4f, 0.1f, 0.4f},          // at the target: no step, no fall
    };
    for (const Case& k : cases) {
        Powers w;
        FrameTime = k.frameTime;
        w.p.glow_ = k.glow;
        w.p.glowTarget_ = k.target;
        w.Frame(k.dt);
        EXPECT_NEAR(w.p.glow_, k.want, 1e-5f) << k.frameTime << " " << k.glow << " " << k.target;
    }
    FrameTime = savedFrameTime;

    Powers w;
    EXPECT_EQ(w.p.vertexFormat_, nullptr);
    w.Frame();
    ASSERT_NE(w.p.vertexFormat_, nullptr);
    ASSERT_EQ(w.p.vertexFormat_->elementCount, 2);
    EXPECT_EQ(w.p.vertexFormat_->elements[0].type, kVtxFloat4);
    EXPECT_EQ(w.p.vertexFormat_->elements[0].usage, uint32_t(kGfxUsagePosition));
    EXPECT_EQ(w.p.vertexFormat_->elements[1].type, kVtxFloat2);
    EXPECT_EQ(w.p.vertexFormat_->elements[1].usage, uint32_t(kGfxUsageTexCoord));
    const KLVertexFormat* first = w.p.vertexFormat_;
    Powers other;
    other.Frame();
    EXPECT_EQ(other.p.vertexFormat_, first) << "one format for the process";

    // A renderer restart releases the table and empties its records: the next enabled update builds it again.
    ReleaseVertexFormats();
    other.Frame();
    ASSERT_NE(other.p.vertexFormat_, nullptr);
    EXPECT_EQ(other.p.vertexFormat_->elementCount, 2);
    EXPECT_EQ(other.p.vertexFormat_->elements[0].type, kVtxFloat4);
    EXPECT_EQ(other.p.vertexFormat_->elements[1].type, kVtxFloat2);
    EXPECT_EQ(other.p.vertexFormat_->offset, 24);
}

TEST(WaterPowerLight, ThePlayersTintPulsesInTheGlowColourAndClearsOnDisable) {
    static Vec4 tint;
    Powers w;
    tint = Vec4{-1, -1, -1, -1};
    w.p.hooks.tint = [](const Vec4& c) { tint = c; };
    w.p.energyColour_ = Vec4{0.4f, 0.2f, 1.0f, 0.0f};
    w.p.glowColour_ = w.p.energyColour_;
    w.p.glowPhase_ = 0.0f;
    const float quarter = 3.14159265f / 2.0f / 10.0f;  // the phase to a quarter turn: 1 + 0.5 sin = 1.5
    w.p.UpdateGlowColour(quarter);
    EXPECT_NEAR(tint.x, 0.6f, 1e-4f);
    EXPECT_NEAR(tint.z, 1.5f, 1e-4f);
    EXPECT_EQ(tint.w, 0.0f);
    w.p.colourScale_ = 0.5f;
    w.p.glowPhase_ = 0.0f;
    w.p.UpdateGlowColour(quarter);
    EXPECT_NEAR(tint.z, 0.75f, 1e-4f);
    w.p.Disable();
    EXPECT_EQ(tint.x + tint.y + tint.z, 0.0f);
}

TEST(WaterPowerLight, OmniAtTheHandInTheGlowColourWhileEnabledOrScaled) {
    EmptyActiveLightSlots();
    Powers w;
    w.f.hand = MakeVec3(10, 20, -130);
    w.Frame(0.0f);  // dt 0: the glow colour stays where it is set
    w.p.glowColour_ = Vec4{0.5f, 0.25f, 1.0f, 0.0f};
    w.p.UpdateLight();
    const KLLight& l = w.p.light_;
    EXPECT_EQ(l.kind, kLightOmni);
    EXPECT_FALSE(l.flags & kLightFlagOff);
    EXPECT_TRUE(l.flags & kLightFlagSpecular);
    EXPECT_EQ(l.position.x, 10.0f);
    EXPECT_EQ(l.position.z, -130.0f);
    // (0, 200, 0.6, 0.6): diffuse = glow x 0.6, specular = that x 0.6, fourth components 1.
    EXPECT_FLOAT_EQ(l.colour.x, 0.3f);
    EXPECT_FLOAT_EQ(l.colour.w, 1.0f);
    EXPECT_FLOAT_EQ(l.specular.z, 0.36f);
    EXPECT_FLOAT_EQ(l.specular.w, 1.0f);
    EXPECT_EQ(l.outerRadius, 200.0f);
    // In the active lights once, however often it is updated; taken again after the list was emptied.
    w.Frame(0.0f);
    w.p.UpdateLight();
    EXPECT_EQ(ActiveSlotsHolding(&l), 1);
    EmptyActiveLightSlots();
    w.Frame(0.0f);
    EXPECT_EQ(ActiveSlotsHolding(&l), 1);

    // Disabled: off and out of the list; a colour scale lights it again, scaling both colours once.
    w.p.Disable();
    EXPECT_TRUE(l.flags & kLightFlagOff);
    EXPECT_EQ(ActiveSlotsHolding(&l), 0);
    w.p.SetColourScale(2.0f);
    w.p.glowColour_ = Vec4{0.5f, 0.25f, 1.0f, 0.0f};
    w.p.UpdateLight();
    EXPECT_FALSE(l.flags & kLightFlagOff);
    EXPECT_EQ(ActiveSlotsHolding(&l), 1);
    EXPECT_FLOAT_EQ(l.colour.x, 0.6f);
    EXPECT_FLOAT_EQ(l.specular.x, 0.36f);
    // The light editor's lock leaves the light as it is.
    const LightLockWords savedLock = LightLock;
    LightLock.editorOpen = 1, LightLock.writePermission = 0;
    const uint32_t flags = l.flags;
    w.p.glowColour_ = Vec4{1.0f, 1.0f, 1.0f, 0.0f};
    w.p.UpdateLight();
    EXPECT_EQ(l.flags, flags);
    EXPECT_FLOAT_EQ(l.colour.x, 0.6f);
    LightLock = savedLock;
    w.p.SetColourScale(-1.0f);
    w.p.UpdateLight();
    EXPECT_EQ(ActiveSlotsHolding(&l), 0);
}

// --- The physics step's pushes in the running game ------------------------------------------------------------

// --- Characters: hits, targets and the column's pull ------------------------------------------------------------

// Three character rows on stand-ins, with what the powers did to each.
struct Cast {
    static inline WaterPowerCharacter rows[3];
    static inline int present[3];
    static inline float damage[3];
    static inline float stun[3];
    static inline int state9[3];
    static inline int cover[3];
    static inline int rayClear;
    static inline WaterPowerBody body;
    static inline float contentDamage;
    static inline int32_t contentIndex;
    Cast() {
        for (int i = 0; i < 3; ++i) {
            rows[i] = WaterPowerCharacter{0, 0, 5, MakeVec3(5000.0f + 1000.0f * float(i), 0, 0)};
            present[i] = 1;
            damage[i] = stun[i] = 0.0f;
            state9[i] = cover[i] = 0;
        }
        rayClear = 1;
        body = WaterPowerBody{MakeVec3(0, 0, 0), MakeVec3(0, 0, 0), MakeVec3(0, 0, 0), 2.0f, 4};
        contentDamage = 0.0f;
        contentIndex = -1;
        WaterPowerCharacterServices& h = g_WaterPowerCharacters;
        h.rowCount = [] { return int32_t(3); };
        h.row = [](int32_t r, WaterPowerCharacter& out) {
            if (r < 0 || r > 2 || !present[r]) return 0;
            out = rows[r];
            return 1;
        };
        h.ragdollBody = [](int32_t r, int32_t bone, WaterPowerBody& out) {
            if (r < 0 || r > 2 || !present[r] || bone != rows[r].bone) return 0;
            out = body;
            return 1;
        };
        h.damage = [](int32_t r, float d) { damage[r] += d; };
        h.stun = [](int32_t r, float seconds, int s9) {
            stun[r] = std::max(stun[r], seconds);
            state9[r] |= s9;
        };
        h.inCover = [](int32_t r) { return r >= 0 && r <= 2 ? cover[r] : 0; };
        h.damageContent = [](int32_t index, float d) {
            contentIndex = index;
            contentDamage += d;
        };
    }
    // The powers' clear-line test answers the row's wall.
    explicit Cast(WaterPowerSystem& p) : Cast() { p.hooks.rayClear = [](const Vec4&, const Vec4&) { return rayClear; }; }
    ~Cast() { g_WaterPowerCharacters = {}; }
};

TEST(WaterPowerCharacters, ShotsDamageAndStunWhatThePushReaches) {
    // A normal power-1 shot at half its charge left: reach 300 across, 150 up and down from 50 below the player.
    struct Row {
        const char* what;
        float x;
        int32_t state, overloadShot, rayClear, cover;
        float damage;
        int32_t bone = 5;
    } rows[] = {
        {"in reach", 100, 0, 0, 1, 0, 0.5f},
        {"overload shot", 100, 0, 1, 1, 0, 0.25f},
        {"out of reach", 400, 0, 0, 1, 0, 0.0f},
        {"state 3", 100, 3, 0, 1, 0, 0.0f},
        {"state 11", 100, 11, 0, 1, 0, 0.0f},
        {"held (behaviour state 7)", 100, 7, 0, 1, 0, 0.0f},
        {"behind a wall", 100, 0, 0, 0, 0, 0.0f},
        {"behind a wall in cover", 100, 0, 0, 0, 1, 0.5f},
        // A machine's character gives no body for the bone, so no place: the row reads the origin, in reach.
        {"no body of its second tracked bone", 100, 0, 1, 1, 0, 0.0f, -1},
    };
    for (const Row& r : rows) {
        Powers w;
        Cast cast(w.p);
        w.p.settings[1].Set(52, 0.5f), w.p.settings[1].Set(40, 0.25f);
        w.p.power_ = 1;
        w.p.frame = w.f;
        w.p.firing_ = 1;
        w.p.overloadShot_ = r.overloadShot;
        w.p.chargeAtFire_ = 1.0f;
        w.p.charge_ = 0.5f;
        Cast::rows[1].position = MakeVec3(r.x, 0, 0);
        Cast::rows[1].state = r.state;
        Cast::rows[1].bone = r.bone;
        Cast::rayClear = r.rayClear;
        Cast::cover[1] = r.cover;
        w.p.ApplyCharacterHits();
        EXPECT_FLOAT_EQ(Cast::damage[1], r.damage) << r.what;
        EXPECT_EQ(Cast::stun[1], r.damage > 0.0f ? 8.0f : 0.0f) << r.what;
        EXPECT_EQ(Cast::state9[1], r.damage > 0.0f ? 1 : 0) << r.what;
        EXPECT_EQ(Cast::damage[0] + Cast::damage[2], 0.0f) << r.what << ": the rows far away";
    }
}

TEST(WaterPowerCharacters, TheColumnStunsAndCrushesItsTargets) {
    Powers w;
    Cast cast(w.p);
    WaterPowerSettings& s = w.p.settings[3];
    s.Set(84, 150), s.Set(92, 100), s.Set(52, 0.5f), s.Set(40, 0.25f);
    w.p.power_ = 3;
    w.f.hasAimTarget = 1;
    w.f.aimTarget = Vec4{3000, 0, 0, 0};
    // Row 0 stands in the column at the aim point; the others far off.
    Cast::rows[0].position = MakeVec3(3000, 0, 0);
    w.p.SetInputs(0.5f, 0.5f, 0, 0);
    w.Frame(0.1f);
    EXPECT_EQ(Cast::stun[0], 1.0f);
    EXPECT_EQ(Cast::state9[0], 1);
    EXPECT_EQ(Cast::stun[1] + Cast::stun[2], 0.0f);
    EXPECT_EQ(Cast::damage[0], 0.0f);

    // A shot with row 2 the candidate: held (state 7) it takes the level's damage and a stun without state 9;
    // not held, a stun with state 9 and no damage.
    w.p.firing_ = 1;
    w.p.candidate_ = WaterPowerTarget{1, 2, 5, -1};
    Cast::rows[2].state = 7;
    w.p.ApplyCharacterHits();
    EXPECT_FLOAT_EQ(Cast::damage[2], 0.25f);  // level 0: not overloading
    EXPECT_EQ(Cast::stun[2], 8.0f);
    EXPECT_EQ(Cast::state9[2], 0);
    Cast::rows[2].state = 0;
    w.p.ApplyCharacterHits();
    EXPECT_FLOAT_EQ(Cast::damage[2], 0.25f);
    EXPECT_EQ(Cast::state9[2], 1);

    // An overloading shot on locked content damages that content.
    w.p.overload_ = 0.2f;
    w.p.locked_ = WaterPowerTarget{0, 900, -1, 12};
    w.p.ApplyCharacterHits();
    EXPECT_EQ(Cast::contentIndex, 12);
    EXPECT_FLOAT_EQ(Cast::contentDamage, 0.5f);
}

TEST(WaterPowerCharacters, TheSearchTakesTheFirstCharacterWithin300BeforeContent) {
    Cast cast;
    WaterPowerSystem p;
    WaterPowerTarget t;
    // Row 0 at 300.1, row 1 at 300 (and higher up by nothing), row 2 at 100 but dead.
    Cast::rows[0].position = MakeVec3(300.1f, 0, 0);
    Cast::rows[1].position = MakeVec3(0, 300, 0);
    Cast::rows[2].position = MakeVec3(100, 0, 0);
    Cast::rows[2].dead = 1;
    ASSERT_TRUE(p.FindNearestWaterTarget(Vec4{0, 0, 0, 0}, t));
    EXPECT_EQ(t.isCharacter, 1);
    EXPECT_EQ(t.id, 1);
    EXPECT_EQ(t.bone, 5);
    // State 5 and a missing bone body do not count either.
    Cast::rows[1].state = 5;
    Cast::rows[0].position = MakeVec3(10, 0, 0);
    Cast::rows[0].bone = -1;
    EXPECT_FALSE(p.FindNearestWaterTarget(Vec4{0, 0, 0, 0}, t));
    // Outside every region nothing is found.
    Cast::rows[1].state = 0;
    p.hooks.regionAt = [](const Vec4&) { return -1; };
    EXPECT_FALSE(p.FindNearestWaterTarget(Vec4{0, 0, 0, 0}, t));
    p.hooks.regionAt = nullptr;

    // Through the search: the character wins over the content; when its row empties the power fires at once.
    Powers w;
    Cast again(w.p);
    w.p.hooks.findTarget = [](const Vec4&, WaterPowerTarget& t2) {
        t2 = WaterPowerTarget{0, 55, -1, 4};
        return 1;
    };
    Cast::rows[0].position = MakeVec3(0, 100, 0);
    w.p.power_ = 3;
    w.f.hasAimTarget = 1;
    w.f.aimingFlags = 0x40;
    w.p.config.Set(4, 0.1f);
    w.p.SetInputs(0.5f, 0.5f, 0, 0);
    w.p.frame = w.f;
    w.p.SearchTarget();
    EXPECT_EQ(w.p.candidate_.isCharacter, 1);
    EXPECT_EQ(w.p.candidate_.id, 0);
    Cast::present[0] = 0;
    w.p.SearchTarget();
    EXPECT_EQ(w.p.targetLost_, 1);
    EXPECT_EQ(w.R()[2], 1);
    EXPECT_EQ(w.R()[3], 1);
}

// The HUD's candidate marker stands at the character's first tracked bone (its pelvis's body); the powers' own aim
// point at the candidate's bone; without a body for the first bone the marker falls back to the player.
TEST(WaterPowerCharacters, TheCandidatesMarkerStandsAtItsFirstTrackedBone) {
    Powers w;
    Cast cast(w.p);
    w.f.playerPosition = MakeVec3(7, 8, 9);
    w.p.frame = w.f;
    g_WaterPowerCharacters.ragdollBody = [](int32_t r, int32_t bone, WaterPowerBody& out) {
        if (r != 1 || (bone != 5 && bone != 2)) return 0;
        out = WaterPowerBody{};
        out.position = MakeVec3(100, 0, bone == 5 ? -170.0f : -90.0f);
        return 1;
    };
    Cast::rows[1].firstBone = 2;
    w.p.candidate_ = WaterPowerTarget{1, 1, 5, -1};
    Vec3 aim{}, marker{};
    ASSERT_TRUE(w.p.CandidatePosition(aim));
    ASSERT_TRUE(w.p.CandidateMarkerPosition(marker));
    EXPECT_EQ(aim.z, -170.0f) << "the candidate's own bone";
    EXPECT_EQ(marker.z, -90.0f) << "its first tracked bone";
    Cast::rows[1].firstBone = -1;
    ASSERT_TRUE(w.p.CandidateMarkerPosition(marker));
    EXPECT_EQ(marker.x, 7.0f) << "no body for the first bone: the player's position";
    w.p.candidate_ = WaterPowerTarget{};
    EXPECT_FALSE(w.p.CandidateMarkerPosition(marker));
}

TEST(WaterPowerCharacters, TheColumnPullsOnlyItsCandidatesHeldBone) {
    Powers w;
    Cast cast(w.p);
    w.p.power_ = 3;
    w.p.enabled_ = 0;  // no sphere pushes: the pull alone
    w.p.candidate_ = WaterPowerTarget{1, 1, 5, -1};
    w.p.aimPoint_ = Vec4{3, 0, 0, 0};
    // At rest 3 m from the aim point: mass 2 x 3 m, times 4 bodies / dt x mass 2 x 6.
    const float pull = 2.0f * 3.0f * (4.0f / 0.5f * 2.0f * 6.0f) * 100.0f * 0.01f;
    struct Row {
        const char* what;
        int32_t id, isCharacter, bone;
        float expect;
    } rows[] = {
        {"its held bone", 1, 1, 5, pull},
        {"another bone", 1, 1, 6, 0.0f},
        {"another row", 2, 1, 5, 0.0f},
        {"content of the row's index", 1, 0, 5, 0.0f},
    };
    for (const Row& r : rows) {
        const Vec4 f = w.p.ApplyWaterPowerForce(MakeVec3(0, 0, 0), 0.5f, r.id, r.isCharacter, r.bone, 0);
        EXPECT_NEAR(f.x, r.expect, 1e-3f) << r.what;
    }
    // A running shot holds nothing.
    w.p.firing_ = 1;
    EXPECT_EQ(w.p.ApplyWaterPowerForce(MakeVec3(0, 0, 0), 0.5f, 1, 1, 5, 0).x, 0.0f);
}

// The game's own installation of the powers for one test, and everything it fills given back afterwards.
struct GamePowers {
    const PhysicsWaterServices savedWater = g_PhysicsWater;
    const WaterPowerEffectServices savedEffects = g_WaterPowerEffects;
    const decltype(GetGameWaterItem) savedItem = GetGameWaterItem;
    const WaterPowerCharacterServices savedCharacters = g_WaterPowerCharacters;
    PlayerWaterPowers* const savedPlayer = g_Player.waterPowers;
    WaterPowerSystem& p = GetWaterPowerSystem();
    const WaterPowerSystem saved = p;
    const bool installed = InstallWaterPowers() != 0;
    ~GamePowers() {
        p = saved;
        g_PhysicsWater = savedWater;
        g_WaterPowerEffects = savedEffects;
        GetGameWaterItem = savedItem;
        g_WaterPowerCharacters = savedCharacters;
        g_Player.waterPowers = savedPlayer;
    }
};

TEST(WaterPowerGame, RagdollBonesArePushedAsCharactersNotAsContent) {
    GamePowers game;
    WaterPowerSystem& p = game.p;
    ASSERT_TRUE(game.installed);
    ASSERT_TRUE(g_PhysicsWater.applyWaterPower);
    // The column crushes its locked content, content index 12, while not overloading.
    ShotRecord(p.settings[3]);
    p.settings[3].SetInt(68, 0);
    p.power_ = 3;
    p.firing_ = 1;
    p.overload_ = 0.0f;
    p.locked_ = WaterPowerTarget{0, 900, -1, 12};
    Vec3 content = MakeVec3(0, 0, 0), bone = MakeVec3(0, 0, 0);
    g_PhysicsWater.applyWaterPower(Metres(5000, 0, 0), 1.0f, 12, 0, -1, &content);
    // A ragdoll bone of the character in table row 12 is not that content.
    g_PhysicsWater.applyWaterPower(Metres(5000, 0, 0), 1.0f, 12, 1, 3, &bone);
    EXPECT_GT(std::fabs(content.x) + std::fabs(content.y) + std::fabs(content.z), 0.0f);
    EXPECT_EQ(bone.x, 0.0f);
    EXPECT_EQ(bone.y, 0.0f);
    EXPECT_EQ(bone.z, 0.0f);
    // Without a posed character the hand stands in 120 above the player.
    const Vec3 hand = WaterPowerHandPosition(nullptr, MakeVec3(1, 2, -3));
    EXPECT_EQ(hand.z, -123.0f);
}

// An overload shot drops the player's splash ramp with the frame's copy (the column effects shrink to their least
// size); the player's water step raises it back within a second and the next gathered frame carries it again, so
// the column grows back instead of staying at its least size.
TEST(WaterPowerGame, AnOverloadShotDropsTheSplashRampWhichClimbsBack) {
    GamePowers game;
    WaterPowerSystem& p = game.p;
    ASSERT_TRUE(game.installed);
    g_WaterPowerEffects = {};
    g_Player.ResetRecord();
    ASSERT_EQ(g_Player.splashRamp, 1.0f);
    ShotRecord(p.settings[1]);
    p.power_ = 1;
    p.energy_ = 1.0f;
    int32_t* requests = g_PlayerStateMachine.words;  // the game's request words
    requests[4] = 1;
    p.SetInputs(1, 1, 0, 0);
    p.UpdateCharge(0.1f);
    requests[2] = requests[3] = 1;
    p.SetInputs(0, 0, 0, 0);
    p.UpdateCharge(0.1f);
    ASSERT_EQ(p.overloadShot_, 1) << "the overload request fired an overload shot";
    EXPECT_EQ(p.frame.splashRamp, 0.0f);
    EXPECT_EQ(g_Player.splashRamp, 0.0f);
    g_Player.UpdateWaterMotion(0.5f);
    p.Update(0.0f);
    EXPECT_NEAR(p.frame.splashRamp, 0.5f, 1e-5f) << "half way back after half a second";
    g_Player.UpdateWaterMotion(0.6f);
    p.Update(0.0f);
    EXPECT_EQ(p.frame.splashRamp, 1.0f) << "back to the full column within a second";
    g_Player.ResetRecord();
    for (int i = 0; i < 5; ++i) requests[i] = 0;
}

// A second game in the process counts its own: each shut-down line reports its game's counters and leaves them at
// 0, and the lens water is on again for the next game even when this one ended in a cut-scene.
TEST(WaterGameEnd, EachShutDownLineCountsItsOwnGame) {
    WaterPowerSystem& p = GetWaterPowerSystem();
    const WaterPowerStats savedStats = p.stats;
    ScreenWaterEffects lens;
    struct Game {
        WaterPowerStats powers;
        uint32_t washes, splats, drops, ripples;
        int32_t lensOn, submerged;
        const char* powersLine;
        const char* lensLine;
    };
    const Game games[] = {
        {{3, 1, 2, 0, 6}, 1, 2, 58, 0, 0, 1, "Powers: 3 shots, 1 overloads, 2 thrown bodies, 6 crush splats",
         "Water on the lens: washes 1, splats 2, drops 58, score ripples 0\n"},
        {{1, 0, 0, 4, 1}, 0, 1, 4, 3, 1, 0, "Powers: 1 shots, 0 overloads, 0 thrown bodies, 1 crush splats",
         "Water on the lens: washes 0, splats 1, drops 4, score ripples 3\n"},
        {{}, 0, 0, 0, 0, 1, 0, "Powers: 0 shots, 0 overloads, 0 thrown bodies, 0 crush splats",
         "Water on the lens: washes 0, splats 0, drops 0, score ripples 0\n"},
    };
    for (const Game& g : games) {
        SCOPED_TRACE(g.powersLine);
        // What the game's play adds to its counters (a second game adds to what the first left, if it left any).
        p.stats.shots += g.powers.shots, p.stats.overloads += g.powers.overloads;
        p.stats.thrownBodies += g.powers.thrownBodies, p.stats.backfires += g.powers.backfires;
        p.stats.crushSplats += g.powers.crushSplats;
        lens.washes += g.washes, lens.splats += g.splats, lens.drops += g.drops, lens.ripples += g.ripples;
        lens.enabled = g.lensOn;
        lens.submerged = lens.wasSubmerged = g.submerged;
        lens.washLevel = 0.5f * float(g.washes);
        ConsoleCapture console;
        EndWaterPowersGame();
        EndScreenWaterEffectsGame(lens);
        const std::string text = console.Take();
        EXPECT_NE(text.find(g.powersLine), std::string::npos) << text;
        EXPECT_NE(text.find(g.lensLine), std::string::npos) << text;
        EXPECT_EQ(p.stats.shots + p.stats.overloads + p.stats.thrownBodies + p.stats.backfires + p.stats.crushSplats, 0);
        EXPECT_EQ(lens.washes + lens.splats + lens.drops + lens.ripples, 0u);
        EXPECT_EQ(lens.enabled, 1);
        EXPECT_EQ(lens.submerged + lens.wasSubmerged, 0);
        EXPECT_EQ(lens.washLevel, 0.0f);
    }
    p.stats = savedStats;
}

// The game's shut-down leaves the powers' shapes and clocks as a new system has them: the next game's column starts
// its spin and its growth where a first game's does (kept, its spin carried on from the last game's angle, and a
// boom in its reach was pushed otherwise in a second game in one process).
TEST(WaterGameEnd, TheShutDownLeavesTheColumnAsANewSystemHasIt) {
    WaterPowerSystem& p = GetWaterPowerSystem();
    const WaterPowerSystem fresh;
    const struct {
        const char* name;
        float angle, height, runTime;
    } played[] = {{"the column spun and grown", 135.0f, 320.0f, 40.0f}, {"a short game", 5.0f, 0.0f, 0.5f}};
    for (const auto& g : played) {
        SCOPED_TRACE(g.name);
        p.columnAngle1_ = g.angle, p.columnAngle2_ = g.angle * 0.5f;
        p.columnHeight_ = g.height;
        p.runTime_ = g.runTime, p.glowPhase_ = g.runTime * 10.0f;
        p.glow_ = p.glowTarget_ = 0.7f;
        p.charge_ = 0.4f;
        p.centre_ = Vec4{3, 4, 5, 0};
        p.viewYaw_ = 90.0f;
        ConsoleCapture console;
        EndWaterPowersGame();
        EXPECT_EQ(p.columnAngle1_, fresh.columnAngle1_);
        EXPECT_EQ(p.columnAngle2_, fresh.columnAngle2_);
        EXPECT_EQ(p.columnHeight_, fresh.columnHeight_);
        EXPECT_EQ(p.runTime_, fresh.runTime_);
        EXPECT_EQ(p.glowPhase_, fresh.glowPhase_);
        EXPECT_EQ(p.glow_, fresh.glow_);
        EXPECT_EQ(p.charge_, fresh.charge_);
        EXPECT_EQ(p.viewYaw_, fresh.viewYaw_);
        EXPECT_EQ(p.centre_.x, fresh.centre_.x);
        for (int i = 0; i < WaterPowerSystem::kCapsules; ++i) {
            EXPECT_EQ(p.capsules_[i].offset.x, fresh.capsules_[i].offset.x) << i;
            EXPECT_EQ(p.capsules_[i].offset.y, fresh.capsules_[i].offset.y) << i;
            EXPECT_EQ(p.capsules_[i].offset.z, fresh.capsules_[i].offset.z) << i;
            EXPECT_EQ(p.capsules_[i].radius, fresh.capsules_[i].radius) << i;
        }
    }
}

}  // namespace
