#pragma once
// The device camera: the driving fragment of "ZEPTCam", the close view while the player holds up the
// hand-held device. A short arm hangs in front of the character's head; the look input turns it
// without limit and tilts it within 45 degrees, each followed by a critically damped spring; the eye
// sits on the line from the head through the arm's end, 40 units short of it, looking at that end.
// The arm's heights blend by the character's posture variable. No collision handling. Game units
// (up is -z), angles in degrees; dt counts frames of 1/30 s.
#include <cstdint>

#include "camera/camera_object.h"
#include "camera/chase_target.h"

class QenZEPTCam : public ZWCameraFragment {
public:
    static constexpr int kFragmentId = 6;
    static constexpr float kFovRadians = 0.62831855f;  // 36 degrees

    QenZEPTCam() : ZWCameraFragment(kFragmentId, kDriving) {}
    ~QenZEPTCam() override;

    void Update(float dt, ZWCameraView& view) override;
    int IsFinished() override { return 0; }
    void OnViewChanged(const ZWCameraView& view, int kinds) override;
    void SetTargetActorId(int32_t id) { targetActorId = id; }

    int32_t targetActorId = -1;
    ChaseWorld* world = &GameChaseWorld();  // what the camera reads of the game
    float radius = 1.0f;
    float yaw = 0.0f;    // 0 points the arm along +x, 90 along +y
    float pitch = 0.0f;  // positive raises the arm's end (towards -z)
    float goalRadius = 1.0f;
    float yawGoal = 0.0f;
    float pitchGoal = 0.0f;  // kept in [-45, 45]
    float yawVelocity = 0.0f;
    float pitchVelocity = 0.0f;
    float lastInputX = 0.0f;
    float lastInputY = 0.0f;
};

QenZEPTCam* FindDeviceCamera(ZWCameraObject* camera);
