#include "camera/camera_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "render/view.h"
#include "world/map.h"

namespace {

struct Seen {
    int updates = 0;
    std::vector<int> changes;
    Vec3 handedPosition = {};
};

class WatchingDriver : public ZWCameraFragment {
public:
    explicit WatchingDriver(Seen& seen) : ZWCameraFragment(0, kDriving), m_seen(seen) {}
    void Update(float, ZWCameraView& view) override {
        ++m_seen.updates;
        view.position.x += 1.0f;
    }
    int IsFinished() override { return 0; }
    void OnViewChanged(const ZWCameraView& view, int change) override {
        m_seen.changes.push_back(change);
        m_seen.handedPosition = view.position;
    }

private:
    Seen& m_seen;
};

class CameraSlots : public ::testing::Test {
protected:
    void SetUp() override {
        InstallCameraServices();
        map = std::make_unique<ZWMap>();
    }
    int Make(const char* name, Seen* seen = nullptr, uint32_t flags = ZWCameraFlags::InheritViewOnActivate) {
        int slot = CreateCameraObject(*map, name);
        ZWCameraObject* cam = GetCameraObject(*map, slot);
        cam->SetFlags(flags, true);
        if (seen) cam->AddFragment(new WatchingDriver(*seen));
        return slot;
    }
    ZWCameraObject* Cam(int slot) { return GetCameraObject(*map, slot); }
    std::unique_ptr<ZWMap> map;
};

}  // namespace

TEST_F(CameraSlots, CreationFillsSixtyFourSlotsThenRefuses) {
    EXPECT_EQ(CreateSequenceCamera(*map, "SequenceCam1"), 1);
    EXPECT_NE(dynamic_cast<QenSequenceCamera*>(Cam(1)), nullptr);
    EXPECT_STREQ(Cam(1)->GetName(), "SequenceCam1");
    EXPECT_EQ(Cam(1)->activeFragment, -1);
    for (int slot = 2; slot <= kZWCameraSlots; ++slot) EXPECT_EQ(CreateCameraObject(*map, nullptr), slot);
    EXPECT_STREQ(Cam(64)->GetName(), "DefaultCamName");
    EXPECT_EQ(map->FindFreeCameraSlot(), -1);
    EXPECT_EQ(CreateCameraObject(*map, "65th"), 0);
    map->DeleteCamera(5);
    EXPECT_EQ(map->FindFreeCameraSlot(), 4);
    EXPECT_EQ(map->GetCameraBySlot(0), nullptr);
    EXPECT_EQ(map->GetCameraBySlot(65), nullptr);
    EXPECT_TRUE(map->IsCameraSlotValid(5, false));
    EXPECT_FALSE(map->IsCameraSlotValid(5, true));
}

TEST_F(CameraSlots, IdsAreHandedOutAndLookedUp) {
    for (int id = 0; id < 15; ++id) EXPECT_EQ(map->AllocateCameraId(), id);
    EXPECT_EQ(map->AllocateCameraId(), -1);
    EXPECT_EQ(map->AllocateCameraId(), -1);
    int slot = Make("a");
    EXPECT_EQ(map->GetCameraSlot(0xFFFFFFFFu), 0);
    EXPECT_EQ(map->GetCameraSlot(3), 0);
    map->AssignCameraId(slot, 3);
    EXPECT_EQ(map->GetCameraSlot(3), slot);
    map->AssignCameraId(slot, 0xFFFFFFFFu);  // no id: nothing
    // An id first bound to a slot without a camera keeps the number; moved there it is unbound.
    map->AssignCameraId(40, 4);
    EXPECT_EQ(map->GetCameraSlot(4), 40);
    map->AssignCameraId(41, 3);
    EXPECT_EQ(map->GetCameraSlot(3), 0);
    // Sixteen bindings: a seventeenth id is ignored.
    for (uint32_t id = 100; id < 114; ++id) map->AssignCameraId(slot, id);
    map->AssignCameraId(slot, 200);
    EXPECT_EQ(map->GetCameraSlot(113), slot);
    EXPECT_EQ(map->GetCameraSlot(200), 0);
}

TEST_F(CameraSlots, MovingAnIdActivatesTheNewCameraWithTheOldView) {
    struct Case {
        const char* what;
        uint32_t newFlags;
        bool oldLive;
        size_t changes;
    } cases[] = {
        {"inheriting camera gets the old view", ZWCameraFlags::InheritViewOnActivate, true, 1},
        {"without the flag nothing is handed", 0, true, 0},
        {"from a deleted camera nothing is handed", ZWCameraFlags::InheritViewOnActivate, false, 0},
    };
    for (const Case& c : cases) {
        map = std::make_unique<ZWMap>();
        Seen seen;
        int oldSlot = Make("old");
        int newSlot = Make("new", &seen, c.newFlags);
        Cam(oldSlot)->SetPosition(MakeVec3(5, 6, 7));
        map->AssignCameraId(oldSlot, 2);
        map->AssignCameraId(oldSlot, 2);
        map->UpdateCameras(1.0f);
        EXPECT_TRUE(Cam(newSlot)->TestFlags(ZWCameraFlags::UpdatedThisFrame) == false) << "unbound: not updated";
        map->AssignCameraId(newSlot, 9);  // first binding: activated without a previous camera
        EXPECT_TRUE(seen.changes.empty()) << c.what;
        map->UpdateCameras(1.0f);
        ASSERT_TRUE(Cam(newSlot)->TestFlags(ZWCameraFlags::UpdatedThisFrame));
        if (!c.oldLive) map->DeleteCamera(oldSlot);
        map->AssignCameraId(newSlot, 2);
        ASSERT_EQ(seen.changes.size(), c.changes) << c.what;
        if (c.changes) {
            EXPECT_EQ(seen.changes[0], -1);
            EXPECT_EQ(seen.handedPosition.y, 6.0f);
        }
        EXPECT_EQ(Cam(newSlot)->TestFlags(ZWCameraFlags::UpdatedThisFrame), !c.oldLive) << c.what;
        EXPECT_EQ(map->GetCameraSlot(2), newSlot);
    }
}

TEST_F(CameraSlots, RebindingToTheSameSlotDoesNotActivate) {
    Seen seen;
    int a = Make("a", &seen), b = Make("b");
    map->AssignCameraId(b, 1);
    map->AssignCameraId(a, 1);
    ASSERT_EQ(seen.changes.size(), 1u);
    map->AssignCameraId(a, 1);
    EXPECT_EQ(seen.changes.size(), 1u);
}

TEST_F(CameraSlots, UpdateSkipsUnboundAndFrozenCamerasAndDeletesRequested) {
    Seen bound, unbound, always, frozen;
    int sBound = Make("bound", &bound);
    int sUnbound = Make("unbound", &unbound);
    int sAlways = Make("always", &always, ZWCameraFlags::AlwaysUpdate);
    int sFrozen = Make("frozen", &frozen, ZWCameraFlags::AlwaysUpdate | ZWCameraFlags::Frozen);
    map->AssignCameraId(sBound, 0);
    Cam(sUnbound)->requested.position = MakeVec3(3, 0, 0);
    Cam(sFrozen)->current.position = MakeVec3(-1, 0, 0);
    map->UpdateCameras(2.0f);
    EXPECT_EQ(bound.updates, 1);
    EXPECT_EQ(always.updates, 1);
    EXPECT_EQ(unbound.updates, 0);
    EXPECT_EQ(frozen.updates, 0);
    EXPECT_EQ(Cam(sUnbound)->current.position.x, 3.0f) << "an unbound camera's current view follows its request";
    EXPECT_FALSE(Cam(sUnbound)->TestFlags(ZWCameraFlags::UpdatedThisFrame));
    EXPECT_EQ(Cam(sFrozen)->current.position.x, -1.0f);
    EXPECT_FALSE(Cam(sFrozen)->TestFlags(ZWCameraFlags::UpdatedThisFrame));
    EXPECT_TRUE(Cam(sBound)->TestFlags(ZWCameraFlags::UpdatedThisFrame));

    Cam(sAlways)->SetFlags(ZWCameraFlags::DeleteRequested, true);
    map->UpdateCameras(1.0f);
    EXPECT_EQ(map->GetCameraBySlot(sAlways), nullptr);
    EXPECT_EQ(always.updates, 1);
}

TEST_F(CameraSlots, ADeletedCamerasIdsDoNotReachTheNextCameraInItsSlot) {
    for (int byRequest = 0; byRequest < 2; ++byRequest) {
        map = std::make_unique<ZWMap>();
        int slot = Make("gone");
        map->AssignCameraId(slot, 5);
        if (byRequest) {
            Cam(slot)->SetFlags(ZWCameraFlags::DeleteRequested, true);
            map->UpdateCameras(1.0f);
        } else {
            map->DeleteCamera(slot);
        }
        EXPECT_EQ(map->GetCameraSlot(5), 0);
        ASSERT_EQ(Make("later"), slot);
        EXPECT_EQ(map->GetCamera(5), nullptr);
        Seen seen;
        Cam(slot)->AddFragment(new WatchingDriver(seen));
        map->UpdateCameras(1.0f);
        EXPECT_EQ(seen.updates, 0) << "no id binds the new camera";
    }
}

TEST_F(CameraSlots, ApplyCameraSetsTheRenderViewOfTheBoundCamera) {
    KLViewState saved = CurrentView;
    int slot = Make("view");
    ZWCameraObject* cam = Cam(slot);
    cam->SetFov(0.6f);
    cam->SetPosition(MakeVec3(100, 200, -50));
    cam->SetTarget(MakeVec3(200, 200, -50));
    cam->SetUp(MakeVec3(0, 0, -1));
    map->ApplyCamera(7);  // not bound: nothing
    EXPECT_NE(CurrentView.fieldOfView, 0.6f);
    map->AssignCameraId(slot, 7);
    map->ApplyCamera(7);
    EXPECT_EQ(CurrentView.fieldOfView, 0.6f);
    Vec3 eye = Vec3TransformPoint(MakeVec3(100, 200, -50), CurrentView.view);
    EXPECT_NEAR(Vec3Length(eye), 0.0f, 1e-3f);
    Vec3 ahead = Vec3TransformPoint(MakeVec3(150, 200, -50), CurrentView.view);
    EXPECT_NEAR(ahead.z, 50.0f, 1e-3f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-3f);

    // A matrix-driven camera hands its matrix as it is.
    Matrix4 m;
    Matrix4Identity(m);
    m.m[3][0] = 12.0f;
    cam->current.viewMatrix = m;
    cam->SetFlags(ZWCameraFlags::MatrixDriven, true);
    map->ApplyCamera(7);
    EXPECT_EQ(CurrentView.view.m[3][0], 12.0f);
    CurrentView = saved;
}

TEST_F(CameraSlots, SplinesAndTimedCurvesAreFoundByExactName) {
    map->SelectArea(0);
    int area = map->GetCurrentArea();
    auto addNamed = [&](auto& column, const char* name) {
        column.count[area]++;
        ASSERT_TRUE(column.GrowToCount(area, 4));
        auto& r = column.data[area][column.count[area] - 1];
        r = {};
        std::snprintf(r.name, sizeof r.name, "%s", name);
    };
    addNamed(map->m_splines, "PathA");
    addNamed(map->m_splines, "PathB");
    addNamed(map->m_beziers, "FovCurve");
    EXPECT_EQ(map->FindSplineByName("PathB"), 1);
    EXPECT_EQ(map->FindSplineByName("patha"), -1);
    EXPECT_EQ(map->FindSplineByName(nullptr), -1);
    EXPECT_EQ(map->FindTimedCurveByName("FovCurve"), 0);
    EXPECT_EQ(map->FindTimedCurveByName("PathA"), -1);
    map->ClearContents();
}
