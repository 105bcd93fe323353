#include "world/sections/sound_banks.h"

#include <cstdio>
#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/core/file_layer.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"

ZWSoundBankHooksTable g_ZWSoundBankHooks = {};

namespace {

// A sound that is streamed, addressed elsewhere or switched off needs nothing of the bank.
bool SoundCounts(uint32_t flags) {
    if (flags & (0x200u | 0x80u)) return false;
    if ((flags & (0x10u | 0x04u)) && !(flags & 0x08u)) return false;
    return true;
}

void Unload(ZWSoundGroup& group) {
    if (!group.bankHandle) return;
    if (g_ZWSoundBankHooks.unloadSoundBank) g_ZWSoundBankHooks.unloadSoundBank(group.bankHandle);
    group.bankHandle = 0;
}

}  // namespace

int ZWMakeSoundBankName(const char* groupName, char* out, uint32_t size) {
    if (!out || !size) return 0;
    out[0] = 0;
    char name[kZWNameLength];
    ZWCopyName(name, sizeof name, groupName ? groupName : "");
    for (char& c : name)
        if (c == ' ') c = '_';
    int n = std::snprintf(out, size, "sfx\\%s.mhw", name);
    if (n < 0 || uint32_t(n) >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

int ZWSetPreloadedSoundBank(ZWMap& map, int i, uint8_t* image, uint32_t size) {
    if (i < 0 || i >= kZWSoundGroups) return 0;
    EngineHeapFree(map.m_preloadedBanks[i].data);
    map.m_preloadedBanks[i].data = image;
    map.m_preloadedBanks[i].size = image ? size : 0;
    return 1;
}

int ZWIsSoundBankWanted(const ZWMap& map, int i) {
    if (i < 0 || i >= kZWSoundGroups) return 0;
    return (map.m_soundBanksWanted[i / 32] >> (i % 32)) & 1u;
}

void ZWFreePreloadedSoundBanks(ZWMap& map) {
    for (int i = 0; i < kZWSoundGroups; ++i) ZWSetPreloadedSoundBank(map, i, nullptr, 0);
}

uint32_t ZWMap::LoadSoundGroupBank(int i) {
    if (i < 0 || i >= kZWSoundGroups) return 0;
    ZWSoundGroup& group = m_soundGroups[i];
    const ZWMapDataStore* store = m_mapDataStore;
    bool counts = false;
    if (store)
        for (const ZWSoundEntry& e : store->sounds[i][0]) counts = counts || SoundCounts(e.flags);
    if (!counts) return 0;

    PreloadedBank image = m_preloadedBanks[i];
    m_preloadedBanks[i] = {};
    char fileName[64];
    ZWMakeSoundBankName(group.name, fileName, sizeof fileName);
    Unload(group);
    if (!g_ZWSoundBankHooks.loadSoundBank) {
        m_soundBanksWanted[i / 32] |= 1u << (i % 32);
        ConsolePrint("Sound bank %s wanted; no sound system loads banks yet\n", fileName);
        EngineHeapFree(image.data);
        return 0;
    }
    m_soundBanksWanted[i / 32] &= ~(1u << (i % 32));
    uint8_t* bytes = image.data;
    uint32_t size = image.size;
    if (!bytes) {
        size = EngineFileOpen(fileName);
        if (size) {
            bytes = static_cast<uint8_t*>(EngineHeapAlloc(size));
            uint32_t got = bytes ? EngineFileRead(bytes, size) : 0;
            EngineFileClose();
            if (got != size) {
                EngineHeapFree(bytes);
                bytes = nullptr;
            }
        }
        // Without a file of this name the sound system reads the bank by its own name rule (and reports it).
        if (!bytes) size = 0;
    }
    group.bankHandle = g_ZWSoundBankHooks.loadSoundBank(fileName, bytes, size);
    EngineHeapFree(bytes);
    return group.bankHandle;
}

void ZWMap::SelectSoundGroups(const uint32_t selection[kZWSoundGroups / 32]) {
    for (int i = 0; i < kZWSoundGroups; ++i) {
        bool selected = selection && ((selection[i / 32] >> (i % 32)) & 1u);
        if (selected) {
            LoadSoundGroupBank(i);
        } else {
            Unload(m_soundGroups[i]);
            m_soundBanksWanted[i / 32] &= ~(1u << (i % 32));
        }
    }
}
