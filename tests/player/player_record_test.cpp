#include "player/player_record.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The construction values of the record's members that have one.
void ExpectConstructionValues(const Player& p) {
    EXPECT_EQ(p.effectNode, nullptr);
    EXPECT_EQ(p.inventory.owner, &p);
    EXPECT_EQ(p.inventory.entryCount, 0);
    EXPECT_EQ(p.inventory.currentQuickSlot, -1);
    EXPECT_NE(p.waterPowers, nullptr);
    EXPECT_EQ(p.waterPowers->Power(), kWaterPowerNone) << "no powers until the water powers exist";
    EXPECT_EQ(p.waterPowers->Enabled(), 0);
    EXPECT_EQ(p.waterPowers->Energy(), 1.0f);
    EXPECT_EQ(p.heldItems.Count(), 0);
    EXPECT_EQ(p.pickupSounds.Count(), 0);
    EXPECT_EQ(p.objectives.currentObjective, -1);
    EXPECT_EQ(p.collectables.head, -1);
    const TutorialHints& h = p.sonicRoundsHint;
    const int32_t hints[12] = {h.hideTime,  h.missCount,   h.missThreshold, h.shownStamp,   h.detonateHintEnabled,
                               h.detonateHintDone, h.detonateHintTimer, h.shownCount, h.chargedHits, h.learned,
                               h.learnedUntil, h.tutorialStage};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(hints[i], i == 4 ? 1 : 0) << "hint word " << i;
    EXPECT_EQ(p.actor, nullptr);
    EXPECT_EQ(p.lookYaw, 0.0f);
    EXPECT_EQ(p.lookPitch, 1.5707964f);
    EXPECT_EQ(p.deviceEventValue, -1);
    EXPECT_EQ(p.spareFloatA, 10.0f);
    EXPECT_EQ(p.targetCounts[0] + p.targetCounts[1], 0);
    EXPECT_EQ(p.modeFlags, 0u);
    EXPECT_EQ(p.inputFlags, 0u);
    EXPECT_EQ(p.markerColours[0], 0x00FFFFFFu);
    EXPECT_EQ(p.markerColours[1], 0x00FFFFFFu);
    EXPECT_EQ(p.aimRayHit, 1);
    EXPECT_EQ(p.gaugeOverride, -1.0f);
    EXPECT_EQ(p.anchorId, -1);
    EXPECT_EQ(p.lockId, -1);
    EXPECT_EQ(p.pistolSound, -1);
    EXPECT_EQ(p.pendingDoor, nullptr);
    EXPECT_EQ(p.countdown, 30.0f);
    EXPECT_EQ(p.spareFloatC, 5.0f);
    EXPECT_EQ(p.spareFloatD, 1.5f);
    const int32_t hud[12] = {17, 1, 4, 1, 0, 0, 20, 8, 20, 5, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(p.hudWords[i], hud[i]) << "HUD word " << i;
    const float six[6] = {30.0f, 21.0f, 27.0f, 12.0f, 30.0f, 0.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.spareFloats6[i], six[i]);
    const float rates[4] = {30.0f, 1.5f, 3.0f, 15.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.bubbleSwimRates[i], rates[i]);
    EXPECT_EQ(p.spareFloats2[0], 60.0f);
    EXPECT_EQ(p.spareFloats2[1], 3.0f);
    EXPECT_EQ(p.breathCountBase, 100);
    EXPECT_EQ(p.breathCountExtra, 70);
    for (const ParticleHandle& b : p.bubbleEmitters) EXPECT_EQ(b.slot, 0);
    for (int32_t d : p.ammoModeDefs) EXPECT_EQ(d, -1);
    EXPECT_EQ(p.fireBlock, 0);
    EXPECT_EQ(p.fireEnable, 0);
    EXPECT_EQ(p.fireGateWord, -1);
    EXPECT_EQ(p.grabCandidate, -1);
    EXPECT_EQ(p.resetWord, -1);
    const float five[5] = {0.17f, 0.7f, 0.35f, 0.65f, -1.0f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.spareFloats5[i], five[i]);
    EXPECT_EQ(p.airDrainSeconds, 7.0f);
    EXPECT_EQ(p.airFillSeconds, 6.0f);
    EXPECT_EQ(p.sequenceMovedPlayer, 0);
    EXPECT_EQ(p.nearestAlly, nullptr);
    EXPECT_EQ(p.ventEndTime, -1);
    EXPECT_EQ(p.fadeLevel, 0.01f);
    EXPECT_EQ(p.coverHintRect, -1);
    EXPECT_EQ(p.swimRequestFlags[0] + p.swimRequestFlags[1] + p.swimRequestFlags[2], 0);
}

}  // namespace

TEST(PlayerRecord, AFreshAndAResetPlayerHoldTheConstructionValues) {
    auto p = std::make_unique<Player>();
    ExpectConstructionValues(*p);

    NoWaterPowers powers;
    p->waterPowers = &powers;
    p->modeFlags = 0x2Du;
    p->inputFlags = 0xC0u;
    p->lookPitch = 0.2f;
    p->countdown = 3.0f;
    p->hudWords[3] = 99;
    p->ammoModeDefs[4] = 2;
    p->fadeLevel = 0.7f;
    p->sonicRoundsHint.shownCount = 3;
    p->inventory.Add(-1, 0);
    p->inventory.currentQuickSlot = 2;
    p->coverHintRect = 12;
    p->ResetRecord();
    ExpectConstructionValues(*p);
    EXPECT_EQ(p->waterPowers, &powers) << "the powers keep their object";
}

TEST(PlayerRecord, TheFadeLevelStaysWithinItsRange) {
    auto p = std::make_unique<Player>();
    for (int i = 0; i < 20; ++i) p->FadeIn();
    EXPECT_EQ(p->fadeLevel, 1.0f);
    for (int i = 0; i < 20; ++i) p->FadeOut();
    EXPECT_EQ(p->fadeLevel, 0.01f);
    p->FadeIn();
    EXPECT_FLOAT_EQ(p->fadeLevel, 0.11f);
}

TEST(PlayerRecord, RearmingAHintHidesItAndSetsTheThreshold) {
    TutorialHints h{};
    h.hideTime = 500;
    h.missCount = 4;
    h.Rearm(1000);
    EXPECT_EQ(h.hideTime, 999);
    EXPECT_EQ(h.missCount, 0);
    EXPECT_EQ(h.missThreshold, 1);
    h.shownCount = 2;
    h.hideTime = 0;
    h.Rearm(1000);
    EXPECT_EQ(h.hideTime, 0) << "no hide time stays none";
    EXPECT_EQ(h.missThreshold, 8);
}

// The fire gate opens when the refire timer has run out, a finished reload lifts the block, the kick decays.
TEST(PlayerRecord, TheFireGateOpensWhenItsTimersRunOut) {
    auto p = std::make_unique<Player>();
    p->UpdateWeaponReady(0.033f);
    EXPECT_EQ(p->fireEnable, 1) << "no refire pending";
    p->refireTimer = 0.05f;
    p->UpdateWeaponReady(0.033f);
    EXPECT_EQ(p->fireEnable, 0);
    EXPECT_FLOAT_EQ(p->refireTimer, 0.017f);
    p->UpdateWeaponReady(0.033f);
    EXPECT_EQ(p->refireTimer, 0.0f) << "not below 0";
    EXPECT_EQ(p->fireEnable, 1);

    p->fireBlock = 1;
    p->reloadTimer = 0.05f;
    p->UpdateWeaponReady(0.033f);
    EXPECT_EQ(p->fireBlock, 1) << "the reload still runs";
    p->UpdateWeaponReady(0.033f);
    EXPECT_EQ(p->fireBlock, 0);

    p->recoilKick = 2.0f;
    p->UpdateWeaponReady(0.1f);
    EXPECT_EQ(p->recoilKick, 1.0f) << "kept within 0..1";
    p->UpdateWeaponReady(0.1f);
    EXPECT_FLOAT_EQ(p->recoilKick, 0.7f);

    // The aim spread's timers run only while the weapon is ready; a potshot's idle timer only in a potshot.
    p->potshotTimer = 0.15f;
    p->aimIdleTimer = 0.5f;
    p->UpdateWeaponReady(0.1f);
    EXPECT_EQ(p->potshotTimer, 0.15f) << "the weapon is not ready";
    p->modeFlags |= kModeWeaponReady;
    p->UpdateWeaponReady(0.1f);
    EXPECT_FLOAT_EQ(p->potshotTimer, 0.05f);
    EXPECT_EQ(p->aimIdleTimer, 0.5f) << "not in a potshot";
    p->modeFlags |= kModePotshot;
    p->UpdateWeaponReady(0.1f);
    EXPECT_EQ(p->potshotTimer, 0.0f) << "not below 0";
    EXPECT_FLOAT_EQ(p->aimIdleTimer, 0.4f);
    EXPECT_EQ(p->spread, 1.0f) << "a potshot holds the spread wide";
}
