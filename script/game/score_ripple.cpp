#include "script/game/score_ripple.h"

#include "render/lighting/effects/screen_drops.h"
#include "render/texture_table.h"
#include "script/game/game_function_owners.h"

namespace {

int32_t s_layer = -1;
int32_t s_texture = 0;

}  // namespace

ScreenDrop ScoreRippleDrop(float x, float y) {
    ScreenDrop d;
    d.x = x, d.y = y;
    d.width = d.height = 0.0f;
    d.widthGrowth = d.heightGrowth = 1.0f;
    d.colour = 0xFFA0FFD0u;
    d.lifetime = 50;
    d.drag = 1.5f;
    d.alphaScale = 1.0f;
    return d;
}

void StartScoreRipple(float x, float y) {
    if (g_ScriptGameOwners.screenWater.startScoreRipple) {
        g_ScriptGameOwners.screenWater.startScoreRipple(x, y);
        return;
    }
    ScreenDropLayerStore& s = ScreenDropLayers;
    if (!s_texture) s_texture = KLTextureManager::LoadTexture("textures\\fear_normal", "", 0);
    // A reset of the drop store forgets the layers: the ripple's is registered again.
    if (s_layer < 0 || s_layer >= s.layerCount || s.layers[s_layer].texture != s_texture) s_layer = AddScreenDropLayer(s_texture);
    if (s_layer < 0) return;
    ScreenDrop d = ScoreRippleDrop(x, y);
    d.layer = s_layer;
    AddScreenDrop(d);
}
