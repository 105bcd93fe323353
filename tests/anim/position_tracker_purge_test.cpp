// The character tracker manager's list: released trackers wait for the purge, which frees only those no one uses.
#include <gtest/gtest.h>

#include <vector>

#include "anim/position_trackers.h"
#include "app/core/engine_heap.h"

namespace {

std::vector<QenCharacterPositionTracker*> Nodes(const QenCharacterPositionTrackerManager& m) {
    std::vector<QenCharacterPositionTracker*> out;
    for (const PositionTrackerNode* n = m.list.first; n; n = n->next) out.push_back(n->tracker);
    return out;
}
// The list read backwards matches it read forwards.
bool Linked(const QenCharacterPositionTrackerManager& m) {
    std::vector<QenCharacterPositionTracker*> back;
    for (const PositionTrackerNode* n = m.list.last; n; n = n->previous) back.insert(back.begin(), n->tracker);
    return back == Nodes(m);
}

TEST(PositionTrackerPurge, ReleasedTrackersGoAtThePurgeAndUsedOnesStay) {
    QenCharacterPositionTrackerManager m;
    QenCharacterPositionTracker* t[4];
    for (auto*& tracker : t) {
        tracker = NewCharacterPositionTracker(nullptr);
        ASSERT_EQ(m.Adopt(tracker), 1);
        EXPECT_EQ(tracker->useCount, 1);
    }
    ++t[3]->useCount;  // a particle system started on it follows it too
    const int64_t live = EngineGetAllocStats().liveBlocks;
    // Two neighbours and the last one let go: nothing is freed before the purge.
    for (int i : {1, 2, 3}) {
        KLPositionTracker* slot = t[i];
        m.ReleaseTracker(&slot);
        EXPECT_EQ(slot, nullptr);
    }
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, live);
    EXPECT_EQ(t[3]->useCount, 1);
    PurgePositionTrackers(m);
    // Both neighbours went in one pass (tracker and node each); the followed one stays.
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, live - 4);
    EXPECT_EQ(Nodes(m), (std::vector<QenCharacterPositionTracker*>{t[0], t[3]}));
    EXPECT_TRUE(Linked(m));

    for (int i : {0, 3}) {
        KLPositionTracker* slot = t[i];
        m.ReleaseTracker(&slot);
    }
    PurgePositionTrackers(m);
    EXPECT_EQ(m.list.first, nullptr);
    EXPECT_EQ(m.list.last, nullptr);
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, live - 8);
    PurgePositionTrackers(m);  // an empty list stays empty
    EXPECT_EQ(m.list.first, nullptr);
}

TEST(PositionTrackerPurge, TheOnlyNodeEmptiesTheListAndTheDeleteHookSeesEachNode) {
    QenCharacterPositionTrackerManager m;
    static int hooked = 0;
    hooked = 0;
    m.list.deleteHook = [](PositionTrackerNode* n) { hooked += n->tracker == nullptr; };
    QenCharacterPositionTracker* t = NewCharacterPositionTracker(nullptr);
    ASSERT_EQ(m.Adopt(t), 1);
    KLPositionTracker* slot = t;
    m.ReleaseTracker(&slot);
    PurgePositionTrackers(m);
    EXPECT_EQ(hooked, 1) << "the hook runs after the tracker is freed and the node's data cleared";
    EXPECT_EQ(m.list.first, nullptr);
    EXPECT_EQ(m.list.last, nullptr);
}

}  // namespace
