#pragma once
// The statistics tracker: the one record of the player's score and play statistics for the current play-through:
// the score half (the act's score by category, the feat counters, the combo, the pending pop-ups: `GameScore()`),
// a record per finished act, the play timer, the leaderboard handles, and its checkpoint section. The
// leaderboards and the end-of-act awards fill `g_QenStatsHooks`. Main thread only.
#include <cstdint>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/maths.h"
#include "gameplay/score_events.h"
#include "render/lighting/effects/stopwatch.h"

struct ActRecord {
    int32_t act;
    int32_t combat, takedowns, interaction, destruction, bonus;
    int32_t total;  // the sum of the five
    int32_t zero;
};
static_assert(sizeof(ActRecord) == 32);

// The play timer is the engine's millisecond stopwatch (start tick, last tick, elapsed, running: the section's four
// words).
using QenPlayTimer = Stopwatch;
static_assert(sizeof(QenPlayTimer) == 16);

class QenStatsTracker;

// Filled by the score, combo, leaderboard and feat code at start-up; a null entry does nothing.
struct QenStatsHooks {
    void (*lookUpBoards)(QenStatsTracker& t);           // once per update until looked up
    void (*endActAwards)(QenStatsTracker& t);
    void (*uploadBoards)(QenStatsTracker& t);
    void (*awardMedal)(int32_t collectableId);          // the medal for 1200 s under water
};
extern QenStatsHooks g_QenStatsHooks;

// What the per-frame step reads of the play: whether the player is in play (actor, controller and character
// exist and the player is alive) and the player's water depth. Filled by the tracker's install.
struct QenStatsPlayReader {
    bool (*playerInPlay)();
    float (*playerWaterDepth)();
};
extern QenStatsPlayReader g_QenStatsPlayReader;

class QenStatsTracker {
public:
    static constexpr int kMaxActRecords = 256;
    static constexpr uint32_t kSectionBaseSize = 2384;  // plus 32 per act record

    static QenStatsTracker& Get();

    // Start-up: timer zero, Reset, the default points (kind 5: 5000, 9: 1000, 11: 300).
    void Construct();
    // Game initialisation: everything of the play-through zero; starts the timer unless chapter select.
    void Reset();
    // The act's score, combo and counters zero; the feat counters and act records stay.
    void ResetAct();
    // A play-through starts over: ResetAct, the whole block and every act record.
    void ResetPlay();
    void ClearPending();
    void BeginAct(int32_t act);
    void EndAct();
    void StoreActRecord();
    ActRecord* FindActRecord(int32_t act);
    void ClearActRecords();

    void SetLastBlastPosition(const Vec4& position) { lastBlast = position; }
    bool IsNearLastBlast(const Vec3& point) const;
    // A burning target's key joins the combo's list (each once, at most 16).
    void AddBurningTarget(int32_t key) { QenScore::AddBurningTarget(key); }

    // One game update of frameStep 30-Hz frames.
    void Update(float frameStep);

    void StartTimer();
    void StopTimer();
    void TickTimer();

    // The checkpoint section: 2384 + 32 N bytes.
    uint32_t SectionSize() const { return kSectionBaseSize + 32u * uint32_t(acts.size()); }
    void WriteSection(ByteWriter& out);
    // 1 when the bytes can be read (the size agrees with the act count), else 0 with a message.
    static int CheckSection(const uint8_t* data, uint32_t size);
    // Reads a checked section: the lists' counts are clamped (256 / 256 / 16), the act records at 256, and the
    // timer carries its elapsed milliseconds on this process's counter.
    void ReadSection(const uint8_t* data, uint32_t size);

    // "script_GetActScore": act -1 is the current one; 0 for an unknown category or an act without record.
    int32_t ActScore(int32_t act, const char* category);

    int32_t act = 0;
    Vec4 lastBlast = {};
    QenPlayTimer timer = {};
    std::vector<ActRecord> acts;
    int32_t boardsRequested = 0;
    uint64_t boardHandles[10] = {};
    int32_t boardsReady = 0;
    int32_t actOpen = 0;

private:
    int32_t m_waterFrames = 0;
};
