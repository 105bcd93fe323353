// Rows 116-144: what the ZEPT device is pointed at, the focused door's read-outs, the device's
// control switch and signal, the player's clearance, and the two version texts.
#include <cstdio>

#include "game/dev_files.h"
#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"

namespace {

const ScriptGameOwners::Zept& Z() { return g_ScriptGameOwners.zept; }

bool Focus(ScriptZeptFocus* f) {
    *f = {};
    return Z().focus && Z().focus(f) && f->valid;
}
bool FocusedOn(int kind, int* target) {
    ScriptZeptFocus f;
    if (!Focus(&f) || f.kind != kind) return false;
    *target = f.target;
    return true;
}
bool FocusedDoor(ScriptDoorRecord* door, int* edge) {
    *door = {};
    return FocusedOn(1, edge) && g_ScriptGameOwners.doors.record && g_ScriptGameOwners.doors.record(*edge, door);
}
int PlayerSecurityLevel() { return PlayerZeptSecurityLevel(); }
bool PlayerRecord(ScriptPlayerRecord* p) {
    *p = {};
    return g_ScriptGameOwners.player.record && g_ScriptGameOwners.player.record(p);
}

template <int Kind>
void FocusedKind(ScriptValueBlock&, ScriptValueBlock& r) {
    int t;
    r.AddInt(FocusedOn(Kind, &t) ? 1 : 0);
}
void CypherFocused(ScriptValueBlock&, ScriptValueBlock& r) {
    int t;
    r.AddInt(FocusedOn(4, &t) && Z().cypherFlag && Z().cypherFlag(t) ? 1 : 0);
}
void CypherArrowFocused(ScriptValueBlock&, ScriptValueBlock& r) {
    int t;
    r.AddInt(FocusedOn(4, &t) && !(Z().cypherFlag && Z().cypherFlag(t)) ? 1 : 0);
}
void TripMineHackable(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(Z().tripMineHackable && Z().tripMineHackable() ? 1 : 0);
}
void SignalStrength(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddFloat(Z().signalStrength ? Z().signalStrength() : 0.0f);
}
void DisableControl(ScriptValueBlock&, ScriptValueBlock&) {
    if (Z().setControl) Z().setControl(false);
}
void EnableControl(ScriptValueBlock&, ScriptValueBlock&) {
    if (Z().setControl) Z().setControl(true);
}
void DoorFocused(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    int edge;
    r.AddInt(FocusedDoor(&d, &edge) ? 1 : 0);
}
void DoorOpen(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    int edge;
    r.AddInt(FocusedDoor(&d, &edge) && (d.openState == 0 || d.openState == 2) ? 1 : 0);
}
void IsLocked(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    int edge, camera;
    bool unlocked = false;
    if (FocusedDoor(&d, &edge)) {
        const bool clear = (d.flags & 0x20u) && !(d.flags & (0x08u | 0x10u | 0x40u | 0x100u)) &&
                           PlayerSecurityLevel() >= d.securityLevel;
        unlocked = clear && (!Z().doorUnlocked || Z().doorUnlocked(edge));
    } else if (FocusedOn(2, &camera)) {
        unlocked = Z().cameraUsable && Z().cameraUsable(camera);
    }
    r.AddInt(unlocked ? 0 : 1);
}
void SecurityLevel(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    int edge, camera;
    int v = 0;
    if (FocusedDoor(&d, &edge)) v = d.securityLevel;
    else if (FocusedOn(2, &camera) && Z().cameraSecurity) v = Z().cameraSecurity(camera);
    r.AddInt(v);
}
template <uint32_t Flag>
void DoorFlag(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    int edge;
    r.AddInt(FocusedDoor(&d, &edge) && (d.flags & Flag) ? 1 : 0);
}
void DoorBreachable(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    int edge;
    r.AddInt(FocusedDoor(&d, &edge) && d.type == 4 ? 1 : 0);
}
void DoorEncrypted(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    int edge;
    int v = 0;
    if (FocusedDoor(&d, &edge) && d.cypherId != 0) {
        const auto& c = g_ScriptGameOwners.collectables;
        v = 1 + (c.isCollected && c.isCollected(d.cypherId) ? 1 : 0);
    }
    r.AddInt(v);
}
void WaterLevelAtDoor(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    int edge;
    float percent = 0.0f;
    if (FocusedDoor(&d, &edge) && g_ScriptGameOwners.doors.waterPercent)
        percent = g_ScriptGameOwners.doors.waterPercent(edge);
    percent = percent < 0.0f || percent != percent ? 0.0f : percent > 100.0f ? 100.0f : percent;
    char text[8];
    std::snprintf(text, sizeof text, "%.0f", double(percent));
    r.AddString(text);
}
void ZeptUsable(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerRecord p;
    r.AddInt(PlayerRecord(&p) && p.canUseZept ? 1 : 0);
}
void HasZept(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerRecord p;
    r.AddInt(PlayerRecord(&p) && p.hasZept ? 1 : 0);
}
void MarraSecurityLevel(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(PlayerSecurityLevel()); }
void TargetScannable(ScriptValueBlock&, ScriptValueBlock& r) {
    int t;
    r.AddInt(FocusedOn(3, &t) && Z().scannable && Z().scannable(t) ? 1 : 0);
}
void TargetIcon(ScriptValueBlock&, ScriptValueBlock& r) {
    int t;
    r.AddInt(FocusedOn(3, &t) && Z().targetIcon ? Z().targetIcon(t) : 0);
}
void TargetScanName(ScriptValueBlock&, ScriptValueBlock& r) {
    int t;
    const char* name = FocusedOn(3, &t) && Z().targetName ? Z().targetName(t) : nullptr;
    r.AddString(name ? name : "");
}
void IsTargetNpc(ScriptValueBlock&, ScriptValueBlock& r) {
    int t;
    r.AddInt(FocusedOn(7, &t) && Z().characterName && Z().characterName(t) ? 1 : 0);
}
void TargetNpcName(ScriptValueBlock&, ScriptValueBlock& r) {
    int t;
    const char* name = FocusedOn(7, &t) && Z().characterName ? Z().characterName(t) : nullptr;
    r.AddString(name ? name : "");
}
// The code version stands right behind its stamp, so that a tool can find and patch it in the program.
const char kCodeVersionStamp[] = "QenVersionCheckStamp:\0v????";
void CodeVersion(ScriptValueBlock&, ScriptValueBlock& r) { r.AddString(kCodeVersionStamp + 22); }
void DataVersion(ScriptValueBlock&, ScriptValueBlock& r) { r.AddString(GetDataVersionText()); }
void CameraCount(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(Z().cameraCount ? Z().cameraCount() : 0); }

}  // namespace

const GameFuncImpl kZeptImpls[kZeptCount] = {
    FocusedKind<2>, CypherFocused, CypherArrowFocused, FocusedKind<5>, FocusedKind<6>, TripMineHackable,
    SignalStrength, DisableControl, EnableControl, DoorFocused,                                  // 116-125
    DoorOpen, IsLocked, SecurityLevel, DoorFlag<0x100>, DoorFlag<0x10>, DoorBreachable, DoorEncrypted,
    WaterLevelAtDoor, ZeptUsable, HasZept,                                                       // 126-135
    MarraSecurityLevel, TargetScannable, TargetIcon, TargetScanName, IsTargetNpc, TargetNpcName, CodeVersion,
    DataVersion, CameraCount,                                                                    // 136-144
};
