#include "water/water_frame.h"

#include "water/spray_pool.h"
#include <atomic>
#include <memory>

#include "app/core/sync.h"
#include "app/core/task.h"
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

void SetAll() {
    g_meshesDone->Set();
    g_particlesDone->Set();
    g_allDone->Set();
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
    meshTasks->Push(SplashJob, 0);
    // Dying nodes in a run are passed over by the build.
    meshRuns.clear();
    int64_t all = 0;
    for (const WaterMeshNode* n = meshes; n; n = n->next)
        if (n->removalCountdown == 0) all += int64_t(n->rows + 1) * (n->columns + 1);
    const int64_t perRun = all < meshParallelFrom ? all + 1 : meshPointsPerTask;
    int64_t points = 0;
    for (jobCursor = meshes; jobCursor; jobCursor = jobCursor->next) {
        if (jobCursor->removalCountdown != 0) continue;
        if (meshRuns.empty() || points >= perRun) {
            if (!meshRuns.empty()) meshRuns.back().end = jobCursor;
            meshRuns.push_back({jobCursor, nullptr});
            points = 0;
        }
        points += int64_t(jobCursor->rows + 1) * (jobCursor->columns + 1);
    }
    for (size_t r = 0; r < meshRuns.size(); ++r) meshTasks->Push(GeometryJob, r);
    meshTasks->SetCompletionCallback(WaterFrameJobStep, 1);
}

void WaterFrameJobStep(int, uintptr_t stage) {
    QenWaterGridManager* m = g_chainManager.load();
    if (!m) return;
    switch (stage) {
    case 1:
        g_meshesDone->Set();
        if (g_chainStep.load() == 0.0f) {
            g_allDone->Set();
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
        g_allDone->Set();
        break;
    default:
        break;
    }
}

namespace {
// A wait on the thread timeline: its mark, the wait without time-out, the mark of the return.
void WaitMarked(ManualResetEvent* event, const char* mark, const char* back) {
    const bool on = ThreadTimeline::IsOn();
    if (on) ThreadTimeline::Mark(mark);
    if (event) event->Wait();
    if (on) ThreadTimeline::Mark(back);
}
}  // namespace

void WaitForWaterMeshes() { WaitMarked(g_meshesDone.get(), "sleep:WaitForMeshes", "WaitForMeshes:done"); }
void WaitForWaterParticles() { WaitMarked(g_particlesDone.get(), "sleep:WaitForParticles", "WaitForParticles:done"); }
void WaitForWaterAll() {
    WaitMarked(g_allDone.get(), "sleep:WaitForAll", "WaitForAll:done");
    if (QenWaterGridManager* m = g_chainManager.load()) m->PublishSavedFrames();
}
bool IsWaterFrameDone() { return !g_allDone || g_allDone->IsSet(); }
