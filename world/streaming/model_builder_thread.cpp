#include "world/streaming/model_builder_thread.h"

#include <chrono>
#include <thread>

#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "app/engine_frame.h"
#include "world/map.h"
#include "world/regions/region_model_creation.h"

namespace {

// Sleeps ms milliseconds unless the map asks its builder to stop; true when it does.
// A wake without the stop asks for a pass now (WaitBuilderPass).
bool SleepOrStop(ZWMap& map, uint32_t ms) {
    if (map.m_modelBuilder.stop.load()) return true;
    if (map.m_modelBuilder.wake.WaitFor(ms) && map.m_modelBuilder.stop.load())
        map.m_modelBuilder.wake.Release();  // the stop stays visible
    return map.m_modelBuilder.stop.load() != 0;
}

// In the fixed-step modes and a replay the main loop asks for a pass after every frame, and a pass that the
// builder's own timer started in the middle of a frame would take its jobs' locks at a time the load decides:
// the timer then only stands by for a main loop that stopped asking.
uint32_t PassDelay(const ZWMap& map) { return FixedFrameResults() ? 1000u : map.m_modelBuilder.passDelayMs; }

bool s_passLate = false;

}  // namespace

uint32_t ZWMap::CreateModelThreadMain(void* argument) {
    ZWMap& map = *static_cast<ZWMap*>(argument);
    if (SleepOrStop(map, map.m_modelBuilder.firstPassDelayMs)) return 0;
    do {
        map.m_modelBuilder.inPass.store(1);
        map.RunNamedCallbacks();
        map.UpdateCharacterBuilds();
        map.UpdatePackfileLoads();
        map.m_modelBuilder.passes.fetch_add(1);
        map.m_modelBuilder.inPass.store(0);
    } while (!QuitFlag.load() && !SleepOrStop(map, PassDelay(map)));
    return 0;
}

int ZWMap::WaitBuilderPass(uint32_t timeoutMs) {
    if (!m_modelBuilder.thread) return 1;
    // A pass under way may have taken the callback list before the caller queued its jobs: the next one counts.
    const uint32_t target = m_modelBuilder.passes.load() + (m_modelBuilder.inPass.load() ? 2u : 1u);
    m_modelBuilder.wake.Release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (int32_t(m_modelBuilder.passes.load() - target) < 0) {
        if (std::chrono::steady_clock::now() > deadline) return 0;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return 1;
}

void ZWMap::UpdateCharacterBuilds() {
    if (!g_ZWStreamingHooks.processCharacterBuild) return;
    // Held while the builds run, so an unregistered build is not in use once that returns.
    ScopedLock lock(m_modelBuilder.characterBuildLock);
    for (void* build : m_modelBuilder.characterBuilds) g_ZWStreamingHooks.processCharacterBuild(build);
}

void SettleWorldBuilders() {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    // The mesher's jobs and the staging task may take the frame lock: they are waited for here, between frames.
    if (g_ZWRegionMesher.waitJobs) g_ZWRegionMesher.waitJobs();
    map->FinishRegionStaging();
    if (map->WaitBuilderPass(2000)) return;
    if (!s_passLate) ConsolePrint("World: the model builder ran no pass within 2 s of a frame's end\n");
    s_passLate = true;
}

void InstallModelBuilderThread() { g_ZWStreamingHooks.builderThreadMain = ZWMap::CreateModelThreadMain; }

void UninstallModelBuilderThread() {
    g_ZWStreamingHooks.builderThreadMain = nullptr;
    s_passLate = false;
}
