// The player's round counter over one table: the refusals, the round taken from the slot and mirrored into the
// active quick slot's entry and its content record, a slot past the record and a missing content record.
#include <gtest/gtest.h>

#include <cstring>

#include "player/player_record.h"
#include "world/map_records.h"

namespace {

struct Case {
    const char* what;
    int32_t busy, ready;
    bool weapon;
    int32_t usesRounds;
    int32_t slot;
    uint8_t roundsBefore;
    bool ownRecord;
    int answer;
    float kick, shotTimer;       // after
    uint8_t roundsAfter;         // the slot's byte of the player's record
    int32_t count, content;      // the active entry after
    uint8_t mirrored[4];         // the first four bytes of the entry's content record after
};

TEST(PlayerRounds, SpendRoundTable) {
    // Before every call: kick 0.1, shot timer 0.2, the entry's count 9 and content 1, its record's bytes 7 7 7 7.
    const Case cases[] = {
        {"out of rounds", 0, 1, true, 1, 0, 0, true, 0, 0.1f, 0.2f, 0, 9, 1, {7, 7, 7, 7}},
        {"busy", 1, 1, true, 1, 0, 3, true, 0, 0.1f, 0.2f, 3, 9, 1, {7, 7, 7, 7}},
        {"not ready", 0, 0, true, 1, 0, 3, true, 0, 0.1f, 0.2f, 3, 9, 1, {7, 7, 7, 7}},
        {"rounds not used: 5 leave 4", 0, 1, true, 0, 1, 5, true, 1, 0.6f, 0.25f, 4, 4, 1, {4, 0, 0, 0}},
        {"no weapon record: the fire state untouched", 1, 0, false, 0, 0, 3, true, 1, 0.1f, 0.2f, 2, 2, 1, {2, 0, 0, 0}},
        {"the last round", 0, 1, true, 1, 2, 1, true, 1, 0.6f, 0.25f, 0, 0, -1, {0, 0, 0, 0}},
        {"already at 0 without a record", 0, 1, false, 0, 0, 0, true, 1, 0.1f, 0.2f, 0, 0, -1, {0, 0, 0, 0}},
        {"a slot past the record", 0, 1, true, 1, 4, 3, true, 0, 0.1f, 0.2f, 3, 9, 1, {7, 7, 7, 7}},
        {"no content record: the fire gate alone", 0, 1, true, 1, 0, 0, false, 1, 0.6f, 0.25f, 0, 9, 1, {7, 7, 7, 7}},
    };
    for (const Case& k : cases) {
        PlayerFireState fire{k.busy, k.ready, 0.2f, 0.0f, 0.1f};
        const WeaponSlotRecord weapon{0.6f, 0.25f, k.usesRounds};
        ZWContent map[2];
        std::memset(static_cast<void*>(map), 0, sizeof map);
        std::memset(map[1].slotRounds, 7, sizeof map[1].slotRounds);
        ZWContent& own = map[0];
        const int32_t ownSlot = k.slot < kZWContentWeaponSlots ? k.slot : 0;
        own.slotRounds[ownSlot] = k.roundsBefore;
        Inventory inventory;
        inventory.Clear(nullptr);
        inventory.Add(-1, 1);
        const int32_t entry = inventory.Add(1, 1);
        inventory.entries[entry].count = 9;
        inventory.quickSlots[2] = entry;
        inventory.currentQuickSlot = 2;

        const int answer = Player::SpendRound(fire, k.ownRecord ? &own : nullptr, k.weapon ? &weapon : nullptr, k.slot,
                                              inventory, ContentTableView{map, 2});
        EXPECT_EQ(answer, k.answer) << k.what;
        EXPECT_EQ(fire.kick, k.kick) << k.what;
        EXPECT_EQ(fire.shotTimer, k.shotTimer) << k.what;
        EXPECT_EQ(own.slotRounds[ownSlot], k.ownRecord ? k.roundsAfter : k.roundsBefore) << k.what;
        EXPECT_EQ(inventory.entries[entry].count, k.count) << k.what;
        EXPECT_EQ(inventory.entries[entry].content, k.content) << k.what;
        for (int b = 0; b < 4; ++b) EXPECT_EQ(map[1].slotRounds[b], k.mirrored[b]) << k.what << " byte " << b;
    }
}

// No active quick slot, or one whose entry index lies outside the list: the round is taken, no entry touched.
TEST(PlayerRounds, NoActiveEntryTakesTheRoundOnly) {
    for (const int32_t quick : {-1, 4, 0}) {
        PlayerFireState fire{0, 1, 0.0f, 0.0f, 0.0f};
        ZWContent own;
        std::memset(static_cast<void*>(&own), 0, sizeof own);
        own.slotRounds[0] = 2;
        Inventory inventory;
        inventory.Clear(nullptr);
        inventory.Add(0, 1);
        inventory.entries[0].count = 9;
        inventory.quickSlots[0] = 5;  // past the entries
        inventory.currentQuickSlot = quick;
        EXPECT_EQ(Player::SpendRound(fire, &own, nullptr, 0, inventory, ContentTableView{&own, 1}), 1) << quick;
        EXPECT_EQ(own.slotRounds[0], 1) << quick;
        EXPECT_EQ(inventory.entries[0].count, 9) << quick;
    }
}

}  // namespace
