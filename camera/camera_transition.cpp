#include "camera/camera_transition.h"

#include <cmath>

#include "camera/camera_maths.h"
#include "world/map.h"

namespace {

Vec3 Blend(const Vec3& from, const Vec3& to, float p) {
    Vec3 v = Vec3Add(from, Vec3Scale(Vec3Sub(to, from), p));
    v.w = 0.0f;
    return v;
}

}  // namespace

void QenCameraTransition::Start(const ZWCameraView& from, float rate) {
    active = 1;
    blendRate = rate;
    startView = from;
    progressVelocity = 0.0f;
    progress = 0.0f;
}

float QenCameraTransition::MapCastRay(const Vec3& from, const Vec3& to) {
    ZWMap* m = map ? map : GetLiveMap();
    if (!m) return 1.0f;
    ZWMapRay ray = {from, to, kZWRayWallsReport | 0x8u};
    ZWMapRayHit hit = {};
    return m->CastRay(ray, hit);
}

void QenCameraTransition::Update(float dt, ZWCameraView& view) {
    if (!active) return;
    if (MapCastRay(view.position, startView.position) < 1.0f) {
        active = 0;  // a wall between the two eyes: a cut
        return;
    }
    SmoothCD(dt / 30.0f, &progress, 1.0f, &progressVelocity, blendRate);
    const float p = progress;
    view.auxValue = startView.auxValue + (view.auxValue - startView.auxValue) * p;
    view.fov = startView.fov + (view.fov - startView.fov) * p;
    view.position = Blend(startView.position, view.position, p);
    view.target = Blend(startView.target, view.target, p);
    view.up = Blend(startView.up, view.up, p);
    if (p > 0.9999f) active = 0;
}

void DollyZoomApply(DollyZoomState& state, ZWCameraView& view) {
    if (state.measure) {
        state.distance = Vec3Length(Vec3Sub(view.target, view.position));
        state.width = 2.0f * state.distance * std::tan(state.referenceFov * 0.5f);
    }
    if (state.distance == 0.0f) return;
    const float t = std::tan(view.fov * 0.5f);
    if (!(std::fabs(t) > 1e-6f)) return;
    const float D = state.width / (2.0f * t);
    Vec3 d = Vec3Sub(view.target, view.position);
    const float l = Vec3Length(d);
    d = l > 0.0f ? Vec3Scale(d, 1.0f / l) : MakeVec3(1.0f, 0.0f, 0.0f);
    Vec3 eye = Vec3Sub(view.target, Vec3Scale(d, D));
    eye.w = 0.0f;
    view.position = eye;
}

void DollyZoomUpdateWidth(DollyZoomState& state) {
    state.width = 2.0f * std::tan(state.referenceFov * 0.5f) * state.distance;
}
