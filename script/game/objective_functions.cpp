// Rows 100-115: keyed queries over the current map's objectives and collectables, and a random number.
#include <cstring>

#include "app/core/random.h"
#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"

namespace {

// Without the owner a count reads 0 and every other key -1 (none).
int NoOwnerValue(const char* key) {
    for (const char* prefix : {"Num", "Total", "Collected"})
        if (std::strncmp(key, prefix, std::strlen(prefix)) == 0) return 0;
    return -1;
}

const ScriptGameOwners::Objectives& O() { return g_ScriptGameOwners.objectives; }
const ScriptGameOwners::Collectables& C() { return g_ScriptGameOwners.collectables; }

void SortObjectives(ScriptValueBlock&, ScriptValueBlock&) {
    if (O().sort) O().sort();
}
void SetObjectiveRead(ScriptValueBlock& a, ScriptValueBlock&) {
    if (O().setRead) O().setRead(a.GetInt(0));
}
void ObjectiveInt(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(O().value ? O().value(a.GetInt(0), a.GetString(1), a.GetInt(2)) : NoOwnerValue(a.GetString(1)));
}
void ObjectiveString(ScriptValueBlock& a, ScriptValueBlock& r) {
    const char* text = O().text ? O().text(a.GetInt(0), a.GetString(1)) : nullptr;
    if (text) r.AddString(text);
}
void CanSetWaypoint(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(O().canSetWaypoint && O().canSetWaypoint(a.GetInt(0)) ? 1 : 0);
}
void SetWaypoint(ScriptValueBlock& a, ScriptValueBlock&) {
    if (O().setWaypoint) O().setWaypoint(a.GetInt(0));
}
void SetActiveWaypoint(ScriptValueBlock& a, ScriptValueBlock&) {
    if (O().setActiveWaypoint) O().setActiveWaypoint(a.GetInt(0));
}
void ActiveWaypointEnabled(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(O().activeWaypointEnabled && O().activeWaypointEnabled(a.GetInt(0)) ? 1 : 0);
}
void SortCollectables(ScriptValueBlock& a, ScriptValueBlock&) {
    static const struct {
        const char* name;
        int selection;
    } kTypes[] = {{"Journal", 1}, {"Log", 6}, {"Factfile", 8}, {"Item", 16}, {"Medal", 32}};
    const char* type = a.GetString(0);
    const char* owner = a.GetString(1);
    for (const auto& t : kTypes)
        if (std::strcmp(type, t.name) == 0) {
            if (C().sort) C().sort(t.selection, std::strcmp(owner, "Marra") == 0 ? nullptr : owner, t.selection == 32);
            return;
        }
}
void SetCollectableRead(ScriptValueBlock& a, ScriptValueBlock&) {
    if (C().setRead) C().setRead(a.GetInt(0));
}
void PanelClosed(ScriptValueBlock&, ScriptValueBlock&) {
    if (C().panelClosed) C().panelClosed();
}
void CollectableInt(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(C().value ? C().value(a.GetString(0), a.GetInt(1), a.GetInt(2)) : NoOwnerValue(a.GetString(0)));
}
void CollectableString(ScriptValueBlock& a, ScriptValueBlock& r) {
    const char* text = C().text ? C().text(a.GetString(0), a.GetInt(1)) : nullptr;
    if (text) r.AddString(text);
}
void Rnd(ScriptValueBlock& a, ScriptValueBlock& r) {
    const uint32_t n = uint32_t(a.GetInt(0));
    if (n == 0) {
        r.AddFloat(RandomFloat());
        return;
    }
    const uint32_t value = uint32_t(RandomInt(-1));
    if (n == 0xFFFFFFFFu) r.AddFloat(float(value));
    else if (n < 65536u) r.AddFloat(float((n * (value & 0xFFFFu)) >> 16));
    else r.AddFloat(float(value % n));
}

}  // namespace

const GameFuncImpl kObjectiveImpls[kObjectiveCount] = {
    SortObjectives, SetObjectiveRead, ObjectiveInt, GameFunctionZeroFloat, ObjectiveString, GameFunctionNothing, CanSetWaypoint,
    SetWaypoint, SetActiveWaypoint, ActiveWaypointEnabled,                                       // 100-109
    SortCollectables, SetCollectableRead, PanelClosed, CollectableInt, CollectableString, Rnd,   // 110-115
};
