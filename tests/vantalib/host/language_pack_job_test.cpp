#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/core/file_layer.h"
#include "app/core/sync.h"
#include "tests/support/temp_folder.h"
#include "vantalib/host/language_pack_job.h"

namespace {

using namespace vantalib;

int32_t WaitForState(const FlashMovie& movie) {
    for (int i = 0; i < 2000 && movie.loadState.load() == kLanguagePackQueued; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return movie.loadState.load();
}

TEST(LanguagePackJob, LoadsThePackOfEachLanguageSuffixAndReportsAMissingOne) {
    TempFolder folder("langpacks");
    std::filesystem::create_directories(folder.Path("flash"));
    const char* const suffixes[8] = {"", "_FR", "_IT", "_DE", "_ES", "_JP", "_KR", "_CHT"};
    // Every language but Korean has its pack; each holds its own suffix as text.
    for (int language = 0; language < 8; ++language)
        if (language != 6)
            std::ofstream(folder.Path("flash/hud" + std::string(suffixes[language]) + ".lpkPC")) << "pack" << suffixes[language];
    SetDataRoot(folder.Path().c_str());
    LoaderTaskQueue ring("LanguagePackTest");
    for (int language = 0; language < 8; ++language) {
        EXPECT_STREQ(LanguagePackSuffix(language), suffixes[language]);
        FlashMovie movie;
        movie.language = language;
        FlashMovieSlot slot;
        std::snprintf(slot.name, sizeof slot.name, "flash\\hud");
        slot.movie = &movie;
        movie.loadState = kLanguagePackQueued;
        ASSERT_EQ(QueueLanguagePackLoad(&slot, ring), 1);
        const int32_t state = WaitForState(movie);
        if (language == 6) {
            EXPECT_EQ(state, kLanguagePackFailed);
            EXPECT_TRUE(movie.languagePack.empty());
        } else {
            EXPECT_EQ(state, kLanguagePackLoaded) << language;
            EXPECT_EQ(std::string(movie.languagePack.begin(), movie.languagePack.end()),
                      "pack" + std::string(suffixes[language]));
        }
    }
    ring.Stop();
    SetDataRoot("");
    EXPECT_STREQ(LanguagePackSuffix(8), "");
    char tiny[8];
    EXPECT_EQ(LanguagePackFileName("flash\\hud", 7, tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "");
}

TEST(LanguagePackJob, AFullRingRefusesTheJobAndLeavesTheStateAlone) {
    LoaderTaskQueue ring("LanguagePackFull");
    Semaphore release(0);
    // The first job holds the ring's thread; its entry stays taken while it runs.
    ASSERT_EQ(ring.Push([](void* s) { static_cast<Semaphore*>(s)->Wait(); }, &release), 1);
    for (int i = 0; i < LoaderTaskQueue::kEntries - 2; ++i) ASSERT_EQ(ring.Push([](void*) {}, nullptr), 1) << i;
    FlashMovie movie;
    FlashMovieSlot slot;
    slot.movie = &movie;
    movie.loadState = kLanguagePackQueued;
    EXPECT_EQ(QueueLanguagePackLoad(&slot, ring), 0);
    EXPECT_EQ(movie.loadState.load(), kLanguagePackQueued);
    FlashMovieSlot empty;
    EXPECT_EQ(QueueLanguagePackLoad(&empty, ring), 0);
    release.Release();
    ring.Stop();
}

}  // namespace
