#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/game_data_commits.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "gameplay/item_table.h"
#include "player/player_record.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"

extern ZWMap* g_ZWLiveMap;

namespace {

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
float Float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The game data of the demo act (teams "Deck Guards" 9001 and "<Unassigned>" 9003 in area 0, NPCs "Guard" 9101,
// "Marra" 9102 and "Guard Captain" 9103, the inventory "Guard Kit", the flash lights "Player Default" and
// "Guard Lamp", debris group 9201, the item definitions) edited through the chain with the builder's bytes.
class GameDataCommits : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new QenMap);
        MapLoadActivating = 1;
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        MapLoadActivating = 0;
        map->SelectArea(0);
        SetCommitPlayArea(0);
    }
    void TearDown() override {
        SetCommitPlayArea(-2);
        map->ClearContents();
    }
    // Every game-data kind is taken by the game map's fallback, never reported as not applied.
    void Apply(const ZWMessage& m) {
        ResetCommitFallbackReports();
        ASSERT_EQ(ApplyCommitMessage(*map, m.data(), m.size()), 1);
        EXPECT_EQ(CommitFallbackReports(), 0) << std::hex << LoadLE32(m.data());
        EXPECT_EQ(map->GetCurrentArea(), 0);
    }
    static ZWMessage Cut(const ZWMessage& m, uint32_t bytes) {
        ZWMessage out(m.begin(), m.begin() + 8 + bytes);
        StoreLE32(out.data() + 4, bytes);
        return out;
    }
    // A commit whose payload begins with a 32-byte name.
    static ZWMessage Named(uint32_t kind, int area, const char* name, std::initializer_list<uint32_t> after = {}) {
        return CommitNamed(kind, area, {}, name, 32, after);
    }
    QenTeamRecord* Team(int area, const char* name) {
        for (QenTeamRecord& t : map->Area(area)->teams)
            if (std::strcmp(t.name, name) == 0) return &t;
        return nullptr;
    }
    QenCharacterDef* Npc(const char* name) {
        for (QenCharacterDef& d : map->m_npcs)
            if (std::strcmp(d.Name(), name) == 0) return &d;
        return nullptr;
    }
    std::unique_ptr<QenMap> map;
};

TEST_F(GameDataCommits, TeamsOfOneAreaAndTheirUidTable) {
    // Add with and without a uid; a uid already in use adds nothing. The new team's uid is clear of the act's teams
    // and of the robots' 9005 (the robot fixture's); an add refused for a uid in use fails the checks, not the run.
    Apply(Named(0x40000231u, 0, "Stern Watch", {9011}));
    Apply(Named(0x40000231u, 0, "No Uid"));
    Apply(Named(0x40000231u, 0, "Twin", {9001}));
    ASSERT_EQ(map->Area(0)->teams.size(), 5u);  // after the act's three: the soldiers', the placeholder, the turret's
    ASSERT_NE(Team(0, "Stern Watch"), nullptr);
    ASSERT_NE(Team(0, "No Uid"), nullptr);
    EXPECT_EQ(Team(0, "Twin"), nullptr);
    EXPECT_EQ(Team(0, "Stern Watch")->value1, -1);
    EXPECT_EQ(Team(0, "No Uid")->uid, 0u);
    EXPECT_EQ(UidTableFind(kUidTeam, 0, 9011), 3);
    // A team in area 1 with its own table.
    Apply(Named(0x40000231u, 1, "Far Team", {9007}));
    ASSERT_NE(map->Area(1), nullptr);
    ASSERT_EQ(map->Area(1)->teams.size(), 1u);

    // Update Team Data: three values, then the fourth and the two floats when the payload holds them.
    Apply(Named(0x40000232u, 0, "Stern Watch", {7, 8, 9, 10, Bits(1.5f), Bits(2.5f)}));
    QenTeamRecord* t = Team(0, "Stern Watch");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->value1, 7);
    EXPECT_EQ(t->kind, 8);
    EXPECT_EQ(t->values[0], 9u);
    EXPECT_EQ(t->values[1], 10u);
    EXPECT_EQ(Float(t->values[2]), 1.5f);
    Apply(Named(0x40000232u, 0, "Stern Watch", {1, 2, 3}));
    EXPECT_EQ(t->values[1], 10u) << "value 4 stays without its word";
    EXPECT_EQ(t->values[2], 0u) << "values 5 and 6 are cleared";
    // -2, -2 only gives the team a new uid.
    Apply(Named(0x40000232u, 0, "Stern Watch", {0xFFFFFFFEu, 0xFFFFFFFEu, 9006}));
    EXPECT_EQ(t->uid, 9006u);
    EXPECT_EQ(t->value1, 1);
    EXPECT_EQ(UidTableFind(kUidTeam, 0, 9006), 3);
    EXPECT_EQ(UidTableFind(kUidTeam, 0, 9011), -1);
    // Names count case; a missing name changes nothing.
    Apply(Named(0x40000232u, 0, "stern watch", {-1u, -1u, -1u}));
    ASSERT_EQ(map->Area(0)->teams.size(), 5u);
    // Delete: the uid leaves table 21 and the later teams' indices drop, in this area only.
    Apply(Named(0x40000232u, 0, "Deck Guards", {-1u, -1u, -1u}));
    ASSERT_EQ(map->Area(0)->teams.size(), 4u);
    EXPECT_EQ(UidTableFind(kUidTeam, 0, 9001), -1);
    EXPECT_EQ(UidTableFind(kUidTeam, 0, 9006), 2);
    EXPECT_EQ(UidTableFind(kUidTeam, 0, 9004), 1);
    EXPECT_EQ(UidTableFind(kUidTeam, 0, 9003), 0);
    EXPECT_EQ(UidTableFind(kUidTeam, 1, 9007), 0) << "area 1's table as it was";
}

TEST_F(GameDataCommits, TeamListsAreCheckedAgainstThePayload) {
    QenTeamRecord* t = Team(0, "Deck Guards");
    ASSERT_NE(t, nullptr);
    Apply(Named(0x40000233u, 0, "Deck Guards", {2, 9101, 9103}));
    EXPECT_EQ(t->npcs, (std::vector<uint32_t>{9101, 9103}));
    // A count the payload does not hold changes nothing.
    Apply(Named(0x40000233u, 0, "Deck Guards", {3, 9101}));
    Apply(Named(0x40000233u, 0, "Deck Guards", {0x40000000u, 1}));
    EXPECT_EQ(t->npcs, (std::vector<uint32_t>{9101, 9103}));
    // Zones by index in the area's zone table: an index that names none gives 0.
    const int zones = map->m_zones[0].Count();
    ASSERT_GT(zones, 0);
    const uint32_t zone0 = map->m_zones[0].At(0)->uid;
    Apply(Named(0x40000234u, 0, "Deck Guards", {2, 0, uint32_t(zones)}));
    EXPECT_EQ(t->patrolZones, (std::vector<uint32_t>{zone0, 0}));
    Apply(Named(0x40000325u, 0, "Deck Guards", {1, 0}));
    EXPECT_EQ(t->attackZones, (std::vector<uint32_t>{zone0}));
    Apply(Named(0x400003a1u, 0, "Deck Guards", {1, 4242}));
    EXPECT_EQ(t->attackZones, (std::vector<uint32_t>{4242}));
    Apply(CommitNamed(0x400003b6u, 0, {}, "Deck Guards", 32, {0x77654e}));
    EXPECT_EQ(Team(0, "New"), t);
}

TEST_F(GameDataCommits, NpcsByNameAndUid) {
    // Add: the defaults, the name cut to 31 characters, spawn word A 1 without the two words.
    ZWMessageWriter add(CommitId(0x40000235u, -1));
    add.U32(9110).Bytes("An NPC whose name fills its field", 32);  // no terminator in the field
    Apply(add.Frame());
    ASSERT_EQ(map->m_npcs.size(), 5u);  // after the act's four: the soldiers, Marra and room 3's turret
    QenCharacterDef& d = map->m_npcs[4];
    EXPECT_EQ(std::string(d.Name()), "An NPC whose name fills its fie");
    EXPECT_EQ(d.words[kQenNpcSpawnAWord], 1u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(d.words[kQenNpcInventoryWord + k], 0xFFFFFFFFu);
    EXPECT_EQ(d.words[kQenNpcFlashLightWord], 0xFFFFFFFFu);
    EXPECT_EQ(Float(d.words[kQenNpcNatureWord + 27]), 1.0f);
    EXPECT_EQ(Float(d.words[kQenNpcNatureWord + 30]), 1.0f);
    EXPECT_EQ(UidTableFind(kUidGameMapWide, -1, 9110), 4);
    Apply(CommitNamed(0x40000235u, -1, {9111}, "Spawned", 32, {9101, 77}));
    EXPECT_EQ(Npc("Spawned")->words[kQenNpcSpawnAWord], 9101u);
    EXPECT_EQ(Npc("Spawned")->words[kQenNpcSpawnBWord], 77u);
    Apply(CommitNamed(0x40000235u, -1, {9101}, "Same uid", 32));  // in use: nothing
    EXPECT_EQ(Npc("Same uid"), nullptr);

    // Rename by uid.
    Apply(CommitNamed(0x400003b5u, -1, {9111}, "Renamed", 32));
    EXPECT_NE(Npc("Renamed"), nullptr);

    // Delete needs all four of f8-f11 at -1.0: three of them update the nature.
    const uint32_t m1 = Bits(-1.0f);
    Apply(Named(0x40000236u, -1, "Guard", {m1, m1, m1, 5, 6, 7, 8, 9}));
    QenCharacterDef* guard = Npc("Guard");
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->words[kQenNpcNatureWord + 3], 5u);
    EXPECT_EQ(guard->words[kQenNpcNatureWord + 7], 9u);
    Apply(Named(0x40000236u, -1, "guard", {m1, m1, m1, m1, 0, 0, 0, 0}));  // names count case
    ASSERT_EQ(map->m_npcs.size(), 6u);
    Apply(Named(0x40000236u, -1, "Guard", {m1, m1, m1, m1, 0, 0, 0, 0}));
    ASSERT_EQ(map->m_npcs.size(), 5u);
    EXPECT_EQ(UidTableFind(kUidGameMapWide, -1, 9101), -1);
    EXPECT_EQ(UidTableFind(kUidGameMapWide, -1, 9103), 1) << "the later records' indices drop";
    EXPECT_EQ(map->m_npcs[1].index, 1);
    EXPECT_EQ(std::string(map->m_npcs[1].Name()), "Guard Captain");
}

TEST_F(GameDataCommits, NpcBlocksAndSlots) {
    QenCharacterDef* d = Npc("Marra");
    ASSERT_NE(d, nullptr);
    // Set NPC Inventory with two words fills slots 1 and 2, the others become -1.
    Apply(Named(0x40000345u, -1, "Marra", {0, 0, 0, 0}));
    Apply(Named(0x40000345u, -1, "Marra", {3, 4}));
    EXPECT_EQ(d->words[kQenNpcInventoryWord + 0], 3u);
    EXPECT_EQ(d->words[kQenNpcInventoryWord + 1], 4u);
    EXPECT_EQ(d->words[kQenNpcInventoryWord + 2], 0xFFFFFFFFu);
    EXPECT_EQ(d->words[kQenNpcInventoryWord + 3], 0xFFFFFFFFu);
    // State: value 4 from w15 when present, else w10; the flags only from w16; value 5 only from 0x40000322.
    const uint32_t flags = d->words[kQenNpcStateWord + 8];
    Apply(Named(0x40000239u, -1, "Marra", {1, Bits(2), 3, Bits(6), Bits(7), Bits(8)}));
    EXPECT_EQ(d->words[kQenNpcStateWord + 3], 3u);
    EXPECT_EQ(d->words[kQenNpcStateWord + 8], flags);
    EXPECT_EQ(Float(d->words[kQenNpcStateWord + 6]), 8.0f) << "value 8 stands before value 7";
    EXPECT_EQ(Float(d->words[kQenNpcStateWord + 7]), 7.0f);
    Apply(Named(0x40000322u, -1, "Marra", {1, Bits(2), 3, Bits(6), Bits(7), Bits(8), 5, 4, 0x10000000u}));
    EXPECT_EQ(d->words[kQenNpcStateWord + 3], 4u);
    EXPECT_EQ(d->words[kQenNpcStateWord + 4], 5u);
    EXPECT_EQ(d->words[kQenNpcStateWord + 8], 0x10000000u);
    // A payload short of a form's fixed words changes nothing.
    const std::vector<uint32_t> before(d->words, d->words + 108);
    Apply(Cut(Named(0x40000238u, -1, "Marra", {1, 2, 3, 4, 5, 6, 7}), 56));
    Apply(Cut(Named(0x400003e5u, -1, "Marra", {}), 100));
    EXPECT_EQ(std::vector<uint32_t>(d->words, d->words + 108), before);
    // The old appearance form clears words 4-7 and 11-14.
    std::vector<uint32_t> all(15, 9);
    ZWMessageWriter w(CommitId(0x4000039au, -1));
    Name32(w, "Marra");
    for (uint32_t v : all) w.U32(v);
    Apply(w.Frame());
    Apply(Named(0x40000238u, -1, "Marra", {1, 2, 3, 8, 9, 10, 15}));
    const uint32_t want[15] = {1, 2, 3, 0, 0, 0, 0, 8, 9, 10, 0, 0, 0, 0, 15};
    for (int k = 0; k < 15; ++k) EXPECT_EQ(d->words[kQenNpcAppearanceWord + k], want[k]) << k;
}

TEST_F(GameDataCommits, NpcFieldsKeepTheirRecordOrder) {
    // Each block ends before the next begins, and the state flags are the word the character loader reads.
    const int starts[] = {0, kQenNpcSpawnAWord, kQenNpcNameWord, kQenNpcSpawnBWord, kQenNpcAppearanceWord,
                          kQenNpcStateWord, kQenNpcInventoryWord, kQenNpcFlashLightWord, kQenNpcNatureWord,
                          kQenNpcCollisionSoundWord};
    const int sizes[] = {1, 1, 8, 1, 15, 9, 4, 1, 31, 5};
    for (size_t i = 1; i < std::size(starts); ++i) EXPECT_GE(starts[i], starts[i - 1] + sizes[i - 1]) << i;
    EXPECT_LE(kQenNpcCollisionSoundWord + 5, kQenNpcSpeechSetWord);
    // Where the AI's settings read takes them: the alert at byte 152, the flags byte at 184, the accuracy at 208.
    EXPECT_EQ(kQenNpcStateWord * 4, 152);
    EXPECT_EQ(kQenNpcStateFlagsWord * 4, 184);
    EXPECT_EQ(kQenNpcNatureWord * 4, 208);
}

TEST_F(GameDataCommits, InventorySetsKeepTheirIndices) {
    ASSERT_EQ(map->m_inventories.size(), 3u);  // the act's "Guard Kit", "Player Default" and "Grenade Pouch"
    Apply(Named(0x40000346u, -1, "Scout Kit"));
    Apply(Named(0x40000348u, -1, "scout kit", {5, 6}));  // found without regard to case
    Apply(Named(0x400003b0u, -1, "Scout Kit", {7, 8, 9}));
    ASSERT_EQ(map->m_inventories[3].items.size(), 2u);
    EXPECT_EQ(map->m_inventories[3].items[0], (std::array<uint32_t, 3>{5, 6, 0}));
    Apply(Named(0x400003b1u, -1, "Scout Kit", {1, 10, 11, 12}));
    Apply(Named(0x40000349u, -1, "Scout Kit", {2, 1, 1}));  // no item 2
    EXPECT_EQ(map->m_inventories[3].items[1], (std::array<uint32_t, 3>{10, 11, 12}));
    Apply(Named(0x40000350u, -1, "Scout Kit", {5}));
    ASSERT_EQ(map->m_inventories[3].items.size(), 1u);
    // A deleted set keeps its slot and items under "<deleted>"; the next add reuses it.
    Apply(Named(0x40000347u, -1, "Guard Kit"));
    EXPECT_STREQ(map->m_inventories[0].name, "<deleted>");
    EXPECT_EQ(map->m_inventories[0].items.size(), 2u);
    Apply(Named(0x40000346u, -1, "Medic Kit"));
    ASSERT_EQ(map->m_inventories.size(), 4u);
    EXPECT_STREQ(map->m_inventories[0].name, "Medic Kit");
    EXPECT_EQ(map->m_inventories[0].items.size(), 2u);
    EXPECT_STREQ(map->m_inventories[3].name, "Scout Kit");
}

TEST_F(GameDataCommits, FlashLightPresets) {
    const size_t n = map->m_flashLights.size();
    Apply(Named(0x400003a8u, -1, "Guard Lamp"));  // exists: nothing
    ASSERT_EQ(map->m_flashLights.size(), n);
    Apply(Named(0x400003a8u, -1, "Search Beam"));
    ASSERT_EQ(map->m_flashLights.size(), n + 1);
    QenFlashLightDef& l = map->m_flashLights.back();
    EXPECT_EQ(l.mode, 1);
    EXPECT_EQ(l.f0, 45.0f);
    // Without an extra text: the six fields; a range of 0 is stored as 1.0, the colour's alpha as 0xff.
    Apply(Named(0x400003aau, -1, "Search Beam", {0, 2, Bits(0.0f), Bits(3), Bits(4), 0x00102030u, 6}));
    EXPECT_EQ(l.mode, 2);
    EXPECT_EQ(l.f0, 1.0f);
    EXPECT_EQ(l.f2, 4.0f);
    EXPECT_EQ(l.colour, 0xFF102030u);
    EXPECT_EQ(l.flag, 6);
    EXPECT_TRUE(l.texture.empty());
    // With one: the fields follow the text, rounded up to a word.
    auto withText = [](const char* name, uint32_t len, const char* text, float range) {
        ZWMessageWriter w(CommitId(0x400003aau, -1));
        Name32(w, name);
        w.U32(len).Bytes(text, std::strlen(text) + 1);
        for (uint32_t v : {3u, Bits(range), 0u, 0u, 0xFFFFFFFFu, 1u}) w.U32(v);
        return w.Frame();
    };
    Apply(withText("Search Beam", 22, "textures\\beam_lamp.dds", 250));
    EXPECT_EQ(l.texture, "textures\\beam_lamp.dds");
    EXPECT_EQ(l.mode, 3);
    EXPECT_EQ(l.f0, 250.0f);
    // A length the payload does not hold, a huge one, or a name outside the data folder change nothing.
    Apply(withText("Search Beam", 200, "textures\\x.dds", 9));
    Apply(withText("Search Beam", 0xFFFFFFF0u, "textures\\x.dds", 9));
    Apply(withText("Search Beam", 16, "..\\..\\secret.dds", 9));
    EXPECT_EQ(l.f0, 250.0f);
    EXPECT_EQ(l.texture, "textures\\beam_lamp.dds");
    // NPCs name presets by index: a deleted preset's NPC has none, a later one's index drops.
    Apply(Named(0x400003abu, -1, "Guard", {uint32_t(n)}));
    Apply(Named(0x400003abu, -1, "Marra", {uint32_t(n - 1)}));
    Apply(Named(0x400003a9u, -1, "Guard Lamp"));
    EXPECT_EQ(Npc("Guard")->words[kQenNpcFlashLightWord], uint32_t(n - 1));
    EXPECT_EQ(Npc("Marra")->words[kQenNpcFlashLightWord], 0xFFFFFFFFu);
    Apply(Named(0x400003a9u, -1, "Search Beam"));
    EXPECT_EQ(map->m_flashLights.size(), n - 1);
    EXPECT_EQ(Npc("Guard")->words[kQenNpcFlashLightWord], 0xFFFFFFFFu);
}

TEST_F(GameDataCommits, ItemDefinitions) {
    const size_t n = map->m_items.size();
    Apply(CommitWords(0x40000294u, -1, {}));
    ASSERT_EQ(map->m_items.size(), n + 1);
    ItemDef& d = map->m_items.back();
    EXPECT_EQ(d.words[0], 0xFFFFFFFFu);
    EXPECT_EQ(d.words[kItemDefSoundWord], 0xFFFFFFFFu);
    EXPECT_EQ(d.words[kItemDefInventoryRefWord], 0xFFFFFFFFu);
    EXPECT_EQ(d.words[76] + d.words[77] + d.words[78] + d.words[79], 3u);
    const uint32_t i = uint32_t(n);
    Apply(CommitWords(0x400003b7u, -1, {i, 0x50001, 4, 3, 2, 1, 2, 44}));
    EXPECT_EQ(d.words[0], 0x50001u);
    EXPECT_EQ(d.words[kItemDefClassWord], 2u);
    EXPECT_EQ(d.words[kItemDefSoundWord], 44u);
    Apply(CommitWords(0x40000295u, -1, {i, 0x50001, 4, 3, 2, 1, 2}));
    EXPECT_EQ(d.words[kItemDefSoundWord], 0xFFFFFFFFu);
    Apply(CommitNamed(0x40000296u, -1, {i}, "Clip", 32));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.words + kItemDefNameWord)), "") << "a short payload: nothing";
    ZWMessageWriter names(CommitId(0x40000296u, -1));
    names.U32(i);
    std::vector<char> field(288, 'x');
    std::memcpy(field.data(), "Clip\0", 5);
    names.Bytes(field.data(), field.size());
    Apply(names.Frame());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.words + kItemDefNameWord)), "Clip");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.words + kItemDefNameWord + 8)).size(), 255u)
        << "the description cut to its field";
    Apply(CommitWords(0x40000297u, -1, {i, 2, 0, 1}));
    EXPECT_EQ(d.list, (std::vector<uint32_t>{0, 1}));
    Apply(CommitWords(0x40000297u, -1, {i, 3, 0, 1}));
    Apply(CommitWords(0x40000297u, -1, {i + 1, 1, 0}));
    EXPECT_EQ(d.list, (std::vector<uint32_t>{0, 1}));
    Apply(CommitWords(0x40000299u, -1, {i + 1}));
    Apply(CommitWords(0x40000299u, -1, {}));
    EXPECT_EQ(map->m_items.size(), n + 1) << "an index past the table, or none, deletes nothing";
}

// The level designer's delete takes the definition out of the table: the later ones move down, and the table's
// look-ups, the components of other definitions, the inventory sets' items and the assets' links follow.
TEST_F(GameDataCommits, DeleteInventoryItemRemovesTheDefinitionAndTheLookUpsAgree) {
    const int32_t pistol = FindItemByName(*map, "Pistol");
    const int32_t turret = FindItemByName(*map, "Gun turret");
    const int32_t key = FindItemByName(*map, "Key card");
    const int32_t shells = FindItemByName(*map, "Shotgun shells");
    ASSERT_GE(pistol, 0);
    ASSERT_GT(turret, pistol);
    ASSERT_GT(key, pistol);
    const size_t n = map->m_items.size();
    map->m_items[0].list = {uint32_t(pistol), uint32_t(turret), 0};
    const QenInventory& marra = map->m_inventories[1];  // "Player Default": pistol, ZEPT, mask, air tank, rounds
    ASSERT_EQ(marra.items.size(), 5u);
    ASSERT_EQ(marra.items[0][0], uint32_t(pistol));
    const ZWAsset* keyAsset = map->GetAssetOfKind(5, int32_t(map->m_items[size_t(key)].words[0]));
    ASSERT_NE(keyAsset, nullptr);
    ASSERT_EQ(map->AssetItemIndex(keyAsset), key);
    // The player on this map carries the pistol and the turret.
    g_ZWLiveMap = map.get();
    Inventory& carried = g_Player.inventory;
    carried.Clear(&g_Player);
    ASSERT_EQ(carried.Add(-1, pistol), 0);
    ASSERT_EQ(carried.Add(-1, turret), 1);

    Apply(CommitWords(0x40000299u, -1, {uint32_t(pistol)}));
    EXPECT_EQ(carried.entries[0].item, -1) << "the deleted pistol's entry keeps no item";
    EXPECT_EQ(carried.entries[1].item, turret - 1);
    carried.Clear(&g_Player);
    g_ZWLiveMap = nullptr;
    ASSERT_EQ(map->m_items.size(), n - 1);
    EXPECT_EQ(FindItemByName(*map, "Pistol"), -1);
    EXPECT_EQ(FindItemByName(*map, "Gun turret"), turret - 1);
    EXPECT_EQ(FindAmmoItem(*map, 0, 8), turret - 1);
    EXPECT_EQ(FindAmmoItem(*map, 0, 7), -1) << "the pistol's pairing went with it";
    EXPECT_EQ(map->m_items[0].list, (std::vector<uint32_t>{uint32_t(turret - 1), 0}));
    ASSERT_EQ(marra.items.size(), 4u) << "the set's pistol is gone";
    EXPECT_EQ(marra.items[0][0], uint32_t(FindItemByName(*map, "ZEPT")));
    EXPECT_EQ(marra.items[3][0], uint32_t(FindItemByName(*map, "Pistol rounds")));
    EXPECT_EQ(map->m_inventories[0].items[1][0], uint32_t(shells - 1));
    EXPECT_EQ(map->AssetItemIndex(keyAsset), key - 1);
    EXPECT_EQ(GetAssetItemRecord(*map, keyAsset), &map->m_items[size_t(key - 1)]);
}

TEST_F(GameDataCommits, SettingsBlockEntriesAtAndPastTheirCount) {
    struct Case {
        uint32_t kind;
        uint32_t entries;
        uint32_t bytes;
        std::function<uint32_t*(QenMap&, uint32_t)> at;
    } cases[] = {
        {0x40000337u, 5, 480, [](QenMap& m, uint32_t e) { return &m.m_player.waterPowers[e][0][0]; }},
        {0x400003e9u, 4, 64, [](QenMap& m, uint32_t e) { return m.m_player.weapons[e]; }},
        {0x40000401u, 3, 64, [](QenMap& m, uint32_t e) { return m.m_player.difficulty[e]; }},
        {0x400003a7u, 5, 112, [](QenMap& m, uint32_t e) { return m.m_bossPhases[e]; }},
        {0x400003f1u, 6, 128, [](QenMap& m, uint32_t e) { return m.m_bossHead[e]; }},
        {0x400003f4u, 9, 128, [](QenMap& m, uint32_t e) { return m.m_cameraSettings[e]; }},
    };
    for (const Case& c : cases) {
        auto commit = [&](uint32_t entry, uint32_t value, uint32_t bytes) {
            ZWMessageWriter w(CommitId(c.kind, -1));
            w.U32(entry);
            for (uint32_t k = 0; k < bytes / 4; ++k) w.U32(value + k);
            return w.Frame();
        };
        Apply(commit(c.entries - 1, 100, c.bytes));
        uint32_t* last = c.at(*map, c.entries - 1);
        EXPECT_EQ(last[0], 100u) << std::hex << c.kind;
        EXPECT_EQ(last[c.bytes / 4 - 1], 100 + c.bytes / 4 - 1) << std::hex << c.kind;
        // Past the count, a huge number, or a payload short of the entry: nothing.
        Apply(commit(c.entries, 200, c.bytes));
        Apply(commit(0x80000000u, 200, c.bytes));
        Apply(commit(c.entries - 1, 300, c.bytes - 4));
        EXPECT_EQ(last[0], 100u) << std::hex << c.kind;
    }
    // The blocks that are not indexed take their bytes from payload byte 0.
    ZWMessageWriter w(CommitId(0x40000354u, -1));
    for (int k = 0; k < 7; ++k) w.F32(float(k) + 0.5f);
    Apply(w.Frame());
    EXPECT_EQ(map->m_npcSettings[6], 6.5f);
    Apply(CommitWords(0x400003eeu, -1, std::initializer_list<uint32_t>{}));  // short: nothing
    EXPECT_EQ(map->m_npcSettings[6], 6.5f);
}

// The water powers' two messages carry outside bytes: the exact size, finite floats (the two fall-off words of a
// settings record are integers) and a record 0..4, or nothing is written.
TEST_F(GameDataCommits, WaterPowerRecordsTakeOnlyExactFiniteMessages) {
    const uint32_t nan = 0x7fc00000u, one = 0x3f800000u, two = 0x40000000u;
    auto settings = [](uint32_t entry, uint32_t words, uint32_t value, int badWord, uint32_t bad) {
        ZWMessageWriter w(CommitId(0x40000337u, -1));
        w.U32(entry);
        for (uint32_t k = 0; k < words; ++k) w.U32(int(k) == badWord ? bad : value);
        return w.Frame();
    };
    const uint32_t* record = &map->m_player.waterPowers[2][0][0];
    struct Row {
        const char* name;
        uint32_t entry, words;
        int badWord;
        uint32_t bad;
        bool written;
    } rows[] = {
        {"exact, finite", 2, 120, -1, 0, true},
        {"the fall-off words take any integer", 2, 120, 16, nan, true},
        {"a float that is no number", 2, 120, 3, nan, false},
        {"one word too many", 2, 121, -1, 0, false},
        {"record 5", 5, 120, -1, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::memset(map->m_player.waterPowers, 0, sizeof map->m_player.waterPowers);
        Apply(settings(r.entry, r.words, one, r.badWord, r.bad));
        EXPECT_EQ(record[0] == one, r.written && r.entry == 2);
        EXPECT_EQ(record[119] == one, r.written && r.entry == 2);
    }
    auto config = [](uint32_t words, uint32_t value) {
        ZWMessageWriter w(CommitId(0x40000353u, -1));
        for (uint32_t k = 0; k < words; ++k) w.U32(k == 5 ? value : one);
        return w.Frame();
    };
    Apply(config(16, two));
    EXPECT_EQ(map->m_player.waterPowersConfig[5], two);
    Apply(config(16, 0x7f800000u));  // infinite
    Apply(config(17, one));
    Apply(config(15, one));
    EXPECT_EQ(map->m_player.waterPowersConfig[5], two);
}

// The end boss's records are peer input: an index in its block, the exact size, finite floats, positive head
// counts, or nothing is written and the console says why.
std::string g_bossRefusals;
void KeepBossRefusal(int, const char* text, int) {
    if (std::strstr(text, "refused")) g_bossRefusals += text;
}

TEST_F(GameDataCommits, BossRecordsTakeOnlyExactSoundMessages) {
    const uint32_t nan = 0x7fc00000u, one = 0x3f800000u;
    struct Row {
        const char* name;
        uint32_t kind;
        int32_t entry;     // -1: no index word
        uint32_t words;
        int badWord;
        uint32_t bad;
        bool written;
        const char* why;  // in the console line of a refusal
    } rows[] = {
        {"phase 4, exact", 0x400003a7u, 4, 28, -1, 0, true, ""},
        {"phase 5", 0x400003a7u, 5, 28, -1, 0, false, "\"Set Pyra Phase 5\" refused: the phases are 0 to 4"},
        {"phase -1", 0x400003a7u, -1 - 0, 28, -1, 0, false, "refused"},
        {"phase one word short", 0x400003a7u, 1, 27, -1, 0, false, "108 bytes, not 112"},
        {"phase one word long", 0x400003a7u, 1, 29, -1, 0, false, "116 bytes, not 112"},
        {"phase with a NaN", 0x400003a7u, 1, 28, 21, nan, false, "not a finite number"},
        {"damage, exact", 0x400003a6u, -1, 16, -1, 0, true, ""},
        {"damage long", 0x400003a6u, -1, 17, -1, 0, false, "\"Set Pyra Damage\" refused: 68 bytes, not 64"},
        {"damage with an infinity", 0x400003a6u, -1, 16, 10, 0x7f800000u, false, "not a finite number"},
        {"head record 5, exact", 0x400003f1u, 5, 32, -1, 0, true, ""},
        {"head record 6", 0x400003f1u, 6, 32, -1, 0, false, "record 6, the records are 0 to 5"},
        {"head hit count 0", 0x400003f1u, 2, 32, 28, 0, false, "word 28 (a count) is 0"},
        {"head integer word takes any bits", 0x400003f1u, 2, 32, 21, nan, true, ""},
        {"head float with a NaN", 0x400003f1u, 2, 32, 12, nan, false, "not a finite number"},
        {"head block, exact", 0x400003eeu, -1, 192, -1, 0, true, ""},
        {"head block of one record", 0x400003eeu, -1, 32, -1, 0, false, "128 bytes, not the block's 768"},
    };
    const ConsoleForwardHook savedHook = SetConsoleForwardHook(KeepBossRefusal);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::memset(map->m_bossPhases, 0, sizeof map->m_bossPhases);
        std::memset(map->m_bossDamage, 0, sizeof map->m_bossDamage);
        std::memset(map->m_bossHead, 0, sizeof map->m_bossHead);
        g_bossRefusals.clear();
        ZWMessageWriter w(CommitId(r.kind, -1));
        if (r.kind != 0x400003a6u && r.kind != 0x400003eeu) w.U32(uint32_t(r.entry));
        for (uint32_t k = 0; k < r.words; ++k) {
            // Counts and the divisor of a head record are integers.
            const uint32_t word = k % 32 == 27 || k % 32 == 28 || k % 32 == 31 ? 3u : one;
            w.U32(int(k) == r.badWord ? r.bad : (r.kind == 0x400003f1u || r.kind == 0x400003eeu ? word : one));
        }
        Apply(w.Frame());
        const uint32_t* record = r.kind == 0x400003a7u ? map->m_bossPhases[r.entry >= 0 && r.entry < 5 ? r.entry : 0]
                                 : r.kind == 0x400003a6u ? map->m_bossDamage
                                 : r.kind == 0x400003eeu ? map->m_bossHead[5]
                                                         : map->m_bossHead[r.entry >= 0 && r.entry < 6 ? r.entry : 0];
        EXPECT_EQ(record[0] == one, r.written);
        if (r.written) {
            EXPECT_EQ(g_bossRefusals, "");
        } else {
            EXPECT_NE(g_bossRefusals.find(r.why), std::string::npos) << g_bossRefusals;
            for (const auto& phase : map->m_bossPhases) EXPECT_EQ(phase[0], 0u) << "a refusal changes nothing";
            for (const auto& head : map->m_bossHead) EXPECT_EQ(head[0], 0u) << "a refusal changes nothing";
            EXPECT_EQ(map->m_bossDamage[0], 0u);
        }
    }
    SetConsoleForwardHook(savedHook);
}

// "Set Gun Turret Settings" carries outside bytes the turrets read as floats: exactly 192 bytes of finite numbers
// replace the block whole; a short or long payload or a value that is no number is refused with its reason and
// changes nothing.
std::string g_turretSaid;
void CollectTurretLines(int, const char* text, int) { g_turretSaid += text; }

TEST_F(GameDataCommits, GunTurretSettingsTakeOnlyAWholeFiniteBlock) {
    const ConsoleForwardHook before = SetConsoleForwardHook(CollectTurretLines);
    const struct {
        const char* name;
        uint32_t words;
        int badWord;
        uint32_t bad;
        const char* said;  // the refusal's reason; null when written
    } rows[] = {
        {"48 finite floats", 48, -1, 0, nullptr},
        {"47 words", 47, -1, 0, "188 bytes, not 192"},
        {"49 words", 49, -1, 0, "196 bytes, not 192"},
        {"none", 0, -1, 0, "0 bytes, not 192"},
        {"a NaN range", 48, 18, 0x7fc00000u, "value 18 is not a finite number"},
        {"an infinite view cone", 48, 16, 0x7f800000u, "value 16 is not a finite number"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (uint32_t& w : map->m_turret) w = Bits(7.0f);
        std::vector<uint32_t> words(r.words, Bits(2.5f));
        if (r.badWord >= 0) words[size_t(r.badWord)] = r.bad;
        ZWMessageWriter w(CommitId(0x400003e6u, -1));
        for (const uint32_t v : words) w.U32(v);
        g_turretSaid.clear();
        Apply(w.Frame());
        for (int i : {0, 16, 18, 47}) EXPECT_EQ(Float(map->m_turret[i]), r.said ? 7.0f : 2.5f) << i;
        if (r.said)
            EXPECT_NE(g_turretSaid.find(std::string("\"Set Gun Turret Settings\" refused: ") + r.said), std::string::npos)
                << g_turretSaid;
        else
            EXPECT_EQ(g_turretSaid.find("refused"), std::string::npos) << g_turretSaid;
    }
    SetConsoleForwardHook(before);
}

TEST_F(GameDataCommits, DebrisGroupsAndWaterVolumes) {
    QenAreaGameData* a = map->Area(0);
    const size_t n0 = a->debris.size();
    ASSERT_EQ(n0, 2u);  // the demo act's crate splinters and barrel shards
    Apply(CommitWords(0x4000037du, -1, {9212}));
    Apply(CommitWords(0x4000037du, -1, {9213}));
    ASSERT_EQ(a->debris.size(), n0 + 2);
    EXPECT_EQ(a->debris[n0].a, 1u);
    Apply(CommitWords(0x40000381u, -1, {9213, 1, 2, 3, 4, 5, 6, 7}));
    Apply(CommitWords(0x40000383u, -1, {9213, 0, 11, 12, 14, 15, 13, 16, 17}));
    EXPECT_EQ(a->debris[n0 + 1].entries[0].e[2], 13u) << "the update's weight comes behind the speeds";
    EXPECT_EQ(a->debris[n0 + 1].entries[0].e[3], 14u);
    Apply(CommitWords(0x40000382u, -1, {9213, 1}));  // no piece 1
    EXPECT_EQ(a->debris[n0 + 1].entries.size(), 1u);
    // A delete re-indexes the later group's uid, so the next edit finds the right group.
    Apply(CommitWords(0x4000037eu, -1, {9212}));
    ASSERT_EQ(a->debris.size(), n0 + 1);
    EXPECT_EQ(UidTableFind(kUidDebrisGroup, 0, 9213), int(n0));
    Apply(CommitWords(0x40000380u, -1, {9213, 4, 8}));
    EXPECT_EQ(a->debris[n0].b, 8u);
    EXPECT_EQ(a->debris[0].b, 1u);

    // Water volumes: an existing index is overwritten, any other appends at the count.
    const size_t v = a->gameEntries.size();
    Apply(CommitWords(0x40002001u, 0, {77, 3, 4, Bits(0.5f)}));
    ASSERT_EQ(a->gameEntries.size(), v + 1);
    EXPECT_EQ(a->gameEntries[v].index, 3);
    Apply(CommitWords(0x40002001u, 0, {uint32_t(v), 5, 6, Bits(2.0f)}));
    ASSERT_EQ(a->gameEntries.size(), v + 1);
    EXPECT_EQ(a->gameEntries[v].scale, 2.0f);
    Apply(CommitWords(0x40002004u, 0, {uint32_t(v), 1}));
    Apply(CommitWords(0x40002004u, 0, {uint32_t(v), 1}));
    Apply(CommitWords(0x40002004u, 0, {uint32_t(v), 2}));
    EXPECT_EQ(a->gameEntries[v].values, (std::vector<uint32_t>{1, 2}));
    Apply(CommitWords(0x40002005u, 0, {uint32_t(v), 1}));
    EXPECT_EQ(a->gameEntries[v].values, (std::vector<uint32_t>{2}));
    Apply(CommitWords(0x40002003u, 0, {0xFFFFFFFFu}));
    Apply(CommitWords(0x40002003u, 0, {uint32_t(v)}));
    EXPECT_EQ(a->gameEntries.size(), v);
}

TEST_F(GameDataCommits, CollectablesAndObjectivesOfTheCurrentArea) {
    QenAreaGameData* a = map->Area(0);
    const size_t items = a->itemTexts.size(), texts = a->texts.size();
    // A collectable: score and flags from the halves of one word, the texts cut to their fields.
    auto collectable = [](uint32_t uid, uint32_t op, uint32_t id, const char* title) {
        ZWMessageWriter w(CommitId(0x400003feu, 0));
        w.U32(uid).U32(op).U32(2).U32(id).U32(0x00030050u).U32(0);
        std::vector<char> block(7 * 128, 0);
        std::memset(block.data(), 'x', 128);  // the title field without a terminator
        std::memcpy(block.data(), title, std::strlen(title));
        std::memcpy(block.data() + 128, "Body", 4);
        return w.Bytes(block.data(), block.size()).Frame();
    };
    Apply(collectable(9441, 0, 7, "Log"));
    Apply(collectable(9442, 0, 8, "Mail"));
    ASSERT_EQ(a->itemTexts.size(), items + 2);
    QenItemTextEntry& e = a->itemTexts[items];
    EXPECT_EQ(e.valueA, 2u);
    EXPECT_EQ(e.valueB, 7u);
    EXPECT_EQ(e.halves[0], 0x50u);
    EXPECT_EQ(e.halves[1], 3u);
    EXPECT_EQ(std::string(e.texts[0]).size(), 127u);
    EXPECT_STREQ(e.texts[1], "Body");
    Apply(collectable(9441, 4, 9, "Other"));  // an operation past 3: nothing
    EXPECT_EQ(e.valueB, 7u);
    Apply(collectable(9441, 2, 0, ""));
    ASSERT_EQ(a->itemTexts.size(), items + 1);
    EXPECT_EQ(UidTableFind(kUidGameItemText, 0, 9441), -1);
    EXPECT_EQ(UidTableFind(kUidGameItemText, 0, 9442), int(items));
    Apply(collectable(9442, 1, 11, "Mail"));
    EXPECT_EQ(a->itemTexts[items].valueB, 11u) << "the re-indexed uid finds its record";

    // Objectives: a delete moves the record to the end of the display order first, so the others close up.
    auto objective = [](uint32_t uid, uint32_t op, uint32_t order, const char* name) {
        ZWMessageWriter w(CommitId(0x400003fdu, 0));
        w.U32(uid).U32(op).U32(order).U32(0).U32(1).U32(0).U32(0);
        Name32(w, name);
        for (float v : {100.0f, 200.0f, -50.0f, 0.0f}) w.F32(v);
        return w.Frame();
    };
    Apply(objective(9501, 0, uint32_t(texts), "FIND_KEY"));
    Apply(objective(9502, 0, uint32_t(texts + 1), "OPEN_DOOR"));
    Apply(objective(9503, 0, uint32_t(texts + 2), "ESCAPE"));
    ASSERT_EQ(a->texts.size(), texts + 3);
    EXPECT_STREQ(a->texts[texts + 1].name, "OPEN_DOOR");
    EXPECT_EQ(a->texts[texts].valueA, 1u);
    EXPECT_EQ(Float(a->texts[texts].values[0]), 100.0f);
    Apply(objective(9503, 3, uint32_t(texts), ""));  // Change Order: ESCAPE first of the three
    EXPECT_EQ(a->texts[texts + 2].orderKey, int32_t(texts));
    EXPECT_EQ(a->texts[texts].orderKey, int32_t(texts + 1));
    Apply(objective(9501, 2, 0, ""));
    ASSERT_EQ(a->texts.size(), texts + 2);
    EXPECT_EQ(UidTableFind(kUidGameText, 0, 9503), int(texts + 1));
    EXPECT_EQ(a->texts[texts].orderKey, int32_t(texts + 1)) << "OPEN_DOOR";
    EXPECT_EQ(a->texts[texts + 1].orderKey, int32_t(texts)) << "ESCAPE";
}

TEST_F(GameDataCommits, CategoriesAndDescriptions) {
    for (uint32_t kind : {0x40000231u, 0x40000235u, 0x400003e5u, 0x40000346u, 0x400003aau, 0x40000337u, 0x40000402u,
                          0x4000037du, 0x40002001u, 0x40002005u, 0x400003fdu, 0x40000407u, 0x400003b7u})
        EXPECT_EQ(GetCommitCategoryOfKind(kind), 11) << std::hex << kind;
    for (uint32_t kind : {0x40000294u, 0x40000296u, 0x40000299u, 0x40000334u})
        EXPECT_EQ(GetCommitCategoryOfKind(kind), 17) << std::hex << kind;
    EXPECT_EQ(GetCommitCategoryOfKind(0x40002006u), 0);

    struct Case {
        ZWMessage message;
        const char* text;
    } cases[] = {
        {Named(0x40000232u, 0, "Deck Guards", {-1u, -1u, -1u}), "Delete team Deck Guards"},
        {Named(0x40000232u, 0, "Deck Guards", {-1u, -1u, 0}), "Update Team Data Deck Guards"},
        {CommitNamed(0x400003b6u, 0, {}, "Old", 32, {0x77654e}), "Rename Team Old to New"},
        {CommitNamed(0x40000235u, -1, {0x9110}, "Scout", 32), "Add NPC 9110 Scout"},
        {CommitWords(0x400003fdu, 0, {1, 3}), "ObjectivesManager: Change Order"},
        {CommitWords(0x40000407u, -1, {0, 10}), "PresetDamage: Set Event2"},
        {CommitWords(0x40000407u, -1, {0, 11}), "PresetDamage: 11"},
        {CommitWords(0x40000337u, -1, {4}), "Set Player Water Power 4"},
        {CommitWords(0x40002004u, 0, {2, 0xab}), "Add Rect ab to Region Water Vol 2"},
    };
    for (const Case& c : cases) {
        const ZWCommit commit = {LoadLE32(c.message.data()), c.message.data() + 8, LoadLE32(c.message.data() + 4)};
        std::string text;
        ASSERT_TRUE(DescribeGameDataCommit(commit, text)) << c.text;
        EXPECT_EQ(text, c.text);
    }
    // A name that runs to the payload's end stops there.
    const uint8_t open[] = {0x31, 0x02, 0, 0x40, 4, 0, 0, 0, 'A', 'b', 'c', 'd'};
    std::string text;
    ASSERT_TRUE(DescribeGameDataCommit({LoadLE32(open), open + 8, 4}, text));
    EXPECT_EQ(text, "Add Team Abcd");
}

TEST_F(GameDataCommits, OnlyTheGameMapTakesTheGameData) {
    // On a map without game data the kinds stay reported as not applied; the game map takes the damage presets.
    ZWMap plain;
    const ZWMessage add = Named(0x40000346u, -1, "Kit");
    ResetCommitFallbackReports();
    ApplyCommitMessage(plain, add.data(), add.size());
    EXPECT_EQ(CommitFallbackReports(), 1);
    const ZWMessage manager = CommitWords(0x40000407u, -1, {0, 0, 0});
    ApplyCommitMessage(*map, manager.data(), manager.size());
    EXPECT_EQ(CommitFallbackReports(), 1);
    plain.ClearContents();
}

}  // namespace
