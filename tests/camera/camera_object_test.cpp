#include "camera/camera_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Log {
    std::vector<int> updates;  // fragment ids in update order
    std::vector<int> removed;
    std::vector<int> changes;
    ZWCameraView lastView = {};
};

class ScriptedFragment : public ZWCameraFragment {
public:
    ScriptedFragment(int id, int kind, Log& log, int finishAfterUpdate = 0)
        : ZWCameraFragment(id, kind), m_log(log), m_finish(finishAfterUpdate) {}
    ~ScriptedFragment() override { m_log.removed.push_back(id); }
    void Update(float, ZWCameraView& view) override {
        m_log.updates.push_back(id);
        if (kind == kDriving) view.position = MakeVec3(7, 8, 9);
    }
    int IsFinished() override { return m_finish; }
    void OnViewChanged(const ZWCameraView& view, int change) override {
        m_log.changes.push_back(change);
        m_log.lastView = view;
    }

private:
    Log& m_log;
    int m_finish;
};

ZWCameraObject* MakeCamera() {
    auto* c = new ZWCameraObject;
    c->Reset();
    return c;
}

}  // namespace

TEST(CameraObject, FragmentSlotsFollowTheDrivingAndModifierRules) {
    Log log;
    ZWCameraObject* cam = MakeCamera();
    EXPECT_STREQ(cam->GetName(), "DefaultCamName");
    EXPECT_EQ(cam->AddFragment(nullptr), -1);
    EXPECT_EQ(cam->AddFragment(new ScriptedFragment(10, 2, log)), 0);
    EXPECT_EQ(cam->AddFragment(new ScriptedFragment(0, 1, log)), 1);
    EXPECT_EQ(cam->activeFragment, 1);
    // A second driving fragment while one is active: refused, the caller keeps it.
    auto* second = new ScriptedFragment(7, 1, log);
    EXPECT_EQ(cam->AddFragment(second), -1);
    EXPECT_EQ(cam->fragmentCount, 2);
    EXPECT_EQ(cam->FindFragment(7), nullptr);
    delete second;
    log.removed.clear();
    for (int i = 2; i < ZWCameraObject::kFragmentSlots; ++i) EXPECT_EQ(cam->AddFragment(new ScriptedFragment(100 + i, 2, log)), i);
    auto* extra = new ScriptedFragment(99, 2, log);
    EXPECT_EQ(cam->AddFragment(extra), ZWCameraObject::kFragmentSlots) << "a full table stores nothing";
    delete extra;
    EXPECT_EQ(cam->FindFragmentSlot(105), 5);
    EXPECT_EQ(cam->FindFragmentSlot(55), -1);
    cam->RemoveFragment(55);  // no such id: nothing
    EXPECT_EQ(cam->fragmentCount, 16);
    delete cam;  // the camera deletes what it holds
    EXPECT_EQ(log.removed.size(), 17u);
}

TEST(CameraObject, UpdateRunsDriverThenModifiersAndDropsFinishedOnes) {
    Log log;
    ZWCameraObject* cam = MakeCamera();
    cam->AddFragment(new ScriptedFragment(4, 2, log, 1));  // finishes after its first update
    cam->AddFragment(new ScriptedFragment(0, 1, log));
    cam->AddFragment(new ScriptedFragment(9, 2, log));
    cam->SetFlags(ZWCameraFlags::AlwaysUpdate | ZWCameraFlags::InheritViewOnActivate, true);
    cam->requested.userWords[2] = 33;
    cam->Update(1.0f);
    EXPECT_EQ(log.updates, (std::vector<int>{0, 4, 9})) << "the driver first, then the later slot after a finished one";
    EXPECT_EQ(log.removed, (std::vector<int>{4}));
    EXPECT_EQ(cam->fragmentCount, 2);
    EXPECT_EQ(cam->current.flags, cam->requested.flags);
    EXPECT_EQ(cam->current.userWords[2], 33u);
    EXPECT_EQ(cam->current.position.x, 7.0f);

    // Without a driver the requested view stays as last written.
    cam->RemoveFragment(0);
    EXPECT_EQ(cam->activeFragment, -1);
    EXPECT_EQ(cam->GetActiveFragment(), nullptr);
    cam->SetPosition(MakeVec3(1, 2, 3));
    cam->Update(1.0f);
    EXPECT_EQ(cam->requested.position.x, 1.0f);
    EXPECT_EQ(cam->current.position.z, 3.0f);
    delete cam;
}

TEST(CameraObject, SettersWriteBothViewsAndTellTheDriverTheirChangeKind) {
    Log log;
    ZWCameraObject* cam = MakeCamera();
    cam->AddFragment(new ScriptedFragment(0, 1, log));
    Matrix4 marker = {};
    marker.m[2][3] = 42.0f;
    cam->requested.viewMatrix = cam->current.viewMatrix = marker;
    cam->SetFov(0.5f);
    cam->SetPosition(MakeVec3(1, 0, 0));
    cam->SetTarget(MakeVec3(2, 0, 0));
    cam->SetUp(MakeVec3(0, 0, -1));
    cam->SetAuxValue(3.0f);
    cam->SetViewExtraWords(1, 2, 3, 4, 5);
    EXPECT_EQ(log.changes, (std::vector<int>{1, 2, 4, 8, 16}));
    EXPECT_EQ(cam->current.fov, 0.5f);
    EXPECT_EQ(cam->requested.auxValue, 3.0f);
    EXPECT_EQ(cam->current.userWords[4], 5u);
    EXPECT_EQ(std::memcmp(&cam->requested.viewMatrix, &marker, sizeof marker), 0) << "no KeepMatrices: matrix untouched";
    EXPECT_EQ(std::memcmp(&cam->current.viewMatrix, &marker, sizeof marker), 0);

    // With KeepMatrices the look-at matrix follows: the eye maps to the origin.
    cam->SetFlags(ZWCameraFlags::KeepMatrices, true);
    cam->SetPosition(MakeVec3(5, 6, 7));
    Vec3 eye = Vec3TransformPoint(MakeVec3(5, 6, 7), cam->current.viewMatrix);
    EXPECT_NEAR(Vec3Length(eye), 0.0f, 1e-4f);
    // MatrixDriven: position, target (forward axis) and up come back from the matrix.
    cam->SetFlags(ZWCameraFlags::MatrixDriven, true);
    cam->SetPosition(MakeVec3(100, 100, 100));
    EXPECT_NEAR(cam->current.position.x, 5.0f, 1e-4f);
    EXPECT_EQ(cam->current.position.w, 1.0f);
    delete cam;
}

TEST(CameraObject, ActivationHandsThePreviousViewOnlyToAnInheritingDriver) {
    struct Case {
        bool inherit, withPrevious, withDriver;
        size_t changes;
    } cases[] = {
        {true, true, true, 1}, {false, true, true, 0}, {true, false, true, 0}, {true, true, false, 0}};
    for (const Case& c : cases) {
        Log log;
        ZWCameraObject* cam = MakeCamera();
        ZWCameraObject* old = MakeCamera();
        old->current.position = MakeVec3(11, 12, 13);
        if (c.withDriver) cam->AddFragment(new ScriptedFragment(0, 1, log));
        cam->SetFlags(ZWCameraFlags::InheritViewOnActivate, c.inherit);
        cam->OnActivated(3, c.withPrevious ? old : nullptr);
        ASSERT_EQ(log.changes.size(), c.changes);
        if (c.changes) {
            EXPECT_EQ(log.changes[0], -1);
            EXPECT_EQ(log.lastView.position.y, 12.0f);
        }
        delete cam;
        delete old;
    }
}

TEST(CameraObject, ViewDirectionsSideAndUp) {
    struct Case {
        Vec3 position, target;
        int mask;
        Vec3 look, side;
    } cases[] = {
        {MakeVec3(0, 0, 0), MakeVec3(0, 0, 0), 0, MakeVec3(1, 0, 0), MakeVec3(0, -1, 0)},  // target on the eye: +x
        {MakeVec3(0, 0, 0), MakeVec3(5, 0, 0), 0, MakeVec3(1, 0, 0), MakeVec3(0, -1, 0)},
        {MakeVec3(1, 1, 1), MakeVec3(1, 1, -9), 0, MakeVec3(0, 0, -1), MakeVec3(0, 1, 0)},  // straight up: the fallback side
        {MakeVec3(0, 0, 0), MakeVec3(3, 4, 10), kCameraMaskZ, MakeVec3(0.6f, 0.8f, 0), MakeVec3(0.8f, -0.6f, 0)},
        {MakeVec3(0, 0, 0), MakeVec3(0, 0, 5), kCameraMaskZ, MakeVec3(1, 0, 0), MakeVec3(0, -1, 0)},  // masked to zero
    };
    for (const Case& c : cases) {
        ZWCameraView v = {};
        v.position = c.position, v.target = c.target;
        Vec3 look = v.GetLookDirection(c.mask), side = v.GetSide(c.mask);
        EXPECT_NEAR(look.x, c.look.x, 1e-6f);
        EXPECT_NEAR(look.y, c.look.y, 1e-6f);
        EXPECT_NEAR(look.z, c.look.z, 1e-6f);
        EXPECT_NEAR(side.x, c.side.x, 1e-6f);
        EXPECT_NEAR(side.y, c.side.y, 1e-6f);
        EXPECT_NEAR(side.z, c.side.z, 1e-6f);
    }
    ZWCameraView level = {};
    level.target = MakeVec3(10, 0, 0);
    Vec3 up = level.ComputeUp();
    EXPECT_NEAR(up.z, -1.0f, 1e-6f) << "a level camera's up is towards -z";
    EXPECT_EQ(level.GetDistance(), 10.0f);
}

TEST(CameraObject, NameIsCutAtThirtyOneCharacters) {
    ZWCameraObject cam;
    cam.SetName(nullptr);
    EXPECT_STREQ(cam.GetName(), "DefaultCamName");
    cam.SetName("0123456789012345678901234567890123456789");
    EXPECT_EQ(std::strlen(cam.GetName()), 31u);
}
