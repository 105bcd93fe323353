#pragma once
// The script runner: which of the map's scripts are loaded, their per-frame update, the region
// events, the delayed calls scripts ask for, and the scripts' state in checkpoints.
//
// The map holds the scripts as records of the current area (`ZWScriptRecord`): uid, the uid of the
// rectangle whose region the script belongs to (none: the map-wide region -1), name, Lua text,
// and two words the runner keeps, the script's run time (float seconds, advanced only while it
// is updated) and its flags (1 loaded, 2 failed).
//
// Scripts checkpoint section, little-endian: S (int32, the current area's script count),
// T (int32, saved triggers), S x {uid, flags, run time}, T x {uid, state}; 12 S + 8 T + 8 bytes.
// The saved triggers are the current area's triggers with flag 2; state 1 when flag 0x40000000
// is set. Main thread only.
#include <cstdint>

class ZWMap;
struct ZWScriptRecord;

constexpr int kScriptDelayedCalls = 64;
constexpr int kScriptDelayedNameSize = 32;
constexpr int kScriptRegionListMax = 64;
constexpr uint32_t kScriptLoaded = 1;
constexpr uint32_t kScriptFailed = 2;
constexpr uint32_t kTriggerCheckpoint = 0x2;
constexpr uint32_t kTriggerCheckpointSaved = 0x40000000u;

struct ScriptDelayedCall {
    char functionName[kScriptDelayedNameSize];
    int32_t scriptIndex;  // in the current area's script array
    float dueTime;        // on that script's own clock
};

struct ScriptRunner {
    ScriptDelayedCall delayedCalls[kScriptDelayedCalls];
    ZWScriptRecord* currentScript;  // the record being loaded, updated or called
    ZWMap* map;
    float updateTime;      // seconds spent in the last Update
    int32_t messageLevel;  // script messages above it are dropped; negative hides all
    int32_t currentRegion;
    int32_t exitedRegion;   // -1 none
    int32_t enteredRegion;  // -1 none
    int32_t delayedCallCount;
    uint32_t enabled;

    // One frame: ticks in 1/30 s, the listed regions (the player's first), reload asks for the
    // global objects again and every listed region's scripts to be reloaded.
    static void Update(ScriptRunner& runner, float ticks, int regionCount, const int32_t* regions, int reload);
    static void SetEnabled(ScriptRunner& runner, int on);
    static int LoadScriptRecord(ScriptRunner& runner, int region, ZWScriptRecord* record);
    static void UnloadScript(ScriptRunner& runner, ZWScriptRecord* record, int region);
    static void UnloadRegionScripts(ScriptRunner& runner, int region);
    static void UnloadAllScripts(ScriptRunner& runner);
    // Loads the record (its body and "OnScriptLoad" run) and unloads it at once; 1 when it loaded.
    static int RunScriptOnce(ScriptRunner& runner, ZWScriptRecord* record, int region);
    static int AddDelayedCall(ScriptRunner& runner, int scriptIndex, const char* functionName, float delay,
                              int relative);
    static void RemoveDelayedCall(ScriptRunner& runner, int i);
    static void RemoveDelayedCallsOfScript(ScriptRunner& runner, int scriptIndex);
    static void RunDueDelayedCalls(ScriptRunner& runner);
    // 1 with a new zero-filled engine-heap block the caller frees; 0 when it cannot be allocated.
    static int SaveCheckpoint(ScriptRunner& runner, uint8_t** outBlock, uint32_t* outSize);
    // 1 when restored; 0 (nothing changed) for a section whose size does not match its counts.
    static int LoadCheckpoint(const uint8_t* block, ScriptRunner& runner, uint32_t size);
    static int CheckCheckpoint(const uint8_t* block, uint32_t size);
    // Draws the message list (a frame's HUD drawing).
    static void DrawLog(const ScriptRunner& runner);
};

// The game's script runner, beside the live map.
extern ScriptRunner g_ScriptRunner;
// Resets the runner to its start state (disabled, message level 0, no regions).
void ResetScriptRunner(ScriptRunner& runner, ZWMap* map);

// The region a script belongs to: that of its rectangle, or -1 (map-wide).
int ScriptRecordRegion(ZWMap* map, const ZWScriptRecord& record);
float ScriptRunTime(const ZWScriptRecord& record);
void SetScriptRunTime(ZWScriptRecord& record, float seconds);
uint32_t ScriptFlags(const ZWScriptRecord& record);
void SetScriptFlags(ZWScriptRecord& record, uint32_t flags);
// The current area's script i, null outside the array; the index of a record, -1 outside it.
ZWScriptRecord* GetScriptRecord(ZWMap* map, int i);
int GetScriptRecordIndex(ZWMap* map, const ZWScriptRecord* record);
int GetScriptRecordCount(ZWMap* map);
// The first record of the current area with the name, null when none.
ZWScriptRecord* FindScriptRecordByName(ZWMap* map, const char* name);
// Triggers of the current area with the checkpoint flag (2).
int CountFlaggedTriggers(ZWMap* map);

// The region and name of the script being run, for message headings (-1 and "" when none).
int CurrentScriptRegion();
const char* CurrentScriptName();
