#include "world/streaming/light_runtime.h"

#include "app/core/engine_array.h"

namespace {
KLTArrayOf<ZWLightRuntime> g_lights;
KLTArrayOf<ZWConnectedVisual> g_connected;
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

ZWConnectedVisual* GetConnectedVisual(int record) {
    if (record < 0) return nullptr;
    while (g_connected.Count() <= record)
        if (g_connected.PushBack(ZWConnectedVisual{}) < 0) return nullptr;
    return g_connected.At(record);
}

void ClearConnectedVisuals() { g_connected.Clear(); }
