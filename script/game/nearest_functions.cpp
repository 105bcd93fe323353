// Rows 43-68: the nearest objects, the interaction prompt, doors near the player, another
// character's inventory and the player's ammunition totals. They only read.
#include <strings.h>

#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"

namespace {

const ScriptGameOwners::Nearest& N() { return g_ScriptGameOwners.nearest; }

int ContextId() { return N().contextMessageId ? N().contextMessageId() : -1; }
int Count() { return N().count ? N().count() : 0; }
// The entry at script position p (1..count).
bool Entry(int p, int32_t* kind, int32_t* index) {
    *kind = *index = -1;
    return p >= 1 && p <= Count() && N().entry && N().entry(p - 1, kind, index);
}
bool Door(int p, ScriptDoorRecord* door) {
    int32_t kind, index;
    *door = {};
    return Entry(p, &kind, &index) && kind == 2 && g_ScriptGameOwners.doors.record &&
           g_ScriptGameOwners.doors.record(index, door);
}
int ZeptSecurityLevel() { return PlayerZeptSecurityLevel(); }

void EmptyText(ScriptValueBlock&, ScriptValueBlock& r) { r.AddString(""); }

void NumNearest(ScriptValueBlock&, ScriptValueBlock& r) {
    const int id = ContextId();
    r.AddInt(id >= 64 && id <= 72 ? 1 : Count());
}
void NearestIcon(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int id = ContextId();
    if (id >= 64 && id <= 72) {
        r.AddInt(id == 71 || !N().contextIcon ? 0 : N().contextIcon(id));
        return;
    }
    const int p = a.GetInt(0);
    r.AddInt(p >= 1 && p <= Count() && N().icon ? N().icon(p - 1) : 0);
}
void CanStore(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int p = a.GetInt(0);
    r.AddInt(p >= 1 && p <= Count() && N().canStore && N().canStore(p - 1) ? 1 : 0);
}
void NearestSelection(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerRecord p{};
    p.nearestSelection = -1;
    if (g_ScriptGameOwners.player.record) g_ScriptGameOwners.player.record(&p);
    r.AddInt(p.nearestSelection + 1);
}
void IsDoor(ScriptValueBlock& a, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    r.AddInt(Door(a.GetInt(0), &d) ? 1 : 0);
}
template <uint32_t Flag>
void DoorFlag(ScriptValueBlock& a, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    r.AddInt(Door(a.GetInt(0), &d) && (d.flags & Flag) ? 1 : 0);
}
void IsLocked(ScriptValueBlock& a, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    bool locked = false;
    if (Door(a.GetInt(0), &d))
        locked = (d.flags & (0x08u | 0x40u | 0x100u | 0x800u)) || ZeptSecurityLevel() < d.securityLevel;
    r.AddInt(locked ? 1 : 0);
}
void Breachable(ScriptValueBlock& a, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    r.AddInt(Door(a.GetInt(0), &d) && d.type == 4 ? 1 : 0);
}
void SecurityLevel(ScriptValueBlock& a, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    r.AddInt(Door(a.GetInt(0), &d) ? d.securityLevel : 0);
}
void DoorOpen(ScriptValueBlock& a, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    r.AddInt(Door(a.GetInt(0), &d) && (d.openState == 0 || d.openState == 2) ? 1 : 0);
}
void DoorEncrypted(ScriptValueBlock& a, ScriptValueBlock& r) {
    ScriptDoorRecord d;
    int v = 0;
    if (Door(a.GetInt(0), &d) && d.cypherId != 0) {
        const auto& c = g_ScriptGameOwners.collectables;
        v = 1 + (c.isCollected && c.isCollected(d.cypherId) ? 1 : 0);
    }
    r.AddInt(v);
}
void AttributeInt(ScriptValueBlock& a, ScriptValueBlock& r) {
    int32_t kind, index;
    const int p = a.GetInt(0);
    const int code = GetInventoryAttributeCode(a.GetString(1));
    int v = 0;
    if (Entry(p, &kind, &index) && (kind == 0 || kind == 4)) {
        if (code == 32) {
            ScriptPlayerRecord rec{};
            if (g_ScriptGameOwners.player.record && g_ScriptGameOwners.player.record(&rec)) v = rec.lootableCount;
        } else if ((code == 27 || code == 28 || code == 29 || code == 31) && N().contentValue) {
            v = N().contentValue(p - 1, code);
        }
    }
    r.AddInt(v);
}
void AttributeBool(ScriptValueBlock& a, ScriptValueBlock& r) {
    int32_t kind, index;
    const int p = a.GetInt(0);
    const int code = GetInventoryAttributeCode(a.GetString(1));
    bool v = false;
    if (Entry(p, &kind, &index)) {
        if (code == 24) v = kind == 3;
        else if ((code == 21 || code == 22 || code == 23 || code == 25 || code == 26) && (kind == 0 || kind == 4))
            v = N().contentFlag && N().contentFlag(p - 1, code);
    }
    r.AddInt(v ? 1 : 0);
}
void NearInteractable(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(ContextId() >= 64 ? 1 : 0); }
void InteractableAttribute(ScriptValueBlock& a, ScriptValueBlock& r) {
    static const char* const kPrompts[] = {"IsInspect", "IsAction", "IsDoor", "IsHacking", "IsInteract",
                                           "NeedAudioBypass", "HasAudioBypass"};
    const char* name = a.GetString(0);
    bool v = false;
    for (int i = 0; i < 7; ++i)
        if (strcasecmp(name, kPrompts[i]) == 0) v = ContextId() == 64 + i;
    r.AddInt(v ? 1 : 0);
}
bool ExternalItem(ScriptValueBlock& a, int32_t* kind, int32_t* sub, int32_t* ammo, int32_t* count) {
    int32_t entryKind, index;
    const int p = a.GetInt(0);
    return Entry(p, &entryKind, &index) && entryKind == 3 && N().externalItem &&
           N().externalItem(p - 1, a.GetInt(2) - 1, kind, sub, ammo, count);
}
void ExternalInt(ScriptValueBlock& a, ScriptValueBlock& r) {
    int32_t kind = 0, sub = 0, ammo = 0, count = 0;
    int v = 0;
    if (ExternalItem(a, &kind, &sub, &ammo, &count)) {
        switch (GetInventoryAttributeCode(a.GetString(1))) {
            case 27: v = kind == 2 ? ammo : 0; break;
            case 30: v = count; break;
            case 31: v = kind == 8 ? sub : 0; break;
            default: break;
        }
    }
    r.AddInt(v);
}
void ExternalBool(ScriptValueBlock& a, ScriptValueBlock& r) {
    int32_t kind = -1, sub = 0, ammo = 0, count = 0;
    bool v = false;
    if (ExternalItem(a, &kind, &sub, &ammo, &count)) {
        switch (GetInventoryAttributeCode(a.GetString(1))) {
            case 21: v = kind == 2; break;
            case 23: v = kind == 8; break;
            case 25: v = kind == 12; break;
            case 26: v = kind == 13; break;
            default: break;
        }
    }
    r.AddInt(v ? 1 : 0);
}
void TotalAmmo(ScriptValueBlock& a, ScriptValueBlock& r) {
    const auto& inv = g_ScriptGameOwners.inventory;
    r.AddInt(inv.totalAmmo ? inv.totalAmmo(a.GetInt(0)) : 0);
}
void MaxAmmo(ScriptValueBlock& a, ScriptValueBlock& r) {
    int32_t clip = 0, max = 0;
    const auto& p = g_ScriptGameOwners.player;
    r.AddInt(p.ammoDefinition && p.ammoDefinition(a.GetInt(0), &clip, &max) ? max : 0);
}

}  // namespace

const GameFuncImpl kNearestImpls[kNearestCount] = {
    GameFunctionNothing, GameFunctionNothing, NumNearest, NearestIcon, CanStore, NearestSelection, IsDoor, DoorFlag<0x10>, IsLocked,
    DoorFlag<0x100>,                                                                          // 43-52
    Breachable, SecurityLevel, DoorOpen, DoorEncrypted, EmptyText, AttributeInt, AttributeBool, GameFunctionZeroFloat,
    NearInteractable, InteractableAttribute,                                                  // 53-62
    EmptyText, ExternalInt, ExternalBool, GameFunctionZeroFloat, TotalAmmo, MaxAmmo,                      // 63-68
};
