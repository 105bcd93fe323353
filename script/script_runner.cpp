#include "script/script_runner.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include <lua.h>

#include "app/core/byte_io.h"
#include "app/core/engine_heap.h"
#include "render/batch/batch_lists.h"
#include "render/scene/bitmap_font.h"
#include "script/lua_manager.h"
#include "script/script_object.h"
#include "world/map.h"

ScriptRunner g_ScriptRunner = {{}, nullptr, nullptr, 0.0f, 0, -1, -1, -1, 0, 0};

namespace {

constexpr float kTickSeconds = 0.033333335f;

bool SameName(const char* field, size_t fieldSize, const char* name) {
    size_t n = std::strlen(name);
    return ZWNameLen(field, fieldSize) == n && std::memcmp(field, name, n) == 0;
}

// A script named like one of its region's triggers or splines is not a level script.
bool NamedLikeRegionObject(ZWMap* map, int region, const char* name) {
    for (int i = 0; i < map->GetAreaTriggerCount(region); ++i)
        if (const AreaTrigger* t = map->GetAreaTrigger(region, i))
            if (SameName(t->name, sizeof t->name, name)) return true;
    const ZWRegion* r = map->GetRegion(region);
    if (!r) return false;
    for (int i = 0; i < r->splines.Count(); ++i) {
        const int32_t* index = r->splines.At(i);
        const ZWSpline* s = index ? map->m_splines.At(map->GetCurrentArea(), *index) : nullptr;
        if (s && SameName(s->name, sizeof s->name, name)) return true;
    }
    return false;
}

void UpdateRegionScript(ScriptRunner& runner, ZWScriptRecord* record, int region, float dt) {
    if (!runner.enabled) return;
    LuaThread& t = MasterThread();
    runner.currentScript = record;
    SetScriptRunTime(*record, ScriptRunTime(*record) + dt);
    if (region == runner.enteredRegion) t.CallScriptFunc(region, record->name, "OnRegionEnter");
    if (region == runner.exitedRegion) t.CallScriptFunc(region, record->name, "OnRegionExit");
    t.UpdateScript(record->name, region, dt);
    runner.currentScript = nullptr;
}

// The scripts of one region (or of the map-wide region -1); whether something was loaded.
int UpdateScriptsOfRegion(ScriptRunner& runner, int reload, int region, float dt) {
    LuaThread& t = MasterThread();
    if (region < -1 || !t.CreateRegionTable(region, false)) return 0;
    lua_pop(t.state, 1);
    t.RestoreGlobals();
    if (reload) ScriptRunner::UnloadRegionScripts(runner, region);
    bool mapWide = region == kZWRegionMapWide;
    int changed = 0;
    for (int i = 0; i < GetScriptRecordCount(runner.map); ++i) {
        ZWScriptRecord* record = GetScriptRecord(runner.map, i);
        if (!record || ScriptRecordRegion(runner.map, *record) != region) continue;
        if (ScriptFlags(*record) & kScriptFailed) continue;
        if (!(ScriptFlags(*record) & kScriptLoaded)) {
            int loaded = ScriptRunner::LoadScriptRecord(runner, region, record);
            if (loaded || !mapWide) changed = 1;
        }
        if (ScriptFlags(*record) & kScriptFailed) continue;
        if (!mapWide) {
            UpdateRegionScript(runner, record, region, dt);
        } else if (runner.enabled) {
            runner.currentScript = record;
            SetScriptRunTime(*record, ScriptRunTime(*record) + dt);
            t.UpdateScript(record->name, region, dt);
            runner.currentScript = nullptr;
        }
    }
    return changed;
}

struct UpdateCall {
    ScriptRunner* runner;
    float ticks;
    int regionCount;
    const int32_t* regions;
    int reload;
    int changed;
};

int UpdateBody(lua_State*, void* user) {
    UpdateCall& c = *static_cast<UpdateCall*>(user);
    ScriptRunner& runner = *c.runner;
    if (c.reload) RegisterGlobalScriptObjects();
    if (c.regionCount <= 0 || !c.regions || c.regions[0] < 0) return 0;
    if (c.regions[0] == runner.currentRegion) {
        runner.exitedRegion = runner.enteredRegion = -1;
    } else {
        runner.exitedRegion = runner.currentRegion;
        runner.currentRegion = runner.enteredRegion = c.regions[0];
    }
    float dt = c.ticks * kTickSeconds;
    c.changed = UpdateScriptsOfRegion(runner, c.reload, kZWRegionMapWide, dt);
    int n = c.regionCount < kScriptRegionListMax ? c.regionCount : kScriptRegionListMax;
    for (int i = 0; i < n; ++i) c.changed |= UpdateScriptsOfRegion(runner, c.reload, c.regions[i], dt);
    ScriptRunner::RunDueDelayedCalls(runner);
    return 0;
}

void UnloadRegionScriptsNow(ScriptRunner& runner, int region) {
    for (int i = 0; i < GetScriptRecordCount(runner.map); ++i) {
        ZWScriptRecord* record = GetScriptRecord(runner.map, i);
        if (record && ScriptRecordRegion(runner.map, *record) == region) ScriptRunner::UnloadScript(runner, record, region);
    }
    LuaThread& t = MasterThread();
    if (t.ResetRegionTable(region)) t.RestoreGlobals();
}

int UnloadAllBody(lua_State* L, void* user) {
    ScriptRunner& runner = *static_cast<ScriptRunner*>(user);
    std::vector<int> regions;
    MasterThread().RestoreGlobals();
    lua_getfield(L, LUA_REGISTRYINDEX, "MasterGlobals");
    lua_getfield(L, -1, "Qen_RegionList");
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TNUMBER) regions.push_back(int(lua_tonumber(L, -1)) - 1);
        }
    }
    lua_settop(L, 0);
    for (int region : regions) UnloadRegionScriptsNow(runner, region);
    ScriptLogClear();
    return 0;
}

struct RunOnceCall {
    ScriptRunner* runner;
    ZWScriptRecord* record;
    int region;
    int loaded;
};

int RunOnceBody(lua_State* L, void* user) {
    RunOnceCall& c = *static_cast<RunOnceCall*>(user);
    LuaThread& t = MasterThread();
    if (!t.CreateRegionTable(c.region, false)) return 0;
    lua_pop(L, 1);
    t.RestoreGlobals();
    c.loaded = ScriptRunner::LoadScriptRecord(*c.runner, c.region, c.record);
    if (c.loaded) ScriptRunner::UnloadScript(*c.runner, c.record, c.region);
    return 0;
}

}  // namespace

// --- Script records -------------------------------------------------------------------------------

int ScriptRecordRegion(ZWMap* map, const ZWScriptRecord& record) {
    if (!map) return kZWRegionMapWide;
    const ZWRect* rect = map->GetRect(map->FindIndexByUid(kUidRect, record.value));
    return rect ? rect->region : kZWRegionMapWide;
}

float ScriptRunTime(const ZWScriptRecord& record) {
    float seconds;
    std::memcpy(&seconds, &record.runtime[0], 4);
    // The map's link resolution leaves the script's region in this word (-1, a NaN, for a map-wide
    // script) until the runner's clock first writes it: such a clock reads 0.
    return std::isfinite(seconds) ? seconds : 0.0f;
}

void SetScriptRunTime(ZWScriptRecord& record, float seconds) { std::memcpy(&record.runtime[0], &seconds, 4); }

uint32_t ScriptFlags(const ZWScriptRecord& record) { return record.runtime[1]; }

void SetScriptFlags(ZWScriptRecord& record, uint32_t flags) { record.runtime[1] = flags; }

ZWScriptRecord* GetScriptRecord(ZWMap* map, int i) {
    ZWAreaHeader* h = map ? map->CurrentHeader() : nullptr;
    return h ? h->scriptRecords.At(i) : nullptr;
}

int GetScriptRecordIndex(ZWMap* map, const ZWScriptRecord* record) {
    for (int i = 0; record && i < GetScriptRecordCount(map); ++i)
        if (GetScriptRecord(map, i) == record) return i;
    return -1;
}

int GetScriptRecordCount(ZWMap* map) {
    ZWAreaHeader* h = map ? map->CurrentHeader() : nullptr;
    return h && h->scriptRecords.At(0) ? h->scriptRecords.Count() : 0;
}

ZWScriptRecord* FindScriptRecordByName(ZWMap* map, const char* name) {
    for (int i = 0; name && i < GetScriptRecordCount(map); ++i) {
        ZWScriptRecord* r = GetScriptRecord(map, i);
        if (r->name && !std::strcmp(r->name, name)) return r;
    }
    return nullptr;
}

int CountFlaggedTriggers(ZWMap* map) {
    if (!map) return 0;
    int area = map->GetCurrentArea(), n = 0;
    for (int i = 0; area >= 0 && area < kZWMaxAreas && i < map->m_triggers.count[area]; ++i)
        if (const AreaTrigger* t = map->m_triggers.At(area, i)) n += (t->flags & kTriggerCheckpoint) ? 1 : 0;
    return n;
}

int CurrentScriptRegion() {
    const ZWScriptRecord* r = g_ScriptRunner.currentScript;
    return r ? ScriptRecordRegion(g_ScriptRunner.map, *r) : -1;
}

const char* CurrentScriptName() {
    const ZWScriptRecord* r = g_ScriptRunner.currentScript;
    return r && r->name ? r->name : "";
}

void ResetScriptRunner(ScriptRunner& runner, ZWMap* map) {
    std::memset(&runner, 0, sizeof runner);
    runner.map = map;
    runner.currentRegion = runner.exitedRegion = runner.enteredRegion = -1;
}

// --- The runner -------------------------------------------------------------------------------------

void ScriptRunner::Update(ScriptRunner& runner, float ticks, int regionCount, const int32_t* regions, int reload) {
    if (!runner.enabled) {
        runner.updateTime = 0.0f;
        return;
    }
    if (!LuaManager::IsRunning() && !LuaManager::Init()) return;
    auto start = std::chrono::steady_clock::now();
    UpdateCall call = {&runner, ticks, regionCount, regions, reload, 0};
    RunProtected(UpdateBody, &call);
    runner.currentScript = nullptr;  // also after an error that cut the update short
    if (call.changed) LuaManager::CollectAllGarbage();
    runner.updateTime = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}

void ScriptRunner::SetEnabled(ScriptRunner& runner, int on) {
    if ((on != 0) == (runner.enabled != 0)) return;
    if (on) {
        LuaManager::Init();
    } else {
        UnloadAllScripts(runner);
        LuaManager::Shutdown();
    }
    runner.enabled = on ? 1u : 0u;
}

int ScriptRunner::LoadScriptRecord(ScriptRunner& runner, int region, ZWScriptRecord* record) {
    if (!runner.enabled || !record) return 0;
    if (!record->text || !*record->text) {
        SetScriptFlags(*record, ScriptFlags(*record) | kScriptFailed);
        return 0;
    }
    ZWScriptRecord* previous = runner.currentScript;
    runner.currentScript = record;
    const char* name = record->name ? record->name : "";
    if (region >= 0 && runner.map && NamedLikeRegionObject(runner.map, region, name)) {
        SetScriptFlags(*record, ScriptFlags(*record) | kScriptFailed);
        runner.currentScript = previous;
        return 0;
    }
    LuaThread& t = MasterThread();
    int result = 0;
    if (t.LoadScript(region, name, record->text, record)) {
        SetScriptFlags(*record, ScriptFlags(*record) | kScriptLoaded);
        result = 1;
    } else {
        ScriptLog(3, "Script %s had errors, disabling it", name);
        SetScriptFlags(*record, ScriptFlags(*record) | kScriptFailed);
    }
    if (!(ScriptFlags(*record) & kScriptFailed)) t.CallScriptFunc(region, name, "OnScriptLoad");
    runner.currentScript = previous;
    return result;
}

void ScriptRunner::UnloadScript(ScriptRunner& runner, ZWScriptRecord* record, int region) {
    if (!runner.enabled || !record) return;
    runner.currentScript = record;
    MasterThread().CallScriptFunc(region, record->name, "OnScriptUnload");
    runner.currentScript = nullptr;
    SetScriptFlags(*record, 0);
    SetScriptRunTime(*record, 0.0f);
}

void ScriptRunner::UnloadRegionScripts(ScriptRunner& runner, int region) { UnloadRegionScriptsNow(runner, region); }

void ScriptRunner::UnloadAllScripts(ScriptRunner& runner) {
    if (!runner.enabled) return;
    if (RunProtected(UnloadAllBody, &runner) != 0) ScriptLogClear();
}

int ScriptRunner::RunScriptOnce(ScriptRunner& runner, ZWScriptRecord* record, int region) {
    RunOnceCall call = {&runner, record, region, 0};
    if (!runner.enabled || !record || !LuaManager::IsRunning()) return 0;
    RunProtected(RunOnceBody, &call);
    runner.currentScript = nullptr;
    return call.loaded;
}

int ScriptRunner::AddDelayedCall(ScriptRunner& runner, int scriptIndex, const char* functionName, float delay,
                                 int relative) {
    if (runner.delayedCallCount >= kScriptDelayedCalls || runner.delayedCallCount < 0) return 0;
    ZWScriptRecord* record = GetScriptRecord(runner.map, scriptIndex);
    if (!record || !functionName || !*functionName || std::strlen(functionName) >= size_t(kScriptDelayedNameSize))
        return 0;
    if (!(delay > 0.0f)) delay = 0.0f;
    ScriptDelayedCall& c = runner.delayedCalls[runner.delayedCallCount++];
    CopyNameBounded(functionName, c.functionName, kScriptDelayedNameSize);
    c.scriptIndex = scriptIndex;
    c.dueTime = relative ? ScriptRunTime(*record) + delay : delay;
    return 1;
}

void ScriptRunner::RemoveDelayedCall(ScriptRunner& runner, int i) {
    if (i < 0 || i >= runner.delayedCallCount) return;
    std::memmove(&runner.delayedCalls[i], &runner.delayedCalls[i + 1],
                 sizeof(ScriptDelayedCall) * size_t(runner.delayedCallCount - i - 1));
    --runner.delayedCallCount;
}

void ScriptRunner::RemoveDelayedCallsOfScript(ScriptRunner& runner, int scriptIndex) {
    for (int i = runner.delayedCallCount - 1; i >= 0; --i)
        if (runner.delayedCalls[i].scriptIndex == scriptIndex) RemoveDelayedCall(runner, i);
}

void ScriptRunner::RunDueDelayedCalls(ScriptRunner& runner) {
    // One look at each call held when the pass starts: a call that a call asks for (a callback
    // re-arming itself with no delay) waits for the next pass instead of running in this one forever.
    int i = 0, left = runner.delayedCallCount;
    while (left-- > 0 && i < runner.delayedCallCount) {
        ScriptDelayedCall call = runner.delayedCalls[i];
        ZWScriptRecord* record = GetScriptRecord(runner.map, call.scriptIndex);
        // A call whose script has gone is dropped; one not yet due waits.
        if (record && ScriptRunTime(*record) < call.dueTime) {
            ++i;
            continue;
        }
        RemoveDelayedCall(runner, i);
        if (record)
            MasterThread().RunScriptFunction(record->name, ScriptRecordRegion(runner.map, *record), call.functionName);
    }
}

// --- Checkpoints ----------------------------------------------------------------------------------

int ScriptRunner::SaveCheckpoint(ScriptRunner& runner, uint8_t** outBlock, uint32_t* outSize) {
    if (!outBlock || !outSize) return 0;
    int scripts = GetScriptRecordCount(runner.map), triggers = CountFlaggedTriggers(runner.map);
    uint32_t size = 12u * uint32_t(scripts) + 8u * uint32_t(triggers) + 8u;
    uint8_t* block = static_cast<uint8_t*>(EngineHeapAlloc(size));
    if (!block) return 0;
    uint8_t* at = block;
    auto put = [&at](uint32_t v) {
        StoreLE32(at, v);
        at += 4;
    };
    put(uint32_t(scripts));
    put(uint32_t(triggers));
    for (int i = 0; i < scripts; ++i) {
        const ZWScriptRecord* r = GetScriptRecord(runner.map, i);
        put(r->key);
        put(ScriptFlags(*r));
        put(r->runtime[0]);
    }
    int area = runner.map ? runner.map->GetCurrentArea() : -1;
    for (int i = 0; triggers > 0 && i < runner.map->m_triggers.count[area]; ++i) {
        const AreaTrigger* t = runner.map->m_triggers.At(area, i);
        if (!t || !(t->flags & kTriggerCheckpoint)) continue;
        put(t->uid);
        put((t->flags & kTriggerCheckpointSaved) ? 1u : 0u);
    }
    *outBlock = block;
    *outSize = size;
    return 1;
}

int ScriptRunner::CheckCheckpoint(const uint8_t* block, uint32_t size) {
    if (!block || size < 8) return 0;
    ByteReader r(block, size);
    int32_t scripts = 0, triggers = 0;
    r.I32(scripts);
    r.I32(triggers);
    if (scripts < 0 || triggers < 0) return 0;
    return 12u * uint64_t(scripts) + 8u * uint64_t(triggers) + 8u == size ? 1 : 0;
}

int ScriptRunner::LoadCheckpoint(const uint8_t* block, ScriptRunner& runner, uint32_t size) {
    if (!CheckCheckpoint(block, size)) return 0;
    ByteReader r(block, size);
    int32_t scripts = 0, triggers = 0;
    r.I32(scripts);
    r.I32(triggers);
    ZWMap* map = runner.map;
    for (int32_t i = 0; i < scripts; ++i) {
        uint32_t uid = 0, flags = 0, runTime = 0;
        r.U32(uid), r.U32(flags), r.U32(runTime);
        if (!map || uid == 0 || uid == 0xFFFFFFFFu) continue;
        ZWScriptRecord* record = GetScriptRecord(map, map->FindIndexByUid(kUidScriptRecord, uid));
        if (!record) continue;
        record->runtime[0] = runTime;
        SetScriptFlags(*record, flags & ~kScriptLoaded);
    }
    for (int32_t i = 0; i < triggers; ++i) {
        uint32_t uid = 0, state = 0;
        r.U32(uid), r.U32(state);
        if (!map) continue;
        int index = map->FindIndexByUid(kUidTrigger, uid);
        AreaTrigger* t = map->m_triggers.At(map->GetCurrentArea(), index);
        if (!t) continue;
        t->flags = state ? t->flags | kTriggerCheckpointSaved : t->flags & ~kTriggerCheckpointSaved;
    }
    return 1;
}

// --- Message list drawing -----------------------------------------------------------------------

std::vector<ScriptTextCommand> ScriptLogTextCommands(int messageLevel, int lineHeight) {
    static const uint32_t kLevelColours[4] = {0xFFFF4040u, 0xFFFFFF40u, 0xFF40FF40u, 0xFF4040FFu};
    std::vector<ScriptTextCommand> out;
    const int halfLine = lineHeight / 2;
    ScriptTextCommand c = {"Lua Messages", 32.0f, 80.0f, 128, 128, 0x38u, 0xFFFFFFFFu};
    out.push_back(c);
    float y = 80.0f + float(halfLine);
    uint32_t colour = 0xFFFFFFFFu;
    const ScriptLogList& log = GetScriptLog();
    for (int i = 0; i < log.count && i < kScriptLogEntries; ++i) {
        const ScriptLogEntry& e = log.entries[i];
        if (e.level >= 0 && e.level <= 3) colour = kLevelColours[e.level];
        if (e.level > messageLevel) continue;
        c.text = e.text;
        c.x = 33.0f, c.y = y + 1.0f, c.colour = 0xC0000000u;
        out.push_back(c);
        c.x = 32.0f, c.y = y, c.colour = colour;
        out.push_back(c);
        y += float(halfLine);
    }
    return out;
}

// The list lies over the world as the statistics line does: the world's batch lists go first, else the list's
// quads would hold the world out of their cells through the depth they write.
void ScriptRunner::DrawLog(const ScriptRunner& runner) {
    if (!runner.enabled || runner.messageLevel < 0) return;
    const BitmapFont* font = GetBitmapFont(1);
    const std::vector<ScriptTextCommand> texts = ScriptLogTextCommands(runner.messageLevel, font ? font->nominalHeight : 0);
    RenderSubmittedBatchLists();
    for (const ScriptTextCommand& t : texts) {
        TextCommand c;
        c.string = t.text;
        c.x = t.x;
        c.y = t.y;
        c.size = t.sizeX;
        c.verticalSize = t.sizeY;
        c.flags = t.flags;
        c.colour = t.colour;
        DrawDebugText(c);
    }
}
