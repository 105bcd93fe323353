#pragma once
// Map labels: the display types that the top 8 bits of a packed label value select (read once at
// game start from "flashLabelDisplayTypes.txt"), and the label texts of label ids.
#include <cstdint>
#include <string>
#include <vector>

constexpr int kLabelDisplayTypeSlots = 1024;

struct LabelDisplayType {
    char key[64];
    char display[256];
};

// Slot 0 is the default entry (empty key, display "<none>"); the file's pairs of quoted strings
// fill slots 1..1023. A missing file keeps only slot 0. Returns the count of slots in use.
int LoadLabelDisplayTypes();
// Registers the load at game initialisation; 1 on success.
int InstallLabelDisplayTypes();
// The same from text in memory (the file's bytes).
int ParseLabelDisplayTypes(const char* text, size_t size);
int GetLabelDisplayTypeCount();
// The entry that v >> 24 selects; null for a negative v or one beyond the table.
const LabelDisplayType* GetLabelDisplayType(int32_t v);
// The display string of v's type, "<none>" when it has none.
const char* GetLabelDisplayName(int32_t v);

// The label table of the map's texts ("<none>" answers while it is missing).
void SetLabelTable(const std::vector<std::string>* labels);

// The texts of the sign keys in the game's language: pairs of quoted strings (key, text) read at game start from
// "flashLabelText.txt" (a missing file: none). The same from text in memory; returns the count of pairs.
int ParseLabelTexts(const char* text, size_t size);
// The text of a key in the game's language, null when it has none.
const char* FindLabelText(const char* key);
// Builds the label table of a map's sign keys (entry i: key i's text, the key itself when it has none) and makes it
// the current one; the table is owned here. Returns its count.
int BuildLabelTable(const std::vector<std::string>& keys);
// "" for 0 and -1, "<old>" when bit 23 is clear, else label id & 0x7FFFFF, "<none>" when the table
// is missing or the index out of range.
const char* GetLabelText(int32_t id);

// Queues a call of an ActionScript function of a movie with text arguments (the front end's
// command queue fills it); signature "ss" takes a and b.
using MovieCallHook = void (*)(void* movie, const char* function, const char* signature, const char* a, const char* b);
extern MovieCallHook g_QueueMovieCall;
