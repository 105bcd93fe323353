#pragma once
// Hooks into the model runtime used by the instance lists, the texture-driven shader overrides and the custom
// transparent entry; installed by the model runtime. While null the calls are skipped.
#include <cstdint>

struct RenderServiceModelHooks {
    void (*clearShadowExcluded)(uint32_t instanceHandle) = nullptr;
    void* (*resolveInstanceRecord)(uint32_t instanceHandle) = nullptr;
    // Draws a custom transparent entry for the lighting subsystem.
    void (*drawCustomEntry)(int32_t entryId) = nullptr;
};
extern RenderServiceModelHooks RenderServiceHooks;
