#pragma once
// The free camera ("NetCam") of the level editor and of developers. In frame mode it shows the eye,
// target and up its owner sets; in fly mode the first joypad flies it, kept out of the map's walls
// when it has a collision map. Both glide towards the wanted eye and target; a jump of more than
// 1000 units snaps. Positions are game units (up is -z), angles degrees.
#include <cstdint>

#include "camera/camera_object.h"

class ZWMap;

// The five fly axes of the first joypad, each -1..1: strafe, forward, turn, look and the two
// triggers, through the "NetCam" input actions.
struct FreeCameraAxes {
    float strafe, forward, turn, look, rightTrigger, leftTrigger;
};

class QenNetCamera : public ZWCameraObject {
public:
    static constexpr int kFrameMode = 1;
    static constexpr int kFlyMode = 2;

    // The base reset; pitch and yaw 0, eye the origin, target (1, 0, 1), the level frame up (0, 0, 1),
    // frame mode, no collision map.
    void Reset() override;
    void Update(float dt) override;
    // From a previous camera: the base hand-over, then its view as the frame (snapped), frame mode.
    void OnActivated(int id, ZWCameraObject* previous) override;

    // up is the frame's up, the view's up negated. A new eye more than 1000 units from the applied one,
    // or snap, places the camera at once; otherwise it glides there. 0 and nothing changed for a
    // non-finite value or a target equal to the eye.
    int SetViewFrame(const Vec3& up, const Vec3& target, const Vec3& eye, bool snap);
    void SetMode(int newMode) { mode = newMode; }
    void SetCollisionMap(ZWMap* map) { collisionMap = map; }

    float pitch = 0.0f;  // 0 horizontal, positive looking up
    float yaw = 0.0f;    // (-180, 180]
    Vec3 forward = {};
    Vec3 side = {};
    Vec3 frameUp = {};  // the view's up negated
    Vec3 moveForward = {};
    Vec3 moveSide = {};
    Vec3 eye = {};
    Vec3 smoothedEye = {};
    Vec3 target = {};
    Vec3 smoothedTarget = {};
    float roll = 0.0f;
    float pitchOffset = 0.0f;
    int32_t blocked = 0;  // the last fly move was cut short by the map
    int32_t invertPitch = 0;
    int32_t mode = kFrameMode;
    ZWMap* collisionMap = nullptr;
    int32_t triggerHold = 0;  // updates left in which the triggers do nothing

private:
    // forward, side, the move vectors, pitch and yaw from eye, target and frameUp.
    void FrameFromPoints();
    void Fly(const FreeCameraAxes& axes, float trigger);
};

// Polls the joypads unless they were polled this frame, and clears that mark.
FreeCameraAxes ReadFreeCameraAxes();
// True when any of the five axes is not zero.
bool IsFreeCameraInputActive();
