#include "world/streaming/model_builder_thread.h"

#include "app/core/engine_locks.h"
#include "world/map.h"

namespace {

// Sleeps ms milliseconds unless the map asks its builder to stop; true when it does.
bool SleepOrStop(ZWMap& map, uint32_t ms) {
    if (map.m_modelBuilder.stop.load()) return true;
    if (map.m_modelBuilder.wake.WaitFor(ms)) map.m_modelBuilder.wake.Release();  // the stop stays visible
    return map.m_modelBuilder.stop.load() != 0;
}

}  // namespace

uint32_t ZWMap::CreateModelThreadMain(void* argument) {
    ZWMap& map = *static_cast<ZWMap*>(argument);
    if (SleepOrStop(map, map.m_modelBuilder.firstPassDelayMs)) return 0;
    do {
        map.RunNamedCallbacks();
        map.UpdateCharacterBuilds();
        map.UpdatePackfileLoads();
        map.m_modelBuilder.passes.fetch_add(1);
    } while (!QuitFlag.load() && !SleepOrStop(map, map.m_modelBuilder.passDelayMs));
    return 0;
}

void ZWMap::UpdateCharacterBuilds() {
    if (!g_ZWStreamingHooks.processCharacterBuild) return;
    // Held while the builds run, so an unregistered build is not in use once that returns.
    ScopedLock lock(m_modelBuilder.characterBuildLock);
    for (void* build : m_modelBuilder.characterBuilds) g_ZWStreamingHooks.processCharacterBuild(build);
}

void InstallModelBuilderThread() { g_ZWStreamingHooks.builderThreadMain = ZWMap::CreateModelThreadMain; }

void UninstallModelBuilderThread() { g_ZWStreamingHooks.builderThreadMain = nullptr; }
