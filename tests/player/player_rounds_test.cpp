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

// The round counter over one table: the refusals (each with nothing changed) and the round the shot takes from the
// kind's magazine byte of the weapon entry.
TEST(PlayerRounds, SpendRoundTakesTheShotsRoundFromTheMagazine) {
    const struct {
        const char* what;
        int32_t busy, ready;
        bool weapon, entry;
        int32_t usesRounds, kind;
        uint8_t before;
        int answer;
        float kick, shotTimer;  // after
        uint8_t after;
    } cases[] = {
        {"a round goes", 0, 1, true, true, 1, 0, 5, 1, 0.6f, 0.25f, 4},
        {"the last round", 0, 1, true, true, 1, 2, 1, 1, 0.6f, 0.25f, 0},
        {"an empty magazine: a dry fire", 0, 1, true, true, 1, 0, 0, 0, 0.1f, 0.2f, 0},
        {"no weapon entry: a dry fire", 0, 1, true, false, 1, 0, 5, 0, 0.1f, 0.2f, 5},
        {"a kind past the nine", 0, 1, true, true, 1, 9, 5, 0, 0.1f, 0.2f, 5},
        {"busy", 1, 1, true, true, 1, 0, 3, 0, 0.1f, 0.2f, 3},
        {"not ready", 0, 0, true, true, 1, 0, 3, 0, 0.1f, 0.2f, 3},
        {"a kind without rounds fires an empty magazine", 0, 1, true, true, 0, 1, 0, 1, 0.6f, 0.25f, 0},
        {"no weapon record: the fire state untouched", 1, 0, false, true, 0, 0, 3, 1, 0.1f, 0.2f, 3},
    };
    for (const auto& k : cases) {
        PlayerFireState fire{k.busy, k.ready, 0.2f, 0.0f, 0.1f};
        const WeaponSlotRecord weapon{0.6f, 0.25f, k.usesRounds};
        Inventory::Entry entry{};
        std::memset(entry.loaded, 7, sizeof entry.loaded);
        const int32_t byte = k.kind < Inventory::kAmmoKinds ? k.kind : 0;
        entry.loaded[byte] = k.before;
        const int answer = Player::SpendRound(fire, k.weapon ? &weapon : nullptr, k.entry ? &entry : nullptr, k.kind);
        EXPECT_EQ(answer, k.answer) << k.what;
        EXPECT_EQ(fire.kick, k.kick) << k.what;
        EXPECT_EQ(fire.shotTimer, k.shotTimer) << k.what;
        EXPECT_EQ(entry.loaded[byte], k.after) << k.what;
        for (int b = 0; b < Inventory::kAmmoKinds; ++b)
            if (b != byte) { EXPECT_EQ(entry.loaded[b], 7) << k.what << " kind " << b; }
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

// The shots of the demo act's pistol spend its magazine, whatever content record the actor is linked to; once it
// is empty the trigger dry-fires with the reserve named, and a kind without a clip fires on.
TEST_F(PistolRoundsTest, ShotsSpendTheMagazineUntilItDryFires) {
    for (const int32_t link : {-1, 0}) {
        g_Player.LinkHeldContent(link);
        g_Player.refireTimer = 0.0f;
        g_Player.fireEnable = 1;
        actor->m_iAmmoKind = 0;
        Entry().loaded[0] = 2;
        g_Player.inventory.stock[0] = 0;
        ConsoleCapture console;
        ASSERT_EQ(Shoot(), 1) << link;
        EXPECT_FLOAT_EQ(g_Player.refireTimer, 0.25f);
        EXPECT_FLOAT_EQ(g_Player.recoilKick, 0.3f);
        EXPECT_EQ(Entry().loaded[0], 1) << link;
        EXPECT_EQ(Shoot(1.0f / 30.0f), 0) << "within the refire interval";
        EXPECT_EQ(Entry().loaded[0], 1) << link;
        ASSERT_EQ(Shoot(0.3f), 1) << link;
        EXPECT_EQ(Entry().loaded[0], 0) << link;
        EXPECT_EQ(console.Take(), "Player: magazine of kind 0 empty\n");
        EXPECT_EQ(Shoot(0.3f), 0) << "dry";
        EXPECT_EQ(console.Take(), "Player: dry fire: magazine of kind 0 empty, reserve 0\n");
    }
    // A kind without a clip fires from an empty magazine; one without a definition has no slot record, so the
    // gate is not asked.
    actor->m_iAmmoKind = 1;
    EXPECT_EQ(Shoot(0.3f), 1);
    actor->m_iAmmoKind = 2;
    g_Player.refireTimer = 0.0f;
    g_Player.fireEnable = 0;
    EXPECT_EQ(Shoot(), 1);
    EXPECT_EQ(g_Player.refireTimer, 0.0f);
}

// The act's pistol record (content 2440, behind every other record of the act's area 0, its own model "LP5", no body
// until her grip takes it). Its asset was none while the pistol had no model.
TEST_F(PistolRoundsTest, TheActsPistolRecordIsAPlacedItemOfItsOwnModel) {
    const int pistol = map->FindIndexByUid(kUidContent, 2440);
    const int camera = map->FindIndexByUid(kUidContent, 2360);
    ASSERT_GE(pistol, 0);
    EXPECT_EQ(pistol, camera + 1) << "added after the act's last record";
    ZWContent* c = map->GetContent(pistol);
    const ZWAsset* asset = map->GetAssetOfKind(5, c->assetRef);
    ASSERT_NE(asset, nullptr);
    EXPECT_STREQ(asset->name, "LP5");
    EXPECT_EQ(c->modelInstance, 0u);
    EXPECT_EQ(c->flags, 0x40u);
    EXPECT_EQ(c->attributes & 0x4u, 0x4u) << "no body";
    for (int k = 0; k < kZWContentWeaponSlots; ++k) EXPECT_EQ(c->slotRounds[k], k == 0 ? 2 : 0) << k;
}

}  // namespace
