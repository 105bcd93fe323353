// Bank files: names, the table, loops, filters and damaged files.
#include "tests/audio/audio_fixture.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/job_ring.h"

namespace {

class SoundBanks : public AudioEngineFixture {};

std::vector<uint8_t> SmallBank(int sounds, bool loopLast = false) {
    std::vector<BankSound> v;
    for (int i = 0; i < sounds; ++i) v.push_back({MakeTone(200.0f + 50.0f * i, 0.05f), loopLast && i == sounds - 1});
    return BuildBank(v);
}

// A name of its own: the program's sound systems keep the game's banks ("Flash_SFX") loaded from their tests.
TEST_F(SoundBanks, SameNameGivesSameIndexAndReadsTheMdwFile) {
    WriteFile("sfx/Bank_Names.mdw", SmallBank(2, true));
    const int32_t slotsBefore = SoundBankCount();
    int32_t a = LoadSoundBank("sfx\\Bank_Names.mhw");
    ASSERT_GT(a, 0);
    EXPECT_EQ(LoadSoundBank("sfx\\Bank_Names.mhw"), a);
    SoundBank* b = GetSoundBank(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->soundCount, 2u);
    EXPECT_EQ(b->kind, kBankKindMdw);
    EXPECT_EQ(SoundLoops(b, 1), 1);
    EXPECT_EQ(SoundLoops(b, 0), 0);
    EXPECT_EQ(b->dataSize[1] & 0x80000000u, 0u) << "the loop bit is not part of the size";
    // A background load on a full (or empty) table adds one slot; the first synchronous load of an empty one makes 29.
    if (slotsBefore == 0) { EXPECT_GE(SoundBankCount(), 29) << "the first synchronous load makes 29 slots"; }
    UnloadSoundBank(a);
    EXPECT_EQ(b->marker, nullptr);
    EXPECT_EQ(b->kind, kBankKindEmpty);
}

TEST_F(SoundBanks, AFullTableGrowsByOneSlotPerNewBank) {
    const auto tableFull = [] {
        for (int32_t b = 1; b <= SoundBankCount(); ++b)
            if (!GetSoundBank(b)->marker && !GetSoundBank(b)->loading.load()) return false;
        return true;
    };
    // Fill the table's empty slots; the load that finds none free adds exactly one slot. The table is made by the
    // first load (in a process of its own this test makes it; an earlier background load may have made it smaller).
    std::vector<int32_t> loaded;
    WriteFile("sfx/GrowFirst.mdw", SmallBank(1));
    loaded.push_back(LoadSoundBank("sfx/GrowFirst.mhw"));
    ASSERT_GT(loaded.back(), 0);
    // At most one load per slot fills it: the table grows with every run in one process (each adds two slots).
    bool grew = false;
    const int32_t slots = SoundBankCount();
    for (int i = 0; i <= slots && !grew; ++i) {
        const int32_t before = SoundBankCount();
        const bool full = tableFull();
        const std::string name = "sfx/Grow" + std::to_string(i);
        WriteFile(name + ".mdw", SmallBank(1));
        const int32_t bank = LoadSoundBank((name + ".mhw").c_str());
        ASSERT_GT(bank, 0) << i;
        loaded.push_back(bank);
        EXPECT_EQ(SoundBankCount(), full ? before + 1 : before) << i;
        if (full) { EXPECT_EQ(bank, before + 1) << "the new slot is used"; }
        grew = full;
    }
    ASSERT_TRUE(grew);
    ASSERT_TRUE(tableFull());
    const int32_t before = SoundBankCount();
    WriteFile("sfx/GrowLater.mdw", SmallBank(1));
    const int32_t async = LoadSoundBankAsync("sfx/GrowLater.mhw", nullptr);
    EXPECT_EQ(async, before + 1) << "a background load on a full table adds one slot";
    EXPECT_EQ(SoundBankCount(), before + 1);
    for (int k = 0; k < 200 && GetSoundBank(async)->loading.load(); ++k) usleep(5000);
    EXPECT_NE(GetSoundBank(async)->marker, nullptr);
    loaded.push_back(async);
    for (int32_t bank : loaded) UnloadSoundBank(bank);
}

TEST_F(SoundBanks, FilterSelectsSoundsInFileOrder) {
    WriteFile("sfx/Eight.mdw", SmallBank(8));
    SoundBankFilter* f = NewSoundBankFilter(8);
    SetSoundBankFilterBit(f, 3);
    SetSoundBankFilterBit(f, 7);
    int32_t bank = LoadSoundBankAsync("sfx\\Eight.mhw", f);
    ASSERT_GT(bank, 0);
    for (int i = 0; i < 200 && GetSoundBank(bank)->loading.load(); ++i) usleep(5000);
    SoundBank* b = GetSoundBank(bank);
    ASSERT_NE(b->marker, nullptr);
    EXPECT_EQ(b->soundCount, 2u);
    EXPECT_NE(PlayVoice(bank, 1, 1.0f, nullptr, 0, -1, 0, 0.0f, 0), 0u);
    EXPECT_EQ(PlayVoice(bank, 2, 1.0f, nullptr, 0, -1, 0, 0.0f, 0), 0u);
}

TEST_F(SoundBanks, DamagedBanksAreRefusedWithAMessage) {
    std::vector<uint8_t> good = SmallBank(2);
    std::vector<uint8_t> swapped = good;
    std::swap(swapped[0], swapped[1]);
    std::vector<uint8_t> empty = {0x02, 0x11, 0x00, 0x00};
    std::vector<uint8_t> outside = good;
    StoreLE32(&outside[4], uint32_t(good.size()) - 10);  // data offset near the end
    std::vector<uint8_t> shortFormat = good;
    StoreLE32(&shortFormat[16], 4);  // format size
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 12);
    const std::vector<uint8_t>* cases[] = {&swapped, &empty, &outside, &shortFormat, &truncated};
    int i = 0;
    for (const auto* bytes : cases) {
        std::string name = "sfx/Bad" + std::to_string(i++) + ".mdw";
        WriteFile(name, *bytes);
        std::string request = name.substr(0, name.size() - 4) + ".mhw";
        EXPECT_EQ(LoadSoundBank(request.c_str()), 0) << name;
    }
    EXPECT_EQ(LoadSoundBank("sfx\\Missing.mhw"), 0);
}

TEST_F(SoundBanks, FullFileReaderRingUndoesTheLoad) {
    WriteFile("sfx/Later.mdw", SmallBank(1));
    // Hold the reader's thread in a job while the ring fills.
    static Semaphore hold{0};
    QueueFileReaderJob([](void*) { hold.Wait(); }, nullptr);
    int queued = 0;
    while (QueueFileReaderJob([](void*) {}, nullptr)) ++queued;
    EXPECT_GT(queued, 0);
    EXPECT_EQ(LoadSoundBankAsync("sfx\\Later.mhw", NewSoundBankFilter(1)), 0);
    for (int32_t b = 1; b <= SoundBankCount(); ++b) EXPECT_EQ(GetSoundBank(b)->loading.load(), 0) << b;
    hold.Release();
    for (int i = 0; i < 200 && FileReaderQueue().PendingCount() > 0; ++i) usleep(5000);
    int32_t again = LoadSoundBankAsync("sfx\\Later.mhw", nullptr);
    ASSERT_GT(again, 0) << "the name is free again";
    // Unloaded once read: a bank left loaded would answer the next run's first load without the reader.
    for (int i = 0; i < 200 && GetSoundBank(again)->loading.load(); ++i) usleep(5000);
    UnloadSoundBank(again);
}

}  // namespace
