// The gun and device cameras over a scripted target, controller, player and casts: the gun camera's
// aim turns only in the states it lists, at its profile's slow then fast speed, holds its eye 20
// units from the pivot against close hits, rolls by exactly a quarter turn, takes the wide pose of a
// pair when asked; the device camera's rig follows the root and not the facing, tilts to 45 degrees
// without overshoot, blends its heights by the posture and takes over a view's heading.
#include <gtest/gtest.h>

#include <cmath>

#include "camera/camera_player.h"
#include "camera/chase_camera.h"
#include "camera/device_camera.h"
#include "camera/gun_camera.h"
#include "game/game_flow.h"

namespace {

struct Script {
    ChaseTargetState actor = {};
    ChaseControllerState controller = {};
    CameraPlayerState player = {};
    Vec3 look = {}, move = {};
    int scheme = 0;  // 1: keyboard and mouse
    float sphereFraction = 1.0f;
    Vec3 hitNormal = {0, 0, -1, 0};
};
Script* g_script = nullptr;
int g_world = 0;

// The actor and the input, scripted; no water.
class ScriptedWorld : public ChaseWorld {
public:
    bool Actor(int32_t id, ChaseTargetState* out) override {
        if (id != 7) return false;
        *out = g_script->actor;
        return true;
    }
    float WaterSurface(ZWMap*, const Vec3&) override { return -100000000.0f; }
    Vec3 Look() override { return g_script->look; }
    Vec3 Move() override { return g_script->move; }
    int ControlScheme() override { return g_script->scheme; }
};
ScriptedWorld g_scriptedWorld;

class ScriptedGunCamera : public Qen3rdPersonGunCam {
public:
    ScriptedGunCamera() { world = &g_scriptedWorld; }

protected:
    float MapCastRay(const Vec3&, const Vec3&) override { return 1.0f; }
    int MapRegionAt(const Vec3&) override { return 1; }
};

class PlayerCameras : public ::testing::Test {
protected:
    void SetUp() override {
        savedCasts = g_CameraCastHooks;
        savedOptions = GameOptions;
        GameOptions.invertLook = 0;
        GameOptions.invertLookSwimming = 0;
        GameOptions.lookSensitivity = 1.0f;
        g_script = &script;
        script.actor.position = MakeVec3(0, 0, 0);
        script.actor.facing = MakeVec3(1, 0, 0);
        ChaseControllerState& c = script.controller;
        c.behaviourState = 0;
        c.rootPosition = c.position = MakeVec3(0, 0, 0);
        c.secondaryBone = MakeVec3(0, 0, -150);
        c.facing = c.moveFacing = MakeVec3(1, 0, 0);
        g_ChaseControllerHooks.readController = [](int32_t, ChaseControllerState* out) {
            *out = g_script->controller;
            return 1;
        };
        g_CameraPlayerHooks.read = [](CameraPlayerState* out) {
            *out = g_script->player;
            return 1;
        };
        g_CameraCastHooks = {};
        g_CameraCastHooks.makeCaster = [](CameraCaster* c, float, uint32_t filter, int dither) {
            *c = {&g_world, &g_world, filter, dither};
            return 1;
        };
        g_CameraCastHooks.sphereCast = [](const Vec3&, CameraCaster*, const Vec3& to, float* f, CameraCastHit* hit) {
            *f = g_script->sphereFraction;
            hit->point = to;
            hit->normal = g_script->hitNormal;
            return *f < 1.0f ? 1 : 0;
        };
        gun.SetTargetActorId(7);
        device.SetTargetActorId(7);
        device.world = &g_scriptedWorld;
    }
    void TearDown() override {
        g_ChaseControllerHooks = {};
        g_CameraPlayerHooks = {};
        g_CameraCastHooks = savedCasts;
        GameOptions = savedOptions;
        g_script = nullptr;
    }
    // A view handed over along +x from behind the target, as on activation.
    void HandOver(ZWCameraFragment& f) {
        ZWCameraView v = {};
        v.position = MakeVec3(-300, 0, -100);
        v.target = MakeVec3(0, 0, -100);
        f.OnViewChanged(v, kCameraChangeWholeView);
        view = v;
    }

    Script script;
    CameraCastHooks savedCasts = {};
    GameOptionWords savedOptions = {};
    ScriptedGunCamera gun;
    QenZEPTCam device;
    ZWCameraView view = {};
};

TEST_F(PlayerCameras, GunAimTurnsOnlyInListedStatesAtTheSlowThenTheFastSpeed) {
    script.controller.behaviourState = 0;  // standing: profile 4
    HandOver(gun);
    gun.Update(1.0f, view);
    const float yaw0 = gun.yaw, pitch0 = gun.pitch;
    script.look = MakeVec3(1.0f, 0.0f, 0.0f);
    // Unlisted state: nothing turns, whatever the stick.
    script.controller.behaviourState = 7;
    for (int i = 0; i < 10; ++i) gun.Update(1.0f, view);
    EXPECT_NEAR(gun.yaw, yaw0, 1e-3f);
    EXPECT_NEAR(gun.pitch, pitch0, 1e-3f);
    EXPECT_EQ(gun.aimProfile, Qen3rdPersonGunCam::kNoProfile);

    // Standing: the slow speed while the hold runs, then the ramp to the fast one.
    script.controller.behaviourState = 0;
    const GunAimProfile& p = Qen3rdPersonGunCam::Profile(4);
    float before = gun.yaw;
    gun.Update(1.0f, view);
    EXPECT_EQ(gun.aimProfile, 4);
    EXPECT_NEAR(before - gun.yaw, p.yawSpeedSlow / 30.0f, 0.05f) << "the slow speed first";
    const int holdFrames = int(p.holdDelay * 30.0f) + int(p.rampTime * 30.0f) + 2;
    for (int i = 0; i < holdFrames; ++i) gun.Update(1.0f, view);
    before = gun.yaw;
    gun.Update(1.0f, view);
    EXPECT_NEAR(before - gun.yaw, p.yawSpeedFast / 30.0f, 0.05f) << "the fast speed after the hold and the ramp";
    EXPECT_GT(p.yawSpeedFast, p.yawSpeedSlow);
}

// With the mouse each count turns the aim by a fixed angle, a slow frame as far as a quick one (as a stick's
// deflection held over the frame, 20 counts turned some 70 degrees in a frame of a 16-a-second game), and moving it
// down tilts the aim down; the invert option turns that round.
TEST_F(PlayerCameras, GunMouseTurnsByAnAngleACountWhateverTheFrameAndDownTiltsDown) {
    script.scheme = 1;
    script.controller.behaviourState = 0;  // standing: profile 4, the mouse's whole angle a count
    HandOver(gun);
    gun.Update(1.0f, view);
    const float perCount = Qen3rdPersonChaseCamera::kMouseDegreesPerCount;
    const struct {
        const char* what;
        float dt, dx, dy;
        int invert;
        float yawTurn, pitchTurn;  // expected change
    } cases[] = {
        {"right, a frame of 1", 1.0f, 20.0f, 0.0f, 0, -20.0f * perCount, 0.0f},
        {"right, a frame of 4", 4.0f, 20.0f, 0.0f, 0, -20.0f * perCount, 0.0f},
        {"left", 2.0f, -10.0f, 0.0f, 0, 10.0f * perCount, 0.0f},
        {"down tilts down", 2.0f, 0.0f, 10.0f, 0, 0.0f, -10.0f * perCount},
        {"up tilts up", 4.0f, 0.0f, -10.0f, 0, 0.0f, 10.0f * perCount},
        {"down, inverted, tilts up", 2.0f, 0.0f, 10.0f, 1, 0.0f, 10.0f * perCount},
    };
    for (const auto& c : cases) {
        GameOptions.invertLook = c.invert;
        script.look = MakeVec3(c.dx, c.dy, 0.0f);
        const float yaw = gun.yaw, pitch = gun.pitch;
        gun.Update(c.dt, view);
        EXPECT_EQ(gun.aimProfile, 4) << c.what;
        EXPECT_NEAR(gun.yaw - yaw, c.yawTurn, 1e-3f) << c.what;
        EXPECT_NEAR(gun.pitch - pitch, c.pitchTurn, 1e-3f) << c.what;
    }
    // Aiming on foot turns at that profile's share of the standing one, half the angle a count.
    script.controller.behaviourState = 45;
    script.player.weaponFlags = kPlayerAiming;
    script.look = MakeVec3(20.0f, 0.0f, 0.0f);
    const float yaw = gun.yaw;
    gun.Update(3.0f, view);
    ASSERT_EQ(gun.aimProfile, 5);
    EXPECT_NEAR(gun.yaw - yaw, -20.0f * perCount * Qen3rdPersonGunCam::Profile(5).yawSpeedSlow /
                                   Qen3rdPersonGunCam::Profile(4).yawSpeedSlow, 1e-3f);
}

// Against a close hit the eye is held 20 units from the pivot, and the aim keeps its heading: with the stick let go
// the look neither turns towards the pose's side offset nor tilts, however long she stands so (it drifted round
// some 6 degrees a second in a doorway).
TEST_F(PlayerCameras, GunEyeStaysTwentyUnitsFromThePivotAgainstACloseHit) {
    for (const float fraction : {0.01f, 0.0f, 0.3f}) {
        SCOPED_TRACE(fraction);
        ScriptedGunCamera cam;
        cam.SetTargetActorId(7);
        // Handed over looking a little down, as she aims at a man's chest from her shoulder's height.
        ZWCameraView v = {};
        v.position = MakeVec3(-300, 0, -160);
        v.target = MakeVec3(0, 0, -110);
        cam.OnViewChanged(v, kCameraChangeWholeView);
        view = v;
        script.sphereFraction = 1.0f;
        cam.Update(1.0f, view);
        const float yaw0 = cam.yaw, pitch0 = cam.pitch;
        script.sphereFraction = fraction;  // the wall right behind the shoulder
        for (int i = 0; i < 90; ++i) cam.Update(1.0f, view);
        if (fraction < 0.1f) {
            const Vec3 pivot = MakeVec3(0, 0, cam.height);
            const float d = Vec3Length(Vec3Sub(cam.eyePosition, Vec3Add(pivot, cam.lead)));
            EXPECT_NEAR(d, 20.0f, 1.0f);
        }
        for (float v : {view.position.x, view.position.y, view.position.z, view.target.x, view.target.y, view.target.z})
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(cam.yaw, yaw0, 0.01f);
        EXPECT_NEAR(cam.pitch, pitch0, 0.01f);
        const Vec3 look = Vec3Sub(view.target, view.position);
        EXPECT_NEAR(std::atan2(look.y, look.x) * 57.29578f, yaw0, 0.05f) << "the view looks along the aim";
    }
}

TEST_F(PlayerCameras, GunRollsByExactlyAQuarterTurn) {
    for (const auto& [state, total] : {std::pair{509, 90.0f}, std::pair{511, -90.0f}}) {
        SCOPED_TRACE(state);
        ScriptedGunCamera cam;
        cam.SetTargetActorId(7);
        script.controller.behaviourState = 0;
        HandOver(cam);
        cam.Update(1.0f, view);
        const float start = cam.yaw;
        script.controller.behaviourState = state;
        int frames = 0;
        cam.Update(1.0f, view);
        while (cam.rollActive && frames < 100) cam.Update(1.0f, view), ++frames;
        EXPECT_NEAR(frames, 40, 1) << "1.3333334 s";
        EXPECT_NEAR(cam.yaw - start, total, 1e-3f);
    }
}

TEST_F(PlayerCameras, GunTakesTheWidePoseOfAPairWhenWideIsSet) {
    struct Case {
        int state;
        uint32_t flags;
        int offset;
        int want;
    } cases[] = {
        {0, kPlayerAiming, 0, 1},                    {0, kPlayerAiming | kPlayerWideAim, 0, 26},
        {0, kPlayerAiming, 1, 1},                    {0, kPlayerAiming | kPlayerWideAim, 1, 0},
        {0, kPlayerWideAim, 0, 26},                  {64, kPlayerAiming, 0, 16},
        {64, kPlayerAiming | kPlayerWideAim, 0, 15}, {104, kPlayerAiming, 0, 3},
        {104, kPlayerWideAim, 0, 2},                 {393, kPlayerAiming, 0, 24},
        {393, kPlayerAiming | kPlayerWideAim, 0, 23},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "state " << k.state << " flags " << k.flags);
        script.player.weaponFlags = k.flags;
        script.controller.behaviourState = k.state;
        script.controller.offsetFlag = k.offset;
        gun.SelectPose(script.controller);
        EXPECT_EQ(gun.GetPose(), k.want);
    }
}

TEST_F(PlayerCameras, DeviceRigFollowsTheRootAndTiltsToFortyFiveWithoutOvershoot) {
    HandOver(device);
    EXPECT_NEAR(device.yaw, 0.0f, 1e-4f);
    device.Update(1.0f, view);
    const Vec3 eye0 = view.position, target0 = view.target;
    EXPECT_NEAR(view.fov, 0.62831855f, 1e-7f);
    // The character moves and turns: the rig moves with the root and keeps its heading.
    script.controller.rootPosition = MakeVec3(50, 20, 0);
    script.controller.facing = MakeVec3(0, 1, 0);
    device.Update(1.0f, view);
    EXPECT_NEAR(view.position.x - eye0.x, 50.0f, 1e-3f);
    EXPECT_NEAR(view.target.y - target0.y, 20.0f, 1e-3f);
    EXPECT_NEAR(view.target.z, target0.z, 1e-3f);

    // Tilting: the goal climbs at 70 degrees a second and stops at exactly 45; the pitch never passes it.
    script.look = MakeVec3(0.0f, 1.0f, 0.0f);
    device.Update(1.0f, view);
    EXPECT_NEAR(device.pitchGoal, 70.0f / 30.0f, 1e-4f);
    float highest = 0.0f;
    for (int i = 0; i < 90; ++i) {
        device.Update(1.0f, view);
        EXPECT_LE(device.pitch, device.pitchGoal + 1e-4f);
        highest = std::fmax(highest, device.pitch);
    }
    EXPECT_EQ(device.pitchGoal, 45.0f);
    EXPECT_LE(highest, 45.0f + 1e-4f);
    EXPECT_LT(view.target.z, target0.z) << "a raised arm's end lies higher (towards -z)";
    EXPECT_NEAR(view.fov, 0.62831855f, 1e-7f);
}

TEST_F(PlayerCameras, DeviceHeightsBlendByThePostureAndAViewAlongYGivesYaw90) {
    for (const auto& [v, targetZ, headZ] : {std::tuple{0.0f, -110.39f, -113.0f}, std::tuple{1.0f, -164.626f, -167.0f}}) {
        SCOPED_TRACE(v);
        QenZEPTCam cam;
        cam.SetTargetActorId(7);
        cam.world = &g_scriptedWorld;
        script.controller.variable155 = v;
        HandOver(cam);
        cam.Update(1.0f, view);
        EXPECT_NEAR(view.target.x, 33.0f, 1e-3f);
        EXPECT_NEAR(view.target.z, targetZ, 1e-3f);
        // The eye lies on the line from the head through the target, 40 short of the target.
        const Vec3 head = MakeVec3(0, 0, headZ);
        const Vec3 toTarget = Vec3Sub(view.target, head), toEye = Vec3Sub(view.position, head);
        EXPECT_NEAR(Vec3Length(Vec3Sub(view.target, view.position)), 40.0f, 1e-3f);
        EXPECT_NEAR(Vec3Length(Vec3Cross(toTarget, toEye)), 0.0f, 1e-2f);
    }
    ZWCameraView v = {};
    v.position = MakeVec3(0, 0, -100);
    v.target = MakeVec3(0, 100, -100);
    device.OnViewChanged(v, kCameraChangeWholeView);
    EXPECT_NEAR(device.yaw, 90.0f, 1e-3f);
    EXPECT_NEAR(device.yawGoal, 90.0f, 1e-3f);
    // A view with no direction keeps the heading.
    v.target = v.position;
    device.OnViewChanged(v, kCameraChangeWholeView);
    EXPECT_NEAR(device.yaw, 90.0f, 1e-3f);
}

TEST_F(PlayerCameras, WithoutAControllerTheViewsStayAsLastWritten) {
    g_ChaseControllerHooks.readController = nullptr;
    ZWCameraView v = {};
    v.position = MakeVec3(1, 2, 3);
    v.target = MakeVec3(4, 5, 6);
    ZWCameraView w = v;
    gun.Update(1.0f, v);
    device.Update(1.0f, w);
    EXPECT_EQ(v.position.x, 1.0f);
    EXPECT_EQ(w.target.z, 6.0f);
}

}  // namespace
