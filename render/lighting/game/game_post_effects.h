#pragma once
// The game's post effects: its one post-process chain, the global settings block it passes every frame, the game
// values the effect lists are chosen by (each at its rest value until its owner writes it), the depth of field,
// and the tuning console values. Main thread.
#include <cstdint>

#include "app/core/console_handler.h"
#include "render/lighting/effects/post_process.h"

struct QenGameView;

// The depth-of-field state the graph scripts and sequence keys write (game units); disabled at rest.
struct DepthOfFieldState {
    int32_t enabled = 0;
    float nearBlurStart = 0, nearBlurEnd = 0, focusStart = 0, focusRange = 0;
    float modulation = 1;
};
extern DepthOfFieldState DepthOfFieldParams;

// What the lists are chosen by. The rest values leave only the bloom and the fear vignette running. The vignette's
// fear level is the game's one fear value (`GlobalFearLevel`), which the fear sounds read too.
struct GamePostEffectValues {
    float bloomAmount = 0.29f;
    float ghostA = 0, ghostB = 0, areaGhost = 0, ghostOverride = -1;
    int32_t ghostSuppress[2] = {0, 0};
    Vec4 tintColour{0, 0, 0, 0};
    int32_t menuShown = 0;
    float contrastAmount = 0, secondContrastLerp = 0;
    int32_t contrastSuppress[3] = {0, 0, 0};
    float aspectFactor = 0.75f;
};
extern GamePostEffectValues GamePostValues;
extern PostProcessSettings GamePostSettings;

class ZWMap;
// The nine post-process values the chain takes every frame: the current ones are the game's settings block
// (each clamped as it is set), the target ones the map's live HDR record that a region change refills. An index
// outside 0..8 reads 0; a write to it, or of a value that is no number, changes nothing.
float GetPostProcessValue(const ZWMap* map, int32_t index);
void SetHdrParamCurrent(ZWMap* map, int32_t index, float value);
void SetHdrParamTarget(ZWMap* map, int32_t index, float value);
// The history of the ghosting list: armed by its first frame, used from the second.
extern int32_t GamePostHistoryArmed;

struct GamePostConsole {
    KSLConsoleFloat colourVinInner{"qenta.fear_colour_vin_inner", 0.7f};
    KSLConsoleFloat colourVinOuter{"qenta.fear_colour_vin_outer", 1.7f};
    KSLConsoleFloat scaleVinInner{"qenta.fear_scale_vin_inner", 0.4f};
    KSLConsoleFloat scaleVinOuter{"qenta.fear_scale_vin_outer", 1.0f};
    KSLConsoleFloat rippleVinInner{"qenta.fear_ripple_vin_inner", 0.6f};
    KSLConsoleFloat rippleVinOuter{"qenta.fear_ripple_vin_outer", 1.4f};
    KSLConsoleFloat menuBlur{"qenta.menu_blur", 1.0f};
    KSLConsoleFloat postProcess{"qenta.postprocess", 1.0f};
    KSLConsoleFloat dof{"qenta.dof", 0.0f};
    KSLConsoleFloat dofSigma{"qenta.dof_sigma", 2.5f};
    KSLConsoleV4 dofParams{"qenta.dof_params", 100.0f, 3000.0f, 0.0f, 0.0f};
    KSLConsoleFloat contrastMap{"qenta.contrastmap", 1.0f};
};
GamePostConsole& GamePostConsoleValues();

QenPostProcess& GamePostProcess();

// Game start: the chain's targets, the nine settings, the contrast and vignette textures and "SmallWhite".
void InitGamePostEffects();
// The "SmallWhite" texture (4 x 4 opaque white), made once; its handle.
int32_t SmallWhiteTexture();
void RenderGamePostEffects(const QenGameView& view);
void RenderGameDepthOfField();
// Puts the post effects into the render list's services and game start.
void InstallGamePostEffects();
