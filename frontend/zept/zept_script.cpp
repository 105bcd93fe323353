// What the level scripts and movies read of the device: its focus (the last update's target), its signal and
// control switch, its security cameras, the tests on the focused door, camera, trip mine, cypher and scan object,
// and the closing of its screen.
#include "frontend/zept/zept_script.h"

#include "frontend/flash/flash_movie.h"
#include "frontend/flash/front_end.h"
#include "frontend/flash/movie_table.h"
#include "frontend/zept/zept_state.h"
#include "game/game_flow.h"
#include "game/movie_names.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "ai/actors/actor_manager.h"
#include "script/game/game_function_owners.h"
#include "script/script_value_block.h"
#include "world/map.h"

namespace {

bool ContentOf(int content, ZeptContentInfo& out) {
    out = {};
    return content >= 0 && g_ZeptServices.contentInfo && g_ZeptServices.contentInfo(content, out);
}

// The script's kinds are the device's target kinds: 4 the readable (cypher) and 5 the takeable (faction
// collectable) items. A door's target is the edge the ray met, which names the door.
bool Focus(ScriptZeptFocus* out) {
    const ZeptState& z = g_ZeptState;
    *out = {};
    if (!(z.deviceOpen || z.viewingCamera) || z.targetKind == kZeptTargetNone) return false;
    out->kind = z.targetKind;
    out->target = z.targetKind == kZeptTargetDoor ? z.targetEdge : z.targetId;
    out->valid = out->target >= 0;
    return out->valid;
}

bool CypherFlag(int content) {
    ZeptContentInfo c;
    return ContentOf(content, c) && c.collectable == kZeptCypherCollectable;
}

// The door named by the edge passes its hack-state test: the device may hack and open it.
bool DoorUnlocked(int edge) {
    ZeptEdgeInfo e{};
    ZeptDoorInfo d{};
    return g_ZeptServices.edgeInfo && g_ZeptServices.edgeInfo(edge, e) && e.door >= 0 && g_ZeptServices.doorInfo && g_ZeptServices.doorInfo(e.door, d) &&
           d.hackable && d.openableByDevice;
}

int CameraSecurity(int content) {
    ZeptContentInfo c;
    return ContentOf(content, c) ? int(uint8_t(c.deviceLevel)) : 0;
}

bool CameraUsable(int content) {
    ZeptContentInfo c;
    const bool allowed = g_ScriptGameFunctionState.startMode == 0 || ZeptAbility("CCTV via ZEPT");
    return allowed && ContentOf(content, c) && (c.assetFlags & kZeptAssetCamera) &&
           PlayerZeptSecurityLevel() >= int(uint8_t(c.deviceLevel));
}

// A focused trip mine whose level is set and not disarmed, within its hack radius of the player.
bool TripMineHackable() {
    ScriptZeptFocus f;
    ZeptContentInfo c;
    if (!Focus(&f) || f.kind != kZeptTargetTripmine || !ContentOf(f.target, c)) return false;
    CActorManager* actors = GetActorManager();
    const CActor* player = actors ? actors->GetPlayer() : nullptr;
    const uint8_t level = uint8_t(c.deviceLevel);
    if (!player || level == 0 || level == kZeptDisarmedLevel) return false;
    return Vec3DistanceSquared(player->GetPosition(), c.position) < c.tripmineRange * c.tripmineRange;
}

bool Scannable(int content) {
    ZeptContentInfo c;
    return ContentOf(content, c) && (c.assetFlags & kZeptAssetScanObject);
}

const char* TargetName(int content) {
    ZWMap* map = GetLiveMap();
    const ZWContent* c = map && content >= 0 ? map->GetContent(content) : nullptr;
    const ZWAsset* asset = c ? map->GetAssetOfKind(5, c->assetRef) : nullptr;
    return asset ? asset->name : nullptr;
}

// The device's screen asked to close: activation allowed again, "Close" on its movie at once; when it answers 1 the
// inventory's selection goes, the HUD leaves its inventory mode and the front end takes the device's close (3).
bool CloseScreen() {
    g_ZeptState.activationAllowed = 1;
    FlashMovieTable& table = GameFlashMovies();
    const int i = FindFlashMovie(table, kZeptMovieName, 0);
    if (i < 0 || !table.slots[i].movie.HasRoot()) return false;
    char types[8] = {};
    ScriptValueBlock results;
    results.Clear();
    if (!table.slots[i].movie.CallFunction(types, "", nullptr, "Close", nullptr, &results) || results.count < 1)
        return false;
    // An ActionScript number comes back as a float.
    if ((types[0] == 'f' ? results.GetFloat(0) != 1.0f : results.GetInt(0) != 1)) return false;
    g_Player.inventory.selection = -1;
    const PlayerCallValue off{0, 0, nullptr};
    if (g_PlayerServices.callMovie) g_PlayerServices.callMovie(kHudMovieName, nullptr, "SetInventoryMode", "b", &off, 1);
    FrontEndState = kStateZeptClosed;
    return true;
}

}  // namespace

void InstallZeptScriptOwners() {
    ScriptGameOwners::Zept& z = g_ScriptGameOwners.zept;
    z.focus = Focus;
    z.cypherFlag = CypherFlag;
    z.tripMineHackable = TripMineHackable;
    z.doorUnlocked = DoorUnlocked;
    z.cameraUsable = CameraUsable;
    z.cameraSecurity = CameraSecurity;
    z.signalStrength = [] { return g_ZeptState.strength; };
    z.setControl = [](bool enabled) { g_ZeptState.activationAllowed = enabled ? 1 : 0; };
    z.cameraCount = [] { return int(g_ZeptState.cameraCount); };
    z.scannable = Scannable;
    z.targetName = TargetName;
    z.closeScreen = CloseScreen;
}

void UninstallZeptScriptOwners() {
    ScriptGameOwners::Zept& z = g_ScriptGameOwners.zept;
    const auto icon = z.targetIcon;
    const auto character = z.characterName;
    z = {};
    z.targetIcon = icon;
    z.characterName = character;
}
