// Feeds arbitrary bytes to the scripting core. The first byte picks the reader: 0 script text
// loaded and run as a region script, 1 a call of a registered game function with argument values
// made from the bytes, 2 the scripts' checkpoint section, 3 UTF-8 text (each by the byte modulo 4);
// 0x80 to 0x8F a call of a class function by its registry name (the placed objects, content items,
// the game's services, cameras, effects, movies, the inventory, the player's device screen), most
// often one that builds a file path from script text, against a map holding every kind of placed
// record and a sound system that checks the paths it is handed; the rest is the input.
// Every case must end (the limits of a call hold: instructions over all its coroutines, memory,
// time) without a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <lua.h>

#include "app/core/engine_heap.h"
#include "script/classes/binding_accessors.h"
#include "script/lua_manager.h"
#include "script/script_object.h"
#include "script/script_runner.h"
#include "script/script_sound.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"

namespace {

// A map whose area 0 holds two scripts and two checkpoint triggers.
ZWMap* MakeMap() {
    ZWMap* map = new ZWMap;
    map->SelectArea(0);
    map->SetRegionCount(1);
    int r = map->AddRect();
    map->GetRect(r)->uid = 100;
    map->GetRect(r)->region = 0;
    UidTableAdd(kUidRect, 100, r);
    for (uint32_t i = 0; i < 2; ++i) {
        ZWScriptRecord s = {};
        s.key = 500 + i;
        s.value = 100;
        s.name = static_cast<char*>(EngineHeapAlloc(8));
        s.text = static_cast<char*>(EngineHeapAlloc(8));
        std::memcpy(s.name, i ? "B" : "A", 2);
        std::memcpy(s.text, "x = 1", 6);
        UidTableAdd(kUidScriptRecord, s.key, map->CurrentHeader()->scriptRecords.PushBack(s));
    }
    map->m_triggers.count[0] = 2;
    map->m_triggers.GrowToCount(0, 4);
    for (int i = 0; i < 2; ++i) {
        map->m_triggers.At(0, i)->uid = 900 + uint32_t(i);
        map->m_triggers.At(0, i)->flags = 2;
        UidTableAdd(kUidTrigger, 900 + uint32_t(i), i);
    }
    // One record of every placed kind, and a door on edge 1.
    auto one = [](auto& column) {
        column.count[0] = 2;
        column.GrowToCount(0, 4);
        for (int i = 0; i < 2; ++i) std::memset(static_cast<void*>(column.At(0, i)), 0, sizeof *column.At(0, i));
    };
    one(map->m_lights), one(map->m_sounds), one(map->m_waterSources), one(map->m_particleSystems),
        one(map->m_splines), one(map->m_beziers);
    std::memset(map->m_triggers.At(0, 1)->name, 'T', sizeof map->m_triggers.At(0, 1)->name);
    std::memset(map->m_splines.At(0, 0)->name, 'S', sizeof map->m_splines.At(0, 0)->name);
    static Vec4 points[3] = {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 3, 0, 0}};
    map->m_beziers.At(0, 0)->points = points;
    map->m_beziers.At(0, 0)->pointCount = 3;
    map->m_sounds.At(0, 0)->word = 7;  // a live voice
    map->m_particleSystems.At(0, 0)->systemSlot = 1;
    for (int e = 0; e < 2; ++e) map->GetEdge(map->AddEdge())->doorRecord = -1;
    ZWEdgeDesc door = {};
    door.leafCount = 6;
    door.edge = 1;
    door.region = -1;
    map->GetEdge(1)->doorRecord = map->m_edgeDescs.PushBack(door);
    ZWDirtSetting dirt = {};
    std::memcpy(&dirt.words[1], "Rust", 5);
    map->m_dirtSettings.PushBack(dirt);
    std::memset(&dirt.words[1], 'X', 16);
    map->m_dirtSettings.PushBack(dirt);
    return map;
}

// A path handed to the sound system stays inside its folder and within its field.
void CheckPath(const char* path) {
    if (!path || std::strlen(path) >= 128 || std::strstr(path, "..") ||
        (std::strncmp(path, "sfx\\streams\\", 12) && std::strncmp(path, "sfx\\music\\", 10)))
        __builtin_trap();
}

void InstallSoundStandIn() {
    ScriptSoundSystemTable& t = g_ScriptSoundSystem;
    t = {};
    t.playCue2D = [](uint32_t cue, int, float) { return cue + 1; };
    t.getSound2DVolume = [](uint32_t) { return 1.0f; };
    t.playScriptSound3D = [](uint32_t cue, int, float, const ScriptVoice3DParams&) { return int(cue % 67) - 2; };
    t.getScriptSound3D = [](int slot, ScriptVoice3DParams& out) {
        if (slot < 0 || slot >= kScriptSound3DSlots) __builtin_trap();
        out = {};
        return 1;
    };
    t.updateScriptSound3D = [](int slot, const ScriptVoice3DParams&) {
        if (slot < 0 || slot >= kScriptSound3DSlots) __builtin_trap();
    };
    t.getScriptSoundVolume = [](int) { return -1.0f; };
    t.getVoice3DParams = [](uint32_t, ScriptVoice3DParams& out) {
        out = {};
        return 1;
    };
    t.playScriptVoiceStream = [](const char* path, int, const ScriptSound3DParams*) {
        CheckPath(path);
        return 3;
    };
    t.playMusic = [](const char* path, const ScriptSound3DParams*, int, int, int, float, int) {
        CheckPath(path);
        return 9u;
    };
    t.getCategoryVolume = [](int) { return 0.5f; };
}

ZWMap* FuzzMap() {
    static ZWMap* map = MakeMap();
    return map;
}

struct Input {
    const uint8_t* at;
    size_t left;
    uint8_t Byte() { return left ? (--left, *at++) : 0; }
    // Little-endian, byte by byte (the operands of | have no order).
    uint32_t Word() {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= uint32_t(Byte()) << (8 * i);
        return u;
    }
    float Float() {
        uint32_t u = Word();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
};

// One Lua value made from the input.
void PushValue(lua_State* L, Input& in) {
    switch (in.Byte() % 11) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, in.Byte() & 1); break;
    case 2: lua_pushnumber(L, in.Float()); break;
    case 3: {
        size_t n = in.Byte() % 64;
        n = n < in.left ? n : in.left;
        lua_pushlstring(L, reinterpret_cast<const char*>(in.at), n);
        in.at += n, in.left -= n;
        break;
    }
    case 4:
        lua_createtable(L, 3, 0);
        for (int k = 1; k <= 3; ++k) {
            lua_pushnumber(L, in.Float());
            lua_rawseti(L, -2, k);
        }
        break;
    // Handles and addresses take the four bytes as they are: a float of them may lie outside any integer.
    case 5: lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(in.Word()))); break;
    case 6: lua_newuserdata(L, in.Byte() % 8); break;
    case 7: PushScriptObject(L, in.Byte() % 17, in.Word()); break;
    case 8: lua_newthread(L); break;
    case 9: lua_pushvalue(L, LUA_GLOBALSINDEX); break;
    default: PushScriptVector(L, Vec4{in.Float(), in.Float(), in.Float(), 0}); break;
    }
}

struct Call {
    Input in;
};

int CallGameFunction(lua_State* L, void* user) {
    Input& in = static_cast<Call*>(user)->in;
    int count = g_LuaManager.gameFuncCount;
    if (count <= 0) return 0;
    const GameFuncRegistryEntry& e = g_LuaManager.gameFuncRegistry[in.Byte() % count];
    lua_pushcfunction(L, ScriptErrorHandler);
    lua_pushcfunction(L, e.thunk);
    int args = in.Byte() % 12;
    for (int i = 0; i < args; ++i) PushValue(L, in);
    MasterThread().PCall(args, LUA_MULTRET, 1);
    return 0;
}

// Class functions by registry name; those that build paths from script text come up most often.
const char* const kClassFunctions[] = {
    "Stream_PlayVoice2D", "Stream_PlayVoice3D", "Stream_OverrideMusic", "Stream_PlayVoice2D", "Stream_PlayVoice3D",
    "Stream_OverrideMusic", "Stream_PlayVoice2D", "Stream_OverrideMusic", "Light_SetDirection", "Light_GetAll",
    "Light_SetDistanceFalloff", "Light_ToString", "AreaTrigger_SetContextMsg", "AreaTrigger_ToString",
    "AreaTrigger_SetAsCheckpoint", "PSys_TriggerBurst", "PSys_ToggleStream", "PSys_SetPosition",
    "SourceSink_SetRadius", "Spline_GetPoint", "Spline_ToString", "Curve_GetTFromTime", "Curve_GetTValue",
    "Script_Load", "Script_SetScriptVar", "Script_GetScriptVar", "Script_GetRegionVar", "Script_SetCallback",
    "Sound_Play2D", "Sound_Play3D", "Sound_SetPosition", "Sound_SetFalloff", "Sound_ToString", "Door_SetTarget",
    "Door_SetTraversal", "Door_SetLocked", "Door_ToString", "DirtMap_BlendMaps", "DirtMap_SetCombineScale",
    "DirtMap_GetBaseColour", "Stream_UpdateVoiceStream3D", "Stream_UpdateVoice3D", "Stream_AdjustMusicExcitement",
    // The game-wide classes; the functions that build paths from script text come up most often.
    "Game_PlayFMV", "Game_PreloadFlashMovie", "Game_LoadFlashMovie", "Game_PlayFMV", "Game_PreloadFlashMovie",
    "Game_LoadFlashMovie", "Game_PlayFMV", "Game_LoadFlashMovie", "Game_SetSequenceName", "Game_StartMap",
    "Game_ShowContextMessage", "Game_GetContextMessage", "Game_MissionFailed", "Game_SequenceSeekToAndStart",
    "Game_SequenceStop", "Game_GetRegionWaterHeight", "Game_ToggleWaterPower", "Game_GetFlashMovie",
    "Game_IsButtonPressed", "Game_AnalogButton", "Game_ExecuteStateBlock", "Content_SetPosition",
    "Content_SetOrientation", "Content_SetEmissiveColour", "Content_SetMass", "Content_ApplyPointImpulse",
    "Content_StoreComponent", "Content_GetAll", "Content_ToString", "Content_SetDynamic", "Content_PlayAnim",
    "Camera_SetFOV", "Camera_SetAt", "Camera_GetDirection", "Camera_SetCurrent", "Camera_GC", "Camera_ToString",
    "FX_SetBlur", "FX_SetDrownBlendRGB", "FX_ShakeShip", "FX_SetFOV", "FlashMovie_Pause", "FlashMovie_Play",
    "FlashMovie_IsPreloading", "Inventory_LoadAsset", "Inventory_IsAssetLoaded", "Inventory_SetQuickslotItem",
    "Inventory_FindItemOfType", "Player_OpenNPCZept",
};

int CallClassFunction(lua_State* L, void* user) {
    Input& in = static_cast<Call*>(user)->in;
    const GameFuncRegistryEntry* e =
        FindGameFunc(kClassFunctions[in.Byte() % (sizeof kClassFunctions / sizeof kClassFunctions[0])]);
    if (!e) return 0;
    lua_pushcfunction(L, ScriptErrorHandler);
    lua_pushcfunction(L, e->thunk);
    int args = in.Byte() % 10;
    for (int i = 0; i < args; ++i) PushValue(L, in);
    MasterThread().PCall(args, LUA_MULTRET, 1);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZWMap* map = FuzzMap();
    if (size < 1) return 0;
    ResetScriptRunner(g_ScriptRunner, map);
    g_ScriptRunner.messageLevel = 3;
    LuaManager::Init();
    const uint8_t* input = data + 1;
    size_t n = size - 1;
    if (data[0] >= 0x80 && data[0] < 0x90) {
        InstallSoundStandIn();
        Call call = {{input, n}};
        RunProtected(CallClassFunction, &call);
        if (map->GetCurrentArea() != 0) map->SelectArea(0);
        g_ScriptSoundSystem = {};
        LuaManager::Shutdown();
        return 0;
    }
    switch (data[0] % 4) {
    case 0: {
        std::string text(reinterpret_cast<const char*>(input), n);
        ScriptRunner::SetEnabled(g_ScriptRunner, 1);
        ZWScriptRecord* record = GetScriptRecord(map, 0);
        char* old = record->text;
        record->text = text.data();
        SetScriptFlags(*record, 0);
        int32_t region = 0;
        ScriptRunner::Update(g_ScriptRunner, 1.0f, 1, &region, 0);
        ScriptRunner::Update(g_ScriptRunner, 1.0f, 1, &region, 0);
        ScriptRunner::SetEnabled(g_ScriptRunner, 0);
        record->text = old;
        break;
    }
    case 1: {
        Call call = {{input, n}};
        RunProtected(CallGameFunction, &call);
        break;
    }
    case 2: ScriptRunner::LoadCheckpoint(input, g_ScriptRunner, uint32_t(n)); break;
    default: {
        std::vector<uint16_t> out(n + 1);
        int count = 0;
        DecodeUtf8To16(out.data(), &count, input, int(n));
        if (count < 0 || size_t(count) > n) __builtin_trap();
        break;
    }
    }
    LuaManager::Shutdown();
    return 0;
}

namespace {

// The value bytes PushValue reads back as an argument of the signature letter.
void AppendArgument(std::vector<uint8_t>& out, char letter, int n) {
    auto number = [&out](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(u >> (8 * i)));
    };
    switch (letter) {
    case 'b': out.insert(out.end(), {1, 1}); break;
    case 'i':
    case 'f': out.push_back(2), number(0.5f + float(n)); break;
    case 's': out.insert(out.end(), {3, 5, 'h', 'e', 'l', 'l', 'o'}); break;
    case 't': out.push_back(4), number(1.0f), number(2.0f), number(3.0f); break;
    case 'p': out.insert(out.end(), {7, uint8_t(n), 1, 0, 0, 0}); break;
    case 'x': out.push_back(8); break;
    case 'z': out.push_back(10), number(1.0f), number(-2.0f), number(0.25f); break;
    default: out.push_back(0); break;
    }
}

}  // namespace

// Small valid scripts (the script tests' fixtures and some written here), a call of every registered game function
// with arguments of its signature, checkpoint sections as the script runner writes them, and UTF-8 text.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    namespace fs = std::filesystem;
    std::vector<fs::path> fixtures;
    for (const fs::directory_entry& e : fs::directory_iterator(QENTARA_SOURCE_DIR "/tests/script/data"))
        if (e.path().extension() == ".lua") fixtures.push_back(e.path());
    if (fixtures.empty()) std::abort();
    for (const fs::path& f : fixtures) seeds.Add("script-" + f.stem().string(), {0}, FuzzReadFile(f.string()));
    const char* const scripts[] = {
        "local v = Vector.Set(1, 2, 3)\nlocal w = v + Vector.Set(0, 1, 0)\n"
        "Debug.Message(tostring(w ^ v) .. Vector.ToString(-w))\n"
        "x = Math.Sqrt(Vector.Dot(v, w)) + Math.ATan2(1, 2) + Vector.Distance(v, w)\n",
        "local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
        "local ok, r = coroutine.resume(co, 1)\nok, r = coroutine.resume(co, r)\n"
        "function OnScriptLoad() nLoads = (nLoads or 0) + 1 end\n",
        "local t = {}\nfor i = 1, 20 do t[#t + 1] = tostring(i) .. \"x\" end\n"
        "setmetatable(t, {__index = function(_, k) return k end})\nDebug.SetMessageLevel(2)\n"
        "local ok, e = pcall(error, t[21])\nDebug.Message(tostring(ok) .. e)\n",
    };
    int i = 0;
    for (const char* text : scripts) seeds.Add("script-" + std::to_string(i++), {0}, std::vector<uint8_t>(text, text + std::strlen(text)));

    ResetScriptRunner(g_ScriptRunner, FuzzMap());
    LuaManager::Init();
    const int count = g_LuaManager.gameFuncCount;
    for (int f = 0; f < count && f < 256; ++f) {
        const char* signature = g_LuaManager.gameFuncRegistry[f].signature;
        std::vector<uint8_t> call = {uint8_t(f), 0};
        for (const char* c = signature; *c && *c != ' '; ++c)
            if (*c != 'v') AppendArgument(call, *c, int(call[1]++));
        seeds.Add("call-" + std::to_string(f) + "-" + g_LuaManager.gameFuncRegistry[f].name, {1}, call);
    }
    LuaManager::Shutdown();
    if (count == 0) std::abort();

    for (int saved = 0; saved < 2; ++saved) {
        ZWMap* map = FuzzMap();
        SetScriptFlags(*GetScriptRecord(map, 0), saved ? kScriptLoaded : 0);
        SetScriptRunTime(*GetScriptRecord(map, 1), saved ? 12.5f : 0.0f);
        if (saved) map->m_triggers.At(0, 1)->flags |= kTriggerCheckpointSaved;
        uint8_t* block = nullptr;
        uint32_t blockSize = 0;
        if (!ScriptRunner::SaveCheckpoint(g_ScriptRunner, &block, &blockSize)) std::abort();
        seeds.Add("checkpoint-" + std::to_string(saved), {2}, std::vector<uint8_t>(block, block + blockSize));
        EngineHeapFree(block);
    }
    const char* const names[] = {"Speech", "..\\..\\secret", "/abs", "c:\\x", "Alert"};
    for (int k = 0; k < 3; ++k)
        for (const char* name : names) {
            std::vector<uint8_t> call = {uint8_t(k), 3, 3, uint8_t(std::strlen(name))};
            call.insert(call.end(), name, name + std::strlen(name));
            call.insert(call.end(), {1, 1, 3, 5, 'h', 'e', 'l', 'l', 'o'});
            if (k == 2) call.insert(call.begin() + 2, {7, 13, 0x78, 0x56, 0x34, 0x12});
            seeds.Add("class-" + std::to_string(k) + "-" + std::to_string(seeds.Count()), {0x80}, call);
        }
    // The game-wide functions that build paths, on the same names.
    const int pathFunctions = 43;
    for (int k = pathFunctions; k < pathFunctions + 3; ++k)
        for (const char* name : names) {
            std::vector<uint8_t> call = {uint8_t(k), 1, 3, uint8_t(std::strlen(name))};
            call.insert(call.end(), name, name + std::strlen(name));
            seeds.Add(std::string("class-") + kClassFunctions[k] + "-" + std::to_string(seeds.Count()), {0x80}, call);
        }
    for (int k = 8; k < int(sizeof kClassFunctions / sizeof kClassFunctions[0]); ++k) {
        bool repeated = false;  // a name listed again for its weight has its seed already
        for (int j = 0; j < k; ++j) repeated |= std::strcmp(kClassFunctions[j], kClassFunctions[k]) == 0;
        if (repeated) continue;
        std::vector<uint8_t> call = {uint8_t(k), 4};
        for (char letter : {'p', 'i', 'f', 'z'}) AppendArgument(call, letter, 0);
        seeds.Add(std::string("class-") + kClassFunctions[k], {0x80}, call);
    }
    seeds.Add("utf8", {3}, {'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80});
    const char* text = "Stra\xC3\x9F" "e \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC \xD0\x9C\xD0\xB8\xD1\x80";
    seeds.Add("utf8-text", {3}, std::vector<uint8_t>(text, text + std::strlen(text)));
}
