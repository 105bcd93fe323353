// Rows 280-309: the one local profile, the option storage, the loadable acts, a device's sound, the score
// ripple, the model preview and the radial menu's ammunition and tools.
#include <cstring>

#include "app/core/console.h"
#include "app/input.h"
#include "game/game_flow.h"
#include "game/menu_state.h"
#include "player/player_record.h"
#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/game/score_ripple.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

const ScriptGameOwners::ModelPreview& Pv() { return g_ScriptGameOwners.preview; }
const ScriptGameOwners::Equipment& Eq() { return g_ScriptGameOwners.equipment; }

// --- Profile -------------------------------------------------------------------------------------------------

void ProfileIsSignedIn(ScriptValueBlock&, ScriptValueBlock& r) {
    OptionStorage.signedIn = 1;
    r.AddInt(1);
}
void ProfileSignIn(ScriptValueBlock&, ScriptValueBlock& r) {
    ActivePadIndex = 0;
    r.AddInt(0);
}
void InitialSignInComplete(ScriptValueBlock&, ScriptValueBlock& r) {
    const bool done = OptionStorage.userIndex <= 3;
    if (done) OptionStorage.signedIn = 1;
    r.AddInt(done ? 1 : 0);
}
void GetConnectionMessage(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(-1); }

// --- Option storage ------------------------------------------------------------------------------------------

void OptionsLoad(ScriptValueBlock&, ScriptValueBlock&) {
    if (!SaveStore.requestPending && OptionStorage.profileStore) OptionStorage.loadState = kOptionsLoadRequested;
}
void OptionsLoadBusy(ScriptValueBlock&, ScriptValueBlock& r) {
    const int32_t s = OptionStorage.loadState;
    r.AddInt(SaveStore.requestPending || !OptionStorage.profileStore || (s != kOptionsLoadIdle && s != kOptionsLoadComplete)
                 ? 1 : 0);
}
void OptionsLoadComplete(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(OptionStorage.loadState == kOptionsLoadComplete ? 1 : 0);
}
void NeedsToCalibrateDisplay(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(OptionStorage.displayCalibrated ? 0 : 1); }
void OptionsSave(ScriptValueBlock&, ScriptValueBlock&) {
    ProfileOptionImage image;
    if (!ProfileOptions::Build(&image) || !ProfileOptions::Write(image)) {
        ConsolePrint("Options: not saved: the settings file could not be written\n");
        return;
    }
    char text[160];
    ProfileOptions::Describe(image, text, sizeof text);
    ConsolePrint("Options: saved to the settings file (%s)\n", text);
}
void IsActSubActAvailable(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(IsActSubActUnlocked(a.GetInt(1), a.GetBool(2)) ? 1 : 0);
}
void SelectSaveToLoad(ScriptValueBlock& a, ScriptValueBlock&) {
    SelectActToLoad(a.GetBool(2) ? 1 : 0, a.GetInt(1), a.GetInt(0));
}

// --- Device sound and score ripple ---------------------------------------------------------------------------

void PlayDeviceSound(ScriptValueBlock& a, ScriptValueBlock&) {
    const uint32_t uid = uint32_t(a.GetInt(0));
    ZWMap* map = GetLiveMap();
    if (!map || uid == 0 || uid == 0xFFFFFFFFu) return;
    const int index = map->FindIndexByUid(kUidContent, uid);
    if (ZWContent* c = index >= 0 ? map->GetContent(index) : nullptr) c->secondFlags |= kZWContentDeviceSound;
}
void ScoreRipple(ScriptValueBlock& a, ScriptValueBlock&) { StartScoreRipple(a.GetFloat(0), a.GetFloat(1)); }

// --- Model preview -------------------------------------------------------------------------------------------

void StartRenderModelCollectible(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(Pv().startCollectible ? Pv().startCollectible(a.GetInt(0)) : 0);
}
void StartRenderModelFromAsset(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(Pv().startAsset ? Pv().startAsset(a.GetString(0), a.GetString(1)) : 0);
}
void IsRenderModelLoaded(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(Pv().loaded && Pv().loaded() ? 1 : 0); }
void StopRenderModel(ScriptValueBlock&, ScriptValueBlock&) {
    if (Pv().stop) Pv().stop();
}

// --- Radial menu, ammunition and tools -----------------------------------------------------------------------

void RadialMenuMode(ScriptValueBlock&, ScriptValueBlock& r) {
    const auto& hud = g_ScriptGameOwners.hud;
    r.AddInt(FrontEndState == kStateRadialMenu && hud.radialMenuMode ? hud.radialMenuMode() : -1);
}
// The player's pistol modes: a kind its weapon item's switches allow, selected when it is not already current.
void CanSwitchAmmo(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int kind = AmmoKindOfName(a.GetString(0));
    if (kind) r.AddInt(g_Player.IsAmmoModeSelectable(kind) ? 1 : 0);  // nil for another name
}
void SwitchAmmo(ScriptValueBlock& a, ScriptValueBlock&) {
    const int kind = AmmoKindOfName(a.GetString(0));
    if (kind) g_Player.SelectAmmoKind(kind);
}
void GetAmmoType(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerActor actor{};
    if (!g_ScriptGameOwners.player.actor || !g_ScriptGameOwners.player.actor(&actor)) return;  // nil
    const char* name = AmmoNameOfKind(actor.ammoKind);
    r.AddString(name ? name : "Unknown");
}
void CanSwitchTool(ScriptValueBlock& a, ScriptValueBlock& r) {
    const char* n = a.GetString(0);
    r.AddInt(!std::strcmp(n, "None") || !std::strcmp(n, "BreathingMask") || !std::strcmp(n, "ZEPT") ? 1 : 0);
}
int CurrentTool() { return Eq().currentTool ? Eq().currentTool() : 0; }
void TakeMaskOff() {
    ScriptPlayerRecord p{};
    const bool wearing = g_ScriptGameOwners.player.record && g_ScriptGameOwners.player.record(&p) && (p.modeFlags & 0x100u);
    if (wearing && Eq().removeMask) Eq().removeMask();
    g_ScriptGameFunctionState.toolChangePending = 1;
}
void SwitchTool(ScriptValueBlock& a, ScriptValueBlock&) {
    const char* n = a.GetString(0);
    const int t = CurrentTool();
    if (!std::strcmp(n, "None")) {
        if (t == 1) TakeMaskOff();
    } else if (!std::strcmp(n, "BreathingMask")) {
        if (t != 1 && Eq().canEquipMask && Eq().canEquipMask()) {
            g_ScriptGameFunctionState.toolChangePending = 0;
            if (Eq().equipMask) Eq().equipMask();
        }
    } else if (!std::strcmp(n, "ZEPT")) {
        if (t == 2) return;
        if (t == 1) TakeMaskOff();
        if (Eq().addBehaviourBits) Eq().addBehaviourBits(0x2000u);
    } else if (!std::strcmp(n, "Map")) {
        g_ScriptGameFunctionState.zeptScreenSelection = 1;
    } else if (!std::strcmp(n, "Database")) {
        g_ScriptGameFunctionState.zeptScreenSelection = 2;
    }
}
void GetToolType(ScriptValueBlock&, ScriptValueBlock& r) {
    const int t = CurrentTool();
    if (t == 0) r.AddString("None");
    else if (t == 1) r.AddString("BreathingMask");  // the ZEPT (and any other tool) gives nil
}
void HasEverPickedUpAmmo(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(Eq().everPickedUpAmmo && Eq().everPickedUpAmmo(AmmoKindOfName(a.GetString(0))) ? 1 : 0);
}

constexpr struct {
    const char* name;
    int kind;
} kAmmoKinds[] = {{"Sonic", 1}, {"Armour", 2}, {"Rapid", 3}, {"Sticky", 7}, {"Energy", 8}};

}  // namespace

int AmmoKindOfName(const char* name) {
    for (const auto& k : kAmmoKinds)
        if (name && std::strcmp(name, k.name) == 0) return k.kind;
    return 0;
}
const char* AmmoNameOfKind(int kind) {
    for (const auto& k : kAmmoKinds)
        if (k.kind == kind) return k.name;
    return nullptr;
}

const GameFuncImpl kProfileImpls[kProfileCount] = {
    ProfileIsSignedIn, ProfileSignIn, GameFunctionFalse, InitialSignInComplete, GameFunctionFalse, GameFunctionTrue, GameFunctionFalse, GetConnectionMessage,  // 280-287
    OptionsLoad, OptionsLoadBusy, OptionsLoadComplete, NeedsToCalibrateDisplay, OptionsSave, GameFunctionNothing,
    IsActSubActAvailable, SelectSaveToLoad,                                                                // 288-295
    PlayDeviceSound, ScoreRipple, StartRenderModelCollectible, StartRenderModelFromAsset, IsRenderModelLoaded,
    StopRenderModel,                                                                                       // 296-301
    RadialMenuMode, CanSwitchAmmo, SwitchAmmo, GetAmmoType, CanSwitchTool, SwitchTool, GetToolType,
    HasEverPickedUpAmmo,                                                                                   // 302-309
};
