#include "camera/map_cameras.h"

#include <cmath>
#include <cstring>

#include "camera/camera_maths.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "world/map.h"

namespace {

// v about the unit axis k by the angle in degrees.
// Upper limit first, then the lower (crossed limits: the lower wins).
float ClampUpperFirst(float v, float max, float min) {
    if (v > max) v = max;
    if (v < min) v = min;
    return v;
}
// Lower limit first, then the upper (crossed limits: the upper wins).
float ClampLowerFirst(float v, float min, float max) {
    if (v < min) v = min;
    if (v > max) v = max;
    return v;
}

// Copies at most 15 characters and the NUL; an empty field without a name.
void CopyName(char field[16], const char* name) {
    std::memset(field, 0, 16);
    if (name) std::memcpy(field, name, strnlen(name, 15));
}
}  // namespace

// --- Static camera ---

void QenStaticCamera::SetYaw(float v) { yaw = ClampUpperFirst(v, yawMax, yawMin); }
void QenStaticCamera::AddYaw(float v) { yaw = ClampUpperFirst(yaw + v, yawMax, yawMin); }
void QenStaticCamera::AddPitch(float v) { pitch = ClampUpperFirst(pitch + v, pitchMax, pitchMin); }
void QenStaticCamera::ResetPitch() { pitch = ClampUpperFirst(0.0f, pitchMax, pitchMin); }
void QenStaticCamera::AddFov(float v) { fov = ClampLowerFirst(fov + v, fovMin, fovMax); }
void QenStaticCamera::ResetFov() { fov = ClampLowerFirst(45.0f, fovMin, fovMax); }

void QenStaticCamera::Update(float, ZWCameraView& view) {
    const Vec3 s = RotateAboutAxis(side, up, yaw);
    const Vec3 u = RotateAboutAxis(up, s, pitch);
    Vec3 target = Vec3Add(position, Vec3Scale(Vec3Cross(s, u), distance));
    if (!Vec3IsFinite(position) || !Vec3IsFinite(target)) return;
    target.w = 0.0f;
    view.position = position;
    view.target = target;
    view.up = view.GetUp();
    view.fov = fov * kDegToRad;
}

void QenStaticCamera::OnViewChanged(const ZWCameraView& view, int kinds) {
    if (!(kinds & (kCameraChangePosition | kCameraChangeTarget | kCameraChangeUp))) return;
    Vec3 d = Vec3Sub(view.target, view.position);
    const float l = Vec3Length(d);
    d = l > 0.0f ? Vec3Scale(d, 1.0f / l) : MakeVec3(1.0f, 0.0f, 0.0f);
    Vec3 s = MakeVec3(d.y, -d.x, 0.0f);
    const float sl = Vec3Length(s);
    // A view straight up or down keeps the side it had: it still turns the look into the new view.
    if (sl > 1e-6f) s = Vec3Scale(s, 1.0f / sl);
    else s = side;
    const Vec3 u = Vec3Normalise(Vec3Cross(d, s));
    if (!Vec3IsFinite(s) || !Vec3IsFinite(u)) return;
    side = MakeVec3(s.x, s.y, s.z);
    up = MakeVec3(u.x, u.y, u.z);
    distance = l;
    position = view.position;
    yaw = pitch = 0.0f;
}

// --- Spline camera ---

void QenSplineCamera::SetPositionTrack(const char* curveName, const char* splineName, float value1, float value2,
                                       float duration) {
    CopyName(positionTrack.splineName, splineName);
    CopyName(positionTrack.curveName, curveName);
    positionTrack.value1 = value1, positionTrack.value2 = value2, positionTrack.duration = duration;
}

void QenSplineCamera::SetTargetTrack(const char* curveName, const char* splineName, float value1, float value2,
                                     float duration) {
    CopyName(targetTrack.splineName, splineName);
    CopyName(targetTrack.curveName, curveName);
    targetTrack.value1 = value1, targetTrack.value2 = value2, targetTrack.duration = duration;
}

const char* QenSplineCamera::SetFovCurve(const char* name) {
    CopyName(fovCurveName, name);
    return name ? name + std::strlen(name) + 1 : nullptr;
}

void QenSplineCamera::UpdateLoopFromName() { loop = std::strstr(positionTrack.splineName, "benchmark_") ? 0 : 1; }

void QenSplineCamera::Advance(SplineCameraTrack& track, float& time, float dt, Vec3& point) {
    if (!track.splineName[0]) return;
    time += dt;
    // A track without length holds its end.
    if (!(track.duration > 0.0f)) {
        time = 0.0f;
    } else if (time > track.duration) {
        time = loop ? time - track.duration : track.duration;
        if (time > track.duration) time = track.duration;  // a step longer than the whole track
    }
    const float u = track.duration > 0.0f ? time / track.duration : 1.0f;
    ZWMap* m = map ? map : GetLiveMap();
    if (!m) return;
    const int area = m->GetCurrentArea();
    float f = u;
    const int curve = m->FindTimedCurveByName(track.curveName[0] ? track.curveName : nullptr);
    if (const ZWBezier* c = curve >= 0 ? m->m_beziers.At(area, curve) : nullptr) {
        Vec3 p = {};
        if (ZWSpline::GetPointAtTime(*c, u, p) && std::isfinite(p.y)) f = p.y;
    }
    const int spline = m->FindSplineByName(track.splineName);
    if (const ZWSpline* s = spline >= 0 ? m->m_splines.At(area, spline) : nullptr) {
        Vec3 p = {};
        s->GetPointAtFraction(f, p);
        if (Vec3IsFinite(p)) point = MakeVec3(p.x, p.y, p.z);
    }
}

void QenSplineCamera::Update(float dt, ZWCameraView& view) {
    if (paused) return;
    Advance(positionTrack, positionTime, dt, view.position);
    Advance(targetTrack, targetTime, dt, view.target);
    ZWMap* m = map ? map : GetLiveMap();
    if (m && fovCurveName[0]) {
        const int curve = m->FindTimedCurveByName(fovCurveName);
        if (const ZWBezier* c = curve >= 0 ? m->m_beziers.At(m->GetCurrentArea(), curve) : nullptr) {
            const float u = targetTrack.duration > 0.0f ? targetTime / targetTrack.duration : 1.0f;
            Vec3 p = {};
            if (ZWSpline::GetPointAtTime(*c, u, p) && std::isfinite(p.y)) view.fov = p.y;
        }
    }
    view.up = view.GetUp();
}

// --- "MapCam" ---

namespace {

constexpr const char* kMapCameraName = "MapCam";
constexpr const char* kLiveCameraName = "LiveCam";

bool Named(const ZWCameraObject* c, const char* name) { return c && std::strcmp(c->GetName(), name) == 0; }

const ZWCameraRecord* RecordShown(const ZWCameraObject* c) {
    const auto* still = c ? dynamic_cast<const QenStaticCamera*>(c->FindFragment(QenStaticCamera::kFragmentId)) : nullptr;
    return still ? still->GetRecord() : nullptr;
}

// The camera's fragments built anew from the record: the field of view, a static camera on the record, a spline
// camera over it when the record names a position or target spline. False when the static camera was refused.
bool FillFromRecord(ZWMap& map, ZWCameraObject& camera, const ZWCameraRecord& record, bool loopFromName) {
    camera.RemoveAllFragments();
    const ZWMapCameraFields f = ZWReadMapCameraFields(record);
    camera.SetFov(f.fovDegrees * kDegToRad);

    auto* still = new QenStaticCamera(&map, &record);
    still->SetPosition(MakeVec3(record.position.x, record.position.y, record.position.z));
    still->SetBasis(MakeVec3(record.vectors[0].x, record.vectors[0].y, record.vectors[0].z),
                    MakeVec3(record.vectors[1].x, record.vectors[1].y, record.vectors[1].z));
    still->SetDistance(f.distance);
    still->SetYawLimits(f.yawMax, f.yawMin);
    still->SetPitchLimits(f.pitchMax, f.pitchMin);
    if (camera.AddFragment(still) < 0 || camera.FindFragment(QenStaticCamera::kFragmentId) != still) {
        delete still;
        return false;
    }
    if (f.position.spline[0] || f.target.spline[0]) {
        auto* moving = new QenSplineCamera(&map, &record);
        moving->SetPositionTrack(f.position.curve, f.position.spline, f.position.value1, f.position.value2,
                                 f.position.seconds * 30.0f);
        moving->SetTargetTrack(f.target.curve, f.target.spline, f.target.value1, f.target.value2,
                               f.target.seconds * 30.0f);
        moving->SetFovCurve(f.fovCurve);
        moving->Play();
        if (loopFromName) moving->UpdateLoopFromName();
        if (camera.AddFragment(moving) < 0 || camera.FindFragment(QenSplineCamera::kFragmentId) != moving)
            delete moving;
    }
    return true;
}

// A live camera of a map camera record: the record, the slot and the camera made there (a slot whose camera has
// changed since is no longer the entry's), and the use stamp that finds the least recently used entry.
struct LiveCameraEntry {
    const ZWCameraRecord* record;
    int32_t slot;
    ZWCameraObject* camera;
    uint32_t used;
};
LiveCameraEntry s_liveCameras[kLiveCameraEntries] = {};
uint32_t s_liveCameraClock = 0;

bool Holds(const ZWMap& map, const LiveCameraEntry& e) {
    return e.record && e.camera && GetCameraObject(map, e.slot) == e.camera;
}

}  // namespace

void ReleaseMapCameraOfRecord(ZWMap& map, int camera) {
    const ZWCameraRecord* record = map.m_cameras.At(map.GetCurrentArea(), camera);
    if (!record) return;
    for (int s = 1; s <= 64; ++s) {
        ZWCameraObject* c = GetCameraObject(map, s);
        if (!Named(c, kMapCameraName) && !Named(c, kLiveCameraName)) continue;
        // The view in use keeps its camera until it is switched away.
        if (RecordShown(c) == record && GetCurrentGameCamera(map) != c) c->RemoveAllFragments();
    }
}

int BuildMapCameraFromRecord(ZWMap& map, const ZWCameraRecord& record, bool loopFromName) {
    int slot = 0;
    for (int s = 1; s <= 64 && !slot; ++s)
        if (Named(GetCameraObject(map, s), kMapCameraName)) slot = s;
    if (!slot) slot = CreateCameraObject(map, kMapCameraName);
    ZWCameraObject* camera = GetCameraObject(map, slot);
    if (!camera) return 0;
    return FillFromRecord(map, *camera, record, loopFromName) ? slot : 0;
}

int GetLiveCameraSlot(ZWMap& map, const ZWCameraRecord* record) {
    if (!record) return 0;
    LiveCameraEntry* entry = nullptr;
    for (LiveCameraEntry& e : s_liveCameras)
        if (e.record == record && Holds(map, e)) entry = &e;
    if (!entry) {
        // A free entry, else the least recently used one, whose camera goes.
        for (LiveCameraEntry& e : s_liveCameras) {
            if (!Holds(map, e)) {
                entry = &e;
                break;
            }
            if (!entry || e.used < entry->used) entry = &e;
        }
        if (Holds(map, *entry)) map.DeleteCamera(entry->slot);
        *entry = {};
        const int slot = CreateCameraObject(map, kLiveCameraName);
        ZWCameraObject* camera = GetCameraObject(map, slot);
        if (!camera) return 0;
        *entry = {record, slot, camera, 0};
    }
    entry->used = ++s_liveCameraClock;
    // A camera whose record lost its region was emptied: it is built again for the record.
    if (RecordShown(entry->camera) != record && !FillFromRecord(map, *entry->camera, *record, false)) return 0;
    return entry->slot;
}

void ResetLiveCameras(ZWMap* map) {
    for (LiveCameraEntry& e : s_liveCameras)
        if (map && Holds(*map, e) && GetCurrentGameCamera(*map) != e.camera) map->DeleteCamera(e.slot);
    for (LiveCameraEntry& e : s_liveCameras) e = {};
    s_liveCameraClock = 0;
}
