#include "water/screen_water_effects.h"

#include <algorithm>
#include <cmath>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/device_user.h"
#include "render/lighting/effects/screen_drops.h"
#include "render/lighting/game/game_render_list.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "water/water_fog.h"
#include "world/game_map.h"

namespace {

constexpr float kWashLevel = 80.0f;
constexpr float kWashDecay = 53.333332f;  // per second
constexpr uint32_t kScreenWaterSeed = 0x51A7C0DEu;

Vec3 Row(const Matrix4& m, int r) { return MakeVec3(m.m[r][0], m.m[r][1], m.m[r][2]); }

// The effect's layer of the sprite store: the one it was given before, else a new one.
int32_t KeepOrAddLayer(int32_t layer, int32_t texture) {
    ScreenDropLayerStore& s = ScreenDropLayers;
    // It takes the texture again: a restarted game loads the same texture under a new handle.
    if (layer >= 0 && layer < s.layerCount) {
        s.layers[layer].texture = texture;
        return layer;
    }
    return AddScreenDropLayer(texture);
}

// A fresh 15-bit value r as 0.5 + r / 32768, the drops' and splats' size factor.
float SizeFactor(RandomGenerator& random) { return 0.5f + float(random.Int(32768)) / 32768.0f; }

void AddSprite(const ScreenDrop& d, uint32_t& count) {
    const ScreenDropLayerStore& s = ScreenDropLayers;
    if (uint32_t(d.layer) >= uint32_t(s.layerCount) || s.layers[d.layer].count >= kScreenDropsPerLayer) return;
    AddScreenDrop(d);
    ++count;
}

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

ScreenWaterEffects& GetScreenWaterEffects() {
    static ScreenWaterEffects e;
    return e;
}

ScreenDrop ScreenWashSprite(int32_t layer) {
    ScreenDrop d;
    d.x = 0.5f, d.y = 0.2f;
    d.width = 2.0f, d.height = 1.0f;
    d.colour = 0xFFE0FFF0u;
    d.life = 1.0f;
    d.lifetime = 500;
    d.forceFactor = 0.2f;
    d.layer = layer;
    d.drag = 1.5f;
    d.alphaScale = 1.0f;
    return d;
}

ScreenDrop ScreenRippleSprite(int32_t layer, float x, float y) {
    ScreenDrop d;
    d.x = x, d.y = y;
    d.widthGrowth = d.heightGrowth = 1.0f;
    d.colour = 0xFFA0FFD0u;
    d.lifetime = 50;
    d.layer = layer;
    d.drag = 1.5f;
    d.alphaScale = 1.0f;
    return d;
}

ScreenDrop ScreenDropSprite(int32_t layer, RandomGenerator& random) {
    ScreenDrop d;
    d.x = random.Float();
    d.y = random.Float();
    const float s = SizeFactor(random);
    d.width = 0.05f * s, d.height = 0.075f * s;
    d.heightGrowth = 0.5f;
    d.colour = 0xFFE8F0FFu;
    d.lifetime = 150u + ((uint32_t(random.Int(65536)) * 75u) >> 15);
    d.radialPush = 0.4f;
    d.forceFactor = 0.4f;
    d.layer = layer;
    d.drag = 1.5f;
    d.alphaScale = 1.0f;
    return d;
}

ScreenDrop ScreenSplatSprite(int32_t layer, RandomGenerator& random) {
    ScreenDrop d;
    d.x = random.Float();
    d.y = random.Float();
    const float s = SizeFactor(random);
    d.width = d.height = 0.3f * s;
    d.widthGrowth = d.heightGrowth = 5.0f;
    d.colour = 0xFFE8F0FFu;
    d.angle = random.Float() * 360.0f;
    d.lifetime = 15u + ((uint32_t(random.Int(65536)) * 15u) >> 16);
    d.layer = layer;
    d.drag = 1.5f;
    d.alphaScale = 0.5f;
    return d;
}

void InitScreenWaterEffects(ScreenWaterEffects& e, float aspect, const int32_t textures[4], const Matrix4& placement,
                            uint32_t clock) {
    InitScreenDrops(aspect);
    e.washLayer = KeepOrAddLayer(e.washLayer, textures[0]);
    e.splatLayer = KeepOrAddLayer(e.splatLayer, textures[1]);
    e.dropLayer = KeepOrAddLayer(e.dropLayer, textures[2]);
    e.rippleLayer = KeepOrAddLayer(e.rippleLayer, textures[3]);
    e.previousPlacement = placement;
    e.lastUpdate = clock;
    e.random.state = kScreenWaterSeed;
}

void InitScreenWaterEffects() {
    const char* names[4] = {"textures\\ScreenWash", "textures\\ScreenSplats", "textures\\ScreenDrops",
                            "textures\\ScoreRipple"};
    int32_t textures[4];
    for (int i = 0; i < 4; ++i) textures[i] = KLTextureManager::LoadTexture(names[i], "", 0);
    const GfxPresentParameters& pp = MainDevice.presentParameters;
    const float aspect = pp.backBufferHeight ? float(pp.backBufferWidth) / float(pp.backBufferHeight) : 1.0f;
    ScreenWaterEffects& e = GetScreenWaterEffects();
    InitScreenWaterEffects(e, aspect, textures, CurrentView.inverseView, EngineTimeCounter);
    if (e.washLayer < 0 || e.splatLayer < 0 || e.dropLayer < 0 || e.rippleLayer < 0)
        ConsolePrint("Water: the screen-sprite layers are full: some lens water is not drawn\n");
}

void StartScreenWash(ScreenWaterEffects& e) {
    if (e.enabled) AddSprite(ScreenWashSprite(e.washLayer), e.washes);
}
void StartScreenWash() { StartScreenWash(GetScreenWaterEffects()); }

void StartScreenRipple(ScreenWaterEffects& e, float x, float y) {
    if (e.enabled) AddSprite(ScreenRippleSprite(e.rippleLayer, x, y), e.ripples);
}
void StartScreenRipple(float x, float y) { StartScreenRipple(GetScreenWaterEffects(), x, y); }

void UpdateScreenWaterEffects(ScreenWaterEffects& e, const ScreenWaterCamera& camera, uint32_t clock) {
    if (!e.enabled) return;
    e.wasSubmerged = e.submerged;
    e.submerged = camera.submerged ? 1 : 0;
    const float dt = float(uint32_t(clock - e.lastUpdate)) * 0.01f;
    e.lastUpdate = clock;
    if (!e.submerged && !camera.clearOfWater) {
        e.washLevel = kWashLevel;
        e.splatRequests = 1;
        if (e.wasSubmerged) StartScreenWash(e);
    }
    if (e.washLevel > 0.0f) {
        e.washLevel = std::max(e.washLevel - kWashDecay * dt, 0.0f);
        e.dropAccumulator += e.washLevel * dt;
        // At most a layer's worth a frame: a long frame cannot queue more than the layer holds.
        const int32_t n = int32_t(std::min(e.dropAccumulator, float(kScreenDropsPerLayer)));
        e.dropAccumulator -= std::floor(e.dropAccumulator);
        for (int32_t i = 0; i < n; ++i) AddSprite(ScreenDropSprite(e.dropLayer, e.random), e.drops);
    }
    for (; e.splatRequests > 0; --e.splatRequests) AddSprite(ScreenSplatSprite(e.splatLayer, e.random), e.splats);
    // The drift: drops run down as the camera's up leans from the screen's, away from the middle as it looks up,
    // and against its motion across and along the view. A frame without clock time has no speed to take.
    const Matrix4& m = camera.placement;
    const Vec3 right = Row(m, 0), up = Row(m, 1), forward = Row(m, 2);
    const Vec3 moved = Vec3Sub(Row(m, 3), Row(e.previousPlacement, 3));
    const float vertical = -4.0f * up.z;
    float sideways = 0.0f, along = 0.0f;
    if (dt > 0.0f) {
        sideways = Vec3Dot(moved, right) / dt * -0.001f;
        along = Vec3Dot(moved, forward) / dt * 0.001f;
    }
    along += std::max(-4.0f * forward.z, 0.0f);
    SetScreenDropForces(Finite(sideways), Finite(vertical), Finite(along));
    e.previousPlacement = m;
    UpdateScreenDrops();
}

void UpdateScreenWaterEffects() {
    ScreenWaterCamera camera;
    camera.submerged = IsCameraWindowSubmerged();
    camera.clearOfWater = IsCameraWindowClearOfWater();
    camera.placement = CurrentView.inverseView;
    UpdateScreenWaterEffects(GetScreenWaterEffects(), camera, EngineTimeCounter);
}

void RenderScreenWaterEffects() {
    const ScreenWaterEffects& e = GetScreenWaterEffects();
    if (!e.enabled || IsCameraWindowSubmerged() || !AnyScreenDrops()) return;
    DrawOverCameraWindowWater(RenderScreenDropsOverScene, 1);
}

void EndScreenWaterEffectsGame(ScreenWaterEffects& e) {
    ConsolePrint("Water on the lens: washes %u, splats %u, drops %u, score ripples %u\n", e.washes, e.splats, e.drops,
                 e.ripples);
    e.washes = e.splats = e.drops = e.ripples = 0;
    e.enabled = 1;
    e.submerged = e.wasSubmerged = 0;
    e.washLevel = e.dropAccumulator = 0.0f;
    e.splatRequests = 0;
}

void SetScreenWaterEffectsEnabled(int32_t on) { GetScreenWaterEffects().enabled = on ? 1 : 0; }

namespace {

bool InPlay() { return GameFlags.inGame && GetLiveMap(); }

void InitStep(void*) { InitScreenWaterEffects(); }
void UpdatePhase(const GameFrameContext&, void*) {
    if (InPlay()) UpdateScreenWaterEffects();
}
void RenderPass() {
    if (InPlay()) RenderScreenWaterEffects();
}
void EnterCutsceneStep(void*) { SetScreenWaterEffectsEnabled(0); }
void LeaveCutsceneStep(void*) { SetScreenWaterEffectsEnabled(1); }
void ShutdownStep(void*) { EndScreenWaterEffectsGame(GetScreenWaterEffects()); }

}  // namespace

int InstallScreenWaterEffects() {
    g_GameRenderServices.renderWaterScreenEffects = RenderPass;
    int ok = RegisterGameFlowStep(kStepsGameInit, InitStep, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdateAlways, UpdatePhase, nullptr);
    ok &= RegisterGameFlowStep(kStepsCutsceneEnter, EnterCutsceneStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsCutsceneLeave, LeaveCutsceneStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ShutdownStep, nullptr);
    return ok;
}
