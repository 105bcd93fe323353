#include "player/player_checkpoint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/engine_heap.h"
#include "game/checkpoint.h"
#include "tests/support/player/full_player.h"

namespace {

std::vector<uint8_t> WriteSection(const Player& p) {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    if (!p.WriteCheckpointSection(&buffer, &size)) return {};
    std::vector<uint8_t> bytes(buffer, buffer + size);
    EngineHeapFree(buffer);
    return bytes;
}

// Word indices of the section with A objectives and B collectables.
constexpr uint32_t kBlockWord = 2, kAmmoKindWord = 32, kCurrentObjectiveWord = 42;
uint32_t HeadWord(uint32_t a) { return 43 + 4 * a; }

struct Players {
    std::unique_ptr<Player> from = std::make_unique<Player>(), to = std::make_unique<Player>();
    CActor fromActor{}, toActor{};
};

// The reading player: the same area's objectives and collectables, nothing else of the writer's.
void PrepareReader(Players& s, int32_t a, int32_t b) {
    FillFullPlayer(*s.from, s.fromActor, a, b);
    s.to->ResetRecord();
    s.toActor = CActor{};
    s.toActor.m_iAmmoKind = 1;
    s.toActor.m_iWeaponKind = 7;
    s.to->actor = &s.toActor;
    FillObjectivesAndCollectables(*s.to, a, b);
    // The magazine is saved as reserve (the inventory's block): an empty one keeps the reserve as it was. The
    // reader holds the writer's entries, as the inventory's block rebuilds them in the game, so that the weapon
    // rows find the weapon.
    for (Inventory::Entry& e : s.from->inventory.entries) std::memset(e.loaded, 0, sizeof e.loaded);
    s.to->inventory.entryCount = s.from->inventory.entryCount;
    std::memcpy(s.to->inventory.entries, s.from->inventory.entries, sizeof s.to->inventory.entries);
}

TEST(PlayerCheckpoint, AFullPlayerComesBackFieldForField) {
    Players s;
    PrepareReader(s, 3, 4);
    const std::vector<uint8_t> section = WriteSection(*s.from);
    // Without the inventory installed its block holds no item records: the reserve and the picked-up flags.
    ASSERT_EQ(section.size(), 224u + 16 * 3 + 12 * 4);
    EXPECT_EQ(LoadLE32(&section[kBlockWord * 4]), 0u);
    ASSERT_TRUE(s.to->ReadCheckpointSection(section.data(), uint32_t(section.size())));
    EXPECT_EQ(PlayerSectionFields(*s.to), PlayerSectionFields(*s.from));
    EXPECT_EQ(s.toActor.m_iAmmoKind, 2) << "the saved kind is selected on the reading actor";
    EXPECT_EQ(s.to->objectives.currentObjective, 1);
    EXPECT_EQ(LoadLE32(&section[25 * 4]), LoadLE32(&section[27 * 4])) << "the target is written twice";
}

TEST(PlayerCheckpoint, TheWriterOfTheFixedPartAndItsFailures) {
    Players s;
    FillFullPlayer(*s.from, s.fromActor, 0, 0);
    s.from->actor = nullptr;
    std::vector<uint8_t> bytes = WriteSection(*s.from);
    ASSERT_EQ(bytes.size(), 224u);
    EXPECT_EQ(LoadLE32(&bytes[kAmmoKindWord * 4]), 1u) << "without actor the kind is 1";
    EXPECT_EQ(LoadLE32(&bytes[HeadWord(0) * 4 + 4]), 0u) << "without actor the weapon state is 0";

    // A current objective outside the table names none.
    FillFullPlayer(*s.from, s.fromActor, 2, 0);
    s.from->objectives.currentObjective = 2;
    bytes = WriteSection(*s.from);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(LoadLE32(&bytes[kCurrentObjectiveWord * 4]), 0xFFFFFFFFu);

    // An inventory its block cannot hold fails the section and hands back nothing.
    s.from->inventory.entryCount = Inventory::kMaxEntries + 1;
    uint8_t* buffer = reinterpret_cast<uint8_t*>(&s);
    uint32_t size = 99;
    const int64_t live = EngineGetAllocStats().liveBlocks;
    EXPECT_FALSE(s.from->WriteCheckpointSection(&buffer, &size));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, live) << "the partly written buffer is freed";
}

// Each damaged section is refused and leaves the reading player as it was.
TEST(PlayerCheckpoint, DamagedSectionsAreRefusedWithNothingChanged) {
    constexpr uint32_t a = 3, b = 4;
    using Damage = std::function<void(std::vector<uint8_t>&)>;
    const auto put = [](std::vector<uint8_t>& v, uint32_t word, uint32_t value) { StoreLE32(&v[word * 4], value); };
    const struct {
        const char* name;
        Damage damage;
    } cases[] = {
        {"size 4 over", [](std::vector<uint8_t>& v) { v.resize(v.size() + 4); }},
        {"size 4 short", [](std::vector<uint8_t>& v) { v.resize(v.size() - 4); }},
        {"B over the area's, size to match", [&](std::vector<uint8_t>& v) { put(v, 1, b + 1), v.resize(v.size() + 12); }},
        {"A so large the size wraps in 32 bits",
         [&](std::vector<uint8_t>& v) { put(v, 0, 0x10000000u); }},
        {"chain head past the table", [&](std::vector<uint8_t>& v) { put(v, HeadWord(a), b); }},
        {"a next index past the table", [&](std::vector<uint8_t>& v) { put(v, HeadWord(a) + 3, 99); }},
        {"a next index below -1", [&](std::vector<uint8_t>& v) { put(v, HeadWord(a) + 6, uint32_t(-2)); }},
        {"ammunition kind 9", [&](std::vector<uint8_t>& v) { put(v, kAmmoKindWord, 9); }},
        // The inventory's block: its record count must match the section's size. (The quick slots are no longer
        // in the block: the reader sets the active slot to none and the entries arrange their own.)
        {"an item record named without its bytes", [&](std::vector<uint8_t>& v) { put(v, kBlockWord, 1); }},
        {"the older layout's block (its length word 21)", [&](std::vector<uint8_t>& v) { put(v, kBlockWord, 21); }},
        {"records to the size, more than an inventory holds",
         [&](std::vector<uint8_t>& v) { put(v, kBlockWord, 65), v.resize(v.size() + 65 * 44); }},
        {"a respawn point that is no number", [&](std::vector<uint8_t>& v) { put(v, HeadWord(a) + 1 + 3 * b + 1, 0x7fc00000u); }},
    };
    Players s;
    PrepareReader(s, a, b);
    const std::vector<uint8_t> good = WriteSection(*s.from);
    ASSERT_TRUE(s.to->CheckCheckpointSection(good.data(), uint32_t(good.size())));
    const std::vector<uint32_t> before = PlayerSectionFields(*s.to);
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        EXPECT_FALSE(s.to->CheckCheckpointSection(bad.data(), uint32_t(bad.size()))) << c.name;
        EXPECT_FALSE(s.to->ReadCheckpointSection(bad.data(), uint32_t(bad.size()))) << c.name;
        EXPECT_EQ(PlayerSectionFields(*s.to), before) << c.name;
    }
    EXPECT_FALSE(s.to->ReadCheckpointSection(nullptr, uint32_t(good.size())));
    EXPECT_FALSE(s.to->ReadCheckpointSection(good.data(), 4));
}

// The i-th stored collectable goes back to the i-th record whenever its id exists anywhere in the table.
TEST(PlayerCheckpoint, CollectablesGoBackByPositionAndObjectivesByName) {
    Players s;
    PrepareReader(s, 3, 4);
    const std::vector<uint8_t> section = WriteSection(*s.from);
    // The reader's area lists its objectives in another order, and its collectables have the saver's id 1003 first
    // and an id the saver did not know last.
    std::swap(s.to->objectives.records[0], s.to->objectives.records[2]);
    s.to->collectables.records[0].id = 1003;
    s.to->collectables.records[3].id = 5555;
    ASSERT_TRUE(s.to->ReadCheckpointSection(section.data(), uint32_t(section.size())));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.to->objectives.records[0].state[k], s.from->objectives.records[2].state[k]);
        EXPECT_EQ(s.to->objectives.records[2].state[k], s.from->objectives.records[0].state[k]);
    }
    EXPECT_EQ(s.to->collectables.records[0].next, -1) << "stored id 1000 exists nowhere: record 0 keeps its own";
    EXPECT_EQ(s.to->collectables.records[3].state, 1) << "stored id 1003 exists (at 0): record 3 takes it";
    EXPECT_EQ(s.to->collectables.records[1].next, 2);
}

// An image whose tables differ from the act's reads what the act has: its objectives by name (one the act lacks is
// skipped), its collectables by position (records past the image's keep their own). The start block, made before
// any act with no objectives and no collectables, is one such image; its other rows are applied.
TEST(PlayerCheckpoint, AnImageOfOtherTablesReadsWhatTheActHas) {
    const struct {
        int32_t a, b;
    } cases[] = {{0, 0}, {5, 4}, {3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "image of " << c.a << " objectives, " << c.b << " collectables");
        Players s;
        PrepareReader(s, 3, 4);
        FillFullPlayer(*s.from, s.fromActor, c.a, c.b);
        s.from->respawnPoint = Vec4{123.0f, 45.0f, -6.0f, 0.0f};
        const std::vector<uint8_t> section = WriteSection(*s.from);
        ASSERT_TRUE(s.to->CheckCheckpointSection(section.data(), uint32_t(section.size())));
        ASSERT_TRUE(s.to->ReadCheckpointSection(section.data(), uint32_t(section.size())));
        EXPECT_EQ(s.to->respawnPoint.x, 123.0f) << "the rows of no table are applied";
        EXPECT_EQ(s.to->objectives.count, 3);
        EXPECT_EQ(s.to->collectables.count, 4);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(s.to->objectives.records[i].state[0], i < c.a ? 10 * i + 1 : 0) << "objective " << i;
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(s.to->collectables.records[i].state, i < c.b ? i % 2 : 0) << "collectable " << i;
    }
}

// Through the blob, as the game saves and respawns: the player's section (with the inventory's block) comes back.
TEST(PlayerCheckpoint, TheBlobRestoresThePlayersSection) {
    ClearCheckpointSections();
    SetCheckpointMapIdentity(1, 2);
    ASSERT_EQ(InstallPlayerCheckpoint(), 1);
    CActor actor{};
    FillFullPlayer(g_Player, actor, 2, 2);
    for (Inventory::Entry& e : g_Player.inventory.entries) std::memset(e.loaded, 0, sizeof e.loaded);
    const std::vector<uint32_t> saved = PlayerSectionFields(g_Player);
    std::vector<uint8_t> blob;
    ASSERT_EQ(WriteCheckpointBlob(blob), 1);
    // Play goes on: the reserve is spent, the kind changed.
    g_Player.inventory.stock[3] = 0;
    actor.m_iAmmoKind = 1;
    g_Player.savedLevel = 9;
    ASSERT_EQ(ReadCheckpointBlob(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(PlayerSectionFields(g_Player), saved);
    ClearCheckpointSections();
    g_Player.ResetRecord();
}

}  // namespace
