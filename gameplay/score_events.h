#pragma once
// Score kinds and score events. Everything that earns score is an event of one of 36 kinds: its points are
// multiplied by the difficulty's score factor (truncated), go to one act-score category and the act's total, and
// reach the HUD as pop-ups ("UpdateScore" on "flash\hud_fullscreen"), one every pop-up interval, while the
// displayed score rolls towards the total. Quick runs of kills and destructions form combos; a combo holding a
// chain kind is scored times its number of events when its countdown ends ("StartCombo" when it starts, a
// kind-34 pop-up when it ends).
//
// The state is the score half of the statistics tracker: one instance (GameScore()), reset at start-up, game
// initialisation and each act. Main thread only.
#include <cstdint>
#include <vector>

constexpr int kScoreKinds = 36;  // 0..35

enum ScoreKind : int32_t {
    kScoreHeadShot = 1,
    kScoreShotDead = 2,
    kScoreStunned = 3,
    kScoreSleep = 4,
    kScoreHazardTakedown = 5,
    kScoreWaterTakedown = 6,
    kScoreTakedown = 7,
    kScoreItemPickUp = 8,
    kScoreCollectable = 9,
    kScoreInteraction = 10,
    kScoreKind11 = 11,
    kScoreHackWon = 12,
    kScoreKind13 = 13,
    kScoreBonus = 14,
    kScoreBarrelExplosion = 15,
    kScoreCanisterExplosion = 16,
    kScoreGasLeak = 17,
    kScoreFuseBox = 18,
    kScoreCableDestroyed = 19,
    kScoreBreachDestroyed = 20,
    kScoreWindowDestroyed = 21,
    kScoreDrowned = 22,
    kScoreStickyRoundExplosion = 23,
    kScoreEnergyRoundExplosion = 24,
    kScoreSonicLaunch = 25,
    kScoreDiedFromExplosion = 26,
    kScoreDiedFromFire = 27,
    kScoreDiedFromElectricity = 28,
    kScoreDiedFromImpact = 29,
    kScoreDiedFromContentImpact = 30,
    kScoreThrownFromTower = 31,
    kScoreOnFire = 32,
    kScoreElectrified = 33,
    kScoreChain = 34,
    kScoreKind35 = 35,
};

// The eight score words: reserved, the five act-score categories, reserved, reserved.
enum ScoreWord : int32_t {
    kScoreWordCombat = 1,
    kScoreWordTakedowns = 2,
    kScoreWordInteraction = 3,
    kScoreWordDestruction = 4,
    kScoreWordBonus = 5,
};

constexpr int kComboCategories = 5;
constexpr int kComboCategoryNone = 5;
constexpr int kComboTargetKeys = 16;
constexpr int kStatsListIds = 256;

// The kind's display name (diagnostics only); null where it has none or outside 0..35.
const char* ScoreKindName(int32_t kind);
// Points of one event before the difficulty factor: the fixed value, the map's score setting or the kind's
// default points; 0 outside 0..35.
int32_t ScorePointsForKind(int32_t kind);
// A kind's combo countdown in seconds (0: none), its combo category 0..4 (5: none) and whether it is a chain kind.
float ComboWindowForKind(int32_t kind);
int32_t ScoreKindCategory(int32_t kind);
bool IsChainKind(int32_t kind);

// The statistics block: the play-through's counters and lists, saved whole in the checkpoint (2316 bytes, the
// offsets of the section). The score rules, the combos and the feat handlers raise its counters.
struct QenStatsBlock {
    int32_t reserved0;
    float actSeconds;
    int32_t reserved8[2];
    int32_t shotsFired;
    int32_t shotsType2, shotsType3, shotsType7, shotsType1, shotsType8;
    int32_t hits;
    float hitValueSum;     // sum of hit values x 0.01
    float hitRatio;        // hits / shots fired
    float hitWeightedSum;  // sum over hits of ratio x value x 0.01
    int32_t bodyShotKills;
    int32_t hitCharacterCount;  // 0..256
    int32_t sleepKills;
    int32_t scoredPickUps;
    int32_t collectablesScored;
    int32_t sweptCount;
    int32_t kind7Events;
    int32_t environmentKills;  // by fire, explosion or electricity
    int32_t headShotKills;
    int32_t hackGamesWon;
    int32_t hackGamesLost;
    int32_t kind10Events;
    int32_t drowned;
    int32_t underwaterKills;
    int32_t kills;
    int32_t objectsDestroyed;
    float secondsUnderWater;
    int32_t chainsCompleted;
    int32_t hitCharacters[kStatsListIds];
    int32_t sweptListCount;
    int32_t swept[kStatsListIds];
    int32_t electrifiedKeys[kComboTargetKeys];
    int32_t electrifiedKeyCount;
    int32_t burningKeys[kComboTargetKeys];
    int32_t burningKeyCount;
};
static_assert(sizeof(QenStatsBlock) == 2316, "the statistics block is the checkpoint's first 2316 bytes");

struct QenComboState {
    int32_t chainCount = 0;  // chain-kind events in the current combo
    float timer = 0.0f;      // seconds left; 0 when no countdown runs
    int32_t points = 0;      // the combo's events' points
    int32_t reserved = 0;
    int32_t chainFlag = 0;  // 1 when the combo holds a chain-kind event
    struct Category {
        int32_t points = 0, count = 0;
    } categories[kComboCategories];
    int32_t active = 0;  // from the first event to the end of the combo
};

struct ScorePendingEvent {
    int32_t kind = 0;
    int32_t points = 0;  // after the factor, before any count multiplies them
    int32_t count = 0;
};

struct QenScoreState {
    int32_t defaultPoints[kScoreKinds] = {};  // kind 5: 5000, 9: 1000, 11: 300
    int32_t scoreWords[8] = {};
    QenStatsBlock stats = {};
    int32_t totalScore = 0;  // the act's score
    float displayedScore = 0.0f;
    int32_t rolling = 0, restartRoll = 0;
    float rollSeconds = 2.0f;
    float rollRate = 0.0f;
    QenComboState combo;
    struct KindCounter {
        int32_t count = 0, reserved = 0;
        float lastTime = 0.0f;  // play seconds of the kind's last event
    } kindCounters[kScoreKinds];
    std::vector<ScorePendingEvent> pending;
    float popUpInterval = 2.0f;
    float lastPopUpTime = 0.0f;
    // Play seconds the rules read (the tracker's elapsed play milliseconds x 0.001).
    float now = 0.0f;
    // The passengers the act's graphs reported rescued.
    int32_t passengersRescued = 0;
};

// The game's one score state.
QenScoreState& GameScore();

namespace QenScore {

// Start-up and game initialisation: everything 0, the defaults (roll seconds 2, pop-up interval 2, the default
// points of kinds 5, 9 and 11).
void Reset();
// A new act: the act's score, its pop-ups, kind counters and combo; the statistics block's feat counters stay.
void ResetAct();
// The pending pop-ups and the kind counters.
void ClearPending();

// The general rule: base = int(points x f), c = base x count when count >= 2; the kind's category and the total
// gain c; the kind's pop-up is recorded or counted. Kinds without a category change nothing.
void AddScore(int32_t kind, int32_t points, int32_t count);
// The instances other systems call.
void ScoreTakedown();                         // kind 7, a kill by the damage code's takedown kind
void ScoreItemPickUp(int32_t itemClass);      // kind 8, items of class 2 (ammunition) and 11 (carried light) only
void ScoreCollectable(int32_t collectableScore);  // kind 9, the collected record's score (nothing when <= 0)
void ScoreInteraction(int32_t count);         // kind 10, a script's interaction (count 0 counts as 1)
void ScoreHackWon(float units, float factor); // kind 12, and the achievement "Tinker"
void ScoreBonus(int32_t points);              // kind 14, a script's bonus (nothing for points <= 0)
// Rescued passengers into the act's count (a count below 1 changes nothing); no points go with them.
void CountRescuedPassengers(int32_t count);
// The per-kind counter of the kinds 5 to 8 (merged while events follow within 2 s).
void CountKindEvent(int32_t kind, int32_t count);
// Appends a pending pop-up, or adds its points to the last one of the same kind and count.
void RecordEvent(int32_t kind, int32_t points, int32_t count);
// The HUD pop-up: nothing for points < 1; otherwise "UpdateScore" ("iii": kind, points, count) on the HUD movie
// and the displayed score starts rolling.
void UpdateScore(int32_t points, int32_t count, int32_t kind);

// One combo event of a kind (1..33 but 7..14 and 24): restarts the countdown, gathers the points.
void AddComboEvent(int32_t kind);
// A target set alight / a living character electrified, each key once per combo (16 at most).
void AddBurningTarget(int32_t key);
void AddElectrifiedTarget(int32_t key);
// The multiplier a kind's hit takes in the running combo: the number of events its combo category holds (0
// without a combo or for a kind outside the categories).
float ScoreMultiplierForKind(int32_t kind);
// The countdown; a combo that runs out is scored and its pop-up recorded.
void UpdateCombo(float dt);

// The score's per-frame step while play runs: now = play seconds; the combo countdown with dt, then the kind
// counters' flush, at most one pop-up and the roll of the displayed score.
void Update(float now, float dt);

// The difficulty's score factor (the float at byte 8 of the current difficulty's settings record; 1 without a
// map) and a word of the map's player score settings block (0 without a map).
float DifficultyFactor();
int32_t ScoreSetting(int index);

}  // namespace QenScore
