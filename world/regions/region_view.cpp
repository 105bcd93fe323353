#include "world/regions/region_view.h"

#include <cmath>

#include "game/dev_files.h"
#include "world/map.h"

int (*g_ZWViewSource)(ZWMap& map, ZWViewPoint& out) = nullptr;

namespace {

constexpr int kMaxSeenRegions = 32;

bool NonZero(const Vec3& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }
}  // namespace

namespace {

Vec3 StartupCameraDirection() {
    return MakeVec3(MainMenuCamera.direction[0], MainMenuCamera.direction[1], MainMenuCamera.direction[2]);
}

}  // namespace

int ZWHasStartupCamera() {
    if (StartupCameraWords < 6) return 0;  // the record's own values are the main menu's, not a start view
    const Vec3 d = StartupCameraDirection();
    return NonZero(d) && Vec3IsFinite(d) ? 1 : 0;
}

int ZWGetStartView(ZWMap& map, ZWViewPoint& out, const char** source) {
    if (ZWHasStartupCamera()) {
        const Vec3 camDirection = StartupCameraDirection();
        out.eye = MakeVec3(MainMenuCamera.position[0], MainMenuCamera.position[1], MainMenuCamera.position[2]);
        if (!Vec3IsFinite(out.eye)) return 0;
        out.target = Vec3Add(out.eye, camDirection);
        out.up = MakeVec3(0, 0, -1);
        if (source) *source = "the start-up words' camera (\"Cam:\" of zwStartup.txt)";
        return 1;
    }
    const int a = map.GetCurrentArea();
    const ZWCameraRecord* c = map.m_cameras.At(a, 0);
    if (!c) return 0;
    const Vec3 side = MakeVec3(c->vectors[0].x, c->vectors[0].y, c->vectors[0].z);
    Vec3 up = MakeVec3(c->vectors[1].x, c->vectors[1].y, c->vectors[1].z);
    out.eye = MakeVec3(c->position.x, c->position.y, c->position.z);
    if (!NonZero(Vec3Cross(side, up)) || !Vec3IsFinite(side) || !Vec3IsFinite(up) || !Vec3IsFinite(out.eye)) return 0;
    const Vec3 forward = ZWMapCameraLook(*c);
    if (!NonZero(up) || !Vec3IsFinite(up)) up = MakeVec3(0, 0, -1);
    out.target = Vec3Add(out.eye, forward);
    out.up = up;
    if (source) *source = "the act's start camera";
    return 1;
}

int ZWCollectRegionsSeenFrom(ZWMap& map, const Vec3& eye, int32_t* out, int max) {
    if (!out || max <= 0) return 0;
    const int here = map.GetRegionAtFocus(eye);
    if (here < 0 || here >= map.GetRegionCount()) {
        int n = 0;
        for (int r = 0; r < map.GetRegionCount() && n < max; ++r) out[n++] = r;
        return n;
    }
    int32_t seen[kMaxSeenRegions];
    int count = 0;
    map.CollectVisibleRegions(&here, 1, seen, nullptr, &count, eye);
    int n = 0;
    for (int k = 0; k < count && n < max; ++k)
        if (seen[k] >= 0) out[n++] = seen[k];
    return n;
}
