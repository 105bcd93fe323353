#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/hash.h"
#include "audio/game/game_sound_map.h"
#include "audio/soundsystem/sound_map_view.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/editor_dispatch.h"
#include "editorlink/library_commits.h"
#include "editorlink/placed_commits.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "game/editor_words.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/uid_table.h"

namespace {

uint32_t LibraryCommitsBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The particle systems, the asset library and the sound library's own kinds, driven through the chain with the
// commit builder's bytes, on the demo act (or on an empty map where the kind's rule is about one).
class LibraryCommits : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        MapLoadActivating = 1;
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        map->SelectArea(0);
        SetCommitPlayArea(0);
    }
    void TearDown() override {
        SetCommitPlayArea(-2);
        map->ClearContents();
    }
    // Every kind of these families is taken by its applier, never the fallback.
    void Apply(const ZWMessage& m, ZWMap* on = nullptr) {
        ResetCommitFallbackReports();
        ASSERT_EQ(ApplyCommitMessage(on ? *on : *map, m.data(), m.size()), 1);
        EXPECT_EQ(CommitFallbackReports(), 0) << std::hex << LoadLE32(m.data());
    }
    // The same commit cut to bytes of payload (its length word follows).
    static ZWMessage Cut(const ZWMessage& m, uint32_t bytes) {
        ZWMessage out(m.begin(), m.begin() + 8 + bytes);
        StoreLE32(out.data() + 4, bytes);
        return out;
    }
    ZWParticleSystemDef* Def(uint32_t uid) {
        return map->m_particleSystemDefs.At(UidTableFind(kUidParticleSystemDef, -1, uid));
    }
    ZWParticleSystemInstance* Instance(uint32_t uid) {
        return map->m_particleSystems.At(0, map->FindIndexByUid(kUidParticleSystem, uid));
    }
    ZWMapDataStore& Store() { return *map->m_mapDataStore; }
    std::unique_ptr<ZWMap> map;
};

// A definition revision's payload: uid, rate, the scaled word, then `words` words counting up from 100.
ZWMessage DefUpdate(uint32_t kind, uint32_t uid, float rate, float scaled, int words) {
    ZWMessageWriter w(CommitId(kind, -1));
    w.U32(uid).F32(rate).F32(scaled);
    for (int k = 0; k < words; ++k) w.U32(100 + uint32_t(k));
    return w.Frame();
}

const Vec4 kAt = {100, 200, -50, 0};

TEST_F(LibraryCommits, GlobalParticleSystemsKeepEveryRevisionsLayout) {
    const std::string longName(40, 'f');
    Apply(CommitNamed(0x40000268u, -1, {}, "Sparks", 32, {9101}));
    Apply(Cut(CommitNamed(0x40000268u, -1, {}, "Short", 32, {9103}), 32));  // the uid is not there
    const int defs = map->m_particleSystemDefs.Count();
    ZWMessageWriter longAdd(CommitId(0x40000268u, -1));
    longAdd.Bytes(longName.data(), 32).U32(9102);
    Apply(longAdd.Frame());
    ASSERT_EQ(map->m_particleSystemDefs.Count(), defs + 1);
    // A 32-byte field with 32 characters keeps 31; the hash is of every character the field holds.
    EXPECT_EQ(std::string(Def(9102)->name), longName.substr(0, 31));
    EXPECT_EQ(Def(9102)->nameHash, HashFileNameN(longName.data(), 32));
    EXPECT_EQ(Def(9101)->nameHash, HashFileName("Sparks"));
    EXPECT_EQ(Def(9101)->words[108], 3u);
    EXPECT_EQ(Def(9101)->words[7], 0xFFFFFFFFu);
    EXPECT_EQ(Def(9101)->words[114], LibraryCommitsBits(0.5f));

    struct Case {
        uint32_t kind;
        int words;            // payload words after the first three
        uint32_t scaled;      // word 2 from a payload 8 of 2.0
        int word, wantWord;   // a definition word and the payload word it takes (100 + its index)
    } cases[] = {
        {0x4000031fu, 94, LibraryCommitsBits(60.0f), 44, 112}, {0x4000031fu, 94, LibraryCommitsBits(60.0f), 45, 112},
        {0x40000343u, 95, LibraryCommitsBits(60.0f), 54, 194}, {0x40000352u, 96, LibraryCommitsBits(60.0f), 3, 101},
        {0x4000039fu, 97, LibraryCommitsBits(60.0f), 19, 111}, {0x400003c6u, 98, LibraryCommitsBits(60.0f), 108, 105},
        {0x400003c8u, 103, LibraryCommitsBits(60.0f), 122, 200}, {0x400003cau, 106, LibraryCommitsBits(60.0f), 121, 203},
        {0x400003dcu, 116, LibraryCommitsBits(60.0f), 132, 213}, {0x400003deu, 118, LibraryCommitsBits(60.0f), 134, 215},
        {0x400003eau, 121, LibraryCommitsBits(60.0f), 111, 197}, {0x400003ecu, 121, LibraryCommitsBits(2.0f), 134, 218},
        {0x400003f2u, 124, LibraryCommitsBits(2.0f), 6, 104},
    };
    for (const Case& k : cases) {
        Apply(DefUpdate(k.kind, 9101, 5.0f, 2.0f, k.words));
        EXPECT_EQ(Def(9101)->words[2], k.scaled) << std::hex << k.kind;
        EXPECT_EQ(Def(9101)->words[20], LibraryCommitsBits(5.0f)) << std::hex << k.kind;
        EXPECT_EQ(Def(9101)->words[k.word], uint32_t(k.wantWord)) << std::hex << k.kind << " word " << std::dec << k.word;
        // One word short of the revision: nothing changes.
        Apply(Cut(DefUpdate(k.kind, 9101, 7.0f, 2.0f, k.words), 12 + 4 * uint32_t(k.words) - 4));
        EXPECT_EQ(Def(9101)->words[20], LibraryCommitsBits(5.0f)) << std::hex << k.kind;
    }
    // The deletion rate: stored by the first two revisions, a delete from 0x40000352 on.
    Apply(DefUpdate(0x40000343u, 9101, -2e9f, 1.0f, 95));
    EXPECT_EQ(Def(9101)->words[20], LibraryCommitsBits(-2e9f));
    const int before = map->m_particleSystemDefs.Count();
    Apply(DefUpdate(0x400003eau, 9101, -2e9f, 1.0f, 121));
    EXPECT_EQ(map->m_particleSystemDefs.Count(), before - 1);
    EXPECT_EQ(Def(9101), nullptr);
    ASSERT_NE(Def(9102), nullptr);  // re-indexed
    EXPECT_EQ(Def(9102)->words[0], 9102u);
    EXPECT_EQ(GetCommitCategoryOfKind(0x400003eau), 12);
}

TEST_F(LibraryCommits, ParticleSystemInstances) {
    Apply(CommitNamed(0x40000268u, -1, {}, "Smoke", 32, {9101}));
    const int count = map->m_particleSystems.count[0];
    const uint32_t preset = 44;
    Apply(CommitAddParticleSystem(0, HashFileName("Smoke"), kAt, 9201));
    Apply(CommitAddParticleSystem(0, 0x1234, kAt, 9202, &preset));
    ASSERT_EQ(map->m_particleSystems.count[0], count + 2);
    ZWParticleSystemInstance* p = Instance(9201);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->systemName, "Smoke");
    EXPECT_EQ(p->worldPosition.z, -50.0f);
    EXPECT_EQ(p->spread.x, 50.0f);
    EXPECT_EQ(p->directionMax.y, 1.0f);
    EXPECT_EQ(*ParticleInstanceEditorWord(*p, 58), LibraryCommitsBits(100.0f));
    EXPECT_EQ(p->preset, 0u);
    EXPECT_EQ(Instance(9202)->preset, preset);
    EXPECT_EQ(Instance(9202)->systemName[0], 0);

    // The update forms: the damage pair from a 228-byte first form only; the override block only for a value
    // other than its unset one.
    auto update = [](uint32_t kind, uint32_t bytes, uint32_t ref0) {
        ZWMessageWriter w(CommitId(kind, 0));
        w.U32(9201).Vec({1, 2, 3, 0});
        for (uint32_t at = 20; at < bytes; at += 4)
            w.U32(at == 228 ? ref0 : at >= 232 && at < 240 ? 0xFFFFFFFFu : at == 240 ? LibraryCommitsBits(1.0f) : at >= 244 ? 0 : at);
        return w.Frame();
    };
    Apply(update(0x40000264u, 220, 0));
    p = Instance(9201);
    EXPECT_EQ(p->position.x, 1.0f);
    EXPECT_EQ(p->worldPosition.z, -50.0f);  // the first form leaves the copy
    EXPECT_EQ(p->damage, 0);
    EXPECT_EQ(LibraryCommitsBits(p->spread.x), 20u);
    EXPECT_EQ(*ParticleInstanceEditorWord(*p, 25), 92u);
    EXPECT_EQ(*ParticleInstanceEditorWord(*p, 41), 132u);
    EXPECT_EQ(*ParticleInstanceEditorWord(*p, 59), 212u);
    Apply(update(0x40000264u, 228, 0));
    EXPECT_EQ(Instance(9201)->damage, 220);
    Apply(update(0x400003b9u, 240, 0xFFFFFFFFu));
    EXPECT_EQ(Instance(9201)->soundBlock, nullptr);
    EXPECT_EQ(Instance(9201)->worldPosition.z, 3.0f);
    Apply(update(0x40000406u, 252, 5));
    p = Instance(9201);
    ASSERT_NE(p->soundBlock, nullptr);
    const uint32_t* block = static_cast<const uint32_t*>(p->soundBlock);
    EXPECT_EQ(block[0], 5u);
    EXPECT_EQ(block[1], 0xFFFFFFFFu);
    EXPECT_EQ(block[3], LibraryCommitsBits(1.0f));
    EXPECT_EQ(p->flags & 8u, 8u);
    Apply(CommitWords(0x4000037cu, 0, {9201, 1}));
    EXPECT_EQ(Instance(9201)->flags & 1u, 1u);
    Apply(CommitWords(0x40000340u, 0, {9201, LibraryCommitsBits(30)}));
    EXPECT_EQ(Instance(9201)->angles[2], 30.0f);
    Apply(CommitWords(0x400003ebu, 0, {9201, 77}));
    EXPECT_EQ(Instance(9201)->word, 77u);
    // Unknown uids and short payloads change nothing; a delete keeps the others found.
    Apply(CommitWords(0x400003ebu, 0, {424242, 1}));
    Apply(Cut(update(0x400003b9u, 240, 5), 236));
    Apply(CommitWords(0x4000026du, 0, {9201}));
    EXPECT_EQ(Instance(9201), nullptr);
    EXPECT_EQ(map->m_particleSystems.count[0], count + 1);
    for (int i = 0; i < map->m_particleSystems.count[0]; ++i)
        EXPECT_EQ(map->FindIndexByUid(kUidParticleSystem, map->m_particleSystems.At(0, i)->uid), i);
}

TEST_F(LibraryCommits, SoundGroupsSoundsAndStreams) {
    const int groups = map->m_soundGroupCount;
    Apply(CommitNamed(0x40000222u, -1, {}, "Doors", 32, {9301}));
    ASSERT_EQ(map->m_soundGroupCount, groups + 1);
    EXPECT_STREQ(map->m_soundGroups[groups].name, "Doors");
    Apply(CommitAddSoundToGroup(9301, "sounds\\doors\\door.wav", 9311));
    Apply(CommitAddSoundToGroup(9301, "<placeholder", 9312));
    const std::vector<ZWSoundEntry>& sounds = Store().sounds[groups][0];
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].hash, HashFileName("door.wav"));
    EXPECT_EQ(sounds[0].flags, 0x100u);
    EXPECT_EQ(sounds[0].values[0], 80u);
    EXPECT_EQ(sounds[1].flags, 0x300u);
    EXPECT_EQ(map->FindIndexByUid(kUidSoundEntry, 9312), (groups << 16) | 1);
    // Only the file name after the last backslash is kept: the editor's full path is taken, a sound by the hash
    // of its file name.
    Apply(CommitAddSoundToGroup(9301, "C:\\game\\sounds\\door.wav", 9313));
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_EQ(sounds[2].hash, HashFileName("door.wav"));
    EXPECT_EQ(map->FindIndexByUid(kUidSoundEntry, 9313), (groups << 16) | 2);
    // A stream keeps its file name, which is opened later: one that leaves the data folder is refused.
    for (const char* bad : {"music\\..", "/etc/passwd", "music\\a/../../b.ogg"})
        Apply(CommitNamed(0x4000027fu, -1, {9301}, bad, 256, {0, 80, 9320}));
    EXPECT_EQ(Store().sounds[groups][1].size(), 0u);
    EXPECT_EQ(map->FindIndexByUid(kUidStreamEntry, 9320), -1);
    Apply(CommitNamed(0x4000027fu, -1, {9301}, "D:\\music\\theme.ogg", 256, {0x7, 90, 9321}));
    ASSERT_EQ(Store().sounds[groups][1].size(), 1u);
    EXPECT_STREQ(Store().sounds[groups][1][0].name, "theme.ogg");
    EXPECT_EQ(Store().sounds[groups][1][0].values[0], 90u);
    // Flags keep the by-hash and placeholder bits.
    Apply(CommitWords(0x4000022du, -1, {9301, 9311, 0}));
    EXPECT_EQ(sounds[0].flags, 0x100u);
    Apply(CommitNamed(0x400003c0u, -1, {9301, 9311}, "sounds\\knock.wav", 256, {0x4, 70, 3}));
    EXPECT_STREQ(sounds[0].name, "sounds\\knock.wav");
    EXPECT_EQ(sounds[0].flags, 0x4u);
    EXPECT_EQ(sounds[0].values[1], 3u);
    // The area bitmap: bit 0 always; an area outside the map's slots changes nothing.
    Apply(CommitWords(0x40000228u, -1, {3, 0, 0, 0, 0}));
    EXPECT_EQ(map->m_areaSoundGroups[3][0], 1u);
    Apply(CommitWords(0x40000228u, -1, {5000, 6, 6, 6, 6}));
    Apply(CommitWords(0x40000228u, -1, {0xFFFFFFFFu, 6, 6, 6, 6}));
    EXPECT_EQ(GetCommitCategoryOfKind(0x40000223u), 8);
}

TEST_F(LibraryCommits, ResettingSoundUidsCountsGroupByGroup) {
    ZWMap fresh;
    fresh.ClearContents();
    for (uint32_t g : {1u, 2u}) Apply(CommitNamed(0x40000222u, -1, {}, g == 1 ? "A" : "B", 32, {9400 + g}), &fresh);
    Apply(CommitAddSoundToGroup(9401, "a.wav", 9411), &fresh);
    Apply(CommitAddSoundToGroup(9401, "b.wav", 9412), &fresh);
    Apply(CommitNamed(0x4000027fu, -1, {9401}, "s.ogg", 256, {0, 80, 9413}), &fresh);
    Apply(CommitAddSoundToGroup(9402, "c.wav", 9414), &fresh);
    Apply(CommitWords(0x40000372u, -1, {1000}), &fresh);
    EXPECT_EQ(fresh.FindIndexByUid(kUidSoundEntry, 1000), 0);
    EXPECT_EQ(fresh.FindIndexByUid(kUidSoundEntry, 1001), 1);
    EXPECT_EQ(fresh.FindIndexByUid(kUidStreamEntry, 1002), 0);
    EXPECT_EQ(fresh.FindIndexByUid(kUidSoundEntry, 1003), 1 << 16);
    // The old uids name nothing now, and the editor may give one to a new sound.
    for (uint32_t old : {9411u, 9412u, 9414u}) EXPECT_EQ(fresh.FindIndexByUid(kUidSoundEntry, old), -1) << old;
    EXPECT_EQ(fresh.FindIndexByUid(kUidStreamEntry, 9413), -1);
    Apply(CommitAddSoundToGroup(9402, "d.wav", 9411), &fresh);
    EXPECT_EQ(fresh.FindIndexByUid(kUidSoundEntry, 9411), (1 << 16) | 1);
    fresh.ClearContents();
}

// A deleted music group stays as "<deleted>N" so the indexes of the others and of the area table hold; deleting
// the last live one empties the list, with its uids and the area entries, so a group added next is not reached
// through them.
TEST_F(LibraryCommits, DeletedMusicGroupsStayAsTombstonesUntilNoneIsLive) {
    ZWMap fresh;
    fresh.ClearContents();
    KLTArrayOf<ZWMusicRecord>& music = fresh.m_soundTables.music;
    for (uint32_t g : {1u, 2u}) Apply(CommitNamed(0x4000029au, -1, {}, g == 1 ? "Calm" : "Tense", 32, {9600 + g}), &fresh);
    Apply(CommitWords(0x4000029cu, -1, {9601, 0, LibraryCommitsBits(1), 1, 2, 3, 4, 5}), &fresh);
    Apply(CommitWords(0x4000029cu, -1, {9601, 0, LibraryCommitsBits(1), 1, 2, 3, 4, 5}), &fresh);
    Apply(CommitWords(0x40000355u, -1, {9601, 44}), &fresh);
    Apply(CommitWords(0x400002a0u, -1, {9602, 7}), &fresh);
    Apply(CommitWords(0x4000029bu, -1, {9601}), &fresh);
    ASSERT_EQ(music.Count(), 2);
    EXPECT_STREQ(music.At(0)->name, "<deleted>0");
    EXPECT_EQ(music.At(0)->levels.Count(), 0);
    EXPECT_EQ(music.At(0)->values.Count(), 1);  // only its streams go
    EXPECT_EQ(fresh.FindIndexByUid(kUidStream, 9601), 0);
    EXPECT_EQ(fresh.m_areaMusic[7], 1);
    Apply(CommitWords(0x4000029bu, -1, {9602}), &fresh);
    EXPECT_EQ(music.Count(), 0);
    EXPECT_EQ(fresh.FindIndexByUid(kUidStream, 9601), -1);
    EXPECT_EQ(fresh.FindIndexByUid(kUidStream, 9602), -1);
    EXPECT_EQ(fresh.m_areaMusic[7], -1);
    Apply(CommitNamed(0x4000029au, -1, {}, "Quiet", 32, {9603}), &fresh);
    Apply(CommitNamed(0x4000029au, -1, {}, "Loud", 32, {9604}), &fresh);
    Apply(CommitNamed(0x4000029fu, -1, {9602}, "Stale", 32), &fresh);
    Apply(CommitWords(0x4000029cu, -1, {9601, 0, LibraryCommitsBits(1), 1, 2, 3, 4, 5}), &fresh);
    ASSERT_EQ(music.Count(), 2);
    EXPECT_STREQ(music.At(1)->name, "Loud");
    EXPECT_EQ(music.At(0)->levels.Count(), 0);
    // A deleted group's uid may name a new group once the list was emptied.
    Apply(CommitNamed(0x4000029au, -1, {}, "Again", 32, {9601}), &fresh);
    EXPECT_EQ(fresh.FindIndexByUid(kUidStream, 9601), 2);
    fresh.ClearContents();
}

TEST_F(LibraryCommits, SoundTypesPairsAndCharacterSoundsAreCapped) {
    ZWSoundTables& t = map->m_soundTables;
    Apply(CommitWords(0x40000224u, -1, {5, 1, 2, 3, 4, 5}));
    ASSERT_EQ(t.sixWordTable.Count(), 6);
    EXPECT_EQ(t.sixWordTable.At(5)->words[4], 5u);
    Apply(CommitWords(0x4000039du, -1, {1, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(t.sixWordTable.At(1)->words[5], 6u);
    // Indexes past the cap are refused, not grown to.
    for (uint32_t index : {uint32_t(kZWSoundListCap), 0x7FFFFFFFu, 0xFFFFFFFEu})
        Apply(CommitWords(0x40000224u, -1, {index, 1, 2, 3, 4, 5}));
    EXPECT_EQ(t.sixWordTable.Count(), 6);
    // Character sounds grow their group's list with default entries; response times likewise, both capped.
    // (A name the demo act has no speech set of: its "Guard" set would be found, not added.)
    Apply(CommitNamed(0x4000026fu, -1, {0}, "Sentry", 28));
    const int g = t.cueLists.Count() - 1;
    Apply(CommitNamed(0x400003a3u, -1, {3}, "Sentry", 28, {1, 2, 3, 4, 5, 6, 7, 8}));
    ZWCueList* group = t.cueLists.At(g);
    ASSERT_EQ(group->entries.Count(), 4);
    EXPECT_EQ(group->entries.At(0)->words[5], LibraryCommitsBits(1000.0f));
    EXPECT_EQ(group->entries.At(3)->words[7], 8u);
    Apply(CommitNamed(0x400002d9u, -1, {uint32_t(kZWSoundListCap)}, "Sentry", 28, {1, 2, 3, 4, 5, 6}));
    Apply(CommitNamed(0x40000400u, -1, {}, "Sentry", 28, {2, LibraryCommitsBits(0.25f)}));
    Apply(CommitNamed(0x40000400u, -1, {}, "Sentry", 28, {0x10000000u, LibraryCommitsBits(0.25f)}));
    EXPECT_EQ(t.cueLists.At(g)->entries.Count(), 4);
    ASSERT_EQ(t.cueLists.At(g)->values.Count(), 3);
    EXPECT_EQ(*t.cueLists.At(g)->values.At(2), LibraryCommitsBits(0.25f));
    // A character sound type's name is compared as it is stored (cut to its 27 characters): added twice, one entry.
    const int charTypes = t.cueNames.Count();
    const std::string longName(31, 'c');
    for (int k = 0; k < 2; ++k) Apply(CommitNamed(0x40000270u, -1, {0}, longName.c_str(), 32));
    ASSERT_EQ(t.cueNames.Count(), charTypes + 1);
    EXPECT_EQ(std::string(t.cueNames.At(charTypes)->name), longName.substr(0, 27));
    // Marking every sound type deleted empties the types and the pairs.
    const int types = t.cueIds.Count();
    ASSERT_GT(types, 0);
    for (int i = 0; i < types; ++i) Apply(CommitNamed(0x40000273u, -1, {uint32_t(i)}, "<deleted>", 32));
    EXPECT_EQ(t.cueIds.Count(), 0);
    EXPECT_EQ(t.sixWordTable.Count(), 0);
}

TEST_F(LibraryCommits, SoundSettingsClampAndSubtitlesCut) {
    // The settings are the tuning the sound system plays by: the impacts read the collision, drags-on and
    // rolls-over blocks as one list of 19.
    const float nan = std::numeric_limits<float>::quiet_NaN(), kept = map->m_soundTuning1[2];
    Apply(CommitWords(0x4000026au, -1, {LibraryCommitsBits(1.5f), LibraryCommitsBits(-1), LibraryCommitsBits(nan), 0, 0, 0, LibraryCommitsBits(2)}));
    Apply(CommitWords(0x4000026bu, -1, {LibraryCommitsBits(0.5f), LibraryCommitsBits(3), LibraryCommitsBits(-2), 0, 0, 0}));
    float heard[kCollisionSoundSettings];
    GetCollisionSoundSettings(*map, heard);
    EXPECT_EQ(std::vector<float>(heard, heard + 10),
              (std::vector<float>{1.0f, 0.0f, kept, 0.0f, 0.0f, 0.0f, 2.0f, 1.0f, 3.0f, 0.0f}));  // NaN: kept
    // The character block: profile words stored as given, the rest clamped to 0..1; the water block's first ten
    // at least 0 (4-6 clamped), the longer form's last six as given.
    const auto floats = [](uint32_t kind, std::vector<float> values) {
        ZWMessageWriter w(CommitId(kind, -1));
        for (float v : values) w.F32(v);
        return w.Frame();
    };
    std::vector<float> character(25, -3.0f);
    character[7] = 45.0f;
    Apply(floats(0x40000286u, character));
    EXPECT_EQ(map->m_soundTuning4[0], 0.0f);
    EXPECT_EQ(map->m_soundTuning4[7], 45.0f);
    EXPECT_EQ(map->m_soundTuning4[8], -3.0f);
    EXPECT_EQ(map->m_soundTuning4[11], 0.0f);
    std::vector<float> water(16, 7.0f);
    water[0] = -7.0f;
    Apply(floats(0x40000367u, water));
    EXPECT_EQ(map->m_soundTuning5[0], 0.0f);
    EXPECT_EQ(map->m_soundTuning5[3], 1.0f);
    EXPECT_EQ(map->m_soundTuning5[9], 7.0f);
    EXPECT_EQ(map->m_soundTuning5[15], 7.0f);
    const std::string forty(40, 's');
    KLTArrayOf<ZWSubtitleName>& subtitles = map->m_soundTables.subtitles;
    Apply(CommitNamed(0x400003c1u, -1, {5}, "Hello", 32));
    ZWMessageWriter w(CommitId(0x400003c1u, -1));
    w.U32(0).Bytes(forty.data(), 40);
    Apply(w.Frame());
    ASSERT_EQ(subtitles.Count(), 1);  // the index past the end appends; index 0 then renames
    EXPECT_EQ(std::string(subtitles.At(0)->name), forty.substr(0, 31));
    Apply(CommitWords(0x400003c3u, -1, {0}));
    EXPECT_EQ(subtitles.Count(), 0);
}

TEST_F(LibraryCommits, TheFirstAssetGroupMakesTheDefaultGroup) {
    ZWMap fresh;
    fresh.ClearContents();
    Apply(CommitNamed(0x40000117u, -1, {}, "Props", 32, {9501}), &fresh);
    ZWMapDataStore& store = *fresh.m_mapDataStore;
    ASSERT_EQ(store.assetGroupCount, 2);
    EXPECT_STREQ(fresh.GetAssetGroup(0)->name, "default");
    EXPECT_EQ(fresh.FindIndexByUid(kUidAssetGroup, 1), 0);
    ASSERT_EQ(fresh.GetAssetGroup(0)->assets.Count(), 5);
    EXPECT_STREQ(store.assetExtras[0][3].path, "models\\plain\\door");
    EXPECT_EQ(fresh.GetAssetGroup(0)->GetAsset(3)->kind, 2);
    EXPECT_EQ(fresh.GetAssetGroup(0)->GetAsset(3)->flags, 1u);
    EXPECT_EQ(store.assetExtras[0][4].editor.uid, 6u);
    EXPECT_EQ(fresh.FindIndexByUid(kUidAsset, 2), -1);  // the default entries have no table entries
    ASSERT_EQ(store.textures[0].size(), 1u);
    EXPECT_EQ(store.textures[0][0].uid, 7u);
    EXPECT_EQ(fresh.FindIndexByUid(kUidAssetGroup, 9501), 1);
    Apply(CommitNamed(0x40000117u, -1, {}, "Default", 32, {9502}), &fresh);
    EXPECT_EQ(store.assetGroupCount, 2);
    fresh.ClearContents();
}

TEST_F(LibraryCommits, AssetsOfAGroup) {
    const int g = map->m_mapDataStore->assetGroupCount;
    Apply(CommitNamed(0x40000117u, -1, {}, "Props", 32, {9501}));
    ASSERT_EQ(map->m_mapDataStore->assetGroupCount, g + 1);
    ZWAssetGroup& group = *map->GetAssetGroup(g);
    Apply(CommitAddAssetToGroup(9501, "models\\props\\barrel", 5, 9511));
    Apply(CommitAddAssetToGroup(9501, "models\\props\\Barrel", 1, 9512));  // the name exists: refused
    Apply(CommitAddAssetToGroup(9501, "<none>", 1, 9513));
    Apply(CommitAddAssetToGroup(9501, "..\\outside", 1, 9514));
    Apply(CommitAddAssetToGroup(9501, "models\\props\\chair", 6, 9515));
    ASSERT_EQ(group.assets.Count(), 3);
    std::vector<ZWAssetExtra>& extras = map->m_mapDataStore->assetExtras[g];
    EXPECT_STREQ(group.GetAsset(0)->name, "barrel");
    EXPECT_EQ(extras[1].editor.uid, 0u);  // "<none>": no uid
    EXPECT_EQ(map->FindIndexByUid(kUidAsset, 9513), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidAsset, 9512), -1);
    // Kind 5 on default transmission values turns the first two to 0; on edited ones it leaves them.
    EXPECT_EQ(extras[0].editor.transmission[0], 0.0f);
    EXPECT_EQ(extras[0].editor.transmission[2], 4000.0f);
    Apply(CommitWords(0x4000022eu, -1, {9501, 9515, LibraryCommitsBits(1), LibraryCommitsBits(2), LibraryCommitsBits(3), LibraryCommitsBits(4)}));
    EXPECT_EQ(extras[2].editor.transmission[0], 3.0f);
    Apply(CommitWords(0x4000011bu, -1, {9501, 9515, 5}));
    EXPECT_EQ(extras[2].editor.transmission[0], 3.0f);
    EXPECT_EQ(group.GetAsset(2)->kind, 5);
    // Set Asset info 0x40000384 with 72 bytes: info word 11, word 17 = 0.
    ZWMessageWriter info(CommitId(0x40000384u, -1));
    info.U32(9501).U32(9511).U32(5);
    for (uint32_t at = 12; at < 72; at += 4) info.U32(at);
    Apply(info.Frame());
    EXPECT_EQ(extras[0].editor.info[10], 64u);
    EXPECT_EQ(extras[0].editor.info[6], 48u);
    EXPECT_EQ(extras[0].editor.word17, 0u);
    // Cuboids: added with their fourth word 0, found by their centre.
    Apply(CommitWords(0x400002a8u, -1, {9501, 9511, 2, LibraryCommitsBits(0), LibraryCommitsBits(0), LibraryCommitsBits(0), 9, LibraryCommitsBits(2), LibraryCommitsBits(2), LibraryCommitsBits(2), 0}));
    ASSERT_EQ(extras[0].editor.cuboids[2].size(), 1u);
    EXPECT_EQ(extras[0].editor.cuboids[2][0][3], 0.0f);
    Apply(CommitWords(0x400002aau, -1, {9501, 9511, 2, LibraryCommitsBits(5), LibraryCommitsBits(5), LibraryCommitsBits(5)}));
    EXPECT_EQ(extras[0].editor.cuboids[2].size(), 1u);
    Apply(CommitWords(0x400002aau, -1, {9501, 9511, 2, LibraryCommitsBits(1), LibraryCommitsBits(1), LibraryCommitsBits(1.1f)}));
    EXPECT_EQ(extras[0].editor.cuboids[2].size(), 0u);
    Apply(CommitWords(0x400002a8u, -1, {9501, 9511, 16, 0, 0, 0, 0, 0, 0, 0, 0}));  // no part 16
    // "<deleted" in the middle only drops the uid; of the last asset it drops the asset.
    Apply(CommitNamed(0x4000032fu, -1, {9501, 9511}, "<deleted>", 256));
    EXPECT_EQ(group.assets.Count(), 3);
    EXPECT_EQ(map->FindIndexByUid(kUidAsset, 9511), -1);
    Apply(CommitNamed(0x4000032fu, -1, {9501, 9515}, "<deleted>", 256));
    EXPECT_EQ(group.assets.Count(), 2);
    EXPECT_EQ(extras.size(), 2u);
    // The area bitmap: bit 0 always; an area outside the map's slots changes nothing.
    Apply(CommitWords(0x4000011fu, -1, {2, 0, 0, 0, 0}));
    EXPECT_EQ(map->m_areaAssetGroups[2][0], 1u);
    Apply(CommitWords(0x4000011fu, -1, {1u << 20, 0, 0, 0, 0}));
    // Textures: a data-folder name only.
    const size_t textures = map->m_mapDataStore->textures[g].size();
    Apply(CommitNamed(0x4000021fu, -1, {9501}, "textures\\wood.tga", 256, {3, 9521}));
    Apply(CommitNamed(0x4000021fu, -1, {9501}, "\\\\server\\x.tga", 256, {3, 9522}));
    EXPECT_EQ(map->m_mapDataStore->textures[g].size(), textures + 1);
    // A purge takes the group's uids with it.
    Apply(CommitAddAssetToGroup(9501, "models\\props\\lamp", 1, 9516));
    Apply(CommitWords(0x400002f3u, -1, {9501}));
    EXPECT_EQ(group.assets.Count(), 0);
    EXPECT_EQ(map->FindIndexByUid(kUidAsset, 9516), -1);
    EXPECT_EQ(GetCommitCategoryOfKind(0x4000011au), 8);
}

// The transmission values are the asset's acoustic words, which the sound's occlusion filter reads (it hands them
// out high corner, low corner, high gain, low gain): a new asset has the editor's defaults there, kind 5 its
// gains 0, and a transmission commit sets them.
TEST_F(LibraryCommits, AnAssetsTransmissionValuesAreTheAcousticsTheSoundReads) {
    const int g = map->m_mapDataStore->assetGroupCount;
    Apply(CommitNamed(0x40000117u, -1, {}, "Sounding", 32, {9601}));
    Apply(CommitAddAssetToGroup(9601, "models\\props\\lamp", 1, 9611));
    Apply(CommitAddAssetToGroup(9601, "models\\props\\barrel", 5, 9612));
    const auto acoustics = [&](int kind) {
        float out[4] = {-1, -1, -1, -1};
        EXPECT_EQ(GetAssetAcoustics(*map, g << 16, kind, out), 1) << kind;
        return std::vector<float>(out, out + 4);
    };
    EXPECT_EQ(acoustics(1), (std::vector<float>{12000.0f, 4000.0f, -35.0f, -15.0f}));
    EXPECT_EQ(acoustics(5), (std::vector<float>{12000.0f, 4000.0f, 0.0f, 0.0f}));
    Apply(CommitWords(0x4000022eu, -1, {9601, 9611, LibraryCommitsBits(1), LibraryCommitsBits(2), LibraryCommitsBits(3), LibraryCommitsBits(4)}));
    EXPECT_EQ(acoustics(1), (std::vector<float>{2.0f, 1.0f, 4.0f, 3.0f}));
    // The door sounds are the asset's ten sound references, asset words 73..82 (which the used-sound marking
    // counts): the short form sets words 1, 4, 7 and 8 of them, the long form all ten.
    const uint32_t* refs = map->m_mapDataStore->assetExtras[g][0].words + (73 - 65);
    Apply(CommitWords(0x40000351u, -1, {9601, 9611, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(std::vector<uint32_t>(refs, refs + 10), (std::vector<uint32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    Apply(CommitWords(0x400002a7u, -1, {9601, 9611, 1, 4, 7, 8}));
    EXPECT_EQ(std::vector<uint32_t>(refs, refs + 10), (std::vector<uint32_t>{1, 11, 12, 4, 14, 15, 7, 8, 18, 19}));
}

TEST_F(LibraryCommits, CharacterJointsAreAddedReplacedAndDeleted) {
    auto joint = [](uint32_t kind, uint32_t uid, int32_t skeleton, const char* name) {
        ZWMessageWriter w(CommitId(kind, -1));
        w.U32(uid).U32(7).U32(uint32_t(skeleton)).U32(3);
        for (int k = 0; k < 16; ++k) w.F32(k % 5 == 0 ? 1.0f : 0.0f);
        char field[64] = {};
        std::strncpy(field, name, 63);
        return w.Bytes(field, 64).Frame();
    };
    const int joints = map->m_paramBlocks.Count();
    Apply(joint(0x400003d3u, 9601, 1, "Hand"));
    Apply(joint(0x400003d3u, 9602, 1, "Head"));
    Apply(joint(0x400003d4u, 9601, 2, "LeftHand"));
    ASSERT_EQ(map->m_paramBlocks.Count(), joints + 2);
    EXPECT_STREQ(map->m_paramBlocks.At(joints)->name, "LeftHand");
    EXPECT_EQ(map->m_paramBlocks.At(joints)->values[1], 2u);
    Apply(joint(0x400003d4u, 9601, -1, ""));
    EXPECT_EQ(map->m_paramBlocks.Count(), joints + 1);
    EXPECT_EQ(map->FindIndexByUid(kUidParamBlock, 9602), joints);
}

// Selection sets of the area: added, named, renamed and deleted; an item of each named table gets the set in its
// selection field, other tables and sets that do not exist change nothing, and a deleted set leaves no member.
TEST_F(LibraryCommits, SelectionSetsNameTheirMembersInEveryTable) {
    ZWAreaHeader* h = map->GetAreaHeader(0);
    ASSERT_NE(h, nullptr);
    ASSERT_GT(h->rects.Count(), 1);
    const uint32_t rectA = h->rects.At(0)->uid, rectB = h->rects.At(1)->uid;
    const uint32_t words[4] = {0, 0, 0xFFFFFFFFu, 0};
    Apply(CommitSetEdgeDesc(0x40000374u, 0, rectA, rectB, words, 9951, 1, 2));
    Apply(CommitEdgePart(0x400003d8u, 0, 9952, rectA, 1, 10, 100, 0, 0));
    Apply(CommitAddConnectedContent(0, 0, 1, kAt, {1, 0, 0, 0}, {0, 0, 1, 0}, 2, 9953, 100, nullptr));
    ASSERT_GT(map->m_connectedContent.count[0], 0);
    ASSERT_GT(map->m_triggers.count[0], 0);
    ASSERT_GT(map->m_particleSystems.count[0], 0);
    const struct Row {
        int table;
        uint32_t uid;
    } rows[] = {{kUidRect, rectA},
                {kUidEdgeLink, 9951},
                {kUidContent, map->GetContent(0)->uid},
                {kUidConnectedContent, map->m_connectedContent.At(0, 0)->uid},
                {kUidLight, map->m_lights.At(0, 0)->uid},
                {kUidTrigger, map->m_triggers.At(0, 0)->uid},
                {kUidParticleSystem, map->m_particleSystems.At(0, 0)->uid},
                {kUidEdge, 9952}};
    const uint32_t adds = map->m_duplicateAdds;
    Apply(CommitWords(0x400003e0u, 0, {9901}));
    Apply(CommitWords(0x400003e0u, 0, {9901}));
    Apply(CommitWords(0x400003e0u, 0, {9902}));
    EXPECT_EQ(map->m_duplicateAdds, adds + 1);
    ASSERT_EQ(map->m_selectionSets[0].Count(), 2);
    EXPECT_STREQ(map->m_selectionSets[0].At(0)->name, "<unnamed>");
    Apply(CommitNamed(0x400003e2u, 0, {9901}, "Lamps of room one", 64));
    EXPECT_STREQ(map->m_selectionSets[0].At(0)->name, "Lamps of room one");
    EXPECT_EQ(GetCommitCategoryOfKind(0x400003e3u), 1);
    for (const Row& r : rows) {
        uint32_t* field = map->SelectionFieldOf(r.table, r.uid);
        ASSERT_NE(field, nullptr) << r.table;
        Apply(CommitWords(0x400003e3u, 0, {r.uid, uint32_t(r.table), 9999}));  // no such set
        EXPECT_EQ(*field, 0u) << r.table;
        Apply(CommitWords(0x400003e3u, 0, {r.uid, uint32_t(r.table), 9901}));
        EXPECT_EQ(*map->SelectionFieldOf(r.table, r.uid), 9901u) << r.table;
    }
    // Tables the kind does not name (13 notes, 8 placed sounds) change nothing.
    EXPECT_EQ(map->SelectionFieldOf(13, map->m_sounds.At(0, 0)->uid), nullptr);
    Apply(CommitWords(0x400003e3u, 0, {map->m_sounds.At(0, 0)->uid, 8, 9901}));
    // Deleting the set clears its members and re-indexes the later set.
    Apply(CommitWords(0x400003e1u, 0, {9901}));
    ASSERT_EQ(map->m_selectionSets[0].Count(), 1);
    EXPECT_EQ(map->FindIndexByUid(kUidSelectionSet, 9901), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidSelectionSet, 9902), 0);
    for (const Row& r : rows) EXPECT_EQ(*map->SelectionFieldOf(r.table, r.uid), 0u) << r.table;
    // A set of uid 0 is never made; an unknown set is neither deleted nor renamed.
    Apply(CommitWords(0x400003e0u, 0, {0}));
    Apply(CommitWords(0x400003e1u, 0, {9901}));
    Apply(CommitNamed(0x400003e2u, 0, {9901}, "Gone", 32));
    EXPECT_EQ(map->m_selectionSets[0].Count(), 1);
    EXPECT_STREQ(map->m_selectionSets[0].At(0)->name, "<unnamed>");
}

TEST_F(LibraryCommits, SoundSourcesKeepTheirOwnRecords) {
    const int water = map->m_waterSources.count[0];
    auto add = [](uint32_t uid, float b, std::initializer_list<uint32_t> preset) {
        ZWMessageWriter w(CommitId(0x40000245u, 0));
        w.U32(12).Vec(kAt).F32(0.5f).F32(b).U32(3).U32(uid);
        for (uint32_t v : preset) w.U32(v);
        return w.Frame();
    };
    Apply(add(0, 1.0f, {}));  // uid 0: nothing
    Apply(add(9701, 2.0f, {}));
    Apply(add(9702, 4.0f, {55}));
    ASSERT_EQ(map->m_soundSources.count[0], 2);
    EXPECT_EQ(map->m_soundSources.At(0, 0)->valueC, 2.0f);
    EXPECT_EQ(map->m_soundSources.At(0, 0)->preset, 0u);
    EXPECT_EQ(map->m_soundSources.At(0, 1)->preset, 55u);
    Apply(CommitWords(0x40000246u, 0, {9701, 13, 0, 0, 0, 0, LibraryCommitsBits(0.1f), LibraryCommitsBits(9.0f), 4, 1, 2, 3, 4}));
    const ZWSoundSource* s = map->m_soundSources.At(0, 0);
    EXPECT_EQ(s->valueB, 2.0f);
    EXPECT_EQ(s->valueC, 9.0f);
    EXPECT_EQ(s->soundRef, 13u);
    EXPECT_EQ(LibraryCommitsBits(s->valuesEH[3]), 4u);
    Apply(CommitWords(0x40000247u, 0, {9701}));
    ASSERT_EQ(map->m_soundSources.count[0], 1);
    EXPECT_EQ(map->FindIndexByUid(kUidSoundSource, 9702), 0);
    // The water sources, in their own table, are left alone.
    EXPECT_EQ(map->m_waterSources.count[0], water);
    EXPECT_EQ(GetCommitCategoryOfKind(0x40000246u), 3);
}

// The editor's sound sources and selection sets are not in the map data: a load of the area's map data, which
// rebuilds the area's uid tables, leaves them found by their uids; a full load clears them with the map.
TEST_F(LibraryCommits, EditorRecordsOutsideTheMapDataStayFoundAfterAMapDataLoad) {
    std::vector<uint8_t> block(ZWGetMapDataSize(*map));
    ASSERT_EQ(ZWSaveMapData(*map, block.data(), block.size()), block.size());
    Apply(CommitWords(0x40000245u, 0, {12, 0, 0, 0, 0, LibraryCommitsBits(0.5f), LibraryCommitsBits(1.0f), 3, 9731}));
    Apply(CommitWords(0x400003e0u, 0, {9931}));
    Apply(CommitWords(0x400003e0u, 0, {9932}));
    const ZWMessage load = EditorMapDataCommand(0, false, block);
    EditorMessageDispatchOn(*map, load.data(), load.size());
    EXPECT_EQ(map->FindIndexByUid(kUidSoundSource, 9731), 0);
    EXPECT_EQ(map->FindIndexByUid(kUidSelectionSet, 9932), 1);
    Apply(CommitWords(0x400003e1u, 0, {9931}));
    EXPECT_EQ(map->FindIndexByUid(kUidSelectionSet, 9932), 0);
    Apply(CommitWords(0x40000247u, 0, {9731}));
    EXPECT_EQ(map->m_soundSources.count[0], 0);
    Apply(CommitWords(0x40000245u, 0, {12, 0, 0, 0, 0, LibraryCommitsBits(0.5f), LibraryCommitsBits(1.0f), 3, 9733}));
    const ZWMessage full = EditorMapDataCommand(0, true, block);
    EditorMessageDispatchOn(*map, full.data(), full.size());
    EXPECT_EQ(map->m_soundSources.count[0], 0);
    EXPECT_EQ(map->m_selectionSets[0].Count(), 0);
    EXPECT_EQ(map->FindIndexByUid(kUidSelectionSet, 9932), -1);
    ResetEditorWords();
}

// The whole-list commands: an area's lights, placed sounds and sound sources replaced by the editor's records.
TEST_F(LibraryCommits, TheEditorsListsReplaceAnAreasLightsAndSounds) {
    ASSERT_GT(map->m_lights.count[0], 0);
    ASSERT_GT(map->m_sounds.count[0], 0);
    const uint32_t oldLight = map->m_lights.At(0, 0)->uid, oldSound = map->m_sounds.At(0, 0)->uid;
    ZWLight lights[2] = {*map->m_lights.At(0, 0), *map->m_lights.At(0, 0)};
    lights[0].uid = 9801, lights[1].uid = 9802;
    lights[1].position = {300, 100, -200, 0};
    uint8_t records[2][kZWEditorLightRecordBytes];
    ZWWriteEditorLightRecord(lights[0], records[0]);
    ZWWriteEditorLightRecord(lights[1], records[1]);
    ZWSoundRecord sound = *map->m_sounds.At(0, 0);
    sound.uid = 9811;
    sound.level = 7.0f;
    auto list = [](uint32_t id, uint32_t area, uint32_t count, const void* bytes, size_t size) {
        ZWMessageWriter w(id);
        return w.U32(area).U32(count).Bytes(bytes, size).Frame();
    };
    ResetEditorWords();
    const ZWMessage l = list(0x10000007u, 0, 2, records, sizeof records);
    EditorMessageDispatchOn(*map, l.data(), l.size());
    EXPECT_EQ(EditorRefreshRequests[1], 1);
    ASSERT_EQ(map->m_lights.count[0], 2);
    EXPECT_EQ(map->FindIndexByUid(kUidLight, 9802), 1);
    EXPECT_EQ(map->FindIndexByUid(kUidLight, oldLight), -1);
    EXPECT_EQ(map->m_lights.At(0, 1)->position.y, 100.0f);
    const ZWMessage s = list(0x10000009u, 0, 1, &sound, sizeof sound);
    EditorMessageDispatchOn(*map, s.data(), s.size());
    ASSERT_EQ(map->m_sounds.count[0], 1);
    EXPECT_EQ(map->m_sounds.At(0, 0)->level, 1.0f);
    EXPECT_EQ(map->FindIndexByUid(kUidSound, oldSound), -1);
    // One light refilled by uid; a list for an area outside the map's slots and a short list change nothing.
    lights[1].position.x = 420;
    ZWWriteEditorLightRecord(lights[1], records[1]);
    const ZWMessage one = ZWMessageWriter(0x10000031u).U32(0).U32(9802).Bytes(records[1], kZWEditorLightRecordBytes).Frame();
    EditorMessageDispatchOn(*map, one.data(), one.size());
    EXPECT_EQ(map->m_lights.At(0, 1)->position.x, 420.0f);
    EXPECT_EQ(map->m_lights.At(0, 1)->savedPosition.x, 420.0f);
    const ZWMessage far = list(0x10000007u, 5000, 1, records, kZWEditorLightRecordBytes);
    EditorMessageDispatchOn(*map, far.data(), far.size());
    const ZWMessage cut = list(0x10000007u, 0, 3, records, sizeof records);
    EditorMessageDispatchOn(*map, cut.data(), cut.size());
    EXPECT_EQ(map->m_lights.count[0], 2);

    // Sound sources: 68-byte records into the editor's own sound-source records; the water sources stay.
    const int water = map->m_waterSources.count[0];
    std::vector<uint8_t> sources(2 * kZWEditorSoundSourceRecordBytes, 0);
    for (uint32_t r = 0; r < 2; ++r) {
        uint8_t* p = sources.data() + r * kZWEditorSoundSourceRecordBytes;
        const uint32_t words[17] = {9821 + r, 40 + r,      LibraryCommitsBits(100.0f), LibraryCommitsBits(200.0f), LibraryCommitsBits(-50.0f), 0, LibraryCommitsBits(0.5f),
                                    LibraryCommitsBits(2.0f), LibraryCommitsBits(3.0f), 6,           LibraryCommitsBits(1.0f),   LibraryCommitsBits(2.0f),   LibraryCommitsBits(3.0f),
                                    LibraryCommitsBits(4.0f), 77,         0xDEAD,      0xBEEF};
        for (int k = 0; k < 17; ++k) StoreLE32(p + 4 * k, words[k]);
    }
    const ZWMessage src = list(0x1000000Au, 0, 2, sources.data(), sources.size());
    EditorMessageDispatchOn(*map, src.data(), src.size());
    ASSERT_EQ(map->m_soundSources.count[0], 2);
    EXPECT_EQ(map->FindIndexByUid(kUidSoundSource, 9822), 1);
    const ZWSoundSource* ss = map->m_soundSources.At(0, 1);
    EXPECT_EQ(ss->soundRef, 41u);
    EXPECT_EQ(ss->position.z, -50.0f);
    EXPECT_EQ(ss->valueB, 2.0f);
    EXPECT_EQ(ss->valueC, 3.0f);
    EXPECT_EQ(ss->wordD, 6u);
    EXPECT_EQ(ss->valuesEH[3], 4.0f);
    EXPECT_EQ(ss->preset, 77u);
    EXPECT_EQ(map->m_waterSources.count[0], water);
    const ZWMessage shorter = list(0x1000000Au, 0, 1, sources.data(), kZWEditorSoundSourceRecordBytes - 4);
    EditorMessageDispatchOn(*map, shorter.data(), shorter.size());
    const ZWMessage one_source = list(0x1000000Au, 0, 1, sources.data(), kZWEditorSoundSourceRecordBytes);
    EditorMessageDispatchOn(*map, one_source.data(), one_source.size());
    EXPECT_EQ(map->m_soundSources.count[0], 1);
    EXPECT_EQ(map->FindIndexByUid(kUidSoundSource, 9822), -1) << "a uid of the old list leaves the table";
    EXPECT_EQ(map->GetCurrentArea(), 0);
    ResetEditorWords();
}

// The editor's light record carries every field the light commits write: a light the commits built, written as a
// record and filled into another light, equals it field for field, copies included; a fill keeps what the record
// does not carry.
TEST_F(LibraryCommits, TheEditorLightRecordCarriesEveryCommittedField) {
    Apply(CommitWords(0x40000115u, 0, {2, 11, 0x21, 12, LibraryCommitsBits(10), LibraryCommitsBits(20), LibraryCommitsBits(-30), 0, LibraryCommitsBits(1), 0, 0, 0, 0,
                                       LibraryCommitsBits(1), 0, 0, 9841, 5}));
    const uint32_t volumetric[] = {9841, LibraryCommitsBits(0.25f), 0, LibraryCommitsBits(3.0f), LibraryCommitsBits(4.0f), 7, 0, 0, 0, 8};
    ZWMessageWriter v(CommitId(0x40000249u, 0));
    for (uint32_t w : volumetric) v.U32(w);
    Apply(v.Frame());
    Apply(CommitWords(0x40000288u, 0, {9841, LibraryCommitsBits(1), LibraryCommitsBits(2), LibraryCommitsBits(3), LibraryCommitsBits(4), LibraryCommitsBits(5), LibraryCommitsBits(7), LibraryCommitsBits(8), LibraryCommitsBits(10),
                                       LibraryCommitsBits(9)}));
    Apply(CommitWords(0x400002e8u, 0, {9841, 0xF0}));
    Apply(CommitWords(0x40000332u, 0, {9841, LibraryCommitsBits(0.1f), LibraryCommitsBits(0.2f), LibraryCommitsBits(0.3f), LibraryCommitsBits(0.4f)}));
    Apply(CommitWords(0x40000365u, 0, {9841, 0, LibraryCommitsBits(1), 0, 0}));
    Apply(CommitWords(0x40000386u, 0, {9841, 3}));
    Apply(CommitWords(0x400003f3u, 0, {9841, LibraryCommitsBits(150)}));
    Apply(CommitWords(0x400003ffu, 0, {9841, 4, LibraryCommitsBits(0.5f), LibraryCommitsBits(0.6f), LibraryCommitsBits(0.7f), LibraryCommitsBits(2.0f)}));
    const ZWLight built = *map->m_lights.At(0, map->FindIndexByUid(kUidLight, 9841));
    uint8_t record[kZWEditorLightRecordBytes];
    ZWWriteEditorLightRecord(built, record);
    // The record's words where the layout puts them (word number, value).
    const std::pair<int, uint32_t> at[] = {{1, 2},           {2, 11},          {3, 12},          {4, 0x21},
                                           {5, 2},           {6, 0xF0},        {7, 4},           {8, LibraryCommitsBits(2.0f)},
                                           {9, LibraryCommitsBits(0.5f)},  {13, LibraryCommitsBits(20)},   {16, LibraryCommitsBits(1)},    {21, LibraryCommitsBits(1)},
                                           {28, LibraryCommitsBits(0.1f)}, {33, LibraryCommitsBits(200)},  {40, LibraryCommitsBits(0.25f)}, {41, 7},
                                           {42, LibraryCommitsBits(3.0f)}, {45, 8},          {46, LibraryCommitsBits(1)},    {51, 0},
                                           {52, LibraryCommitsBits(7)},    {54, LibraryCommitsBits(9)},    {55, LibraryCommitsBits(10)},   {56, LibraryCommitsBits(150)},
                                           {58, LibraryCommitsBits(1)},    {61, 3},          {62, 5}};
    for (const auto& [word, value] : at) EXPECT_EQ(LoadLE32(record + 4 * word), value) << "word " << word;

    // Into the first demo light, which keeps its tag and bound words.
    ZWLight& target = *map->m_lights.At(0, 0);
    const uint32_t tag = target.fileValue1, bound = target.boundUid;
    const uint32_t uid0 = target.uid;
    StoreLE32(record, 9842);
    const ZWMessage one = ZWMessageWriter(0x10000031u).U32(0).U32(uid0).Bytes(record, sizeof record).Frame();
    EditorMessageDispatchOn(*map, one.data(), one.size());
    const ZWLight& filled = *map->m_lights.At(0, 0);
    EXPECT_EQ(map->FindIndexByUid(kUidLight, 9842), 0);
    EXPECT_EQ(map->FindIndexByUid(kUidLight, uid0), -1);
    EXPECT_EQ(filled.fileValue1, tag);
    EXPECT_EQ(filled.boundUid, bound);
    uint8_t again[kZWEditorLightRecordBytes];
    ZWWriteEditorLightRecord(filled, again);
    StoreLE32(again, 9841);
    StoreLE32(record, 9841);
    EXPECT_EQ(std::memcmp(record, again, sizeof record), 0);
    // The current copies follow, and flags bit 5 gives the render flag's bit 4.
    EXPECT_EQ(std::memcmp(&filled.savedPosition, &built.savedPosition, 16), 0);
    EXPECT_EQ(std::memcmp(filled.savedVectors, built.savedVectors, 32), 0);
    EXPECT_EQ(std::memcmp(filled.savedColour, built.savedColour, 16), 0);
    EXPECT_EQ(std::memcmp(filled.savedSecondColour, built.savedSecondColour, 16), 0);
    EXPECT_EQ(std::memcmp(filled.savedRadii, built.savedRadii, 16), 0);
    EXPECT_EQ(std::memcmp(filled.savedValues, built.savedValues, 20), 0);
    EXPECT_EQ(filled.savedFlags, 0x21u);
    EXPECT_EQ(filled.state & 0x10u, 0x10u);
    ResetEditorWords();
}

// A particle-system commit raises refresh request 4; the next frame starts the area's instances again, one added in
// a loaded region included.
TEST_F(LibraryCommits, ParticleCommitsRestartTheInstancesNextFrame) {
    ASSERT_GT(map->m_particleSystems.count[0], 0);
    const ZWParticleSystemInstance* demo = map->m_particleSystems.At(0, 0);
    ASSERT_GT(map->m_particleSystemDefs.Count(), 0);
    const ZWParticleSystemDef* def = nullptr;
    for (const ZWParticleSystemDef& d : map->m_particleSystemDefs)
        if (std::strncmp(d.name, demo->systemName, sizeof d.name) == 0) def = &d;
    ASSERT_NE(def, nullptr);
    const int region = map->GetRegionCount() > 0 ? 0 : -1;
    ASSERT_NE(map->GetRegion(region), nullptr);
    map->GetRegion(region)->loaded = 1;
    ResetEditorWords();
    const ZWMessage add = CommitAddParticleSystem(0, def->nameHash, kAt, 9201);
    ApplyEditorCommit(*map, add.data(), add.size());
    EXPECT_EQ(EditorRefreshRequests[4], 1);
    ZWParticleSystemInstance* p = Instance(9201);
    ASSERT_NE(p, nullptr);
    p->region = region;
    EXPECT_EQ(p->systemSlot, 0u);
    FrameEditorHook(map.get());
    EXPECT_EQ(EditorRefreshRequests[4], 0);
    EXPECT_NE(Instance(9201)->systemSlot, 0u);
    ResetEditorWords();
}

// What the map data carries of the library reads back as the commits left it: the definitions, the sound groups'
// entries, the asset groups' assets and textures.
TEST_F(LibraryCommits, AMapWrittenAfterLibraryCommitsReadsBackEqual) {
    Apply(CommitNamed(0x40000268u, -1, {}, "Sparks", 32, {9101}));
    Apply(DefUpdate(0x400003f2u, 9101, 5.0f, 2.0f, 124));
    Apply(CommitNamed(0x40000222u, -1, {}, "Doors", 32, {9301}));
    Apply(CommitAddSoundToGroup(9301, "sounds\\doors\\door.wav", 9311));
    Apply(CommitNamed(0x4000027fu, -1, {9301}, "music\\theme.ogg", 256, {0x7, 90, 9321}));
    Apply(CommitNamed(0x40000117u, -1, {}, "Props", 32, {9501}));
    Apply(CommitAddAssetToGroup(9501, "models\\props\\barrel", 5, 9511));
    Apply(CommitNamed(0x4000021fu, -1, {9501}, "textures\\wood.tga", 256, {3, 9521}));
    const std::vector<uint8_t> written = ZWSaveActData(*map);
    ZWMap again;
    ASSERT_EQ(ZWLoadActData(again, written.data(), written.size()).code, kZWMapDataOk);
    ASSERT_EQ(again.m_particleSystemDefs.Count(), map->m_particleSystemDefs.Count());
    const ZWParticleSystemDef& d = *map->m_particleSystemDefs.At(map->m_particleSystemDefs.Count() - 1);
    EXPECT_EQ(std::memcmp(&d, again.m_particleSystemDefs.At(again.m_particleSystemDefs.Count() - 1), sizeof d), 0);
    ASSERT_EQ(again.m_soundGroupCount, map->m_soundGroupCount);
    const int g = map->m_soundGroupCount - 1;
    EXPECT_STREQ(again.m_soundGroups[g].name, "Doors");
    for (int list = 0; list < 2; ++list) {
        const auto& a = map->m_mapDataStore->sounds[g][list];
        const auto& b = again.m_mapDataStore->sounds[g][list];
        ASSERT_EQ(a.size(), b.size());
        for (size_t e = 0; e < a.size(); ++e) {
            // The map data keeps a hashed sound by its place in the group's bank, its name written as "Hash".
            EXPECT_EQ(b[e].hash, list == 0 ? HashFileName("Hash") : a[e].hash);
            EXPECT_EQ(a[e].flags, b[e].flags);
            EXPECT_STREQ(a[e].name, b[e].name);
            EXPECT_EQ(std::memcmp(a[e].values, b[e].values, sizeof a[e].values), 0);
        }
    }
    const int ag = map->m_mapDataStore->assetGroupCount - 1;
    ASSERT_EQ(again.m_mapDataStore->assetGroupCount, ag + 1);
    EXPECT_STREQ(again.GetAssetGroup(ag)->name, "Props");
    ASSERT_EQ(again.GetAssetGroup(ag)->assets.Count(), 1);
    EXPECT_EQ(again.GetAssetGroup(ag)->GetAsset(0)->kind, 5);
    EXPECT_STREQ(again.m_mapDataStore->assetExtras[ag][0].path, "models\\props\\barrel");
    ASSERT_EQ(again.m_mapDataStore->textures[ag].size(), 1u);
    EXPECT_STREQ(again.m_mapDataStore->textures[ag][0].path, "textures\\wood.tga");
    again.ClearContents();
}

}  // namespace
