#include "main/score_services.h"

#include <vector>

#include "ai/actors/actor.h"
#include "audio/game/qen_sound_system.h"
#include "frontend/zept/zept_state.h"
#include "game/achievements.h"
#include "game/game_flow.h"
#include "game/level_end.h"
#include "gameplay/collectables.h"
#include "gameplay/score_events.h"
#include "gameplay/score_feats.h"
#include "gameplay/score_graph_rows.h"
#include "gameplay/score_leaderboards.h"
#include "gameplay/score_rewards.h"
#include "gameplay/stats_tracker.h"
#include "player/player_services.h"
#include "script/game/game_function_owners.h"
#include "script/game/graphs/graph_action_fields.h"
#include "script/game/graphs/graph_actions.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

constexpr int32_t kMedalSound = 37;

// The water powers' combo meter record: a combo pending from the start, the powers' own hits count towards it and
// it runs to level 4. Its display flag is the combo's: a hit starts the display (a combo event) only while no
// combo runs.
WaterPowerScoreState s_powerScore;

void ResetPowerScore() {
    s_powerScore = WaterPowerScoreState{};
    s_powerScore.counting = 1;
    s_powerScore.pendingCombo = 1;
    s_powerScore.comboMaxLevel = 4;
}

WaterPowerScoreState* PowerScore() {
    s_powerScore.displayStarted = GameScore().combo.active;
    return &s_powerScore;
}
// A power hit that starts the display is the water powers' combo event.
void PowerComboEvent() { QenScore::AddComboEvent(kScoreThrownFromTower); }
// A device's blast: the combo meter takes the kind's multiplier and one hit; a blast that starts the display is the
// sticky rounds' combo event, as a stuck device's ping is.
void ScoreDeviceBlast(int32_t kind) {
    if (AdvanceWaterPowerCombo(*PowerScore(), QenScore::ScoreMultiplierForKind(kind)))
        QenScore::AddComboEvent(kScoreStickyRoundExplosion);
}

// The statistics tracker's steps that are the score's: the leaderboards' look-up, the act's rewards and its
// uploads from the act records.
void LookUpBoards(QenStatsTracker& t) {
    QenScore::RequestLeaderboards();
    t.boardsRequested = GameScoreBoards().requested;
    t.boardsReady = GameScoreBoards().ready;
}
void EndActAwards(QenStatsTracker& t) { QenScore::EndActRewards(t.act); }
void UploadBoards(QenStatsTracker& t) {
    std::vector<ScoreActTotal> totals;
    for (const ActRecord& r : t.acts) totals.push_back({r.act, r.total});
    QenScore::UploadScores(t.act, totals.data(), int(totals.size()));
}

// The tracker's own game-initialisation step resets the score.
void GameInitStep(void*) {
    QenScore::ResetLeaderboards();
    QenScore::RegisterGameAchievements();
    ResetPowerScore();
}
// A level left for the main menu takes its act score and combo with it.
void LevelEndStep(void*) {
    QenScore::ResetAct();
    ResetPowerScore();
}

// The level's results from the statistics tracker once its act has ended: the total score, the act's play time,
// the collectables counted for completion (found and all of the act's table) and the achievements unlocked.
constexpr uint32_t kEveryCollectableType = kCollectableJournal | kCollectableEmail | kCollectableEbook |
                                           kCollectableFactFile | kCollectableItem | kCollectableMedal;
void TakeLevelResults(LevelResults& r) {
    const QenScoreState& score = GameScore();
    r.score = score.totalScore;
    r.seconds = score.stats.actSeconds;
    const QenCollectables& c = QenCollectables::Get();
    r.collected = c.FlaggedCollected(kEveryCollectableType);
    r.collectables = c.FlaggedCount(kEveryCollectableType);
    r.achievements = UnlockedAchievements();
}

// The score's graph rows before the other gameplay rows.
int (*s_nextGameplayRow)(int, GSElement*, ZWMap*) = nullptr;
int ScoreGraphRows(int row, GSElement* e, ZWMap* map) {
    if (const int done = QenScore::RunScoreGraphRow(row, e)) return done;
    if (s_nextGameplayRow) return s_nextGameplayRow(row, e, map);
    return e && e->kind >= 64 && e->kind < 128 ? GSActions::kTrue : GSActions::kFalse;
}

void ScoreDevicePickUp(int32_t content) {
    QenMap* map = dynamic_cast<QenMap*>(GetLiveMap());
    if (map) QenScore::ScoreItemPickUp(map->GetContentItemClass(content));
}

}  // namespace

// A combo award: the score state takes the kind's multiplier, one hit and its 25 points, its meter advances, and the
// kind's combo event runs (the running combo's points and counters, started when none runs).
void AwardComboPoints(int32_t kind) {
    AdvanceWaterPowerCombo(*PowerScore(), QenScore::ScoreMultiplierForKind(kind));
    QenScore::AddComboEvent(kind);
}

// The actors' kills and hits in the score's feats: a kill by explosion, fire or electricity, the takedown's shock,
// the player's bullets' kills by kind and every character they hit.
static void ActorScore(int32_t event, const CActor& victim, float value) {
    switch (event) {
    case kActorScoreKillOfKind: QenScore::OnEnvironmentKill(int32_t(value)); break;
    case kActorScoreExplosionKill: QenScore::OnEnvironmentKill(kScoreDiedFromExplosion); break;
    case kActorScoreShockKill: QenScore::ScoreTakedown(); break;
    case kActorScoreStunnedKill: QenScore::OnSleepKill(); break;
    case kActorScoreHeadshotKill: QenScore::OnHeadShotKill(&victim); break;
    case kActorScoreKill: QenScore::OnBodyShotKill(); break;
    case kActorScoreElectrocuted: QenScore::AddElectrifiedTarget(victim.m_iId); break;
    case kActorScoreHit: QenScore::RememberHitCharacter(victim.m_iId); break;
    case kActorScoreSwept: QenScore::OnCharacterSwept(victim.m_iId); break;
    case kActorScoreImpactCombo: AwardComboPoints(kScoreDiedFromImpact); break;
    case kActorScoreContentImpactCombo: AwardComboPoints(kScoreDiedFromContentImpact); break;
    case kActorScoreMedal: AwardMedal(int32_t(value), kMedalPanelNow); break;
    default: break;
    }
}

void InstallLevelResults() {
    g_LevelEndHooks.scoringAct = [] { return QenStatsTracker::Get().act; };
    g_LevelEndHooks.takeResults = TakeLevelResults;
    g_LevelEndHooks.showPendingPanel = [] { return QenCollectables::Get().ShowNextQueuedPanel(); };
}

void InstallScoreServices() {
    g_ActorDamageHooks.score = ActorScore;
    ResetPowerScore();
    RegisterGameFlowStep(kStepsGameInit, GameInitStep, nullptr);
    RegisterGameFlowStep(kStepsReturnToMainMenu, LevelEndStep, nullptr);
    // A medal's sound: sound 37 of the bank the scripts play from (the interface bank), 2D.
    g_QenCollectableHooks.medalSound = [] {
        QenSoundSystem& sound = GameSoundSystem();
        if (sound.GetInterfaceBank() > 0) sound.PlaySound2D(sound.GetInterfaceBank(), kMedalSound, 1, 1.0f);
    };
    g_QenStatsHooks.lookUpBoards = LookUpBoards;
    g_QenStatsHooks.endActAwards = EndActAwards;
    g_QenStatsHooks.uploadBoards = UploadBoards;
    InstallLevelResults();
    g_WaterPowerScore = {PowerScore, QenScore::ScoreMultiplierForKind, PowerComboEvent};
    g_ZeptServices.scoreItemPickUp = ScoreDevicePickUp;
    g_PlayerServices.comboEvent = QenScore::AddComboEvent;
    g_PlayerServices.scoreBlast = ScoreDeviceBlast;
    if (g_GSActionOwners.gameplayRow != ScoreGraphRows) s_nextGameplayRow = g_GSActionOwners.gameplayRow;
    g_GSActionOwners.gameplayRow = ScoreGraphRows;
    g_ActorHooks.drownKill = [](CActor&) { QenScore::OnDrowned(); };
    auto& sc = g_ScriptGameOwners.scoring;
    sc.totalActScore = [] { return int(GameScore().totalScore); };
    sc.rollingScore = [] { return GameScore().displayedScore; };
    sc.setRollingScoreTimes = [](float roll, float interval) {
        GameScore().rollSeconds = roll;
        GameScore().popUpInterval = interval;
    };
    sc.newComboActive = [] { return GameScore().combo.active != 0; };
    sc.newComboMultiplier = [](int i) { return i >= 0 && i < kComboCategories ? int(GameScore().combo.categories[i].count) : 0; };
    sc.chainCombo = [] { return GameScore().combo.chainFlag != 0; };
}
