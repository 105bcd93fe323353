#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/hash.h"
#include "tests/world/regions/demo_door_map.h"
#include "world/game_map.h"
#include "world/regions/edge_models.h"
#include "world/regions/region_model_creation.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

uint32_t g_nextHandle = 0;
int g_failAfter = -1;
std::vector<std::pair<uint32_t, int>> g_shown;

uint32_t EdgeModelsClone(uint32_t source) {
    if (g_failAfter == 0) return 0;
    if (g_failAfter > 0) --g_failAfter;
    return source * 100 + ++g_nextHandle;
}
void Show(uint32_t handle, int show) { g_shown.emplace_back(handle, show); }

class EdgeModels : public DemoDoorMap {
protected:
    void SetUp() override {
        DemoDoorMap::SetUp();
        if (HasFatalFailure()) return;
        door = map->GetAssetOfKind(2, map->GetEdge(edge)->assetRef);
        ASSERT_TRUE(door);
        for (int m = 0; m < 3; ++m) {
            parts[m].words[0] = uint32_t(m + 1);
            door->parts[m] = &parts[m];
        }
        g_ZWEdgeModelServices = {};
        g_ZWEdgeModelServices.cloneModelInstance = EdgeModelsClone;
        g_ZWEdgeModelServices.showModelParts = Show;
        g_nextHandle = 0, g_failAfter = -1, g_ZWRegionModelAbort = 0;
        g_shown.clear();
    }
    void TearDown() override {
        if (door)
            for (ZWAssetPart*& p : door->parts) p = nullptr;
        g_ZWEdgeModelServices = {};
        g_ZWRegionModelAbort = 0;  // a refused clone outside any build: no build of a later map may see it
        DemoDoorMap::TearDown();
    }
    ZWAsset* door = nullptr;
    ZWAssetPart parts[3] = {};
};

TEST_F(EdgeModels, EveryModelEntryIsClonedIntoTheRegionAndTheDoorRecordFilled) {
    ZWEdge* e = map->GetEdge(edge);
    ZWDoor* d = map->GetEdgeDesc(e);
    ASSERT_TRUE(d);
    d->words11[0] = 0x5;  // parts of entries 0 and 2 shown
    door->size[0] = 120.0f, door->size[1] = 250.0f, door->size[2] = 20.0f;
    d->flags |= 0x80;
    ASSERT_GE(map->GetRegionCount(), 1);
    const int before = map->GetRegion(0)->items.Count();
    map->CreateEdgeAssetModels(edge, 0);
    EXPECT_EQ(e->modelInstance, 101u);
    ASSERT_EQ(map->GetRegion(0)->items.Count(), before + 3);
    EXPECT_EQ(d->firstRegionItem, before);
    EXPECT_EQ(map->GetRegion(0)->items.At(before + 2)->value, 303);
    EXPECT_EQ(map->GetRegion(0)->items.At(before)->flags & 0xF, 3u);
    EXPECT_EQ(d->leafCount, 3u);
    EXPECT_EQ(d->region, 0);
    EXPECT_EQ(d->flags & 0x1082u, 0x1000u);  // set up; the placement the set-up asks for is done
    ASSERT_EQ(g_shown.size(), 3u);
    EXPECT_EQ(g_shown[1].second, 0);
    EXPECT_EQ(g_shown[2].second, 1);
    // The centres stand at the door's foot at the two ends of its span, the width of the asset apart.
    Vec3 c[4];
    map->GetEdgeAssetPlacement(edge, c);
    EXPECT_EQ(d->endCentre.z, c[2].z);
    EXPECT_EQ(d->startCentre.z, c[3].z);
    EXPECT_FLOAT_EQ(std::fabs(d->startCentre.x - d->endCentre.x) + std::fabs(d->startCentre.y - d->endCentre.y),
                    120.0f);
}

// Each leaf takes the decals that the region of the edge's rectangle lists for the edge as a door leaf (target
// kind 4): queued on the new instance in model space, with the template of the record's key; a decal of another
// kind or owner stays off it.
std::vector<ZWDecalRequest> g_decals;
TEST_F(EdgeModels, EachLeafTakesTheEdgesDoorLeafDecals) {
    ZWEdge* e = map->GetEdge(edge);
    const int a = map->GetCurrentArea(), r = map->GetRectRegion(e->rectIndex);
    ASSERT_GE(r, 0);
    ZWMapMaterial grime = {};
    grime.id = 77;
    map->m_decalTemplates.PushBack(grime);
    auto addDirt = [&](uint32_t kind, uint32_t owner) {
        ++map->m_dirtInfo.count[a];
        ASSERT_TRUE(map->m_dirtInfo.GrowToCount(a, 4));
        ZWDirtInfo* d = map->m_dirtInfo.At(a, map->m_dirtInfo.count[a] - 1);
        *d = {};
        d->targetKind = kind, d->targetUid = owner, d->words[0] = 77, d->words[1] = 1;
        const float scale = 2.0f;
        std::memcpy(&d->fileWords[12], &scale, 4);
        map->GetRegion(r)->dirtRecords.PushBack(map->m_dirtInfo.count[a] - 1);
    };
    addDirt(4, e->uid);
    addDirt(3, e->uid);      // a wall's decal
    addDirt(4, e->uid + 1);  // another edge's
    const ZWRegionModelOpsTable saved = g_ZWRegionModelOps;
    g_decals.clear();
    g_ZWRegionModelOps.queueDecal = [](const ZWDecalRequest& q) {
        g_decals.push_back(q);
        return 1;
    };
    map->m_regionBuild.queuedDecals = 0;
    map->CreateEdgeAssetModels(edge, 0);
    g_ZWRegionModelOps = saved;
    ASSERT_EQ(g_decals.size(), 3u) << "one for each of the three leaves";
    for (size_t k = 0; k < g_decals.size(); ++k) {
        EXPECT_EQ(g_decals[k].handle, 100 * (k + 1) + k + 1);
        EXPECT_EQ(g_decals[k].material, map->FindDecalTemplate(77));
        EXPECT_EQ(g_decals[k].kind, 1u);
        EXPECT_EQ(g_decals[k].modelSpace, 1u);
        EXPECT_EQ(g_decals[k].scale, 2.0f);
    }
    EXPECT_EQ(map->m_regionBuild.queuedDecals, 3) << "they count against the build's 100";
}

// A leaf whose parts get glass panes marks its door (flag 0x80); leaves without panes leave the mark clear. The
// door asset has no variant table, so every leaf is asked. The glass leaf's paned parts take the region's nearest
// environment probe (a camera record with flag 4 whose cube map exists); the other leaves' environment-mapped
// parts take theirs as content parts do.
std::vector<uint32_t> g_glassAsked;
std::vector<std::pair<uint32_t, uint32_t>> g_probes, g_glassProbes;
int g_panesMade = 0;
TEST_F(EdgeModels, AGlassLeafMarksItsDoorAndEveryLeafTakesItsProbe) {
    ZWDoor* d = map->GetEdgeDesc(map->GetEdge(edge));
    ASSERT_TRUE(d);
    g_ZWEdgeModelServices.createGlassPanes = [](uint32_t handle) {
        g_glassAsked.push_back(handle);
        return handle % 100 == 2 ? g_panesMade : 0;
    };
    g_ZWEdgeModelServices.setGlassPartsProbe = [](uint32_t handle, uint32_t probe) {
        g_glassProbes.emplace_back(handle, probe);
    };
    const ZWModelServicesTable savedModels = g_ZWModelServices;
    g_ZWModelServices.fileExists = [](const char*) { return 1; };
    g_ZWModelServices.getPartCount = [](uint32_t) { return 1; };
    g_ZWModelServices.getPart = [](uint32_t, int, ZWModelPartState& out) {
        out = {};
        out.textureHash = HashFileName("dynamic_env");
        return 1;
    };
    g_ZWModelServices.setPart = [](uint32_t handle, int, const ZWModelPartState& in) {
        g_probes.emplace_back(handle, in.envMapId);
    };
    const int area = map->GetCurrentArea();
    const int camera = map->m_cameras.count[area]++;
    ASSERT_EQ(map->m_cameras.GrowToCount(area, 4), 1);
    ZWCameraRecord* probe = map->m_cameras.At(area, camera);
    *probe = {};
    probe->uid = 0x9001;
    probe->words[0] = 4;
    ZWRegion* region = map->GetRegion(0);
    region->cameras.PushBack(camera);
    for (int made : {1, 0}) {
        g_glassAsked.clear();
        g_probes.clear();
        g_glassProbes.clear();
        g_panesMade = made;
        map->CreateEdgeAssetModels(edge, 0);
        EXPECT_EQ(g_glassAsked.size(), 3u) << "every leaf";
        EXPECT_EQ(d->flags & 0x80u, made ? 0x80u : 0u) << made;
        using Probes = std::vector<std::pair<uint32_t, uint32_t>>;
        const uint32_t glass = g_glassAsked[1];  // the entry-1 clone; panes only in the first round (handle x02)
        if (made) {
            ASSERT_EQ(glass % 100, 2u);
            EXPECT_EQ(g_glassProbes, (Probes{{glass, 0x9001}}));
            EXPECT_EQ(g_probes, (Probes{{g_glassAsked[0], 0x9001}, {g_glassAsked[2], 0x9001}}));
        } else {
            EXPECT_TRUE(g_glassProbes.empty());
            EXPECT_EQ(g_probes, (Probes{{g_glassAsked[0], 0x9001}, {glass, 0x9001}, {g_glassAsked[2], 0x9001}}));
        }
        g_glassProbes.clear();
    }
    --region->cameras.count;
    *probe = {};
    --map->m_cameras.count[area];
    g_ZWModelServices = savedModels;
}

// A door on an edge that is no number or absurdly long (edited, not read: the readers refuse such files) is placed
// without an undefined conversion (the sanitizer run checks it): the cell count is clamped before it becomes an
// integer. On an absurdly long edge the door stays finite and keeps its width (to the float spacing out there).
TEST_F(EdgeModels, PlacementOfAnAbsurdOrNanEdgeStaysDefined) {
    ZWEdge* e = map->GetEdge(edge);
    const float offset = e->offset, length = e->length;
    Vec3 c[4];
    map->GetEdgeAssetPlacement(edge, c);
    const float width = std::fabs(c[1].x - c[0].x) + std::fabs(c[1].y - c[0].y);
    e->offset = 0.0f;
    e->length = 1.0e30f;
    map->GetEdgeAssetPlacement(edge, c);
    for (const Vec3& v : c) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_NEAR(std::fabs(c[1].x - c[0].x) + std::fabs(c[1].y - c[0].y), width, 16.0f);
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        e->offset = bad;
        e->length = length;
        map->GetEdgeAssetPlacement(edge, c);
        e->offset = offset;
        e->length = bad;
        map->GetEdgeAssetPlacement(edge, c);
    }
    e->offset = offset, e->length = length;
    map->GetEdgeAssetPlacement(edge, c);
    EXPECT_FLOAT_EQ(std::fabs(c[1].x - c[0].x) + std::fabs(c[1].y - c[0].y), width);
}

// An edge model its door keeps hidden asks for the door leaf; the device view then shows every
// model of the door as the door (tag kind 3 with the door record). With every part shown nothing is asked.
TEST_F(EdgeModels, HiddenEdgeModelsTagTheDoorsModelsWithTheDoorRecord) {
    static std::vector<std::pair<uint32_t, const void*>> tags;
    const QenDeviceTagHooks saved = g_QenDeviceTagHooks;
    g_QenDeviceTagHooks = {};
    g_QenDeviceTagHooks.setRegionTag = [](uint32_t h, const void* record) { tags.emplace_back(h, record); };
    ZWDoor* d = map->GetEdgeDesc(map->GetEdge(edge));
    ASSERT_TRUE(d);
    for (uint32_t mask : {0x7u, 0x5u}) {
        tags.clear();
        d->words11[0] = mask;
        map->CreateEdgeAssetModels(edge, 0);
        if (mask == 0x7u) {
            EXPECT_TRUE(tags.empty());
            continue;
        }
        const uint32_t first = uint32_t(map->GetRegion(0)->items.At(d->firstRegionItem)->value);
        ASSERT_EQ(tags.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(tags[size_t(k)].first, uint32_t(map->GetRegion(0)->items.At(d->firstRegionItem + k)->value));
            EXPECT_EQ(tags[size_t(k)].second, d);
        }
        EXPECT_EQ(tags[0].first, first);
    }
    g_QenDeviceTagHooks = saved;
}

TEST_F(EdgeModels, FailedCloneRaisesTheAbortFlagAndKeepsTheModelsMade) {
    g_failAfter = 1;
    const int before = map->GetRegion(0)->items.Count();
    map->CreateEdgeAssetModels(edge, 0);
    EXPECT_EQ(g_ZWRegionModelAbort, 1);
    EXPECT_EQ(map->GetRegion(0)->items.Count(), before + 1);
}

TEST_F(EdgeModels, PlaceholderDoorAssetFallsBackToTheDefaultGroupsFirstAsset) {
    ZWSetName(door->name, sizeof door->name, "<None>");
    ZWAsset* first = map->GetAssetGroup(0)->GetAsset(0);
    ZWAssetPart firstPart = {};
    firstPart.words[0] = 7;
    first->parts[0] = &firstPart;
    map->CreateEdgeAssetModels(edge, 0);
    EXPECT_EQ(map->GetEdge(edge)->modelInstance, 701u);
    first->parts[0] = nullptr;
}

TEST(ObjectRefs, PlacementByKind) {
    ZWObjectRef ref = {0, 6, {1, 2, 3, 0}, {4, 5, 6, 0}};
    Vec4 a = {9, 9, 9, 9}, b = {8, 8, 8, 8};
    EXPECT_EQ(ZWObjectRefGetPlacement(ref, a, b, 1), 2);
    EXPECT_EQ(a.x, 9.0f);
    EXPECT_EQ(b.x, 8.0f);
    ref.handle = 5;
    ref.kindWord = 0x21;  // kind 1: the cached vectors
    EXPECT_EQ(ZWObjectRefGetPlacement(ref, a, b, 1), 1);
    EXPECT_EQ(a.y, 2.0f);
    EXPECT_EQ(b.z, 6.0f);
    ref.kindWord = 3;
    EXPECT_EQ(ZWObjectRefGetPlacement(ref, a, b, 0), 0);
}

TEST(SmallMapOperations, ExtentsItemsAndSignText) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    Vec4 none = ZWMap::GetAssetExtents(nullptr);
    EXPECT_EQ(none.x, 150.0f);
    EXPECT_EQ(none.z, 200.0f);
    EXPECT_EQ(map->AddRegionItem(-5, 1), -1);
    int i = map->AddRegionItem(-1, 42);
    ASSERT_GE(i, 0);
    EXPECT_EQ(map->GetRegion(-1)->items.At(i)->flags, 0x8008003u);
    EXPECT_EQ(map->FindSignTextEntry(), -1);
    ZWName32 n = {};
    ZWSetName(n.name, sizeof n.name, "SignText");
    map->m_nameList.PushBack(n);
    map->m_nameList.PushBack(n);
    EXPECT_EQ(map->FindSignTextEntry(), 1);
    map->m_nameList.Clear();
}

}  // namespace
