#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/engine_heap.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/graph_elements.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"

namespace {

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) StoreLE32(&out[4 * i], words[i]);
    return out;
}

// Section 34 of the map's area as the writer writes it.
std::vector<uint8_t> WriteSection(ZWMap& map, int area, bool leaveOut = false) {
    ZWWordWriter count;
    ZWWriteAreaGraphElements(count, map, area, leaveOut);
    std::vector<uint8_t> out(count.Size());
    ZWWordWriter w(out.data(), out.size());
    ZWWriteAreaGraphElements(w, map, area, leaveOut);
    return out;
}

bool ReadSection(ZWMap& map, int area, const std::vector<uint8_t>& section) {
    ZWWordReader r(section.data(), section.size());
    ZWReadGraphElements(r, &map, area);
    return r.Ok() && r.RemainingBytes() == 0;
}

std::string Text(const GSElement* e) { return e ? std::string(e->text, e->textSize) : std::string(); }

TEST(GraphElements, ElementsAreFoundByUidWithMaskedFlagsAndConvertedTypes) {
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
    EXPECT_EQ(walk.RemainingBytes(), 0u);
    ASSERT_TRUE(ReadSection(*map, 2, section));

    const GSElement* a = ZWFindGraphElement(*map, 700);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->flags, 0x70FF2398u);
    EXPECT_EQ(a->kind, 45);
    EXPECT_EQ(a->rectUid, 9u);
    EXPECT_EQ(Text(a), "GS");
    ASSERT_EQ(a->linkCount, 1);
    EXPECT_EQ(a->links[0].targetUid, 701u);
    EXPECT_EQ(a->links[0].Kind(), 1);  // the top byte of 0x01020304
    EXPECT_EQ(a->storedSize, 5u);
    EXPECT_EQ(a->paramSize, std::max(5u, GSGetKindBlockSize(45)));
    EXPECT_EQ(a->params[0], 0x01);
    EXPECT_EQ(a->params[4], 0x05);
    const GSElement* b = ZWFindGraphElement(*map, 701);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->kind, 2 | (1 << 6));
    EXPECT_EQ(b->blockFormat, 0);
    EXPECT_EQ(b->params, nullptr);
    EXPECT_EQ(ZWFindGraphElement(*map, 702)->kind, 0);  // 3 | 2 x 64 = 131 is past the last type
    EXPECT_EQ(ZWFindGraphElement(*map, 703), nullptr);

    // Written in the marked form, which reads back to the same elements and bytes.
    const std::vector<uint8_t> written = WriteSection(*map, 2);
    ASSERT_TRUE(ReadSection(*map, 2, written));
    EXPECT_EQ(WriteSection(*map, 2), written);
    EXPECT_EQ(ZWFindGraphElement(*map, 701)->kind, 66);
    EXPECT_EQ(Text(ZWFindGraphElement(*map, 700)), "GS");

    // A link count past the section fails the reader, and the area is left without elements.
    std::vector<uint8_t> bad = section;
    StoreLE32(&bad[11 * 4], 0x40000000u);
    ZWWordReader br(bad.data(), bad.size());
    ZWReadGraphElements(br, nullptr, 2);
    EXPECT_FALSE(br.Ok());
    EXPECT_FALSE(ReadSection(*map, 2, bad));
    EXPECT_EQ(ZWFindGraphElement(*map, 700), nullptr);
    map->ClearContents();
}

// The demo act's section writes the bytes it was read from, also once linked: the generated elements of the
// function graphs and the kinds' run-time bytes are no map data.
TEST(GraphElements, DemoActSectionRoundTripsThroughTheElements) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(0);
    const std::vector<uint8_t> built = WriteSection(*map, 0);
    ASSERT_GT(built.size(), 4u);
    EXPECT_EQ(LoadLE32(built.data()), 41u);  // with the deck log's "DemoCollectable", the act's "DemoObjective", the guard's "DemoGuardSight", the second objective's "DemoStoreObjective" and the hall panel's "DemoHackPanel"
    std::unique_ptr<ZWMap> other(new ZWMap);
    other->SelectAreaQuiet(0);
    ASSERT_TRUE(ReadSection(*other, 0, built));
    EXPECT_EQ(WriteSection(*other, 0), built);
    GSLinkGraph(other.get(), 0);
    const GSGraph* graph = GetAreaGraph(0);
    ASSERT_GT(graph->Count(), graph->recordCount);  // the two LampFlicker copies
    GSElement* timer = const_cast<GSElement*>(ZWFindGraphElement(*other, 2151));
    ASSERT_TRUE(timer && timer->params);
    StoreLE32(timer->params + GSKindMaxBlockSize(timer->kind), 0x1234);  // a running timer's word
    EXPECT_EQ(WriteSection(*other, 0), built);
    other->ClearContents();
    map->ClearContents();
}

// Old forms (no marker; format 1 with 128-byte Values; a block shorter or longer than its kind's) read the same
// after a write, and a link converts the old block, which the next write then carries in the current layout.
TEST(GraphElements, OldFormsReadTheSameAfterAWrite) {
    std::vector<uint32_t> words = {6,
                                   // the older form: value A, text, one link, no block
                                   800, 0, 0, 0x100, 0x12, 0, 1, 801, 0,
                                   // format 1, Value-value Comparison: Value (128 bytes), Comparison, Value (128)
                                   801, 0, 0, 0, 0x78115038u, 1, 0x10000u | 3, 7, 0, 0, 260 / 4 * 4 + 4};
    std::vector<uint8_t> old(264, 0);
    std::memset(old.data(), 'a', 127);
    StoreLE32(old.data() + 128, 4);
    std::memcpy(old.data() + 132, "2.5", 3);
    for (size_t k = 0; k < old.size(); k += 4) words.push_back(LoadLE32(&old[k]));
    // format 2: a Timer block cut to 8 bytes, a Start block of 4 bytes where its kind has none, a Timer that stored
    // no byte of its block (written again as none: nothing is copied to or from an empty block)
    const std::vector<uint32_t> tail = {802, 0, 0, 0, 0x78115038u, 2, 0x10000u | 5, 7, 0, 0, 8, 0x00352E30u, 0,
                                        803, 0, 0, 0, 0x78115038u, 2, 0x10000u | 129, 7, 0, 0, 4, 0xABCDu,
                                        804, 0, 0, 0, 0x78115038u, 2, 0x10000u | 5, 7, 0, 0, 0,
                                        805, 0, 0, 0, 0x78115038u, 2, 0x10000u | 129, 7, 0, 0, 0};
    words.insert(words.end(), tail.begin(), tail.end());
    const std::vector<uint8_t> section = Bytes(words);
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectAreaQuiet(0);
    ASSERT_TRUE(ReadSection(*map, 0, section));
    const std::vector<uint8_t> first = WriteSection(*map, 0);
    ASSERT_TRUE(ReadSection(*map, 0, first));
    EXPECT_EQ(WriteSection(*map, 0), first);
    const GSElement* o = ZWFindGraphElement(*map, 801);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->blockFormat, 1);
    EXPECT_EQ(o->storedSize, 264u);
    EXPECT_EQ(ZWFindGraphElement(*map, 800)->kind, 2 | (1 << 6));
    EXPECT_EQ(ZWFindGraphElement(*map, 800)->links[0].targetUid, 801u);
    EXPECT_EQ(ZWFindGraphElement(*map, 802)->storedSize, 8u);
    EXPECT_EQ(LoadLE32(ZWFindGraphElement(*map, 803)->params), 0xABCDu);
    EXPECT_EQ(ZWFindGraphElement(*map, 804)->storedSize, 0u);
    EXPECT_EQ(ZWFindGraphElement(*map, 805)->storedSize, 0u);

    GSLinkGraph(map.get(), 0);
    o = ZWFindGraphElement(*map, 801);
    EXPECT_EQ(o->blockFormat, 2);
    const std::vector<uint8_t> linked = WriteSection(*map, 0);
    std::unique_ptr<ZWMap> other(new ZWMap);
    other->SelectAreaQuiet(0);
    ASSERT_TRUE(ReadSection(*other, 0, linked));
    const GSElement* c = ZWFindGraphElement(*other, 801);
    ASSERT_TRUE(c && c->params);
    EXPECT_EQ(c->blockFormat, 2);
    EXPECT_EQ(c->storedSize, 68u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->params)), std::string(31, 'a'));
    EXPECT_EQ(LoadLE32(c->params + 32), 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(c->params + 36), "2.5");
    other->ClearContents();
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

namespace {

TEST(RecordOperations, PairsVectorsColoursOptionalBlocksAndNamedBoxes) {
    // Fixed pairs: a pair set at 5 makes a list of six, the ones before it zero; 16 is refused.
    ZWContent c = {};
    EXPECT_EQ(c.SetPair(16, 1, 1.0f), 0);
    ASSERT_EQ(c.SetPair(5, 77, 2.5f), 1);
    EXPECT_EQ(c.fixedPairs.count, 6);
    EXPECT_EQ(c.fixedPairs.data[0].key, 0u);
    EXPECT_EQ(c.fixedPairs.data[5].key, 77u);
    EXPECT_EQ(c.fixedPairs.data[5].value, 2.5f);
    ASSERT_EQ(c.SetPair(2, 9, 1.0f), 1);
    EXPECT_EQ(c.fixedPairs.count, 6);
    c.FreeOwnedBlocks();

    // Lights keep a live and a saved copy of their vectors and colours.
    ZWLight l = {};
    const float colour[4] = {1.0f, 0.5f, 0.25f, 2.0f}, second[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    l.SetVectorPair({1, 2, 3, 0}, {4, 5, 6, 0});
    l.SetColour(colour);
    l.SetSecondColour(second);
    EXPECT_EQ(l.Colour()[3], 2.0f);
    EXPECT_EQ(l.savedColour[1], 0.5f);
    EXPECT_EQ(l.SecondColour()[2], 0.3f);
    EXPECT_EQ(l.savedSecondColour[0], 0.1f);
    EXPECT_EQ(l.savedVectors[1].y, 5.0f);

    // The optional block of a particle-system instance is made only for a value off its default.
    ZWParticleSystemInstance p = {};
    EXPECT_EQ(p.SetScale(1.0f), 1);
    EXPECT_EQ(p.SetAssetRef(0, -1), 1);
    EXPECT_EQ(p.SetOffset(1, 0.0f), 1);
    EXPECT_EQ(p.soundBlock, nullptr);
    EXPECT_EQ(p.flags & 8u, 0u);
    EXPECT_EQ(p.SetAssetRef(3, 5), 0);
    ASSERT_EQ(p.SetOffset(1, 3.0f), 1);
    ASSERT_NE(p.soundBlock, nullptr);
    EXPECT_EQ(p.flags & 8u, 8u);
    const uint32_t* b = static_cast<const uint32_t*>(p.soundBlock);
    EXPECT_EQ(b[0], 0xFFFFFFFFu);
    EXPECT_EQ(b[3], FloatAsWord(1.0f));
    EXPECT_EQ(b[5], FloatAsWord(3.0f));
    EngineHeapFree(p.soundBlock);

    // Named boxes: corners sorted, at least 20 wide, a low box lowered from its top, flags applied.
    AreaTrigger t = {};
    const float hi[3] = {100, 50, 30}, lo[3] = {0, 45, 20};
    InitNamedBox(t, hi, lo, "Approach", 2);
    EXPECT_EQ(t.boxMin.x, 0.0f);
    EXPECT_EQ(t.boxMax.x, 100.0f);
    EXPECT_EQ(t.boxMin.y, 45.0f);
    EXPECT_EQ(t.boxMax.y, 65.0f);
    EXPECT_EQ(t.boxMax.z, 30.0f);
    EXPECT_EQ(t.boxMin.z, 10.0f);
    EXPECT_STREQ(t.name, "Approach");
    EXPECT_EQ(t.linkWord, -1);
    ASSERT_NE(t.extraBlock, nullptr);
    const uint32_t centre[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(t.SetCentreData(centre), 1);
    EXPECT_EQ(static_cast<const uint32_t*>(t.extraBlock)[5], 6u);
    t.SetFlags(0);
    EXPECT_EQ(t.SetCentreData(centre), 0);

    // A corner that is no number keeps its place: the box reads back as it was written, however often.
    AreaTrigger n = {};
    const float corner[3] = {std::nanf(""), 0, 0}, other[3] = {100, 50, 50};
    InitNamedBox(n, corner, other, "Unordered", 0);
    for (int round = 0; round < 3; ++round) {
        const float min[3] = {n.boxMin.x, n.boxMin.y, n.boxMin.z}, max[3] = {n.boxMax.x, n.boxMax.y, n.boxMax.z};
        InitNamedBox(n, min, max, "Unordered", 0);
        EXPECT_TRUE(std::isnan(n.boxMin.x)) << round;
        EXPECT_EQ(n.boxMax.x, 100.0f) << round;
        EXPECT_EQ(n.boxMax.y, 50.0f) << round;
    }

    // Lists of 16-byte entries grow to their count by whole granules.
    ZWBezier z = {};
    z.pointCount = 17;
    ASSERT_EQ(ZWMap::GrowList16(z), 1);
    EXPECT_EQ(z.points[16].x, 0.0f);
    z.FreeOwnedBlocks();
}

TEST(RecordOperations, SectionReadersStoreThroughTheRecordOperations) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    std::vector<uint8_t> act = ZWMakeDemoActFile();
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    map->SelectAreaQuiet(0);
    const ZWLight* l = map->m_lights.At(0, 0);
    ASSERT_TRUE(l);
    EXPECT_GT(l->Colour()[0] + l->Colour()[1] + l->Colour()[2], 0.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(l->Colour()[k], l->savedColour[k]);
    ASSERT_GT(map->m_particleSystems.count[0], 0);
    const ZWParticleSystemInstance* p = map->m_particleSystems.At(0, 0);
    EXPECT_EQ(p->worldPosition.x, p->position.x);
    EXPECT_EQ(p->worldPosition.z, p->position.z);

    // A content item whose only pair is pair 5 reads back with a list of six.
    ZWContent* c = map->GetContent(0);
    ASSERT_TRUE(c);
    c->FreeOwnedBlocks();
    ASSERT_EQ(c->SetPair(5, 77, 2.5f), 1);
    std::vector<uint8_t> saved = ZWSaveActData(*map);
    std::unique_ptr<ZWMap> other(new ZWMap);
    ASSERT_EQ(ZWLoadActData(*other, saved.data(), saved.size()).code, kZWMapDataOk);
    other->SelectAreaQuiet(0);
    const ZWContent* d = other->GetContent(0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->fixedPairs.count, 6);
    EXPECT_EQ(d->fixedPairs.data[5].key, 77u);
    EXPECT_EQ(d->fixedPairs.data[5].value, 2.5f);
    const std::vector<uint8_t> again = ZWSaveActData(*other);
    ASSERT_EQ(again.size(), saved.size());
    size_t diff = 0;
    while (diff < saved.size() && again[diff] == saved[diff]) ++diff;
    EXPECT_EQ(diff, saved.size());
    other->ClearContents();
    map->ClearContents();
}

}  // namespace
