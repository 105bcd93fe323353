// Name lookups over the map's sound data and engine arrays, the bank index of a record, and the graph-script arena.
#include "tests/audio/soundsystem/sound_system_fixture.h"

#include "app/core/hash.h"
#include "audio/soundsystem/sound_lookups.h"

namespace {

class SoundLookups : public SoundSystemFixture {};

TEST_F(SoundLookups, NamesAreFoundAsEachSearchComparesThem) {
    EXPECT_EQ(FindSoundGroup(*map, "demo effects"), 1) << "group names without regard to case";
    EXPECT_EQ(FindSoundGroup(*map, "Nothing"), -1);
    // A hash-only sound of the first list by the hash of its name; a named sound never.
    ZWSoundEntry& glass = ZWGetMapDataStore(*map)->sounds[1][0][1];
    glass.hash = HashFileName("glass_break.wav");
    EXPECT_EQ(FindSoundInGroup(*map, 1, "glass_break.wav"), 1);
    glass.flags &= ~kSoundHashOnly;
    EXPECT_EQ(FindSoundInGroup(*map, 1, "glass_break.wav"), -1);
    KLTArrayOf<ZWName32> names{};
    ZWName32 n = {};
    ZWSetName(n.name, sizeof n.name, "Captain");
    names.PushBack(n);
    EXPECT_EQ(KLTArrayFindName(names, "Captain"), 0);
    EXPECT_EQ(KLTArrayFindName(names, "captain"), -1) << "exact, letter case included";
    names.Free();
    EXPECT_EQ(sys->FindDuckingCategory("Water"), 2);
    float level = 0.0f;
    EXPECT_EQ(FindDuckPairLevel(*GetDuckingCategory(*map, 2), 1, &level), 1);
    EXPECT_FLOAT_EQ(level, 0.4f);
    EXPECT_EQ(GetAssetGroupOrFirst(*map, 200), map->GetAssetGroup(0));
    EXPECT_EQ(GetAssetGroupOrFirst(*map, 1), map->GetAssetGroup(1));
    EXPECT_STREQ(GetSoundFileNameText(*map, 1, 0), "No file name available, Hashes being used.");
    EXPECT_STREQ(GetSoundFileNameText(*map, 9, 0), "FileName not found");
}

TEST_F(SoundLookups, BankIndicesSkipTheSoundsTheBankDoesNotHold) {
    std::vector<ZWSoundEntry> list(6);
    const uint32_t flags[6] = {0, 0x80, 0x10, 0x18, 0x200, 0};
    for (int i = 0; i < 6; ++i) list[size_t(i)].flags = flags[i];
    const int compact[6] = {0, 0, 0, 1, 1, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(CompactIndex(i, list), compact[i]) << i;
    const int expanded[4] = {0, 3, 5, -1};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ExpandSoundIndex(k, list), expanded[k]) << k;
    EXPECT_EQ(CompactIndex(-1, list), -1);
    EXPECT_EQ(CompactIndex(6, list), -1);
    // A packed id beyond the groups or its list, or naming a skipped record, has no bank sound.
    ZWSoundRef s;
    EXPECT_EQ(ResolveSound(*map, int32_t(SoundGroupCount(*map) << 16), &s), 0);
    EXPECT_EQ(ResolveSound(*map, int32_t(1 << 16 | 40), &s), 0);
    EXPECT_EQ(ResolveSound(*map, -1, &s), 0);
    ZWGetMapDataStore(*map)->sounds[1][0][2].flags |= 0x80;
    ASSERT_EQ(ResolveSound(*map, kSurge, &s), 1);
    EXPECT_EQ(s.bankSound, -1);
    EXPECT_EQ(sys->PlayCue("Water_Powers_Surge", 0, 0, nullptr, 1.0f, 0, 0, 0, 0), 0);
}

TEST_F(SoundLookups, TheMusicRecordForAValueIsTheOneHoldingItElseTheNearestBound) {
    ZWMusicRecord* set = map->m_soundTables.music.At(0);
    set->levels.Clear();
    auto bits = [](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    set->levels.PushBack(ZWSoundTableEntry7{{bits(0.0f), bits(0.3f), uint32_t(kTheme), 0, 1, 0, bits(1.0f)}});
    set->levels.PushBack(ZWSoundTableEntry7{{bits(0.6f), bits(1.0f), uint32_t(kTheme), 0, 1, 0, bits(1.0f)}});
    const struct { float v; int record; } rows[] = {{0.1f, 0}, {0.8f, 1}, {0.4f, 0}, {0.5f, 1}, {-3.0f, 0}};
    for (const auto& r : rows) {
        ZWMusicRecordView out;
        EXPECT_EQ(sys->FindMusicRecord(0, r.v, &out), r.record) << r.v;
    }
    set->levels.Clear();
    ZWMusicRecordView out;
    EXPECT_EQ(sys->FindMusicRecord(0, 0.5f, &out), -1) << "an empty set";
}

}  // namespace
