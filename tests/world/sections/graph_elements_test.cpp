#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "world/map.h"
#include "world/sections/graph_elements.h"
#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"

namespace {

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) StoreLE32(&out[4 * i], words[i]);
    return out;
}

TEST(GraphElements, RecordsAreFoundByUidWithMaskedFlagsAndConvertedTypes) {
    // A marked element with a parameter block, and two of the older form (types 0x12 and 0x23).
    const std::vector<uint8_t> section = Bytes({3,
                                                 700, 0, 0, 0xFFFFFFFFu, 0x78115038u, 2, 0x10000u | 45, 9, 2, 0x5347u, 1,
                                                 701, 0x01020304u, 5, 0x04030201u, 0x05u,
                                                 701, 0, 0, 8, 0x12, 2, 0x5347u, 0,
                                                 702, 0, 0, 0, 0x23, 2, 0x5347u, 0});
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectAreaQuiet(2);
    ZWWordReader walk(section.data(), section.size());
    ZWReadGraphElements(walk, nullptr, 2);
    ASSERT_TRUE(walk.Ok());
    ZWWordReader r(section.data(), section.size());
    ZWReadGraphElements(r, map.get(), 2);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.RemainingBytes(), 0u);

    const ZWGraphElementRecord* a = ZWFindGraphElement(*map, 700);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->flags, 0x70FF2398u);
    EXPECT_EQ(a->type, 45u);
    EXPECT_EQ(a->valueA, 9u);
    EXPECT_EQ(a->text, "GS");
    ASSERT_EQ(a->links.size(), 2u);
    EXPECT_EQ(a->links[1], 0x01020304u);
    EXPECT_EQ(a->params.size(), 5u);
    const ZWGraphElementRecord* b = ZWFindGraphElement(*map, 701);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->type, 2u | (1u << 6));
    EXPECT_EQ(b->version, 0u);
    EXPECT_EQ(ZWFindGraphElement(*map, 702)->type, 0u);  // 3 | 2 x 64 = 131 is past the last type
    EXPECT_EQ(ZWFindGraphElement(*map, 703), nullptr);

    // Kept in the marked form, which reads back to the same records and bytes.
    const std::vector<uint8_t> kept = ZWGetAreaDataStore(*map, 2)->kept[34];
    ZWWordReader again(kept.data(), kept.size());
    ZWReadGraphElements(again, map.get(), 2);
    ASSERT_TRUE(again.Ok());
    EXPECT_EQ(ZWGetAreaDataStore(*map, 2)->kept[34], kept);
    EXPECT_EQ(ZWFindGraphElement(*map, 701)->type, 66u);

    // A link count past the section fails the reader.
    std::vector<uint8_t> bad = section;
    StoreLE32(&bad[11 * 4], 0x40000000u);
    ZWWordReader br(bad.data(), bad.size());
    ZWReadGraphElements(br, nullptr, 2);
    EXPECT_FALSE(br.Ok());
    map->ClearContents();
}

}  // namespace

namespace {

TEST(RecordOperations, EdgeSetListSetEntriesAndRectangleBlocks) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectAreaQuiet(0);
    int r = map->AddRect();
    ASSERT_GE(r, 0);
    map->GetRect(r)->uid = 77;
    ZWEdge e = {};
    e.uid = 5;
    e.Set(1.0f, 2.0f, 3.0f, 4.0f, map->GetRect(r), r, 2);
    EXPECT_EQ(e.uid, 0u);
    EXPECT_EQ(e.rectUid, 77u);
    EXPECT_EQ(e.side, 2);
    e.Set(0, 0, 0, 0, nullptr, -1, 0);
    EXPECT_EQ(e.rectUid, 0u);

    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(map->SetRectDataBlob(r, 1, 5, 1, bytes), 1);
    const uint8_t* block = static_cast<const uint8_t*>(map->GetRect(r)->dataBlock[1]);
    ASSERT_TRUE(block);
    EXPECT_EQ(LoadLE32(block), 77u);
    EXPECT_EQ(LoadLE32(block + 4), 5u);
    EXPECT_EQ(block[20 + 4], 5);
    EXPECT_EQ(map->SetRectDataBlob(r, 2, 1, 1, bytes), 0);
    EXPECT_EQ(map->SetRectDataBlob(-1, 0, 1, 1, bytes), 0);
    ASSERT_EQ(map->SetRectDataBlob(r, 1, 0, 0, nullptr), 1);
    EXPECT_EQ(map->GetRect(r)->dataBlock[1], nullptr);

    ZWListSet set = {};
    set.entries[1].Init();
    set.values[0].Init();
    ASSERT_TRUE(set.entries[1].Resize(1));
    ASSERT_TRUE(set.values[0].Resize(1));
    uint32_t in[11], out[11] = {};
    for (uint32_t k = 0; k < 11; ++k) in[k] = 100 + k;
    EXPECT_EQ(set.SetEntry(1, 0, in), 11);
    EXPECT_EQ(set.entries[1].At(0)->words[9], 108u);  // file words 8..10 are entry words 9..11
    EXPECT_EQ(set.GetEntry(1, 0, out), 11);
    EXPECT_EQ(out[10], 110u);
    EXPECT_EQ(set.SetEntry(2, 0, in), 1);
    EXPECT_EQ(set.GetEntry(2, 0, out), 1);
    EXPECT_EQ(out[0], 100u);
    EXPECT_EQ(set.GetEntry(1, 1, out), 0);
    EXPECT_EQ(set.GetEntry(4, 0, out), 0);
    set.entries[1].Free();
    set.values[0].Free();

    EXPECT_EQ(map->GetRegion(-1)->AddLight(3), 0);
    EXPECT_EQ(map->GetRegion(-1)->AddLight(4), 1);
    map->ClearContents();
}

}  // namespace
