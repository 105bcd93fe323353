#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "map_fixture.h"

namespace {

using Content = MapFixture;

Vec4 V(float x, float y = 0, float z = 0) { return Vec4{x, y, z, 0}; }

// Adds an item and registers its uid the way the editor link does.
int AddItem(ZWMap& map, uint32_t uid) {
    int i = map.AddContent(V(0, 1), int32_t(0x00020003), 0x1FF, V(float(uid), 2, 3), V(1), 0);
    if (i >= 0) {
        map.GetContent(i)->uid = uid;
        UidTableAdd(kUidContent, uid, i);
    }
    return i;
}

TEST_F(Content, AddedItemHasItsInitialState) {
    int i = map->AddContent(V(7, 8, 9), 0x00010002, 0x1AB, V(1, 2, 3), V(4, 5, 6), 0);
    ASSERT_EQ(i, 0);
    const ZWContent* c = map->GetContent(i);
    EXPECT_EQ(c->assetRef, 0x00010002);
    EXPECT_EQ(c->region, 0);
    EXPECT_EQ(c->attributes & 0xFF, 0xABu);
    EXPECT_EQ(c->attributes & ((1u << 8) | (1u << 9) | (1u << 28)), (1u << 8) | (1u << 9) | (1u << 28));
    EXPECT_EQ(c->attributes & ((1u << 10) | (1u << 27) | (1u << 29)), 0u);
    EXPECT_EQ(c->flags, 0u);
    EXPECT_FLOAT_EQ(c->savedPosition.y, 2.0f);
    EXPECT_FLOAT_EQ(c->savedOrientationB.z, 9.0f);
    EXPECT_EQ(c->assetCache, &g_ZWEmptyAsset);
    EXPECT_EQ(c->reflector, -1);
    for (int32_t w : c->indexWords) EXPECT_EQ(w, -1);
    EXPECT_EQ(map->GetContent(1), nullptr);
    EXPECT_EQ(map->GetContent(-1), nullptr);
}

TEST_F(Content, RandomAddDeleteKeepsUidsAndIndicesConsistent) {
    std::mt19937 rng(12345);
    std::vector<uint32_t> model;  // uid per index
    uint32_t nextUid = 1;
    for (int step = 0; step < 600; ++step) {
        if (model.empty() || rng() % 3 != 0) {
            uint32_t uid = nextUid++;
            ASSERT_EQ(AddItem(*map, uid), int(model.size()));
            map->GetContent(int(model.size()))->SetIndexedValue(int(rng() % 5), int32_t(uid));
            model.push_back(uid);
        } else {
            int i = int(rng() % model.size());
            map->DeleteContent(i, 0);
            model[i] = model.back();
            model.pop_back();
        }
        ASSERT_EQ(map->GetContentCount(), int(model.size()));
    }
    for (size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(map->FindIndexByUid(kUidContent, model[i]), int(i));
        EXPECT_EQ(map->GetContent(int(i))->uid, model[i]);
        EXPECT_FLOAT_EQ(map->GetContent(int(i))->position.x, float(model[i]));
    }
    EXPECT_EQ(UidTableTripleCount(kUidContent), int(model.size()));
}

TEST_F(Content, DeletingFirstMovesLastAndDeletingLastLeavesOthers) {
    for (uint32_t uid : {10u, 20u, 30u}) AddItem(*map, uid);
    map->DeleteContent(0, 0);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, 30), 0);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, 10), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, 20), 1);
    map->DeleteContent(1, 0);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, 20), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, 30), 0);
    EXPECT_EQ(map->GetContentCount(), 1);
    map->DeleteContent(5, 0);  // out of range: reported, nothing changes
    EXPECT_EQ(map->GetContentCount(), 1);
}

TEST_F(Content, IndexFromAddressAndTransform) {
    for (uint32_t uid : {1u, 2u, 3u, 4u}) AddItem(*map, uid);
    const uint8_t* inside = reinterpret_cast<const uint8_t*>(map->GetContent(3)) + 20;
    EXPECT_EQ(map->GetContentIndex(reinterpret_cast<const ZWContent*>(inside)), 3);
    EXPECT_EQ(map->GetContentIndex(map->GetContent(0) - 1), -1);
    EXPECT_EQ(map->GetContentIndex(map->GetContent(3) + 1), -1);

    ZWContent* c = map->GetContent(2);
    Vec4 before = c->position;
    EXPECT_EQ(map->SetContentTransform(V(0, 0, 1), V(1, 0, 0), c), c);
    EXPECT_FLOAT_EQ(c->orientationB.z, 1.0f);
    EXPECT_FLOAT_EQ(c->savedOrientationA.x, 1.0f);
    EXPECT_FLOAT_EQ(c->position.x, before.x);
    EXPECT_FLOAT_EQ(c->savedPosition.x, before.x);
}

TEST_F(Content, IndexedValuesGrowWithFillers) {
    AddItem(*map, 1);
    ZWContent* c = map->GetContent(0);
    EXPECT_EQ(c->SetIndexedValue(3, 9), 1);
    ASSERT_EQ(c->indexedValues.Count(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(*c->indexedValues.At(i), -1);
    EXPECT_EQ(*c->indexedValues.At(3), 9);
    EXPECT_EQ(c->SetIndexedValue(-1, 9), 0);
}

TEST_F(Content, NewContentUidRegistersTheIndex) {
    g_ContentUidBase = 0x40000000u;
    uint32_t a = map->NewContentUid(4), b = map->NewContentUid(5);
    EXPECT_NE(a, b);
    EXPECT_EQ(a & 0x40000000u, 0x40000000u);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, b), 5);
    g_ContentUidBase = 0;
}

}  // namespace
