// The player's aim as the front end and the frame see it: the HUD's crosshair and spread ring in the markers'
// colours, the aim path drawn in the render list, and the first-lock reports forgotten when play is reset.
#include "frontend/hud/hud_overlay.h"
#include "game/game_flow.h"
#include "main/player_services.h"
#include "player/player_record.h"
#include "player/player_targeting.h"
#include "render/lighting/game/game_render_list.h"

namespace {

int PlayerPresent() { return g_Player.actor ? 1 : 0; }

// Centre on the 640 x 480 screen; the overlay draws the ring's half-extents as x 640 and y 320 of its fractions.
int PlayerCrosshair(HudCrosshairState* out) {
    const Player& p = g_Player;
    out->cx = p.crosshairX;
    out->cy = p.crosshairY;
    out->sx = p.spreadRadiusX / 640.0f;
    out->sy = p.spreadRadiusY / 320.0f;
    out->centreColour = p.markerColours[0];
    out->spreadColour = p.markerColours[1];
    return 1;
}

void DrawPlayerAimGuide() { g_Player.DrawAimPath(); }

void ForgetLocks(void*) { ForgetReportedAimLocks(); }

}  // namespace

int InstallPlayerAimServices() {
    g_HudPlayer.present = PlayerPresent;
    g_HudPlayer.crosshair = PlayerCrosshair;
    g_GameRenderServices.renderPlayerAimGuide = DrawPlayerAimGuide;
    return RegisterGameFlowStep(kStepsResetPlaySession, ForgetLocks, nullptr);
}
