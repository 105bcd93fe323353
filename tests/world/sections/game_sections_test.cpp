#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "game/acts.h"
#include "world/game_map.h"
#include "world/graphs/graph_elements.h"
#include "world/uid_table.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"

namespace {

class GameSections : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new QenMap);
        previous = SetConsoleForwardHook(Capture);
        Console().clear();
        MapLoadActivating = 1;
    }
    void TearDown() override {
        MapLoadActivating = 0;
        SetConsoleForwardHook(previous);
        map->ClearContents();
    }
    static std::string& Console() {
        static std::string text;
        return text;
    }
    static const std::vector<uint8_t>& Demo() {
        static std::vector<uint8_t> bytes = ZWMakeDemoActFile();
        return bytes;
    }
    static long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return long(i);
        return a.size() == b.size() ? -1 : long(n);
    }
    static std::vector<uint8_t> Reload(const std::vector<uint8_t>& bytes) {
        std::unique_ptr<QenMap> other(new QenMap);
        ZWMapDataStatus st = ZWLoadActData(*other, bytes.data(), bytes.size());
        EXPECT_EQ(st.code, kZWMapDataOk) << "offset " << st.offset;
        std::vector<uint8_t> again = ZWSaveActData(*other);
        other->ClearContents();
        return again;
    }
    // The current area's block through the map's own operations.
    static std::vector<uint8_t> Block(ZWMap& m) {
        std::vector<uint8_t> out(m.GetMapDataSize(0));
        EXPECT_EQ(size_t(m.WriteMapData(out.data(), uint32_t(out.size()))), out.size());
        return out;
    }
    // Byte offset of the game sections in area 0's block of the demo act (block at byte 20).
    size_t GameSectionsOffset() {
        std::unique_ptr<ZWMap> plain(new ZWMap);
        const std::vector<uint8_t>& demo = Demo();
        EXPECT_EQ(ZWLoadActData(*plain, demo.data(), demo.size()).code, kZWMapDataOk);
        plain->SelectAreaQuiet(0);
        size_t withTail = ZWGetMapDataSize(*plain);
        QenAreaGameData none;
        // The game sections' size, from a dry write of the loaded game map.
        EXPECT_EQ(ZWLoadActData(*map, demo.data(), demo.size()).code, kZWMapDataOk);
        map->SelectAreaQuiet(0);
        ZWWordWriter w;
        map->WriteGameAreaSections(w);
        plain->ClearContents();
        return 20 + withTail - w.Size();
    }

    std::unique_ptr<QenMap> map;
    ConsoleForwardHook previous = nullptr;

private:
    static void Capture(int, const char* text, int) { Console() += text; }
};

TEST_F(GameSections, DemoActGameRecordsLoadFieldByFieldAndRoundTrip) {
    const std::vector<uint8_t>& demo = Demo();
    EXPECT_EQ(FirstDifference(Reload(demo), demo), -1);
    ASSERT_EQ(ZWLoadActData(*map, demo.data(), demo.size()).code, kZWMapDataOk);
    map->SelectAreaQuiet(0);
    QenAreaGameData* a = map->CurrentGameArea();
    ASSERT_TRUE(a);
    ASSERT_EQ(a->teams.size(), 4u);  // with room 3's turret's and its robot's (the robot stands in the act)
    EXPECT_STREQ(a->teams[0].name, "Deck Guards");
    EXPECT_STREQ(a->teams[2].name, "Room Turret");
    EXPECT_EQ(a->teams[2].kind, 6);
    EXPECT_STREQ(a->teams[3].name, "Deck Machines");
    EXPECT_EQ(a->teams[3].kind, 8);
    EXPECT_EQ(a->teams[3].npcs, (std::vector<uint32_t>{9105}));
    EXPECT_EQ(a->teams[0].kind, 2);
    EXPECT_EQ(a->teams[0].npcs, (std::vector<uint32_t>{9101, 9103}));
    EXPECT_EQ(map->FindIndexByUid(kUidTeam, 9003), 1);
    ASSERT_EQ(a->debris.size(), 2u);  // with the barrel's shards
    EXPECT_EQ(std::memcmp(a->debris[0].name, "Crate splinters", 15), 0);
    EXPECT_EQ(a->debris[0].entries[0].e[4], 5u);
    EXPECT_EQ(UidTableFind(kUidDebrisGroup, -1, 9201), 0);
    ASSERT_EQ(map->m_presets.size(), 1u);
    const ZWPreset& p = map->m_presets[0];
    ASSERT_EQ(p.events.size(), 2u);
    EXPECT_EQ(p.events[0].kind, 1);  // start chains first
    ASSERT_TRUE(p.events[0].next);
    EXPECT_EQ(p.events[0].next->kind, 3);
    EXPECT_EQ(p.events[0].next->actions[1].param1, 14u);
    EXPECT_EQ(p.vectors[0][0], 320.0f);
    EXPECT_EQ(p.vectors[2][2], 2.0f);
    ASSERT_EQ(a->texts.size(), 4u);
    EXPECT_EQ(map->FindIndexByUid(kUidGameText, 9303), 2);
    EXPECT_EQ(a->itemTexts[1].halves[1], 0xBEEFu);
    EXPECT_STREQ(a->itemTexts[1].texts[1], "KEYCARD_RED_BODY");
    EXPECT_EQ(a->keyedSounds[0].keys.size(), 2u);
    // Global block.
    ASSERT_EQ(map->m_npcs.size(), 5u);  // with room 3's turret and its robot
    EXPECT_STREQ(map->m_npcs[1].Name(), "Marra");
    EXPECT_STREQ(map->m_npcs[3].Name(), "Room Turret");
    EXPECT_STREQ(map->m_npcs[4].Name(), "Construction Robot");
    EXPECT_EQ(map->m_npcs[2].words[18], kDemoCaptainBodyNumber);
    ASSERT_EQ(map->m_flashLights.size(), 2u);
    EXPECT_EQ(map->m_flashLights[1].texture, "textures\\lights\\guard_lamp.dds");
    EXPECT_EQ(map->m_flashLights[0].texture, "");
    EXPECT_STREQ(map->m_inventories[0].name, "Guard Kit");
    EXPECT_EQ(map->m_items[0].list.size(), 3u);
    EXPECT_EQ(map->m_npcSettings[0], 120.0f);
    EXPECT_EQ(map->m_waterSpray[7], 0.75f);
}

// The file's record carries no speech set: a record read without one speaks the set of its name, else of its
// template's name, else none; a record the map already holds keeps its own.
TEST_F(GameSections, ReadCharactersSpeakTheSpeechSetOfTheirNameOrTemplate) {
    const std::vector<uint8_t>& demo = Demo();
    ASSERT_EQ(ZWLoadActData(*map, demo.data(), demo.size()).code, kZWMapDataOk);
    ASSERT_EQ(map->m_npcs.size(), 5u);  // the soldiers, Marra, room 3's turret and its robot
    auto setName = [&](size_t npc) -> std::string {
        const ZWCueList* set = map->m_soundTables.cueLists.At(int32_t(map->m_npcs[npc].words[kQenNpcSpeechSetWord]));
        return set ? std::string(set->name, strnlen(set->name, sizeof set->name)) : "none";
    };
    EXPECT_EQ(setName(0), "Guard");
    EXPECT_EQ(map->m_npcs[1].words[kQenNpcSpeechSetWord], kDemoMarraSpeechSet);
    EXPECT_EQ(setName(1), "Marra");
    EXPECT_EQ(setName(2), "Guard");  // "Guard Captain", by his template
    const ZWCueList* guard = map->m_soundTables.cueLists.At(int32_t(map->m_npcs[0].words[kQenNpcSpeechSetWord]));
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard->entries.Count(), 20);  // the 15 chatter cues and the 5 fight lines
    // The fight lines are the set's, by the names their speakers say them with.
    for (const char* line : {"Pinned Down", "CombatTeamReload", "Order Grenade", "Order Investigate", "CombatTaunt"}) {
        bool found = false;
        for (int k = 0; k < guard->entries.Count(); ++k) {
            const ZWNamedTable7* cue = map->m_soundTables.namedTables.At(int32_t(guard->entries.At(k)->words[0]));
            found = found || (cue && strncmp(cue->name, line, sizeof cue->name) == 0);
        }
        EXPECT_TRUE(found) << line;
    }

    // Read again into a map that holds one nameless record (not the activating load: it keeps its empty name and its
    // set 4); the shared section brings the speech sets, so Marra finds hers, but the captain's template is now the
    // nameless record, whose name no set has: he speaks none.
    const uint32_t size = map->GetSharedSectionSize();
    std::vector<uint8_t> shared(size);
    ASSERT_EQ(uint32_t(map->WriteSharedSection(shared.data(), size)), size);
    MapLoadActivating = 0;
    std::unique_ptr<QenMap> other(new QenMap);
    other->m_npcs.resize(1);
    other->m_npcs[0].words[kQenNpcSpeechSetWord] = 4;
    ASSERT_GT(other->ReadSharedSection(shared.data(), size), 3);
    ASSERT_EQ(other->m_npcs.size(), 5u);  // with the robot's record
    EXPECT_EQ(other->m_npcs[0].words[kQenNpcSpeechSetWord], 4u);
    EXPECT_EQ(other->m_npcs[1].words[kQenNpcSpeechSetWord], kDemoMarraSpeechSet);
    EXPECT_EQ(int32_t(other->m_npcs[2].words[kQenNpcSpeechSetWord]), -1);
    other->ClearContents();
}

TEST_F(GameSections, RandomGameSectionsRoundTripAndSizesMatchTheWriters) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        ASSERT_EQ(ZWBuildRandomAct(*map, seed, 3, 6), 1);
        const std::vector<uint8_t> first = ZWSaveActData(*map);
        std::unique_ptr<QenMap> other(new QenMap);
        ASSERT_EQ(ZWLoadActData(*other, first.data(), first.size()).code, kZWMapDataOk) << "seed " << seed;
        EXPECT_EQ(FirstDifference(ZWSaveActData(*other), first), -1) << "seed " << seed;
        // Linked owners give the values the records already hold.
        for (int area = 0; area < 3; ++area) {
            other->SelectAreaQuiet(area);
            other->ResolveGameLinks();
        }
        EXPECT_EQ(FirstDifference(ZWSaveActData(*other), first), -1) << "seed " << seed << " after linking";
        for (int area = 0; area < 3; ++area) {
            other->SelectAreaQuiet(area);
            std::vector<uint8_t> out(other->GetMapDataSize(0) + 8, 0xEE);
            const uint32_t size = other->GetMapDataSize(0);
            EXPECT_EQ(uint32_t(other->WriteMapData(out.data(), uint32_t(out.size()))), size);
            // The save rebuilt the area (its doors' generated leaves now count): ask the size again.
            std::vector<uint8_t> small(other->GetMapDataSize(0) - 4);
            EXPECT_EQ(other->WriteMapData(small.data(), uint32_t(small.size())), 0);
        }
        std::vector<uint8_t> global(other->GetSharedSectionSize());
        EXPECT_EQ(uint32_t(other->WriteSharedSection(global.data(), uint32_t(global.size()))), global.size());
        other->ClearContents();
    }
}

// Each case lost data in the writer or the reader before.
TEST_F(GameSections, PresetVectorsSpraySettingsAndShortTitlesSurviveASaveAndLoad) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(0);
    map->m_presets[0].vectors[1][0] = -7.5f;
    map->m_waterSpray[3] = 9.25f;
    QenItemTextEntry& shortTitle = map->CurrentGameArea()->itemTexts[0];
    ZWSetName(shortTitle.texts[0], 128, "KEY");
    ZWSetName(shortTitle.texts[1], 128, "KEY_TEXT");
    const std::vector<uint8_t> block = Block(*map);
    // The instance link lists are rebuilt for a write and freed after it; a reader keeps them as written.
    EXPECT_TRUE(map->CurrentGameArea()->presetLinks.empty());

    std::unique_ptr<QenMap> other(new QenMap);
    other->SelectAreaQuiet(0);
    ASSERT_GT(other->LoadMapData(block.data(), uint32_t(block.size())), 3);
    EXPECT_EQ(other->CurrentGameArea()->presetLinks.size(), size_t(map->m_presetRefs.count[0]));
    EXPECT_EQ(other->m_presets[0].vectors[1][0], -7.5f);
    EXPECT_EQ(other->m_presets[0].vectors[0][0], 320.0f);
    EXPECT_EQ(other->m_waterSpray[3], 9.25f);
    EXPECT_STREQ(other->CurrentGameArea()->itemTexts[0].texts[1], "KEY_TEXT");
    EXPECT_STREQ(other->CurrentGameArea()->itemTexts[1].texts[1], "KEYCARD_RED_BODY");
    EXPECT_EQ(FirstDifference(Block(*other), block), -1);
}

TEST_F(GameSections, DamagedGameSectionsAreRefusedAndLeaveTheMapAsItWas) {
    const std::vector<uint8_t> demo = Demo();
    const size_t game = GameSectionsOffset();
    // The team count: the soldiers', the placeholder, room 3's turret's and its robot's (four since the robot stands
    // in the act).
    ASSERT_EQ(LoadLE32(&demo[game]), 4u);
    // Offsets within P1: team 0 is 8 name words, uid, five values, then its NPC count at word 15.
    const size_t npcCount = game + 4 + 15 * 4;
    // Room 3's turret's team and its robot's: each 15 words, its NPC list of one (2), its patrol zone (2) and no
    // attack zone (1).
    const size_t debris = game + 4 + (18 + 2) * 4 + (18 + 0) * 4 + 20 * 4 + 20 * 4 + 4 + 4 + 652 * 4;
    ASSERT_EQ(LoadLE32(&demo[debris]), 2u);  // the crate splinters and the barrel shards
    const size_t global = demo.size() - 4 - 28;  // the NPC settings before the trailing list
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"team count past the words", [&](std::vector<uint8_t>& b) { StoreLE32(&b[game], 0x10000000u); }},
        {"NPC list past the words", [&](std::vector<uint8_t>& b) { StoreLE32(&b[npcCount], 0x7FFFFFFFu); }},
        {"debris count past the words", [&](std::vector<uint8_t>& b) { StoreLE32(&b[debris], 60000u); }},
        {"game sections cut short", [&](std::vector<uint8_t>& b) {
             // Area 0's block loses its last word; the entry's size says so.
             std::vector<uint8_t> cut(b.begin(), b.begin() + 20);
             uint32_t size = LoadLE32(&b[16]);
             StoreLE32(&cut[16], size - 4);
             cut.insert(cut.end(), b.begin() + 20, b.begin() + 20 + size - 4);
             cut.insert(cut.end(), b.begin() + 20 + size, b.end());
             b = cut;
         }},
        {"global game sections cut short", [&](std::vector<uint8_t>& b) { b.resize(global + 8); }},
    };
    ASSERT_EQ(ZWBuildRandomAct(*map, 3, 2, 4), 1);
    map->SelectAreaQuiet(1);
    const std::vector<uint8_t> before = ZWSaveActData(*map);
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = demo;
        c.damage(bytes);
        Console().clear();
        EXPECT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataCorrupt) << c.name;
        EXPECT_NE(Console().find("Map data corrupt"), std::string::npos) << c.name;
        EXPECT_EQ(FirstDifference(ZWSaveActData(*map), before), -1) << c.name;
    }
}

TEST_F(GameSections, TooOldDataLeavesTheGameSectionsAlone) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(0);
    std::vector<uint8_t> block = Block(*map);
    StoreLE32(&block[4], kQenMapDataVersion - 1);
    map->CurrentGameArea()->teams[0].kind = 42;
    EXPECT_EQ(map->LoadMapData(block.data(), uint32_t(block.size())), kZWMapDataOutOfDate);
    EXPECT_EQ(map->CurrentGameArea()->teams[0].kind, 42);
    EXPECT_EQ(map->GetDataVersion(), 0xD60034u);
}

TEST_F(GameSections, DifficultyDefaultsAndScoreWordEight) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(0);
    for (int i = 0; i < 7; ++i) map->m_player.difficulty[0][i] = i < 5 ? 0 : FloatAsWord(3.0f);
    map->m_player.difficulty[1][0] = 0, map->m_player.difficulty[1][4] = FloatAsWord(0.5f);
    std::vector<uint8_t> block = Block(*map);
    std::unique_ptr<QenMap> other(new QenMap);
    other->SelectAreaQuiet(0);
    ASSERT_GT(other->LoadMapData(block.data(), uint32_t(block.size())), 3);
    EXPECT_EQ(WordAsFloat(other->m_player.difficulty[0][0]), 1.2f);
    EXPECT_EQ(other->m_player.difficulty[0][5], 0u);  // a defaulted set loses values 5 and 6
    EXPECT_EQ(WordAsFloat(other->m_player.difficulty[1][4]), 0.5f);
    EXPECT_EQ(other->m_player.difficulty[1][0], 0u);
    EXPECT_EQ(other->m_score[0], 100u);
}

TEST_F(GameSections, TextEntryOwnersPagesAndDepths) {
    map->SelectAreaQuiet(0);
    QenAreaGameData* a = map->CurrentGameArea();
    auto text = [](uint32_t uid, uint32_t owner, int type, int order) {
        QenTextEntry t;
        t.uid = uid, t.ownerUid = owner, t.type = type, t.orderKey = order;
        std::memset(t.name, 'N', sizeof t.name);  // no terminator: keys are bounded
        return t;
    };
    // Child first, then parent and grandparent; two pages with keys 5 and 3; an unknown owner.
    a->texts = {text(1, 2, 0, 0), text(2, 3, 0, 0), text(3, 0, 0, 0), text(4, 3, 2, 5), text(5, 3, 2, 3),
                text(6, 77, 0, 0)};
    for (size_t i = 0; i < a->texts.size(); ++i) UidTableAdd(kUidGameText, a->texts[i].uid, int(i));
    map->LinkTextEntryOwners();
    EXPECT_EQ(a->texts[0].depth, 2);
    EXPECT_EQ(a->texts[1].depth, 1);
    EXPECT_EQ(a->texts[2].depth, 0);
    EXPECT_EQ(a->texts[5].depth, 0);
    EXPECT_EQ(a->texts[5].owner, -1);
    EXPECT_EQ(a->texts[2].pageCount, 2);
    EXPECT_EQ(a->texts[2].pages[0][6], 3u);
    EXPECT_EQ(a->texts[2].pages[1][6], 5u);
    EXPECT_EQ(std::string(a->texts[0].titleKey), std::string(32, 'N') + "_TITLE");
    EXPECT_EQ(std::string(a->texts[0].bodyKey), std::string(32, 'N') + "_BODY");

    a->itemTexts.assign(35, QenItemTextEntry{});
    for (size_t i = 0; i < a->itemTexts.size(); ++i) {
        a->itemTexts[i].uid = uint32_t(100 + i);
        a->itemTexts[i].ownerUid = i ? 100 : 0;
        UidTableAdd(kUidGameItemText, a->itemTexts[i].uid, int(i));
    }
    map->LinkItemTextEntries();
    EXPECT_EQ(a->itemTexts[0].childCount, 32);
    EXPECT_EQ(a->itemTexts[0].children[31], 32);
    EXPECT_EQ(a->itemTexts[34].owner, 0);
}

TEST_F(GameSections, CollisionLayersAndCharacterClasses) {
    struct {
        uint32_t flags;
        const char* name;
        int layer;
    } layers[] = {{0, "props\\crate", 13},
                  {1u << 30, "props\\crate", 27},
                  {1u << 26 | 1u << 30, "props\\crate", 24},
                  {1u << 26, "climb\\Cat-grab-ledge", 25},
                  {0, "Cat-grab-", 25},
                  {0, "Cat-grab", 13}};
    for (const auto& c : layers) EXPECT_EQ(QenMap::CollisionLayer(c.flags, c.name), c.layer) << c.name;

    // Through the map's virtual slot: the base description first, then the game's layer.
    ZWAsset asset = {};
    ZWSetName(asset.name, sizeof asset.name, "climb\\Cat-grab-ledge");
    asset.flags = 0x4u | 0x2u;  // a box, keyframed
    asset.mass = 3.0f;
    ZWObjectDescription d = {};
    static_cast<ZWMap&>(*map).SetupObjectFromAsset(&asset, &d);
    EXPECT_EQ(d.asset, &asset);
    EXPECT_EQ(d.shape, 1);
    EXPECT_EQ(d.motion, 1);
    EXPECT_EQ(d.mass, 3.0f);
    EXPECT_EQ(d.collisionLayer, 25);
    std::unique_ptr<ZWMap> plain(new ZWMap);
    ZWObjectDescription p = {};
    plain->SetupObjectFromAsset(&asset, &p);
    EXPECT_EQ(p.shape, 1);
    EXPECT_EQ(p.collisionLayer, 0);
    plain->ClearContents();

    map->SelectAreaQuiet(0);
    QenAreaGameData* a = map->CurrentGameArea();
    auto npc = [](uint32_t uid, const char* name, uint32_t sub) {
        QenCharacterDef d;
        d.words[0] = uid;
        ZWSetName(reinterpret_cast<char*>(d.words + 2), 32, name);
        d.words[11] = sub;
        return d;
    };
    map->m_npcs = {npc(1, "Marra", 0), npc(2, "A", 4), npc(3, "B", 6), npc(4, "C", 0)};
    QenTeamRecord t1, t2, t3;
    t1.kind = 3, t1.npcs = {1, 2, 3};
    t2.kind = 7, t2.npcs = {2};
    t3.kind = 6, t3.npcs = {4};
    a->teams = {t1, t2, t3};
    EXPECT_EQ(map->GetCharacterClass(0, 0), 0);   // the player, even when listed
    EXPECT_EQ(map->GetCharacterClass(0, 1), 12);  // the later team: kind 7, sub-kind 4
    EXPECT_EQ(map->GetCharacterClass(0, 2), 14);
    EXPECT_EQ(map->GetCharacterClass(0, 3), -1);  // kind 6
    EXPECT_EQ(map->GetCharacterClass(0, 4), -1);
    EXPECT_EQ(map->GetCharacterClass(0, -1), -1);

    // Each definition learns the last team of the area that lists it; a listed uid that names none is passed by.
    for (int i = 0; i < 4; ++i) UidTableAdd(kUidGameMapWide, map->m_npcs[size_t(i)].Uid(), i);
    map->m_npcs.push_back(npc(5, "D", 0));
    UidTableAdd(kUidGameMapWide, 5, 4);
    a->teams[2].npcs.push_back(99);
    map->m_npcs[4].teamIndex = 7;
    map->LinkListEntries();
    const int32_t teamOf[5] = {0, 1, 0, 2, -1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(map->m_npcs[size_t(i)].teamIndex, teamOf[i]) << "definition " << i;

    MapDataLoaded = 1;
    map->SetRegionCount(2);
    EXPECT_EQ(map->IsRegionDataLoaded(1), 1);
    EXPECT_EQ(map->IsRegionDataLoaded(-1), 0);
    EXPECT_EQ(map->IsRegionDataLoaded(2), 0);
    MapDataLoaded = 0;
    EXPECT_EQ(map->IsRegionDataLoaded(0), 0);
}

TEST_F(GameSections, InitialFilterWritesOnlyTheInitialNpcDefinitions) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(0);
    map->m_npcs[0].words[1] = 9102;  // now templated, and not listed by any state
    const uint32_t all = map->GetSharedSectionSize();
    map->SetGlobalWriteFilter(1, 1);
    const uint32_t filtered = map->GetSharedSectionSize();
    EXPECT_EQ(all - filtered, 2u * 296u);  // definitions 0 and 2 carry templates
    std::vector<uint8_t> out(filtered);
    EXPECT_EQ(uint32_t(map->WriteSharedSection(out.data(), filtered)), filtered);

    // Unfiltered, a definition with a known template takes the template's shared values only.
    map->SetGlobalWriteFilter(0, 0);
    map->m_npcs[2].words[12] = 777;
    map->m_npcs[2].words[18] = 778;
    out.assign(all, 0);
    ASSERT_EQ(uint32_t(map->WriteSharedSection(out.data(), all)), all);
    std::unique_ptr<QenMap> other(new QenMap);
    ASSERT_GT(other->ReadSharedSection(out.data(), all), 3);
    ASSERT_EQ(other->m_npcs.size(), 5u);  // with room 3's turret and its robot
    EXPECT_EQ(other->m_npcs[2].words[12], map->m_npcs[0].words[12]);
    EXPECT_EQ(other->m_npcs[2].words[18], 778u);
    EXPECT_EQ(other->m_npcs[2].index, 2);
    // Read while the load is not the activating one, the definitions the map holds keep their names; a new one
    // takes the file's, which a save then writes back.
    MapLoadActivating = 0;
    std::unique_ptr<QenMap> third(new QenMap);
    third->m_npcs.resize(2);
    ZWSetName(reinterpret_cast<char*>(third->m_npcs[1].words + 2), 32, "Kept");
    third->m_npcs[1].nameStatus = 1;
    ASSERT_GT(third->ReadSharedSection(out.data(), all), 3);
    EXPECT_STREQ(third->m_npcs[1].Name(), "Kept");
    EXPECT_EQ(third->m_npcs[1].nameStatus, 1u);
    EXPECT_STREQ(third->m_npcs[2].Name(), "Guard Captain");
    EXPECT_EQ(third->m_npcs[2].nameStatus, 0u);
}

TEST(PresetStorage, SetSlotsRemapsActionsToTheirSlots) {
    ZWPreset p;
    p.slots = {{5, 1}, {7, 2}, {12, 3}};
    ZWPresetEvent head;
    head.actions = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    head.next = std::make_unique<ZWPresetEvent>();
    head.next->actions = {{4, 0, 0}};  // not one per slot: zeroed by a re-map
    p.events.push_back(std::move(head));
    EXPECT_EQ(p.SetSlots(p.slots), 0);

    // Removing a slot drops its actions only.
    EXPECT_EQ(p.SetSlots({{5, 1}, {12, 3}}), 1);
    ASSERT_EQ(p.events[0].actions.size(), 2u);
    EXPECT_EQ(p.events[0].actions[0].action, 1u);
    EXPECT_EQ(p.events[0].actions[1].action, 3u);
    ASSERT_EQ(p.events[0].next->actions.size(), 2u);
    EXPECT_EQ(p.events[0].next->actions[0].action, 0u);

    // A slot moved before the one matched before it loses its actions.
    EXPECT_EQ(p.SetSlots({{12, 3}, {5, 1}}), 1);
    EXPECT_EQ(p.events[0].actions[0].action, 0u);
    EXPECT_EQ(p.events[0].actions[1].action, 1u);

    int steps = -1;
    EXPECT_EQ(p.GetEvent(0, &steps), &p.events[0]);
    EXPECT_EQ(p.GetEvent(1, &steps), p.events[0].next.get());
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(p.GetEvent(2), nullptr);
    EXPECT_EQ(p.GetEvent(1u << 16), nullptr);

    // Copies are deep.
    ZWPresetEvent copy = p.events[0];
    copy.next->kind = 9;
    EXPECT_EQ(p.events[0].next->kind, 0);
    copy.FitActions(3);
    EXPECT_EQ(copy.actions.size(), 3u);
    EXPECT_EQ(copy.actions[1].action, 0u);
    p.ResizeEvents(3);
    EXPECT_EQ(p.events.size(), 3u);
    EXPECT_EQ(p.events[2].ChainLength(), 1);
    p.ResizeEvents(0);
    EXPECT_TRUE(p.events.empty());
}

}  // namespace

namespace {

uint32_t FindLoaded(const char* name) { return std::strcmp(name, "crate_inv1") == 0 ? 11 : (std::strcmp(name, "crate_inv2") == 0 ? 12 : 0); }

TEST_F(GameSections, ItemsLinkToTheirAssetsAndFindTheirInventoryTextures) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(0);
    map->m_items[0].words[kItemDefInventoryRefWord] = 5;
    map->LinkItemsToAssets();
    ZWAssetGroup* g = map->GetAssetGroup(0);
    int crate = g->GetAssetIndexOfKind(5, 0);
    ASSERT_GE(crate, 0);
    EXPECT_EQ(map->AssetItemIndex(g->GetAsset(crate)), 0);
    g_QenMapGameServices.findLoadedTexture = FindLoaded;
    map->LoadAssetItemTextures(0, crate);
    g_QenMapGameServices.findLoadedTexture = nullptr;
    EXPECT_EQ(map->m_items[0].words[73], 11u);
    EXPECT_EQ(map->m_items[0].words[74], 12u);
    // A content item naming the crate has its item record's class.
    map->m_content.data[0][0].assetRef = 0;
    EXPECT_EQ(map->GetContentItemClass(0), 3);
    EXPECT_EQ(map->GetContentItemClass(99), -1);
}

}  // namespace

namespace {

TEST(GameMapSounds, TheSoundMarkingCountsAssetAndItemSounds) {
    std::unique_ptr<QenMap> map(new QenMap);
    ZWMapDataStore* store = ZWGetMapDataStore(*map);
    ASSERT_NE(store, nullptr);
    store->sounds[1][0].resize(4);
    ZWAssetExtra asset;
    for (uint32_t& w : asset.words) w = 0xFFFFFFFFu;
    asset.words[73 - 65 + 9] = 1u << 16 | 3u;  // the asset's tenth sound reference
    store->assetExtras[0].push_back(asset);
    ItemDef item;
    item.words[kItemDefSoundWord] = 1u << 16 | 0u;
    map->m_items.push_back(item);
    // Sound Control elements of the area: operation 8 plays sound 2 of group 1; operation 3 names no sound.
    uint8_t blocks[2][256] = {};
    GSElement elements[2] = {};
    const int32_t operations[2] = {8, 3};
    for (int k = 0; k < 2; ++k) {
        GSElement& e = elements[k];
        e.kind = 74, e.params = blocks[k], e.paramSize = sizeof blocks[k];
        StoreLE32(blocks[k] + GSParamOffset(74, GSSelectorField(74)), uint32_t(operations[k]));
        const int row = GSSubKindRow(74, operations[k]);
        ASSERT_GE(row, 0);
        if (GSParamOffset(row, 1) >= 0) StoreLE32(blocks[k] + GSParamOffset(row, 1), 1u << 16 | 2u);
        GSElement* pointer = &e;
        void* slot = map->m_graphElements[0].AddZeroed(1, sizeof(void*));
        ASSERT_NE(slot, nullptr);
        std::memcpy(slot, &pointer, sizeof pointer);
    }
    static_cast<ZWMap&>(*map).MarkUnusedSounds(2, 0);
    map->m_graphElements[0].Clear();
    const std::vector<ZWSoundEntry>& s = store->sounds[1][0];
    EXPECT_EQ(s[0].flags & 0x10, 0u);
    EXPECT_EQ(s[1].flags & 0x10, 0x10u);
    EXPECT_EQ(s[2].flags & 0x10, 0u) << "the Sound Control element's sound";
    EXPECT_EQ(s[3].flags & 0x10, 0u);
    // The plain map counts the asset but knows no item definitions.
    std::unique_ptr<ZWMap> plain(new ZWMap);
    ZWMapDataStore* ps = ZWGetMapDataStore(*plain);
    ps->sounds[1][0].resize(4);
    ps->assetExtras[0].push_back(asset);
    plain->MarkUnusedSounds(2, 0);
    EXPECT_EQ(ps->sounds[1][0][0].flags & 0x10, 0x10u);
    EXPECT_EQ(ps->sounds[1][0][3].flags & 0x10, 0u);
    plain->ClearContents();
    map->ClearContents();
}

}  // namespace

// The records the map keeps for other systems: a camera list entry starts with its fixed words, and clearing the
// map empties every list.
TEST_F(GameSections, CameraListEntriesStartWithTheirWordsAndClearingEmptiesTheGameLists) {
    const QenCameraListRecord& c = map->AddCameraListRecord();
    float f[3];
    std::memcpy(f, c.words + 11, sizeof f);
    EXPECT_EQ(c.words[0], 0u);
    EXPECT_EQ(c.words[9], 1u);
    EXPECT_EQ(c.words[10], 0u);
    EXPECT_EQ(f[0], 45.0f);
    EXPECT_EQ(f[1], 500.0f);
    EXPECT_EQ(f[2], 2200.0f);
    EXPECT_EQ(int32_t(c.words[14]), -1);
    EXPECT_EQ(c.words[15], 1u);
    map->m_gameRecords.emplace_back().entries = {1, 2};
    map->m_gameArray = {7};
    map->m_furtherGameRecords.emplace_back();
    map->ClearContents();
    EXPECT_TRUE(map->m_cameraList.empty());
    EXPECT_TRUE(map->m_gameRecords.empty());
    EXPECT_TRUE(map->m_gameArray.empty());
    EXPECT_TRUE(map->m_furtherGameRecords.empty());
    EXPECT_EQ(map->m_waterVolumes[63].volume, nullptr);
}
