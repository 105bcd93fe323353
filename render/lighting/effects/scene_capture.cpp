#include "render/lighting/effects/scene_capture.h"

#include "render/lighting/game/game_render_list.h"
#include "render/scene_targets.h"

void QenSceneCapture::CreateTexture() {
    if (created) return;
    KLRenderTargetBase* scene = GetSceneTarget();
    const KLTextureObjectBase* colour = scene ? scene->GetColourTexture(0) : nullptr;
    // Before the frame gives the scene target its texture there is no shape to copy; the next call tries again.
    if (!colour || !colour->HasFormat()) return;
    KLTextureObject made(colour->GetDescription());
    texture = made;
    created = 1;
}

void QenSceneCapture::Capture(int32_t b, int32_t a) {
    CreateTexture();
    requestA = a;
    requestB = b;
    if (!a && !b) return;
    KLRenderTargetBase* scene = GetSceneTarget();
    if (!scene || !created) return;
    KLTextureObjectBase* slots[4] = {&texture, nullptr, nullptr, nullptr};
    scene->ResolveSurfaces(slots, &resolved);
}

QenSceneCapture& GameSceneCapture() {
    static QenSceneCapture* c = new QenSceneCapture();
    return *c;
}

void InstallSceneCapture() {
    g_GameRenderPassHooks.sceneCapture = [](int32_t sprays, int32_t request) { GameSceneCapture().Capture(sprays, request); };
    g_GameRenderPassHooks.sceneCaptureTexture = [] { return GameSceneCapture().TextureHandle(); };
}
