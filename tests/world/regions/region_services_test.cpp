// Built models, constraints, region resources, object descriptions and door leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../map_fixture.h"
#include "app/core/hash.h"
#include "world/regions/region_small_ops.h"
#include "render/shader/instance_lists.h"
#include "world/regions/object_descriptions.h"
#include "world/sections/map_data_store.h"

namespace {

// A model layer of fakes: bounds and parts by handle.
struct FakeModel {
    Vec3 lo, hi;
    std::vector<ZWModelPartState> parts;
    uint32_t userData = 0;
};
std::map<uint32_t, FakeModel> g_models;
std::vector<std::string> g_hooks;

int Bounds(uint32_t h, Vec3& lo, Vec3& hi) {
    auto it = g_models.find(h);
    if (it == g_models.end()) return 0;
    lo = it->second.lo, hi = it->second.hi;
    return 1;
}
int PartCount(uint32_t h) { return g_models.count(h) ? int(g_models[h].parts.size()) : 0; }
int GetPart(uint32_t h, int p, ZWModelPartState& out) {
    out = g_models[h].parts[size_t(p)];
    return 1;
}
void SetPart(uint32_t h, int p, const ZWModelPartState& in) { g_models[h].parts[size_t(p)] = in; }
void UserData(uint32_t h, uint32_t w) { g_models[h].userData = w; }
uint32_t AssetModel(const ZWAsset*, int, int) { return 900; }
int Exists(const char* path) { return std::strstr(path, "abc") != nullptr; }

class ServicesTest : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        g_models.clear();
        g_hooks.clear();
        g_ZWModelServices = {};
        g_ZWModelServices.getBounds = Bounds;
        g_ZWModelServices.getPartCount = PartCount;
        g_ZWModelServices.getPart = GetPart;
        g_ZWModelServices.setPart = SetPart;
        g_ZWModelServices.setUserData = UserData;
        g_ZWModelServices.assetModel = AssetModel;
        g_ZWModelServices.fileExists = Exists;
    }
    void TearDown() override {
        g_ZWModelServices = {};
        MapFixture::TearDown();
    }
    int OneRegion() {
        int rect = AddRect(0, 0, 100, 100, 0, 100);
        int r = map->AddRegionWithRect(rect);
        map->GetRect(rect)->region = r;
        map->GetRegion(r)->state = 1;
        return r;
    }
};

struct HookMap : ZWMap {
    std::vector<std::string> calls;
    void OnRegionModelAdded(uint32_t owner, uint32_t value, uint32_t, uint32_t itemValue, uint32_t,
                            uint32_t handle) override {
        calls.push_back(std::to_string(owner) + "," + std::to_string(value) + "," + std::to_string(itemValue) + "," +
                        std::to_string(handle));
    }
};

}  // namespace

TEST_F(ServicesTest, BuiltModelsBecomeRegionItemsByKind) {
    std::unique_ptr<HookMap> hm(new HookMap);
    hm->SelectArea(0);
    int rect = hm->AddRect();
    int r = hm->AddRegionWithRect(rect);
    hm->GetRegion(r)->lightingWord = 0x55;
    ZWBuildResult b = {};
    b.handle = 40;
    hm->m_services.buildingRegion = -1;
    hm->RegisterBuiltModel(b);  // no region being built
    EXPECT_EQ(hm->GetRegion(r)->items.Count(), 0);
    hm->m_services.buildingRegion = r;
    b.handle = int32_t(kZWInvalidModelMarker);
    hm->RegisterBuiltModel(b);
    EXPECT_EQ(hm->GetRegion(r)->items.Count(), 0);
    // value: the job's tag, for the models of edges and rectangles the uid their item keeps.
    struct Case {
        uint32_t kind, value, owner, selector;
        uint32_t itemKind, itemUser, ownerUid;
        bool hook;
    } cases[] = {
        {0, 0xA0005, 0, 0, 10, 5, 0, false}, {0, 0x30007, 0, 0, 7, 7, 0, true},   {2, 501, 9, 0, 1, 9, 501, true},
        {4, 502, 8, 0, 2, 8, 502, true},     {5, 503, 0, 1, 4, 3, 503, true},     {6, 504, 0, 0, 5, 3, 504, true},
        {7, 505, 0, 0, 8, 0xFFFFFFFFu, 505, false},
    };
    int32_t handle = 100;
    for (const Case& c : cases) {
        b = {};
        b.handle = ++handle, b.kind = c.kind, b.value = c.value, b.owner = c.owner, b.selector = c.selector;
        b.selectorValue = 3;
        size_t calls = hm->calls.size();
        hm->RegisterBuiltModel(b);
        const ZWRegionItem* item = hm->GetRegion(r)->items.At(hm->GetRegion(r)->items.Count() - 1);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->value, handle);
        EXPECT_EQ(item->flags, c.itemKind | 0x8008000u) << "kind " << c.kind;
        EXPECT_EQ(item->user, c.itemUser) << "kind " << c.kind;
        EXPECT_EQ(item->userWords[kZWRegionItemOwnerUidWord], c.ownerUid) << "kind " << c.kind;
        EXPECT_EQ(hm->calls.size(), calls + (c.hook ? 1 : 0)) << "kind " << c.kind;
        EXPECT_EQ(g_models[uint32_t(handle)].userData, 0x55u);
    }
    int before = hm->GetRegion(r)->items.Count();
    b = {};
    b.handle = 300, b.kind = 12;
    hm->RegisterBuiltModel(b);  // kind 12 refused
    EXPECT_EQ(hm->GetRegion(r)->items.Count(), before);
    hm->ClearContents();
}

TEST_F(ServicesTest, CollisionPiecesGoToTheRegionsBlock) {
    int r = OneRegion();
    map->m_services.buildingRegion = r;
    Vec3 points[3] = {MakeVec3(0, 0, 0), MakeVec3(10, 0, 5), MakeVec3(0, 20, 0)};
    uint32_t indices[3] = {0, 1, 2};
    uint32_t block[2] = {77, 0};
    ZWBuildResult b = {};
    b.collision = 1, b.kind = 0, b.points = points, b.pointCount = 3, b.indices = indices, b.indexCount = 3;
    b.descriptionBlock = block;
    map->RegisterBuiltModel(b);
    ZWRegion* region = map->GetRegion(r);
    ASSERT_EQ(region->collisionDescs.Count(), 1);
    const ZWCollisionDesc& d = *region->collisionDescs.At(0);
    EXPECT_EQ(d.kindCode, 6u);
    EXPECT_EQ(d.owner, 77u);
    EXPECT_EQ(d.type, 6);
    EXPECT_EQ(d.pointCount, 3);
    EXPECT_EQ(d.box[4], 20.0f);
    EXPECT_EQ(d.fixed[2], 0.1f);
    // A NaN point drops the piece; state 2 and a kind above 9 register nothing.
    points[1].y = NAN;
    map->RegisterBuiltModel(b);
    b.state = 2;
    map->RegisterBuiltModel(b);
    b.state = 0, b.kind = 10;
    map->RegisterBuiltModel(b);
    b.kind = 8, b.value = 5, b.pointCount = -1;
    map->RegisterBuiltModel(b);  // inconsistent lists refused
    EXPECT_EQ(region->collisionDescs.Count(), 1);
    EXPECT_EQ(region->collisionPoints.Count(), 3);
    b.pointCount = 0, b.indexCount = 0;
    map->RegisterBuiltModel(b);  // kind 8 without an owner object: no points
    ASSERT_EQ(region->collisionDescs.Count(), 2);
    EXPECT_EQ(region->collisionDescs.At(1)->owner, 5u);
}

namespace {
ZWConstraint* AddConstraint(ZWMap& map, uint32_t uid, uint32_t kind, const uint32_t links[6], Vec4 position = {}) {
    int a = map.GetCurrentArea();
    map.m_constraints.count[a]++;
    map.m_constraints.GrowToCount(a, 16);
    ZWConstraint* c = map.m_constraints.At(a, map.m_constraints.count[a] - 1);
    *c = {};
    c->uid = uid, c->kind = kind;
    c->position = position;
    if (links) std::memcpy(reinterpret_cast<uint8_t*>(c) + 12, links, 24);
    UidTableAdd(kUidConstraint, uid, map.m_constraints.count[a] - 1);
    return c;
}
}  // namespace

TEST_F(ServicesTest, ConstraintsFetchPlacementsAndGatherGroups) {
    int a = map->GetCurrentArea();
    map->m_lights.count[a] = 1;
    map->m_lights.GrowToCount(a, 16);
    ZWLight* light = map->m_lights.At(a, 0);
    *light = {};
    light->uid = 61, light->position = {1, 2, 3, 0};
    UidTableAdd(kUidLight, 61, 0);
    const uint32_t links[6] = {61, 62, 0xFFFFFFFFu, kUidLight, kUidContent, 0};
    ZWConstraint* c = AddConstraint(*map, 71, 4, links);
    ZWConstraintPlacements p;
    map->FetchLinkedPlacements(*c, p);
    EXPECT_EQ(p.position[0].z, 3.0f);
    EXPECT_EQ(p.position[1].x, 0.0f);
    EXPECT_EQ(p.words[1][0], 1.0f);
    EXPECT_EQ(p.words[1][1], 0.0f);
    EXPECT_EQ(p.resolved, 1u);

    // A-B-C chained through shared uids; D shares a kind-32 link with C but is of kind 4. No
    // rectangle holds their positions: they are listed by the map-wide region.
    map->ClearContents();
    map->SelectAreaQuiet(0);
    int r = -1;
    const uint32_t la[6] = {500, 0, 0, 5, 0, 0}, lb[6] = {500, 501, 0, 5, 5, 0}, lc[6] = {501, 502, 0, 5, 32, 0},
                   ld[6] = {502, 0, 0, 32, 0, 0};
    AddConstraint(*map, 1, 4, la, {10, 10, 10, 0});
    AddConstraint(*map, 2, 5, lb, {20, 10, 10, 0});
    AddConstraint(*map, 3, 10, lc, {30, 10, 10, 0});
    AddConstraint(*map, 4, 4, ld, {40, 10, 10, 0});
    map->ResolveLinks();
    ASSERT_EQ(map->GetRegion(r)->constraints.Count(), 4);
    KLTArrayOf<int32_t> list = {};
    EXPECT_EQ(map->CollectConstraintGroup(0, list, 0, r), 3);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(*list.At(0), 0);
    // Offsets from the constraint to each linked one; its own link is zero.
    KLTArrayOf<Vec4> offsets = {};
    map->RebuildConstraintLinks(map->m_constraints.At(0, 0), list, offsets);
    ASSERT_EQ(offsets.Count(), list.Count());
    EXPECT_EQ(offsets.At(0)->x, 0.0f);
    EXPECT_EQ(offsets.At(0)->w, 0.0f);
    map->m_constraints.At(0, 0)->kind = 7;
    map->RebuildConstraintLinks(map->m_constraints.At(0, 0), list, offsets);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(offsets.Count(), 0);
    list.Free();
    offsets.Free();
}

TEST(LightmapName, FormatsTheLargestRectangleAndTheNumber) {
    char name[64];
    ASSERT_TRUE(ZWMap::MakeLightmapName(0x1A2B, 5, name, sizeof name));
    EXPECT_STREQ(name, "lightmaps\\lightmap_00001a2b_005");
    EXPECT_FALSE(ZWMap::MakeLightmapName(0x1A2B, 5, name, 10));
    EXPECT_EQ(name[0], 0);
}

TEST_F(ServicesTest, RegionResourcesAreBuiltOnceWithVariantsAndLightmaps) {
    int r = OneRegion();
    ZWAssetGroup& g = map->m_assetGroups[2];
    for (int i = 0; i < 3; ++i) {
        ZWAsset asset = {};
        asset.kind = 5;
        g.assets.PushBack(asset);
    }
    Vec4 q = {0, 0, 0, 1};
    struct Item {
        uint32_t uid, variant, slot;
    } items[] = {{31, 3, 0}, {32, 0, 1}, {33, 2, 2}, {34, 2, 1}};
    for (const Item& it : items) {
        int c = map->AddContent(q, int32_t(2u << 16 | it.slot), 0, Vec4{50, 50, 50, 0}, q, 0);
        map->GetContent(c)->uid = it.uid;
        map->GetContent(c)->variant = it.variant;
        UidTableAdd(kUidContent, it.uid, c);
    }
    map->ResolveLinks();
    // Item 32's further references (its indexed values, -1 skipped) and the dirt texture of its first part entry;
    // item 33's second part entry names no texture of its own.
    ZWContent* c32 = map->GetContent(map->FindIndexByUid(kUidContent, 32));
    c32->SetIndexedValue(1, int32_t(3u << 16 | 4u));
    const uint32_t partEntries[4] = {700, 0, 701, 0};
    std::memcpy(c32->parts.AddZeroed(2, 8), partEntries, sizeof partEntries);
    for (uint32_t uid : {700u, 701u}) {
        ZWDirtSetting* d = map->m_dirtSettings.PushBack();
        *d = {};
        d->words[0] = uid;
        d->words[1] = uid == 700 ? 3u << 16 | 9u : 3u << 16 | 10u;
        UidTableAdd(kUidDirtSettings, uid, map->m_dirtSettings.Count() - 1);
    }
    // Lightmap 4 for two items.
    for (uint32_t uid : {32u, 33u}) {
        ZWAreaTrailerRecord entry = {};
        entry.words[0] = uid, entry.words[1] = 4;
        map->m_trailerRecords[map->GetCurrentArea()].PushBack(entry);
    }
    map->GetRegion(r)->variant = 2;
    ASSERT_EQ(map->BuildRegionResources(r), 1);
    ZWRegion* region = map->GetRegion(r);
    ASSERT_EQ(region->resourceIds.Count(), 4);  // the variant-3 item adds nothing
    EXPECT_EQ(*region->resourceIds.At(0), 2u << 16 | 1u);
    EXPECT_EQ(*region->resourceIds.At(1), 3u << 16 | 4u);
    EXPECT_EQ(*region->resourceIds.At(2), 3u << 16 | 9u);
    EXPECT_EQ(*region->resourceIds.At(3), 2u << 16 | 2u);
    ASSERT_EQ(region->lightmapNumbers.Count(), 1);
    ASSERT_EQ(region->lightmapNameHashes.Count(), 1);
    char name[64];
    ZWMap::MakeLightmapName(map->FindLargestAreaRect(r), 5, name, sizeof name);
    EXPECT_EQ(*region->lightmapNameHashes.At(0), HashFileName(name));
    EXPECT_EQ(map->BuildRegionResources(r), 0);
    EXPECT_EQ(region->resourceIds.Count(), 4);
}

// A content item's lightmap comes from the area's lightmap index: the page names the texture (page 0 is "_001"),
// and the entry's six values go to the instance's region lighting as they stand; its texture overrides go to their
// parts.
static std::string g_lightmapAsked;
static float g_lightingValues[6];
static uint32_t g_litHandle, g_litTexture;
static std::vector<std::pair<int, uint32_t>> g_partTextures;

TEST_F(ServicesTest, ContentTakesItsLightmapAndTextureOverridesFromItsRecords) {
    g_partTextures.clear();  // a repeated run starts with none
    int r = OneRegion();
    ZWAsset asset = {};
    asset.kind = 5;
    map->m_assetGroups[2].assets.PushBack(asset);
    Vec4 q = {0, 0, 0, 1};
    int c = map->AddContent(q, int32_t(2u << 16), 0, Vec4{50, 50, 50, 0}, q, 0);
    map->GetContent(c)->uid = 32;
    UidTableAdd(kUidContent, 32, c);
    // Model part 1 overrides its texture with entry 0 of group 2's textures; part 0 keeps its own.
    const uint32_t overrides[4] = {0xFFFFFFFFu, 0, 2u << 16, 0};
    std::memcpy(map->GetContent(c)->parts.AddZeroed(2, 8), overrides, sizeof overrides);
    ZWTextureEntry texture;
    std::strcpy(texture.path, "textures\\crate.dds");
    ZWGetMapDataStore(*map)->textures[2].push_back(texture);
    map->ResolveLinks();
    ZWAreaTrailerRecord entry = {};
    const float values[6] = {0.25f, 0.5f, 0.125f, 0.0625f, 3.0f, 4.0f};
    entry.words[0] = 32, entry.words[1] = 0;
    std::memcpy(entry.words + 2, values, sizeof values);
    map->m_trailerRecords[map->GetCurrentArea()].PushBack(entry);
    g_ZWRegionModelOps = {};
    g_ZWRegionModelOps.clone = [](uint32_t) { return 500u; };
    g_ZWRegionModelOps.findLoadedTexture = [](const char* name) {
        g_lightmapAsked = name;
        return 77u;
    };
    g_ZWRegionModelOps.setRegionLighting = [](uint32_t handle, uint32_t texture, const float v[6]) {
        g_litHandle = handle, g_litTexture = texture;
        std::memcpy(g_lightingValues, v, sizeof g_lightingValues);
    };
    g_ZWRegionModelOps.setPartTexture = [](uint32_t, int part, uint32_t texture) {
        g_partTextures.push_back({part, texture});
    };
    map->BuildRegionContent(r, 0);
    g_ZWRegionModelOps = {};
    EXPECT_EQ(g_partTextures, (std::vector<std::pair<int, uint32_t>>{{1, uint32_t(map->ResolveAssetRef(2 << 16))}}));
    EXPECT_NE(map->ResolveAssetRef(2 << 16), 0);
    char name[64];
    ASSERT_TRUE(ZWMap::MakeLightmapName(map->FindLargestAreaRect(r), 1, name, sizeof name));
    EXPECT_EQ(g_lightmapAsked, name);
    EXPECT_EQ(g_litHandle, 500u);
    EXPECT_EQ(g_litTexture, 77u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(g_lightingValues[k], values[k]) << k;
}

// A content item whose asset name holds "REFLECT" (in any case) is hidden and listed as its region's reflecting
// instance, once; the other items are not; the region's unloading takes its entries off the list. Each item's copy
// of its asset's model is shown first (a copy takes its source's hidden flag, and the asset's model is kept hidden),
// but for an item flagged hidden.
TEST_F(ServicesTest, ReflectingContentIsHiddenAndListedForItsRegion) {
    ReflectionInstanceList = {};
    int r = OneRegion();
    const char* names[] = {"Crate", "pool_Reflect_plane", "Lamp"};
    Vec4 q = {0, 0, 0, 1};
    int contents[3];
    for (int i = 0; i < 3; ++i) {
        ZWAsset asset = {};
        asset.kind = 5;
        std::strcpy(asset.name, names[i]);
        map->m_assetGroups[2].assets.PushBack(asset);
        const int c = contents[i] =
            map->AddContent(q, int32_t((2u << 16) | uint32_t(i)), 0, Vec4{50.0f + 10.0f * float(i), 50, 50, 0}, q, 0);
        map->GetContent(c)->uid = uint32_t(40 + i);
        UidTableAdd(kUidContent, uint32_t(40 + i), c);
    }
    map->GetContent(contents[2])->flags |= 4u;  // the lamp is hidden
    map->ResolveLinks();
    static uint32_t s_next;
    static std::vector<uint32_t> s_hidden, s_shown;
    s_next = 600;
    s_hidden.clear();
    s_shown.clear();
    g_ZWRegionModelOps = {};
    g_ZWRegionModelOps.clone = [](uint32_t) { return s_next++; };
    g_ZWRegionModelOps.setHidden = [](uint32_t handle, int hidden) { (hidden ? s_hidden : s_shown).push_back(handle); };
    map->BuildRegionContent(r, 0);
    ASSERT_EQ(ReflectionInstanceList.count, 1);
    const uint32_t reflecting = ReflectionInstanceList.entries[0].instanceHandle;
    EXPECT_EQ(ReflectionInstanceList.entries[0].areaKey, uint32_t(r));
    const uint32_t lamp = map->GetContent(contents[2])->modelInstance;
    EXPECT_EQ(s_hidden, (std::vector<uint32_t>{reflecting, lamp}));
    EXPECT_EQ(s_shown, (std::vector<uint32_t>{map->GetContent(contents[0])->modelInstance, reflecting}));
    EXPECT_EQ(map->GetContent(contents[1])->modelInstance, reflecting);
    map->UnloadRegion(r);
    g_ZWRegionModelOps = {};
    EXPECT_EQ(ReflectionInstanceList.count, 0);
}

// The content stage ends in normal mode by binding the region's probe records, a batch build binds none; the
// region's unloading gives the probe back.
TEST_F(ServicesTest, TheContentStageBindsTheRegionsProbeRecords) {
    const int r = OneRegion();
    const int a = map->GetCurrentArea();
    map->m_cameras.count[a] = 1;
    ASSERT_EQ(map->m_cameras.GrowToCount(a, 16), 1);
    ZWCameraRecord* c = map->m_cameras.At(a, 0);
    *c = {};
    c->uid = 0xb1, c->words[0] = 4;
    map->GetRegion(r)->cameras.PushBack(0);
    static int s_made, s_destroyed;
    s_made = s_destroyed = 0;
    g_ZWEnvProbeOps = {};
    g_ZWEnvProbeOps.create = [] { return ++s_made; };
    g_ZWEnvProbeOps.destroy = [](int) { ++s_destroyed; };
    map->BuildRegionContent(r, 1);
    EXPECT_EQ(s_made, 0) << "a batch build binds none";
    map->BuildRegionContent(r, 0);
    EXPECT_EQ(s_made, 1);
    EXPECT_EQ(c->fileWords[kZWProbeSlotWord], 1u);
    map->RemoveNamedCallbacks(kZWLoadEnvMapCallback, nullptr);
    map->UnloadRegion(r);
    EXPECT_EQ(s_destroyed, 1);
    EXPECT_EQ(c->fileWords[kZWProbeSlotWord], 0u);
    g_ZWEnvProbeOps = {};
}

TEST_F(ServicesTest, RegionVariantsAreKeptInTheVariantList) {
    int r = OneRegion();
    map->SetRegionVariant(r, 4);
    EXPECT_EQ(map->GetRegion(r)->variantChanged, 1u);
    ASSERT_EQ(map->m_services.variantList.Count(), 3);
    EXPECT_EQ(*map->m_services.variantList.At(1), 4u);
    const uint32_t pairs[4] = {map->GetRect(0)->uid, 4, 999, 7};
    map->SetRegionVariants(2, pairs);
    EXPECT_EQ(*map->m_services.variantList.At(2), 0u);  // equal value: flag 0
    ASSERT_EQ(map->m_services.variantList.Count(), 6);
    EXPECT_EQ(*map->m_services.variantList.At(5), 1u);
}

TEST(ObjectDescriptions, ShapesMotionsAndMassFromAssetFlags) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    struct Case {
        uint32_t flags;
        float mass;
        int motion, shape;
        float outMass;
    } cases[] = {{0xF, 3.0f, 2, 3, 3.0f}, {0xC, 0.2f, 0, 5, 1.0f}, {0x6, 5.0f, 1, 1, 5.0f}, {0x8, 0.0f, 0, 2, 1.0f}};
    for (const Case& c : cases) {
        ZWAsset asset = {};
        asset.flags = c.flags, asset.mass = c.mass;
        asset.shapeHalf[0] = 0.5f;
        ZWObjectDescription d = {};
        map->SetupObjectFromAsset(&asset, &d);
        EXPECT_EQ(d.motion, c.motion) << c.flags;
        EXPECT_EQ(d.shape, c.shape) << c.flags;
        EXPECT_EQ(d.mass, c.outMass) << c.flags;
        EXPECT_EQ(d.friction, 0.5f);
        if (c.shape == 3 || c.shape == 5) {
            EXPECT_EQ(d.half[0], 0.5f);
        }
    }
}

TEST_F(ServicesTest, ModelShapesTakeTheModelsBoundsInMetres) {
    g_models[900] = {MakeVec3(-100, -50, 0), MakeVec3(100, 50, 300), {}};
    ZWAsset asset = {};
    ZWObjectDescription d = {};
    map->SetupObjectDescription(&asset, d);
    EXPECT_FLOAT_EQ(d.half[0], 1.0f);
    EXPECT_FLOAT_EQ(d.half[2], 1.5f);
    Vec4 q = {0, 0, 0, 1};
    int c = map->AddContent(q, -1, 0, Vec4{1, 2, 3, 0}, q, 0);
    map->GetContent(c)->flags |= 0x20;
    map->ApplyContentToObject(c, d);
    EXPECT_EQ(d.motion, 2);
    EXPECT_EQ(d.ownerKind, 5u);
    EXPECT_EQ(d.placement[1], 2.0f);
}

TEST(DoorLeaves, OpeningsMoveTowardsTheirTargets) {
    ZWEdgeDesc door = {};
    door.leafCount = 2, door.doorParam0 = 4.0f;
    door.targetOpening[0] = 1.0f, door.targetOpening[1] = 1.0f;
    door.heldMask = 2;
    UpdateDoorLeafOpenings(door);
    EXPECT_FLOAT_EQ(door.opening[0], 0.2f);
    EXPECT_EQ(door.opening[1], 0.0f);  // held
    for (int i = 0; i < 4; ++i) UpdateDoorLeafOpenings(door);
    EXPECT_FLOAT_EQ(door.opening[0], 1.0f);
    UpdateDoorLeafOpenings(door);
    EXPECT_EQ(door.opening[0], 1.0f);
    door.flags = 8;  // rule 8 without 0x800: nothing moves
    door.targetOpening[0] = 0.0f;
    UpdateDoorLeafOpenings(door);
    EXPECT_EQ(door.opening[0], 1.0f);
}

TEST_F(ServicesTest, DoorFramesFollowTheStateTable) {
    g_models[5] = {MakeVec3(0, 0, 0), MakeVec3(40, 10, 100), {}};
    g_models[5].parts = {{0, 0, 48, 0, 0, 0, 40}, {0, 0, 2, 0, 0, 0, 1}, {0, 0, 1, 9, 9, 9, 9}};
    SetDoorLeafFrames(2, 5);
    const auto& parts = g_models[5].parts;
    EXPECT_EQ(parts[0].mode, 3);
    EXPECT_EQ(parts[0].low, 0);
    EXPECT_EQ(parts[0].high, 32);
    EXPECT_EQ(parts[0].current, 32);
    EXPECT_EQ(parts[2].mode, 9);  // one frame: untouched
    SetDoorLeafFrames(6, 5);
    EXPECT_EQ(parts[0].mode, 3);
    EXPECT_EQ(parts[0].current, 33);  // reset, then clamped into 33..64
    EXPECT_EQ(parts[1].mode, 1);      // two frames
    EXPECT_EQ(parts[1].low, 0);
    g_models[5].parts[0].frameCount = 20;  // fewer frames than the state's high value
    SetDoorLeafFrames(6, 5);
    EXPECT_EQ(parts[0].mode, 1);
    EXPECT_EQ(parts[0].high, 0);
    // The leaf centre lies beside the edge by the model's half width and depth.
    ZWEdgeDesc door = {};
    door.kind = 2, door.flags = 0x1000;
    door.startCentre = {0, 0, 0, 0}, door.endCentre = {100, 0, 0, 0};
    int32_t handles[6] = {5, 0, 0, 0, 0, 0};
    Vec3 centre;
    GetDoorLeafCentre(door, handles, centre, 0);
    EXPECT_FLOAT_EQ(centre.x, 70.0f);
    EXPECT_FLOAT_EQ(centre.y, 5.0f);
    door.kind = 3;
    GetDoorLeafCentre(door, handles, centre, 0);
    EXPECT_EQ(centre.x, 0.0f);
}

TEST_F(ServicesTest, DynamicEnvironmentPartsGetTheNearestEnvironmentMap) {
    int r = OneRegion();
    int a = map->GetCurrentArea();
    map->m_cameras.count[a] = 3;
    map->m_cameras.GrowToCount(a, 16);
    uint32_t uids[3] = {0xabc, 0xabc1, 0x123};  // the last has no texture
    float xs[3] = {90, 10, 0};
    for (int i = 0; i < 3; ++i) {
        ZWCameraRecord* c = map->m_cameras.At(a, i);
        *c = {};
        c->uid = uids[i], c->words[0] = 4, c->position = {xs[i], 0, 0, 0};
        map->GetRegion(r)->cameras.PushBack(i);
    }
    g_models[8].parts = {{HashFileName("dynamic_env_blur02"), 0, 0, 0, 0, 0, 0},
                         {HashFileName("dynamic_env"), 0x55, 0, 0, 0, 0, 0},
                         {HashFileName("steel"), 0, 0, 0, 0, 0, 0}};
    map->AssignEnvMaps(8, r, MakeVec3(0, 0, 0));
    EXPECT_EQ(g_models[8].parts[0].envMapId, 0xabc1u);
    EXPECT_EQ(g_models[8].parts[1].envMapId, 0x55u);  // already set: kept
    EXPECT_EQ(g_models[8].parts[2].envMapId, 0u);
}
