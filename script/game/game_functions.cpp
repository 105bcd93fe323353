#include "script/game/game_functions.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include <lua.h>

#include "ai/actors/actor_manager.h"
#include "player/player_controls.h"
#include "player/player_record.h"
#include "script/behaviour_event_funcs.h"
#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"
#include "script/lua_manager.h"
#include "script/script_services.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/water_surface.h"
#include "world/regions/region_walk.h"

ScriptGameOwners g_ScriptGameOwners{};

namespace {

// The controls page's rows (beside the registration's rows): their number, and one row's text by column (0 what it
// does, 1 the keyboard and mouse, 2 the pad), from the bindings in force.
void GetControlCount(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(PlayerControlRowCount()); }
void GetControlText(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int32_t row = a.GetInt(0), column = a.GetInt(1);
    const PlayerControlRow* c = PlayerControlRowAt(row);
    if (!c || column < 0 || column > 2) {
        r.AddString("");
        return;
    }
    r.AddString(column == 0 ? c->does : PlayerControlText(row, column == 1 ? 1 : 0).c_str());
}

// Implementations installed by owners above this layer, by row.
GameFuncImpl s_ownerImpls[kGameScriptFunctionCount + 1];

GameFuncImpl OwnImpl(int row) {
    struct Area {
        int first, count;
        const GameFuncImpl* impls;
    };
    static const Area areas[] = {
        {kStatusInventoryFirst, kStatusInventoryCount, kStatusInventoryImpls},
        {kNearestFirst, kNearestCount, kNearestImpls},
        {kFlowFirst, kFlowCount, kFlowImpls},
        {kObjectiveFirst, kObjectiveCount, kObjectiveImpls},
        {kZeptFirst, kZeptCount, kZeptImpls},
        {kAchievementFirst, kAchievementCount, kAchievementImpls},
        {kMenuFirst, kMenuCount, kMenuImpls},
        {kScoreFirst, kScoreCount, kScoreImpls},
        {kProfileFirst, kProfileCount, kProfileImpls},
        {kCutsceneFirst, kCutsceneCount, kCutsceneImpls},
    };
    for (const Area& a : areas)
        if (row >= a.first && row < a.first + a.count) return a.impls[row - a.first];
    return nullptr;
}

// A row without an implementation answers the default of each result letter.
void LeastForm(int row, ScriptValueBlock& results) {
    const char* letters = ResultLetters(kGameScriptFunctionRows[row - 1].signature);
    char kept[8];
    int n = 0;
    for (const char* c = letters; *c; ++c) {
        if (*c == 'v') n = 0;
        else if ((*c == 'b' || *c == 'i' || *c == 'f' || *c == 's') && n < 8) kept[n++] = *c;
    }
    for (int i = 0; i < n; ++i) {
        if (kept[i] == 'f') results.AddFloat(0.0f);
        else if (kept[i] == 's') results.AddString("");
        else results.AddInt(0);
    }
}

template <int Row>
void RowImpl(ScriptValueBlock& args, ScriptValueBlock& results) {
    RunGameScriptFunction(Row, args, results);
}

template <int... I>
constexpr std::array<GameFuncImpl, sizeof...(I)> MakeImpls(std::integer_sequence<int, I...>) {
    return {&RowImpl<I + 1>...};
}
template <int... I>
constexpr std::array<GameFuncThunk, sizeof...(I)> MakeThunks(std::integer_sequence<int, I...>) {
    return {&GameFuncThunkOf<&RowImpl<I + 1>>...};
}
constexpr auto kRowImpls = MakeImpls(std::make_integer_sequence<int, kGameScriptFunctionCount>{});
constexpr auto kRowThunks = MakeThunks(std::make_integer_sequence<int, kGameScriptFunctionCount>{});

// The player actor of the actor table: the live actor named "Marra".
bool ActorTablePlayer(ScriptPlayerActor* out) {
    CActorManager* m = GetActorManager();
    for (int k = 0; m && k < CActorManager::kActorCount; ++k) {
        const CActor* at = m->LiveActorAt(k);
        if (!at) continue;
        const CActor& a = *at;
        if (std::strcmp(a.m_szName, "Marra") != 0) continue;
        *out = {};
        out->health = a.m_fHealth;
        out->oxygen = a.m_fBreath;
        out->maskOxygen = g_Player.MaskOxygen(&a);
        out->flashlightOn = a.torchOn != 0;
        out->ammoKind = a.m_iAmmoKind;
        return true;
    }
    return false;
}
bool ActorTablePlayerPlacement(float position[3], float facing[3]) {
    CActorManager* m = GetActorManager();
    for (int k = 0; m && k < CActorManager::kActorCount; ++k) {
        const CActor* at = m->LiveActorAt(k);
        if (!at) continue;
        const CActor& a = *at;
        if (std::strcmp(a.m_szName, "Marra") != 0) continue;
        const float p[3] = {a.m_vPosition.x, a.m_vPosition.y, a.m_vPosition.z}, f[3] = {a.m_vFacing.x, a.m_vFacing.y, a.m_vFacing.z};
        for (int i = 0; i < 3; ++i) position[i] = p[i], facing[i] = f[i];
        return true;
    }
    return false;
}

}  // namespace

bool ReadMapDoorRecord(ZWMap* map, int edge, ScriptDoorRecord* out) {
    const ZWEdgeDesc* d = map && edge >= 0 && edge < map->GetEdgeCount() ? map->GetEdgeDesc(map->GetEdge(edge)) : nullptr;
    if (!d) return false;
    *out = {int32_t(d->kind), d->flags, int32_t(d->state), int32_t(d->accessLevel), 0};
    return true;
}

float MapDoorWaterPercent(ZWMap* map, int edge) {
    const ZWEdge* e = map && edge >= 0 && edge < map->GetEdgeCount() ? map->GetEdge(edge) : nullptr;
    const ZWRect* r = e ? e->rect : nullptr;
    if (!r || map->GetRectRegion(e->rectIndex) < 0) return 0.0f;
    const float bottom = e->GetBottom(), span = bottom - e->GetTop();  // z grows downwards
    Vec3 start = MakeVec3(0.0f, 0.0f, 0.0f), end = start;
    if (!(span > 0.0f) || !e->GetCorner(start, 2) || !e->GetCorner(end, 3)) return 0.0f;
    Vec3 at = MakeVec3((start.x + end.x) * 0.5f, (start.y + end.y) * 0.5f, bottom);
    const float dx = (r->x1 + r->x2) * 0.5f - at.x, dy = (r->y1 + r->y2) * 0.5f - at.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d > 1.0f) at.x += dx / d, at.y += dy / d;
    const float surface = QueryWaterSurfaceHeight(*map, at);  // an upward height: the surface lies at z -surface
    if (!(surface > kNoWaterSurface)) return 0.0f;
    return (bottom + surface) / span * 100.0f;
}

int PlayerZeptSecurityLevel() {
    ScriptPlayerRecord p{};
    if (g_ScriptGameOwners.player.record && g_ScriptGameOwners.player.record(&p)) return p.zeptSecurityLevel;
    return int(g_ZWPlayerAccessLevel);
}

void RunGameScriptFunction(int row, ScriptValueBlock& args, ScriptValueBlock& results) {
    if (row < 1 || row > kGameScriptFunctionCount) return;
    if (GameFuncImpl impl = s_ownerImpls[row]) return impl(args, results);
    if (GameFuncImpl impl = OwnImpl(row)) return impl(args, results);
    LeastForm(row, results);
}

int FindGameScriptFunctionRow(const char* name) {
    if (!name) return 0;
    for (int i = 0; i < kGameScriptFunctionCount; ++i)
        if (std::strcmp(kGameScriptFunctionRows[i].name, name) == 0) return i + 1;
    return 0;
}

int SetGameScriptFunctionOwner(const char* name, GameFuncImpl impl) {
    const int row = FindGameScriptFunctionRow(name);
    if (row) s_ownerImpls[row] = impl;
    return row ? 1 : 0;
}

void RegisterGameScriptFunctions() {
    for (int i = 0; i < kGameScriptFunctionCount; ++i) {
        const GameScriptFunctionRow& row = kGameScriptFunctionRows[i];
        if (FindGameFunc(row.name)) continue;  // already held: each row once
        LuaManager::RegisterGlobalGameFunc(row.name, kRowThunks[i], row.signature, kRowImpls[i]);
    }
    if (!FindGameFunc("ScriptSendBehaviourEvent"))
        LuaManager::RegisterGlobalGameFunc("ScriptSendBehaviourEvent", &GameFuncThunkOf<ScriptSendBehaviourEvent>, "s v",
                                     ScriptSendBehaviourEvent);
    if (!FindGameFunc("script_GetControlCount"))
        LuaManager::RegisterGlobalGameFunc("script_GetControlCount", &GameFuncThunkOf<GetControlCount>, "v i",
                                           GetControlCount);
    if (!FindGameFunc("script_GetControlText"))
        LuaManager::RegisterGlobalGameFunc("script_GetControlText", &GameFuncThunkOf<GetControlText>, "ii s",
                                           GetControlText);
    if (!FindFlashFunc("gotoAndPlay")) LuaManager::RegisterFlashFunc("gotoAndPlay", "s");
    if (!FindFlashFunc("SetFear")) LuaManager::RegisterFlashFunc("SetFear", "f");
}

void InstallGameScriptFunctions() {
    g_ScriptServices.registerGlobalGameFuncs = RegisterGameScriptFunctions;
    g_ScriptServices.flashCall = FlashCall;
    if (!g_ScriptGameOwners.player.actor) g_ScriptGameOwners.player.actor = ActorTablePlayer;
    if (!g_ScriptGameOwners.player.placement) g_ScriptGameOwners.player.placement = ActorTablePlayerPlacement;
    if (!g_ScriptGameOwners.doors.record)
        g_ScriptGameOwners.doors.record = [](int edge, ScriptDoorRecord* out) {
            return ReadMapDoorRecord(GetLiveMap(), edge, out);
        };
    if (!g_ScriptGameOwners.doors.waterPercent)
        g_ScriptGameOwners.doors.waterPercent = [](int edge) { return MapDoorWaterPercent(GetLiveMap(), edge); };
}

void QueueHudCall(const char* targetPath, const char* function, const char* argumentTypes,
                  const ScriptValueBlock* arguments) {
    if (g_ScriptGameOwners.movies.queue)
        g_ScriptGameOwners.movies.queue("flash\\hud_fullscreen", targetPath, function, argumentTypes, arguments);
}

int FlashCall(lua_State* L) {
    if (lua_gettop(L) < 3) return 0;
    for (int i = 1; i <= 3; ++i)
        if (!lua_isstring(L, i)) return 0;  // a number is a string to Lua as well
    const char* key = lua_tostring(L, 1);
    const char* movie = nullptr;
    if (std::strcmp(key, "HUD") == 0) movie = "flash\\hud_fullscreen";
    else if (std::strcmp(key, "Inventory") == 0) movie = "flash\\zept";
    if (!movie || !g_ScriptGameOwners.movies.call) return 0;
    const char* path = lua_tostring(L, 2);
    const char* function = lua_tostring(L, 3);
    const FlashFuncRegistryEntry* entry = FindFlashFunc(function);
    const char* letters = entry && entry->signature ? entry->signature : "";
    // The block holds at most eight values and 1024 bytes: a longer text is cut and a value past them
    // refused, each with its message, never written past the block.
    ScriptValueBlock arguments;
    arguments.Clear();
    ConvertScriptArgs(L, arguments, letters, function, 4);
    ScriptValueBlock results;
    results.Clear();
    char resultTypes[kScriptValueMax + 1] = {};
    if (!g_ScriptGameOwners.movies.call(movie, path, function, letters, &arguments, resultTypes,
                                        int(sizeof resultTypes), &results))
        return 0;
    resultTypes[kScriptValueMax] = 0;
    return PushScriptValues(L, results, resultTypes);
}

int GetInventoryAttributeCode(const char* name) {
    static const char* const kNames[] = {
        "type", "width", "height", "rotation", "xpos", "ypos", "combines", "isBreakable", "isEquipable",
        "isUseable", "isDropable", "nStacked", "isContainer", "nComponents", "isComponent", "isModifiable",
        "description", "iconSmall", "iconLarge", "modifyType", "isAmmo", "isWeapon", "isStory", "isInventory",
        "isBreathMask", "isAirCapsule", "ammoType", "weaponType", "storyItemIndex", "ammoAmount", "storyItemType",
        "numLootables", "numLootablesAtIndex"};
    if (!name) return 0;
    for (int i = 0; i < int(sizeof kNames / sizeof *kNames); ++i)
        if (std::strcmp(kNames[i], name) == 0) return i + 1;
    return 0;
}

int GetModifyAttributeCode(const char* name) {
    static const char* const kNames[] = {"label", "units", "rangeMin", "rangeMax", "step", "value", "listVal",
                                         "listNum", "listItem"};
    if (!name) return 0;
    for (int i = 0; i < int(sizeof kNames / sizeof *kNames); ++i)
        if (std::strcmp(kNames[i], name) == 0) return i + 1;
    return 0;
}

void GameFunctionNothing(ScriptValueBlock&, ScriptValueBlock&) {}
void GameFunctionFalse(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }
void GameFunctionTrue(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(1); }
void GameFunctionZero(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }
void GameFunctionMinusOne(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(-1); }
void GameFunctionZeroFloat(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(0.0f); }
