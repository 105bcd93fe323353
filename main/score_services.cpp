#include "main/score_services.h"

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "frontend/zept/zept_state.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/score_events.h"
#include "gameplay/score_feats.h"
#include "gameplay/score_leaderboards.h"
#include "script/game/game_function_owners.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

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

// The tracker's gate: a living player with a character, the game flow's gate open.
bool ScoreRuns() {
    CActorManager* actors = GetActorManager();
    const CActor* player = actors ? actors->GetPlayer() : nullptr;
    return player && player->GetCharacter() && GameFlowGate == 0 && !player->IsDead();
}

void ScorePhase(const GameFrameContext& frame, void*) {
    QenScore::RequestLeaderboards();
    if (!ScoreRuns()) return;
    const float dt = frame.scaledTicks / 30.0f;
    QenScore::Update(GameScore().now + frame.seconds, dt);
    QenScore::UpdateFeats(dt);
}

void GameInitStep(void*) {
    QenScore::Reset();
    QenScore::ResetLeaderboards();
    QenScore::RegisterGameAchievements();
    ResetPowerScore();
}
void ResetPlaySessionStep(void*) { QenScore::ClearPending(); }
// A level left for the main menu takes its act score and combo with it.
void LevelEndStep(void*) {
    QenScore::ResetAct();
    ResetPowerScore();
}

void ScoreDevicePickUp(int32_t content) {
    QenMap* map = dynamic_cast<QenMap*>(GetLiveMap());
    if (map) QenScore::ScoreItemPickUp(map->GetContentItemClass(content));
}

}  // namespace

void InstallScoreServices() {
    QenScore::Reset();
    ResetPowerScore();
    RegisterGameFlowStep(kStepsGameInit, GameInitStep, nullptr);
    RegisterGameFlowStep(kStepsResetPlaySession, ResetPlaySessionStep, nullptr);
    RegisterGameFlowStep(kStepsReturnToMainMenu, LevelEndStep, nullptr);
    RegisterGamePhaseHook(kPhaseUpdatePlay, ScorePhase, nullptr);
    g_WaterPowerScore = {PowerScore, QenScore::ScoreMultiplierForKind, PowerComboEvent};
    g_ZeptServices.scoreItemPickUp = ScoreDevicePickUp;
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
