// The player's round counter over one table: the refusals, the round taken from the slot and mirrored into the
// active quick slot's entry and its content record, a slot past the record and a missing content record.
#include <gtest/gtest.h>

#include <cstring>

#include "player/player_record.h"
#include "tests/player/player_test_support.h"
#include "tests/support/regression_inputs.h"
#include "world/map.h"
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
        {"a slot past the record", 0, 1, true, 1, kZWContentWeaponSlots, 3, true, 0, 0.1f, 0.2f, 3, 9, 1, {7, 7, 7, 7}},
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

// The pistol's shots through the round counter on the demo act: the actor's ammunition kind is the slot, its
// definition the slot's record (recoil, refire interval, a clip), and the rounds those of the content record the
// actor is linked to.
class PistolRoundsTest : public PlayerMapFixture {
public:
    void SetUp() override {
        PlayerMapFixture::SetUp();
        GiveItems(true);
        ItemDef& pistol = log.items[0];
        const float recoil = 0.3f, refire = 0.25f;
        std::memcpy(&pistol.words[kItemDefSpecificWord + 2], &recoil, sizeof recoil);
        std::memcpy(&pistol.words[kItemDefSpecificWord + 3], &refire, sizeof refire);
        // Item 3: kind 1 without a clip.
        log.items.resize(4);
        log.items[3] = pistol;
        log.items[3].words[kItemDefClipSizeWord] = 0;
        g_Player.ammoModeDefs[1] = 3;
        actor->m_iAmmoKind = 0;
        Entry().loaded[0] = 2;
        g_Player.fireEnable = 1;
        // The pistol is ready and every shot finds a wall ahead.
        g_Player.modeFlags |= kModeWeaponReady;
        SetGameRayCastHook([](const Vec3& start, const Vec3& d, float, uint32_t, const void*, int, GameRayHit* out) {
            *out = GameRayHit{};
            out->kind = kGameRayHitStatic;
            out->point = Vec3Add(start, Vec3Scale(d, 300.0f));
            out->fraction = 0.5f;
            out->distance = 300.0f;
            return 1;
        });
    }
    void TearDown() override {
        SetGameRayCastHook(nullptr);
        g_Player.LinkHeldContent(-1);
        PlayerMapFixture::TearDown();
    }
    static Inventory::Entry& Entry() { return g_Player.inventory.entries[g_Player.inventory.quickSlots[0]]; }
    // One shot asked for after a frame of the fire gate's update: whether it went.
    static int Shoot(float wait = 0.0f) {
        for (float t = 0.0f; t < wait; t += 1.0f / 30.0f) g_Player.UpdateWeaponReady(1.0f / 30.0f);
        g_Player.firedThisFrame = 0;
        g_Player.FirePistol();
        return g_Player.firedThisFrame;
    }
};

// Linked to no content record (none, or an index the live map does not hold), the fire gate alone decides: shots
// go at the refire interval, no round is taken and the inventory is not touched.
TEST_F(PistolRoundsTest, WithoutALinkedRecordTheFireGateAloneDecides) {
    for (const int32_t link : {-1, 100000}) {
        g_Player.LinkHeldContent(link);
        g_Player.refireTimer = 0.0f;
        g_Player.fireEnable = 1;
        Entry().loaded[0] = 2;
        Entry().count = 5;
        ConsoleCapture console;
        for (int shot = 0; shot < 3; ++shot) {
            ASSERT_EQ(Shoot(shot ? 0.3f : 0.0f), 1) << link << " shot " << shot;
            EXPECT_FLOAT_EQ(g_Player.refireTimer, 0.25f);
            EXPECT_FLOAT_EQ(g_Player.recoilKick, 0.3f);
        }
        EXPECT_EQ(Shoot(1.0f / 30.0f), 0) << "within the refire interval";
        EXPECT_EQ(Entry().loaded[0], 2) << link;
        EXPECT_EQ(Entry().count, 5) << link;
        EXPECT_EQ(Entry().content, -1) << link;
        EXPECT_FALSE(console.Saw("out of rounds")) << link;
    }
    // A kind without a clip fires too; one without a definition has no slot record, so the gate is not asked.
    actor->m_iAmmoKind = 1;
    EXPECT_EQ(Shoot(0.3f), 1);
    actor->m_iAmmoKind = 2;
    g_Player.refireTimer = 0.0f;
    g_Player.fireEnable = 0;
    EXPECT_EQ(Shoot(), 1);
    EXPECT_EQ(g_Player.refireTimer, 0.0f);
}

// The act's pistol record (content 2440, behind every other record of the act's area 0, no asset, no body):
// linked to it, the player fires its two rounds of slot 0 and the third shot is refused.
TEST_F(PistolRoundsTest, TheActsPistolRecordCarriesTwoRoundsInSlotZero) {
    const int pistol = map->FindIndexByUid(kUidContent, 2440);
    const int camera = map->FindIndexByUid(kUidContent, 2360);
    ASSERT_GE(pistol, 0);
    EXPECT_EQ(pistol, camera + 1) << "added after the act's last record";
    ZWContent* c = map->GetContent(pistol);
    EXPECT_EQ(c->assetRef, -1);
    EXPECT_EQ(c->modelInstance, 0u);
    EXPECT_EQ(c->flags, 0x40u);
    EXPECT_EQ(c->attributes & 0x4u, 0x4u) << "no body";
    for (int k = 0; k < kZWContentWeaponSlots; ++k) EXPECT_EQ(c->slotRounds[k], k == 0 ? 2 : 0) << k;

    ConsoleCapture console;
    ASSERT_EQ(g_Player.LinkHeldContent(pistol), 1);
    EXPECT_EQ(Shoot(), 1);
    EXPECT_EQ(c->slotRounds[0], 1);
    EXPECT_EQ(Shoot(0.3f), 1);
    EXPECT_EQ(c->slotRounds[0], 0);
    EXPECT_EQ(console.Take(), "Player: slot 0 out of rounds\n");
    EXPECT_EQ(Shoot(0.3f), 0) << "out of rounds";
    EXPECT_EQ(console.Take(), "") << "said once";
    EXPECT_EQ(Entry().loaded[0], 2) << "the entry's own loaded rounds are not the record's";
    EXPECT_EQ(Entry().count, 0) << "the active quick slot's entry mirrors the count";
}

// With a content record linked to the actor, that record's rounds are spent and the entry in hand keeps its own.
TEST_F(PistolRoundsTest, ALinkedContentRecordCarriesTheRounds) {
    ASSERT_GT(map->GetContentCount(), 0);
    ZWContent* linked = map->GetContent(0);
    linked->slotRounds[0] = 5;
    ASSERT_EQ(g_Player.LinkHeldContent(0), 1);
    ASSERT_EQ(Shoot(), 1);
    EXPECT_EQ(linked->slotRounds[0], 4);
    EXPECT_EQ(Entry().loaded[0], 2);
    EXPECT_EQ(Entry().count, 4);
}

}  // namespace
