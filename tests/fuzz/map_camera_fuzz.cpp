// Map camera records from map data: the bytes fill a camera record (names of any length without a
// terminator, non-finite positions and vectors, zero durations, spline and curve names that match
// nothing, or the demo act's spline); "MapCam" is built from it and updated 60 frames. No non-finite
// view may come out.
#include <cmath>
#include <cstring>
#include <memory>

#include "camera/camera_slots.h"
#include "camera/map_cameras.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/sections/demo_act.h"

namespace {

ZWMap& DemoMap() {
    static ZWMap* map = [] {
        auto* m = new ZWMap;
        m->Reset();
        if (!ZWBuildDemoAct(*m)) std::abort();
        m->SelectArea(0);
        return m;
    }();
    return *map;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ZWMap& map = DemoMap();
    const bool loopFromName = data[0] & 1;
    ++data, --size;
    ZWCameraRecord record = {};
    std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
    const int slot = BuildMapCameraFromRecord(map, record, loopFromName);
    ZWCameraObject* cam = GetCameraObject(map, slot);
    if (!cam) return 0;
    cam->requested = cam->current = ZWCameraView{};
    cam->requested.fov = cam->current.fov = 0.7853982f;
    for (int i = 0; i < 60; ++i) {
        cam->Update(1.0f);
        const ZWCameraView& v = cam->current;
        if (!Vec3IsFinite(v.position) || !Vec3IsFinite(v.target) || !Vec3IsFinite(v.up) || !std::isfinite(v.fov)) __builtin_trap();
    }
    map.DeleteCamera(slot);
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    ZWMap& map = DemoMap();
    const ZWCameraRecord* first = map.m_cameras.At(0, 0);
    if (!first) return;
    const auto bytes = [](const ZWCameraRecord& r) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
        return std::vector<uint8_t>(p, p + sizeof r);
    };
    seeds.Add("demo_camera.bin", {0}, bytes(*first));
    ZWCameraRecord moving = *first;
    ZWMapCameraFields f = ZWReadMapCameraFields(moving);
    std::strcpy(f.position.spline, "PatrolRoute");
    std::strcpy(f.target.spline, "PatrolRoute");
    f.position.seconds = 2.0f;
    f.target.seconds = 0.0f;
    std::strcpy(f.fovCurve, "NoSuchCurve");
    ZWWriteMapCameraFields(moving, f);
    seeds.Add("spline_camera.bin", {1}, bytes(moving));
    ZWCameraRecord flat = *first;
    flat.vectors[0] = flat.vectors[1] = Vec4{0, 0, 0, 0};
    flat.position = Vec4{INFINITY, 0, NAN, 0};
    seeds.Add("no_direction.bin", {1}, bytes(flat));
}
