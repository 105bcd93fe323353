#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "tests/support/regression_inputs.h"
#include "tests/world/map_fixture.h"
#include "world/graphs/graph_elements.h"
#include "world/sections/graph_elements.h"
#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"

namespace {

// Graphs made as the editor makes them in area 0, linked as a load or an edit links them.
class GraphLink : public MapFixture {
protected:
    void TearDown() override {
        GSResetGraphs();
        GSParamArenaSetChunkLimit(0);
        MapFixture::TearDown();
    }
    GSGraph& G() { return *GSMapAreaGraph(*map, 0); }
    GSElement& Add(uint32_t uid, int kind, uint32_t flags = 0, uint32_t rect = 0) {
        GSElement& e = G().elements[size_t(GSAddElement(G(), uid))];
        e.flags = flags, e.rectUid = rect;
        GSSetElementKind(G(), e, kind);
        return e;
    }
    // An element whose block is in an old layout: these bytes as its block.
    void Old(uint32_t uid, int kind, int format, const std::vector<uint8_t>& bytes) {
        GSElement& e = Add(uid, kind);
        e.blockFormat = uint8_t(format);
        ASSERT_NE(GSNewElementBlock(G(), e, uint32_t(bytes.size())), nullptr);
        std::memcpy(e.params, bytes.data(), bytes.size());
    }
    GSElement& R(uint32_t uid) { return *E(uid); }
    void Link(uint32_t from, uint32_t to, int kind = 0) { GSAddLink(R(from), to, uint32_t(kind) << 24); }
    // A Graph Function element calling the function graph whose root is `function`.
    void Call(uint32_t uid, uint32_t function, uint32_t flags = 0, uint32_t rect = 0) {
        StoreLE32(Add(uid, kGSKindGraphFunction, flags, rect).params, function);
    }
    void Relink() { GSLinkGraph(map.get(), 0); }
    GSElement* E(uint32_t uid) { return G().At(map->FindIndexByUid(kUidGraphElement, uid)); }
    std::vector<uint32_t> Chain(uint32_t root) {
        std::vector<uint32_t> uids;
        for (const GSElement* e = E(root); e && uids.size() < 100; e = e->chainNext) uids.push_back(e->uid);
        return uids;
    }
};

TEST_F(GraphLink, RootsChainsAndUnresolvedLinks) {
    // A cycle: no root, nothing active, no chain.
    Add(100, 3), Add(101, 3);
    Link(100, 101), Link(101, 100);
    // Two roots reaching 203: it joins the first root's chain; 202's link names no element.
    Add(200, 3), Add(201, 3), Add(202, 3), Add(203, 3), Add(204, 3);
    Link(200, 202), Link(200, 203), Link(201, 203), Link(203, 204), Link(202, 999);
    Relink();
    for (uint32_t uid : {100u, 101u}) {
        EXPECT_FALSE(E(uid)->flags & (kGSActive | kGSRoot)) << uid;
        EXPECT_EQ(E(uid)->root, nullptr) << uid;
    }
    EXPECT_TRUE(E(200)->flags & kGSActive);
    EXPECT_TRUE(E(201)->flags & kGSActive);
    EXPECT_FALSE(E(203)->flags & kGSActive);
    EXPECT_EQ(Chain(200), (std::vector<uint32_t>{200, 202, 203, 204}));
    EXPECT_EQ(Chain(201), (std::vector<uint32_t>{201}));
    EXPECT_EQ(E(203)->root, E(200));
    EXPECT_EQ(E(202)->links[0].target, nullptr);
    EXPECT_FALSE(E(202)->flags & kGSHasOutputs);
    EXPECT_TRUE(E(200)->flags & kGSHasOutputs);
}

TEST_F(GraphLink, LongChainsGrowTheWorkList) {
    // One root fanning out to 3,000 elements, each leading to the next.
    const uint32_t n = 3000;
    for (uint32_t i = 0; i < n; ++i) Add(1000 + i, 3);
    for (uint32_t i = 0; i + 1 < n; ++i) Link(1000 + i, 1001 + i), Link(1000, 1001 + i);
    Relink();
    EXPECT_EQ(Chain(1000).size(), size_t(100));  // the helper stops at 100
    int inChain = 0;
    for (const GSElement& e : G().elements) inChain += e.root == E(1000);
    EXPECT_EQ(inChain, int(n));
}

// A function graph of a Timer leading to a Light Control whose light (field 0) is exposed.
class FunctionGraphs : public GraphLink {
protected:
    void MakeFunction() {
        Add(500, kGSKindTimer, kGSFunction);
        Add(501, kGSKindLightControl, kGSFunction | (1u << kGSExposedShift));
        Link(500, 501);
    }
    void CallLamp(uint32_t uid, uint32_t lamp, uint32_t flags = 0) {
        Call(uid, 500, flags, 77);
        StoreLE32(R(uid).params + 8, lamp);
    }
};

TEST_F(FunctionGraphs, TwoCallersMakeTwoCopiesWithGeneratedUids) {
    MakeFunction();
    StoreLE32(R(501).params, 3000);  // the function graph's own light
    CallLamp(600, 3002);
    CallLamp(601, 3004, 1u << kGSExposedShift);  // keeps the function graph's value
    Add(700, kGSKindDebug);
    Link(600, 700);
    Relink();
    ASSERT_EQ(G().Count(), 9);
    for (uint32_t uid = 1; uid <= 4; ++uid) ASSERT_NE(E(uid), nullptr) << uid;
    // Each caller's second word names the first element of its expansion.
    EXPECT_EQ(G().At(int(LoadLE32(E(600)->params + 4))), E(1));
    EXPECT_EQ(G().At(int(LoadLE32(E(601)->params + 4))), E(3));
    EXPECT_EQ(E(1)->kind, kGSKindTimer);
    EXPECT_EQ(E(2)->kind, kGSKindLightControl);
    EXPECT_EQ(E(1)->chainNext, E(2));
    EXPECT_EQ(E(2)->root, E(600));
    EXPECT_EQ(E(2)->rectUid, 77u);
    EXPECT_TRUE(E(1)->flags & kGSActive);  // the root's copy takes the caller's flags
    EXPECT_FALSE(E(2)->flags & kGSFunction);
    // The copy's own link leads to the other copy; the exit carries the caller's link to 700.
    ASSERT_EQ(E(1)->linkCount, 1);
    EXPECT_EQ(E(1)->links[0].target, E(2));
    EXPECT_EQ(E(1)->links[0].targetUid, 2u);
    ASSERT_EQ(E(2)->linkCount, 1);
    EXPECT_EQ(E(2)->links[0].target, E(700));
    EXPECT_EQ(E(4)->linkCount, 0);
    // The exposed light: the caller's value unless its keep bit is set.
    EXPECT_EQ(LoadLE32(E(2)->params), 3002u);
    EXPECT_EQ(LoadLE32(E(4)->params), 3000u);
    // A relink gives the same uids and count.
    Relink();
    Relink();
    EXPECT_EQ(G().Count(), 9);
    EXPECT_EQ(LoadLE32(E(2)->params), 3002u);
    EXPECT_EQ(E(3)->root, E(601));
}

// Function graph k (root 800 + k) calls graph k + 1; the deepest holds a Debug element; 900 calls graph 1. Each pass
// expands every caller it reaches, those inside the function graphs too; 900's line of expansions reaches four
// levels. The copies for 900 run in place (no function mark); the copies for a caller inside a function graph keep it.
TEST_F(FunctionGraphs, NestingExpandsFourLevels) {
    for (int depth = 1; depth <= 5; ++depth) {
        SCOPED_TRACE(depth);
        GSResetGraphs();
        map->ClearContents();
        map->SelectArea(0);
        for (int k = 1; k < depth; ++k) Call(800 + uint32_t(k), 800 + uint32_t(k + 1), kGSFunction);
        Add(800 + uint32_t(depth), kGSKindDebug, kGSFunction);
        Call(900, 801);
        Relink();
        const GSElement* c = E(900);
        int levels = 0;
        while (c && c->kind == kGSKindGraphFunction) {
            const uint32_t at = LoadLE32(c->params + 4);
            if (at == 0xFFFFFFFFu) break;
            c = G().At(int(at));
            ASSERT_NE(c, nullptr);
            EXPECT_FALSE(c->flags & kGSFunction) << "a copy for 900 runs in place, level " << levels;
            ++levels;
        }
        ASSERT_NE(c, nullptr);
        if (depth < 5) {
            EXPECT_EQ(levels, depth);
            EXPECT_EQ(c->kind, kGSKindDebug);
        } else {
            // The fifth caller stays unexpanded and leads nowhere.
            EXPECT_EQ(levels, 4);
            EXPECT_EQ(c->kind, kGSKindGraphFunction);
        }
        if (depth >= 2) {
            const GSElement* inner = G().At(int(LoadLE32(E(801)->params + 4)));
            ASSERT_NE(inner, nullptr) << "the caller inside function graph 1 is expanded too";
            EXPECT_TRUE(inner->flags & kGSFunction) << "and its copy keeps the mark";
        }
    }
}

TEST_F(FunctionGraphs, CallersOfGeneratedUidsAndUnresolvedFunctions) {
    MakeFunction();
    CallLamp(600, 3002);
    // 601 names uid 2, which the expansion of 600 makes earlier in the same pass: the pass looks its function up as it
    // reaches it and expands it (one copy of uid 2's chain). 602 names nothing and leads nowhere, whatever its
    // block said.
    Call(601, 2);
    Call(602, 12345);
    StoreLE32(R(602).params + 4, 1);
    Relink();
    EXPECT_EQ(G().Count(), 5 + 2 + 1);
    const GSElement* copy = G().At(int(LoadLE32(E(601)->params + 4)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind, kGSKindLightControl);
    EXPECT_EQ(copy->root, E(601));
    EXPECT_EQ(LoadLE32(E(602)->params + 4), 0xFFFFFFFFu);
    for (const GSElement& e : G().elements) {
        for (int k = 0; k < e.linkCount; ++k)
            if (e.links[k].target) { EXPECT_GE(G().IndexOf(e.links[k].target), 0); }
        if (e.chainNext) { EXPECT_GE(G().IndexOf(e.chainNext), 0); }
        if (e.root) { EXPECT_GE(G().IndexOf(e.root), 0); }
    }
}

TEST_F(GraphLink, OldBlocksConvertToTheCurrentLayout) {
    // Value-value Comparison in the old layout: Value (128 bytes), Comparison, Value (128 bytes).
    std::vector<uint8_t> old(128 + 4 + 128, 0);
    std::memset(old.data(), 'a', 127);
    StoreLE32(old.data() + 128, 4);
    std::memcpy(old.data() + 132, "2.5", 3);
    Old(300, 3, 0, old);
    // The same element cut short after its comparison word.
    Old(301, 3, 1, std::vector<uint8_t>(130, 'b'));
    Relink();
    const GSElement* e = E(300);
    EXPECT_EQ(e->blockFormat, 2);
    EXPECT_EQ(e->paramSize, 68u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->params)), std::string(31, 'a'));
    EXPECT_EQ(LoadLE32(e->params + 32), 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(e->params + 36), "2.5");
    const GSElement* f = E(301);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->params)), std::string(31, 'b'));
    EXPECT_EQ(LoadLE32(f->params + 32), 0x6262u);  // two bytes left of the comparison word, the rest zero
    EXPECT_EQ(f->params[36], 0);
}

TEST_F(GraphLink, ArenaReusesTheLastBlockAndReportsAFullTable) {
    uint8_t* a = GSParamArenaAlloc(100);
    uint8_t* b = GSParamArenaAlloc(28);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b - a, 112);  // 100 + 4 rounded to 112
    EXPECT_EQ(GSParamArenaUsed(0), 112u + 32u);
    GSParamArenaFree(a);  // out of order: kept
    EXPECT_EQ(GSParamArenaUsed(0), 144u);
    GSParamArenaFree(b);
    EXPECT_EQ(GSParamArenaUsed(0), 112u);
    GSParamArenaReset();
    EXPECT_EQ(GSParamArenaChunkCount(), 0);
    // A table of two chunks: the blocks a third chunk would hold are refused, once said, and those elements go
    // without one, also once linked.
    GSParamArenaSetChunkLimit(2);
    ConsoleCapture console;
    for (uint32_t uid = 400; uid < 700; ++uid) Add(uid, kGSKindGraphFunction);
    Relink();
    const int perChunk = int(kGSArenaChunkBytes / 2512);
    int with = 0;
    for (const GSElement& e : G().elements) {
        with += e.params != nullptr;
        if (!e.params) { EXPECT_EQ(e.paramSize, 0u); }
    }
    EXPECT_EQ(with, 2 * perChunk);
    EXPECT_EQ(GSParamArenaChunkCount(), 2);
    const std::string said = console.Take();
    EXPECT_EQ(said.find("arena full"), said.rfind("arena full")) << said;
    EXPECT_NE(said.find("arena full"), std::string::npos) << said;
}

TEST_F(GraphLink, ReleasedSlotsAreBuiltAnewAndTheArenaStartsOver) {
    for (uint32_t uid = 1000; uid < 1100; ++uid) Add(uid, 10);  // 100 blocks of 2,500 bytes: one chunk
    Relink();
    ASSERT_EQ(GSParamArenaChunkCount(), 1);
    const uint32_t used = GSParamArenaUsed(0);
    ZWWordWriter count;
    ZWWriteAreaGraphElements(count, *map, 0, false);
    std::vector<uint8_t> section(count.Size());
    ZWWordWriter w(section.data(), section.size());
    ZWWriteAreaGraphElements(w, *map, 0, false);
    for (int round = 0; round < 3; ++round) {
        // The map's area teardown releases every slot; the next load reads and links the same elements again.
        for (int i = 0; i < map->m_graphElements[0].Count(); ++i)
            GSReleaseElementSlot(map->m_graphElements[0].At(i, sizeof(void*)));
        EXPECT_EQ(G().At(0)->params, nullptr);
        ZWWordReader r(section.data(), section.size());
        ZWReadGraphElements(r, map.get(), 0);
        ASSERT_TRUE(r.Ok());
        Relink();
        EXPECT_NE(E(1050)->params, nullptr);
        EXPECT_EQ(GSParamArenaChunkCount(), 1);
        EXPECT_EQ(GSParamArenaUsed(0), used);
    }
}

// At shut-down the graphs are reset before the map lets go of its slots: a slot naming an element no graph holds
// (freed with its graph) is not touched.
TEST_F(GraphLink, ASlotNamingAnElementNoGraphHoldsIsLeftAlone) {
    Add(10, 3);
    Relink();
    GSElement outside = {};
    outside.uid = 77;
    GSElement* named = &outside;
    GSReleaseElementSlot(&named);
    EXPECT_EQ(outside.uid, 77u);
    GSElement* held = E(10);
    ASSERT_NE(held, nullptr);
    GSReleaseElementSlot(&held);
    EXPECT_EQ(G().At(0)->uid, 0u);
}

TEST_F(GraphLink, RemovingAnElementMovesTheLastIntoItsSlot) {
    Add(10, 3), Add(11, 3), Add(12, 3);
    Relink();
    EXPECT_EQ(GSRemoveElement(G(), -1), 3);
    EXPECT_EQ(GSRemoveElement(G(), 0), 2);
    EXPECT_EQ(map->FindIndexByUid(kUidGraphElement, 10), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidGraphElement, 12), 0);
    EXPECT_EQ(G().At(0)->uid, 12u);
}

// Region preloading takes the textures of Override Texture elements the region lists (each once,
// numbered over all groups), and no reference of -1, of a group past 127 or of an element of another
// sub-kind or region.
TEST_F(GraphLink, RegionAssetsOfOverrideTextureElements) {
    const struct {
        uint32_t uid;
        int32_t selector;
        uint32_t texture;
        bool listed;
    } kElements[] = {
        {20, 7, 0x00020005u, true}, {21, 7, 0x00020005u, true}, {22, 7, 0x00030001u, true},
        {23, 7, 0xFFFFFFFFu, true}, {24, 7, 0x00800001u, true}, {25, 6, 0x00020009u, true},
        {26, 7, 0x00020007u, false},
    };
    for (const auto& k : kElements) {
        GSElement& r = Add(k.uid, kGSKindContentControl);
        StoreLE32(r.params + GSParamOffset(kGSKindContentControl, 1), uint32_t(k.selector));
        StoreLE32(r.params + GSParamOffset(361, 3), k.texture);
    }
    Relink();
    map->GetAssetGroup(2)->baseIndex = 100;
    ASSERT_TRUE(map->SetRegionCount(1));
    for (const auto& k : kElements)
        if (k.listed) map->GetRegion(0)->graphElements.PushBack(map->FindIndexByUid(kUidGraphElement, k.uid));
    KLTArrayOf<uint32_t> set = {};
    set.PushBack(0x00030001u);  // already held
    GSCollectRegionGraphAssets(map.get(), 0, set);
    std::vector<uint32_t> got(set.begin(), set.end());
    set.Free();
    EXPECT_EQ(got, (std::vector<uint32_t>{0x00030001u, 0x00020005u + 100}));
}

// A relink after an editor's change of values or stored flags keeps them and the elements' run-time bytes.
TEST_F(GraphLink, RelinkOfTheSameRecordsTakesNewValuesAndKeepsRunTimeState) {
    std::memcpy(Add(30, kGSKindTimer).params, "0.5", 3);
    Add(31, 3);
    Link(30, 31);
    Relink();
    GSElement* timer = E(30);
    ASSERT_NE(timer, nullptr);
    const uint32_t fields = GSKindMaxBlockSize(kGSKindTimer);
    ASSERT_GE(timer->paramSize, fields + 4);
    StoreLE32(timer->params + fields, 0x1234);  // the timer's run-time word
    const uint8_t* kept = timer->params;
    std::memcpy(R(30).params, "2\0\0", 3);
    R(30).flags |= 0x8;
    Relink();
    ASSERT_EQ(E(30), timer);
    EXPECT_EQ(timer->params, kept);
    EXPECT_STREQ(reinterpret_cast<const char*>(timer->params), "2");
    EXPECT_EQ(LoadLE32(timer->params + fields), 0x1234u);
    EXPECT_TRUE(timer->flags & 0x8);
    R(30).flags &= ~0x8u;
    Relink();
    EXPECT_FALSE(timer->flags & 0x8);
}

}  // namespace
