#pragma once
// Sound-group banks: the map decides which groups' banks are loaded; the sound system loads
// them. Until a sound system fills the hooks, a wanted bank is only recorded.
#include <cstdint>

class ZWMap;

struct ZWSoundBankHooksTable {
    // Makes a bank from its file name ("sfx\\<group>.mhw") and its image (null when the file
    // could not be read); the bank's handle, 0 on failure. The image stays the caller's.
    uint32_t (*loadSoundBank)(const char* fileName, const uint8_t* image, uint32_t size);
    void (*unloadSoundBank)(uint32_t handle);
};
extern ZWSoundBankHooksTable g_ZWSoundBankHooks;

// The bank file name of a sound group: "sfx\\%s.mhw" with every space of the name as '_'.
// 0 when the name does not fit.
int ZWMakeSoundBankName(const char* groupName, char* out, uint32_t size);
// Hands group i a bank image read in advance (engine heap; the map owns it from now on and
// frees a replaced one). 0 for a bad index.
int ZWSetPreloadedSoundBank(ZWMap& map, int i, uint8_t* image, uint32_t size);
// 1 when group i's bank was wanted while no sound system could load it.
int ZWIsSoundBankWanted(const ZWMap& map, int i);
// Frees every preloaded image (the map's reset).
void ZWFreePreloadedSoundBanks(ZWMap& map);
