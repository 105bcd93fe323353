#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "map_fixture.h"

namespace {

using Map = MapFixture;

float F(const EnvironmentSettings& s, int i) { return s.Float(i); }

TEST(MapRecords, EnvironmentSettingsDefaults) {
    EnvironmentSettings s;
    std::memset(&s, 0xAB, sizeof(s));
    InitEnvironmentSettings(s);
    struct Range { int first, last; float value; };
    const Range table[] = {{0, 3, 0},     {4, 5, 0.01f}, {6, 9, 0},     {10, 10, 0.01f}, {11, 11, 0},
                           {12, 19, 1},   {20, 23, 0},   {24, 27, 1},   {28, 31, 0},     {32, 35, 1},
                           {36, 39, 0},   {40, 41, 0.5f}, {42, 43, 0},  {44, 44, 10},    {45, 45, 0.6f},
                           {46, 46, 0},   {47, 47, 1},   {48, 48, 0.6f}, {49, 49, 0.4f}, {50, 50, 0},
                           {51, 51, 1},   {52, 52, 0.4f}, {53, 53, 0.1f}, {54, 89, 0}};
    for (const Range& r : table)
        for (int i = r.first; i <= r.last; ++i) EXPECT_FLOAT_EQ(F(s, i), r.value) << "position " << i;
}

// The map is made in storage that was not cleared (on the stack, or from an allocator that does not zero): what
// its reset frees must be nothing, not whatever the storage held.
TEST(MapConstruction, StorageThatWasNotZeroMakesAnEmptyMap) {
    for (int fill : {0xA5, 0xFF}) {
        void* storage = std::malloc(sizeof(ZWMap));
        ASSERT_NE(storage, nullptr);
        std::memset(storage, fill, sizeof(ZWMap));
        ZWMap* map = new (storage) ZWMap;
        map->SelectArea(0);
        EXPECT_EQ(map->GetRectCount(), 0) << fill;
        EXPECT_EQ(map->GetEdgeCount(), 0) << fill;
        EXPECT_EQ(map->m_content.count[0], 0) << fill;
        EXPECT_EQ(map->m_notes[0].Count(), 0) << fill;
        EXPECT_EQ(map->GetAssetGroup(0)->assets.Count(), 0) << fill;
        const int r = map->AddRect();
        EXPECT_EQ(r, 0) << fill;
        map->~ZWMap();
        std::free(storage);
    }
}

TEST_F(Map, RecordDefaults) {
    // Rectangle and edge as created; the map-wide settings as constructed.
    ZWRect* r = map->GetRect(AddRect(0, 0, 10, 10, 0, 5));
    ZWEdge* e = map->GetEdge(map->AddEdge());
    ASSERT_TRUE(r && e);
    const int32_t rectMinusOne[] = {r->assetRef[0], r->assetRef[1], r->region, r->above, r->below, r->reverbIndex,
                                    r->hdrIndex, r->aoIndex, r->sideHead[0], r->sideHead[3]};
    for (int32_t v : rectMinusOne) EXPECT_EQ(v, -1);
    const int32_t edgeMinusOne[] = {e->pairedEdge, e->neighbourRect, e->assetRef, e->doorRecord, e->nextEdge};
    for (int32_t v : edgeMinusOne) EXPECT_EQ(v, -1);
    EXPECT_EQ(map->GetEdgeDesc(e), nullptr);

    const float water[] = {0.85f, 0.7f, 0.25f, 160.0f, 1.0f, 60.0f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(map->m_defaultWaterParams.Word(i + 1), water[i]);
    EXPECT_FLOAT_EQ(map->m_defaultWaterParams.Word(9), 2000.0f);
    EXPECT_FLOAT_EQ(map->m_defaultWaterParams.Word(20), 1.0f);
    EXPECT_EQ(map->m_defaultWaterParams.rectUid, 0u);
    const float hdr[] = {0.1f, 0.0f, 0.9f, 9.0f, 0.85f, 0.7f, 3.0f, 0.29f, 0.5f};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(map->m_liveHDR[1].values[i], hdr[i]);
    EXPECT_FLOAT_EQ(map->m_defaultFog.params2[3], 1.0f);
    EXPECT_FLOAT_EQ(map->m_defaultFog.params1[0], 0.0f);
    EXPECT_FLOAT_EQ(map->m_soundTuning4[7 + 6 * 2 + 5], 0.8f);
    EXPECT_FLOAT_EQ(map->m_soundTriples[1][2], -24.0f);
}

TEST_F(Map, RegionAccessorsTreatAbsentIndicesAsNeutral) {
    ASSERT_EQ(map->SetRegionCount(3), 1);
    EXPECT_EQ(map->GetRegion(-1), &map->m_mapRegion);
    EXPECT_EQ(map->GetRegion(3), nullptr);
    EXPECT_EQ(map->GetRegion(-2), nullptr);
    EXPECT_NE(map->GetRegion(2), nullptr);
    EXPECT_EQ(map->IsRegionActive(-1), 0u);
    map->GetRegion(1)->state = 1;
    EXPECT_EQ(map->IsRegionActive(1), 1u);
    map->GetRegion(1)->rects.PushBack(7);
    EXPECT_EQ(map->GetRegionRectCount(1), 1);
    EXPECT_EQ(map->GetRegionRect(1, 0), 7);
    EXPECT_EQ(map->GetRegionRect(1, 1), -1);
    EXPECT_EQ(map->GetRegionRectCount(9), 0);
    int32_t out = 55;
    EXPECT_EQ(map->GetRegionListEntry(1, 0, &out), 0);
    EXPECT_EQ(out, 55);
    int n = -1;
    EXPECT_EQ(map->GetAreaItems(0, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(map->GetRegion(0)->hdrIndex, -1);
}

TEST_F(Map, FindLargestAreaRectKeepsTheEarlierOnATie) {
    map->SetRegionCount(1);
    int a = AddRect(0, 0, 10, 10, 0, 5, 501);
    int b = AddRect(30, 30, 20, 20, 0, 5, 502);  // same area, corners reversed
    int c = AddRect(0, 0, 3, 3, 0, 5, 503);
    for (int i : {c, a, b}) map->GetRegion(0)->rects.PushBack(i);
    EXPECT_EQ(map->FindLargestAreaRect(0), 501u);
    EXPECT_EQ(map->FindLargestAreaRect(-1), 0u);
}

TEST_F(Map, AreaRegionNamesAreBoundedAndFallBack) {
    map->SetRegionCount(1);
    int r = AddRect(0, 0, 10, 10, 0, 5, 900);
    map->GetRect(r)->region = 0;
    EXPECT_STREQ(map->GetAreaRegionName(900), "<No Name>");  // region has no name index
    ZWRegionName name;
    std::memset(name.name, 'N', sizeof(name.name));  // no terminator in the data
    map->m_regionNames[0].PushBack(name);
    map->GetRegion(0)->regionName = 0;
    EXPECT_EQ(map->GetAreaRegionIndex(900), 0);
    EXPECT_EQ(std::strlen(map->GetAreaRegionName(900)), size_t(kZWNameLength - 1));
    char copy[8];
    ZWCopyName(copy, sizeof(copy), name.name);
    EXPECT_STREQ(copy, "NNNNNNN");
}

TEST_F(Map, ReferencePointOfMapWideRegionOnlyRecordsTheRequest) {
    Vec4 p{1, 2, 3, 0};
    EXPECT_EQ(map->SetRegionReferencePoint(p, -1, 1), 1);
    EXPECT_EQ(map->m_cameraRequest.region, -1);
    EXPECT_EQ(map->m_cameraRequest.state, 1u);
    EXPECT_FLOAT_EQ(map->m_cameraRequest.point.z, 3.0f);
    map->SetRegionCount(1);
    map->GetRegion(0)->referencePoint = Vec4{10, 10, 10, 0};
    map->SetRegionReferencePoint(Vec4{4, 6, 10, 0}, 0, 0);
    EXPECT_FLOAT_EQ(map->m_cameraRequest.offset.x, 6.0f);
    EXPECT_FLOAT_EQ(map->m_cameraRequest.offset.y, 4.0f);
    EXPECT_EQ(map->m_cameraRequest.region, -1);
}

TEST_F(Map, EdgeMaterialWalksSideChainsInOrder) {
    int r = AddRect(0, 0, 100, 100, 0, 10);
    int e0 = map->AddEdge(), e1 = map->AddEdge(), e2 = map->AddEdge();
    map->GetEdge(e0)->side = 1;
    map->GetEdge(e0)->nextEdge = e1;
    map->GetEdge(e1)->side = 1;
    map->GetEdge(e2)->side = 3;
    ZWRect* rect = map->GetRect(r);
    rect->sideHead[1] = e0;
    rect->sideHead[3] = e2;
    // Side 0 has no edge: the walk starts on side 1.
    EXPECT_EQ(map->GetEdgeMaterial(-1, r), e0);
    EXPECT_EQ(map->GetEdgeMaterial(e0, r), e1);
    EXPECT_EQ(map->GetEdgeMaterial(e1, r), e2);
    EXPECT_EQ(map->GetEdgeMaterial(e2, r), -1);
    EXPECT_EQ(map->GetEdgeMaterial(e0, r + 1), -1);
    EXPECT_EQ(map->GetEdgeMaterial(99, r), -1);
}

TEST_F(Map, EdgeDataBlobReplacesAndFrees) {
    ZWEdge* e = map->GetEdge(map->AddEdge());
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    e->SetDataBlob(3, 2, bytes);
    ASSERT_NE(e->dataBlock, nullptr);
    ZWEdgeBlobHeader h;
    std::memcpy(&h, e->dataBlock, sizeof(h));
    EXPECT_EQ(h.width, 3u);
    EXPECT_EQ(h.height, 2u);
    EXPECT_EQ(static_cast<uint8_t*>(e->dataBlock)[sizeof(h) + 5], 6);
    e->SetDataBlob(0, 2, bytes);
    EXPECT_EQ(e->dataBlock, nullptr);
}

TEST_F(Map, ClearContentsEmptiesEveryAreaAndFillsLanguages) {
    AddRect(0, 0, 1, 1, 0, 1, 77);
    Vec4 z{};
    map->AddContent(z, 0, 0, z, z, 0);
    map->SelectArea(9);
    map->AddContent(z, 0, 0, z, z, 0);
    map->ClearContents();
    for (int a : {0, 9}) EXPECT_EQ(map->m_content.count[a], 0);
    EXPECT_EQ(map->GetAreaHeader(0)->rects.Count(), 0);
    EXPECT_EQ(map->GetAreaHeader(0)->rebuild, 1u);
    EXPECT_EQ(map->FindIndexByUidAnyArea(kUidRect, 77), -1);
    const char* codes[] = {"EN", "FR", "IT", "DE", "ES", "JP", "KR", "CHT", "RU"};
    ASSERT_EQ(map->m_languages.Count(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_STREQ(map->m_languages.At(i)->name, codes[i]);
    map->ClearContents();
    EXPECT_EQ(map->m_languages.Count(), 9);
    EXPECT_EQ(NextGeneratedEdgeUid(), kZWFirstGeneratedEdgeUid);
    // The content uid counter restarts too; the base stays.
    g_ContentUidBase = 5u << 22;
    for (int i = 0; i < 40; ++i) map->NewContentUid(i);
    map->ClearContents();
    EXPECT_EQ(map->NewContentUid(0), (5u << 22) | 1u);
    g_ContentUidBase = 0;
}

TEST_F(Map, ZoneRemovalRenamesAndReindexes) {
    for (uint32_t uid : {31u, 32u, 33u}) {
        ZWZone zone = {};
        zone.uid = uid;
        int i = map->m_zones[0].PushBack(zone);
        UidTableAdd(kUidZone, uid, i);
    }
    map->MarkZoneDeleted(1);
    EXPECT_STREQ(map->m_zones[0].At(1)->name, "<Deleted>");
    map->RemoveZone(0);
    EXPECT_EQ(map->m_zones[0].Count(), 2);
    EXPECT_EQ(map->FindIndexByUid(kUidZone, 33), 1);
    EXPECT_EQ(map->m_zones[0].At(1)->uid, 33u);
}

TEST_F(Map, RegionItemsAndHelpers) {
    ZWRegion region = {};
    region.ResetLinks();
    EXPECT_EQ(region.AppendItem(3, 0, 1), -1);  // not set: nothing appended
    EXPECT_EQ(region.AppendItem(3, 5, 1), 0);
    EXPECT_EQ(region.items.At(0)->flags, 3u | kZWRegionItemSetBits);
    EXPECT_FLOAT_EQ(region.items.At(0)->weight, 1.0f);
    EXPECT_EQ(region.FindFreeItem(3), -1);
    region.items.At(0)->value = -1;
    EXPECT_EQ(region.FindFreeItem(3), 0);
    EXPECT_EQ(region.AppendParticleSystem(12), 0);
    EXPECT_EQ(region.GetBoundsItem(0), nullptr);
    region.FreeArrays();

    ZWAssetGroup group = {};
    group.assets.Resize(2);
    EXPECT_EQ(group.IndexOfAsset(group.assets.At(1)), 1);
    EXPECT_EQ(group.IndexOfAsset(&g_ZWEmptyAsset), -1);
    EXPECT_EQ(group.assets.At(0)->GetPart(16), &g_ZWEmptyAssetPart);
    group.assets.Free();
}

}  // namespace
