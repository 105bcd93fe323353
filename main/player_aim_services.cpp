// The player's aim as the front end and the frame see it: the HUD's crosshair and spread ring in the markers'
// colours, the aim path drawn in the render list, and the first-lock reports forgotten when play is reset.
#include "camera/camera_player.h"
#include "frontend/hud/hud_overlay.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "main/player_services.h"
#include "player/player_record.h"
#include "player/player_services.h"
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
    out->markerPulse = p.MarkerPulse();
    return 1;
}

// The breath bars, the weapon panel and the debug health read the player actor: its air, the ammunition kind of
// the weapon in hand (0 with nothing in hand) with the rounds loaded for it and carried, its health and place.
float PlayerOxygen() { return g_Player.actor ? g_Player.actor->m_fBreath : 0.0f; }
const Inventory::Entry* WeaponInHand() {
    const CActor* a = g_Player.actor;
    return a && a->heldItem >= 0 ? g_Player.inventory.At(a->heldItem) : nullptr;
}
int32_t PlayerWeaponKind() { return WeaponInHand() ? g_Player.actor->m_iAmmoKind : 0; }
int PlayerWeaponItem(int32_t kind, int32_t* rounds) {
    const Inventory::Entry* e = WeaponInHand();
    if (!e || kind < 0 || kind >= Inventory::kAmmoKinds) return 0;
    if (rounds) *rounds = int32_t(e->loaded[kind]) + g_Player.inventory.stock[kind];
    return 1;
}
float PlayerHealth() { return g_Player.actor ? g_Player.actor->m_fHealth : 0.0f; }
int PlayerWearsMask() { return g_Player.actor && (g_Player.modeFlags & kModeMask) ? 1 : 0; }
int PlayerPlace(Vec3* out) {
    if (!g_Player.actor || !out) return 0;
    *out = g_Player.actor->m_vPosition;
    return 1;
}

// What the gun and device cameras read of the player: the aim (no lock-on and no wide aim are kept by the player),
// no forced pitch, the four-point map test (the low-ceiling probes of the hands and feet) and the hand-held device.
int ReadPlayerForCameras(CameraPlayerState* out) {
    const Player& p = g_Player;
    if (!p.actor || !out) return 0;
    *out = CameraPlayerState{};
    out->weaponFlags = p.aiming ? uint32_t(kPlayerAiming) : 0u;
    out->fourPointMapTest = p.IsLowCeiling() ? 1 : 0;
    out->holdsDevice = p.FindItemKind10() >= 0 ? 1 : 0;
    return 1;
}

void DrawPlayerAimGuide() { g_Player.DrawAimPath(); }

void ForgetLocks(void*) { ForgetReportedAimLocks(); }

}  // namespace

int InstallPlayerAimServices() {
    g_CameraPlayerHooks.read = ReadPlayerForCameras;
    g_HudPlayer.present = PlayerPresent;
    g_HudPlayer.crosshair = PlayerCrosshair;
    g_HudPlayer.oxygen = PlayerOxygen;
    g_HudPlayer.weaponKind = PlayerWeaponKind;
    g_HudPlayer.weaponItem = PlayerWeaponItem;
    g_HudPlayer.health = PlayerHealth;
    g_HudPlayer.position = PlayerPlace;
    g_HudPlayer.wearsMask = PlayerWearsMask;
    g_GameRenderServices.renderPlayerAimGuide = DrawPlayerAimGuide;
    return RegisterGameFlowStep(kStepsResetPlaySession, ForgetLocks, nullptr);
}
