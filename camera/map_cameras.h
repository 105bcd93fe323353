#pragma once
// Cameras placed in the map, shown through two fragments over one base that keeps the map and the
// record: the static camera (an eye, a side-and-up basis, a look distance, and yaw, pitch and field
// of view offsets inside limits) and the spline camera, a modifier that moves the eye and the look-at
// point along two named splines over time (timed curves may reshape the time and give the field of
// view). "MapCam" is built from a map camera record. Game units (up is -z); dt counts frames.
#include <cstdint>

#include "camera/camera_object.h"

class ZWMap;
struct ZWCameraRecord;

class QenMapCamera : public ZWCameraFragment {
public:
    QenMapCamera(int id, int kind, ZWMap* worldMap, const ZWCameraRecord* mapRecord)
        : ZWCameraFragment(id, kind), map(worldMap), record(mapRecord) {}
    const ZWCameraRecord* GetRecord() const { return record; }

    ZWMap* map;
    const ZWCameraRecord* record;
};

class QenStaticCamera : public QenMapCamera {
public:
    static constexpr int kFragmentId = 2;

    QenStaticCamera(ZWMap* worldMap, const ZWCameraRecord* mapRecord)
        : QenMapCamera(kFragmentId, kDriving, worldMap, mapRecord) {}

    void Update(float dt, ZWCameraView& view) override;
    int IsFinished() override { return 0; }
    void OnViewChanged(const ZWCameraView& view, int kinds) override;

    void SetPosition(const Vec3& p) { position = p; }
    void SetBasis(const Vec3& newSide, const Vec3& newUp) { side = newSide, up = newUp; }
    void SetDistance(float d) { distance = d; }
    void SetYawLimits(float max, float min) { yawMax = max, yawMin = min; }
    void SetPitchLimits(float max, float min) { pitchMax = max, pitchMin = min; }
    void ResetFovLimits() { fovMin = 20.0f, fovMax = 45.0f; }
    // The yaw and pitch clamps take the upper limit, then the lower; the field of view's the lower,
    // then the upper.
    void SetYaw(float v);
    void AddYaw(float v);
    void AddPitch(float v);
    void ResetPitch();
    void AddFov(float v);
    void ResetFov();

    float yaw = 0.0f, pitch = 0.0f;  // degrees
    Vec3 position = {};
    Vec3 side = {0.0f, -1.0f, 0.0f, 0.0f};
    Vec3 up = {0.0f, 0.0f, -1.0f, 0.0f};
    float distance = 1.0f;
    float fov = 45.0f;  // degrees
    float yawMax = 0.0f, yawMin = 0.0f, pitchMax = 0.0f, pitchMin = 0.0f;
    float fovMin = 20.0f, fovMax = 45.0f;
};

struct SplineCameraTrack {
    char splineName[16];  // empty: the track is off
    float value1, value2;
    float duration;       // frames
    char curveName[16];   // the timed curve from time to spline fraction; empty or unknown: linear
};

class QenSplineCamera : public QenMapCamera {
public:
    static constexpr int kFragmentId = 3;

    QenSplineCamera(ZWMap* worldMap, const ZWCameraRecord* mapRecord)
        : QenMapCamera(kFragmentId, kModifier, worldMap, mapRecord) {}

    void Update(float dt, ZWCameraView& view) override;
    int IsFinished() override { return 0; }

    void SetPositionTrack(const char* curveName, const char* splineName, float value1, float value2, float duration);
    void SetTargetTrack(const char* curveName, const char* splineName, float value1, float value2, float duration);
    // Just past the copied name's NUL in the source, null without a name.
    const char* SetFovCurve(const char* name);
    void Play() { paused = 0; }
    // Loops unless the position spline's name holds "benchmark_".
    void UpdateLoopFromName();

    float positionTime = 0.0f, targetTime = 0.0f;  // frames
    int32_t paused = 1;
    int32_t loop = 1;
    SplineCameraTrack positionTrack = {};
    SplineCameraTrack targetTrack = {};
    char fovCurveName[16] = {};

private:
    // The track's time advanced by dt; the point written when the track's spline exists.
    void Advance(SplineCameraTrack& track, float& time, float dt, Vec3& point);
};

// Builds "MapCam" from the current area's camera record: the field of view from the record, a
// static camera on the record, a spline camera over it when the record names a position or target
// spline. The camera's slot; 0 when none could be made. A "MapCam" made before is rebuilt.
int BuildMapCameraFromRecord(ZWMap& map, const ZWCameraRecord& record, bool loopFromName);
// Camera record i of the current area lost its region: "MapCam" and the live cameras drop the fragments built from
// it, unless it is the current view.
void ReleaseMapCameraOfRecord(ZWMap& map, int camera);

// The live cameras that show map camera records to the scripts: at most this many at once.
constexpr int kLiveCameraEntries = 16;
// The slot of a live camera ("LiveCam") showing the record, made on first use as "MapCam" is; with every entry
// taken the least recently used one's camera is deleted to make room. 0 when no camera could be made.
int GetLiveCameraSlot(ZWMap& map, const ZWCameraRecord* record);
// Forgets the live cameras, deleting those the map still holds (not the current view); the end of play.
void ResetLiveCameras(ZWMap* map);
