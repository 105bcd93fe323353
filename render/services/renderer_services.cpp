#include "render/services/renderer_services.h"

#include "app/core/console.h"
#include "render/engine_render.h"
#include "render/services/core_animation_cache.h"
#include "render/services/occluders.h"
#include "render/services/scene_emitters.h"

int InitRendererServices() {
    InitOccluderTable(kDefaultOccluderCapacity);
    InitSceneEmitterTable(1);
    ClearScenePointLists();
    if (!InitCoreAnimationCache(kDefaultAnimationPoolBytes))
        ConsolePrint("Animation cache: no pool of %zu bytes - streamed animations are not kept\n",
                     kDefaultAnimationPoolBytes);
    // The emitter ring follows the device.
    AddPreResetHook(ReleaseSceneEmitterBuffers);
    AddPreResetHook(ReleaseSceneDynamicGeometry);
    AddPostResetHook(CreateSceneEmitterBuffers);
    CreateSceneEmitterBuffers();
    return 1;
}

void ShutdownRendererServices() {
    ReleaseSceneEmitterBuffers();
    InitSceneEmitterTable(0);
    ClearScenePointLists();
    ReleaseCoreAnimationCache();
    InitOccluderTable(0);
}
