// Small map operations: fall-back names, the region request ring, the streaming budget, the
// climbing pipes, the editor notice and the lightmap name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../map_fixture.h"
#include "world/regions/map_small_ops.h"
#include "world/sections/map_data_store.h"

namespace {

class SmallOps : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        store = ZWGetMapDataStore(*map);
        ASSERT_NE(store, nullptr);
    }
    ZWMapDataStore* store = nullptr;
};

ZWSoundEntry Sound(const char* name, uint32_t flags = 0) {
    ZWSoundEntry e;
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.flags = flags;
    return e;
}

}  // namespace

TEST_F(SmallOps, ReferenceNamesFallBackToTheirFixedTexts) {
    map->m_soundGroupCount = 1;
    store->sounds[0][0] = {Sound("door_creak")};
    store->sounds[0][1] = {Sound("a"), Sound("b"), Sound("c"), Sound("", 0x100), Sound("amb_wind")};
    store->signKeys = {"SIGN_DECK", "SIGN_EXIT"};
    struct Case {
        const char* what;
        std::string got, want;
    } cases[] = {
        {"stream -1", map->GetStreamSoundName(-1), "<stream>"},
        {"stream negative", map->GetStreamSoundName(int32_t(0x80000004u)), "<stream>"},
        {"stream hashed", map->GetStreamSoundName(3), "Hash"},
        {"stream named", map->GetStreamSoundName(4), "amb_wind"},
        {"stream past the list", map->GetStreamSoundName(5), "<stream>"},
        {"stream missing group", map->GetStreamSoundName(1 << 16), "<stream>"},
        {"sound named", map->GetSoundName(0), "door_creak"},
        {"sound past the list", map->GetSoundName(1), "<sound>"},
        {"sign 0", map->GetSignTextName(0), "<none>"},
        {"sign -1", map->GetSignTextName(-1), "<none>"},
        {"sign old", map->GetSignTextName(0x000005), "<old>"},
        {"sign current", map->GetSignTextName(0x800001), "SIGN_EXIT"},
        {"sign past the list", map->GetSignTextName(0x800002), "<none>"},
        {"sign text 0", map->GetSignText(0), ""},
        {"sign text current", map->GetSignText(0x800000), "SIGN_DECK"},
        {"named table negative", map->GetNamedTableName(-1), "<none>"},
        {"named table past the table", map->GetNamedTableName(0x01000000), "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(map->IsNamedTableRef(0), 0);
}

TEST_F(SmallOps, RegionRingQueuesOnceKeepsOneSlotFreeAndDropsTheFirstMatch) {
    ASSERT_EQ(map->SetRegionCount(70), 1);
    EXPECT_EQ(map->QueueReadyRegion(3), 1);
    EXPECT_EQ(map->QueueReadyRegion(3), 0) << "already queued";
    for (int r = 4; r < 66; ++r) ASSERT_EQ(map->QueueReadyRegion(r), 1) << r;
    EXPECT_EQ(map->GetQueuedRegionBuilds(), 63);
    EXPECT_EQ(map->QueueReadyRegion(66), 0) << "63 queued: the ring is full";
    map->DropRegionRequest(3);
    EXPECT_EQ(map->m_regionBuild.ring[map->m_regionBuild.head], kZWBuildRequestCancelled);
    EXPECT_EQ(map->GetQueuedRegionBuilds(), 63) << "a cancelled entry keeps its slot until passed";

    map->ResetRegionModelCreation();
    map->m_regionBuild.ring[0] = 7, map->m_regionBuild.ring[1] = 7;  // a ring written by hand twice
    map->m_regionBuild.tail = 2;
    map->DropRegionRequest(7);
    EXPECT_EQ(map->m_regionBuild.ring[0], kZWBuildRequestCancelled);
    EXPECT_EQ(map->m_regionBuild.ring[1], 7) << "only the first match";

    map->ResetRegionModelCreation();
    map->m_regionBuild.suspended = 1;
    EXPECT_EQ(map->QueueReadyRegion(1), 0);
    map->m_regionBuild.suspended = 0;
    map->m_regionBuild.state = kZWBuildRenderData;
    map->m_regionBuild.region = 1;
    EXPECT_EQ(map->QueueReadyRegion(1), 0) << "the region being built";
    EXPECT_EQ(map->QueueReadyRegion(2), 1);
    map->ResetRegionModelCreation();
}

TEST_F(SmallOps, AReplaysWorldIsBuiltLowestRegionFirstOnceNoWantedRegionWaitsForItsPacks) {
    ASSERT_EQ(map->SetRegionCount(4), 1);
    EXPECT_EQ(map->RegionBuildInProgress(), 0);
    ASSERT_EQ(map->QueueReadyRegion(2), 1);
    ASSERT_EQ(map->QueueReadyRegion(0), 1);
    EXPECT_EQ(map->RegionBuildInProgress(), 1) << "a queued request";
    map->DropRegionRequest(2);
    map->DropRegionRequest(0);
    EXPECT_EQ(map->RegionBuildInProgress(), 0) << "cancelled requests are no work";
    map->ResetRegionModelCreation();

    // Regions 1 and 3 are wanted; 3's packs arrive first and it is queued first.
    map->GetRegion(1)->state = map->GetRegion(3)->state = 1;
    map->GetRegion(3)->packSetLoaded = 1;
    ASSERT_EQ(map->QueueReadyRegion(3), 1);
    EXPECT_EQ(map->TakeLowestReadyRequest(), 0) << "region 1 still waits for its packs";
    map->GetRegion(1)->packSetLoaded = 1;
    ASSERT_EQ(map->QueueReadyRegion(1), 1);
    ASSERT_EQ(map->TakeLowestReadyRequest(), 1);
    EXPECT_EQ(map->m_regionBuild.ring[map->m_regionBuild.head], 1);
    map->m_regionBuild.state = kZWBuildRenderData;
    EXPECT_EQ(map->RegionBuildInProgress(), 1) << "a build under way";
    map->ResetRegionModelCreation();
    for (int r : {1, 3}) map->GetRegion(r)->state = map->GetRegion(r)->packSetLoaded = 0;
}

TEST_F(SmallOps, StreamingBudgetCountsAgainstTheLimitAndShortMemory) {
    map->m_streamingLimit = 100;
    struct Case {
        int32_t count;
        uint64_t threshold;  // 0: memory never short; all ones: always short
        int want;
    } cases[] = {{20, 0, 0}, {20, ~0ull, 1}, {10, ~0ull, 0}, {101, 0, 1}, {100, 0, 0}};
    for (const Case& c : cases) {
        map->m_streamingLoadCount = c.count;
        map->m_streamingMemoryThreshold = c.threshold;
        EXPECT_EQ(map->IsStreamingBudgetExceeded(), c.want) << c.count << " " << c.threshold;
    }
    map->ResetStreamingCount();
    EXPECT_EQ(map->m_streamingLoadCount, 0);
}

TEST_F(SmallOps, PipeAssetsAreLookedUpOncePerMap) {
    ZWAssetGroup& g = map->m_assetGroups[3];
    ZWSetName(g.name, sizeof g.name, "CC");
    for (const char* name : {"cc_crate", "cc_redstripe_pipe", "cc_thin_shiny_pipe"}) {
        ZWAsset a = {};
        ZWSetName(a.name, sizeof a.name, name);
        g.assets.PushBack(a);
    }
    EXPECT_EQ(map->GetPipeAssetRefs(), (3 << 16) | 2);
    EXPECT_EQ(map->m_pipeAssetRefs[0], (3 << 16) | 1);
    EXPECT_EQ(map->GetPipeAssetRefs(), 0) << "the second call does not search";
    map->AssignCameraId(3, 77);
    map->Reset();
    EXPECT_EQ(map->m_cameraIds[0].slot, 0) << "the reset forgets the camera-id bindings";
    EXPECT_EQ(map->m_cameraIds[0].id, 0xFFFFFFFFu);
    EXPECT_NE(map->GetPipeAssetRefs(), 0) << "a reset map looks its pipes up again";

    auto fresh = std::make_unique<ZWMap>();
    EXPECT_EQ(fresh->GetPipeAssetRefs(), -1) << "no group CC";
    fresh->ClearContents();
}

// Assets by name (exact file part in the first group of that name), an object record's asset through the
// connected-content kind list, and the variant table's bounded entries.
TEST_F(SmallOps, AssetLookupsByNameObjectAndTableEntry) {
    ZWAssetGroup* groups[2] = {&map->m_assetGroups[4], &map->m_assetGroups[5]};
    for (ZWAssetGroup* g : groups) ZWSetName(g->name, sizeof g->name, "Props");
    struct A {
        const char* name;
        int32_t kind;
    } assets[] = {{"props\\crate", 5}, {"props\\lamp", 6}, {"Lamp", 6}, {"props\\pipe", 6}};
    for (const A& x : assets) {
        ZWAsset a = {};
        ZWSetName(a.name, sizeof a.name, x.name);
        a.kind = x.kind;
        groups[0]->assets.PushBack(a);
    }
    ZWAsset only = {};
    ZWSetName(only.name, sizeof only.name, "props\\vent");
    groups[1]->assets.PushBack(only);
    struct Case {
        const char* group;
        const char* asset;
        int32_t want;
    } cases[] = {{"Props", "lamp", (4 << 16) | 1}, {"Props", "Lamp", (4 << 16) | 2}, {"Props", "crate", 4 << 16},
                 {"props", "lamp", -1},          {"Props", "vent", -1},            {"Props", "props\\lamp", -1}};
    for (const Case& c : cases) EXPECT_EQ(map->FindAssetByName(c.group, c.asset), c.want) << c.group << " " << c.asset;
    EXPECT_EQ(groups[1]->FindAssetByName("vent"), 0);

    // The object's word names the slot among the group's connected-content assets (kind 6), not its index.
    ZWConnectedContent object = {};
    object.words1[0] = (4u << 16) | 2u;
    EXPECT_EQ(map->GetAssetForObject(&object), groups[0]->GetAsset(3));
    object.words1[0] = (4u << 16) | 0xFFFEu;
    EXPECT_EQ(map->GetAssetForObject(&object), nullptr);
    object.words1[0] = (4u << 16) | 3u;
    EXPECT_EQ(map->GetAssetForObject(&object), nullptr);
    EXPECT_EQ(map->GetAssetForObject(nullptr), nullptr);

    int32_t table[2 * 3] = {1, 2, 3, 4, 5, 6};
    ZWAsset& t = *groups[0]->GetAsset(0);
    EXPECT_EQ(t.GetTableEntry(0, 0), 0) << "no table";
    t.variants = table, t.variantWidth = 3;
    const int cells[][3] = {{0, 0, 1}, {2, 0, 3}, {0, 1, 4}, {2, 1, 6}, {3, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, -1, 0}};
    for (const auto& c : cells) EXPECT_EQ(t.GetTableEntry(c[0], c[1]), c[2]) << c[0] << "," << c[1];
    t.variants = nullptr;
}

TEST_F(SmallOps, NamedEntryNoticeCarriesUidValuesAndPaddedText) {
    static std::vector<uint8_t> sent;
    static uint32_t id = 0;
    sent.clear();
    g_ZWEditorLink = {};
    g_ZWEditorLink.send = [](uint32_t message, const uint8_t* p, uint32_t n) { id = message, sent.assign(p, p + n); };
    KLTArrayOf<ZWIcon> notes = {};
    char text[] = "hello";
    notes.PushBack(ZWIcon{42, Vec4{1, 2, 3, 4}, 0, text});
    EXPECT_EQ(map->SendNamedEntryNotice(0, notes), 0) << "not linked";
    g_ZWEditorLink.linked = 1;
    EXPECT_EQ(map->SendNamedEntryNotice(1, notes), 0) << "no such entry";
    ASSERT_EQ(map->SendNamedEntryNotice(0, notes), 1);
    EXPECT_EQ(id, kZWNamedEntryNotice);
    ASSERT_EQ(sent.size(), 28u + 8u);
    auto word = [&](int k) { return uint32_t(sent[4 * k]) | sent[4 * k + 1] << 8 | sent[4 * k + 2] << 16 | uint32_t(sent[4 * k + 3]) << 24; };
    EXPECT_EQ(word(0), 42u);
    EXPECT_EQ(word(1), 1u);
    float v;
    std::memcpy(&v, &sent[4 * 4], 4);
    EXPECT_EQ(v, 3.0f);
    EXPECT_EQ(word(6), 6u) << "the text length with its terminator";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[28])), "hello");
    g_ZWEditorLink = {};
    notes.Free();
}

TEST(SmallOpsFree, LightmapNameAndFloatOrder) {
    char name[64];
    ASSERT_EQ(FormatLightmapName(name, sizeof name, 0xAB12, 0), 1);
    EXPECT_STREQ(name, "lightmaps\\lightmap_0000ab12_001");
    EXPECT_EQ(FormatLightmapName(name, 8, 1, 0), 0);
    EXPECT_STREQ(name, "");
    std::vector<float> v = {3.0f, -1.0f, 2.5f, 0.0f};
    std::qsort(v.data(), v.size(), sizeof(float), CompareFloatsAscending);
    EXPECT_EQ(v, (std::vector<float>{-1.0f, 0.0f, 2.5f, 3.0f}));
    const float nan = std::nanf(""), one = 1.0f;
    EXPECT_EQ(CompareFloatsAscending(&nan, &one), 0);
}

// The joined-content list: a join adds (joint, character, content) once, new; a leave marks that triple, or with the
// joint or the content 0 every triple of the character; clearing the map's contents empties it.
TEST_F(SmallOps, JoinedContentIsAddedOnceAndReleasedByTripleOrByCharacter) {
    EXPECT_EQ(map->JoinContent(10, 7, 20), -2);
    EXPECT_EQ(map->JoinContent(10, 7, 20), 0) << "already there";
    EXPECT_EQ(map->JoinContent(11, 7, 21), -2);
    EXPECT_EQ(map->JoinContent(12, 8, 22), -2);
    auto marked = [&](int i) { return (map->m_joinedContent.At(i)->flags & kUidTripleMarked) != 0; };
    EXPECT_EQ(map->ReleaseJoinedContent(11, 7, 21), 1);
    EXPECT_FALSE(marked(0));
    EXPECT_TRUE(marked(1));
    EXPECT_EQ(map->ReleaseJoinedContent(0, 7, 20), 2) << "every triple of character 7";
    EXPECT_TRUE(marked(0));
    EXPECT_FALSE(marked(2));
    EXPECT_EQ(map->ReleaseJoinedContent(13, 8, 23), 0) << "no such triple";
    map->ClearContents();
    EXPECT_EQ(map->m_joinedContent.Count(), 0);
}
