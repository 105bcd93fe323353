// The mesher's jobs filling real model instances: parts, bounds and owner tag, collision read back from the
// instance, a full table refusing submits, an abort that gives every reserved instance back, and jobs filling
// their instances' buffers while the main thread's flush makes device buffers of them, and jobs filling instances
// while the frame walks the table.
#include "models/mesher_model_services.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "tests/models/model_fixture.h"
#include "tests/support/null_device_support.h"
#include "tests/support/regression_inputs.h"
#include "tests/world/streaming/mesher_fakes.h"
#include "world/streaming/mesher.h"

namespace {

class MesherModelServices : public ModelTableTest {
protected:
    void SetUp() override {
        capacity = 256;
        ModelTableTest::SetUp();
        InstallMesherModelServices();
        mesher.SetAssetSource(FakeAssetSource);
    }
    void TearDown() override {
        mesher.WaitForJobs();
        for (int32_t i = mesher.FindFinishedJob(); i >= 0; i = mesher.FindFinishedJob()) mesher.DiscardJob(i);
        g_ZWMesherModelServices = {};
        ModelTableTest::TearDown();
    }
    int32_t Floor(float x1, float y1, uint32_t asset = kFakeFloor) {
        const ZWMesherFace f = {{0, x1}, {0, y1}, {50, 50}, {0, 0, 1, 0}};
        return mesher.SubmitTiledFloorJob(0xA11u, 0, &asset, 1, f, ZWMesherPattern{}, 0);
    }
    ZWMesher mesher;
};

double StripArea(const ZWMesherCollisionOutput& c) {
    double area = 0;
    for (int32_t i = 0; i + 2 < c.indexCount; ++i) {
        const uint32_t a = c.indices[i], b = c.indices[i + 1], d = c.indices[i + 2];
        if (a == b || b == d || a == d) continue;
        const float* p = c.vertices;
        const Vec3 u = MakeVec3(p[3 * b] - p[3 * a], p[3 * b + 1] - p[3 * a + 1], p[3 * b + 2] - p[3 * a + 2]);
        const Vec3 v = MakeVec3(p[3 * d] - p[3 * a], p[3 * d + 1] - p[3 * a + 1], p[3 * d + 2] - p[3 * a + 2]);
        area += 0.5 * Vec3Length(Vec3Cross(u, v));
    }
    return area;
}

TEST_F(MesherModelServices, FloorJobFillsAnInstanceWhoseCollisionMatchesItsArea) {
    const int32_t h = Floor(300, 250);
    ASSERT_GT(h, 0);
    mesher.WaitForJobs();
    ASSERT_EQ(mesher.GetJob(0)->status.load(), kZWJobDone);
    ASSERT_EQ(mesher.GetJob(0)->handle.load(), h);
    const ModelInstanceRecord* r = GetModelInstance(h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->partCount, 1);
    EXPECT_GT(r->vertexCount, 0);
    EXPECT_EQ(r->callerWord, 0xA11u);
    EXPECT_FLOAT_EQ(r->boxMax[0], 300.0f);
    EXPECT_FLOAT_EQ(r->boxMin[2], 50.0f);
    const Vec4 origin = {0, 0, 0, 0};
    ZWMesherCollisionOutput c;
    ASSERT_EQ(MakeCollisionFromModelInstance(c, h, &origin), 1);
    EXPECT_NEAR(StripArea(c), 3.0 * 2.5, 1e-3);
    EXPECT_FLOAT_EQ(c.vertices[2], -0.5f);
    FreeCollisionOutput(c);
    ASSERT_EQ(MakeCollisionFromModelPart(0, c, h, &origin), 1);
    EXPECT_NEAR(StripArea(c), 3.0 * 2.5, 1e-3);
    FreeCollisionOutput(c);
    EXPECT_EQ(MakeCollisionFromModelPart(3, c, h, &origin), 0);
    EXPECT_EQ(c.vertexCount, 0);
}

TEST_F(MesherModelServices, SplitGroupsBecomePartsOfOneInstance) {
    const int32_t h = Floor(700, 600, kFakeDenseFloor);
    ASSERT_GT(h, 0);
    mesher.WaitForJobs();
    const ModelInstanceRecord* r = GetModelInstance(h);
    ASSERT_TRUE(r);
    ASSERT_GE(r->partCount, 2);
    for (int32_t p = 0; p < r->partCount; ++p) EXPECT_LE(PartVertexCount(r->modelParts[p]), 0x10000u);
    const Vec4 origin = {0, 0, 0, 0};
    ZWMesherCollisionOutput c;
    ASSERT_EQ(MakeCollisionFromModelInstance(c, h, &origin), 1);
    EXPECT_NEAR(StripArea(c), 7.0 * 6.0, 1e-2);
    FreeCollisionOutput(c);
}

TEST_F(MesherModelServices, FullTableRefusesAndAbortGivesEveryInstanceBack) {
    const int32_t start = LiveModelInstanceCount();
    std::vector<ModelInstanceHandle> filler;
    for (ModelInstanceHandle h = CreateModelInstance(); h > 0; h = CreateModelInstance()) filler.push_back(h);
    EXPECT_EQ(Floor(100, 100), 0);
    EXPECT_EQ(mesher.GetJobsInUse(), 0);
    for (ModelInstanceHandle h : filler) DeleteModelInstance(h);
    for (int i = 0; i < 40; ++i) ASSERT_GT(Floor(500, 400, kFakeDenseFloor), 0);
    mesher.RaiseAbort();
    mesher.WaitForJobs();
    for (int32_t i = mesher.FindFinishedJob(); i >= 0; i = mesher.FindFinishedJob()) mesher.DiscardJob(i);
    EXPECT_EQ(mesher.GetJobsInUse(), 0);
    EXPECT_EQ(LiveModelInstanceCount(), start);
}

// As in the game: the mesher's workers lock and fill the buffers of the instances they build while the main
// thread's flush of the deferred queues turns those buffers into device buffers. Every fill must land whole in the
// device buffer (each floor's collision, read back from its instance, keeps its area) and no unlock may find its
// buffer changed under it.
TEST_F(MesherModelServices, JobsFillTheirBuffersWhileTheMainThreadFlushes) {
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    ASSERT_EQ(CreateNullDevice(64, 64, kGfxFmtA8R8G8B8, 0, &system, &device), kGfxOk);
    MainDevice.device = device;
    ConsoleCapture console;
    std::vector<int32_t> handles;
    for (int i = 0; i < 24; ++i) handles.push_back(Floor(300.0f + 100.0f * float(i % 4), 200.0f, kFakeDenseFloor));
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        mesher.WaitForJobs();
        done = true;
    });
    while (!done) FlushDeferredQueues(0, kVLNoBudget);
    waiter.join();
    FlushDeferredQueues(0, kVLNoBudget);
    const Vec4 origin = {0, 0, 0, 0};
    for (size_t i = 0; i < handles.size(); ++i) {
        SCOPED_TRACE("floor " + std::to_string(i));
        ASSERT_GT(handles[i], 0);
        const ModelInstanceRecord* r = GetModelInstance(handles[i]);
        ASSERT_TRUE(r && r->vertexBuffer && r->indexBuffer);
        EXPECT_NE(r->vertexBuffer->GetDeviceBuffer(), nullptr);
        ZWMesherCollisionOutput c;
        ASSERT_EQ(MakeCollisionFromModelInstance(c, handles[i], &origin), 1);
        EXPECT_NEAR(StripArea(c), (3.0 + double(i % 4)) * 2.0, 1e-2);
        FreeCollisionOutput(c);
    }
    const std::string text = console.Take();
    EXPECT_EQ(text.find("gfx: invalid call"), std::string::npos) << text;
    // The instances and their buffers go while the device is there.
    for (int32_t i = mesher.FindFinishedJob(); i >= 0; i = mesher.FindFinishedJob()) mesher.DiscardJob(i);
    FlushDeferredQueues(0, kVLNoBudget);
    MainDevice.device = nullptr;
    ReleaseNullDevice(system, device);
}

// As in the game: the jobs make and fill their instances (the flag words among them) while the frame walks the whole
// table for its published instances, gathers a character's attached parts and caches a drawn instance's matrix.
// The frame sees only the drawn instance, and every job's instance is whole at the end.
TEST_F(MesherModelServices, JobsFillInstancesWhileTheFrameWalksTheTable) {
    const ModelInstanceHandle drawn = MakeInstance();
    ASSERT_GT(drawn, 0);
    ASSERT_EQ(PublishModelInstance(drawn), 1);
    std::vector<int32_t> handles;
    for (int i = 0; i < 24; ++i) handles.push_back(Floor(300.0f + 100.0f * float(i % 4), 200.0f));
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        mesher.WaitForJobs();
        done = true;
    });
    ModelInstanceTable& table = GetModelRuntimeTable();
    int walks = 0, wrong = 0;
    while (!done || walks < 3) {
        int visited = 0;
        table.ForEachLive([](ModelInstance&, void* n) { ++*static_cast<int*>(n); }, &visited);
        wrong += visited != 1;
        ModelInstanceHandle parts[kMostCharacterModels];
        wrong += GetCharacterModelInstances(drawn, parts) != 1;
        Matrix4 m;
        ComputeModelInstanceMatrix(GetModelInstance(drawn), &m);
        ++walks;
    }
    waiter.join();
    EXPECT_EQ(wrong, 0) << "the frame saw only the published instance, in " << walks << " walks";
    for (size_t i = 0; i < handles.size(); ++i) {
        SCOPED_TRACE("floor " + std::to_string(i));
        const ModelInstanceRecord* r = GetModelInstance(handles[i]);
        ASSERT_NE(r, nullptr);
        EXPECT_GT(r->partCount, 0);
        EXPECT_GT(r->sphere.w, 0.0f) << "its bounds set";
        EXPECT_EQ(GetModelFlags(r), r->flags) << "the word and its mirror agree";
    }
}

}  // namespace
