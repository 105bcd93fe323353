// The modifier fragments over a plain view: the shake decays to 1% over its duration, alternates its
// sides from -1 and stops at a wall; the buffeting adds kicks, springs back without moving the eye
// and ends within 0.01 degrees; the transition follows the critically damped progress, cuts at a
// wall and blends the up vector without normalising; the dolly zoom keeps the width seen.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/core/random.h"
#include "camera/camera_shake.h"
#include "camera/camera_transition.h"

namespace {

ZWCameraView LookAlongX() {
    ZWCameraView v = {};
    v.position = MakeVec3(0, 0, -100);
    v.target = MakeVec3(100, 0, -100);
    v.up = MakeVec3(0, 0, -1);
    v.fov = 0.7853982f;
    return v;
}

// The shake's ray, scripted.
class WalledShake : public QenCamShake {
public:
    float wall = 1e9f;  // distance to a wall along +y, the shake's side for sign -1 (side (0, -1, 0) negated)
    int casts = 0;

protected:
    float CastRay(const Vec3& from, const Vec3& to) override {
        ++casts;
        const float dy = to.y - from.y;
        return dy > wall ? wall / dy : 1.0f;
    }
};

class WalledTransition : public QenCameraTransition {
public:
    float wallFraction = 1.0f;

protected:
    float MapCastRay(const Vec3&, const Vec3&) override { return wallFraction; }
};

TEST(CameraShake, DecaysToOnePercentAndStopsAfterItsDuration) {
    WalledShake shake;
    shake.Start(10.0f, 1.0f);
    EXPECT_TRUE(shake.IsStarting());
    int frames = 0;
    float lastMove = 0.0f;
    std::vector<float> sides;
    while (shake.active && frames < 100) {
        ZWCameraView v = LookAlongX();
        shake.Update(1.0f, v);
        ++frames;
        EXPECT_NEAR(shake.magnitude, 10.0f * std::pow(0.01f, shake.elapsed), 1e-3f);
        EXPECT_FLOAT_EQ(v.position.x - 0.0f, v.target.x - 100.0f) << "eye and target move together";
        sides.push_back(shake.sideSign);
        lastMove = Vec3Length(Vec3Sub(v.position, LookAlongX().position));
    }
    EXPECT_EQ(frames, 30);
    EXPECT_NEAR(shake.magnitude, 0.1f, 1e-3f);
    EXPECT_GT(lastMove, 0.04f) << "the last frame still moves the view";
    EXPECT_LE(lastMove, 0.11f);
    ASSERT_GE(sides.size(), 3u);
    EXPECT_EQ(sides[0], -1.0f);
    EXPECT_EQ(sides[1], 1.0f);
    EXPECT_EQ(sides[2], -1.0f);
    EXPECT_EQ(shake.GetStrength(), 0.0f) << "ended";
}

// The shake and the buffeting draw from generators of their own: draws other systems make from the shared one
// between their updates (effects started by streaming, at frames the load decides) do not move the view.
TEST(CameraShake, ShakeAndKicksDoNotHangOnTheSharedGenerator) {
    const auto run = [](int sharedDraws) {
        WalledShake shake;
        QenCameraBuffeting buffeting;
        shake.Start(10.0f, 1.0f);
        std::vector<float> views;
        for (int frame = 0; frame < 12; ++frame) {
            for (int i = 0; i < sharedDraws * (frame + 1); ++i) RandomInt(-1);
            if (frame % 4 == 0) buffeting.KickRandom();
            ZWCameraView v = LookAlongX();
            shake.Update(1.0f, v);
            buffeting.Update(1.0f, v);
            views.insert(views.end(), {v.position.y, v.position.z, v.target.y, v.target.z});
        }
        return views;
    };
    const uint32_t saved = RandomState.load();
    const std::vector<float> alone = run(0), beside = run(3);
    RandomState.store(saved);
    EXPECT_EQ(alone, beside);
    EXPECT_NE(alone[0], 0.0f) << "the view was shaken";
}

TEST(CameraShake, AWallLimitsTheMove) {
    WalledShake shake;
    shake.wall = 2.0f;
    shake.Start(10.0f, 1.0f);
    ZWCameraView v = LookAlongX();
    shake.Update(1.0f, v);  // side -1: towards +y
    EXPECT_GT(shake.casts, 0);
    EXPECT_LE(v.position.y, 2.0f + 1e-4f);
    EXPECT_GT(v.position.y, 0.0f);
}

TEST(CameraBuffeting, KicksAddAndTheLookSpringsBackWithoutMovingTheEye) {
    QenCameraBuffeting b;
    const float right[2] = {1.0f, 0.0f};
    b.Kick(right, 10.0f, 0.2f);
    ZWCameraView v = LookAlongX();
    b.Update(1.0f, v);
    const float velocity = b.yawVelocity;
    b.Kick(right, 10.0f, 0.2f);
    EXPECT_NEAR(b.yawVelocity, velocity + 10.0f, 1e-4f) << "a second kick adds";
    float peak = 0.0f, previous = 0.0f;
    bool past = false, overshoot = false;
    int frames = 0;
    while (b.active && frames < 300) {
        ZWCameraView w = LookAlongX();
        b.Update(1.0f, w);
        ++frames;
        EXPECT_EQ(w.position.x, 0.0f);
        EXPECT_EQ(w.position.z, -100.0f);
        EXPECT_NEAR(Vec3Length(Vec3Sub(w.target, w.position)), 100.0f, 1e-3f) << "the distance stays";
        peak = std::fmax(peak, b.yawOffset);
        if (b.yawOffset < previous) past = true;
        if (past && b.yawOffset < -1e-4f) overshoot = true;
        previous = b.yawOffset;
    }
    EXPECT_GT(peak, 0.2f);
    EXPECT_FALSE(overshoot) << "critically damped: no swing past zero";
    EXPECT_FALSE(b.active);
    EXPECT_LT(std::fabs(b.yawOffset), 0.01f);
}

// A camera that takes over the view of a shaking or kicked one starts from the steady view: the
// passing disturbance of the switch's frame does not stay in the new camera's view; the camera's
// forward (what the player's movement reads) is the steady one's.
TEST(CameraShake, ACameraTakingTheViewOverInheritsItWithoutTheShakeOrTheKick) {
    struct Driver : ZWCameraFragment {
        Driver() : ZWCameraFragment(1, kDriving) {}
        void Update(float, ZWCameraView& view) override { view.Copy(LookAlongX()); }
        int IsFinished() override { return 0; }
        void OnViewChanged(const ZWCameraView& view, int) override { inherited = view; }
        ZWCameraView inherited = {};
    };
    for (const bool kick : {false, true}) {
        ZWCameraObject shown, next;
        shown.Reset(), next.Reset();
        shown.AddFragment(new Driver);
        auto* shake = new WalledShake;
        auto* buffet = new QenCameraBuffeting;
        shown.AddFragment(shake);
        shown.AddFragment(buffet);
        auto* driver = new Driver;
        next.AddFragment(driver);
        next.SetFlags(ZWCameraFlags::InheritViewOnActivate, true);
        shake->Start(20.0f, 10.0f);
        const float right[2] = {1.0f, 0.0f};
        if (kick) buffet->Kick(right, 10.0f, 0.2f);
        shown.Update(1.0f);
        ASSERT_GT(Vec3Length(Vec3Sub(shown.current.position, LookAlongX().position)), 1.0f) << "the shake moved the eye";
        // Where she goes follows the steady look, not the shaken or kicked one.
        EXPECT_NEAR(Vec3Length(Vec3Sub(shown.GetForward(0), MakeVec3(1, 0, 0))), 0.0f, 1e-6f) << kick;
        next.OnActivated(3, &shown);
        const ZWCameraView steady = LookAlongX();
        EXPECT_NEAR(Vec3Length(Vec3Sub(driver->inherited.position, steady.position)), 0.0f, 1e-3f) << kick;
        EXPECT_NEAR(Vec3Length(Vec3Sub(driver->inherited.target, steady.target)), 0.0f, 1e-3f) << kick;
        // Once the shake has run out the view is handed on as shown.
        shake->active = 0, buffet->active = 0;
        shown.Update(1.0f);
        next.OnActivated(3, &shown);
        EXPECT_NEAR(Vec3Length(Vec3Sub(driver->inherited.target, shown.current.target)), 0.0f, 1e-6f);
    }
}

TEST(CameraTransition, FollowsTheDampedProgressAndBlendsEveryPart) {
    WalledTransition t;
    ZWCameraView from = LookAlongX();
    from.up = MakeVec3(0, 0, -1);
    from.fov = 1.0f;
    t.Start(from, 0.1f);
    float time = 0.0f;
    int frames = 0;
    while (t.active && frames < 200) {
        ZWCameraView v = {};
        // The driving fragment's view moves on while the blend runs.
        v.position = MakeVec3(300, float(frames) * 2.0f, -100);
        v.target = MakeVec3(400, 0, -100);
        v.up = MakeVec3(1, 0, 0);
        v.fov = 0.5f;
        t.Update(1.0f, v);
        time += 1.0f / 30.0f;
        ++frames;
        const float p = t.progress;
        EXPECT_NEAR(p, 1.0f - (1.0f + 10.0f * time) * std::exp(-10.0f * time), 0.02f);
        EXPECT_NEAR(v.position.x, 300.0f * p, 1e-3f);
        EXPECT_NEAR(v.position.y, float(frames - 1) * 2.0f * p, 1e-3f) << "p of the way to the moving eye";
        EXPECT_NEAR(v.fov, 1.0f + (0.5f - 1.0f) * p, 1e-5f);
    }
    EXPECT_FALSE(t.active);
    EXPECT_GT(t.progress, 0.9999f);
    EXPECT_LT(frames, 60);

    // The up vector at progress 0.5 exactly: blended component-wise, not normalised.
    WalledTransition u;
    u.Start(from, 0.1f);
    u.progress = 0.5f;
    u.blendRate = 0.0f;  // hold the progress
    ZWCameraView v = from;
    v.up = MakeVec3(1, 0, 0);
    u.Update(0.0f, v);  // a step of no length keeps the progress where it is
    EXPECT_NEAR(v.up.x, 0.5f, 1e-5f);
    EXPECT_NEAR(v.up.z, -0.5f, 1e-5f);
}

TEST(CameraTransition, AWallBetweenTheEyesCutsAtOnce) {
    WalledTransition t;
    t.wallFraction = 0.4f;
    t.Start(LookAlongX(), 0.1f);
    ZWCameraView v = {};
    v.position = MakeVec3(500, 0, -100);
    v.target = MakeVec3(600, 0, -100);
    t.Update(1.0f, v);
    EXPECT_FALSE(t.active);
    EXPECT_EQ(v.position.x, 500.0f) << "the new camera's own view";
}

TEST(DollyZoom, KeepsTheWidthSeenAtTheTarget) {
    DollyZoomState s = {0.0f, 0.7853982f, 0.0f, 1};
    ZWCameraView v = LookAlongX();
    DollyZoomApply(s, v);
    EXPECT_NEAR(v.position.x, 0.0f, 1e-3f) << "an unchanged field of view leaves the eye";
    s.measure = 0;
    // Halving tan(fov / 2) doubles the distance to the target.
    v.fov = 2.0f * std::atan(0.5f * std::tan(0.7853982f / 2.0f));
    DollyZoomApply(s, v);
    EXPECT_NEAR(Vec3Length(Vec3Sub(v.target, v.position)), 200.0f, 1e-2f);
    EXPECT_NEAR(v.target.x, 100.0f, 1e-5f);
    DollyZoomUpdateWidth(s);
    EXPECT_NEAR(s.width, 2.0f * std::tan(0.7853982f / 2.0f) * 100.0f, 1e-3f);
}

}  // namespace
