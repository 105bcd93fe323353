#include "camera/net_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/input.h"
#include "camera/camera_maths.h"
#include "world/map.h"

namespace {

constexpr float kSnapDistanceSquared = 1000000.0f;
constexpr float kPitchLimit = 88.0f;
constexpr float kTargetDistance = 500.0f;
constexpr int kTriggerHoldUpdates = 8;
// The map ray word of the fly moves.
constexpr uint32_t kFlyRayWord = 12;

enum NetCameraAction : int { kMoveAction, kLookAction, kLeftTriggerAction, kRightTriggerAction, kActionCount };
// v rotated about the unit axis k by a degrees.
Vec3 FlatNormal(const Vec3& v) { return Vec3Normalise(MakeVec3(v.x, v.y, 0.0f)); }

// The "NetCam" action set of the input map, made on first use: the first joypad's sticks and
// triggers, or the movement and arrow keys.
int NetCameraActionSet() {
    static int set = 0;
    const InputActionSet* s = g_InputActionMap.Set(set);
    if (s && std::strcmp(s->name, "NetCam") == 0) return set;
    set = g_InputActionMap.FindActionSet("NetCam");
    if (set) return set;
    static const InputActionDef kActions[kActionCount] = {
        {"NetCamMove", {kSourceLeftStick, kSourceMovementKeys}},
        {"NetCamLook", {kSourceRightStick, kSourceArrows}},
        {"NetCamLeftTrigger", {kSourceFirstPadButton + kPadLeftTrigger, kSourceNone}},
        {"NetCamRightTrigger", {kSourceFirstPadButton + kPadRightTrigger, kSourceNone}},
    };
    set = g_InputActionMap.CreateActionSet("NetCam", kActions, kActionCount);
    if (InputActionSet* made = g_InputActionMap.Set(set)) {
        for (int a = 0; a < kActionCount; ++a) made->bindings[a].pad = 0;
        g_InputActionMap.EnableActionSet(set, 1);
    }
    return set;
}

float Cube(float v) { return v * v * v; }

}  // namespace

FreeCameraAxes ReadFreeCameraAxes() {
    if (!PadsPolledThisFrame) PollJoypads(0, kPlatformPadSlots - 1);
    PadsPolledThisFrame = 0;
    const int set = NetCameraActionSet();
    const InputValue move = GetActionValue(set, kMoveAction), look = GetActionValue(set, kLookAction);
    return {move.x, move.y, look.x, look.y, GetActionValue(set, kRightTriggerAction).x,
            GetActionValue(set, kLeftTriggerAction).x};
}

bool IsFreeCameraInputActive() {
    const FreeCameraAxes a = ReadFreeCameraAxes();
    return a.strafe != 0.0f || a.forward != 0.0f || a.turn != 0.0f || a.look != 0.0f ||
           a.rightTrigger != a.leftTrigger;
}

void QenNetCamera::Reset() {
    ZWCameraObject::Reset();
    pitch = yaw = 0.0f;
    frameUp = MakeVec3(0, 0, 1);
    eye = MakeVec3(0, 0, 0);
    target = MakeVec3(1, 0, 1);
    smoothedEye = eye;
    smoothedTarget = target;
    mode = kFrameMode;
    collisionMap = nullptr;
    blocked = 0;
    invertPitch = 0;
    triggerHold = 0;
}

void QenNetCamera::FrameFromPoints() {
    forward = Vec3Normalise(Vec3Sub(target, eye));
    side = Vec3Cross(frameUp, forward);
    moveForward = frameUp;
    moveSide = side;
    pitch = std::atan2(std::sqrt(forward.x * forward.x + forward.y * forward.y), forward.z) * kRadToDeg - 90.0f;
    yaw = std::atan2(forward.y, forward.x) * kRadToDeg;
}

int QenNetCamera::SetViewFrame(const Vec3& up, const Vec3& newTarget, const Vec3& newEye, bool snap) {
    // The frame comes from outside (start-up words, the editor): a camera placed at a non-finite
    // point or looking nowhere would give the renderer a view it cannot build.
    if (!Vec3IsFinite(up) || !Vec3IsFinite(newTarget) || !Vec3IsFinite(newEye)) return 0;
    if (Vec3LengthSquared(Vec3Sub(newTarget, newEye)) == 0.0f) return 0;
    target = newTarget;
    eye = newEye;
    frameUp = up;
    if (snap || Vec3LengthSquared(Vec3Sub(eye, smoothedEye)) > kSnapDistanceSquared) {
        smoothedTarget = target;
        smoothedEye = eye;
    }
    FrameFromPoints();
    return 1;
}

void QenNetCamera::OnActivated(int id, ZWCameraObject* previous) {
    if (!previous) return;
    ZWCameraObject::OnActivated(id, previous);
    const ZWCameraView v = previous->GetSteadyView();
    SetViewFrame(Vec3Scale(v.up, -1.0f), v.target, v.position, true);
    mode = kFrameMode;
}

void QenNetCamera::Fly(const FreeCameraAxes& a, float trigger) {
    const float strafe = Cube(a.strafe) * 20.0f, ahead = Cube(a.forward) * 20.0f;
    const float vertical = Cube(trigger) * 16.0f, turn = Cube(a.turn) * 6.0f, look = Cube(a.look) * 6.0f;

    yaw -= turn;
    if (yaw < -180.0f) yaw += 360.0f;
    if (yaw > 180.0f) yaw -= 360.0f;
    pitch = std::clamp(pitch + look, -kPitchLimit, kPitchLimit);
    const float used = std::clamp(pitch + pitchOffset, -kPitchLimit, kPitchLimit);
    const float y = yaw * kDegToRad;
    forward = MakeVec3(std::cos(y), std::sin(y), 0.0f);
    side = MakeVec3(-std::sin(y), std::cos(y), 0.0f);
    forward = RotateAboutAxis(forward, side, used);
    frameUp = RotateAboutAxis(MakeVec3(0, 0, 1), side, used);
    side = RotateAboutAxis(side, forward, roll);
    frameUp = RotateAboutAxis(frameUp, forward, roll);
    moveForward = FlatNormal(forward);
    moveSide = FlatNormal(side);

    Vec3 wanted = Vec3Sub(Vec3Add(eye, Vec3Scale(moveForward, ahead)), Vec3Scale(moveSide, strafe));
    wanted.z = eye.z + vertical;
    float fraction = 1.0f;
    if (collisionMap && (wanted.x != eye.x || wanted.y != eye.y || wanted.z != eye.z)) {
        ZWMapRay ray;
        ray.start = eye;
        ray.end = wanted;
        ray.flags = kFlyRayWord;
        ZWMapRayHit hit = {};
        fraction = collisionMap->CastRay(ray, hit);
    }
    // A blocked move goes half way to the wall once, then not at all until a move is free.
    const Vec3 step = Vec3Sub(wanted, eye);
    if (fraction >= 1.0f)
        eye = Vec3Add(eye, Vec3Scale(step, fraction));
    else if (!blocked)
        eye = Vec3Add(eye, Vec3Scale(step, fraction * 0.5f));
    blocked = fraction < 1.0f ? 1 : 0;
    target = Vec3Add(eye, Vec3Scale(forward, kTargetDistance));
}

void QenNetCamera::Update(float dt) {
    FreeCameraAxes a = ReadFreeCameraAxes();
    if (invertPitch) a.look = -a.look;
    float trigger = a.rightTrigger - a.leftTrigger;
    if (a.rightTrigger != 0.0f && a.leftTrigger != 0.0f) {
        // Both triggers: the forward stick moves vertically, and the triggers rest a while after.
        trigger = -a.forward;
        a.forward = 0.0f;
        triggerHold = kTriggerHoldUpdates;
    } else if (triggerHold > 0) {
        --triggerHold;
        trigger = 0.0f;
    }
    if (mode == kFlyMode)
        Fly(a, trigger);
    else if (mode == kFrameMode)
        FrameFromPoints();
    smoothedEye = Vec3Add(Vec3Scale(smoothedEye, 0.8f), Vec3Scale(eye, 0.2f));
    smoothedTarget = Vec3Add(Vec3Scale(smoothedTarget, 0.8f), Vec3Scale(target, 0.2f));
    SetPosition(smoothedEye);
    SetTarget(smoothedTarget);
    SetUp(Vec3Scale(frameUp, -1.0f));
    ZWCameraObject::Update(dt);
}
