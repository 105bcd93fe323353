#include "water/water_frame.h"

#include <atomic>
#include <memory>

#include "app/core/sync.h"
#include "app/core/task.h"
#include "app/core/thread.h"
#include "app/core/timeline.h"
#include "water/spray_pool.h"
#include "water/water_grid_manager.h"
#include "water/water_mesh.h"
#include "water/water_visuals.h"

namespace {

std::unique_ptr<ManualResetEvent> g_meshesDone, g_particlesDone, g_allDone;
std::atomic<QenWaterGridManager*> g_chainManager{nullptr};
std::atomic<float> g_chainStep{0.0f};
std::atomic<QenWaterVisuals*> g_chainVisuals{nullptr};
// The frame's mesh list while its mesh stage runs, for a waiter to help with; the events' states as flags a waiter
// polls without their locks.
std::atomic<KSLTaskList*> g_chainMeshTasks{nullptr};
std::atomic<bool> g_meshesOver{true}, g_allOver{true};

void SetMeshesDone() {
    g_chainMeshTasks.store(nullptr);
    g_meshesOver.store(true);
    g_meshesDone->Set();
}

void SetAllDone() {
    g_allOver.store(true);
    g_allDone->Set();
}

void SetAll() {
    SetMeshesDone();
    g_particlesDone->Set();
    SetAllDone();
}

void Next(QenWaterGridManager& m, int stage) { m.Tasks()->SetCompletionCallback(WaterFrameJobStep, uintptr_t(stage)); }

// The events on first use, reset; the dump when asked for; the chain's globals.
void PrepareFrame(QenWaterGridManager& manager, QenWaterVisuals* visuals, float stepTime) {
    if (manager.dumpRequested) {
        manager.DumpWaterGrids();
        manager.dumpRequested = 0;
    }
    if (!g_allDone) {
        g_meshesDone = std::make_unique<ManualResetEvent>();
        g_particlesDone = std::make_unique<ManualResetEvent>();
        g_allDone = std::make_unique<ManualResetEvent>();
    }
    g_meshesDone->Reset();
    g_particlesDone->Reset();
    g_allDone->Reset();
    g_meshesOver.store(false);
    g_allOver.store(false);
    g_chainMeshTasks.store(nullptr);
    g_chainManager.store(&manager);
    g_chainVisuals.store(visuals);
    g_chainStep.store(stepTime);
}

// The splash strip around the focus point is built by the splash map; the particles may then be drawn.
void SplashJob(int, uintptr_t) {
    if (QenWaterVisuals* v = g_chainVisuals.load()) v->BuildSplashGeometry();
    g_particlesDone->Set();
}
// A run of surface meshes' geometry, from the saved depths that no stage writes while the mesh stage runs.
void GeometryJob(int, uintptr_t run) {
    if (QenWaterVisuals* v = g_chainVisuals.load())
        for (WaterMeshNode* n = v->meshRuns[run].first; n != v->meshRuns[run].end; n = n->next)
            BuildWaterMeshGeometry(*n, v->jobFocus[0], v->jobFocus[1]);
}

}  // namespace

void BeginWaterFrame(QenWaterGridManager& manager, float stepTime) {
    PrepareFrame(manager, nullptr, stepTime);
    if (!manager.Tasks() || manager.GridCount() == 0) {
        SetAll();
        return;
    }
    // Without visuals there are no mesh jobs: stage 1 runs at once.
    g_particlesDone->Set();
    Next(manager, 1);
}

void QenWaterVisuals::BeginFrame(QenWaterGridManager& manager, float stepTime) {
    PrepareFrame(manager, this, stepTime);
    AgeMeshes();
    TakeGridSnapshot(manager);
    if (!meshTasks || !manager.Tasks() || manager.GridCount() == 0) {
        SetAll();
        return;
    }
    // The pre-render moves the focus while the jobs run: they read the frame's copy.
    jobFocus[0] = focusPoint[0];
    jobFocus[1] = focusPoint[1];
    meshTasks->SetName("QenWaterVisualsMesh");
    meshRuns.clear();
    int64_t all = 0;
    for (const WaterMeshNode* n = meshes; n; n = n->next)
        if (n->removalCountdown == 0) all += int64_t(n->rows + 1) * (n->columns + 1);
    if (all < meshParallelFrom) {
        // Too little for tasks to win: the splash strip and every live mesh are built here, in list order, and the
        // stage ends at once.
        SplashJob(0, 0);
        for (WaterMeshNode* n = meshes; n; n = n->next) BuildWaterMeshGeometry(*n, jobFocus[0], jobFocus[1]);
        meshTasks->SetCompletionCallback(WaterFrameJobStep, 1);
        return;
    }
    g_chainMeshTasks.store(meshTasks);
    meshTasks->Push(SplashJob, 0);
    // Dying nodes in a run are passed over by the build.
    int64_t points = 0;
    for (jobCursor = meshes; jobCursor; jobCursor = jobCursor->next) {
        if (jobCursor->removalCountdown != 0) continue;
        if (meshRuns.empty() || points >= meshPointsPerTask) {
            if (!meshRuns.empty()) meshRuns.back().end = jobCursor;
            meshRuns.push_back({jobCursor, nullptr});
            points = 0;
        }
        points += int64_t(jobCursor->rows + 1) * (jobCursor->columns + 1);
    }
    for (size_t r = 0; r < meshRuns.size(); ++r) meshTasks->Push(GeometryJob, r);
    // Each run takes tens of microseconds: every server at once rather than one waking the next.
    KSLTaskScheduler::WakeServers(meshTasks->QueueIndex(), int(meshRuns.size()) + 1);
    meshTasks->SetCompletionCallback(WaterFrameJobStep, 1);
}

void WaterFrameJobStep(int, uintptr_t stage) {
    QenWaterGridManager* m = g_chainManager.load();
    if (!m) return;
    switch (stage) {
    case 1:
        SetMeshesDone();
        if (g_chainStep.load() == 0.0f) {
            SetAllDone();
            return;
        }
        m->QueueStepFunc();
        Next(*m, 2);
        break;
    case 2:
        m->QueuePtclSpawnFn();
        Next(*m, 3);
        break;
    case 3:
        m->QueueSaveHghtFn();
        Next(*m, 4);
        break;
    case 4:
        m->QueuePtclUpdFn2();
        Next(*m, 5);
        break;
    case 5:
        m->QueuePtclUpdFn3();
        Next(*m, 6);
        break;
    case 6:
        if (SprayParticlePool* pool = m->SprayPool()) pool->buffer ^= 1;
        SetAllDone();
        break;
    default:
        break;
    }
}

namespace {
// How long a waiter polls its flag before it sleeps on the event, in counter ticks (100 ns): the stage's last task
// is then a few microseconds off, less than a sleeping thread's wake-up on a busy machine.
constexpr uint64_t kWaterWaitPollTicks = 300;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A wait on the thread timeline: its mark, the wait without time-out, the mark of the return. A wait for the
// meshes or for all first runs the mesh stage's tasks no worker has taken yet (the splash strip and the geometry
// runs), so that the stage ends no later than on the waiting thread alone, then polls its flag a little.
void WaitMarked(ManualResetEvent* event, const std::atomic<bool>* over, const char* mark, const char* back) {
    const bool on = ThreadTimeline::IsOn();
    if (on) ThreadTimeline::Mark(mark);
    if (event && over && !g_meshesOver.load())
        if (KSLTaskList* list = g_chainMeshTasks.load()) {
            const int index = KSLTaskScheduler::CurrentWorkerIndex();
            while (KSLTaskEntry* e = KSLTaskScheduler::ClaimQueuedEntry(list)) KSLTaskScheduler::RunEntry(e, index);
        }
    if (event && over) {
        const uint64_t start = ReadPerformanceCounter();
        while (!over->load() && ReadPerformanceCounter() - start < kWaterWaitPollTicks) CpuRelax();
    }
    if (event) event->Wait();
    if (on) ThreadTimeline::Mark(back);
}
}  // namespace

void WaitForWaterMeshes() { WaitMarked(g_meshesDone.get(), &g_meshesOver, "sleep:WaitForMeshes", "WaitForMeshes:done"); }
void WaitForWaterParticles() {
    WaitMarked(g_particlesDone.get(), nullptr, "sleep:WaitForParticles", "WaitForParticles:done");
}
void WaitForWaterAll() {
    WaitMarked(g_allDone.get(), &g_allOver, "sleep:WaitForAll", "WaitForAll:done");
    if (QenWaterGridManager* m = g_chainManager.load()) m->PublishSavedFrames();
}
bool IsWaterFrameDone() { return !g_allDone || g_allDone->IsSet(); }
