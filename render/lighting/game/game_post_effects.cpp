#include "render/lighting/game/game_post_effects.h"

#include <algorithm>
#include <cmath>

#include "app/core/hash.h"
#include "app/registry.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "render/device_user.h"
#include "render/lighting/effects/mlaa.h"
#include "render/lighting/effects/scene_capture.h"
#include "render/lighting/effects/screen_drops.h"
#include "render/lighting/game/game_render_list.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/texture_table.h"
#include "world/map.h"

DepthOfFieldState DepthOfFieldParams;
GamePostEffectValues GamePostValues;
PostProcessSettings GamePostSettings;
int32_t GamePostHistoryArmed = 0;

namespace {

const int32_t kBloomList[] = {6, 10, 13, 13, 13, 12, 12, 12, 8, 0};
const int32_t kGhostList[] = {15, 1, 0};
const int32_t kTintList[] = {4, 3, 0};
const int32_t kMenuBlurList[] = {9, 12, 13, 2, 0};
const int32_t kDepthOfFieldList[] = {9, 13, 12, 7, 0};
const int32_t kContrastList[] = {4, 0};
const int32_t kVignetteList[] = {16, 0};

constexpr uint32_t kTextureEntryGameFlag = 0x80;
const float kStartSettings[9] = {0.4f, 0.0f, 0.9f, 9.0f, 0.85f, 0.7f, 3.0f, 0.29f, 0.5f};

int32_t g_functionTexture = 0, g_secondFunctionTexture = 0, g_vignetteTexture = 0;

int32_t LoadGameTexture(const char* name) {
    const int32_t h = KLTextureManager::LoadTexture(name, "", 0);
    if (KLTextureEntry* e = KLTextureManager::GetEntry(h)) e->flags |= kTextureEntryGameFlag;
    return h;
}

void SettingsArray(const PostProcessSettings& s, float out[9]) { std::copy(s.params, s.params + 9, out); }

// Forces the console values into existence before the entry point.
struct ForcePostConsole {
    ForcePostConsole() { GamePostConsoleValues(); }
} g_forcePostConsole;

void PostEffectsInitStep(void*) { InitGamePostEffects(); }

}  // namespace

float GetPostProcessValue(const ZWMap*, int32_t index) {
    return index >= 0 && index < 9 ? GamePostSettings.params[index] : 0.0f;
}

void SetHdrParamCurrent(ZWMap*, int32_t index, float value) {
    if (index >= 0 && index < 9 && std::isfinite(value)) GamePostSettings.SetParam(index, value);
}

void SetHdrParamTarget(ZWMap* map, int32_t index, float value) {
    if (map && index >= 0 && index < 9 && std::isfinite(value)) map->m_liveHDR[1].values[index] = value;
}

GamePostConsole& GamePostConsoleValues() {
    static GamePostConsole* c = new GamePostConsole();
    return *c;
}

QenPostProcess& GamePostProcess() {
    static QenPostProcess* p = new QenPostProcess();
    return *p;
}

int32_t SmallWhiteTexture() {
    const uint32_t key = HashFileName("SmallWhite");
    if (int32_t h = KLTextureManager::FindByKey(key)) return h;
    VLTexture* texture = nullptr;
    if (VLCreateTexture(4, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture) != kGfxOk || !texture) return 0;
    uint32_t white[16];
    std::fill(std::begin(white), std::end(white), 0xFFFFFFFFu);
    KLTextureManager::UploadImage(texture, white, 4, 4, 0);
    const int32_t h = KLTextureManager::RegisterTexture(texture);
    if (!h) {
        texture->Release();
        return 0;
    }
    KLTextureManager::SetKey(h, key);
    KLTextureManager::SetPersistent(h);
    return h;
}

void InitGamePostEffects() {
    KLCheapEffectsSwitch = 1;
    GamePostProcess().Init();
    for (int32_t i = 0; i < 9; ++i) GamePostSettings.SetParam(i, kStartSettings[i]);
    if (!g_functionTexture) g_functionTexture = LoadGameTexture("Textures\\game_contrast");
    if (!g_secondFunctionTexture) g_secondFunctionTexture = LoadGameTexture("Textures\\fear_contrast");
    if (!g_vignetteTexture) g_vignetteTexture = LoadGameTexture("textures\\fear_normal");
    SmallWhiteTexture();
    const GfxPresentParameters& pp = MainDevice.presentParameters;
    InitScreenDrops(pp.backBufferHeight ? float(pp.backBufferWidth) / float(pp.backBufferHeight) : 1.0f);
    GameSceneCapture().CreateTexture();
}

void RenderGameDepthOfField() {
    QenPostProcess& post = GamePostProcess();
    const GamePostConsole& c = GamePostConsoleValues();
    if (c.dof.value != 0.0f) {
        post.focalPlane = {0, 0, c.dofParams.value[0], c.dofParams.value[1]};
        post.dofModulation.x = 1;
    } else if (DepthOfFieldParams.enabled && g_StartupSettings.DEPTHOFFIELD && GameFlags.play) {
        const DepthOfFieldState& d = DepthOfFieldParams;
        post.focalPlane = {d.nearBlurStart, d.nearBlurEnd, d.focusStart, d.focusRange};
        post.dofModulation.x = d.modulation;
    } else {
        return;
    }
    float s[9];
    SettingsArray(GamePostSettings, s);
    post.SetParams(s);
    s[0] = 1, s[1] = 0, s[2] = c.dofSigma.value, s[3] = 16;
    post.SetParams(s);
    KLRenderTargetBase* scene = GetSceneTarget();
    KLTextureObjectBase* depth = scene ? scene->GetDepthTexture() : nullptr;
    post.depthTexture = depth ? depth->GetTextureHandle() : 0;
    post.Process(kDepthOfFieldList, scene);
}

void RenderGamePostEffects(const QenGameView& view) {
    const GamePostConsole& c = GamePostConsoleValues();
    if (c.postProcess.value == 0.0f) return;
    GamePostEffectValues& g = GamePostValues;
    if (ReadSetupFlags() & kSetupFlagCaptureMenuImage) {
        const GfxPresentParameters& pp = MainDevice.presentParameters;
        g.aspectFactor = pp.backBufferHeight ? float(pp.backBufferWidth) / float(pp.backBufferHeight) * 0.75f : 0.75f;
        return;
    }
    if (!(view.viewFlags & kGameViewPostEffects)) return;
    QenPostProcess& post = GamePostProcess();
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsZEnable, 0);
    SetRenderStateCached(kGfxRsStencilEnable, 0);
    float start[9];
    SettingsArray(GamePostSettings, start);
    float s[9];
    std::copy(start, start + 9, s);
    s[7] = g.bloomAmount;
    post.SetParams(s);
    post.SetParams(s);
    // On the scaled scene the bloom's composite waits for the vignette, which draws both in one pass.
    post.holdComposite = SceneIsScaled();
    post.ProcessScene(kBloomList);
    post.holdComposite = false;
    // Ghosting: the history is armed by the first frame and combined from the second.
    float ghost = g.ghostOverride != -1.0f ? g.ghostOverride
                                           : std::min(1.0f, g.ghostA + g.ghostB + std::clamp(g.areaGhost, 0.0f, 1.0f)) * 0.7f;
    const float share = std::clamp(ghost, 0.0f, 1.0f);
    post.combineParams = {share, share, share, share};
    if (!g.ghostSuppress[0] && !g.ghostSuppress[1] && ghost > 0.0f) {
        if (GamePostHistoryArmed) post.ProcessScene(kGhostList);
        GamePostHistoryArmed = 1;
    } else {
        GamePostHistoryArmed = 0;
    }
    post.combineParams = g.tintColour;
    if (g.tintColour.x != 0.0f || g.tintColour.y != 0.0f || g.tintColour.z != 0.0f) post.ProcessScene(kTintList);
    s[0] = 1, s[1] = 0, s[2] = 20, s[3] = 13;
    post.SetParams(s);
    post.colourModulation = {1, 1, 1, 1};
    if (g.menuShown) post.ProcessScene(kMenuBlurList);
    RenderGameDepthOfField();
    post.SetParams(start);
    if (!g.contrastSuppress[0] && !g.contrastSuppress[1] && !g.contrastSuppress[2]) {
        const float amount = g.contrastAmount;
        post.contrastTime = {amount, amount, amount, 0};
        post.contrastLerp = c.contrastMap.value;
        post.secondContrastLerp = g.secondContrastLerp;
        post.functionTexture = g_functionTexture;
        post.secondFunctionTexture = g_secondFunctionTexture;
        if (amount > 0.0f) post.ProcessScene(kContrastList);
        g.ghostB = 0;
        post.vignetteColour = {1, 1, 1, GlobalFearLevel};
        if (!GameFlowFlags.gamePaused) post.ripplePhase += 1.0f;
        post.colourVignetteRanges = {c.colourVinInner.value, c.colourVinOuter.value, 0, 0};
        post.scaleVignetteRanges = {c.scaleVinInner.value, c.scaleVinOuter.value, 0, 0};
        post.rippleVignetteRanges = {c.rippleVinInner.value, c.rippleVinOuter.value, 0, 0};
        post.vignetteTexture = g_vignetteTexture;
        post.ProcessScene(kVignetteList);
    }
    if (KLRenderTargetBase* scene = GetSceneTarget()) post.FlushHeldComposite(*scene);
}

void InstallGamePostEffects() {
    g_GameRenderServices.renderGamePostEffects = RenderGamePostEffects;
    InstallMlaa();
    InstallSceneCapture();
    // The drops are drawn here until the water subsystem draws its own screen effects.
    if (!g_GameRenderServices.renderWaterScreenEffects) g_GameRenderServices.renderWaterScreenEffects = RenderGameScreenDrops;
    RegisterGameFlowStep(kStepsGameInit, PostEffectsInitStep, nullptr);
}
