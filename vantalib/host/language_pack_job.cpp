#include "vantalib/host/language_pack_job.h"

#include <cstdio>

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "vantalib/host/movie_host.h"

namespace vantalib {

namespace {

const char* const kSuffixes[8] = {"", "_FR", "_IT", "_DE", "_ES", "_JP", "_KR", "_CHT"};

void RunJob(void* slot) { LanguagePackLoadJob(static_cast<FlashMovieSlot*>(slot)); }

}  // namespace

const char* LanguagePackSuffix(int32_t language) { return language >= 0 && language < 8 ? kSuffixes[language] : ""; }

int LanguagePackFileName(const char* movieName, int32_t language, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!movieName || !movieName[0]) return 0;
    const int n = std::snprintf(out, size, "%s%s.lpkPC", movieName, LanguagePackSuffix(language));
    if (n < 0 || size_t(n) >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

int FlashMovie::LoadLanguagePack(const char* movieName) {
    languagePack.clear();
    char file[96];
    if (!LanguagePackFileName(movieName, language, file, sizeof file)) return 0;
    if (EngineFileReadWhole(file, languagePack) != 1 || languagePack.size() > kMaxLanguagePackBytes) {
        languagePack.clear();
        return 0;
    }
    return 1;
}

int QueueLanguagePackLoad(FlashMovieSlot* slot, LoaderTaskQueue& ring) {
    if (!slot || !slot->movie) return 0;
    return ring.Push(RunJob, slot);
}

int LanguagePackLoadJob(FlashMovieSlot* slot) {
    if (!slot || !slot->movie) return 1;
    FlashMovie& movie = *slot->movie;
    int loaded;
    {
        ScopedLock lock(GlobalFlashLock);
        loaded = movie.LoadLanguagePack(slot->name);
    }
    if (!loaded) {
        char file[96];
        LanguagePackFileName(slot->name, movie.language, file, sizeof file);
        ConsolePrint("vantalib: language pack \"%s\" missing; the movie keeps its own texts\n",
                     file[0] ? file : slot->name);
    }
    movie.loadState.store(loaded ? kLanguagePackLoaded : kLanguagePackFailed);
    return 1;
}

}  // namespace vantalib
