#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/engine_locks.h"
#include "editorlink/commit_chain.h"
#include "editorlink/exports/connection_exports.h"
#include "editorlink/exports/map_access.h"
#include "editorlink/net/history_builder.h"
#include "editorlink/net/world_history.h"
#include "app/input.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "game/editor_words.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "world/game_map.h"
#include "world/map_records.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "tests/editorlink/demo_act_map.h"

namespace {

std::vector<int64_t> g_hostLengths;
void RecordHost(const uint8_t*, int64_t length) { g_hostLengths.push_back(length); }


// The demo act's records and an empty map that its history rebuilds.
class WorldHistory : public ::testing::Test {
protected:
    void SetUp() override {
        act = LoadDemoActMap();
        ASSERT_NE(act, nullptr);
        SetCommitPlayArea(0);
        fresh = std::make_unique<QenMap>();
        fresh->SelectArea(0);
        ZWResetHistory();
        ZWSetHistoryMap(fresh.get());
        ZWSetWorldServerCallback(RecordHost);
        g_hostLengths.clear();
        commits = ActHistoryCommits(*act);
        ASSERT_GT(commits.size(), 10u);
    }
    void TearDown() override {
        ZWSetWorldServerCallback(nullptr);
        ZWSetHistoryMap(nullptr);
        ZWResetHistory();
        SetCommitPlayArea(-2);
        fresh->ClearContents();
        act->ClearContents();
    }
    // The commits [from, to) as records of author 7.
    ZWHistoryPart Part(size_t from, size_t to, bool trailer = false) const {
        ZWHistoryPart p;
        for (size_t i = from; i < to && i < commits.size(); ++i) {
            ZWMessage m = commits[i];
            if (trailer) {
                uint8_t t[8];
                StoreLE32(t, 0xDA7E713Eu);
                StoreLE32(t + 4, uint32_t(i));
                m.insert(m.end(), t, t + 8);
            }
            AppendHistoryRecord(p.records, 7, m);
            ++p.count;
        }
        return p;
    }
    void Send(const ZWMessage& m) { ZWWorldServerFilter(m.data(), m.size()); }
    // Rectangles, content and lights of area 0 as the act holds them.
    void ExpectSameRecords(QenMap& got) {
        act->SelectAreaQuiet(0);
        got.SelectAreaQuiet(0);
        ASSERT_EQ(got.GetRectCount(), act->GetRectCount());
        for (int i = 0; i < act->GetRectCount(); ++i) {
            const ZWRect *a = act->GetRect(i), *b = got.GetRect(i);
            EXPECT_EQ(b->uid, a->uid);
            EXPECT_EQ(b->MinX(), a->MinX());
            EXPECT_EQ(b->MaxY(), a->MaxY());
            EXPECT_EQ(b->base, a->base);
            EXPECT_EQ(b->top, a->top);
            EXPECT_EQ(b->assetRef[0], a->assetRef[0]);
        }
        // Door leaves and security units are made by the edge rebuild from the edges, which this history leaves out.
        std::vector<const ZWContent*> committed;
        for (int i = 0; i < act->GetContentCount(); ++i)
            if (!(act->GetContent(i)->flags & kZWEdgeMadeContentFlags)) committed.push_back(act->GetContent(i));
        ASSERT_EQ(size_t(got.GetContentCount()), committed.size());
        for (size_t i = 0; i < committed.size(); ++i) {
            const ZWContent* c = got.GetContent(int(i));
            EXPECT_EQ(c->uid, committed[i]->uid);
            EXPECT_EQ(c->assetRef, committed[i]->assetRef);
            EXPECT_EQ(c->flags, committed[i]->flags);
            EXPECT_EQ(c->position.x, committed[i]->position.x);
            EXPECT_EQ(c->position.z, committed[i]->position.z);
            EXPECT_EQ(c->orientationA.y, committed[i]->orientationA.y);
        }
        ASSERT_EQ(got.m_lights.count[0], act->m_lights.count[0]);
        for (int i = 0; i < act->m_lights.count[0]; ++i) {
            EXPECT_EQ(got.m_lights.At(0, i)->uid, act->m_lights.At(0, i)->uid);
            EXPECT_EQ(got.m_lights.At(0, i)->position.y, act->m_lights.At(0, i)->position.y);
        }
    }
    std::unique_ptr<QenMap> act, fresh;
    std::vector<ZWMessage> commits;
};

TEST_F(WorldHistory, ABatchOfHistoryRebuildsTheActInAnEmptyMap) {
    EXPECT_EQ(ZWGetConnectionStatus(), 0x10000u);
    const size_t half = commits.size() / 2;
    // List 1 carries the first half, list 2 the rest (with trailers the replay must step over).
    const ZWHistoryPart a = Part(0, half), b = Part(half, commits.size(), true);
    Send(HistoryBatch({HistoryMessage(0, a, b, 0, 0, 0, 0)}));
    EXPECT_EQ(ZWHistory().refusals, 0u);
    EXPECT_EQ(ZWHistory().lists[0].count, half);
    EXPECT_EQ(ZWHistory().lists[1].count, commits.size() - half);
    ExpectSameRecords(*fresh);
    // The host sees the history consumed; the batch itself is not passed on.
    ASSERT_EQ(g_hostLengths.size(), 1u);
    EXPECT_LT(g_hostLengths[0], 0);
    EXPECT_EQ(ZWGetConnectionStatus(), 0x100000u);

    // A full rebuild from the lists gives the same map again, between a reset of the play session and a respawn.
    static int s_resets = 0, s_respawns = 0;
    s_resets = s_respawns = 0;
    const GameFlowStep reset = [](void*) { ++s_resets; };
    const GameFlowStep respawn = [](void*) { ++s_respawns; };
    RegisterGameFlowStep(kStepsResetPlaySession, reset, nullptr);
    RegisterGameFlowStep(kStepsRespawnAtCheckpoint, respawn, nullptr);
    ZWMapReplayHistory();
    UnregisterGameFlowStep(kStepsResetPlaySession, reset, nullptr);
    UnregisterGameFlowStep(kStepsRespawnAtCheckpoint, respawn, nullptr);
    EXPECT_EQ(s_resets, 1);
    EXPECT_EQ(s_respawns, 1);
    EXPECT_EQ(EditorRefreshRequests[1], 1);
    ExpectSameRecords(*fresh);

    // Other world-server messages reach the host with their length.
    const ZWMessage other = ZWMessageWriter(0x30000002u).U32(1).Frame();
    Send(other);
    EXPECT_EQ(g_hostLengths.back(), int64_t(other.size()));
}

TEST_F(WorldHistory, LaterMessagesAppendShrinkAndClearAsTheirBasesSay) {
    const size_t n = commits.size();
    const ZWHistoryPart first = Part(0, n / 2);
    Send(HistoryMessage(0, first, {}, 0, 0, 0, 0));
    const uint32_t size1 = uint32_t(first.records.size());
    // Appending after the whole list applies only the new records.
    Send(HistoryMessage(1, Part(n / 2, n), {}, size1, first.count, 0, 0, 0x30000004u));
    EXPECT_EQ(ZWHistory().lists[0].count, n);
    ExpectSameRecords(*fresh);

    // A base behind the local list cuts it and rebuilds the whole map from both lists.
    const size_t cut = n / 4;
    const ZWHistoryPart head = Part(0, cut);
    Send(HistoryMessage(1, {}, Part(cut, n), uint32_t(head.records.size()), head.count, 0, 0));
    EXPECT_EQ(ZWHistory().lists[0].count, cut);
    EXPECT_EQ(ZWHistory().lists[1].count, n - cut);
    ExpectSameRecords(*fresh);

    // Keep 0 on a later message clears the map and applies only what it carries.
    const ZWHistoryPart all0 = Part(0, cut), rest = Part(cut, n);
    Send(HistoryMessage(0, {}, Part(0, 2), uint32_t(all0.records.size()), all0.count,
                        uint32_t(rest.records.size()), rest.count));
    fresh->SelectAreaQuiet(0);
    EXPECT_EQ(fresh->GetRectCount(), 1);
    EXPECT_EQ(ZWHistory().refusals, 0u);
}

TEST_F(WorldHistory, TheFirstEmptyHistoryBasesNewUidsOnTheUser) {
    ZWHistory().localUser = 5;
    Send(HistoryMessage(0, {}, {}, 0, 0, 0, 0));
    EXPECT_EQ(g_ContentUidBase, 5u << 22);
    EXPECT_EQ(g_ContentUidCounter, 1u);
    EXPECT_EQ(ZWGetConnectionStatus(), 0x100000u);
    g_ContentUidBase = 0;
}

TEST_F(WorldHistory, MalformedHistoryIsRefusedAndChangesNothing) {
    const ZWHistoryPart part = Part(0, 3);
    const ZWMessage good = HistoryMessage(0, part, {}, 0, 0, 0, 0);
    auto patched = [&](size_t at, uint32_t v) {
        ZWMessage m = good;
        StoreLE32(m.data() + at, v);
        return m;
    };
    auto packedEntry = [](const ZWMessage& inner, uint32_t unpacked, size_t dropTail) {
        uLongf n = compressBound(uLong(inner.size()));
        std::vector<uint8_t> z(n);
        compress2(z.data(), &n, inner.data(), uLong(inner.size()), 1);
        z.resize(n - dropTail);
        ZWMessageWriter w(0x3000000Bu);
        w.U32(1).U32(uint32_t(z.size())).U32(unpacked).Bytes(z.data(), z.size());
        return w.Frame();
    };
    const struct {
        const char* name;
        ZWMessage message;
    } cases[] = {
        {"record count above the bytes", patched(8 + 8, 4)},
        {"record bytes beyond the message", patched(8 + 4, uint32_t(part.records.size()) + 64)},
        {"base size beyond the local list", patched(8 + 20, 16)},
        {"base count beyond the local list", patched(8 + 24, 1)},
        {"a record's length beyond its list", patched(8 + 36 + 8, 4000)},
        {"batch entry that ends early", packedEntry(good, uint32_t(good.size()), 6)},
        {"batch entry that inflates past its size", packedEntry(good, uint32_t(good.size()) - 4, 0)},
        {"batch entry short of its size", packedEntry(good, uint32_t(good.size()) + 4, 0)},
        {"batch entry above the frame cap", packedEntry(good, 0xFFFFFFF0u, 0)},
        {"batch whose count lies past its payload", [&] {
             ZWMessage m = HistoryBatch({good});
             StoreLE32(m.data() + 4, 0);
             return m;
         }()},
        {"batch count above the message", [&] {
             ZWMessage m = HistoryBatch({good});
             StoreLE32(m.data() + 8, 9);
             return m;
         }()},
    };
    for (const auto& c : cases) {
        const uint32_t refusals = ZWHistory().refusals;
        Send(c.message);
        EXPECT_EQ(ZWHistory().refusals, refusals + 1) << c.name;
        EXPECT_EQ(ZWHistory().lists[0].count, 0u) << c.name;
        EXPECT_EQ(ZWHistory().historyPending.load(), 1) << c.name;
    }
    EXPECT_TRUE(g_hostLengths.empty());
    fresh->SelectAreaQuiet(0);
    EXPECT_EQ(fresh->GetRectCount(), 0);
}

TEST(ConnectionStatus, FollowsDownloadReplayAndEnd) {
    const struct {
        int pending, running;
        uint32_t progress;
        uint64_t held, expected;
        uint32_t status;
    } cases[] = {
        {1, 0, 0, 0, 8, 0x10000u},
        {1, 0, 0, 10004, 20008, 0x10000u | 32767u},
        {1, 1, 500u * 65535u / 1000u, 0, 8, 0x20000u | 32767u},
        {1, 0, 0, 1u << 20, (1u << 20) + 8, 0x10000u | 65534u},  // 32-bit products overflow here
        {1, 0, 0, 3u << 30, 3u << 30, 0x10000u | 65535u},
        {0, 1, 12, 5, 8, 0x100000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZWConnectionStatusOf(c.pending, c.running, c.progress, c.held, c.expected), c.status) << c.held;
}

TEST(MapAccess, NestedAcquiresNeedTheirReleasesAndTheIdleHolderYields) {
    std::atomic<int> otherGot{0};
    auto tryFromOtherThread = [&] {
        std::thread t([&] {
            if (MapLock.TryEnter()) {
                otherGot = 1;
                MapLock.Leave();
            } else {
                otherGot = 0;
            }
        });
        t.join();
        return otherGot.load();
    };
    ZWMapAccessAcquire();
    ZWMapAccessAcquire();
    EXPECT_EQ(ZWMapAccessDepth(), 2);
    ZWMapAccessRelease();
    EXPECT_EQ(tryFromOtherThread(), 0);
    ZWMapAccessRelease();
    EXPECT_EQ(tryFromOtherThread(), 1);
    EXPECT_EQ(ZWMapAccessDepth(), 0);

    // The host's idle loop keeps the lock; a blocking acquirer on another thread gets in within its hint.
    std::atomic<int> stop{0}, acquired{0};
    std::thread idle([&] {
        while (!stop) ZWAcquireAccess();
        if (ZWAcquireAccess()) {
            // Leave what the last call took.
            MapLock.Leave();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread blocker([&] {
        ZWMapAccessAcquire();
        acquired = 1;
        ZWMapAccessRelease();
    });
    blocker.join();
    stop = 1;
    idle.join();
    EXPECT_EQ(acquired.load(), 1);
}

TEST_F(WorldHistory, AHostThreadNeverSeesAReplayUnderWay) {
    std::atomic<int> stop{0}, overlaps{0}, walks{0};
    std::thread host([&] {
        while (!stop) {
            ZWMapAccessAcquire();
            if (ZWHistory().replayRunning) ++overlaps;
            fresh->SelectAreaQuiet(0);
            for (int i = 0; i < fresh->GetRectCount(); ++i)
                if (!fresh->GetRect(i)) ++overlaps;
            ++walks;
            ZWMapAccessRelease();
        }
    });
    for (int round = 0; round < 5; ++round) {
        // Each round waits for a walk of the host, so the two run side by side.
        const int before = walks;
        while (walks == before) std::this_thread::yield();
        ZWResetHistory();
        Send(HistoryBatch({HistoryMessage(0, Part(0, commits.size()), {}, 0, 0, 0, 0)}));
    }
    stop = 1;
    host.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(walks.load(), 0);
    ExpectSameRecords(*fresh);
}

TEST(EditorControl, CommitFlagsUtilityFolderAndModes) {
    ZWCommitSetMessageChecked(5, 0);
    EXPECT_EQ(ZWCommitGetMessageChecked(5), 0);
    ZWCommitSetMessageChecked(5, 1);
    EXPECT_EQ(ZWCommitGetMessageChecked(5), 1);
    for (int outside : {-1, 65536, 1 << 30}) {
        ZWCommitSetMessageChecked(outside, 0);
        EXPECT_EQ(ZWCommitGetMessageChecked(outside), 0) << outside;
    }
    int position = 12;
    EXPECT_STREQ(ZWCommitGetMessageDescription(&position), "");
    EXPECT_EQ(position, 12);

    ZWSetUtilsLocation("build/editordata/utils");
    EXPECT_STREQ(ZWConverterFolder(), "build/editordata/utils\\convertDlls");
    const std::string tooLong(250, 'u');
    for (const char* refused : {"\\\\studio\\share\\utils", "//server/utils", "host:/utils", "smb://host/u", "",
                                tooLong.c_str()}) {
        ZWSetUtilsLocation(refused);
        EXPECT_STREQ(ZWUtilsFolder(), "build/editordata/utils") << refused;
    }
    ZWResetUtilsLocation();  // as the link's end leaves it
    EXPECT_STREQ(ZWConverterFolder(), "");
    EXPECT_EQ(QenSetEditorMode(1), 1);
    EXPECT_EQ(ZWGetGameMode(), 0);
    EXPECT_EQ(QenSetEditorMode(0), 0);
    EXPECT_EQ(ZWGetGameMode(), 1);
}

TEST(EditorControl, AChangedActivateStatePressesItsActionOnce) {
    std::memset(PlayerActionTable, 0, sizeof PlayerActionTable);
    QenSetEditorMode(1);
    ZWActivateStates(0, 1, 0);
    ApplyActivateStates();
    EXPECT_EQ(PlayerActionTable[0][1], 255);
    EXPECT_EQ(PlayerActionTable[1][1], 255);
    EXPECT_EQ(PlayerActionTable[1][11], 255);
    EXPECT_EQ(PlayerActionTable[0][3], 0);
    EXPECT_EQ(PlayerActionTable[0][2], 0);
    std::memset(PlayerActionTable, 0, sizeof PlayerActionTable);
    ApplyActivateStates();
    EXPECT_EQ(PlayerActionTable[0][1], 0) << "once per change";
    EXPECT_EQ(ZWGetGameMode(), 0);
    ZWActivateStates(0, 1, 7);
    ApplyActivateStates();
    EXPECT_EQ(PlayerActionTable[1][2], 255);
    EXPECT_EQ(ZWGetGameMode(), 1) << "the third word ends the editor view";
    ZWActivateStates(0, 0, 0);
    ApplyActivateStates();
    std::memset(PlayerActionTable, 0, sizeof PlayerActionTable);
    QenSetEditorMode(0);
}

TEST(EditorControl, TheRegionOverrideHoldsOnlyInEditorViewAndEndsWithIt) {
    GameRegionOverride = {};
    QenSetEditorMode(0);
    ZWMapSetRegionOverride(4);
    EXPECT_EQ(GameRegionOverride.region, -1) << "outside editor view mode nothing changes";
    QenSetEditorMode(1);
    GameRegionOverride.second = 9;
    ZWMapSetRegionOverride(4);
    EXPECT_EQ(GameRegionOverride.region, 4);
    EXPECT_EQ(GameRegionOverride.second, 0);
    EXPECT_EQ(GameRegionOverride.count, 10);
    ZWActivateStates(0, 0, 3);
    ApplyActivateStates();
    EXPECT_EQ(GameRegionOverride.region, -1) << "ending the editor view lets the region go";
    EXPECT_EQ(GameRegionOverride.count, 10);
    ZWActivateStates(0, 0, 0);
    ApplyActivateStates();
    std::memset(PlayerActionTable, 0, sizeof PlayerActionTable);
    QenSetEditorMode(0);
    GameRegionOverride = {};
}

}  // namespace
