#include "camera/net_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "app/input.h"
#include "camera/camera_slots.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/spatial/map_ray.h"

namespace {

void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// The first joypad as the free camera reads it; the pads count as polled, so nothing overwrites it.
struct Pad {
    float leftX = 0, leftY = 0, rightX = 0, rightY = 0;
    bool leftTrigger = false, rightTrigger = false;
};
void HoldPad(const Pad& p) {
    PadState& s = PadStates[0];
    std::memset(s.halfAxes, 0, sizeof s.halfAxes);
    std::memset(s.buttons, 0, sizeof s.buttons);
    auto half = [&](float v, int negative, int positive) {
        s.halfAxes[v < 0 ? negative : positive] = uint8_t(std::lround(std::fabs(v) * 255.0f));
    };
    half(p.leftX, kPadLeftXNeg, kPadLeftXPos);
    half(p.leftY, kPadLeftYDown, kPadLeftYUp);
    half(p.rightX, kPadRightXNeg, kPadRightXPos);
    half(p.rightY, kPadRightYDown, kPadRightYUp);
    s.buttons[kPadLeftTrigger] = p.leftTrigger ? 255 : 0;
    s.buttons[kPadRightTrigger] = p.rightTrigger ? 255 : 0;
    PadsPolledThisFrame = 1;
}

class FreeCamera : public ::testing::Test {
protected:
    void SetUp() override {
        InstallCameraServices();
        g_InputActionMap.Reset();
        InputPointerAndMouseState.deadZoneX = InputPointerAndMouseState.deadZoneY = 0.0f;
        HoldPad({});
        map = std::make_unique<ZWMap>();
        slot = CreateNetCamera(*map);
        cam = dynamic_cast<QenNetCamera*>(GetCameraObject(*map, slot));
        ASSERT_NE(cam, nullptr);
    }
    void TearDown() override {
        HoldPad({});
        map->ClearContents();
    }
    // Eye at `eye` looking horizontally along (dx, dy), placed at once, in fly mode.
    void FlyFrom(const Vec3& eye, float dx, float dy) {
        ASSERT_EQ(cam->SetViewFrame(MakeVec3(0, 0, 1), Vec3Add(eye, MakeVec3(dx, dy, 0)), eye, true), 1);
        cam->SetMode(QenNetCamera::kFlyMode);
    }
    void Step(const Pad& p) {
        HoldPad(p);
        cam->Update(1.0f);
    }
    std::unique_ptr<ZWMap> map;
    int slot = 0;
    QenNetCamera* cam = nullptr;
};

}  // namespace

TEST_F(FreeCamera, ResetLooksFromTheOriginTowardsOneZeroOne) {
    EXPECT_STREQ(cam->GetName(), "NetCam");
    EXPECT_EQ(cam->mode, QenNetCamera::kFrameMode);
    EXPECT_EQ(cam->collisionMap, nullptr);
    cam->Update(1.0f);
    ExpectVec(cam->GetPosition(), 0, 0, 0);
    ExpectVec(cam->GetTarget(), 1, 0, 1);
    ExpectVec(cam->GetForward(0), std::sqrt(0.5f), 0, std::sqrt(0.5f));
}

// The wanted eye 999 units from the applied one glides (a fifth of the way per update), 1001 snaps; snap set
// always snaps.
TEST_F(FreeCamera, NearFramesGlideFarFramesSnap) {
    const struct {
        float distance;
        bool snap;
        float afterOneUpdate;
    } cases[] = {{999, false, 999 * 0.2f}, {1001, false, 1001}, {10, true, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        cam->Reset();
        const Vec3 eye = MakeVec3(c.distance, 0, 0);
        ASSERT_EQ(cam->SetViewFrame(MakeVec3(0, 0, 1), MakeVec3(c.distance + 100, 0, 0), eye, c.snap), 1);
        cam->Update(1.0f);
        EXPECT_NEAR(cam->GetPosition().x, c.afterOneUpdate, 1e-2f);
    }
}

// A frame from outside: the view shows it with the frame's up negated, and pitch and yaw follow it.
TEST_F(FreeCamera, AFrameIsShownWithTheLevelUp) {
    ASSERT_EQ(cam->SetViewFrame(MakeVec3(0, 0, 1), MakeVec3(100, 100, -100), MakeVec3(100, 0, -100), true), 1);
    cam->Update(1.0f);
    ExpectVec(cam->GetUpVector(), 0, 0, -1);
    EXPECT_NEAR(cam->yaw, 90.0f, 1e-3f);
    EXPECT_NEAR(cam->pitch, 0.0f, 1e-3f);
    ExpectVec(cam->GetSide(), 1, 0, 0);
    // Looking up (towards -z) is a positive pitch.
    ASSERT_EQ(cam->SetViewFrame(MakeVec3(0, 0, 1), MakeVec3(100, 0, -200), MakeVec3(0, 0, -100), true), 1);
    EXPECT_NEAR(cam->pitch, 45.0f, 1e-3f);
}

// Frames that cannot be shown are refused and leave the camera where it was.
TEST_F(FreeCamera, NonFiniteFramesAndZeroLookDirectionsAreRefused) {
    const float nan = std::nanf(""), inf = INFINITY;
    const Vec3 up = MakeVec3(0, 0, 1), eye = MakeVec3(10, 20, -30), target = MakeVec3(50, 20, -30);
    ASSERT_EQ(cam->SetViewFrame(up, target, eye, true), 1);
    const struct {
        const char* what;
        Vec3 up, target, eye;
    } cases[] = {
        {"NaN eye", up, target, MakeVec3(nan, 0, 0)},
        {"infinite target", up, MakeVec3(0, inf, 0), eye},
        {"NaN up", MakeVec3(0, 0, nan), target, eye},
        {"target on the eye", up, eye, eye},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cam->SetViewFrame(c.up, c.target, c.eye, true), 0);
        ExpectVec(cam->eye, 10, 20, -30);
        ExpectVec(cam->target, 50, 20, -30);
        ExpectVec(cam->frameUp, 0, 0, 1);
    }
}

// An id moving onto the free camera hands it the previous camera's view at once, in frame mode.
TEST_F(FreeCamera, ActivationTakesThePreviousViewSnapped) {
    const int other = CreateCameraObject(*map, "3rdPersonCam");
    ZWCameraObject* prev = GetCameraObject(*map, other);
    prev->SetPosition(MakeVec3(5000, 0, -100));
    prev->SetTarget(MakeVec3(5000, 100, -100));
    prev->SetUp(MakeVec3(0, 0, -1));
    cam->SetMode(QenNetCamera::kFlyMode);
    map->AssignCameraId(other, 3);
    map->AssignCameraId(slot, 3);
    EXPECT_EQ(cam->mode, QenNetCamera::kFrameMode);
    cam->Update(1.0f);
    ExpectVec(cam->GetPosition(), 5000, 0, -100);
    ExpectVec(cam->GetUpVector(), 0, 0, -1);
}

// Fly mode, one update each, from the first joypad's full deflections.
TEST_F(FreeCamera, FlyingTurnsPitchesAndMovesByFixedAmounts) {
    FlyFrom(MakeVec3(0, 0, -100), 1, 0);
    Step({.rightX = 1});
    EXPECT_NEAR(cam->yaw, -6.0f, 1e-3f) << "full turn deflection: 6 degrees";
    Step({.rightX = 0.5f});
    EXPECT_NEAR(cam->yaw, -6.75f, 1e-2f) << "cubic response";
    for (int i = 0; i < 20; ++i) Step({.rightY = 1});
    EXPECT_EQ(cam->pitch, 88.0f) << "looking up stops at 88";
    for (int i = 0; i < 40; ++i) Step({.rightY = -1});
    EXPECT_EQ(cam->pitch, -88.0f) << "looking down stops at -88";
    cam->pitchOffset = -30.0f;
    Step({});
    EXPECT_EQ(cam->pitch, -88.0f);
    EXPECT_NEAR(cam->forward.z, std::sin(88.0f * 0.017453292f), 1e-4f) << "pitch and offset clamped to -88: down";
    cam->pitchOffset = 30.0f;
    Step({});
    EXPECT_NEAR(cam->forward.z, std::sin(58.0f * 0.017453292f), 1e-4f) << "-88 + 30: 58 degrees down";

    cam->pitchOffset = 0.0f;
    FlyFrom(MakeVec3(0, 0, -100), 1, 0);
    Step({.leftY = 1});
    ExpectVec(cam->eye, 20, 0, -100, 1e-3f);
    Step({.leftX = 1});
    // Strafing right: along the screen's right, -y.
    ExpectVec(cam->eye, 20, -20, -100, 1e-3f);
    ExpectVec(cam->target, 520, -20, -100, 1e-2f);
}

// Both triggers make the forward stick move vertically (forward is up, towards -z); once released, the triggers
// do nothing for 8 updates.
TEST_F(FreeCamera, BothTriggersTurnTheForwardStickVerticalThenRest) {
    FlyFrom(MakeVec3(0, 0, -100), 1, 0);
    Step({.leftY = 1, .leftTrigger = true, .rightTrigger = true});
    ExpectVec(cam->eye, 0, 0, -116, 1e-3f);
    for (int i = 0; i < 8; ++i) {
        Step({.rightTrigger = true});
        EXPECT_FLOAT_EQ(cam->eye.z, -116.0f) << "resting, update " << i;
    }
    Step({.rightTrigger = true});
    EXPECT_FLOAT_EQ(cam->eye.z, -100.0f) << "the right trigger alone moves down again";
}

// Against the demo act's walls: a blocked move goes half of the free fraction once, then not at all until a move
// is free again.
TEST_F(FreeCamera, BlockedMovesGoHalfWayOnceThenStop) {
    const std::vector<uint8_t> bytes = ZWMakeDemoActFile();
    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
    map->SelectArea(0);
    cam->SetCollisionMap(map.get());
    // Room 1's wall at x 0, flying towards it along -x, 20 units per update.
    const Vec3 start = MakeVec3(25, 200, -150);
    FlyFrom(start, -1, 0);
    ZWMapRay ray = {start, MakeVec3(5, 200, -150), 12};
    ZWMapRayHit hit = {};
    const float fraction = map->CastRay(ray, hit);
    ASSERT_LT(fraction, 1.0f) << "the wall is within the first move";
    Step({.leftY = 1});
    EXPECT_NEAR(cam->eye.x, 25.0f - 20.0f * fraction * 0.5f, 1e-3f);
    EXPECT_EQ(cam->blocked, 1);
    const float stopped = cam->eye.x;
    for (int i = 0; i < 3; ++i) {
        Step({.leftY = 1});
        EXPECT_EQ(cam->eye.x, stopped) << "blocked again: no move";
    }
    Step({.leftY = -1});
    EXPECT_NEAR(cam->eye.x, stopped + 20.0f, 1e-3f) << "away from the wall: free";
    EXPECT_EQ(cam->blocked, 0);
}

TEST_F(FreeCamera, InputIsActiveWhileAnyAxisIsDeflected) {
    const Pad cases[] = {{.leftX = 1}, {.leftY = -1}, {.rightX = 1}, {.rightY = 1}, {.leftTrigger = true}};
    for (const Pad& p : cases) {
        HoldPad(p);
        EXPECT_TRUE(IsFreeCameraInputActive());
    }
    HoldPad({.leftTrigger = true, .rightTrigger = true});
    EXPECT_FALSE(IsFreeCameraInputActive()) << "both triggers cancel on the trigger axis";
    HoldPad({});
    EXPECT_FALSE(IsFreeCameraInputActive());
}
