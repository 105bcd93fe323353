#include "world/streaming/light_runtime.h"

#include "app/core/engine_array.h"

namespace {
KLTArrayOf<ZWLightRuntime> g_lights;
ReadWriteLock g_lightListLock;
}  // namespace

ZWLightRuntime* GetLightRuntime(int light) {
    if (light < 0) return nullptr;
    while (g_lights.Count() <= light)
        if (g_lights.PushBack(ZWLightRuntime{}) < 0) return nullptr;
    return g_lights.At(light);
}

void ClearLightRuntime() { g_lights.Clear(); }

int32_t LightRuntimeCount() { return g_lights.Count(); }

ReadWriteLock& LightListLock() { return g_lightListLock; }
