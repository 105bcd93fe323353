#pragma once
// Small lookups over the map's sound data and engine arrays, the bank index of a sound record, and the
// mine-beep switch.
#include <cstdint>
#include <vector>

#include "app/core/engine_array.h"

class ZWMap;
struct ZWSoundGroup;
struct ZWSoundEntry;
struct ZWDuckingCategory;
struct ZWAssetGroup;

// Entry i of a list of 28-byte sound records; null outside 0..count-1.
const void* GetListEntry28(int index, const KLTArray& list);
// The engine bank's sound index of entry i of a group's first list: i less the skipped entries among
// 0..i (flags 0x200 or 0x80, or 0x10 or 0x4 without 0x8); -1 outside the list.
int CompactIndex(int index, const std::vector<ZWSoundEntry>& list);
// 1 when the bank holds no sound for the entry (it is one of the skipped ones).
int IsSkippedSoundEntry(uint32_t flags);
// The inverse: the list entry a bank sound index stands for; -1 outside.
int ExpandSoundIndex(int bankIndex, const std::vector<ZWSoundEntry>& list);
// Index of the first record whose inline name (after the record's first two words) equals the text; -1.
int FindRecordByName(const KLTArray& records, const char* text);

int FindSoundGroup(const ZWMap& map, const char* name);
// Index of the first hash-only sound of the group's first list whose hash is HashFileName(name); -1.
int FindSoundInGroup(const ZWMap& map, int group, const char* name);
// Exact name at the element's start (KLTArray::FindByName has it after the first word).
int KLTArrayFindName(const KLTArray& array, const char* name);
// 1 when an element's first int equals the key.
int KLTArrayContainsKey(const KLTArray& array, int32_t key);
int FindDuckPairLevel(const ZWDuckingCategory& category, int index, float* level);
int FindDuckingCategoryByName(const ZWMap& map, const char* name);
ZWAssetGroup* GetAssetGroupOrFirst(ZWMap& map, int group);
// Appends n 12-byte elements (granule 16) or one 40-byte element (granule 4096), keeping the storage bits.
void* KLTCompactPushBack12(KLTCompactArray& array, int n);
void* KLTCompactPushBack40(KLTCompactArray& array);
// "No file name available, Hashes being used." when the group and entry resolve, else "FileName not found".
const char* GetSoundFileNameText(const ZWMap& map, int group, int entry);

// Set by script functions to silence the mine beep; the sound code only reads it.
extern int32_t MineBeepSwitch;
