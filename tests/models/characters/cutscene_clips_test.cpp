#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "ai/ai_controller_table.h"
#include "loader_fixture.h"
#include "models/characters/cutscene_clips.h"
#include "world/map_records.h"
#include "world/sections/demo_act.h"
#include "world/uid_table.h"

using namespace loader_fixture;

namespace {

std::map<int32_t, std::vector<CutsceneClipEntry>>* g_regionClips = nullptr;

class ClipTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        ASSERT_TRUE(BuildCharacterPools(Loader()));
        g_regionClips = &regionClips;
        CutsceneClipServices& s = g_CutsceneClipServices;
        s = CutsceneClipServices{};
        s.collectRegion = [](CharacterLoader&, int32_t region, CutsceneClipEntry* out, int max) {
            int n = 0;
            for (const CutsceneClipEntry& e : (*g_regionClips)[region])
                if (n < max) out[n++] = e;
            return n;
        };
        s.loadClip = [](CharacterController* c, int32_t clip, int) { Fake(c)->clips.push_back(clip); };
        s.unloadClip = [](CharacterController* c, int32_t clip, int) { std::erase(Fake(c)->clips, clip); };
        s.playsCutscene = [](const CharacterController* c, int) { return Fake(c)->playsCutscene; };
    }
    void TearDown() override {
        g_CutsceneClipServices = CutsceneClipServices{};
        g_regionClips = nullptr;
        LoaderTest::TearDown();
    }
    void Step(std::vector<int32_t> regions) {
        UpdateCutsceneCharacters(Loader(), int(regions.size()), regions.data());
        map->RunNamedCallbacks();
    }
    const CutsceneClipSlot* SlotOf(int32_t clip, int32_t pool) {
        for (const CutsceneClipSlot& s : Loader().cutscenes.slots)
            if (s.clipId == clip && s.poolKind == pool) return &s;
        return nullptr;
    }
    int LoadsInPool(int kind, int32_t clip) {
        int n = 0;
        for (int i = 0; i < Loader().poolSizes[kind]; ++i)
            for (int32_t c : Fake(Loader().pools[kind][i].character)->clips) n += c == clip;
        return n;
    }
    std::map<int32_t, std::vector<CutsceneClipEntry>> regionClips;
};

TEST_F(ClipTest, SharedSlotCountedAndLoadedOnce) {
    regionClips[3] = {{1, 725, 0}};
    regionClips[4] = {{1, 725, 0}, {12, 726, 0}};
    Step({3, 4});
    const CutsceneClipSlot* s = SlotOf(725, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->references, 2);
    EXPECT_TRUE(s->flags & kClipSlotLoaded);
    EXPECT_EQ(LoadsInPool(1, 725), 8);  // every member of the pool
    EXPECT_EQ(LoadsInPool(12, 726), 5);
    EXPECT_EQ(AreRegionCutsceneClipsLoaded(Loader(), 4), 1);
    Step({4});  // region 3 left: the clip stays for region 4
    EXPECT_EQ(SlotOf(725, 1)->references, 1);
    EXPECT_EQ(LoadsInPool(1, 725), 8);
    // Region 3 back before anything unloaded: counts rise, nothing loads twice.
    Step({3, 4});
    EXPECT_EQ(SlotOf(725, 1)->references, 2);
    EXPECT_EQ(LoadsInPool(1, 725), 8);
    Step({});
    EXPECT_EQ(SlotOf(725, 1), nullptr);
    EXPECT_EQ(LoadsInPool(1, 725), 0);
    EXPECT_EQ(AreRegionCutsceneClipsLoaded(Loader(), 4), 0);
}

TEST_F(ClipTest, NoBodyClipUnloadsWhileAMemberPlaysItsCutscene) {
    regionClips[3] = {{1, 725, 0}};
    Step({3});
    PoolMember& m = Loader().pools[1][2];
    m.ragdoll = 0;
    Fake(m.character)->playsCutscene = 1;
    Step({});
    EXPECT_NE(SlotOf(725, 1), nullptr);
    EXPECT_EQ(LoadsInPool(1, 725), 8);
    // A member in its ragdoll does not count.
    m.ragdoll = 1;
    Step({});
    EXPECT_EQ(SlotOf(725, 1), nullptr);
}

TEST_F(ClipTest, SlotsFilledOnlyUnderTheSlotLock) {
    regionClips[3] = {{1, 725, 0}};
    std::thread holder;
    std::atomic<bool> held{false}, release{false};
    holder = std::thread([&] {
        Loader().cutscenes.slotLock.Enter();
        held = true;
        while (!release) std::this_thread::yield();
        Loader().cutscenes.slotLock.Leave();
    });
    while (!held) std::this_thread::yield();
    int32_t regions[] = {3};
    UpdateCutsceneCharacters(Loader(), 1, regions);
    EXPECT_EQ(SlotOf(725, 1), nullptr);  // the job holds the lock: the frame tries again next time
    release = true;
    holder.join();
    Step({3});
    ASSERT_NE(SlotOf(725, 1), nullptr);
    EXPECT_EQ(SlotOf(725, 1)->references, 1);
}

TEST_F(ClipTest, ShutdownUnloadsEverything) {
    regionClips[3] = {{1, 725, 0}};
    int32_t regions[] = {3};
    UpdateCutsceneCharacters(Loader(), 1, regions);  // queued, not yet loaded
    ShutdownCutsceneClips(Loader());
    EXPECT_EQ(SlotOf(725, 1), nullptr);
    EXPECT_EQ(LoadsInPool(1, 725), 0);
}

// The clips come from the map itself: the demo act's "GuardGreets", a Character track on the guard of room 2, with
// keys added beside its own. Only cut-scene clips ('_' names) of enabled keys on unmuted tracks count, once each.
TEST_F(ClipTest, ClipsCollectedFromTheRegionsSequences) {
    g_CutsceneClipServices.collectRegion = nullptr;  // the map's own sequences
    const std::string root = ::testing::TempDir() + "clip_lists";
    std::filesystem::create_directories(root);
    {
        std::ofstream(root + "/CutsceneAnimations.txt") << "_E1_A1_Marra_BackUp\n_GuardWave\nplain_wave\n";
        std::ofstream(root + "/CutsceneFacialAnimations.txt") << "";
    }
    const std::string savedRoot = GetDataRoot();
    SetDataRoot(root.c_str());
    ReadCutsceneClipLists();
    SetDataRoot(savedRoot.c_str());
    ASSERT_EQ(BodyClipNames().count, 3);

    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(0);
    // The NPC definitions' uids, as the map's reader indexes them.
    UidTableDropArea(kUidGameMapWide, 0);
    for (size_t i = 0; i < map->m_npcs.size(); ++i) UidTableAdd(kUidGameMapWide, map->m_npcs[i].Uid(), int(i));
    const int32_t guard = map->FindIndexByUidAnyArea(kUidGameMapWide, 9101);
    ASSERT_GE(guard, 0);
    ASSERT_TRUE(CreateNpcActor(ActorType_Cindral, "Guard", guard));
    auto* greets = static_cast<ZWSequence*>(map->m_sequences[0].At(map->FindIndexByUid(kUidSequence, 8011), sizeof(ZWSequence)));
    ASSERT_TRUE(greets);
    const int32_t region = map->GetRectRegion(map->FindIndexByUid(kUidRect, greets->valueA));
    ZWSequenceTrack& track = *greets->tracks.At(0);
    auto addKey = [&](uint8_t kind, uint32_t word, uint8_t flags) {
        ZWSequenceKey* k = track.keys.PushBack();
        ASSERT_TRUE(k);
        *k = ZWSequenceKey{};
        k->kind = kind;
        k->flags = flags;
        uint8_t payload[64] = {};
        std::memcpy(payload, &word, 4);
        k->SetData(int(track.type), payload, sizeof payload);
    };
    addKey(18, HashFileName("_GuardWave"), 0);                // the same clip again: one entry
    addKey(18, HashFileName("plain_wave"), 0);                // not a cut-scene clip
    addKey(18, HashFileName("_E1_A1_Marra_BackUp"), kZWKeyDisabled);
    addKey(0, uint32_t(kBodyClipFirstRequest + 3), 0);       // past the list

    CutsceneClipEntry out[8];
    ASSERT_EQ(CollectRegionCutsceneClips(Loader(), region, out, 8), 1);
    EXPECT_EQ(out[0].poolKind, 1);  // a living Cindral soldier
    EXPECT_EQ(out[0].clipId, kBodyClipFirstRequest + 1);
    EXPECT_EQ(out[0].facial, 0);
    EXPECT_EQ(CollectRegionCutsceneClips(Loader(), region + 1, out, 8), 0);
    EXPECT_EQ(CollectRegionCutsceneClips(Loader(), region, out, 0), 0);

    // The frame's step loads it into every member of pool 1 while the region is wanted.
    Step({region});
    EXPECT_EQ(LoadsInPool(1, kBodyClipFirstRequest + 1), Loader().poolSizes[1]);
    EXPECT_EQ(AreRegionCutsceneClipsLoaded(Loader(), region), 1);

    // A muted track asks for nothing.
    track.flags |= kZWTrackMuted;
    EXPECT_EQ(CollectRegionCutsceneClips(Loader(), region, out, 8), 0);
    Step({});

    // The lists read again from a folder without them: empty, as the other tests expect.
    SetDataRoot(::testing::TempDir().c_str());
    ReadCutsceneClipLists();
    SetDataRoot(savedRoot.c_str());
    EXPECT_EQ(BodyClipNames().count, 0);
    UidTableDropArea(kUidGameMapWide, 0);
}

TEST(ClipNameList, LinesNamesAndLimits) {
    static ClipNameTable table;
    const std::string text = "_GuardWave\r\n// a comment\nanims/wave\n\n" + std::string(47, 'a') + "\n" +
                             std::string(48, 'b') + "\nlast";
    ParseClipNameList(reinterpret_cast<const uint8_t*>(text.data()), text.size(), table);
    ASSERT_EQ(table.count, 3);
    EXPECT_STREQ(table.names[0], "_GuardWave");
    EXPECT_EQ(std::string(table.names[1]), std::string(47, 'a'));
    EXPECT_STREQ(table.names[2], "last");
    // No line end at all, a NUL byte inside: the reader stays within the bytes.
    const uint8_t nul[] = {'_', 'x', 0, '_', 'y'};
    ParseClipNameList(nul, sizeof nul, table);
    ASSERT_EQ(table.count, 2);
    EXPECT_STREQ(table.names[1], "_y");
    // At most 256 names.
    std::string many;
    for (int i = 0; i < 300; ++i) many += "n" + std::to_string(i) + "\n";
    ParseClipNameList(reinterpret_cast<const uint8_t*>(many.data()), many.size(), table);
    EXPECT_EQ(table.count, 256);
    EXPECT_STREQ(table.names[255], "n255");
}

}  // namespace
