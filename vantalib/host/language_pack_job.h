#pragma once
// Movie language packs, read in the background: opening a movie slot queues the load of its language
// pack "<movie name><language suffix>.lpkPC" on the background loader's ring, and the holder's load state
// word tells the main thread when the pack is there (0 none, 1 queued, 2 loaded, 3 failed).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/job_ring.h"

namespace vantalib {

constexpr int32_t kLanguagePackNone = 0, kLanguagePackQueued = 1, kLanguagePackLoaded = 2, kLanguagePackFailed = 3;
constexpr uint32_t kMaxLanguagePackBytes = 16u << 20;

// The movie holder's language-pack side.
struct FlashMovie {
    int32_t language = 0;                    // the settings' language index 0..7
    std::vector<uint8_t> languagePack;       // the pack's bytes once loaded
    std::atomic<int32_t> loadState{kLanguagePackNone};

    // Reads the language pack of the movie into the block (callers hold GlobalFlashLock); 1 when read, 0 when
    // it is missing, empty, too large or its name does not fit (the block is then empty).
    int LoadLanguagePack(const char* movieName);
};

struct FlashMovieSlot {
    char name[64] = {};
    FlashMovie* movie = nullptr;
};

// "" for English (0), then "_FR", "_IT", "_DE", "_ES", "_JP", "_KR", "_CHT"; "" outside 0..7.
const char* LanguagePackSuffix(int32_t language);
// "<movie name><suffix>.lpkPC" into out; 1, or 0 when it does not fit (out is then empty).
int LanguagePackFileName(const char* movieName, int32_t language, char* out, size_t size);

// Queues the slot's load on the ring (the background loader's by default); 1, or 0 when the ring is full or
// the slot has no movie. The state word is the caller's: this call does not change it.
int QueueLanguagePackLoad(FlashMovieSlot* slot, LoaderTaskQueue& ring = BackgroundLoaderQueue());
// The job: loads the pack under GlobalFlashLock, then sets the state to 2 (loaded) or 3 (failed, reported on
// the console). Returns 1.
int LanguagePackLoadJob(FlashMovieSlot* slot);

}  // namespace vantalib
