#include "audio/soundsystem/sound_lookups.h"

#include <cstring>
#include <strings.h>

#include "app/core/hash.h"
#include "audio/soundsystem/sound_map_view.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"

int32_t MineBeepSwitch = 0;

const void* GetListEntry28(int index, const KLTArray& list) {
    if (index < 0 || index >= list.count || !list.data || list.ElementSize() != 28) return nullptr;
    return static_cast<const uint8_t*>(list.data) + size_t(index) * 28;
}

int IsSkippedSoundEntry(uint32_t f) { return (f & (0x200u | 0x80u)) || ((f & (0x10u | 0x4u)) && !(f & 0x8u)) ? 1 : 0; }

int CompactIndex(int index, const std::vector<ZWSoundEntry>& list) { return CompactSoundIndex(list, index); }

int ExpandSoundIndex(int bankIndex, const std::vector<ZWSoundEntry>& list) {
    if (bankIndex < 0) return -1;
    int kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (IsSkippedSoundEntry(list[i].flags)) continue;
        if (kept++ == bankIndex) return int(i);
    }
    return -1;
}

int FindRecordByName(const KLTArray& records, const char* text) {
    if (!text || records.ElementSize() <= 8) return -1;
    const uint32_t size = records.ElementSize(), room = size - 8;
    for (int i = 0; i < records.count; ++i) {
        const char* name = static_cast<const char*>(records.At(i)) + 8;
        if (std::strlen(text) < room && std::strncmp(name, text, room) == 0) return i;
    }
    return -1;
}

int FindSoundGroup(const ZWMap& map, const char* name) {
    if (!name) return -1;
    for (int g = 0; g < SoundGroupCount(map); ++g)
        if (strncasecmp(map.m_soundGroups[g].name, name, kZWNameLength) == 0 && std::strlen(name) <= kZWNameLength)
            return g;
    return -1;
}

int FindSoundInGroup(const ZWMap& map, int group, const char* name) {
    if (!name) return -1;
    const uint32_t hash = HashFileName(name);
    for (int i = 0; i < SoundListCount(map, group, 0); ++i) {
        const ZWSoundEntry* e = GetSoundListEntry(map, group, 0, i);
        if ((e->flags & kSoundHashOnly) && e->hash == hash) return i;
    }
    return -1;
}

int KLTArrayFindName(const KLTArray& array, const char* name) { return array.FindByName(name, 0); }

int KLTArrayContainsKey(const KLTArray& array, int32_t key) {
    if (array.ElementSize() < 4) return 0;
    for (int i = 0; i < array.count; ++i) {
        int32_t v;
        std::memcpy(&v, array.At(i), 4);
        if (v == key) return 1;
    }
    return 0;
}

int FindDuckPairLevel(const ZWDuckingCategory& category, int index, float* level) {
    for (int i = 0; i < category.pairs.Count(); ++i) {
        const uint64_t pair = *category.pairs.At(i);
        if (int32_t(uint32_t(pair)) != index) continue;
        const uint32_t bits = uint32_t(pair >> 32);
        std::memcpy(level, &bits, 4);
        return 1;
    }
    return 0;
}

int FindDuckingCategoryByName(const ZWMap& map, const char* name) {
    for (int i = 0; i < DuckingCategoryCount(map); ++i)
        if (DuckingNameIs(*GetDuckingCategory(map, i), name)) return i;
    return -1;
}

ZWAssetGroup* GetAssetGroupOrFirst(ZWMap& map, int group) {
    return map.GetAssetGroup(group >= 0 && group < kZWAssetGroups ? group : 0);
}

void* KLTCompactPushBack12(KLTCompactArray& array, int n) { return n > 0 ? array.AddZeroed(n, 12, 16) : nullptr; }

void* KLTCompactPushBack40(KLTCompactArray& array) { return array.AddZeroed(1, 40, 4096); }

const char* GetSoundFileNameText(const ZWMap& map, int group, int entry) {
    return GetSoundListEntry(map, group, 0, entry) ? "No file name available, Hashes being used." : "FileName not found";
}
