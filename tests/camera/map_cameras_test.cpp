// The map's placed cameras: a static camera shows a view it was given and turns and zooms inside its
// limits; a spline camera moves along a named spline of the demo act by linear time, wraps or
// holds at the end of its track, and takes its loop from the spline's name; "MapCam" is built from a
// record of the act, and records with names of any length or no direction never give a non-finite
// view; the scripts' live cameras of records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "camera/camera_slots.h"
#include "camera/map_cameras.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/uid_table.h"

namespace {

bool FiniteView(const ZWCameraView& v) {
    for (float f : {v.position.x, v.position.y, v.position.z, v.target.x, v.target.y, v.target.z, v.up.x, v.up.y,
                    v.up.z, v.fov})
        if (!std::isfinite(f)) return false;
    return true;
}

TEST(StaticCamera, ShowsTheViewItWasGivenAndTurnsAndZoomsInsideItsLimits) {
    QenStaticCamera cam(nullptr, nullptr);
    ZWCameraView v = {};
    v.position = MakeVec3(0, 0, 0);
    v.target = MakeVec3(100, 0, 0);
    cam.OnViewChanged(v, kCameraChangeWholeView);
    ZWCameraView shown = {};
    cam.Update(1.0f, shown);
    EXPECT_NEAR(shown.position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(shown.target.x, 100.0f, 1e-4f);
    EXPECT_NEAR(shown.target.y, 0.0f, 1e-4f);
    EXPECT_NEAR(shown.fov, 45.0f * 0.017453292f, 1e-6f);

    cam.SetYawLimits(30.0f, -30.0f);
    cam.AddYaw(10.0f);
    cam.Update(1.0f, shown);
    const Vec3 d = Vec3Normalise(Vec3Sub(shown.target, shown.position));
    EXPECT_NEAR(std::acos(d.x) * 57.295776f, 10.0f, 1e-3f) << "10 degrees about the up vector";
    EXPECT_NEAR(d.z, 0.0f, 1e-5f);
    cam.AddYaw(100.0f);
    EXPECT_EQ(cam.yaw, 30.0f);
    cam.SetYawLimits(-5.0f, 5.0f);  // crossed: the lower wins
    cam.SetYaw(0.0f);
    EXPECT_EQ(cam.yaw, 5.0f);

    cam.ResetFovLimits();
    cam.AddFov(-100.0f);
    EXPECT_EQ(cam.fov, 20.0f);
    cam.ResetFov();
    EXPECT_EQ(cam.fov, 45.0f);

    // A view straight down keeps a side and a finite view.
    v.target = MakeVec3(0, 0, 100);
    cam.OnViewChanged(v, kCameraChangeTarget);
    cam.Update(1.0f, shown);
    EXPECT_TRUE(FiniteView(shown));
}

class MapCameras : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->Reset();
        ASSERT_EQ(ZWBuildDemoAct(*map), 1);
        map->SelectArea(0);
    }
    void TearDown() override {
        ResetLiveCameras(map.get());
        g_ZWCameraServices = saved;
    }
    std::unique_ptr<ZWMap> map;
    ZWCameraServicesTable saved = g_ZWCameraServices;
};

int CountNamed(const ZWMap& map, const char* name) {
    int n = 0;
    for (int s = 1; s <= kZWCameraSlots; ++s)
        if (const ZWCameraObject* c = GetCameraObject(map, s); c && std::strcmp(c->GetName(), name) == 0) ++n;
    return n;
}

TEST_F(MapCameras, ASplineTrackMovesByItsTimeAndWrapsOrHolds) {
    QenSplineCamera cam(map.get(), nullptr);
    cam.SetPositionTrack(nullptr, "PatrolRoute", 0.0f, 0.0f, 90.0f);
    cam.SetTargetTrack(nullptr, nullptr, 0.0f, 0.0f, 90.0f);
    cam.Play();
    cam.loop = 1;
    ZWCameraView v = {};
    v.target = MakeVec3(500, 500, 0);
    // Without a timed curve the time goes straight to the fraction of the spline's length.
    const ZWSpline* route = map->m_splines.At(0, map->FindSplineByName("PatrolRoute"));
    ASSERT_NE(route, nullptr);
    for (int i = 0; i < 60; ++i) {
        cam.Update(1.0f, v);
        Vec3 want = {};
        route->GetPointAtFraction(cam.positionTime / 90.0f, want);
        EXPECT_NEAR(Vec3Length(Vec3Sub(v.position, want)), 0.0f, 1e-3f) << "frame " << i;
    }
    EXPECT_EQ(v.target.x, 500.0f) << "an empty track leaves its point";
    cam.positionTime = 94.0f;
    cam.Update(1.0f, v);
    EXPECT_NEAR(cam.positionTime, 5.0f, 1e-4f) << "a looping track wraps";
    cam.loop = 0;
    cam.positionTime = 94.0f;
    cam.Update(1.0f, v);
    EXPECT_EQ(cam.positionTime, 90.0f) << "a non-looping one holds its end";
    Vec3 end = {};
    map->m_splines.At(0, map->FindSplineByName("PatrolRoute"))->GetPointAtFraction(0.9999f, end);
    EXPECT_NEAR(Vec3Length(Vec3Sub(v.position, end)), 0.0f, 1e-2f);

    QenSplineCamera named(map.get(), nullptr);
    for (const auto& [name, loops] : {std::pair{"PatrolRoute", 1}, std::pair{"x_benchmark_1", 0}}) {
        named.SetPositionTrack(nullptr, name, 0.0f, 0.0f, 10.0f);
        named.UpdateLoopFromName();
        EXPECT_EQ(named.loop, loops) << name;
    }
    // A track of no length holds its end instead of dividing by it.
    named.SetPositionTrack(nullptr, "PatrolRoute", 0.0f, 0.0f, 0.0f);
    named.Play();
    named.Update(1.0f, v);
    EXPECT_TRUE(FiniteView(v));
}

TEST_F(MapCameras, MapCamIsBuiltFromTheActsFirstRecordAndShowsItsView) {
    const ZWCameraRecord* record = map->m_cameras.At(0, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->uid, 8003u);
    const int slot = BuildMapCameraFromRecord(*map, *record, true);
    ASSERT_GT(slot, 0);
    ZWCameraObject* cam = GetCameraObject(*map, slot);
    ASSERT_NE(cam, nullptr);
    EXPECT_STREQ(cam->GetName(), "MapCam");
    auto* still = dynamic_cast<QenStaticCamera*>(cam->FindFragment(QenStaticCamera::kFragmentId));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(cam->FindFragment(QenSplineCamera::kFragmentId), nullptr) << "the record names no spline";
    EXPECT_EQ(still->GetRecord(), record);
    cam->Update(1.0f);
    const Vec3 look = Vec3Normalise(Vec3Sub(cam->GetTarget(), cam->GetPosition()));
    const Vec3 want = Vec3Normalise(MakeVec3(-0.6f, -0.6f, 0.5f));
    EXPECT_NEAR(Vec3Dot(look, want), 1.0f, 1e-4f) << "the record's look, side x up";
    EXPECT_NEAR(cam->GetPosition().x, 380.0f, 1e-3f);
    EXPECT_EQ(BuildMapCameraFromRecord(*map, *record, true), slot) << "rebuilt in its own slot";

    // A record naming a position spline gets the spline camera over the static one.
    ZWCameraRecord moving = *record;
    ZWMapCameraFields f = ZWReadMapCameraFields(moving);
    std::strcpy(f.position.spline, "PatrolRoute");
    f.position.seconds = 3.0f;
    ZWWriteMapCameraFields(moving, f);
    ASSERT_EQ(BuildMapCameraFromRecord(*map, moving, false), slot);
    auto* spline = dynamic_cast<QenSplineCamera*>(cam->FindFragment(QenSplineCamera::kFragmentId));
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(spline->positionTrack.duration, 90.0f);
    EXPECT_EQ(spline->paused, 0);
    cam->Update(1.0f);
    EXPECT_TRUE(FiniteView(cam->current));
}

TEST_F(MapCameras, RecordsWithLongNamesOrNoDirectionGiveFiniteViews) {
    ZWCameraRecord r = *map->m_cameras.At(0, 0);
    // Every name word filled without a terminator: the fields read back 15 characters and a NUL.
    for (uint32_t& w : r.fileWords) w = 0x41414141u;
    const ZWMapCameraFields f = ZWReadMapCameraFields(r);
    EXPECT_EQ(std::strlen(f.position.spline), 15u);
    EXPECT_EQ(std::strlen(f.fovCurve), 15u);
    r.vectors[0] = r.vectors[1] = Vec4{0, 0, 0, 0};
    r.position = Vec4{NAN, 0, 0, 0};
    const int slot = BuildMapCameraFromRecord(*map, r, true);
    ASSERT_GT(slot, 0);
    ZWCameraObject* cam = GetCameraObject(*map, slot);
    ZWCameraView before = cam->current;
    for (int i = 0; i < 30; ++i) cam->Update(1.0f);
    EXPECT_EQ(FiniteView(cam->current), FiniteView(before)) << "no non-finite view comes out of the record";
}

// The scripts' live cameras: one per record, kept while used; with all sixteen taken the least recently used one's
// camera goes; a camera emptied when its record's region went is built again on its next use; the end of play
// deletes them.
TEST_F(MapCameras, LiveCamerasShowRecordsAndTheLeastRecentlyUsedMakesRoom) {
    InstallCameraServices();
    const ZWCameraRecord* first = map->m_cameras.At(0, 0);
    ASSERT_NE(first, nullptr);
    ZWCameraRecord records[kLiveCameraEntries + 1];
    int slots[kLiveCameraEntries + 1] = {};
    for (int i = 0; i <= kLiveCameraEntries; ++i) records[i] = *first, records[i].position.x += float(i);
    for (int i = 0; i < kLiveCameraEntries; ++i) {
        slots[i] = GetLiveCameraSlot(*map, &records[i]);
        ASSERT_GT(slots[i], 0) << i;
        const auto* still = dynamic_cast<const QenStaticCamera*>(
            GetCameraObject(*map, slots[i])->FindFragment(QenStaticCamera::kFragmentId));
        ASSERT_NE(still, nullptr);
        EXPECT_EQ(still->GetRecord(), &records[i]);
    }
    EXPECT_EQ(GetLiveCameraSlot(*map, &records[0]), slots[0]) << "a record keeps its camera";
    EXPECT_EQ(CountNamed(*map, "LiveCam"), kLiveCameraEntries);
    // Record 1 is now the least recently used: the seventeenth record takes its place.
    const int made = GetLiveCameraSlot(*map, &records[kLiveCameraEntries]);
    EXPECT_GT(made, 0);
    EXPECT_EQ(CountNamed(*map, "LiveCam"), kLiveCameraEntries);
    EXPECT_EQ(GetLiveCameraSlot(*map, &records[0]), slots[0]);
    EXPECT_EQ(GetLiveCameraSlot(*map, &records[2]), slots[2]) << "only the least recently used one went";
    const int again = GetLiveCameraSlot(*map, &records[1]);
    EXPECT_GT(again, 0) << "record 1 gets a camera anew, record 3's going";
    EXPECT_EQ(GetLiveCameraSlot(*map, &records[kLiveCameraEntries]), made);
    ResetLiveCameras(map.get());
    EXPECT_EQ(CountNamed(*map, "LiveCam"), 0);

    const int slot = GetLiveCameraSlot(*map, first);
    ASSERT_GT(slot, 0);
    ReleaseMapCameraOfRecord(*map, 0);
    EXPECT_EQ(GetCameraObject(*map, slot)->FindFragment(QenStaticCamera::kFragmentId), nullptr);
    EXPECT_EQ(GetLiveCameraSlot(*map, first), slot);
    EXPECT_NE(GetCameraObject(*map, slot)->FindFragment(QenStaticCamera::kFragmentId), nullptr) << "built again";
    EXPECT_EQ(GetLiveCameraSlot(*map, nullptr), 0);
}

}  // namespace
