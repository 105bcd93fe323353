#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "world/map.h"
#include "world/streaming/region_item_lists.h"
#include "world/streaming/streaming_model_services.h"

namespace {

std::map<int32_t, int> g_hidden;
int SetHidden(int32_t h, int on) {
    g_hidden[h] = on;
    return 1;
}

class RegionItemListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectArea(1);
        map->SetRegionCount(2);
        Vec4 q = {0, 0, 0, 1}, p = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            int c = map->AddContent(q, -1, 0, p, q, 0);
            map->GetContent(c)->modelInstance = uint32_t(100 + c);
            map->GetRegion(c % 2)->content.PushBack(c);
        }
        saved = g_StreamingModelServices;
        g_StreamingModelServices.setHidden = SetHidden;
        g_hidden.clear();
    }
    void TearDown() override {
        g_StreamingModelServices = saved;
        map->ClearContents();
    }
    std::vector<uint8_t> Message(std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> out(words.size() * 4);
        size_t i = 0;
        for (uint32_t w : words) StoreLE32(out.data() + 4 * i++, w);
        return out;
    }
    std::unique_ptr<ZWMap> map;
    StreamingModelServicesTable saved;
};

TEST_F(RegionItemListsTest, HideMessageSetsFlagsAndRefusesShortPayloads) {
    // Bits 0 and 2 of ten content bits; the count is above the area's four items, which alone change.
    std::vector<uint8_t> m = Message({10, 0, 0x5});
    ASSERT_EQ(ApplyEditorHiddenFlags(*map, 1, m.data(), uint32_t(m.size())), 1);
    EXPECT_TRUE(map->GetContent(0)->flags & kZWEditorHidden);
    EXPECT_FALSE(map->GetContent(1)->flags & kZWEditorHidden);
    EXPECT_TRUE(map->GetContent(2)->flags & kZWEditorHidden);
    EXPECT_EQ(g_hidden[100], 1);
    EXPECT_EQ(g_hidden[101], 0);
    EXPECT_EQ(g_hidden[102], 1);
    // Without the apply flag every listed instance is shown, whatever the flags.
    ASSERT_EQ(ApplyEditorHiddenFlags(*map, 0, m.data(), uint32_t(m.size())), 1);
    EXPECT_EQ(g_hidden[100], 0);
    EXPECT_TRUE(map->GetContent(0)->flags & kZWEditorHidden);
    // Counts the payload cannot hold: 8 + 4 (ceil(33/32) + ceil(1/32)) = 20 bytes needed, 16 given.
    struct Case {
        std::vector<uint8_t> bytes;
    };
    const std::vector<std::vector<uint8_t>> refused = {
        Message({33, 1, 0xF, 0}), Message({0xFFFFFFFF, 0xFFFFFFFF, 0}), Message({1}), Message({0, 64, 1})};
    for (const auto& r : refused) {
        g_hidden.clear();
        EXPECT_EQ(ApplyEditorHiddenFlags(*map, 1, r.data(), uint32_t(r.size())), 0);
        EXPECT_TRUE(g_hidden.empty());
        EXPECT_TRUE(map->GetContent(0)->flags & kZWEditorHidden);
    }
    std::vector<uint8_t> exact = Message({33, 1, 0, 0, 0});
    EXPECT_EQ(ApplyEditorHiddenFlags(*map, 1, exact.data(), uint32_t(exact.size())), 1);
    EXPECT_FALSE(map->GetContent(0)->flags & kZWEditorHidden);
}

TEST_F(RegionItemListsTest, RemovingAnObjectTakesOnlyItsFirstEntryPerBucket) {
    ZWRegion* r = map->GetRegion(0);
    r->items.PushBack(ZWRegionItem{0, 0, 0, 1.0f, 0, {}});      // object 0: key 0, filed nowhere
    r->items.PushBack(ZWRegionItem{35, 0, 0, 1.0f, 0, {}});     // object 1: bucket 35 mod 17 = 1
    r->boundsTree.PushBack(ZWBoundsItem{});
    r->boundsTree.PushBack(ZWBoundsItem{});
    for (int i = 0; i < 2; ++i) {
        ZWBoundsItem* item = r->boundsTree.At(i);
        item->buckets[1].PushBack(1);
        item->buckets[1].PushBack(7);
        item->buckets[1].PushBack(1);
        item->buckets[0].PushBack(0);
        item->noCut = 1;
    }
    RemoveObjectFromItems(0, *map, 0);
    EXPECT_EQ(r->boundsTree.At(0)->buckets[0].Count(), 1);
    RemoveObjectFromItems(0, *map, 1);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(r->boundsTree.At(i)->buckets[1].Count(), 2);
        EXPECT_EQ(*r->boundsTree.At(i)->buckets[1].At(0), 7);
        EXPECT_EQ(*r->boundsTree.At(i)->buckets[1].At(1), 1);
    }
    RemoveObjectFromItems(kZWRegionNone, *map, 1);
    EXPECT_EQ(map->m_regionItemBusy.load(), 0);
    int region = 0;
    ResetItems(*map, region, 1);
    EXPECT_EQ(r->boundsTree.At(0)->noCut, 0u);
    EXPECT_EQ(r->boundsTree.At(0)->buckets[1].Count(), 2);
    ResetItems(*map, region, 2);
    EXPECT_EQ(r->boundsTree.At(1)->buckets[1].Count(), 0);
    for (int i = 0; i < 2; ++i) r->boundsTree.At(i)->FreeLists();
}

}  // namespace
