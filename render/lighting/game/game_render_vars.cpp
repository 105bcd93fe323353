#include "render/lighting/game/game_render_vars.h"

namespace {

KSLConsoleFloat& F(const char* name, float v) { return *new KSLConsoleFloat(name, v); }
KSLConsoleV4& V(const char* name, float x, float y, float z, float w) { return *new KSLConsoleV4(name, x, y, z, w); }

}  // namespace

GameRenderVars& GetGameRenderVars() {
    // Never destroyed: the console table keeps pointing at them for the whole run.
    static GameRenderVars* vars = new GameRenderVars{
        F("qenta.deathfade", 0.01f),
        F("qenta.renderref", 0.0f),
        F("qenta.renderref_hi", 255.0f),
        F("qenta.renderref_lo", 0.0f),
        F("qenta.npcoutlineocclude", 1.0f),
        V("qenta.npcoutline_rimcolour", 0.3f, 0.3f, 0.3f, 1.0f),
        V("qenta.npcoutline_fillcolour", 0.15f, 0.15f, 0.15f, 1.0f),
        V("qenta.npcoutline_rimcolour2", 0.0f, 0.0f, 0.5f, 1.0f),
        V("qenta.npcoutline_fillcolour2", 0.0f, 0.1f, 0.1f, 1.0f),
        V("qenta.npcoutline_dazedcolour", 1.0f, 0.0f, 0.0f, 0.1f),
        V("qenta.npcoutline_lootcolour", 0.0f, 1.0f, 0.0f, 0.5f),
        V("qenta.npcoutline_frequencykeycolour", 0.55f, 0.25f, 0.11f, 0.7f),
        V("qenta.npcoutline_flashparams", 1.0f, 0.01f, 2500.0f, 1.0f),
        F("qenta.challengemodeoverride", 0.0f),
        F("qenta.godraysoverwater", 0.0f),
        F("qenta.marrafacedebug", 0.0f),
        F("qenta.wetbumpspeed", -0.003f),
        F("qenta.wetbumpscale", 0.03f),
        F("qenta.wetbumpspecstrength", 0.5f),
        F("qenta.wetbumpspecpower", 0.6f),
        F("qenta.wetbumpdiffusetint_r", 0.0f),
        F("qenta.wetbumpdiffusetint_g", 0.0f),
        F("qenta.wetbumpdiffusetint_b", 0.0f),
        F("qenta.wetbumptexscale", 0.005f),
        F("qenta.objectflashspeed", 0.05f),
        F("qenta.objectflashscale", 0.01f),
        V("qenta.objectflash_interval", 30.0f, 300.0f, 0.001f, 0.0f),
        V("qenta.useableflash_rgb", 0.1f, 0.1f, 0.1f, 1.0f),
        V("qenta.climbableflash_rgb", 0.1f, 0.1f, 0.1f, 1.0f),
        V("qenta.shootableflash_rgb", 0.3f, 0.1f, 0.05f, 1.0f),
        *new KSLConsoleInt("qenta.herolightpreset", -1),
        V("qenta.herolightoffet", -15.0f, 70.0f, 20.0f, 0.0f),
        V("qenta.herolightcolour", 0.0f, 0.1f, 0.5f, 1.0f),
        V("qenta.herolighradius", 0.0f, 200.0f, 0.0f, 0.0f),
    };
    return *vars;
}

namespace {
struct RegisterAtStart {
    RegisterAtStart() { GetGameRenderVars(); }
} g_registerAtStart;
}  // namespace
