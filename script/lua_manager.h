#pragma once
// The Lua manager: the one master Lua state in which every level script runs, its chain of global
// tables, and the per-region and per-script tables that keep scripts' variables apart.
//
// Global tables of the master state: the base table (the base library with coroutine); the
// protected table (index: base; class tables, "Error", "SCRIPT_VERSION", "FlashCall",
// "Qen_RegionList"); the shared table (index: protected), current whenever no script runs, so
// scripts' global assignments never overwrite a class. "Qen_RegionList"[region + 1] is a region
// table ("nRegion", "_G"), which holds one script table per script of the region; while a script
// runs its table is the current global table. Main thread only.
#include <cstdint>

#include "app/core/console_handler.h"
#include "app/core/maths.h"
#include "script/game_func_registry.h"
#include "script/script_log.h"
#include "script/script_value_block.h"

struct ZWScriptRecord;

constexpr int kLuaThreadRecords = 2;
constexpr int kScriptInstructionLimit = 100000;
constexpr int kScriptVersionMajor = 1;
constexpr int kScriptVersionMinor = 51;
// The master state may hold at most this much; past it allocations fail as Lua memory errors
// ("Memory alloc error: " with "Exceeded memory limit (32 MB held) ..."). A bound of the game's
// own, kept on purpose: without it only the engine heap running dry would stop a runaway script.
// Far above what level scripts hold (the demo's some 30 KB), and below what a 16 MB string
// concatenated with itself needs (40 MB with its buffer).
constexpr size_t kScriptMemoryLimit = 32u * 1024u * 1024u;

// Limits of one protected call from the game besides its instructions, over every coroutine it
// resumes: its wall-clock time in seconds (console "qenta.ScriptTimeLimit") and the bytes it
// allocates (blocks freed on the way are not given back, so that one instruction cannot copy
// without end). A call past one stops with its message.
constexpr float kScriptTimeLimitSeconds = 2.0f;
extern KSLConsoleFloat g_fScriptTimeLimit;
constexpr size_t kScriptCallAllocationLimit = 256u * 1024u * 1024u;

struct LuaThread {
    char name[32];     // "MasterThread" for record 0, "DEAD!" when free
    lua_State* state;  // null when free
    int32_t slot;      // -1 when free

    void Reset();
    // Drops the thread's entry from the protected table, then Reset.
    void Kill();
    void CollectGarbage();

    // Pushes the value at a path ("a.b.c"; each part at most 127 characters) of the current
    // global table; true when it is not nil. A broken path (a part before the last that is not a
    // table) empties the whole stack and gives false.
    bool ResolveVar(const char* path);
    // Pushes (container, key) for an assignment to path (only its first "." splits); false, with
    // the whole stack emptied, when the part before the dot is not a table.
    bool PrepareSetVar(const char* path);
    void SetTimeDelta(float seconds);
    void SetScriptVersion();

    // Readers by path, logging "Tried to read non-existant var" at level 3 when absent; the value
    // stays pushed (the vector reader restores the stack).
    bool GetBoolVar(const char* path);
    float GetFloatVar(const char* path);
    int32_t GetIntVar(const char* path);
    const char* GetStringVar(const char* path);
    bool GetVectorVar(const char* path, Vec4& out);

    // Region tables (region -1 is the map-wide region); each pushes the table on success.
    bool GetRegionTable(int region);
    bool CreateRegionTable(int region, bool replace);
    bool ResetRegionTable(int region);
    bool SetRegionGlobals(int region);
    // Script tables of a region.
    bool GetScriptTable(int region, const char* name);
    bool CreateScriptTable(int region, const char* name);
    bool SetScriptGlobals(int region, const char* name);
    // Makes the shared table the current global table.
    void RestoreGlobals();

    // Loading and calls (script_calls.cpp).
    // Compiles the text as the script's body and runs it once; 1 when it compiled.
    int LoadScript(int region, const char* scriptName, const char* text, ZWScriptRecord* record);
    // A protected call under the instruction limit; a failure is reported. The status.
    int PCall(int argCount, int resultCount, int errorFunction);
    // Calls a script function by its definition's name ("table:function" allowed) with the
    // definition's argument letters taken from the variadic list.
    void CallScriptFunc(int region, const char* scriptName, const char* functionName, ...);
    // Results are left in the shared result block.
    void CallScriptFuncWithParams(int region, const char* scriptName, const ScriptFuncDef* def,
                                  const ScriptValueBlock& args, const char* tableName);
    void RunScriptFunction(const char* scriptName, int region, const char* functionName);
    void UpdateScript(const char* scriptName, int region, float timeStep);

    // Assigns the global (or one-dot path) name a new object of the type.
    void SetGlobalObject(const char* name, int type, uint32_t handle);
};

struct LuaManager {
    LuaThread threads[kLuaThreadRecords];
    int32_t threadCount;
    GameFuncRegistryEntry gameFuncRegistry[kGameFuncSlots];
    int32_t gameFuncCount;
    int32_t globalGameFuncCount;  // the leading entries set as globals at every start
    FlashFuncRegistryEntry flashFuncRegistry[kFlashFuncSlots];
    int32_t flashFuncCount;
    ScriptFuncDef scriptFuncDefs[kScriptFuncDefSlots];
    int32_t scriptFuncDefCount;
    ScriptValueBlock resultBlock;  // results of every dispatched call and script function
    ScriptLogList log;
    char version[16];  // "1.51"
    size_t memoryInUse;
    // Open-addressed index of gameFuncRegistry by thunk: entry index + 1, 0 free.
    int16_t thunkIndex[2048];

    ~LuaManager();

    // 1 when the master state exists afterwards; 0 when it cannot be created.
    static int Init();
    static void Shutdown();
    static bool IsRunning();
    static void CollectAllGarbage();
    static void InitRegionList();
    // The thunk, or null when refused (a null argument or a full registry) with a level-0 message.
    static GameFuncThunk RegisterGameFunc(const char* name, GameFuncThunk thunk, const char* signature,
                                          GameFuncImpl impl);
    // Takes back every registration of the thunk (what an uninstalled owner registered); the names it gave the
    // master state's globals go too. The number of entries removed.
    static int UnregisterGameFunc(GameFuncThunk thunk);
    static int RegisterFlashFunc(const char* name, const char* signature);
    // A global function of scripts: registered as above and, while the master state runs, set in its
    // globals under its name; the game functions registered before a start become globals at that start.
    static GameFuncThunk RegisterGlobalGameFunc(const char* name, GameFuncThunk thunk, const char* signature,
                                                GameFuncImpl impl);
};
extern LuaManager g_LuaManager;

// The master thread (record 0).
LuaThread& MasterThread();

// Typed access to one variable of a script's table (raw), for sequences and graph scripts.
enum ScriptVarKind { kScriptVarNil = 0, kScriptVarBool, kScriptVarFloat, kScriptVarInt, kScriptVarVector,
                     kScriptVarString };
union ScriptVarValue {
    int32_t b;
    float f;
    int32_t i;
    Vec4 v;
    const char* s;  // read: points at a text valid until the next script call
};
bool ReadScriptVarTyped(int region, const char* scriptName, const char* varName, int kind, ScriptVarValue& out);
bool WriteScriptVarTyped(int region, const char* scriptName, const char* varName, int kind,
                         const ScriptVarValue& value);

// Calls a script function with typed arguments built from the variadic list (letters as for
// FillValueBlockFromArgs); the results are left in the shared result block. Nothing happens while
// the master state does not exist.
void CallScriptFuncBySignature(const char* signature, int region, const char* scriptName, const char* tableName,
                               const char* functionName, ...);

// Runs body(L, user) as a protected entry from the game: under the instruction limit, with any
// error (also a memory error of the Lua state) reported instead of ending the program. Returns
// the status (0 on success); the shared table is current afterwards.
int RunProtected(int (*body)(lua_State* L, void* user), void* user);

// Gives coroutine.resume and coroutine.wrap of the base table forms that run the coroutine on the
// running call's budget.
void InstallBudgetedCoroutines(lua_State* L);
// The allocator's check of one growth of the master state by bytes (heldAfter in all); false
// refuses it, a Lua memory error.
bool ChargeScriptAllocation(size_t bytes, size_t heldAfter);
