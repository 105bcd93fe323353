// The two-pass fan-out of model animation: which pass runs which instance, the deferred lists' room, the empty
// table, and node animations on the workers posing exactly as on one thread (run it under the thread sanitizer).
#include "render/services/model_animation_fanout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "app/core/task.h"
#include "render/services/model_animation.h"
#include "tests/render/scene/test_model_table.h"

namespace {

// Fake instances: their pass number and class, and where and in which order each update ran.
struct Fake {
    int pass = 0;
    int classNow = kAnimClassPose;      // deferral allowed
    int classLater = kAnimClassPose;    // on the calling thread after the passes
};
std::vector<Fake> g_fakes;
std::mutex g_logLock;
std::vector<std::pair<int32_t, int>> g_log;  // handle, sequence
std::atomic<int> g_sequence{0};
std::atomic<int> g_hookCalls{0};

void ModelAnimationFanoutInstallFakes() {
    ModelAnimationFanOutHooks& h = g_ModelAnimationFanOutHooks;
    h.instanceCount = [] { ++g_hookCalls; return int32_t(g_fakes.size()); };
    h.hasAnimation = [](int32_t) { ++g_hookCalls; return 1; };
    h.classify = [](int32_t i, int32_t, int allowed) {
        ++g_hookCalls;
        return allowed ? g_fakes[size_t(i)].classNow : g_fakes[size_t(i)].classLater;
    };
    h.pass = [](int32_t handle) { return g_fakes[size_t(handle - 1)].pass; };
    auto log = [](int32_t handle, float) {
        const int at = g_sequence.fetch_add(1);
        std::lock_guard<std::mutex> guard(g_logLock);
        g_log.push_back({handle, at});
    };
    h.updateKeyframes = log;
    h.updatePose = log;
}

class FanOut : public ::testing::Test {
protected:
    void SetUp() override {
        g_fakes.clear();
        g_log.clear();
        g_sequence = 0;
        g_hookCalls = 0;
        ModelAnimationFanoutInstallFakes();
    }
    void TearDown() override { g_ModelAnimationFanOutHooks = ModelAnimationFanOutHooks{}; }
};

// The task list lives for the process once made: an empty table must not be what makes it.
TEST_F(FanOut, AnEmptyTableReturnsAtOnceAndCreatesNothing) {
    const int made = GetModelAnimationFanOutStats().created;
    UpdateModelAnimations(1.0f);
    EXPECT_EQ(g_hookCalls.load(), 1);  // the count alone
    EXPECT_EQ(GetModelAnimationFanOutStats().created, made);
    // Missing hooks: nothing runs either.
    g_ModelAnimationFanOutHooks.classify = nullptr;
    g_fakes.resize(3);
    UpdateModelAnimations(1.0f);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(GetModelAnimationFanOutStats().created, made);
}

TEST_F(FanOut, PassNumberOneRunsOnlyInTheSecondPassAndZeroOnlyInTheFirst) {
    // Even handles have pass number 1, odd ones 0.
    g_fakes.resize(40);
    for (size_t i = 0; i < g_fakes.size(); ++i) g_fakes[i].pass = (i + 1) % 2 == 0 ? 1 : 0;
    for (int onWorkers : {0, 1, kFanOutForcedOnWorkers}) {
        g_log.clear();
        UpdateModelAnimations(1.0f, onWorkers);
        ASSERT_EQ(g_log.size(), g_fakes.size()) << onWorkers;
        std::vector<int> runs(g_fakes.size() + 1, 0);
        int lastFirst = -1, firstSecond = 1 << 30;
        for (auto [handle, at] : g_log) {
            ++runs[size_t(handle)];
            if (g_fakes[size_t(handle - 1)].pass == 0) lastFirst = std::max(lastFirst, at);
            else firstSecond = std::min(firstSecond, at);
        }
        for (size_t h = 1; h < runs.size(); ++h) EXPECT_EQ(runs[h], 1) << "handle " << h;
        EXPECT_LT(lastFirst, firstSecond) << onWorkers;
        EXPECT_EQ(GetModelAnimationFanOutStats().tasks, 40);
    }
}

// A pass is weighed before it is handed out: poses are heavy, node animations light; a heavy pass goes to the
// workers in stretches of about kAnimationTaskWeight, a light one runs in order on the calling thread.
TEST_F(FanOut, ALightPassRunsInOrderOnTheCallingThreadAHeavyOneInStretchesOnTheWorkers) {
    const int heavyPoses = kAnimationParallelFrom / kAnimationPoseWeight;
    const int perTask = kAnimationTaskWeight / kAnimationPoseWeight;
    struct Case {
        int poses, keyframes, onWorkers, workerTasks;
    } cases[] = {
        {heavyPoses - 1, 200, 1, 0},
        {heavyPoses, 0, 1, (heavyPoses + perTask - 1) / perTask},
        {2, 100, 1, 0},
        {2, 0, kFanOutForcedOnWorkers, 1},
    };
    for (const Case& c : cases) {
        g_fakes.assign(size_t(c.poses + c.keyframes), Fake{});
        for (size_t i = size_t(c.poses); i < g_fakes.size(); ++i) g_fakes[i].classNow = kAnimClassKeyframes;
        g_log.clear();
        g_sequence = 0;
        UpdateModelAnimations(1.0f, c.onWorkers);
        const ModelAnimationFanOutStats s = GetModelAnimationFanOutStats();
        EXPECT_EQ(s.tasks, c.poses + c.keyframes) << c.poses;
        EXPECT_EQ(s.workerTasks, c.workerTasks) << c.poses;
        ASSERT_EQ(g_log.size(), g_fakes.size()) << c.poses;
        if (c.workerTasks == 0) {
            for (size_t k = 0; k < g_log.size(); ++k) EXPECT_EQ(g_log[k].first, int32_t(k + 1)) << c.poses;
        }
    }
}

TEST_F(FanOut, DeferredInstancesRunAfterThePassesListBFirstAndThe65thIsDropped) {
    // 4 pose tasks, 70 deferred to list A, 2 to list B; the deferred ones pose on the calling thread.
    g_fakes.resize(76);
    for (size_t i = 4; i < 74; ++i) g_fakes[i].classNow = kAnimClassDeferA;
    g_fakes[74].classNow = g_fakes[75].classNow = kAnimClassDeferB;
    g_fakes[75].classLater = kAnimClassKeyframes;
    g_fakes[5].classLater = kAnimClassNone;  // no longer animated when its turn comes
    UpdateModelAnimations(1.0f);
    const ModelAnimationFanOutStats s = GetModelAnimationFanOutStats();
    EXPECT_EQ(s.tasks, 4);
    EXPECT_EQ(s.deferredA, 64);
    EXPECT_EQ(s.deferredB, 2);
    EXPECT_EQ(s.dropped, 6);
    ASSERT_EQ(g_log.size(), size_t(4 + 2 + 63));
    EXPECT_EQ(g_log[4].first, 75);
    EXPECT_EQ(g_log[5].first, 76);
    EXPECT_EQ(g_log[6].first, 5);
    EXPECT_EQ(g_log.back().first, 68);  // the 64th deferred; 69..74 wait for a later frame
    for (auto [handle, at] : g_log) EXPECT_NE(handle, 6);
    EXPECT_EQ(s.created, 1);
}

// Node-animated instances of the renderer's table, animated through the fan-out.
Vec3 V(float x, float y, float z) { return MakeVec3(x, y, z); }

struct NodeModel {
    std::vector<NodeTrack> tracks = std::vector<NodeTrack>(3);
    std::vector<NodeKey> keys;
    std::vector<Matrix4> matrices = std::vector<Matrix4>(3);
    std::vector<NodeClip> clips = {NodeClip{4, 0}};
    std::vector<NodeKeyTiming> timings = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
    NodeAnimationState state;
    explicit NodeModel(int seed) {
        const float a = 0.1f * float(seed % 17), s = std::sin(a), c = std::cos(a);
        for (int n = 0; n < 3; ++n) {
            keys.push_back(NodeKey{0, V(float(n), 0, 0), Vec4{0, 0, 0, 1}});
            keys.push_back(NodeKey{4, V(float(n) + float(seed % 7), 2, 1), Vec4{0, s, 0, c}});
            Matrix4Identity(tracks[size_t(n)].bind);
            tracks[size_t(n)].parent = n - 1;
            tracks[size_t(n)].firstKey = 2 * n;
            tracks[size_t(n)].keyCount = 2;
        }
        state.clipCount = 1;
        state.speed = 16 + seed % 40;
        state.nodeCount = 3;
        state.tracks = tracks.data();
        state.matrices = matrices.data();
        state.clips = clips.data();
        state.timings = timings.data();
        state.keys = keys.data();
        state.timingCount = int32_t(timings.size());
        state.keyCount = int32_t(keys.size());
        Matrix4Identity(state.base);
    }
};

TestModelTable* g_table = nullptr;

void InstallTableHooks() {
    ModelAnimationFanOutHooks& h = g_ModelAnimationFanOutHooks;
    h.instanceCount = [] { return int32_t(g_table->entries.size()); };
    h.hasAnimation = [](int32_t i) { return g_table->IsAlive(uint32_t(i) + 1); };
    h.classify = [](int32_t i, int32_t ticks, int allowed) {
        return ClassifyModelInstanceAnimation(uint32_t(i) + 1, ticks, allowed);
    };
    h.pass = [](int32_t handle) { return handle % 3 == 0 ? 1 : 0; };
    h.updateKeyframes = [](int32_t handle, float t) { UpdateNodeAnimation(uint32_t(handle), t); };
    h.updatePose = [](int32_t handle, float t) { RunModelPoseUpdate(uint32_t(handle), t); };
}

std::vector<uint8_t> AnimateCrowd(int count, int frames, int onWorkers) {
    TestModelTable table;
    g_table = &table;
    SetModelInstanceTable(&table);
    std::vector<std::unique_ptr<NodeModel>> models;
    for (int i = 0; i < count; ++i) {
        models.push_back(std::make_unique<NodeModel>(i));
        const uint32_t h = table.Add({});
        ModelInstance& inst = *table.Resolve(h);
        inst.nodeAnimation = &models.back()->state;
        inst.flags |= kAnimFlagAnimating | kAnimFlagNodeHierarchy;
    }
    InstallTableHooks();
    const int32_t before = GetModelAnimationCounters().nodeAnimated;
    for (int f = 0; f < frames; ++f) UpdateModelAnimations(1.0f + float(f % 3), onWorkers);
    std::vector<uint8_t> bytes;
    for (const auto& m : models) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(m->matrices.data());
        bytes.insert(bytes.end(), p, p + m->matrices.size() * sizeof(Matrix4));
        const uint8_t* q = reinterpret_cast<const uint8_t*>(&m->state.time);
        bytes.insert(bytes.end(), q, q + sizeof(int32_t));
    }
    EXPECT_EQ(GetModelAnimationCounters().nodeAnimated - before, count * frames);
    SetModelInstanceTable(nullptr);
    g_table = nullptr;
    return bytes;
}

TEST_F(FanOut, NodeAnimationsOnFourWorkersPoseByteForByteAsOnOneThread) {
    KSLTaskScheduler::StopWorkers();
    ASSERT_EQ(KSLTaskScheduler::StartWorkers(4), 1);
    ASSERT_GE(KSLTaskScheduler::WorkerCount(), 2);
    const std::vector<uint8_t> one = AnimateCrowd(300, 6, 0);
    const std::vector<uint8_t> workers = AnimateCrowd(300, 6, 1);
    ASSERT_EQ(one.size(), workers.size());
    EXPECT_EQ(std::memcmp(one.data(), workers.data(), one.size()), 0);
    // 300 node animations are a light pass, run on the calling thread after their classification; forced onto
    // the workers they pose the same.
    const std::vector<uint8_t> forced = AnimateCrowd(300, 6, kFanOutForcedOnWorkers);
    ASSERT_EQ(one.size(), forced.size());
    EXPECT_EQ(std::memcmp(one.data(), forced.data(), one.size()), 0);
    // Each thread that evaluated a node has its own rotation scratch; the calling thread's holds a node's turn.
    const Vec4* mine = GetNodeRotationScratch();
    EXPECT_TRUE(std::isfinite(mine[0].x) && std::isfinite(mine[0].w));
}

}  // namespace
