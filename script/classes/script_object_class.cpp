// "ScriptObject": one level script sees and steers the map's other scripts: loads a record,
// enables and disables it, reads and sets its clock, schedules its delayed calls, and reads or
// writes the variables of its script table or of a region table (on the master state's stack).
#include <cstring>

#include <lua.h>

#include "script/classes/placed_objects.h"
#include "script/classes/script_classes.h"
#include "script/lua_manager.h"
#include "script/script_log.h"
#include "world/map.h"

namespace {

ZWScriptRecord* Record(const ScriptValueBlock& a) { return ResolveScriptHandle<ZWScriptRecord>(a, kScriptObjectScript); }

int RegionCount() { return ScriptMap() ? ScriptMap()->GetRegionCount() : 0; }

bool NameIs(const ZWScriptRecord& r, const char* name) { return r.name && name && !std::strcmp(r.name, name); }

// The first record (array order) whose load region and name match; null for a null name.
ZWScriptRecord* FindByLoadRegion(int region, const char* name) {
    ZWMap* map = ScriptMap();
    for (int i = 0; name && i < GetScriptRecordCount(map); ++i) {
        ZWScriptRecord* r = GetScriptRecord(map, i);
        if (r && ScriptRecordRegion(map, *r) == region && NameIs(*r, name)) return r;
    }
    return nullptr;
}

// As FindByLoadRegion, but only for a region 0..count - 1 and a name that is not empty.
ZWScriptRecord* FindRecord(int region, const char* name) {
    if (region < 0 || region >= RegionCount() || !name || !*name) return nullptr;
    return FindByLoadRegion(region, name);
}

// A result of kind t: the value on top of the master stack.
void AddTopValue(ScriptValueBlock& r) {
    lua_State* L = MasterThread().state;
    r.AddTableRef(L, lua_gettop(L));
}

void ScriptLoad(ScriptValueBlock& a, ScriptValueBlock& r) {
    int region = a.GetInt(0);
    ZWScriptRecord* rec = region >= -1 && region < RegionCount() ? FindByLoadRegion(region, a.GetString(1)) : nullptr;
    r.AddInt(rec && ScriptRunner::LoadScriptRecord(g_ScriptRunner, region, rec) ? 1 : 0);
}
void ScriptGetName(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWScriptRecord* rec = Record(a)) r.AddString(rec->name ? rec->name : "");
}
void ScriptGetRegion(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWScriptRecord* rec = Record(a)) r.AddInt(ScriptRecordRegion(ScriptMap(), *rec));
}
void ScriptGetScriptVars(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWScriptRecord* rec = Record(a);
    if (rec && rec->name && MasterThread().GetScriptTable(ScriptRecordRegion(ScriptMap(), *rec), rec->name))
        AddTopValue(r);
}
void ScriptGetRegionVars(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWScriptRecord* rec = Record(a);
    if (!rec) return;
    if (MasterThread().GetRegionTable(ScriptRecordRegion(ScriptMap(), *rec))) AddTopValue(r);
    else ScriptLog(0, "Script tables are broken: no region table for script %s\n", rec->name ? rec->name : "");
}
void ScriptGetRegionVar(ScriptValueBlock& a, ScriptValueBlock& r) {
    int region = a.GetInt(0);
    const char* name = a.GetString(1);
    lua_State* L = MasterThread().state;
    if (!L || region < -1 || region >= RegionCount() || !MasterThread().GetRegionTable(region)) return;
    // The region table's own lookup falls back to the shared table and the map-wide region.
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
    if (lua_isnil(L, -1)) lua_pop(L, 1);
    else AddTopValue(r);
}
void ScriptGetScriptVar(ScriptValueBlock& a, ScriptValueBlock& r) {
    lua_State* L = MasterThread().state;
    if (!L || !MasterThread().GetScriptTable(a.GetInt(0), a.GetString(1))) return;
    lua_pushstring(L, a.GetString(2));
    lua_rawget(L, -2);
    lua_remove(L, -2);
    AddTopValue(r);
}
void ScriptSetScriptVar(ScriptValueBlock& a, ScriptValueBlock&) {
    ScriptTableRef value;
    lua_State* L = MasterThread().state;
    if (!L || a.count < 4 || !a.GetTableRef(3, value) || value.state != L) return;
    int top = lua_gettop(L);
    if (MasterThread().GetScriptTable(a.GetInt(0), a.GetString(1))) {
        lua_pushstring(L, a.GetString(2));
        lua_pushvalue(L, value.index);
        lua_rawset(L, -3);
    }
    lua_settop(L, top);
}
void ScriptGetTime(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWScriptRecord* rec = Record(a)) r.AddFloat(ScriptRunTime(*rec));
}
void ScriptSetTime(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWScriptRecord* rec = Record(a);
    float t = a.GetFloat(1);
    if (rec && IsFiniteScriptNumber(t)) SetScriptRunTime(*rec, t < 0.0f ? 0.0f : t);
}
void ScriptDisable(ScriptValueBlock& a, ScriptValueBlock&) {
    if (ZWScriptRecord* rec = Record(a)) SetScriptFlags(*rec, ScriptFlags(*rec) | kScriptFailed);
}
void ScriptSetEnabled(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWScriptRecord* rec = FindRecord(a.GetInt(0), a.GetString(1));
    if (!rec) return;
    uint32_t f = ScriptFlags(*rec);
    SetScriptFlags(*rec, a.GetBool(2) ? (f & ~kScriptFailed) : (f | kScriptFailed));
}
void ScriptIsEnabled(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWScriptRecord* rec = FindRecord(a.GetInt(0), a.GetString(1))) r.AddInt((ScriptFlags(*rec) & kScriptFailed) ? 0 : 1);
}
void ScriptSetCallback(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWScriptRecord* rec = Record(a);
    if (!rec) return;
    float time = a.GetFloat(2);
    int ok = IsFiniteScriptNumber(time) &&
             ScriptRunner::AddDelayedCall(g_ScriptRunner, GetScriptRecordIndex(ScriptMap(), rec), a.GetString(1), time,
                                          a.GetBool(3) ? 1 : 0);
    if (!ok) ScriptLog(0, "SetCallback failed\n");
    r.AddInt(ok ? 1 : 0);
}
void ScriptClearCallbacks(ScriptValueBlock& a, ScriptValueBlock&) {
    if (ZWScriptRecord* rec = Record(a))
        ScriptRunner::RemoveDelayedCallsOfScript(g_ScriptRunner, GetScriptRecordIndex(ScriptMap(), rec));
}

}  // namespace

void RegisterScriptObjectClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("Load", "Script_Load", "is b", ScriptLoad),
        QEN_SCRIPT_FUNC("GetName", "Script_GetName", "p s", ScriptGetName),
        QEN_SCRIPT_FUNC("GetRegion", "Script_GetRegion", "p i", ScriptGetRegion),
        QEN_SCRIPT_FUNC("GetScriptVarsTable", "Script_GetScriptVars", "p t", ScriptGetScriptVars),
        QEN_SCRIPT_FUNC("GetRegionVarsTable", "Script_GetRegionVars", "p t", ScriptGetRegionVars),
        QEN_SCRIPT_FUNC("GetRegionVar", "Script_GetRegionVar", "is t", ScriptGetRegionVar),
        QEN_SCRIPT_FUNC("GetScriptVar", "Script_GetScriptVar", "iss t", ScriptGetScriptVar),
        QEN_SCRIPT_FUNC("SetScriptVar", "Script_SetScriptVar", "isst v", ScriptSetScriptVar),
        QEN_SCRIPT_FUNC("GetTime", "Script_GetTime", "p f", ScriptGetTime),
        QEN_SCRIPT_FUNC("SetTime", "Script_SetTime", "pf v", ScriptSetTime),
        QEN_SCRIPT_FUNC("Disable", "Script_Disable", "p v", ScriptDisable),
        QEN_SCRIPT_FUNC("SetEnabled", "Script_SetEnabled", "isb v", ScriptSetEnabled),
        QEN_SCRIPT_FUNC("IsEnabled", "Script_IsEnabled", "is b", ScriptIsEnabled),
        QEN_SCRIPT_FUNC("SetCallback", "Script_SetCallback", "psfb b", ScriptSetCallback),
        QEN_SCRIPT_FUNC("ClearCallbacks", "Script_ClearCallbacks", "p v", ScriptClearCallbacks),
    };
    RegisterScriptClassFuncs(L, "ScriptObject", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
