#include "camera/chase_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/game_flow.h"

namespace {

// The scripted world the camera sees through its seams.
struct Script {
    ChaseTargetState actor = {};
    bool hasController = false;
    ChaseControllerState controller = {};
    Vec3 look = {}, move = {};
    int scheme = 0;
    float water = -100000000.0f;
    float sphereFraction = 1.0f;
    float rayFraction = 1.0f;
    int rayHits = 0;  // bit i: the i-th ray of each pair of side probes hits
    int rayIndex = 0;
    int sphereCasts = 0;
    float lastRadius = 0.0f;
};
Script* g_script = nullptr;
int g_world = 0;

// The actor, the water and the input, scripted.
class ScriptedWorld : public ChaseWorld {
public:
    bool Actor(int32_t id, ChaseTargetState* out) override {
        if (id != 7) return false;
        *out = g_script->actor;
        return true;
    }
    float WaterSurface(ZWMap*, const Vec3&) override { return g_script->water; }
    Vec3 Look() override { return g_script->look; }
    Vec3 Move() override { return g_script->move; }
    int ControlScheme() override { return g_script->scheme; }
};
ScriptedWorld g_scriptedWorld;

// The map's wall ray and regions, scripted.
class ScriptedChaseCamera : public Qen3rdPersonChaseCamera {
public:
    ScriptedChaseCamera() : Qen3rdPersonChaseCamera(nullptr) { world = &g_scriptedWorld; }
    float wallFraction = 1.0f;
    float regionSplitX = 1e30f;  // points with x beyond it lie in region 2, the others in region 1

protected:
    float MapCastRay(const Vec3&, const Vec3&) override { return wallFraction; }
    int MapRegionAt(const Vec3& p) override { return p.x > regionSplitX ? 2 : 1; }
};

class ChaseCamera : public ::testing::Test {
protected:
    void SetUp() override {
        savedCasts = g_CameraCastHooks;
        g_script = &script;
        script.actor.position = MakeVec3(0, 0, 0);
        script.actor.facing = MakeVec3(1, 0, 0);
        script.actor.region = 1;
        g_ChaseControllerHooks.readController = [](int32_t, ChaseControllerState* out) {
            if (!g_script->hasController) return 0;
            *out = g_script->controller;
            return 1;
        };
        g_CameraCastHooks = {};
        g_CameraCastHooks.makeCaster = [](CameraCaster* c, float radius, uint32_t filter, int dither) {
            g_script->lastRadius = radius;
            *c = {&g_world, &g_world, filter, dither};
            return 1;
        };
        g_CameraCastHooks.makeRayCaster = [](CameraCaster* c, uint32_t filter, int dither) {
            *c = {&g_world, nullptr, filter, dither};
            return 1;
        };
        g_CameraCastHooks.setCasterRadius = [](CameraCaster*, float radius) {
            g_script->lastRadius = radius;
            return 1;
        };
        g_CameraCastHooks.sphereCast = [](const Vec3&, CameraCaster*, const Vec3& to, float* f, CameraCastHit* hit) {
            ++g_script->sphereCasts;
            *f = g_script->sphereFraction;
            hit->point = to;
            return *f < 1.0f ? 1 : 0;
        };
        g_CameraCastHooks.rayCast = [](const Vec3&, CameraCaster*, int* hit, const Vec3&, float* f, Vec3*) {
            int i = g_script->rayIndex++ & 1;
            *hit = (g_script->rayHits >> i) & 1;
            *f = *hit ? g_script->rayFraction : 1.0f;
        };
        HeldItemFlag = 0;
        Qen3rdPersonChaseCamera::averageStep = 1.0f;
        UseController(-1);  // a controller without a behaviour state: the mode stays, the focus is P.z - 45
        cam.SetTargetActorId(7);
        cam.SetInvertLookY(1);
        view = {};
    }
    void TearDown() override {
        g_ChaseControllerHooks = {};
        g_CameraCastHooks = savedCasts;
        HeldItemFlag = 0;
        g_script = nullptr;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) cam.Update(1.0f, view);
    }
    // One frame finds the focus, then the camera goes behind the target.
    void Start() {
        Frames(1);
        cam.ResetBehindTarget(true);
    }
    void UseController(int state, int waterMode = 0) {
        script.hasController = true;
        ChaseControllerState& c = script.controller;
        c.behaviourState = state;
        c.waterMode = waterMode;
        c.position = c.rootPosition = c.primaryBone = c.secondaryBone = script.actor.position;
        c.facing = c.moveFacing = script.actor.facing;
        c.side = MakeVec3(0, -1, 0);
    }

    Script script;
    CameraCastHooks savedCasts = {};
    ScriptedChaseCamera cam;
    ZWCameraView view = {};
};

TEST_F(ChaseCamera, ModeFollowsTheBehaviourState) {
    struct Case {
        int state, waterMode, toggleOff, dead, held, inState7;
        int want;
    } cases[] = {
        {26, 0, 0, 0, 0, 0, 0},   // toggle on: general movement
        {26, 0, 0, 0, 1, 0, 9},   // and holding an item: holster
        {26, 0, 1, 0, 0, 0, 10},  // toggle off: stealth
        {7, 0, 0, 1, 0, 0, 8},    {7, 0, 0, 0, 0, 0, 6},
        {500, 0, 0, 1, 0, 1, 8},  // the ragdoll state test makes any state 7
        {104, 2, 0, 0, 0, 0, 5},  {104, 1, 0, 0, 0, 0, 4},
        {9, 2, 0, 0, 0, 0, 3},    {9, 1, 0, 0, 0, 0, 2},
        {200, 0, 0, 0, 0, 0, 1},  {392, 0, 0, 0, 0, 0, 7},
        {3, 2, 0, 0, 0, 0, 3},    {3, 0, 0, 0, 1, 0, 9},
    };
    for (const Case& c : cases) {
        UseController(c.state, c.waterMode);
        script.controller.toggleOff = c.toggleOff;
        script.controller.inState7 = c.inState7;
        script.actor.dead = c.dead;
        HeldItemFlag = c.held;
        cam.mode = 0;
        Frames(1);
        EXPECT_EQ(cam.mode, c.want) << "state " << c.state;
    }
    // Without a behaviour state the mode stays.
    UseController(-1);
    HeldItemFlag = 1;
    cam.mode = 4;
    Frames(1);
    EXPECT_EQ(cam.mode, 4);
}

// Without the target actor or without its controller nothing is touched: neither the view nor the camera's own
// state moves; with both the camera goes behind the target.
TEST_F(ChaseCamera, WithoutATargetOrItsControllerNothingMoves) {
    for (bool noActor : {true, false}) {
        SCOPED_TRACE(noActor ? "no actor" : "an actor without a controller");
        cam.SetTargetActorId(noActor ? 3 : 7);  // 3: no such actor
        script.hasController = noActor;
        view = {};
        view.position = MakeVec3(5, 6, 7);
        const Vec3 eye = cam.eyePosition;
        Frames(3);
        cam.ResetBehindTarget(true);
        cam.OnViewChanged(view, kCameraChangeWholeView);
        EXPECT_EQ(view.position.x, 5.0f);
        EXPECT_EQ(view.fov, 0.0f);
        EXPECT_EQ(std::memcmp(&cam.eyePosition, &eye, sizeof eye), 0);
    }

    cam.SetTargetActorId(7);
    script.actor.position = MakeVec3(100, 200, 300);
    UseController(-1);
    Start();
    EXPECT_EQ(cam.mode, 0);
    EXPECT_FLOAT_EQ(cam.focus.z, 300.0f - 45.0f);
    // Behind the facing (+x), above the focus at the mode's base height and distance.
    EXPECT_FLOAT_EQ(cam.eyePosition.x, 100.0f - 277.0f);
    EXPECT_FLOAT_EQ(cam.eyePosition.z, 255.0f - 36.0f);
    Frames(1);
    EXPECT_NEAR(view.up.z, -1.0f, 0.05f);
    EXPECT_FLOAT_EQ(view.fov, 0.7853982f);
}

TEST_F(ChaseCamera, EnteringDeadModeTakesItsPitchAtOnce) {
    UseController(7);
    script.actor.dead = 1;
    Start();
    EXPECT_EQ(cam.mode, 8);
    cam.pitch = 0.0f;
    cam.mode = 0;
    Frames(1);
    EXPECT_EQ(cam.mode, 8);
    EXPECT_NEAR(cam.pitch, 71.565f, 0.01f);
}

TEST_F(ChaseCamera, LookInputHoldsTheHeadingForOneSecond) {
    Start();
    script.look = MakeVec3(0.5f, 0, 0);
    Frames(5);
    const Vec3 held = cam.orbitDirection;
    script.look = {};
    // The target walks sideways: once the hold is over the heading swings after it.
    for (int frame = 1; frame <= 40; ++frame) {
        script.actor.position.y += 10.0f;
        Frames(1);
        bool same = cam.orbitDirection.x == held.x && cam.orbitDirection.y == held.y;
        if (frame <= 29) {
            EXPECT_TRUE(same) << "frame " << frame;
        }
        if (frame >= 32) {
            EXPECT_FALSE(same) << "frame " << frame;
        }
    }
}

TEST_F(ChaseCamera, KeyboardSchemeJumpsToTheWantedEyeAfterItsGrace) {
    Start();
    script.scheme = 1;
    for (int frame = 1; frame <= 40; ++frame) {
        script.actor.position.x += 20.0f;
        Frames(1);
        bool direct = Vec3Equal(cam.eyePosition, cam.desiredPosition);
        if (frame <= 23) {
            EXPECT_FALSE(direct) << "frame " << frame;
        }
        if (frame >= 27) {
            EXPECT_TRUE(direct) << "frame " << frame;
        }
    }
    // Climbing always smooths.
    UseController(200);
    script.actor.position.x += 20.0f;
    Frames(1);
    EXPECT_FALSE(Vec3Equal(cam.eyePosition, cam.desiredPosition));
}

TEST_F(ChaseCamera, AMapWallPullsTheEyeInOnlyAcrossRegions) {
    struct Case {
        float split;  // region boundary in x
        bool pulled;
    } cases[] = {{1e30f, false}, {-100.0f, true}};
    for (const Case& c : cases) {
        cam.wallFraction = 1.0f;
        cam.regionSplitX = 1e30f;
        Start();
        Frames(3);
        cam.wallFraction = 0.5f;
        cam.regionSplitX = c.split;  // the eye (x -277) and the look-at point (x 0) apart
        Frames(1);
        float wanted = Vec3Length(Vec3Sub(cam.desiredPosition, cam.lookAt));
        float got = Vec3Length(Vec3Sub(cam.eyePosition, cam.lookAt));
        if (c.pulled) {
            EXPECT_NEAR(got, 0.5f * wanted, 0.05f * wanted);
        } else {
            EXPECT_GT(got, 0.95f * wanted);
        }
        EXPECT_TRUE(Vec3Equal(view.position, cam.eyePosition));
    }
}

TEST_F(ChaseCamera, FieldOfViewWidensWhenLookingUpAndKeepsUnderWater) {
    struct Case {
        float pitch, wantDegreesAdded;
    } cases[] = {{-80.0f, 15.0f}, {-40.0f, 0.0f}, {-60.0f, 7.5f}, {30.0f, 0.0f}};
    for (const Case& c : cases) {
        Start();
        cam.pitch = c.pitch;
        Frames(1);
        EXPECT_NEAR(view.fov, 0.7853982f + c.wantDegreesAdded * 0.017453292f, 1e-5f) << c.pitch;
    }
    const float before = view.fov;
    UseController(3, 2);  // submerged: mode 3
    cam.pitch = -80.0f;
    Frames(2);
    EXPECT_EQ(cam.mode, 3);
    EXPECT_EQ(view.fov, before);
}

TEST_F(ChaseCamera, AnObstacleMovesTheEyeInAtOnceAndItsRemovalLetsItOutDamped) {
    Start();
    Frames(2);
    script.sphereFraction = 0.4f;
    Frames(1);
    EXPECT_FLOAT_EQ(cam.collisionFraction, 0.4f);
    EXPECT_NEAR(cam.modes[0].distance, 0.4f * 277.0f * std::cos(cam.pitch * 0.017453292f), 0.01f);
    script.sphereFraction = 1.0f;
    float previous = cam.collisionFraction;
    for (int frame = 1; frame <= 30; ++frame) {
        Frames(1);
        // Critically damped with omega 10 per second: 1 - 0.6 (1 + 10 t) e^(-10 t), never past 1.
        float t = frame / 30.0f;
        float want = 1.0f - 0.6f * (1.0f + 10.0f * t) * std::exp(-10.0f * t);
        EXPECT_NEAR(cam.collisionFraction, want, 0.02f) << "frame " << frame;
        EXPECT_GE(cam.collisionFraction, previous);
        EXPECT_LE(cam.collisionFraction, 1.0f);
        previous = cam.collisionFraction;
    }
}

TEST_F(ChaseCamera, LookInputStopsThePitchAtTheLimits) {
    for (float y : {1.0f, -1.0f}) {
        Start();
        script.look = MakeVec3(0, y, 0);
        Frames(40);
        EXPECT_EQ(cam.pitch, 80.0f * y);
    }
}

TEST_F(ChaseCamera, TheEyeKeepsItsClearanceFromTheWaterSurface) {
    script.water = 100.0f;  // the surface at z -100
    struct Case {
        int waterMode;
        float diveVariable;
        float wantZ;
    } cases[] = {
        {0, 0.0f, -130.0f},  // general movement: 30 above the surface
        {2, 0.8888889f, -75.0f},  // submerged, looking down from above: 25 below it
    };
    for (const Case& c : cases) {
        UseController(3, c.waterMode);
        script.controller.diveVariable = c.diveVariable;
        Start();
        Frames(3);
        EXPECT_NEAR(cam.desiredPosition.z, c.wantZ, 0.01f) << "mode " << cam.mode;
    }
    // A blocked clearance cast leaves the eye short of its limit.
    UseController(3, 0);
    Start();
    Frames(2);
    script.sphereFraction = 0.5f;
    Frames(1);
    EXPECT_GT(cam.desiredPosition.z, -130.0f + 1.0f);
}

TEST_F(ChaseCamera, WallAvoidanceTurnsOnlyAwayFromOneBlockedSide) {
    struct Case {
        int hits;
        Vec3 eyeVelocity;
        bool turned;
    } cases[] = {
        {0, MakeVec3(0, 1, 0), false}, {1, MakeVec3(0, 1, 0), true}, {2, MakeVec3(0, -1, 0), true},
        {3, MakeVec3(0, 1, 0), false},   // both probes blocked
        {1, MakeVec3(0, -1, 0), false},  // already moving away from the blocked side
    };
    for (const Case& c : cases) {
        script.actor.velocity = MakeVec3(0, 10, 0);
        Start();
        script.rayHits = c.hits;
        script.rayIndex = 0;
        script.rayFraction = 0.5f;
        cam.eyeVelocity = c.eyeVelocity;
        cam.ProbeSides();
        EXPECT_EQ(int(cam.sideProbeHits), c.hits);
        const Vec3 before = cam.orbitDirection;
        cam.Orbit(1.0f, 0);
        bool turned = !Vec3Equal(cam.orbitDirection, before);
        EXPECT_EQ(turned, c.turned) << "hits " << c.hits;
        EXPECT_EQ(cam.rotatedThisFrame != 0, c.turned);
    }
}

TEST_F(ChaseCamera, OneSpherePhantomIsResizedForEachCast) {
    Start();
    EXPECT_FLOAT_EQ(script.lastRadius, NearPlaneRadius(cam.fov));
    UseController(212);  // the side check casts a sphere of 10
    script.controller.side = MakeVec3(0, 1, 0);
    cam.ResetBehindTarget(true);
    EXPECT_FLOAT_EQ(script.lastRadius, NearPlaneRadius(cam.fov));
    script.sphereFraction = 0.5f;
    cam.ComputeFocus();
    EXPECT_FLOAT_EQ(script.lastRadius, 10.0f);
    EXPECT_FLOAT_EQ(cam.focus.y, 25.0f - 0.5f * 25.0f);
}

TEST_F(ChaseCamera, SubmergedPitchHoldsWhileDivingThenBlendsToTheDivePitch) {
    UseController(3, 2);  // submerged: mode 3
    script.controller.diveVariable = 0.8888889f;  // a dive pitch of 70
    script.controller.diveFlag = 1;
    Start();
    cam.pitch = 10.0f;
    Frames(5);
    EXPECT_EQ(cam.mode, 3);
    EXPECT_EQ(cam.pitch, 10.0f);
    EXPECT_TRUE(cam.divePitchBlending);
    script.controller.diveFlag = 0;
    Frames(1);
    EXPECT_NEAR(cam.pitch, 70.0f - 0.85f * 60.0f, 0.01f);  // 15% of the gap per frame
    Frames(40);
    EXPECT_FALSE(cam.divePitchBlending);
    EXPECT_EQ(cam.pitch, cam.divePitch);
}

TEST_F(ChaseCamera, AHandedOverViewPlacesEyeAndLookAt) {
    struct Case {
        Vec3 position, target;
        float wall;
        float wantPitch;
        Vec3 wantLookAt;
    } cases[] = {
        {MakeVec3(-300, 0, -100), MakeVec3(0, 0, -45), 1.0f, 10.389f, MakeVec3(0, 0, -45)},
        {MakeVec3(-300, 0, -100), MakeVec3(0, 0, -45), 0.5f, 10.389f, MakeVec3(-150, 0, -72.5f)},
        {MakeVec3(0, 0, -1000), MakeVec3(0, 0, -45), 1.0f, 7.407f, MakeVec3(0, 0, -45)},  // straight above: base pitch
        {MakeVec3(-10, 0, -1000), MakeVec3(0, 0, -45), 1.0f, 80.0f, MakeVec3(0, 0, -45)},  // steep: limited
    };
    for (const Case& c : cases) {
        Start();
        cam.wallFraction = c.wall;
        ZWCameraView handed = {};
        handed.position = c.position, handed.target = c.target;
        cam.OnViewChanged(handed, kCameraChangeWholeView);
        EXPECT_TRUE(Vec3Equal(cam.eyePosition, c.position));
        EXPECT_NEAR(cam.pitch, c.wantPitch, 0.01f);
        EXPECT_NEAR(cam.lookAt.x, c.wantLookAt.x, 0.01f);
        EXPECT_NEAR(cam.lookAt.z, c.wantLookAt.z, 0.01f);
        EXPECT_EQ(cam.previousState, -1);
    }
}

}  // namespace

// A stick turns by its deflection over the frame's length; the mouse by a fixed angle a count, whatever the frame's
// length, and moving it down tilts the view the way pulling the stick back does; the wheel zooms within its limits.
TEST_F(ChaseCamera, TheMouseTurnsByAnAngleACountAndTheWheelZooms) {
    const struct {
        const char* name;
        int scheme;
        Vec3 look;
        float dt;
        float turn;  // degrees the orbit turns about the vertical (horizontalLookSign negates the look's x)
    } cases[] = {
        {"stick at full tilt", 0, MakeVec3(1, 0, 0), 1.0f, -4.0f},
        {"stick over a double frame", 0, MakeVec3(1, 0, 0), 2.0f, -8.0f},
        {"mouse 100 counts right", 1, MakeVec3(100, 0, 0), 1.0f, -15.0f},
        {"mouse 100 counts over a double frame", 1, MakeVec3(100, 0, 0), 2.0f, -15.0f},
        {"mouse 40 counts left", 1, MakeVec3(-40, 0, 0), 1.0f, 6.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        script.scheme = c.scheme;
        Qen3rdPersonChaseCamera::averageStep = c.dt;
        const float before = std::atan2(cam.orbitDirection.y, cam.orbitDirection.x) * kRadToDeg;
        script.look = c.look;
        cam.Update(c.dt, view);
        const float after = std::atan2(cam.orbitDirection.y, cam.orbitDirection.x) * kRadToDeg;
        EXPECT_NEAR(std::remainder(after - before, 360.0f), c.turn, 0.01f);
        script.look = {};
        Qen3rdPersonChaseCamera::averageStep = 1.0f;
    }
    // The pitch: the stick pushed up and the mouse moved down (its y grows downwards) tilt the opposite ways.
    float pitches[2];
    for (int scheme : {0, 1}) {
        Start();
        script.scheme = scheme;
        const float before = cam.pitch;
        script.look = MakeVec3(0, scheme ? 20.0f : 1.0f, 0);
        Frames(1);
        pitches[scheme] = cam.pitch - before;
        script.look = {};
    }
    EXPECT_NEAR(pitches[0], 4.0f, 0.01f);
    EXPECT_NEAR(pitches[1], -20.0f * Qen3rdPersonChaseCamera::kMouseDegreesPerCount, 0.01f);
    // The wheel: two notches up bring the eye in a fifth of its reach, many stop at half; the pad has no wheel.
    Start();
    script.scheme = 1;
    script.look = MakeVec3(0, 0, 2);
    Frames(1);
    EXPECT_FLOAT_EQ(cam.zoom, 0.8f);
    script.look = MakeVec3(0, 0, 20);
    Frames(3);
    EXPECT_FLOAT_EQ(cam.zoom, Qen3rdPersonChaseCamera::kZoomMin);
    script.look = MakeVec3(0, 0, -40);
    Frames(3);
    EXPECT_FLOAT_EQ(cam.zoom, Qen3rdPersonChaseCamera::kZoomMax);
    script.scheme = 0;
    script.look = MakeVec3(0, 0, 5);
    Frames(1);
    EXPECT_FLOAT_EQ(cam.zoom, Qen3rdPersonChaseCamera::kZoomMax);
}
