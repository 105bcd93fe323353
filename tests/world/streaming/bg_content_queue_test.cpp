#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/streaming/bg_content_queue.h"

namespace {

std::atomic<int> s_reported{0};
const int32_t kVariants[1] = {1};

class BGContentQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_BGContentServices;
        g_BGContentServices = {};
        g_BGContentServices.spawnContent = [](ZWMap& m, int32_t, const Vec4& p, const Vec4& a, const Vec4& b, uint32_t) {
            const int c = m.AddContent(b, 0, 0, p, a, 0);
            if (c >= 0) m.GetContent(c)->uid = m.NewContentUid(c);
            return c;
        };
        s_reported = 0;
        map.reset(new ZWMap);
        ASSERT_EQ(ZWBuildRandomAct(*map, 9, 1, 6), 1);
        map->SelectArea(0);
        map->RebuildEdges();
        ASSERT_GT(map->GetRegionCount(), 0);
        map->GetRegion(0)->state = 1;
        ZWAssetGroup* g = map->GetAssetGroup(3);
        ZWAsset* a = g->assets.PushBack();
        a->kind = 5;
        a->variants = kVariants, a->variantWidth = 1, a->variantCount = 1;
        ZWAsset* b = g->assets.PushBack();
        b->kind = 5;  // no variant table
        const ZWRect* r = map->GetRect(*map->GetRegion(0)->rects.At(0));
        inside = {(r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, r->base - 10.0f, 0.0f};  // above the floor
    }
    void TearDown() override {
        queue.Destroy(map.get());
        g_BGContentServices = saved;
        map->ClearContents();
    }
    void MarkPresent(int index) {
        ZWAssetGroup* g = map->GetAssetGroup(3);
        while (g->activeAssets.Count() <= index / 32) g->activeAssets.PushBack(0u);
        *g->activeAssets.At(index / 32) |= 1u << (index & 31);
    }
    int AddAt(int32_t owner, int32_t asset, BGContentCallback cb = nullptr, int region = 0) {
        return queue.AddLocked(owner, inside, {1, 0, 0, 0}, {0, 0, -1, 0}, region, asset, 1, 13, cb, 0);
    }
    void Walk(int frames) {
        for (int f = 0; f < frames; ++f) {
            queue.UpdateWithMap(*map);
            queue.PlaceCreated(*map);
        }
    }
    BGContentServices saved;
    std::unique_ptr<ZWMap> map;
    BGContentQueue queue;
    Vec4 inside;
};

TEST_F(BGContentQueueTest, FullQueueAndNegativeRegionAreRefused) {
    EXPECT_EQ(AddAt(1, 3 << 16, nullptr, -1), 0);
    for (int i = 0; i < BGContentQueue::kCapacity; ++i) ASSERT_EQ(AddAt(i, 3 << 16), 1);
    EXPECT_EQ(AddAt(999, 3 << 16), 0);
    EXPECT_EQ(queue.Count(), BGContentQueue::kCapacity);
}

// The walk: an asset that is never present keeps its request waiting and on the wanted list; once
// present the item is made, placed and reported; the states of the failures are the table's.
TEST_F(BGContentQueueTest, RequestsWalkTheirStates) {
    AddAt(1, 3 << 16);           // asset 0: waits until present
    AddAt(2, (3 << 16) | 1);     // asset 1: present, no first variant
    AddAt(3, (3 << 16) | 7);     // no such asset
    AddAt(4, -1);                // no asset at all
    MarkPresent(1);
    Walk(3);
    EXPECT_EQ(queue.TryGetResult(1, nullptr, 3 << 16), kBGWaitAsset);
    KLTArrayOf<uint32_t> wanted = {};
    queue.CollectWantedAssets(wanted);
    ASSERT_GE(wanted.Count(), 1);
    EXPECT_EQ(*wanted.At(0), uint32_t(3 << 16));
    wanted.Free();
    EXPECT_EQ(queue.TryGetResult(2, nullptr, (3 << 16) | 1), kBGNoVariant);
    EXPECT_EQ(queue.TryGetResult(3, nullptr, (3 << 16) | 7), kBGNoAsset);
    EXPECT_EQ(queue.TryGetResult(4, nullptr, -1), kBGNoAsset);
    // Final states read by their pollers free the requests; the waiting one stays.
    EXPECT_EQ(queue.Count(), 1);

    const int before = map->GetContentCount();
    MarkPresent(0);
    Walk(4);
    EXPECT_EQ(queue.TryGetResult(1, nullptr, 3 << 16), kBGPlaced);
    EXPECT_EQ(map->GetContentCount(), before + 1);
    EXPECT_EQ(queue.Count(), 0);
}

// A respawn drops the requests of the life before but keeps those its own restore asked for, once: a later respawn
// drops them too if they still wait. The mark is the request's own, so it holds however long the respawn's steps
// take (a tick of the game clock between the restore and the drop lost the restored pistol).
TEST_F(BGContentQueueTest, ARespawnKeepsOnlyTheRequestsItsRestoreAskedForAndThoseOnce) {
    for (const bool kept : {false, true, false}) {
        ScopedLock lock(queue.Lock());
        ASSERT_EQ(queue.Add(-1, kept ? 2 : 1, inside, {1, 0, 0, 0}, {0, 0, -1, 0}, 0, 3 << 16, 1, 13, nullptr, 0, 0,
                            kept),
                  1);
    }
    queue.DropRequestsNotKept();
    ASSERT_EQ(queue.Count(), 1);
    EXPECT_GE(queue.Find(2, nullptr, 3 << 16), 0) << "the restore's request stays";
    EXPECT_EQ(queue.Find(1, nullptr, 3 << 16), -1);
    queue.DropRequestsNotKept();
    EXPECT_EQ(queue.Count(), 0) << "kept through one respawn only";
}

// An asset that no packfile holds (the packs were searched and none has it: its model is read with the content
// models) is there already and needs no variant table: its request is made and placed without waiting.
TEST_F(BGContentQueueTest, AnAssetOfNoPackfileIsMadeWithoutWaitingOrAVariant) {
    map->GetAssetGroup(3)->GetAsset(1)->packfileOffset = -1;  // no variant table, never marked present
    AddAt(5, (3 << 16) | 1);
    const int before = map->GetContentCount();
    Walk(4);
    EXPECT_EQ(queue.TryGetResult(5, nullptr, (3 << 16) | 1), kBGPlaced);
    EXPECT_EQ(map->GetContentCount(), before + 1);
    // An asset whose packfile is known still waits for it.
    map->GetAssetGroup(3)->GetAsset(0)->packfileOffset = 64;
    AddAt(6, 3 << 16);
    Walk(3);
    EXPECT_EQ(queue.TryGetResult(6, nullptr, 3 << 16), kBGWaitAsset);
}

// An item queued as already made is only placed and reported; cancelling a region ends its requests.
TEST_F(BGContentQueueTest, AlreadyCreatedIsPlacedAndCancelEndsRequests) {
    auto cb = [](BGContentRequest*) { ++s_reported; };
    ASSERT_GT(map->GetContentCount(), 0);
    const int before = map->GetContentCount();
    ASSERT_EQ(queue.AddForContent(*map, 5, 0, cb, 0), 1);
    EXPECT_EQ(queue.At(0)->state, kBGWaitPlace);
    Walk(2);
    EXPECT_EQ(s_reported.load(), 1);
    EXPECT_EQ(map->GetContentCount(), before);
    EXPECT_EQ(queue.Count(), 0);

    AddAt(6, 3 << 16, cb);
    queue.CancelRegion(*map, 0);
    EXPECT_EQ(queue.At(0)->state, kBGCancelled);
    Walk(1);
    EXPECT_EQ(s_reported.load(), 2);
    EXPECT_EQ(queue.Count(), 0);
}

// Cancelling a region takes its placed items out of play, the player's spared, and does so while the queue's lock is
// free: taking an item out of play takes the physics lock, which the step holds while it places items under the
// queue's lock.
std::vector<int> s_hidden;
BGContentQueue* s_hidingQueue = nullptr;
bool s_lockFreeWhileHiding = true;

TEST_F(BGContentQueueTest, CancelledItemsLeavePlayWithTheQueueUnlocked) {
    s_hidden.clear();
    s_hidingQueue = &queue;
    s_lockFreeWhileHiding = true;
    g_BGContentServices.playerOwnerKey = [] { return int32_t(7); };
    g_BGContentServices.hideContentItem = [](ZWMap&, int content) {
        s_hidden.push_back(content);
        bool free = false;
        std::thread([&] {
            if ((free = s_hidingQueue->Lock().TryEnter())) s_hidingQueue->Lock().Leave();
        }).join();
        s_lockFreeWhileHiding = s_lockFreeWhileHiding && free;
    };
    ASSERT_GE(map->GetContentCount(), 2);
    for (int c : {0, 1}) map->GetContent(c)->uid = map->NewContentUid(c), map->GetContent(c)->region = 0;
    ASSERT_EQ(queue.AddForContent(*map, 5, 0, nullptr, 0), 1);  // placed: leaves play
    ASSERT_EQ(queue.AddForContent(*map, 7, 1, nullptr, 0), 1);  // the player's: kept
    AddAt(6, 3 << 16);                                           // still waiting for its asset: nothing to hide
    Walk(2);
    ASSERT_EQ(queue.At(0)->state, kBGPlaced);
    queue.CancelRegion(*map, 0);
    EXPECT_EQ(s_hidden, std::vector<int>{0});
    EXPECT_TRUE(s_lockFreeWhileHiding);
    EXPECT_EQ(queue.At(0)->state, kBGCancelled);
    EXPECT_EQ(queue.At(1)->state, kBGPlaced);
    EXPECT_EQ(queue.At(2)->state, kBGCancelled);
    s_hidingQueue = nullptr;
}

// Many requests from several threads, with and without callbacks, all finish and the queue ends
// empty: requests without a callback go once their poller has read the result.
// A run-time spawn names a slot of the group's content list; malformed references, a slot past the list and a
// point in no region queue nothing; requests are numbered from 0x40000000 up.
TEST_F(BGContentQueueTest, ContentSpawnsQueueByKindSlotAndRefuseMalformedReferences) {
    BGContentQueue& game = GetBGContentQueue();
    game.Clear(map.get());
    map->GetAssetGroup(3)->assets.PushBack()->kind = 2;
    const Vec3 at = MakeVec3(inside.x, inside.y, inside.z), far = MakeVec3(1e7f, 1e7f, 0);
    const Vec3 f = MakeVec3(1, 0, 0), up = MakeVec3(0, 0, -1);
    for (auto [ref, point] : {std::pair{0x800000 | 1, at}, {(3 << 16) | 0xFFFF, at}, {(3 << 16) | 0xFFFE, at},
                              {(3 << 16) | 2, at}, {(3 << 16) | 1, far}, {(120 << 16) | 0, at}})
        EXPECT_EQ(QueueContentSpawn(*map, ref, point, f, up), 0) << std::hex << ref;
    ASSERT_EQ(game.Count(), 0);
    ASSERT_EQ(QueueContentSpawn(*map, (3 << 16) | 1, at, f, up), 1);
    ASSERT_EQ(QueueContentSpawn(*map, (3 << 16) | 0, at, f, up), 1);
    ASSERT_EQ(game.Count(), 2);
    const BGContentRequest* r = game.At(0);
    EXPECT_EQ(r->asset, (3 << 16) | 1);
    EXPECT_EQ(r->region, map->GetRectRegion(map->FindRectAtFocus(at)));
    EXPECT_EQ(r->live, 1u);
    EXPECT_EQ(r->collisionLayer, 13);
    EXPECT_EQ(uint32_t(r->ownerKey) & 0xC0000000u, 0x40000000u);
    EXPECT_EQ(game.At(1)->ownerKey, r->ownerKey + 1);
    EXPECT_EQ(r->vector3.z, -1.0f);
    game.Clear(map.get());
}

TEST_F(BGContentQueueTest, ThousandsOfRequestsFromThreadsAllComplete) {
    MarkPresent(0);
    auto cb = [](BGContentRequest*) { ++s_reported; };
    constexpr int kThreads = 4, kEach = 2500;
    std::atomic<int> polled{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kEach; ++k) {
                const int32_t owner = t * kEach + k;
                const bool withCallback = (k & 1) != 0;
                while (!AddAt(owner, 3 << 16, withCallback ? +cb : nullptr))
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (withCallback) continue;
                while (queue.TryGetResult(owner, nullptr, 3 << 16) != kBGPlaced)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                ++polled;
            }
        });
    std::thread walker([&] {
        while (!stop) {
            Walk(1);
            std::this_thread::yield();
        }
    });
    for (std::thread& t : threads) t.join();
    // The walker still changes the queue: its count is read under the queue's lock.
    auto pending = [&] {
        ScopedLock lock(queue.Lock());
        return queue.Count();
    };
    while (pending() > 0) std::this_thread::yield();
    stop = true;
    walker.join();
    EXPECT_EQ(s_reported.load() + polled.load(), kThreads * kEach);
    EXPECT_EQ(queue.Count(), 0);
}

}  // namespace
