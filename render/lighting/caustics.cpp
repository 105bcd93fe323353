#include "render/lighting/caustics.h"

#include <cstdio>

#include "render/texture_table.h"

CausticSet g_CausticSet;

int32_t LoadCausticTextures(CausticSet& set) {
    for (int32_t i = 0; i < kCausticFrames; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "textures\\caustics\\c%02d", i + 1);
        set.frames[i] = KLTextureManager::LoadTexture(name, nullptr, 0);
        if (set.frames[i] == 0) return 0;
    }
    return kCausticFrames;
}

void PrepareCausticSet(CausticSet& set) {
    if (!set.loadPending) return;
    LoadCausticTextures(set);
    set.loadPending = 0;
    set.time = 0.0f;
}

void AdvanceCausticTime(CausticSet& set, float seconds) { set.time += seconds; }

int32_t CausticFrameIndex(const CausticSet& set) {
    // In double precision, so that a stored 0.03 (just below it) truncates to 2.
    const uint32_t hundredths = uint32_t(int64_t(double(set.time) * 100.0));
    return int32_t((hundredths / 3u) % uint32_t(kCausticFrames));
}

int32_t GetCausticFrame(const CausticSet& set) { return set.frames[CausticFrameIndex(set)]; }

void ResetCausticSet(CausticSet& set) {
    set.loadPending = 1;
    for (int32_t& f : set.frames) f = 0;
}
