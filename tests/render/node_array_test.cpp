#include "render/node_array.h"
#include "render/handle_pools.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Payload {
    uint32_t a, b, c;
};

template <typename Array>
void ExhaustAndReuse(Array& array) {
    std::vector<KLTNode<Payload>*> nodes;
    for (int i = 0; i < 32; ++i) {
        KLTNode<Payload>* n = array.AllocNode();
        ASSERT_NE(n, nullptr) << i;
        nodes.push_back(n);
    }
    EXPECT_EQ(array.AllocNode(), nullptr);          // the 33rd
    array.FreeNode(nodes[7]);
    EXPECT_EQ(array.AllocNode(), nodes[7]);         // the freed one comes back
    array.FreeNode(nodes[3]);
    array.FreeNode(nodes[9]);
    EXPECT_EQ(array.AllocNode(), nodes[3]);         // first in, first out
    EXPECT_EQ(array.AllocNode(), nodes[9]);
    for (KLTNode<Payload>* n : nodes) array.FreeNode(n);
    EXPECT_EQ(array.FreeCount(), 32);
}

TEST(NodeArray, AllocatesFreesAndReusesInOrder) {
    KLTNodeArray<Payload, 32> plain;
    ExhaustAndReuse(plain);
    KLTNodeArray<Payload, 32> shared;
    shared.m_lockFlag = 1;
    ExhaustAndReuse(shared);
}

TEST(NodeArray, IgnoresDoubleAndForeignFrees) {
    KLTNodeArray<Payload, 4> array;
    KLTNode<Payload>* n = array.AllocNode();
    array.FreeNode(n);
    array.FreeNode(n);                  // already free
    KLTNode<Payload> foreign;
    array.FreeNode(&foreign);           // not of this pool
    array.FreeNode(nullptr);
    EXPECT_EQ(array.FreeCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_NE(array.AllocNode(), nullptr);
    EXPECT_EQ(array.AllocNode(), nullptr);
}

TEST(NodeArray, SharedPoolServesSeveralThreads) {
    static KLTNodeArray<Payload, 64> pool;
    pool.m_lockFlag = 1;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int round = 0; round < 2000; ++round) {
                KLTNode<Payload>* n = pool.AllocNode();
                if (n) pool.FreeNode(n);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(pool.FreeCount(), 64);
}

TEST(NodeArray, ListAppendsUntilThePoolIsEmpty) {
    KLTNodeArray<Payload, 2> array;
    KLTNodeList<Payload> list;
    list.array = &array;
    EXPECT_EQ(AppendToNodeList(list, Payload{1, 2, 3}), 1);
    EXPECT_EQ(AppendToNodeList(list, Payload{4, 5, 6}), 1);
    EXPECT_EQ(AppendToNodeList(list, Payload{7, 8, 9}), 0);
    ASSERT_NE(list.first, nullptr);
    EXPECT_EQ(list.first->value.a, 1u);
    EXPECT_EQ(list.last->value.c, 6u);
    EXPECT_EQ(list.first->next, list.last);
    KLTNodeList<Payload> orphan;
    EXPECT_EQ(AppendToNodeList(orphan, Payload{}), 0);
}

TEST(HandlePools, VolumetricLightHandles) {
    // Ready from start-up: every index is either free or in use, with nobody having set the pool up.
    EXPECT_EQ(VolumetricLights.freeCount + VolumetricLightsInUse(), kVolumetricLightCount);
    EXPECT_EQ(RecordPool.stack[kRecordPoolSize - 1], kRecordPoolSize - 1);

    InitVolumetricLightPool();
    VolumetricLightHandle handles[16];
    for (VolumetricLightHandle& h : handles) {
        AllocateVolumetricLight(&h);
        EXPECT_NE(h.index, -1);
    }
    VolumetricLightHandle extra;
    AllocateVolumetricLight(&extra);
    EXPECT_EQ(extra.generation, 0u);    // the 17th gets none
    EXPECT_EQ(extra.index, -1);
    EXPECT_EQ(VolumetricLightsInUse(), 16);

    FreeVolumetricLight(handles[4]);
    FreeVolumetricLight(handles[4]);    // freed twice frees once
    EXPECT_EQ(VolumetricLightsInUse(), 15);
    VolumetricLightHandle again;
    AllocateVolumetricLight(&again);
    EXPECT_EQ(again.index, handles[4].index);
    EXPECT_NE(again.generation, handles[4].generation);
    FreeVolumetricLight(handles[4]);    // stale generation: the new owner keeps it
    EXPECT_EQ(VolumetricLightsInUse(), 16);
    FreeVolumetricLight(VolumetricLightHandle{1, 99});
    FreeVolumetricLight(VolumetricLightHandle{1, -5});
    EXPECT_EQ(VolumetricLightsInUse(), 16);
}

}  // namespace
