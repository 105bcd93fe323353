#pragma once
// What the "Game" class keeps and shares: the script data paths, the context-message table, the
// water-powers state, the sequence lookup and the region water height.
#include <cstddef>
#include <cstdint>

class ZWMap;
struct ZWSequence;

// Room of a data path built from script text ("fmv\\", "flash\\" and a name).
constexpr size_t kScriptDataPathSize = 256;
// folder + name (+ ending when the name does not hold it, case ignored) into out; false (out
// empty) for a missing or empty name, one holding "..", a drive or a leading separator, and a path
// that does not fit.
bool BuildScriptDataPath(char* out, size_t size, const char* folder, const char* name, const char* ending);

// The context messages scripts register: their texts (no glyphs replaced), the current message
// and the tick it was shown at. Nothing draws them yet.
constexpr int kScriptContextMessages = 64;
struct ScriptContextMessages {
    char texts[kScriptContextMessages][128];
    int32_t count;
    int32_t current;
    uint32_t shownTick;
};
extern ScriptContextMessages g_ScriptContextMessages;
// The number of the text (an existing one or a new entry); -1 when the set name is none of the
// control scheme's three set names or the table is full.
int GetContextMessageIndex(const char* text, const char* setName);
// Makes n current when it is registered or reserved (64..70); false otherwise.
bool ShowContextMessage(int32_t n);
// The HUD's context-message table, which rewrites the texts' phrases and glyphs and draws the prompt: while set,
// the two functions above are its.
struct ScriptContextMessageHooks {
    int (*getId)(const char* setName, const char* text) = nullptr;  // index, or -1
    int (*show)(int32_t n) = nullptr;                                // 1 when accepted
};
extern ScriptContextMessageHooks g_ScriptContextMessageHooks;

// The player's water powers as scripts switch them: the enabled flag and the selected power.
constexpr int32_t kScriptWaterPowerNone = 5;
struct ScriptWaterPowers {
    bool enabled = false;
    int32_t selected = kScriptWaterPowerNone;
};
extern ScriptWaterPowers g_ScriptWaterPowers;
// The water powers' own answers to "Game_SetWaterPowers", "Game_IsWaterPowersEnabled", "Game_ToggleWaterPower" and
// "Game_IsWaterPowerOn", filled by the game at start-up; while an entry is null the scripts' state above answers.
struct ScriptWaterPowerHooks {
    int (*set)(int enable);
    int (*isEnabled)();
    int (*toggle)(int power);
    int (*isOn)(int power);
};
extern ScriptWaterPowerHooks g_ScriptWaterPowerHooks;
void SetScriptWaterPowers(bool enabled);
bool ToggleScriptWaterPower(int32_t power);

// The electrified water's arc emitters as level scripts start and stop them ("Game_StartArcEmitter" (x, y, z with
// z down, bolt kind, strength) -> slot or -1, "Game_StopArcEmitter" (slot) -> whether it ran), filled by the game at
// start-up; while null a start answers -1 and a stop false.
struct ScriptArcEmitterHooks {
    int32_t (*start)(float x, float y, float z, int32_t kind, float strength);
    int (*stop)(int32_t slot);
};
extern ScriptArcEmitterHooks g_ScriptArcEmitterHooks;

// The current area's sequence of that name (case ignored); null when none.
ZWSequence* FindScriptSequence(ZWMap* map, const char* name);
// (water height + highest rectangle top) x 0.01 in script units, 0 without water.
float RegionWaterHeight(ZWMap& map, int region);
