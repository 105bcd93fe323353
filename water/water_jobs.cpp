// The grid manager's job stages of the water frame and the link pass between touching grids.
#include <atomic>
#include <cmath>

#include "water/spray_pool.h"
#include "water/water_frame.h"
#include "water/water_grid_manager.h"
#include "water/water_particles.h"
#include "water/water_particulates.h"
#include "water/water_visuals.h"

namespace {

// Sub-steps a grid takes in one frame at most: water deep or fast enough to need more (a level far
// above any room) drops the rest of the frame's time instead of holding the chain up.
constexpr int kMaxSubStepsPerFrame = 64;

void SubStepJob(int, uintptr_t user) {
    WaterGrid& g = *reinterpret_cast<WaterGrid*>(user);
    for (int n = 0; g.stepPending; ++n) {
        if (n >= kMaxSubStepsPerFrame) {
            g.remainingTime = 0.0f;
            g.stepPending = 0;
            break;
        }
        ++g.subStepsVisible;
        if (!g.enabled) {
            g.stepPending = 0;
            break;
        }
        float used = WaterGridSubStep(g, g.remainingTime);
        g.remainingTime -= used;
        if (g.remainingTime <= 1e-5f || !(used > 0.0f)) {
            g.remainingTime = 0.0f;
            g.stepPending = 0;
        }
    }
}

// The manager whose save-heights stage runs (one water frame at a time).
std::atomic<const QenWaterGridManager*> g_saveManager{nullptr};

void LinkJob(int, uintptr_t user) { reinterpret_cast<QenWaterGridManager*>(user)->LinkWaterGrids(); }

// The manager whose particle stages run.
std::atomic<QenWaterGridManager*> g_particleManager{nullptr};

void CompactAndLinkJob(int, uintptr_t user) {
    auto* pool = reinterpret_cast<SprayParticlePool*>(user);
    CompactSprayParticles(*pool);
    LinkSprayParticlesToGrids(*pool);
}
void EmptyJob(int, uintptr_t) {}
void DropletJob(int, uintptr_t user) {
    const QenWaterGridManager* m = g_particleManager.load();
    if (m) reinterpret_cast<WaterParticleSystem*>(user)->Update(m->stepTime);
}

}  // namespace

void QenWaterGridManager::PrepareStep() {
    const float t = stepTime;
    double now = 0.0, area = 0.0;
    for (uint32_t i = 0; i < m_gridCount; ++i) {
        const WaterGrid& g = *m_grids[i];
        if (!g.enabled) continue;
        now += g.volume;
        area += double(g.cols) * g.rows * g.cellSize * g.cellSize;
    }
    volumeNow = float(now);
    volumeTarget += volumeAdded;
    if (area != 0.0) {
        float c = float((double(volumeTarget) - now) / area);
        for (uint32_t i = 0; i < m_gridCount; ++i) {
            WaterGrid& g = *m_grids[i];
            g.volumeCorrection = g.enabled ? c : 0.0f;
        }
    }
    sloshPhase += t * 30.0f * 0.01f;
    float p = sloshPhase, k = t * 30.0f;
    sloshX = (std::sin(1.4142135f * p) + std::sin(p)) * k;
    sloshY = (std::cos(1.245731f * p) + std::cos(p)) * k;
    for (uint32_t i = 0; i < m_gridCount; ++i) {
        WaterGrid& g = *m_grids[i];
        g.subStepsHidden = g.subStepsVisible = 0;
        for (uint32_t o = 0; o < g.openingCount; ++o) g.ApplyOpening(map, g.openings[o]);
    }
    for (uint32_t i = 0; i < m_gridCount; ++i) {
        WaterGrid& g = *m_grids[i];
        g.cameraFade = stepCameraFade;
        g.tint = stepTint;
        g.stepPending = 1;
        g.remainingTime = t;
    }
}

void QenWaterGridManager::QueueStepFunc() {
    PrepareStep();
    m_tasks->SetName("ZHGridMgr::StepFunc");
    for (uint32_t i = 0; i < m_gridCount; ++i)
        if (m_grids[i]->enabled && !m_grids[i]->flat) m_tasks->Push(SubStepJob, reinterpret_cast<uintptr_t>(m_grids[i]));
}

void QenWaterGridManager::QueuePtclSpawnFn() {
    m_tasks->SetName("ZHGridMgr::PtclSpawnFn");
    m_tasks->Push(LinkJob, reinterpret_cast<uintptr_t>(this));
    g_particleManager.store(this);
    if (particulates)
        for (int r = 0; r < RecordCount(); ++r)
            m_tasks->Push(
                [](int, uintptr_t record) {
                    const QenWaterGridManager* m = g_particleManager.load();
                    AdvectWaterParticulates(*m->particulates, *m, int(record));
                },
                uintptr_t(r));
    const uint32_t k = quality > 0.9f ? 2u : quality > 0.5f ? 3u : 4u;
    for (uint32_t i = 0; i < m_gridCount; ++i) {
        if (i % k != jobFrame % k || !m_spawnScratch) continue;
        m_spawnScratch[i].rng.state = JobSeed(i);
        m_tasks->Push([](int, uintptr_t grid) { g_particleManager.load()->SpawnGridSpray(int(grid)); }, i);
    }
}

void QenWaterGridManager::QueueSaveHghtFn() {
    m_tasks->SetName("ZHGridMgr::SaveHghtFn");
    g_saveManager.store(this);
    for (uint32_t i = 0; i < m_gridCount; ++i)
        m_tasks->Push(
            [](int, uintptr_t user) {
                auto* g = reinterpret_cast<WaterGrid*>(user);
                const QenWaterGridManager& m = *g_saveManager.load();
                g->SaveHeights(m.stepTime, m.sloshX, m.sloshY);
                if (g->wakeRequest) g->enabled = 1;
            },
            reinterpret_cast<uintptr_t>(m_grids[i]));
}

void QenWaterGridManager::PublishSavedFrames() {
    for (uint32_t i = 0; i < m_gridCount; ++i) m_grids[i]->PublishSavedFrame();
}

// The flush and the re-batching run here, alone, before the batch jobs: in the save-heights stage they
// would write the cells' velocities and read the live depths that the save jobs read and write. Below
// kSprayParallelFrom live particles the batches run here too, on the thread that ended the last stage.
void QenWaterGridManager::QueuePtclUpdFn2() {
    if (!m_sprayPool) {
        m_tasks->SetName("ZHGridMgr::PtclUpdFn2");
        return;
    }
    m_tasks->SetName("ZHGridMgr::PtclUpdFn1");
    m_sprayPool->stepTime = stepTime;
    flushRandom.state = JobSeed(kWaterMaxGrids);
    FlushSprayRequests();
    SplitSprayParticleBatches(*m_sprayPool);
    m_tasks->SetName("ZHGridMgr::PtclUpdFn2");
    RunSprayParticleUpdate(*m_sprayPool, *m_tasks);
}

void QenWaterGridManager::QueuePtclUpdFn3() {
    m_tasks->SetName("ZHGridMgr::PtclUpdFn3");
    if (!m_sprayPool) return;
    g_particleManager.store(this);
    m_tasks->Push(CompactAndLinkJob, reinterpret_cast<uintptr_t>(m_sprayPool));
    m_tasks->Push(EmptyJob, 0);
    if (particles) m_tasks->Push(DropletJob, reinterpret_cast<uintptr_t>(particles));
}

void QenWaterGridManager::LinkWaterGrids() {
    bool reset = false;
    for (uint32_t i = 0; i < m_gridCount; ++i) {
        WaterGrid& g = *m_grids[i];
        g.borderCorrection = 0.0f;
        g.MatchBorderHeights();
        g.CopyBorders();
        g.wakeRequest = 0;
        g.neighbourCount = 0;
        if (g.levelChange != 0.0f) {
            g.correctionHold = 1;
            reset = true;
        }
    }
    for (uint32_t j = 0; j < m_gridCount; ++j)
        for (uint32_t k = j + 1; k < m_gridCount; ++k) {
            WaterGrid& a = *m_grids[j];
            WaterGrid& b = *m_grids[k];
            if (a.ExchangeBoundary(b, 0)) {
                if (a.neighbourCount < kWaterGridMaxNeighbours) a.neighbours[a.neighbourCount++] = uint8_t(k);
                if (b.neighbourCount < kWaterGridMaxNeighbours) b.neighbours[b.neighbourCount++] = uint8_t(j);
                float d = 0.01f * (a.exchangeValue - b.exchangeValue);
                a.exchangeValue -= d;
                b.exchangeValue += d;
            }
            if (a.correctionHold || b.correctionHold) reset = true;
        }
    for (uint32_t j = 0; j < m_gridCount; ++j)
        for (uint32_t k = j + 1; k < m_gridCount; ++k) m_grids[j]->ExchangeBoundary(*m_grids[k], 1);
    if (reset) {
        volumeTarget = volumeNow;
        for (uint32_t i = 0; i < m_gridCount; ++i) {
            m_grids[i]->correctionHold = 1;
            m_grids[i]->volumeCorrection = 0.0f;
        }
    }
}

void QenWaterGridManager::StartJobs(QenWaterVisuals* visuals, float t) {
    viewPoint.w = 0.0f;
    if (visuals) {
        visuals->focusPoint[0] = viewPoint.x;
        visuals->focusPoint[1] = viewPoint.y;
    }
    // Frames that do not step run no particle jobs: they take no turn of the grids' spawn rota or seeds.
    if (t != 0.0f) ++jobFrame;
    stepTime = t;
    // The pre-render writes the camera's fade while the chain runs: the step takes this frame's copy.
    stepCameraFade = cameraFade;
    stepTint = tint;
    // The doors move in the frame's region update while the step may be running: it takes their
    // state from here, the same on every run.
    for (uint32_t i = 0; i < m_gridCount; ++i) m_grids[i]->TakeOpeningStates(map);
    if (t != 0.0f) UpdateRegionWaterLevels(t);
    if (visuals) visuals->BeginFrame(*this, t);
    else BeginWaterFrame(*this, t);
}
