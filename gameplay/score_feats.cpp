#include "gameplay/score_feats.h"

#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "character/character_controller.h"
#include "game/achievements.h"
#include "gameplay/score_events.h"
#include "gameplay/score_rewards.h"

const char* const kGameAchievementNames[] = {
    "Drowned",     "Tinker",      "Swept Off Their Feet", "Chain Gang",    "Davy Jones Locker", "Vengence",
    "Avatar ZEPT", "Gamer Pic 1", "Avatar TShirt",        "Gamer Pic 2",   "Survivor",          "Challenge Mode",
    "Private Eye", "Celebrated",  "Honour",
};
const int kGameAchievementCount = int(sizeof kGameAchievementNames / sizeof kGameAchievementNames[0]);

namespace {

QenStatsBlock& Stats() { return GameScore().stats; }

// The player under water in the swimming mode: kills then count as kills under water.
bool PlayerSwimmingUnderWater() {
    CActorManager* actors = GetActorManager();
    CActor* pawn = actors ? actors->GetPlayer() : nullptr;
    const CharacterController* c = pawn ? pawn->GetCharacter() : nullptr;
    return c && c->IsSwimming() && pawn->GetWaterDepth() < -0.05f;
}

// A head-shot victim caught in a reaction: reeling (state 347) or knocked down (210), or in a hit reaction.
bool HeadShotVictimQualifies(const CActor* victim) {
    if (!victim) return false;
    if (victim->m_iReactionState != 0) return true;
    const CharacterController* c = victim->GetCharacter();
    return c && (c->currentState == 347 || c->currentState == 210);
}

bool AddAchievementIfMissing(const char* name, uint32_t flags) {
    for (int i = 0; i < AchievementTable.count && i < kMaxAchievements; ++i)
        if (std::strcmp(AchievementTable.entries[i].name, name) == 0) return false;
    return AddAchievement(name, flags) >= 0;
}

}  // namespace

namespace QenScore {

int RegisterGameAchievements() {
    int added = 0;
    for (int i = 0; i < kGameAchievementCount; ++i)
        if (AddAchievementIfMissing(kGameAchievementNames[i], kAchievementPlatform)) ++added;
    RefreshAchievementsFromPlatform();
    return added;
}

void OnKill() {
    QenStatsBlock& s = Stats();
    s.kills += 1;
    AwardMedal(kMedalFirstKill, kMedalPanelNow);
    if (PlayerSwimmingUnderWater()) s.underwaterKills += 1;
    if (s.underwaterKills >= 10) UnlockAchievement("Davy Jones Locker");
}

void OnHeadShotKill(const CActor* victim) {
    Stats().headShotKills += 1;
    AddComboEvent(kScoreHeadShot);
    OnKill();
    if (HeadShotVictimQualifies(victim)) AwardMedal(kMedalHeadShotVictim, kMedalPanelNow);
}

void OnBodyShotKill() {
    Stats().bodyShotKills += 1;
    AddComboEvent(kScoreShotDead);
    OnKill();
}

void OnSleepKill() {
    Stats().sleepKills += 1;
    AddComboEvent(kScoreSleep);
    OnKill();
}

void OnEnvironmentKill(int32_t kind) {
    QenStatsBlock& s = Stats();
    s.environmentKills += 1;
    AddComboEvent(kind);
    if (s.environmentKills > 4) UnlockAchievement("Vengence");
    OnKill();
}

void OnDrowned() {
    Stats().drowned += 1;
    OnKill();
    AddComboEvent(kScoreDrowned);
}

void OnCharacterSwept(int32_t actorId) {
    QenStatsBlock& s = Stats();
    const int n = s.sweptListCount;
    if (n < 0 || n >= kStatsListIds) return;
    for (int i = 0; i < n; ++i)
        if (s.swept[i] == actorId) return;
    s.swept[s.sweptListCount++] = actorId;
    s.sweptCount += 1;
    AddComboEvent(kScoreWaterTakedown);
    if (s.sweptCount > 2) UnlockAchievement("Swept Off Their Feet");
}

void OnObjectDestroyed(int32_t kind) {
    QenStatsBlock& s = Stats();
    s.objectsDestroyed += 1;
    AddComboEvent(kind);
    if (s.objectsDestroyed >= 50) AwardMedal(kMedalDestroyer, kMedalPanelNow);
}

void OnShotFired(int32_t type) {
    QenStatsBlock& s = Stats();
    s.shotsFired += 1;
    switch (type) {
    case 1: s.shotsType1 += 1; break;
    case 2: s.shotsType2 += 1; break;
    case 3: s.shotsType3 += 1; break;
    case 7: s.shotsType7 += 1; break;
    case 8: s.shotsType8 += 1; break;
    default: break;
    }
}

void TellShotStatistics() {
    const QenStatsBlock& s = Stats();
    if (s.shotsFired > 0 || s.hits > 0)
        ConsolePrint("Shots: the player's statistics: %d shots fired, %d hits (ratio %.2f)\n", int(s.shotsFired),
                     int(s.hits), double(s.hitRatio));
}

void OnShotHit(float value) {
    QenStatsBlock& s = Stats();
    const float v = value * 0.01f;
    s.hits += 1;
    s.hitValueSum += v;
    // A hit without a counted shot (a restored block, a device) keeps the ratio finite.
    s.hitRatio = s.shotsFired ? float(uint32_t(s.hits)) / float(uint32_t(s.shotsFired)) : 0.0f;
    s.hitWeightedSum += s.hitRatio * v;
}

void RememberHitCharacter(int32_t actorId) {
    QenStatsBlock& s = Stats();
    if (s.hitCharacterCount < 0 || s.hitCharacterCount >= kStatsListIds) return;
    s.hitCharacters[s.hitCharacterCount++] = actorId;
}

void EndActRewards(int32_t act) {
    const QenStatsBlock& s = Stats();
    switch (act) {
    case 0:
        UnlockAchievement("Avatar ZEPT");
        CollectWithoutPanel(6007);
        PlayActSting("sfx\\streams\\end of act 1 sting.wav");
        break;
    case 1:
        UnlockAchievement("Gamer Pic 1");
        UnlockAchievement("Avatar TShirt");
        PlayActSting("sfx\\streams\\end of act 2 sting.wav");
        break;
    case 2:
        UnlockAchievement("Gamer Pic 2");
        UnlockAchievement("Survivor");
        UnlockAchievement("Challenge Mode");
        CompleteGameOnce();
        if (s.shotsType2 + s.shotsType3 + s.shotsType7 + s.shotsType8 == 0)
            AwardMedal(kMedalNoHeavyAmmunition, kMedalPanelQueued);
        if (s.hackGamesLost == 0) AwardMedal(kMedalNoHackLost, kMedalPanelQueued);
        break;
    default: break;
    }
}

}  // namespace QenScore
