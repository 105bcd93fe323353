#include "gameplay/stats_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "app/core/thread.h"
#include "game/acts.h"
#include "game/game_flow.h"
#include "gameplay/score_feats.h"

QenStatsHooks g_QenStatsHooks;
QenStatsPlayReader g_QenStatsPlayReader;

namespace {

constexpr uint32_t kBlockBytes = sizeof(QenStatsBlock);
constexpr int32_t kUnderWaterMedal = 6046;

int32_t ClampCount(int32_t n, int32_t max) { return n < 0 ? 0 : n > max ? max : n; }

void WriteBlock(ByteWriter& w, const QenStatsBlock& b) {
    // Every field is a 32-bit word; the block is written word by word, little-endian.
    uint32_t words[kBlockBytes / 4];
    std::memcpy(words, &b, sizeof words);
    for (uint32_t v : words) w.U32(v);
}

void ReadBlock(ByteReader& r, QenStatsBlock& b) {
    uint32_t words[kBlockBytes / 4];
    for (uint32_t& v : words) r.U32(v);
    std::memcpy(&b, words, sizeof words);
}

}  // namespace

QenStatsTracker& QenStatsTracker::Get() {
    static QenStatsTracker instance;
    return instance;
}

void QenStatsTracker::Construct() {
    timer = {};
    acts.clear();
    Reset();
}

void QenStatsTracker::Reset() {
    QenScore::Reset();
    act = 0;
    actOpen = 0;
    lastBlast = {};
    boardsRequested = 0;
    m_waterFrames = 0;
    if (ChapterSelectFlag == 0 && !timer.running) StartTimer();
}

void QenStatsTracker::ResetAct() {
    QenScore::ResetAct();
    GameScore().stats.actSeconds = 0.0f;
    act = 0;
    lastBlast = {};
}

// A new play-through: no act of the last one stays open (its "Act1" trigger would end what it should begin).
void QenStatsTracker::ResetPlay() {
    ResetAct();
    actOpen = 0;
    GameScore().stats = {};
    ClearActRecords();
}

void QenStatsTracker::ClearPending() { QenScore::ClearPending(); }

void QenStatsTracker::BeginAct(int32_t number) {
    ResetAct();
    act = number;
    actOpen = 1;
    if (!timer.running) StartTimer();
}

void QenStatsTracker::EndAct() {
    timer.Clear();
    StoreActRecord();
    if (g_QenStatsHooks.endActAwards) g_QenStatsHooks.endActAwards(*this);
    if (g_QenStatsHooks.uploadBoards) g_QenStatsHooks.uploadBoards(*this);
    actOpen = 0;
    const ActRecord* r = FindActRecord(act);
    ConsolePrint("Stats: act %d ended: total %d\n", int(act), r ? int(r->total) : 0);
}

void QenStatsTracker::StoreActRecord() {
    ActRecord* r = FindActRecord(act);
    if (!r) {
        if (acts.size() >= size_t(kMaxActRecords)) return;
        acts.push_back(ActRecord{});
        r = &acts.back();
    }
    r->act = act;
    const int32_t* words = GameScore().scoreWords;
    r->combat = words[kScoreWordCombat];
    r->takedowns = words[kScoreWordTakedowns];
    r->interaction = words[kScoreWordInteraction];
    r->destruction = words[kScoreWordDestruction];
    r->bonus = words[kScoreWordBonus];
    r->total = r->combat + r->takedowns + r->interaction + r->destruction + r->bonus;
    r->zero = 0;
}

ActRecord* QenStatsTracker::FindActRecord(int32_t number) {
    for (ActRecord& r : acts)
        if (r.act == number) return &r;
    return nullptr;
}

void QenStatsTracker::ClearActRecords() { acts.clear(); }

bool QenStatsTracker::IsNearLastBlast(const Vec3& p) const {
    const float dx = p.x - lastBlast.x, dy = p.y - lastBlast.y, dz = p.z - lastBlast.z;
    return dx * dx + dy * dy + dz * dz <= 150.0f * 150.0f;
}

void QenStatsTracker::StartTimer() { timer.Start(); }

void QenStatsTracker::StopTimer() { timer.Stop(); }

void QenStatsTracker::TickTimer() { timer.Update(); }

void QenStatsTracker::Update(float frameStep) {
    const float dt = frameStep / 30.0f;
    if (!boardsRequested && g_QenStatsHooks.lookUpBoards) g_QenStatsHooks.lookUpBoards(*this);
    if (!g_QenStatsPlayReader.playerInPlay || !g_QenStatsPlayReader.playerInPlay() || GameFlowGate != 0) return;
    TickTimer();
    QenStatsBlock& block = GameScore().stats;
    block.actSeconds = timer.Seconds();
    QenScore::Update(block.actSeconds, dt);
    if (g_QenStatsPlayReader.playerWaterDepth && g_QenStatsPlayReader.playerWaterDepth() < -0.05f)
        block.secondsUnderWater += dt;
    if (++m_waterFrames > 90) {
        m_waterFrames = 0;
        if (block.secondsUnderWater > 1200.0f && g_QenStatsHooks.awardMedal) g_QenStatsHooks.awardMedal(kUnderWaterMedal);
    }
}

void QenStatsTracker::WriteSection(ByteWriter& w) {
    QenScoreState& score = GameScore();
    WriteBlock(w, score.stats);
    w.U32(uint32_t(acts.size()));
    for (const ActRecord& r : acts) {
        for (int32_t v : {r.act, r.combat, r.takedowns, r.interaction, r.destruction, r.bonus, r.total, 0})
            w.U32(uint32_t(v));
    }
    w.U32(uint32_t(score.totalScore));
    for (int32_t v : score.scoreWords) w.U32(uint32_t(v));
    w.U32(timer.startTick);
    w.U32(timer.lastTick);
    w.F32(timer.elapsed);
    w.U32(uint32_t(timer.running));
    w.U32(uint32_t(act));
    w.U32(uint32_t(actOpen));
    w.U32(0);
    score.displayedScore = float(score.totalScore);
}

int QenStatsTracker::CheckSection(const uint8_t* data, uint32_t size) {
    if (!data || size < kSectionBaseSize || (size - kSectionBaseSize) % 32 != 0) {
        ConsolePrint("Stats: checkpoint section of %u bytes refused\n", size);
        return 0;
    }
    const uint32_t n = LoadLE32(data + kBlockBytes);
    if (uint64_t(n) * 32 != uint64_t(size - kSectionBaseSize)) {
        ConsolePrint("Stats: checkpoint section of %u bytes refused: %u act records\n", size, n);
        return 0;
    }
    return 1;
}

void QenStatsTracker::ReadSection(const uint8_t* data, uint32_t size) {
    if (!CheckSection(data, size)) return;
    // The play the checkpoint ends keeps the record of her shots on the console.
    QenScore::TellShotStatistics();
    ResetAct();
    QenScoreState& score = GameScore();
    QenStatsBlock& block = score.stats;
    ByteReader r(data, size);
    ReadBlock(r, block);
    // Saved counts are trusted nowhere: a count past its list would read and write past it.
    const auto clamp = [](int32_t& n, int32_t max, const char* what) {
        const int32_t c = ClampCount(n, max);
        if (c != n) ConsolePrint("Stats: checkpoint %s count %d clamped to %d\n", what, int(n), int(c));
        n = c;
    };
    clamp(block.hitCharacterCount, kStatsListIds, "hit characters");
    clamp(block.sweptListCount, kStatsListIds, "swept characters");
    clamp(block.electrifiedKeyCount, kComboTargetKeys, "electrified keys");
    clamp(block.burningKeyCount, kComboTargetKeys, "burning keys");
    uint32_t n = 0;
    r.U32(n);
    if (n != 0) {
        if (n > uint32_t(kMaxActRecords))
            ConsolePrint("Stats: checkpoint act records %u clamped to %d\n", n, kMaxActRecords);
        acts.clear();
        for (uint32_t i = 0; i < n; ++i) {
            ActRecord a;
            int32_t* words = &a.act;
            for (int k = 0; k < 8; ++k) r.I32(words[k]);
            a.zero = 0;
            if (i < uint32_t(kMaxActRecords)) acts.push_back(a);
        }
    }
    r.I32(score.totalScore);
    for (int32_t& v : score.scoreWords) r.I32(v);
    QenPlayTimer t;
    r.U32(t.startTick);
    r.U32(t.lastTick);
    r.F32(t.elapsed);
    r.I32(t.running);
    r.I32(act);
    r.I32(actOpen);
    // The readings are the saving process's counter: the elapsed milliseconds carry on from this process's now,
    // running or not when saved.
    timer = QenPlayTimer{};
    timer.elapsed = std::isfinite(t.elapsed) && t.elapsed > 0.0f ? t.elapsed : 0.0f;
    StartTimer();
}

int32_t QenStatsTracker::ActScore(int32_t number, const char* category) {
    const ActRecord* r = FindActRecord(number == -1 ? act : number);
    if (!r || !category) return 0;
    static constexpr struct {
        const char* name;
        int32_t ActRecord::*field;
    } kFields[] = {{"Combat", &ActRecord::combat},           {"Takedowns", &ActRecord::takedowns},
                   {"Interaction", &ActRecord::interaction}, {"Destruction", &ActRecord::destruction},
                   {"Bonus", &ActRecord::bonus},             {"Total", &ActRecord::total}};
    for (const auto& f : kFields)
        if (std::strcmp(category, f.name) == 0) return r->*f.field;
    return 0;
}
