// The player's set-up, its five resets and its death steps on the shared stand-in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/player_input.h"
#include "tests/player/player_test_support.h"

namespace {

class ResetPowers : public RecordedWaterPowers {
public:
    void ResetState() override { calls.push_back("reset"); }
    void Disable() override { calls.push_back("disable"); }
    void SetWaterPowerTarget(int32_t v) override { calls.push_back("target " + std::to_string(v)); }
    void OnRaised(bool raised) override { calls.push_back(raised ? "raised" : "lowered"); }
};

int s_releases = 0;

class PlayerResetTest : public PlayerFixture {
public:
    void SetUp() override {
        PlayerFixture::SetUp();
        g_Player.waterPowers = &resetPowers;
        g_PlayerServices.releasePlayerActor = [](CActor*) { ++s_releases; };
        s_releases = 0;
        KeepInventory = 0;
    }
    void TearDown() override {
        g_Player.waterPowers = &powers;
        PlayerFixture::TearDown();
    }

    // Everything the resets touch, away from its rest value: mask on, device mode 1, the loot panel open, two
    // items, the pistol's uid in hand, targets, three pick-up sounds, a countdown, a door, hints shown once.
    void Dirty() {
        Player& p = g_Player;
        p.actor = actor;
        p.inventory.Clear(&p);
        GiveItems(false);
        s_releases = 0;
        p.modeFlags = kModeWeaponReady | kModeWeaponRaised | kModeMask;
        p.zeptMode = 1;
        actor->m_fBreath = 0.4f;
        p.maskAir = 0.2f;
        p.lootPanelOpen = 1;
        p.lootPanelContent = 5;
        p.handItemUid = 7;
        p.savedLevel = 4;
        p.sonicRoundsHint.shownCount = 1;
        p.sonicRoundsHint.missThreshold = 3;
        p.diveHintArmed = 1;
        p.targetCounts[0] = 2, p.targetCounts[1] = 1;
        p.targetLists[0][0] = {kTargetItem, 9, 0};
        for (int i = 0; i < 3; ++i) p.pickupSounds.PushBack(PickupSoundRecord{i, 1.0f, i});
        p.timedValue = 5;
        static PlayerDoorUse door;
        p.pendingDoor = &door;
        p.inputFlags = kInputNoZept;
        p.deathStepsRun = 1;
        resetPowers.calls.clear();
        resetPowers.colourScale = -2.0f;
        log.calls.clear();
    }

    ResetPowers resetPowers;
};

bool Called(const std::vector<std::string>& calls, const std::string& c) {
    for (const std::string& s : calls)
        if (s == c) return true;
    return false;
}

TEST_F(PlayerResetTest, EachResetLeavesTheFieldsItsListSays) {
    struct Row {
        const char* path;
        std::function<void()> run;
        bool actorKept;
        float maskAir;
        uint32_t modeFlags;
        int32_t entries;
        int32_t handItem, savedLevel;
        bool lootClosed, targetsZeroed, doorCleared;
        int32_t pickupSounds;
        const char* powersCall;  // the one call the powers must see
        float colourScale;
        int32_t releases;
    };
    const uint32_t dirtyFlags = kModeWeaponReady | kModeWeaponRaised | kModeMask;
    const Row rows[] = {
        {"level", [] { g_Player.ResetForLevel(); }, false, 1.0f, dirtyFlags, 2, 7, 4, true, false, false, 0, "reset",
         -2.0f, 0},
        {"respawn", [] { g_Player.Respawn(); }, true, 0.2f, dirtyFlags, 2, 7, 4, true, false, false, 0, "reset", -2.0f,
         0},
        {"restart", [] { g_Player.ResetForRestart(); }, true, 0.4f, 0u, 0, -1, 0, false, true, true, 0, "disable",
         -1.0f, 0},
        // The mode flags are cleared before the actor goes, so the mask is no longer on when it would come off.
        {"after death", [] { g_Player.ResetAfterDeath(); }, false, 0.2f, 0u, 2, -1, 4, false, true, true, 0,
         "disable", -1.0f, 1},
        {"actor released", [] { g_Player.ReleaseActor(); }, false, 0.4f, kModeWeaponReady | kModeWeaponRaised, 2, 7,
         4, false, false, true, 3, nullptr, -1.0f, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        Dirty();
        r.run();
        const Player& p = g_Player;
        EXPECT_EQ(p.actor != nullptr, r.actorKept);
        EXPECT_FLOAT_EQ(p.maskAir, r.maskAir);
        EXPECT_EQ(p.modeFlags, r.modeFlags);
        EXPECT_EQ(p.inventory.entryCount, r.entries);
        EXPECT_EQ(p.handItemUid, r.handItem);
        EXPECT_EQ(p.savedLevel, r.savedLevel);
        EXPECT_EQ(p.lootPanelOpen == 0 && Called(log.calls, "flash\\hud_fullscreen CloseLootPanel"), r.lootClosed);
        EXPECT_EQ(p.targetCounts[0] + p.targetCounts[1] == 0 && p.targetLists[0][0].id == 0, r.targetsZeroed);
        EXPECT_EQ(p.pendingDoor == nullptr, r.doorCleared);
        EXPECT_EQ(p.pickupSounds.count, r.pickupSounds);
        if (r.powersCall) { EXPECT_TRUE(Called(resetPowers.calls, r.powersCall)); }
        EXPECT_EQ(resetPowers.colourScale, r.colourScale);
        EXPECT_EQ(s_releases, r.releases);
        // Every path re-arms the hints, the dive and cover hints with them; a hint shown once misses 8 times.
        EXPECT_EQ(p.sonicRoundsHint.missThreshold, 8);
        EXPECT_EQ(p.diveHintArmed, 0);
        if (std::string(r.path) == "level") {
            EXPECT_EQ(p.inventory.equipFlags, 0xFFFFFFFFu);
            EXPECT_EQ(p.inventory.currentQuickSlot, 1);
            EXPECT_EQ(p.grabCandidate, 1) << "the device's item";
        }
        if (std::string(r.path) == "restart" || std::string(r.path) == "actor released") {
            // The mask's own switch makes the previous mode 1, then the list's own step copies the mode, now 0.
            EXPECT_EQ(p.zeptMode, 0);
            EXPECT_EQ(p.zeptPreviousMode, 0);
            EXPECT_EQ(actor->m_fBreath, 0.0f) << "the mask's air went back into the mask";
        }
        if (std::string(r.path) == "respawn") { EXPECT_EQ(p.deathStepsRun, 0) << "a new life may die again"; }
    }
}

TEST_F(PlayerResetTest, KeepInventoryKeepsTheEquipFlagsAtALevelStart) {
    Dirty();
    g_Player.inventory.equipFlags = 0x4;
    KeepInventory = 1;
    g_Player.ResetForLevel();
    EXPECT_EQ(g_Player.inventory.equipFlags, 0x4u);
    KeepInventory = 0;
}

TEST_F(PlayerResetTest, SetUpBindsTheActorAndItsDeath) {
    Dirty();
    actor->deathCallback = nullptr;
    actor->contentIndex = 12;
    actor->m_iWeaponKind = 3;
    g_Player.SetUp(actor, false);
    EXPECT_EQ(g_Player.actor, actor);
    EXPECT_NE(actor->deathCallback, nullptr);
    EXPECT_EQ(actor->contentIndex, -1) << "the content link is released";
    EXPECT_EQ(actor->m_iWeaponKind, 7);
    EXPECT_EQ(g_Player.pistolAsset, 0);
    EXPECT_EQ(g_Player.pickupSounds.count, 0);
    EXPECT_EQ(g_Player.inventory.entryCount, 2) << "without inventory the actor keeps what it carries";
    EXPECT_EQ(g_Player.sonicRoundsHint.missThreshold, 8);
    EXPECT_EQ(actor->m_iMuzzleFlashEffect, -1) << "no muzzle effect without the act's";
    // The act's muzzle-flash effect becomes her actor's; an act without one leaves the actor's as it was.
    g_PlayerServices.muzzleFlashEffect = [](int32_t& reference) { return (reference = (3 << 16) | 5), true; };
    g_Player.SetUp(actor, false);
    EXPECT_EQ(actor->m_iMuzzleFlashEffect, (3 << 16) | 5);
    g_PlayerServices.muzzleFlashEffect = [](int32_t&) { return false; };
    g_Player.SetUp(actor, false);
    EXPECT_EQ(actor->m_iMuzzleFlashEffect, (3 << 16) | 5);
}

// The actor's own link to a content in hand (one the actor code made) goes too: its item out of play, the link
// released through the actor; the held-content link releases before it links anew and answers the last step.
TEST_F(PlayerResetTest, TheActorsContentLinkIsReleasedWithItsItemOutOfPlay) {
    g_PlayerServices.hideContent = [](int32_t c) { g_ServiceLog->calls.push_back("hide " + std::to_string(c)); };
    g_PlayerServices.releaseContentLink = [](CActor& a) {
        const int32_t old = a.m_iContentLink;
        g_ServiceLog->calls.push_back("release " + std::to_string(old));
        a.m_iContentLink = -1;
        return old;
    };
    g_PlayerServices.linkContent = [](CActor& a, int32_t c) {
        g_ServiceLog->calls.push_back("link " + std::to_string(c));
        a.m_iContentLink = c;
        return int32_t(77);
    };
    struct Row {
        const char* step;
        std::function<void()> run;
    };
    const Row rows[] = {
        {"set-up", [&] { g_Player.SetUp(actor, false); }},
        {"death", [&] { g_Player.deathStepsRun = 0, g_Player.OnDeath(); }},
    };
    for (const Row& r : rows) {
        Dirty();
        actor->contentIndex = -1;
        actor->m_iContentLink = 4;
        r.run();
        EXPECT_EQ(actor->m_iContentLink, -1) << r.step;
        EXPECT_TRUE(Called(log.calls, "hide 4")) << r.step;
        EXPECT_TRUE(Called(log.calls, "release 4")) << r.step;
    }
    log.calls.clear();
    EXPECT_EQ(g_Player.LinkHeldContent(6), 77);
    EXPECT_EQ(actor->contentIndex, 6);
    EXPECT_EQ(g_Player.LinkHeldContent(-1), 6) << "the released link's index";
    EXPECT_EQ(actor->contentIndex, -1);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"release -1", "link 6", "release 6"}));
}

TEST_F(PlayerResetTest, DeathRunsItsStepsOnceALife) {
    ASSERT_EQ(CreatePlayerActionSets(), 1);
    const int inGame = PlayerActionSetNumber(kSetInGame), cutScene = PlayerActionSetNumber(kSetCutScene);
    Dirty();
    g_Player.deathStepsRun = 0;
    g_Player.modeFlags = kModeWeaponReady | kModeWeaponRaised | kModePotshot | kModeThrowPath | kModeWaterPowers;
    g_Player.aimPathCount = 12;
    actor->contentIndex = 3;
    g_InputActionMap.EnableActionSet(inGame, 1);
    g_InputActionMap.EnableActionSet(cutScene, 0);
    g_Player.OnDeath();
    EXPECT_EQ(g_Player.modeFlags, 0u);
    EXPECT_EQ(g_Player.aimPathCount, 0);
    EXPECT_EQ(actor->contentIndex, -1);
    EXPECT_TRUE(Called(resetPowers.calls, "lowered")) << "the quick-slot mode goes off";
    EXPECT_EQ(g_InputActionMap.IsActionSetEnabled(inGame), 0);
    EXPECT_EQ(g_InputActionMap.IsActionSetEnabled(cutScene), 1);

    // The frames after: the steps do not run again.
    g_Player.modeFlags = kModeWaterPowers;
    g_InputActionMap.EnableActionSet(inGame, 1);
    g_Player.OnDeath();
    EXPECT_EQ(g_Player.modeFlags, kModeWaterPowers);
    EXPECT_EQ(g_InputActionMap.IsActionSetEnabled(inGame), 1);

    // A new life dies again.
    g_Player.SetUp(actor, false);
    g_Player.OnDeath();
    EXPECT_EQ(g_Player.modeFlags, 0u);
    const int quickSlot = PlayerActionSetNumber(kSetQuickSlot);
    for (int32_t set : {kSetInGame, kSetQuickSlot, kSetSwim, kSetHKABI})
        EXPECT_EQ(g_InputActionMap.IsActionSetEnabled(PlayerActionSetNumber(set)), 0) << "set " << set;

    // The end of the death sequence hands the pads back to the play sets (on at their creation) for the respawned
    // life; without it she stood still after every restart from a checkpoint.
    g_Player.ResetAfterDeath();
    for (int32_t set : {kSetInGame, kSetSwim, kSetHKABI})
        EXPECT_EQ(g_InputActionMap.IsActionSetEnabled(PlayerActionSetNumber(set)), 1) << "set " << set;
    EXPECT_EQ(g_InputActionMap.IsActionSetEnabled(cutScene), 0);
    EXPECT_EQ(g_InputActionMap.IsActionSetEnabled(quickSlot), 0) << "the quick-slot set waits for its mode";
}

}  // namespace
