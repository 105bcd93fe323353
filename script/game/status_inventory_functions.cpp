// Rows 1-42: the player's status, the inventory screen and its entries, the modify panel, combining,
// using, dropping and the quick slots.
#include <cstdio>
#include <cstring>

#include "ai/ai_manager.h"
#include "game/game_flow.h"
#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"

namespace {

using Inv = ScriptGameOwners::Inventory;
const Inv& I() { return g_ScriptGameOwners.inventory; }

bool Actor(ScriptPlayerActor* out) {
    return g_ScriptGameOwners.player.actor && g_ScriptGameOwners.player.actor(out);
}
bool Record(ScriptPlayerRecord* out) {
    *out = {};
    out->nearestSelection = -1;
    return g_ScriptGameOwners.player.record && g_ScriptGameOwners.player.record(out);
}

int EntryCount() { return I().entryCount ? I().entryCount() : 0; }
int Selected() { return I().selected ? I().selected() : -1; }
void ClearSelection() {
    if (I().setSelected) I().setSelected(-1);
}
// The script's 1-based entry as an index with content, -1 when invalid.
int ValidEntry(int e) {
    if (e < 1 || e > EntryCount()) return -1;
    if (!I().hasContent || !I().hasContent(e - 1)) return -1;
    return e - 1;
}
bool Flag(int entry, const char* name) {
    return I().flag && I().flag(entry, GetInventoryAttributeCode(name));
}
int Value(int entry, int code) { return I().value ? I().value(entry, code) : 0; }

void Health(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerActor a{};
    r.AddFloat(Actor(&a) ? a.health : 1.0f);
}
void Underwater(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerActor a{};
    r.AddInt(Actor(&a) && a.waterDepth < -0.05f ? 1 : 0);
}
void MaskOxygen(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerActor a{};
    r.AddFloat(Actor(&a) ? a.maskOxygen : 1.0f);
}
void Oxygen(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerActor a{};
    r.AddFloat(Actor(&a) ? a.oxygen : 1.0f);
}
void AlertLevel(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(CindralAlertLevel()); }
void CountdownTime(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerRecord p;
    Record(&p);
    const float remaining = p.countdownActive ? p.countdownDuration - p.countdownElapsed : 0.0f;
    const int s = int(remaining);
    if (s <= 0) {
        r.AddString("");
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", unsigned(s / 60) % 100000u, unsigned(s % 60));
    r.AddString(text);
}
void CountdownActive(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerActor a{};
    if (!Actor(&a) || (a.health <= 0.0f && !a.invincible)) {
        r.AddInt(0);
        return;
    }
    ScriptPlayerRecord p;
    Record(&p);
    r.AddInt(p.countdownActive ? 1 : 0);
}
void WaterPowersMode(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerRecord p;
    Record(&p);
    r.AddInt((p.modeFlags >> 5) & 1u);
}
void TargetInRange(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerRecord p;
    Record(&p);
    r.AddInt(p.targetInWeaponRange ? 1 : 0);
}

void OpenInventory(ScriptValueBlock&, ScriptValueBlock&) {
    if (I().openScreen) I().openScreen();
}
void CloseInventory(ScriptValueBlock&, ScriptValueBlock&) { ClearSelection(); }
void CloseZept(ScriptValueBlock&, ScriptValueBlock&);

void ItemAttribute(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int e = ValidEntry(a.GetInt(0));
    if (e < 0) {
        r.AddString("<index doesn't exist>");
        return;
    }
    const char* name = a.GetString(1);
    char text[32];
    switch (GetInventoryAttributeCode(name)) {
        case 1: r.AddString("object_0x0"); return;
        case 2: case 3: case 4: case 5: case 6: r.AddString("0"); return;
        case 12:
            std::snprintf(text, sizeof text, "%i", I().entryStack ? I().entryStack(e) : 0);
            r.AddString(text);
            return;
        case 17: {
            const char* d = I().description ? I().description(e) : nullptr;
            if (!d || !*d) d = I().name ? I().name(e) : nullptr;
            r.AddString(d ? d : "");
            return;
        }
        case 20: r.AddString(Flag(e, "modifyType") ? "List" : "Number"); return;
        default: r.AddString("<invalid>");
    }
}
void ItemAttributeBool(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int e = ValidEntry(a.GetInt(0));
    const int code = GetInventoryAttributeCode(a.GetString(1));
    bool v = false;
    if (e >= 0) {
        switch (code) {
            case 7: v = I().canCombine && I().canCombine(Selected(), e); break;
            case 9: case 11: v = !(I().flag && I().flag(e, 23)); break;  // not a story item
            case 8: case 10: case 13: case 15: case 16: case 21: case 22: case 23: v = I().flag && I().flag(e, code); break;
            default: break;
        }
    }
    r.AddInt(v ? 1 : 0);
}
void ItemAttributeFloat(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int e = ValidEntry(a.GetInt(0));
    const bool stacked = e >= 0 && GetInventoryAttributeCode(a.GetString(1)) == 12;
    r.AddFloat(stacked && I().entryStack ? float(I().entryStack(e)) : 0.0f);
}
void ItemAttributeInt(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int e = ValidEntry(a.GetInt(0));
    const int code = GetInventoryAttributeCode(a.GetString(1));
    int v = 0;
    if (e >= 0) {
        switch (code) {
            case 12: v = I().entryStack ? I().entryStack(e) : 0; break;
            // The ammunition amount is the stock count, as for another character's items, not the weapon kind.
            case 30: v = I().entryStack ? I().entryStack(e) : 0; break;
            case 14: case 18: case 19: case 27: case 28: case 29: case 31: v = Value(e, code); break;
            default: break;
        }
    }
    r.AddInt(v);
}
// The trigger mode of an entry: the trigger's sub-kind for kind 4, 0 for kind 5, -1 otherwise (and without one).
int TriggerMode(int entry) {
    int32_t kind = 0, sub = 0;
    if (!I().triggerDef || !I().triggerDef(entry, &kind, &sub)) return -1;
    return kind == 4 ? sub : kind == 5 ? 0 : -1;
}
bool HasTrigger(int entry) {
    int32_t kind = 0, sub = 0;
    return I().triggerDef && I().triggerDef(entry, &kind, &sub);
}
bool ListModifiable(int entry) { return Flag(entry, "modifyType"); }
// The definition that names the entry's explosive: its explosive definition, else (without a trigger) a
// list-modifiable item's own definition.
bool ExplosiveOf(int entry, int32_t* kind, int32_t* sub) {
    if (I().explosiveDef && I().explosiveDef(entry, kind, sub)) return true;
    return !HasTrigger(entry) && ListModifiable(entry) && I().itemDef && I().itemDef(entry, kind, sub);
}
bool NoiseGenerator(int entry) {
    int32_t kind = 0, sub = 0;
    return ExplosiveOf(entry, &kind, &sub) && kind == 5 && sub == 11;
}
// Motion and trip triggers show metres; their records hold hundredths.
bool MetreMode(int mode) { return mode == 1 || mode == 4 || mode == 5; }

void ModifyListItemLabel(ScriptValueBlock& a, ScriptValueBlock& r) {
    static const char* const kLabels[] = {"Quack", "Beep 1", "Beep 2", "Beep 3", "Alarm"};
    const int e = ValidEntry(a.GetInt(0));
    const int item = a.GetInt(1);
    if (e >= 0 && item >= 1 && item <= 5 && NoiseGenerator(e)) r.AddString(kLabels[item - 1]);
}
void ModifyAttribute(ScriptValueBlock& a, ScriptValueBlock& r) {
    static const char* const kExplosives[] = {"Liquid Nitrogen", "Black Powder", "Plastique", "Fuel",
                                              "Toxic", "Acid", "Shrapnel", "Power Cell",
                                              "Electromagnet", "Camera", "Napalm", "Noise Generator"};
    const int e = ValidEntry(a.GetInt(0));
    const int code = GetModifyAttributeCode(a.GetString(1));
    if (code != 1 && code != 2) {
        r.AddString("<invalid>");
        return;
    }
    const int mode = e >= 0 ? TriggerMode(e) : -1;
    if (code == 2) {
        r.AddString(mode == 0 ? "s" : MetreMode(mode) ? "m" : "");
        return;
    }
    char label[64];
    const char* prefix = mode == 0 ? "Timed " : mode == 1 ? "Motion " : mode == 2 ? "Remote " : mode == 4 || mode == 5 ? "Trip " : "";
    int32_t kind = 0, sub = -1;
    const bool named = e >= 0 && ExplosiveOf(e, &kind, &sub) && sub >= 0 && sub < 12;
    std::snprintf(label, sizeof label, "%s%s", prefix, named ? kExplosives[sub] : "");
    r.AddString(label);
}
void ModifyAttributeFloat(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int e = ValidEntry(a.GetInt(0));
    const int code = GetModifyAttributeCode(a.GetString(1));
    float v = 0.0f;
    if (e >= 0 && HasTrigger(e)) {
        const int mode = TriggerMode(e);
        const bool fine = mode == 3 || mode == 6;
        switch (code) {
            case 3: v = mode == 0 || MetreMode(mode) ? 1.0f : 0.0f; break;
            case 4: v = mode == 0 ? 10.0f : MetreMode(mode) ? 20.0f : fine ? 1.0f : 0.0f; break;
            case 5: v = mode == 0 ? 0.5f : MetreMode(mode) ? 1.0f : fine ? 0.1f : 0.0f; break;
            case 6:
                v = I().recordValue ? I().recordValue(e) : 0.0f;
                if (MetreMode(mode)) v *= 0.01f;
                break;
            default: break;
        }
    } else if (e >= 0) {
        if (code == 7) v = I().listPosition ? float(I().listPosition(e)) : 0.0f;
        if (code == 8) v = !ListModifiable(e) ? 0.0f : NoiseGenerator(e) ? 5.0f : -1.0f;
    }
    r.AddFloat(v);
}
void SetModifyAttributeFloat(ScriptValueBlock& a, ScriptValueBlock&) {
    const int e = ValidEntry(a.GetInt(0));
    const int code = GetModifyAttributeCode(a.GetString(1));
    const float value = a.GetFloat(2);
    if (e < 0) return;
    if (code == 6 && I().setRecordValue) I().setRecordValue(e, MetreMode(TriggerMode(e)) ? value * 100.0f : value);
    if (code == 7 && ListModifiable(e) && I().setListPosition) I().setListPosition(e, int(value));
}
void ClearSelectionRow(ScriptValueBlock&, ScriptValueBlock&) { ClearSelection(); }
void SelectItem(ScriptValueBlock&, ScriptValueBlock& r) {
    if (Selected() >= 0) {
        ClearSelection();
        r.AddInt(1);
    } else {
        r.AddInt(0);
    }
}
void CanCombine(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(I().canCombine && I().canCombine(a.GetInt(0), a.GetInt(1)) ? 1 : 0);
}
void Combine(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(I().combine && I().combine(a.GetInt(0), a.GetInt(1)) ? 1 : 0);
}
void SelectedItem(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(Selected() + 1); }
void DropItem(ScriptValueBlock& a, ScriptValueBlock&) {
    const int e = a.GetInt(0);
    if (e < 1 || e - 1 >= EntryCount()) return;
    if (I().flag && I().flag(e - 1, 23)) return;  // story items stay
    if (!I().drop) return;
    float point[3] = {}, facing[3] = {};
    if (g_ScriptGameOwners.player.placement) g_ScriptGameOwners.player.placement(point, facing);
    float drop[3];
    DropPointInFront(point, facing, drop);
    I().drop(e - 1, drop);
    QueueHudCall("HUD1", "UpdateQuickSlotItems", "", nullptr);
}
void UseItem(ScriptValueBlock& a, ScriptValueBlock&) {
    const int e = a.count > 0 ? a.GetInt(0) : -1;
    if (I().use) I().use(e);
}
void QuickSlotAssignment(ScriptValueBlock& a, ScriptValueBlock&) {
    ScriptValueBlock args;
    args.Clear();
    args.AddInt(a.GetBool(0) ? 1 : 0);
    QueueHudCall("", "DoQuickSlotAssignment", "b", &args);
}
void SetQuickslot(ScriptValueBlock& a, ScriptValueBlock&) {
    const int e = a.count > 0 ? a.GetInt(0) : -1;
    const int s = a.count > 1 ? a.GetInt(1) : -1;
    if (I().assignQuickSlot) I().assignQuickSlot(e - 1, s - 1);
}
void QuickSlotItem(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int slot = a.GetInt(0);
    int entry = -1;
    if (slot >= 1 && slot <= 4 && I().quickSlot) entry = I().quickSlot(slot - 1);
    r.AddInt(entry >= 0 ? entry + 1 : 0);
}
void BreakApart(ScriptValueBlock& a, ScriptValueBlock&) {
    const int e = a.count > 0 ? a.GetInt(0) : -1;
    if (I().breakApart) I().breakApart(e);
}
void ComponentAttributeInt(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int e = ValidEntry(a.GetInt(0));
    const bool large = GetInventoryAttributeCode(a.GetString(2)) == 19;
    r.AddInt(e >= 0 && large && I().componentIcon ? I().componentIcon(e, a.GetInt(1) - 1) : 0);
}

}  // namespace

void DropPointInFront(const float position[3], const float facing[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = position[i] + 30.0f * facing[i];
    out[2] += 65.0f;
}

namespace {
void CloseZept(ScriptValueBlock&, ScriptValueBlock&) {
    if (g_ScriptGameOwners.zept.closeScreen && g_ScriptGameOwners.zept.closeScreen()) FrontEndState = 25;
}
}  // namespace

const GameFuncImpl kStatusInventoryImpls[kStatusInventoryCount] = {
    Health, Underwater, MaskOxygen, Oxygen, AlertLevel, CountdownTime, CountdownActive, WaterPowersMode,
    TargetInRange, GameFunctionFalse,                                                       // 1-10
    OpenInventory, CloseInventory, CloseZept, GameFunctionZero, ItemAttribute, ItemAttributeBool, ItemAttributeFloat,
    ItemAttributeInt, ModifyListItemLabel, ModifyAttribute,                     // 11-20
    ModifyAttributeFloat, SetModifyAttributeFloat, GameFunctionNothing, GameFunctionNothing, GameFunctionNothing, GameFunctionZero, GameFunctionZero, SelectItem, GameFunctionMinusOne, CanCombine,  // 21-30
    Combine, SelectedItem, GameFunctionZero, DropItem, UseItem, QuickSlotAssignment, SetQuickslot, QuickSlotItem,
    ClearSelectionRow, GameFunctionNothing,                                                 // 31-40
    BreakApart, ComponentAttributeInt,                                          // 41-42
};
