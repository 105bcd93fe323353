#pragma once
// The third-person chase camera: the driving fragment that follows one actor from behind and
// above. Each frame it picks a camera mode from the target's behaviour state, derives a focus on
// the character, lets the player orbit with the look input, swings back behind a moving target,
// keeps the eye out of walls (casts that pass through what the camera fades) and on its side of
// the water surface, and smooths eye and look-at point with critically damped springs.
// Game units (up is -z), angles in degrees, the field of view in radians; dt counts frames of
// 1/30 s.
#include <cstdint>

#include "camera/camera_maths.h"
#include "camera/camera_object.h"
#include "camera/chase_target.h"

class ZWMap;

struct ChaseCameraMode {
    char name[32];
    int32_t id;
    float height;          // of the eye above the focus, rewritten by the orbit every frame
    float baseHeight;
    float distance;        // horizontal, rewritten every frame
    float baseDistance;
    float waterClearance;  // > 0 stay this far above the surface, < 0 its magnitude below, 0 no rule
    float dipAmount;       // scale of the look-input dip at the surface
    float springRate;      // of the eye and look-at springs
};

class Qen3rdPersonChaseCamera : public ZWCameraFragment {
public:
    static constexpr int kFragmentId = 0;
    static constexpr int kModeCount = 11;
    static constexpr float kNoWater = -100000000.0f;

    explicit Qen3rdPersonChaseCamera(ZWMap* worldMap);
    ~Qen3rdPersonChaseCamera() override;

    void Update(float dt, ZWCameraView& view) override;
    int IsFinished() override { return 0; }
    void OnViewChanged(const ZWCameraView& view, int kinds) override;

    // Puts the camera behind the target at once.
    void ResetBehindTarget(bool resetLookAt);
    // True when the mode changed.
    bool SelectMode();
    void ComputeFocus();
    Vec3 ComputeLookAhead(float dtAvg);
    // kind 0 the current height and distance, 1 the mode's base ones, 2 by the pitch.
    Vec3 GetOrbitPoint(int kind) const;

    // The orbit; flags bit 0 keeps the manual turn out, bit 1 the manual pitch.
    void Orbit(float dtAvg, int flags);
    void ProbeSides();
    bool ProbeRay(const Vec3& start, const Vec3& end, float* fraction, Vec3* point);
    void SphereCast(float radius, const Vec3& from, const Vec3& to, float* fraction, Vec3* point);
    void SphereCastFov(const Vec3& from, const Vec3& to, float* fraction, Vec3* point);
    bool WantsToCrossWater();
    void UpdateWaterDip();
    void DrawDebug();

    int32_t GetTargetActorId() const { return targetActorId; }
    void SetTargetActorId(int32_t id) { targetActorId = id; }
    void SetInvertLookY(int flag) { invertLookY = flag; }
    void SetHorizontalLookSign() { horizontalLookSign = 1; }
    void SetManualLook(int flag) { manualLook = flag; }
    void ResetFov();

    static bool IsPassiveMode(int m) { return m >= 6 && m <= 8; }
    static bool IsDeadMode(int m) { return m == 8; }
    static bool IsLedgeState(int s);

    // Shared by every chase camera.
    static float averageStep;

    ZWMap* map;
    ChaseWorld* world = &GameChaseWorld();  // what the camera reads of the game
    CameraPhantomRecord sphereCast;
    CameraCastRecord rayCast;
    Vec3 desiredPosition;
    Vec3 orbitPoint;
    float collisionFraction;
    float collisionFractionVelocity;
    float pitch;
    Vec3 lookDirection;
    Vec3 eyePosition;
    Vec3 eyeVelocity;
    float lookLag[2];
    float lookLagVelocity[2];
    Vec3 lookAt;
    Vec3 lookAtVelocity;
    int32_t rotatedThisFrame;
    Vec3 orbitDirection;
    float followDamping;
    float leadWeight;
    int32_t previousState;
    int32_t keepAligning;
    int32_t horizontalLookSign;
    int32_t invertLookY;
    Vec3 focus;
    float waterLevel;
    int32_t waterRulesEnabled;
    float waterDip;
    int32_t targetActorId;
    int32_t mode;
    ChaseCameraMode modes[kModeCount];
    int32_t lookAtWasDirect;
    struct {
        Vec3 start, end;
    } sideProbes[2];
    float sideProbeFractions[2];
    uint32_t sideProbeHits;
    float baseFov;
    float fov;
    int32_t manualLook;
    int32_t smoothHeading;
    float followHold;
    float divePitch;
    int32_t divePitchBlending;
    int32_t wasSmoothing;
    float smoothingGrace;

protected:
    // The map's wall ray from a to b (1 when free) and the region under a point (-1 none).
    virtual float MapCastRay(const Vec3& from, const Vec3& to);
    virtual int MapRegionAt(const Vec3& point);

private:
    // The target of this call; false when it is missing.
    bool ReadTarget();
    void ApplyHeading(float s, const Vec3& lookAhead, const Vec3& move);
    void SmoothLookAt(float s);
    void PlaceBehindFocus();
    ChaseCameraMode& Mode() { return modes[mode]; }
    const ChaseCameraMode& Mode() const { return modes[mode]; }

    ChaseTargetState m_actor = {};
    ChaseControllerState m_controller = {};
};

// Puts a new chase camera on the camera with the game's set-up (field of view pi/4, both look
// flags 1); the slot it went into, -1 when the camera already has a driving fragment. Without a
// map it works on the live map.
int AddChaseCameraFragment(ZWCameraObject& camera, ZWMap* map = nullptr);
// The chase camera on a camera; null when it has none.
Qen3rdPersonChaseCamera* FindChaseCamera(ZWCameraObject* camera);
// Registers the debug drawing of "qenta.cameradebug" with the game's render pass; 1.
int InstallChaseCameraDebug();
