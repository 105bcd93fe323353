#include "camera/device_camera.h"

#include <cmath>

#include "camera/camera_maths.h"
#include "camera/chase_target.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "game/dev_files.h"
#include "game/game_flow.h"

namespace {

constexpr float kTurnRate = 70.0f;  // degrees per second at full input
constexpr float kTiltLimit = 45.0f;
constexpr float kSpringRate = 0.5f;
constexpr float kSetBack = 40.0f;
constexpr float kArmReach = 33.0f;
constexpr float kPivotBack = 7.679f;

// v about the unit axis k by the angle in degrees.
}  // namespace

// The player's set-up writes the target id through the slot the game's cameras registered.
QenZEPTCam::~QenZEPTCam() { UnregisterPlayerCameraTarget(&targetActorId); }

void QenZEPTCam::Update(float dt, ZWCameraView& view) {
    if (DeviceLinkFlag != 0) return;
    ChaseTargetState actor = {};
    ChaseControllerState c = {};
    if (!ReadTargetController(*world, targetActorId, &actor, &c)) return;
    const float s = dt / 30.0f;
    const float v = c.variable155, k = 1.0f - v;
    const Vec3 R = c.rootPosition;
    const Vec3 head = MakeVec3(R.x, R.y, R.z - (113.0f * k + 167.0f * v));

    Vec3 look = world->Look();
    const int option = c.waterMode == 2 ? GameOptions.invertLookSwimming : GameOptions.invertLook;
    if (option != 0 || IsInvertYAxisForced()) look.y = -look.y;
    const float ix = GameOptions.lookSensitivity * look.x, iy = GameOptions.lookSensitivity * look.y;

    const float r = kTurnRate * s;
    goalRadius = 1.0f;
    pitchGoal = std::fmin(std::fmax(pitchGoal + r * iy, -kTiltLimit), kTiltLimit);
    yawGoal -= r * ix;
    radius = 1.0f;
    SmoothCD(s, &pitch, pitchGoal, &pitchVelocity, kSpringRate);
    SmoothCD(s, &yaw, yawGoal, &yawVelocity, kSpringRate);

    const float endZ = -110.39f * k - 164.626f * v, pivotZ = -93.875f * k - 148.105f * v;
    const Vec3 up = MakeVec3(0.0f, 0.0f, 1.0f);
    const Vec3 arm = RotateAboutAxis(MakeVec3(0.0f, kArmReach + kPivotBack, endZ - pivotZ), up, yaw - 90.0f);
    const Vec3 sideAxis = Vec3Normalise(MakeVec3(-arm.y, arm.x, 0.0f));
    const Vec3 tilted = RotateAboutAxis(arm, sideAxis, pitch);
    const Vec3 pivot = RotateAboutAxis(MakeVec3(0.0f, -kPivotBack, pivotZ), up, yaw - 90.0f);
    Vec3 target = Vec3Add(Vec3Add(R, pivot), tilted);
    target.w = 0.0f;
    const Vec3 d = Vec3Sub(target, head);
    const float l = Vec3Length(d);
    Vec3 eye = l > 0.0f ? Vec3Add(head, Vec3Scale(d, (l - kSetBack) / l)) : Vec3Sub(target, MakeVec3(kSetBack, 0, 0));
    eye.w = 0.0f;
    view.target = target;
    view.position = eye;
    view.up = view.GetUp();
    view.fov = kFovRadians;
    lastInputX = ix;
    lastInputY = iy;
}

void QenZEPTCam::OnViewChanged(const ZWCameraView& view, int kinds) {
    if (kinds == 0) return;
    ChaseTargetState actor = {};
    ChaseControllerState c = {};
    if (!ReadTargetController(*world, targetActorId, &actor, &c)) return;
    const Vec3 d = Vec3Sub(view.target, view.position);
    // A view with no direction keeps the angles the camera has.
    if (Vec3LengthSquared(d) > 1e-12f && std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z)) {
        const SphericalCoords sph = VectorToSpherical(d);
        yaw = sph.azimuth;
        pitch = sph.elevation;
    }
    radius = goalRadius = 1.0f;
    yawGoal = yaw;
    pitchGoal = pitch;
    yawVelocity = pitchVelocity = 0.0f;
    lastInputX = lastInputY = 0.0f;
}

QenZEPTCam* FindDeviceCamera(ZWCameraObject* camera) {
    return camera ? dynamic_cast<QenZEPTCam*>(camera->FindFragment(QenZEPTCam::kFragmentId)) : nullptr;
}
