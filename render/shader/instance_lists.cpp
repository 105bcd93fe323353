#include "render/shader/instance_lists.h"

#include "render/shader/model_hooks.h"

ReflectionInstanceListRecord ReflectionInstanceList = {};
TrackedInstanceListRecord TrackedInstanceList = {};

namespace {

constexpr uint32_t kInstanceHandleIgnoredBit = 1u << 28;

void RemoveReflectionAt(int32_t index) {
    ReflectionInstanceListRecord& list = ReflectionInstanceList;
    for (int32_t i = index; i + 1 < list.count; ++i) list.entries[i] = list.entries[i + 1];
    --list.count;
}

}  // namespace

int32_t AddReflectionInstance(uint32_t instanceHandle, uint32_t areaKey) {
    ReflectionInstanceListRecord& list = ReflectionInstanceList;
    if (list.count >= kReflectionInstanceCapacity) return list.count;
    for (int32_t i = 0; i < list.count; ++i)
        if (list.entries[i].instanceHandle == instanceHandle) return i;
    if (RenderServiceHooks.clearShadowExcluded) RenderServiceHooks.clearShadowExcluded(instanceHandle);
    list.entries[list.count++] = {areaKey, instanceHandle};
    return list.count;
}

void RemoveReflectionInstance(uint32_t instanceHandle) {
    ReflectionInstanceListRecord& list = ReflectionInstanceList;
    for (int32_t i = 0; i < list.count;) {
        if ((list.entries[i].instanceHandle & ~kInstanceHandleIgnoredBit) == (instanceHandle & ~kInstanceHandleIgnoredBit))
            RemoveReflectionAt(i);
        else
            ++i;
    }
}

void RemoveReflectionInstancesOfArea(uint32_t areaKey) {
    ReflectionInstanceListRecord& list = ReflectionInstanceList;
    for (int32_t i = 0; i < list.count;) {
        if (list.entries[i].areaKey == areaKey) RemoveReflectionAt(i);
        else ++i;
    }
}

int RemoveTrackedInstance(uint32_t instanceHandle) {
    TrackedInstanceListRecord& list = TrackedInstanceList;
    int32_t count = list.count < kTrackedInstanceCapacity ? list.count : kTrackedInstanceCapacity;
    for (int32_t i = 0; i < count; ++i) {
        if (list.handles[i] != instanceHandle) continue;
        list.handles[i] = list.handles[count - 1];
        list.count = count - 1;
        break;
    }
    return 1;
}
