// The statistics tracker's checkpoint section: a section the check accepts is read (its counts clamped) and must
// write back a section the check accepts again, with every list count inside its list.
#include <cstdlib>
#include <vector>

#include "app/core/byte_io.h"
#include "gameplay/stats_tracker.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QenStatsTracker& t = QenStatsTracker::Get();
    if (size > (1u << 20) || QenStatsTracker::CheckSection(data, uint32_t(size)) != 1) return 0;
    t.ReadSection(data, uint32_t(size));
    const QenStatsBlock& b = GameScore().stats;
    if (b.hitCharacterCount < 0 || b.hitCharacterCount > kStatsListIds || b.sweptListCount < 0 ||
        b.sweptListCount > kStatsListIds || b.electrifiedKeyCount < 0 || b.electrifiedKeyCount > kComboTargetKeys ||
        b.burningKeyCount < 0 || b.burningKeyCount > kComboTargetKeys ||
        t.acts.size() > size_t(QenStatsTracker::kMaxActRecords))
        std::abort();
    ByteWriter w;
    t.WriteSection(w);
    if (QenStatsTracker::CheckSection(w.Bytes().data(), uint32_t(w.Size())) != 1) std::abort();
    t.ResetPlay();
    t.timer = {};
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    QenStatsTracker& t = QenStatsTracker::Get();
    t.Construct();
    ByteWriter empty;
    t.WriteSection(empty);
    seeds.Add("empty.bin", empty.Bytes());
    t.BeginAct(0);
    GameScore().scoreWords[1] = 500;
    GameScore().stats.hitCharacterCount = 3;
    t.EndAct();
    t.BeginAct(1);
    ByteWriter one;
    t.WriteSection(one);
    seeds.Add("one_act.bin", one.Bytes());
    t.ResetPlay();
    t.timer = {};
}
