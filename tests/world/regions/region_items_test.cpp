#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../map_fixture.h"
#include "app/core/engine_heap.h"

namespace {

AreaTrigger Trigger(Vec4 lo, Vec4 hi, uint32_t flags) {
    AreaTrigger t = {};
    t.boxMin = lo, t.boxMax = hi, t.flags = flags;
    return t;
}

}  // namespace

TEST(AreaTrigger, PointsInsideOutsideAndOnTheBoundary) {
    const AreaTrigger box = Trigger({0, 0, 0, 0}, {10, 20, 30, 0}, 0);
    const AreaTrigger ball = Trigger({0, 0, 0, 0}, {10, 20, 30, 0}, 0x10);
    const AreaTrigger flat = Trigger({0, 0, 5, 0}, {10, 10, 5, 0}, 0x10);
    struct Case {
        const AreaTrigger* t;
        Vec3 p;
        int inside;
        float distance;
    } cases[] = {
        {&box, {5, 10, 15, 0}, 1, 0.0f},        {&box, {0, 0, 0, 0}, 1, 0.0f},       // corner
        {&box, {10, 20, 30, 0}, 1, 0.0f},       {&box, {10, 5, 5, 0}, 1, 0.0f},      // face
        {&box, {13, -1, 5, 0}, 0, 3.0f},        {&box, {5, 10, 31, 0}, 0, 1.0f},
        {&box, {NAN, 10, 15, 0}, 0, 0.0f},      {&ball, {5, 10, 15, 0}, 1, 0.0f},    // centre
        {&ball, {10, 10, 15, 0}, 1, 0.0f},      {&ball, {5, 20, 15, 0}, 1, 0.0f},    // on the surface
        {&ball, {10, 20, 15, 0}, 0, 1.0f},      {&ball, {9.9f, 19.9f, 29.9f, 0}, 0, 0},  // box corner, outside
        {&flat, {5, 5, 5, 0}, 1, 0.0f},         {&flat, {5, 5, 5.5f, 0}, 1, 0.0f},   // flat axis keeps the difference
        {&flat, {5, 5, 7, 0}, 0, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y) + "," + std::to_string(c.p.z));
        EXPECT_EQ(c.t->ContainsPoint(c.p), c.inside);
        if (c.distance > 0.0f) {
            EXPECT_NEAR(c.t->DistanceOutside(c.p), c.distance, 1e-4f);
        }
        if (c.inside) {
            EXPECT_EQ(c.t->DistanceOutside(c.p), 0.0f);
        }
    }
}

TEST(AreaTrigger, ExtraBlocksFollowTheFlags) {
    AreaTrigger t = Trigger({0, 0, 0, 0}, {10, 20, 30, 0}, 0);
    t.SetFlags(2);
    ASSERT_NE(t.extraBlock, nullptr);
    const float* c = static_cast<const float*>(t.extraBlock);
    EXPECT_EQ(c[0], 5.0f);
    EXPECT_EQ(c[1], 10.0f);
    EXPECT_EQ(c[2], 15.0f);
    EXPECT_EQ(c[3], 0.0f);
    t.SetFlags(0);
    EXPECT_EQ(t.extraBlock, nullptr);
    t.SetFlags(0x400);
    ASSERT_NE(t.extraBlock, nullptr);
    EXPECT_EQ(*static_cast<const uint32_t*>(t.extraBlock), 0xFFFFFFFFu);
    // Both at once keep one block (the centre block) and lose nothing.
    t.SetFlags(0x402);
    ASSERT_NE(t.extraBlock, nullptr);
    t.ResetFlags(0x400);
    EXPECT_EQ(*static_cast<const uint32_t*>(t.extraBlock), 0xFFFFFFFFu);
    t.ResetFlags(0);
    EXPECT_EQ(t.extraBlock, nullptr);
}

TEST_F(MapFixture, RegionItemsAreSetReusedAndFoundByHandle) {
    ZWRegion& r = map->m_mapRegion;
    r.items.Clear();
    EXPECT_EQ(r.SetItem(6, 0, 1), -1);  // value 0: nothing, the last index
    EXPECT_EQ(r.SetItem(6, 11, 1), 0);
    EXPECT_EQ(r.SetItem(6, 12, 2), 1);
    EXPECT_EQ(r.SetItem(7, 13, 3), 2);
    r.items.At(0)->value = 0;  // freed
    EXPECT_EQ(r.SetItem(7, 14, 4), 3);  // kind 7 has no free item
    EXPECT_EQ(r.SetItem(6, 15, 5), 0);  // reuses the freed kind-6 item
    EXPECT_EQ(r.items.At(0)->flags, 6u | kZWRegionItemSetBits);
    EXPECT_EQ(map->FindAreaItem(-1, 13), 2);
    EXPECT_EQ(map->FindAreaItem(-1, 99), -1);
    EXPECT_EQ(map->GetAreaItemByHandle(0xFFFF0003u), r.items.At(3));
    EXPECT_EQ(map->GetAreaItemByHandle(0xFFFF0004u), nullptr);
    EXPECT_EQ(map->GetAreaItemByHandle(0x00050000u), nullptr);  // no region 5
}

namespace {
std::vector<std::string> g_calls;
int Record(const char* name, uint32_t user) {
    g_calls.push_back(std::string(name) + ":" + std::to_string(user));
    return user == 7 ? -1 : 0;
}
std::atomic<int> g_counts[4 * 500];
int Count(const char*, uint32_t user) {
    g_counts[user].fetch_add(1);
    return 0;
}
}  // namespace

TEST_F(MapFixture, NamedCallbacksQueueRemoveAndRunOnce) {
    g_calls.clear();
    EXPECT_EQ(map->AddNamedCallback(std::string(31, 'a').c_str(), Record, 1), 1);
    EXPECT_EQ(map->AddNamedCallback(std::string(32, 'a').c_str(), Record, 2), 0);
    EXPECT_EQ(map->AddNamedCallback(nullptr, Record, 2), 0);
    EXPECT_EQ(map->AddNamedCallback("x", nullptr, 2), 0);
    map->AddNamedCallback("Load Env Map", Record, 3);
    map->AddNamedCallback("Load Env Map", Record, 4);
    map->AddNamedCallback("again", Record, 7);
    map->RemoveNamedCallbacks("Load Env Map", Record);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0], "Load Env Map:4");  // the later one first
    EXPECT_EQ(g_calls[1], "Load Env Map:3");
    g_calls.clear();
    EXPECT_EQ(map->RunNamedCallbacks(), 2);
    EXPECT_EQ(map->RunNamedCallbacks(), 1);  // only the one that asked to run again
    EXPECT_EQ(g_calls.back(), "again:7");
    map->RemoveNamedCallbacks("again", nullptr);
    EXPECT_EQ(map->RunNamedCallbacks(), 0);
}

TEST_F(MapFixture, NamedCallbacksFromSeveralThreadsAreDrainedOnceInOrder) {
    for (auto& c : g_counts) c = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) map->AddNamedCallback("job", Count, uint32_t(t * 500 + i));
        });
    int drained = 0;
    while (drained < 2000) {
        drained += map->RunNamedCallbacks();
        std::this_thread::yield();
        if (drained < 2000 && threads.size() == 4) {
            bool done = true;
            for (int i = 0; i < 2000 && done; ++i) done = g_counts[i] > 0;
            if (done) break;
        }
    }
    for (std::thread& t : threads) t.join();
    drained += map->RunNamedCallbacks();
    EXPECT_EQ(drained, 2000);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(g_counts[i].load(), 1) << i;
    // Order: one thread's entries are queued, and so run, in the order it added them.
    std::vector<uint32_t> order;
    static std::vector<uint32_t>* sink;
    sink = &order;
    for (uint32_t i = 0; i < 5; ++i)
        map->AddNamedCallback("o", [](const char*, uint32_t u) { sink->push_back(u); return 0; }, i);
    map->RunNamedCallbacks();
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

TEST_F(MapFixture, CamerasAreReachedBySlotAndId) {
    int cameras[3] = {};
    map->m_cameraTable[1] = &cameras[0];
    map->m_cameraTable[64] = &cameras[1];
    map->m_activeCameraSlot = 64;
    EXPECT_EQ(map->GetActiveCamera(), &cameras[1]);
    map->m_activeCameraSlot = 65;
    EXPECT_EQ(map->GetActiveCamera(), nullptr);
    map->m_defaultCameraId = 0xFFFFFFFFu;
    EXPECT_EQ(map->GetCamera(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(map->GetDefaultCameraSlot(), 0);
    map->AssignCameraId(1, 77);
    map->AssignCameraId(64, 78);
    EXPECT_EQ(map->GetCamera(77), &cameras[0]);
    EXPECT_EQ(map->GetCamera(78), &cameras[1]);
    EXPECT_EQ(map->GetCamera(79), nullptr);
    map->m_defaultCameraId = 78;
    EXPECT_EQ(map->GetCamera(0xFFFFFFFFu), &cameras[1]);
    EXPECT_EQ(map->GetDefaultCameraSlot(), 64);
    map->m_services.cameraSlotRefs[2] = 1;
    EXPECT_EQ(map->GetCameraBySlotRef(2), &cameras[0]);
    EXPECT_EQ(map->GetCameraBySlotRef(kZWCameraSlotRefs), nullptr);
    // The id table holds 16 pairs; a 17th id is refused.
    for (uint32_t id = 100; id < 100 + kZWCameraIds; ++id) map->AssignCameraId(1, id);
    EXPECT_NE(map->GetCamera(100 + kZWCameraIds - 3), nullptr);
    EXPECT_EQ(map->GetCamera(100 + kZWCameraIds - 1), nullptr);
    for (auto& p : map->m_cameraIds) p = {};
    for (void*& c : map->m_cameraTable) c = nullptr;
}
