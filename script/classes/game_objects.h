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

// The current area's sequence of that name (case ignored); null when none.
ZWSequence* FindScriptSequence(ZWMap* map, const char* name);
// (water height + highest rectangle top) x 0.01 in script units, 0 without water.
float RegionWaterHeight(ZWMap& map, int region);
