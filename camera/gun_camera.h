#pragma once
// The third-person gun camera: the driving fragment of "GunCam". It puts the eye over the player
// character's shoulder at one of forty fixed poses chosen from the behaviour state and the aim flags,
// aims by a yaw and a pitch that the look input turns within the character's aim arc, sweeps a sphere
// from the shoulder pivot to keep the eye out of walls, and keeps the eye on its side of the water.
// Game units (up is -z), angles in degrees; dt counts frames of 1/30 s.
#include <cstdint>

#include "camera/camera_maths.h"
#include "camera/camera_object.h"
#include "camera/chase_target.h"

class ZWMap;

struct GunCameraPose {
    float sideOffset;    // along the camera's side vector
    float backDistance;  // negative: behind the pivot
    float upOffset;      // positive raises the eye
    float reserved;
    float fovDegrees;
    float height;        // of the pivot above the root; kNoHeight for none
    float altHeight;     // instead of height when the alternate rule holds; kNoHeight for none
};

// Turn speeds in degrees per second at full input, the hold delay and the ramp time in seconds.
struct GunAimProfile {
    float yawSpeedSlow, pitchSpeedSlow, yawSpeedFast, pitchSpeedFast, holdDelay, rampTime;
};

class Qen3rdPersonGunCam : public ZWCameraFragment {
public:
    static constexpr int kFragmentId = 7;
    static constexpr int kPoseCount = 40;
    static constexpr int kNoPose = 40;
    static constexpr int kProfileCount = 9;
    static constexpr int kNoProfile = 9;
    static constexpr float kNoHeight = 1e23f;

    explicit Qen3rdPersonGunCam(ZWMap* worldMap = nullptr);
    ~Qen3rdPersonGunCam() override;

    void Update(float dt, ZWCameraView& view) override;
    int IsFinished() override { return 0; }
    void OnViewChanged(const ZWCameraView& view, int kinds) override;

    void SetTargetActorId(int32_t id) { targetActorId = id; }
    int32_t GetPose() const { return pose; }
    void ResetPitch() { pitch = 0.0f; }
    bool IsPitchAtMax() const { return pitchAtMax != 0; }
    bool IsPitchAtMin() const { return pitchAtMin != 0; }

    void SelectPose(const ChaseControllerState& controller);
    void Aim(float dt, const ChaseControllerState& controller);
    void ApplyAimLimits(const Vec3& direction, float dt, const ChaseControllerState& controller);

    static bool IsFastPose(int p);
    static bool IsSecondProbePose(int p);
    static bool IsSwimmingPose(int p);
    static const GunCameraPose& Pose(int p);
    // The aim profiles: the table of our own turn speeds.
    static const GunAimProfile& Profile(int p);

    ZWMap* map;
    ChaseWorld* world = &GameChaseWorld();  // what the camera reads of the game
    float lastInputX = 0.0f, lastInputY = 0.0f;
    Vec3 lookInput = {};
    CameraPhantomRecord sphereCast = {};
    int32_t targetActorId = 0;
    int32_t viewHandedOver = 0;
    int32_t pitchReturning = 0;
    float pitchReturnVelocity = 0.0f;
    int32_t rollActive = 0;
    float rollTotal = 0.0f, rollApplied = 0.0f, rollElapsed = 0.0f, rollDuration = 0.0f;
    int32_t pose = 0;
    int32_t aimProfile = kNoProfile;
    Vec3 lead = {};
    Vec3 poseOffset = {};
    Vec3 poseOffsetVelocity = {};
    float fovDegrees = 45.0f, fovVelocity = 0.0f;
    Vec3 eyePosition = {};
    Vec3 eyeVelocity = {};
    Vec3 lookTarget = {};
    Vec3 lookTargetVelocity = {};
    float collisionFraction = 1.0f, collisionFractionVelocity = 0.0f;
    Vec3 hitNormal = {};
    float height = 0.0f, heightTarget = 0.0f, heightVelocity = 0.0f;
    float aimHold = 0.0f, aimRamp = 0.0f;
    float radius = 1.0f;
    float yaw = 0.0f, pitch = 0.0f;
    int32_t side = 0;
    int32_t pitchAtMax = 0, pitchAtMin = 0;
    float dip = 0.0f, dipVelocity = 0.0f;

protected:
    // The map's wall ray from a to b (1 when free) and the region under a point (-1 none).
    virtual float MapCastRay(const Vec3& from, const Vec3& to);
    virtual int MapRegionAt(const Vec3& point);
    // The sphere sweep from a to b; the free fraction, the normal on a hit.
    virtual float SweepSphere(const Vec3& from, const Vec3& to, Vec3* normal);

private:
    // The pose's three offsets blended for the look direction (corner, cover and look-around poses).
    Vec3 BlendedPoseOffset(const ZWCameraView& view, const ChaseControllerState& c) const;
    // The pivot's height target by the pose (negative: above the root).
    float HeightTarget(const ChaseControllerState& c, bool alt) const;
    void StartRoll(float total);

    ChaseTargetState m_actor = {};
};

// The gun camera on a camera; null when it has none.
Qen3rdPersonGunCam* FindGunCamera(ZWCameraObject* camera);
