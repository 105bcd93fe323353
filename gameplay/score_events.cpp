#include "gameplay/score_events.h"

#include <algorithm>
#include <cstring>

#include "app/core/console.h"
#include "frontend/flash/movie_table.h"
#include "game/achievements.h"
#include "game/game_flow.h"
#include "gameplay/score_rewards.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/word_stream.h"

namespace {

// Where a kind's points of one event come from.
enum PointsSource : uint8_t { kFixed, kSetting, kDefault };

struct KindRow {
    const char* name;
    PointsSource source;
    int32_t value;  // the points, the setting's word or unused
    int8_t comboCategory;
    float window;
    bool chain;
};

constexpr int8_t N = kComboCategoryNone;
const KindRow kKinds[kScoreKinds] = {
    {nullptr, kDefault, 0, N, 0.0f, false},
    {"HeadShot", kFixed, 100, 3, 2.0f, true},
    {"ShotDead", kFixed, 50, 3, 1.0f, true},
    {"Stunned", kSetting, 0, N, 0.0f, false},
    {"Sleep", kFixed, 50, 3, 1.0f, true},
    {"HazardTakedown", kDefault, 0, N, 0.0f, false},
    {"Water Takedown", kFixed, 100, 4, 1.0f, false},
    {nullptr, kSetting, 2, N, 0.0f, false},
    {nullptr, kSetting, 4, N, 0.0f, false},
    {nullptr, kDefault, 0, N, 0.0f, false},
    {nullptr, kSetting, 5, N, 0.0f, false},
    {nullptr, kDefault, 0, N, 0.0f, false},
    {nullptr, kSetting, 6, N, 0.0f, false},
    {nullptr, kDefault, 0, N, 0.0f, false},
    {nullptr, kDefault, 0, N, 0.0f, false},
    {"Barrel Explosion", kFixed, 100, 0, 2.0f, false},
    {"Canister Explosion", kFixed, 250, 0, 2.0f, false},
    {"Gas Leak", kFixed, 250, 0, 2.0f, false},
    {"Fuse Box", kFixed, 100, 1, 1.0f, false},
    {"Cable Destroyed", kFixed, 100, 1, 2.0f, false},
    {"Breach Destroyed", kFixed, 250, 4, 2.5f, false},
    {"Window Destroyed", kFixed, 100, 0, 1.0f, false},
    {"Drowned", kFixed, 300, 4, 1.0f, true},
    {"Sticky Round Explosion", kFixed, 0, 0, 1.5f, false},
    {"Energy round Explosion", kFixed, 0, N, 1.5f, false},
    {"Sonic Launch", kFixed, 1000, 3, 2.0f, false},
    {"Died From Explosion", kFixed, 300, 2, 2.0f, true},
    {"Died From Fire", kFixed, 500, 2, 2.0f, true},
    {"Died From Electricity", kFixed, 500, 1, 2.0f, true},
    {"Died From Impact", kFixed, 25, 3, 2.0f, true},
    {"Died from Content Impact", kFixed, 300, 3, 2.0f, true},
    {"Thrown From Tower", kFixed, 25, 0, 2.0f, false},
    {"On Fire", kFixed, 50, 2, 6.0f, false},
    {"Electrified", kFixed, 50, 1, 6.0f, false},
    {"ChainScore", kDefault, 0, N, 0.0f, false},
    {nullptr, kDefault, 0, N, 0.0f, false},
};

bool ValidKind(int32_t kind) { return kind >= 0 && kind < kScoreKinds; }

// The act-score word a kind's points go to (0: none).
int32_t ScoreWordOf(int32_t kind) {
    switch (kind) {
    case 1: case 2: case 3: case 4: case 22: case 34: case 35: return kScoreWordCombat;
    case 5: case 6: case 7: return kScoreWordTakedowns;
    case 8: case 9: case 10: case 12: return kScoreWordInteraction;
    case 14: return kScoreWordBonus;
    default: return 0;
    }
}

QenMap* LiveQenMap() { return dynamic_cast<QenMap*>(GetLiveMap()); }

// The combo's "StartCombo" on the HUD movie.
void StartComboOnHud() { QueueHudMovieCall("StartCombo", "", nullptr, 0); }

void StartComboIfIdle(QenComboState& c) {
    if (c.active) return;
    StartComboOnHud();
    c.active = 1;
}

void AddComboTarget(int32_t key, int32_t* keys, int32_t& count, int category) {
    QenScoreState& s = GameScore();
    if (std::find(keys, keys + count, key) != keys + count || count >= kComboTargetKeys) return;
    keys[count++] = key;
    s.combo.timer = 6.0f;
    s.combo.categories[category].count += 1;
    s.combo.categories[category].points += 50;
    s.combo.points += 50;
    StartComboIfIdle(s.combo);
}

void ClearCombo(QenScoreState& s) {
    s.combo = QenComboState{};
    s.stats.burningKeyCount = 0;
    s.stats.electrifiedKeyCount = 0;
}

}  // namespace

QenScoreState& GameScore() {
    static QenScoreState state;
    return state;
}

const char* ScoreKindName(int32_t kind) { return ValidKind(kind) ? kKinds[kind].name : nullptr; }

int32_t ScorePointsForKind(int32_t kind) {
    if (!ValidKind(kind)) return 0;
    const KindRow& r = kKinds[kind];
    switch (r.source) {
    case kFixed: return r.value;
    case kSetting: return QenScore::ScoreSetting(r.value);
    default: return GameScore().defaultPoints[kind];
    }
}

float ComboWindowForKind(int32_t kind) { return ValidKind(kind) ? kKinds[kind].window : 0.0f; }
int32_t ScoreKindCategory(int32_t kind) { return ValidKind(kind) ? kKinds[kind].comboCategory : kComboCategoryNone; }
bool IsChainKind(int32_t kind) { return kind >= 1 && kind <= 30 && kKinds[kind].chain; }

namespace QenScore {

float DifficultyFactor() {
    const QenMap* map = LiveQenMap();
    if (!map || CurrentDifficulty < 0 || CurrentDifficulty > 2) return 1.0f;
    return WordAsFloat(map->m_player.difficulty[CurrentDifficulty][2]);
}

int32_t ScoreSetting(int index) {
    const QenMap* map = LiveQenMap();
    if (!map || index < 0 || index >= 34) return 0;
    return int32_t(map->m_score[index]);
}

void Reset() {
    QenScoreState& s = GameScore();
    s = QenScoreState{};
    s.pending.reserve(8);
    s.defaultPoints[5] = 5000;
    s.defaultPoints[9] = 1000;
    s.defaultPoints[11] = 300;
}

void ResetAct() {
    QenScoreState& s = GameScore();
    s.displayedScore = 0.0f;
    s.rolling = s.restartRoll = 0;
    s.lastPopUpTime = 0.0f;
    s.stats.actSeconds = 0.0f;
    s.totalScore = 0;
    s.passengersRescued = 0;
    ClearCombo(s);
    std::memset(s.scoreWords, 0, sizeof s.scoreWords);
    for (auto& k : s.kindCounters) k = {};
    s.pending.clear();
}

void ClearPending() {
    QenScoreState& s = GameScore();
    s.pending.clear();
    for (auto& k : s.kindCounters) k = {};
}

void AddScore(int32_t kind, int32_t points, int32_t count) {
    const int32_t word = ValidKind(kind) ? ScoreWordOf(kind) : 0;
    if (!word) return;
    QenScoreState& s = GameScore();
    const int32_t base = int32_t(float(points) * DifficultyFactor());
    const int32_t c = count >= 2 ? base * count : base;
    s.scoreWords[word] += c;
    if (kind >= 5 && kind <= 7)
        CountKindEvent(kind, count);
    else if (kind == 8)
        CountKindEvent(8, 1);
    else
        RecordEvent(kind, base, count);
    s.totalScore += c;
}

void ScoreTakedown() {
    GameScore().stats.kind7Events += 1;
    AddScore(kScoreTakedown, ScoreSetting(2), 1);
}

void ScoreItemPickUp(int32_t itemClass) {
    if (itemClass != 2 && itemClass != 11) return;
    GameScore().stats.scoredPickUps += 1;
    AddScore(kScoreItemPickUp, ScoreSetting(4), 1);
}

void ScoreCollectable(int32_t collectableScore) {
    if (collectableScore <= 0) return;
    GameScore().stats.collectablesScored += 1;
    AddScore(kScoreCollectable, collectableScore, 0);
}

void ScoreInteraction(int32_t count) {
    GameScore().stats.kind10Events += 1;
    AddScore(kScoreInteraction, ScoreSetting(5), count == 0 ? 1 : count);
}

void ScoreHackWon(float units, float factor) {
    GameScore().stats.hackGamesWon += 1;
    int32_t d = int32_t(units) * ScoreSetting(7) + ScoreSetting(6);
    if (factor > 1.0f && factor < 99.0f) d *= int32_t(factor);
    AddScore(kScoreHackWon, d, 0);
    UnlockAchievement("Tinker");
}

void ScoreBonus(int32_t points) {
    if (points <= 0) return;
    AddScore(kScoreBonus, points, 0);
}

void CountRescuedPassengers(int32_t count) {
    if (count < 1) return;
    QenScoreState& s = GameScore();
    s.passengersRescued += count;
    ConsolePrint("Score: %d passengers rescued (%d in the act)\n", int(count), int(s.passengersRescued));
}

void CountKindEvent(int32_t kind, int32_t count) {
    if (!ValidKind(kind)) return;
    QenScoreState& s = GameScore();
    QenScoreState::KindCounter& k = s.kindCounters[kind];
    if (s.now - k.lastTime <= 2.0f)
        k.count += count;
    else
        k.count = count;
    k.lastTime = s.now;
}

void RecordEvent(int32_t kind, int32_t points, int32_t count) {
    std::vector<ScorePendingEvent>& p = GameScore().pending;
    if (!p.empty() && p.back().kind == kind && p.back().count == count)
        p.back().points += points;
    else
        p.push_back({kind, points, count});
}

void UpdateScore(int32_t points, int32_t count, int32_t kind) {
    if (points < 1) return;
    const HudCallValue v[3] = {{kind}, {points}, {count}};
    QueueHudMovieCall("UpdateScore", "iii", v, 3);
    QenScoreState& s = GameScore();
    s.rolling = 1;
    s.restartRoll = 1;
}

void AddComboEvent(int32_t kind) {
    if (kind < 1 || kind > 33 || (kind >= 7 && kind <= 14) || kind == 24) return;
    QenScoreState& s = GameScore();
    const float w = ComboWindowForKind(kind);
    if (w > 0.0f) s.combo.timer = w;
    const int32_t p = ScorePointsForKind(kind);
    const int32_t c = ScoreKindCategory(kind);
    if (c >= 0 && c < kComboCategories) {
        s.combo.categories[c].points += p;
        s.combo.categories[c].count += 1;
        s.combo.points += p;
    }
    if (IsChainKind(kind)) {
        s.combo.chainCount += 1;
        s.combo.chainFlag = 1;
    }
    StartComboIfIdle(s.combo);
}

void AddBurningTarget(int32_t key) {
    QenStatsBlock& b = GameScore().stats;
    AddComboTarget(key, b.burningKeys, b.burningKeyCount, 2);
}

void AddElectrifiedTarget(int32_t key) {
    QenStatsBlock& b = GameScore().stats;
    AddComboTarget(key, b.electrifiedKeys, b.electrifiedKeyCount, 1);
}

float ScoreMultiplierForKind(int32_t kind) {
    const QenComboState& c = GameScore().combo;
    const int32_t category = ScoreKindCategory(kind);
    return c.active && category < kComboCategories ? float(c.categories[category].count) : 0.0f;
}

void UpdateCombo(float dt) {
    QenScoreState& s = GameScore();
    if (!(s.combo.timer > 0.0f)) return;
    s.combo.timer -= dt;
    if (s.combo.timer > 0.0f) return;
    s.combo.timer = 0.0f;
    int32_t sum = 0, events = 0;
    for (const auto& c : s.combo.categories) {
        sum += c.points;
        events += c.count;
    }
    const int32_t e = s.combo.chainFlag == 1 ? events : 0;
    const int32_t h = int32_t(DifficultyFactor() * float(sum));
    const int32_t l = e >= 2 ? h * e : h;
    s.scoreWords[kScoreWordCombat] += l;
    RecordEvent(kScoreChain, h, e);
    s.totalScore += l;
    if (s.combo.chainFlag == 1 && e >= 2) s.stats.chainsCompleted += 1;
    const int32_t chainCount = s.combo.chainCount;
    ClearCombo(s);
    s.combo.chainCount = chainCount;
    if (chainCount >= 2) UnlockAchievement("Chain Gang");
    if (int64_t(e) * h >= 7000) AwardMedal(kMedalComboScore, kMedalPanelNow);
    if (s.stats.chainsCompleted >= 21) AwardMedal(kMedalChains, kMedalPanelQueued);
    s.combo.chainCount = 0;
}

void Update(float now, float dt) {
    QenScoreState& s = GameScore();
    s.now = now;
    UpdateCombo(dt);
    const float f = DifficultyFactor();
    for (int kind = 0; kind < kScoreKinds; ++kind) {
        QenScoreState::KindCounter& k = s.kindCounters[kind];
        if (k.count == 0 || now - k.lastTime < 2.0f) continue;
        RecordEvent(kind, int32_t(float(ScorePointsForKind(kind)) * f), k.count);
        k.count = 0;
    }
    if (!s.pending.empty() && now > s.lastPopUpTime + s.popUpInterval) {
        const ScorePendingEvent e = s.pending.front();
        s.pending.erase(s.pending.begin());
        UpdateScore(e.points, e.count, e.kind);
        s.lastPopUpTime = now;
    }
    const float total = float(s.totalScore);
    if (s.displayedScore < total && s.rolling == 1) {
        if (s.restartRoll == 1) {
            s.rollRate = (total - s.displayedScore) / (s.rollSeconds * 29.999998f);
            s.restartRoll = 0;
        }
        s.displayedScore = std::min(s.displayedScore + s.rollRate, total);
    } else {
        s.rolling = 0;
    }
}

}  // namespace QenScore
