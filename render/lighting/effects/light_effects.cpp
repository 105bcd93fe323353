#include "render/lighting/effects/light_effects.h"

#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/lighting/effects/electric_arcs.h"
#include "render/lighting/effects/light_shafts.h"
#include "render/lighting/effects/projector_lights.h"
#include "render/lighting/effects/sun_flare.h"
#include "render/lighting/effects/volumetric_omni.h"
#include "render/lighting/game/game_render_list.h"
#include "world/streaming/region_light_set.h"

namespace {

void DrawRegionBeam(const KLLight& light) {
    LightReference r;
    r.SetRecord(&light);
    DrawVolumetricLightBeam(r);
}

void GameInitStep(void*) {
    InitLightEffects();
    LoadLightEffectTextures();
}

void UpdateSunFlare(const GameFrameContext& frame, void*) { GameSunFlare().UpdateFade(frame.seconds); }

}  // namespace

void InitLightEffects() {
    InitVolumetricOmniLights();
    InitVolumetricLightShaders();
    InitArcs();
    CreateProjectorShader();
}

void LoadLightEffectTextures() {
    SetVolumetricNoiseTextures();
    LoadFlareTextures();
    InitBeamResources();
}

void InstallLightEffects() {
    g_RegionBeamDrawer = DrawRegionBeam;
    g_GameRenderPassHooks.renderVolumetricLights = RenderVolumetricLights;
    g_GameRenderPassHooks.renderArcs = RenderArcs;
    g_GameRenderPassHooks.renderProjectorBeams = RenderProjectorBeams;
    g_GameRenderPassHooks.drawSunFlare = [] { DrawSunFlare(GameSunFlare()); };
    RegisterGameFlowStep(kStepsGameInit, GameInitStep, nullptr);
    RegisterGamePhaseHook(kPhaseUpdate3, UpdateSunFlare, nullptr);
}
