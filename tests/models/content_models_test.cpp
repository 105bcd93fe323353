#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "app/core/file_layer.h"
#include "models/content_models.h"
#include "models/files/model_loading.h"
#include "platform/gfx/gfx_format.h"
#include "render/deferred_objects.h"
#include "render/texture_table.h"
#include "tests/models/model_fixture.h"
#include "tests/support/temp_folder.h"
#include "tools/qentara-model/model_shapes.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

// The world box of an instance's model as it is drawn: its model box's corners through the instance's matrix.
void DrawnBox(ModelInstanceRecord* r, Vec3& lo, Vec3& hi) {
    Matrix4 m;
    ComputeModelInstanceMatrix(r, &m);
    lo = MakeVec3(1e30f, 1e30f, 1e30f), hi = MakeVec3(-1e30f, -1e30f, -1e30f);
    for (int k = 0; k < 8; ++k) {
        const float p[3] = {(k & 1) ? r->boxMax[0] : r->boxMin[0], (k & 2) ? r->boxMax[1] : r->boxMin[1],
                            (k & 4) ? r->boxMax[2] : r->boxMin[2]};
        float w[3];
        for (int j = 0; j < 3; ++j) w[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
        lo = MakeVec3(std::fmin(lo.x, w[0]), std::fmin(lo.y, w[1]), std::fmin(lo.z, w[2]));
        hi = MakeVec3(std::fmax(hi.x, w[0]), std::fmax(hi.y, w[1]), std::fmax(hi.z, w[2]));
    }
}

class ContentModels : public ModelTableTest {
protected:
    void SetUp() override {
        capacity = kModelInstanceGameCapacity;
        ModelTableTest::SetUp();
        ASSERT_TRUE(WriteDemoModels(folder.Path()));
        SetDataRoot(folder.Path().c_str());
        UnmountPacks();
        g_ModelCentimetreSwitch = 0;
    }
    void TearDown() override {
        g_ModelCentimetreSwitch = 1;
        ModelTableTest::TearDown();
        // The textures the act's models loaded go, with their queued device work, before another test's device
        // would make them.
        KLTextureManager::ResetTable();
        FlushDeferredQueues(0, kVLNoBudget);
    }
    TempFolder folder{"qentara_content_models"};
};

TEST_F(ContentModels, DemoActItemsBecomeInstancesWhereTheMapPutsThem) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectArea(0);
    ASSERT_GT(map->GetContentCount(), 0);
    int made = CreateContentModels(*map);
    // Every item but the player's device records (2441 to 2445), which have no asset and so no model (her pistol,
    // 2440, has its own "LP5" since it is the item her hand holds).
    EXPECT_EQ(made, map->GetContentCount() - 5);
    int assetless = 0;
    std::set<ModelInstanceHandle> sources;
    for (int i = 0; i < map->GetContentCount(); ++i) {
        ZWContent* c = map->GetContent(i);
        if (c->assetRef == -1) {
            ++assetless;
            EXPECT_TRUE(c->uid >= 2440u && c->uid <= 2445u) << c->uid;
            EXPECT_EQ(c->modelInstance, 0u);
            continue;
        }
        ModelInstanceRecord* r = GetModelInstance(ModelInstanceHandle(c->modelInstance));
        ASSERT_NE(r, nullptr) << i;
        ASSERT_TRUE(GetModelFlags(r) & kModelFlagCloneOf) << i;
        sources.insert(r->cloneSource);
        // The crate's texture is found beside the model (the walking figure wears it too).
        EXPECT_GT(r->modelParts[0].textures[kPartTexDiffuse], 0) << i;
        const ZWAsset* asset = map->GetAssetOfKind(5, c->assetRef);
        SCOPED_TRACE(asset->name);
        // Drawn with its model's middle on the item's place, the model's up (Y) along the item's up.
        Vec3 lo, hi;
        DrawnBox(r, lo, hi);
        EXPECT_NEAR((lo.x + hi.x) * 0.5f, c->position.x, 1e-3f);
        EXPECT_NEAR((lo.y + hi.y) * 0.5f, c->position.y, 1e-3f);
        EXPECT_NEAR((lo.z + hi.z) * 0.5f, c->position.z, 1e-3f);
        Vec4 centre;
        GetModelInstanceCentre(centre, ModelInstanceHandle(c->modelInstance), 1);
        EXPECT_NEAR(centre.x, c->position.x, 1e-3f);
        EXPECT_NEAR(centre.y, c->position.y, 1e-3f);
        EXPECT_NEAR(centre.z, c->position.z, 1e-3f);
        Matrix4 m;
        ComputeModelInstanceMatrix(r, &m);
        EXPECT_FLOAT_EQ(m.m[1][0], c->orientationB.x);
        EXPECT_FLOAT_EQ(m.m[1][1], c->orientationB.y);
        EXPECT_FLOAT_EQ(m.m[1][2], c->orientationB.z);
        EXPECT_FLOAT_EQ(m.m[0][0], c->orientationA.x);
        // The climbing hall's ladder and low wall and room 2's stack of cargo stand with their third axis up, their
        // second into the gallery's face or across it, as the grab points read a content box: the model's Z is
        // their height.
        const bool lowWall = std::strcmp(asset->name, "low_wall") == 0;
        const bool cargo = std::strcmp(asset->name, "cargo_stack") == 0;
        // The cypher annex's flight stands so too: it rises 90 towards -z over its run along x.
        const bool stair = std::strcmp(asset->name, "demo_stair") == 0;
        const bool hall = std::strcmp(asset->name, "object-ladder_demo") == 0 || lowWall || cargo || stair;
        if (hall) {
            EXPECT_FLOAT_EQ(r->boxMax[2] - r->boxMin[2], lowWall ? 100.0f : cargo ? 150.0f : stair ? 90.0f : 250.0f);
            EXPECT_EQ(c->orientationB.z, 0.0f);
            continue;
        }
        // The crate and the floating crate are 60 units on each side, the figure 180 tall, the steel ball 40 across,
        // the passage's floating boom 40, the sign, the moving and the loose crate 50, the security camera 16, all
        // standing on their base.
        const float height = std::strcmp(asset->name, "figure_box") == 0   ? 180.0f
                             : std::strcmp(asset->name, "crate") == 0 ||
                                       std::strcmp(asset->name, "float_crate") == 0
                                   ? 60.0f
                             : std::strcmp(asset->name, "steel_ball") == 0 ||
                                       std::strcmp(asset->name, "float_boom") == 0 ||
                                       std::strcmp(asset->name, "barrel") == 0  // the barrel lies on its side
                                   ? 40.0f
                             : std::strcmp(asset->name, "security_cam") == 0 ||
                                       std::strcmp(asset->name, "key_card") == 0 ||
                                       std::strcmp(asset->name, "captain_keycard") == 0 ||
                                       std::strcmp(asset->name, "breath_mask") == 0 ||
                                       std::strcmp(asset->name, "cypher") == 0 ||
                                       std::strcmp(asset->name, "ammo_box") == 0  // the camera's box model
                                   ? 16.0f
                             : std::strcmp(asset->name, "LP5") == 0 ? 11.0f  // her pistol: slide over grip
                             : std::strcmp(asset->name, "ZEPT") == 0 ? 10.86f  // her device: grip, body, screen
                                                                            : 50.0f;
        EXPECT_FLOAT_EQ(r->boxMax[1] - r->boxMin[1], height);
        // The model's up is the item's up, (0, 0, -1) in the act: the drawn height is along z.
        EXPECT_EQ(c->orientationB.z, -1.0f);
        EXPECT_NEAR(hi.z - lo.z, height, 1e-3f);
    }
    // One file read per model (the crate, the figure, the sign, the moving, the floating and the loose crate, the
    // steel ball, the security camera, the climbing hall's ladder, low wall and barrel, room 2's stack of cargo, the
    // passage's boom, her pistol, her device, the annex's flight) into
    // the level's own hidden source of it, of which every item's model is a clone (no item's model is another's
    // source: a clone dies with its source).
    EXPECT_EQ(sources.size(), 16u);
    for (ModelInstanceHandle s : sources) {
        const ModelInstanceRecord* r = GetModelInstance(s);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(GetModelFlags(r) & (kModelFlagCloneOf | kModelFlagHidden), kModelFlagHidden);
    }
    EXPECT_EQ(assetless, 5);
    // The act's props stand on their floors (the drawn box's lowest point, up being -z, at the floor's height):
    // room 1's crates, figure (at its walk's start, 10 above it) and ball, the upper deck's crate, room 2's crate,
    // cards and stack, the hall's ladder, the gallery's low wall.
    struct OnFloor {
        uint32_t uid;
        float floor;
    };
    const OnFloor standing[] = {{2001, 0},    {2002, 0},    {2003, -300}, {2004, -10},
                                {2008, 0},    {2012, 0},    {2013, 0},    {kDemoCaptainsKeycardUid, 0},
                                {kDemoCargoStackUid, 0},    {2020, 0},    {2030, -250}};
    for (const OnFloor& f : standing) {
        const ZWContent* c = map->GetContent(map->FindIndexByUid(kUidContent, f.uid));
        ASSERT_NE(c, nullptr) << f.uid;
        Vec3 lo, hi;
        DrawnBox(GetModelInstance(ModelInstanceHandle(c->modelInstance)), lo, hi);
        EXPECT_NEAR(hi.z, f.floor, 1e-3f) << f.uid;
    }
    // Room 2's stack stands between the soldiers: the guard's post (700, 320) lies clear of it.
    {
        const ZWContent* c = map->GetContent(map->FindIndexByUid(kUidContent, kDemoCargoStackUid));
        Vec3 lo, hi;
        DrawnBox(GetModelInstance(ModelInstanceHandle(c->modelInstance)), lo, hi);
        EXPECT_NEAR(lo.y, 165.0f, 1e-3f);
        EXPECT_NEAR(hi.y, 269.0f, 1e-3f);
        EXPECT_LT(hi.y + 40.0f, 320.0f) << "a soldier's reach short of the guard's post";
    }
    EXPECT_EQ(ReleaseContentModels(*map), made);
    EXPECT_EQ(LiveModelInstanceCount(), 0);
    map->ClearContents();
}

// Room 3's floating crate and the climbing hall's crate share a model. Room 3's region going out of memory deletes
// its crate's model; the hall's crate keeps its own, and the asset's model, which room 3's next build clones for its
// crate, is still there to clone.
TEST_F(ContentModels, AnItemsModelOutlivesAnotherItemsOfTheSameAsset) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectArea(0);
    CreateContentModels(*map);
    ZWContent* room3 = map->GetContent(map->FindIndexByUid(kUidContent, 2009));
    ZWContent* hall = map->GetContent(map->FindIndexByUid(kUidContent, kDemoHallCrateUid));
    ASSERT_TRUE(room3 && hall);
    ASSERT_EQ(room3->assetRef, hall->assetRef);
    const ModelInstanceHandle hallModel = ModelInstanceHandle(hall->modelInstance);
    ASSERT_EQ(IsModelInstanceAlive(hallModel), 1);
    ASSERT_EQ(DeleteModelInstance(ModelInstanceHandle(room3->modelInstance)), 1);
    room3->modelInstance = 0;
    EXPECT_EQ(IsModelInstanceAlive(hallModel), 1) << "the hall's crate lost its model with room 3's";
    const ModelInstanceHandle source = FindAssetModel(*map, map->GetAssetOfKind(5, room3->assetRef));
    ASSERT_EQ(IsModelInstanceAlive(source), 1);
    EXPECT_NE(source, hallModel);
    EXPECT_NE(CreateContentModel(*map, map->FindIndexByUid(kUidContent, 2009)), 0);
    ReleaseContentModels(*map);
    EXPECT_EQ(LiveModelInstanceCount(), 0);
    // A table made anew without the release (a game's end that skipped it): the handles the level kept may name new
    // instances now, which are no sources of its.
    CreateContentModels(*map);
    FreeModelInstanceTable();
    ASSERT_EQ(InitModelInstanceTable(capacity), 1);
    for (int i = 0; i < 64; ++i) ASSERT_GT(MakeInstance(), 0);
    for (int i = 0; i < map->GetContentCount(); ++i) map->GetContent(i)->modelInstance = 0;
    const ModelInstanceHandle made = CreateContentModel(*map, map->FindIndexByUid(kUidContent, 2009));
    ASSERT_NE(made, 0);
    const ModelInstanceRecord* fresh = GetModelInstance(GetModelInstance(made)->cloneSource);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->modelKey, GetModelInstance(made)->modelKey) << "a new instance taken for the crate's source";
    EXPECT_EQ(ReleaseContentModels(*map), 1);
    EXPECT_EQ(LiveModelInstanceCount(), 64) << "only the level's own instances go";
    map->ClearContents();
}

// Her device's model as the tool makes it and the act places it: nine parts, the screen (part 7, its own texture)
// a pane on top whose box holds both of the screen points the view effect takes as its corners, and no other
// part reaching above it.
TEST_F(ContentModels, TheDevicesScreenIsItsPartSevenUnderItsCornerPoints) {
    const ModelFileData d = MakeDeviceModel();
    ASSERT_EQ(d.parts.size(), 9u);
    const auto partBox = [&](size_t part, float lo[3], float hi[3]) {
        const uint32_t end = part + 1 < d.parts.size() ? d.parts[part + 1].firstIndex : uint32_t(d.indices.size());
        for (int j = 0; j < 3; ++j) lo[j] = 1e30f, hi[j] = -1e30f;
        for (uint32_t i = d.parts[part].firstIndex; i < end; ++i)
            for (int j = 0; j < 3; ++j) {
                lo[j] = std::fmin(lo[j], d.vertices[d.indices[i]].position[j]);
                hi[j] = std::fmax(hi[j], d.vertices[d.indices[i]].position[j]);
            }
    };
    float lo[3], hi[3];
    partBox(size_t(kDeviceScreenPart), lo, hi);
    EXPECT_EQ(d.parts[size_t(kDeviceScreenPart)].diffuse, "zept_screen");
    // The screen's faces look along y (their four corners share the two heights of the pane).
    EXPECT_NEAR(hi[1] - lo[1], 0.46f, 1e-4f);
    const float corners[2][3] = {{19.392f, 7.856f, -1.03f}, {2.026f, 7.637f, -2.478f}};
    for (const auto& c : corners)
        for (int j = 0; j < 3; ++j) {
            EXPECT_GE(c[j], lo[j] - 1e-3f) << j;
            EXPECT_LE(c[j], hi[j] + 1e-3f) << j;
        }
    for (size_t part = 0; part < d.parts.size(); ++part) {
        if (part == size_t(kDeviceScreenPart)) continue;
        EXPECT_EQ(d.parts[part].diffuse, "zept_shell") << part;
        float plo[3], phi[3];
        partBox(part, plo, phi);
        EXPECT_LE(phi[1], hi[1] + 1e-4f) << part;
    }
    // The act's record of it has its model with the screen's texture on part 7, not the shell's.
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectArea(0);
    CreateContentModels(*map);
    const ZWContent* device = map->GetContent(map->FindIndexByUid(kUidContent, kDemoDeviceUid));
    ASSERT_NE(device, nullptr);
    // Added after every record that was there before it, so that none of theirs moves; only the cypher annex's cypher
    // and flight (added after it, for the same reason) follow it.
    ASSERT_EQ(device, map->GetContent(map->GetContentCount() - 3)) << "no earlier record moves";
    ASSERT_EQ(map->GetContent(map->GetContentCount() - 2)->uid, kDemoCypherUid);
    ASSERT_EQ(map->GetContent(map->GetContentCount() - 1)->uid, kDemoAnnexStairUid);
    const ModelInstanceRecord* r = GetModelInstance(ModelInstanceHandle(device->modelInstance));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->partCount, 9);
    EXPECT_GT(r->modelParts[kDeviceScreenPart].textures[kPartTexDiffuse], 0);
    EXPECT_NE(r->modelParts[kDeviceScreenPart].textures[kPartTexDiffuse], r->modelParts[6].textures[kPartTexDiffuse]);
    ReleaseContentModels(*map);
    map->ClearContents();
}

// The demo act as play sees it (its edges rebuilt, so its door has its six leaf objects): every item that is not a
// door leaf's object has a shown model instance at its own place, and no item's instance stands at another item's
// place. The leaf objects have none of their own; their door's leaf models draw them.
TEST_F(ContentModels, EachItemsModelStandsAtItsOwnPlaceAndNoneAtAnothers) {
    std::unique_ptr<QenMap> map(new QenMap);
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    map->SelectAreaQuiet(0);
    map->RebuildEdges();
    const int made = CreateContentModels(*map);
    int leaves = 0, assetless = 0;
    for (int i = 0; i < map->GetContentCount(); ++i) {
        const ZWContent* c = map->GetContent(i);
        if (c->flags & 0x800u) {
            ++leaves;
            EXPECT_EQ(c->modelInstance, 0u) << "door leaf object " << i;
            continue;
        }
        if (c->assetRef == -1) {  // the player's pistol and device records
            ++assetless;
            EXPECT_EQ(c->modelInstance, 0u) << "item " << c->uid;
            continue;
        }
        EXPECT_EQ(c->flags & 4u, 0u) << "item " << c->uid << " is shown";
        ModelInstanceRecord* r = GetModelInstance(ModelInstanceHandle(c->modelInstance));
        ASSERT_NE(r, nullptr) << "item " << c->uid;
        EXPECT_EQ(GetModelFlags(r) & kModelFlagHidden, 0u) << "item " << c->uid;
        Vec3 lo, hi;
        DrawnBox(r, lo, hi);
        const Vec3 middle = Vec3Scale(Vec3Add(lo, hi), 0.5f);
        for (int j = 0; j < map->GetContentCount(); ++j) {
            const Vec4& p = map->GetContent(j)->position;
            const float dx = middle.x - p.x, dy = middle.y - p.y, dz = middle.z - p.z;
            const bool there = dx * dx + dy * dy + dz * dz < 1.0f;
            if (j == i) EXPECT_TRUE(there) << "item " << c->uid << " at its place";
            else EXPECT_FALSE(there) << "item " << c->uid << "'s model at item " << map->GetContent(j)->uid << "'s place";
        }
    }
    EXPECT_EQ(leaves, 24) << "six leaf objects of each door: rooms 1 and 2's, the captain's store's, the flooded passage's, "
                             "the cypher annex's";
    EXPECT_EQ(assetless, 5);
    EXPECT_EQ(made, map->GetContentCount() - leaves - assetless);
    ReleaseContentModels(*map);
    map->ClearContents();
}

// The crate's paletted texture comes without its chain file: it is loaded with the full mip chain all the same,
// so it does not shimmer when seen from afar.
TEST_F(ContentModels, ContentTexturesGetTheirFullMipChain) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectArea(0);
    ASSERT_GT(CreateContentModels(*map), 0);
    ZWContent* c = map->GetContent(0);
    ModelInstanceRecord* r = GetModelInstance(ModelInstanceHandle(c->modelInstance));
    ASSERT_NE(r, nullptr);
    const KLTextureEntry* e = KLTextureManager::GetEntry(r->modelParts[0].textures[kPartTexDiffuse]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->levels, GfxFullMipCount(e->width, e->height)) << e->width << " x " << e->height;
    EXPECT_GT(e->levels, 1u);
    ReleaseContentModels(*map);
    map->ClearContents();
}

// The post chain's contrast lookups, the vignette normal map and the lens water's four layers load by the names the
// game asks for.
TEST_F(ContentModels, ThePostTexturesLoadByTheGamesNames) {
    struct Case { const char* name; uint32_t width, height; };
    for (const Case& c : {Case{"Textures\\game_contrast", 256, 4}, Case{"Textures\\fear_contrast", 256, 4},
                          Case{"textures\\fear_normal", 64, 64}, Case{"textures\\ScreenWash", 64, 64},
                          Case{"textures\\ScreenSplats", 64, 64}, Case{"textures\\ScreenDrops", 64, 64},
                          Case{"textures\\ScoreRipple", 64, 64}}) {
        SCOPED_TRACE(c.name);
        const int32_t h = KLTextureManager::LoadTexture(c.name, "", 0);
        ASSERT_NE(h, 0);
        const KLTextureEntry* e = KLTextureManager::GetEntry(h);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->width, c.width);
        EXPECT_EQ(e->height, c.height);
        KLTextureManager::ReleaseTexture(h);
    }
    // The identity grade maps each level to itself, the stronger one darkens the lows and lifts the highs.
    const std::vector<uint8_t> identity = MakeContrastTexture(0.0f), strong = MakeContrastTexture(1.0f);
    auto level = [](const std::vector<uint8_t>& t, int i) { return int(t[18 + 4 * i]); };  // blue of entry i
    for (int i : {0, 64, 128, 200, 255}) EXPECT_EQ(level(identity, i), i);
    EXPECT_LT(level(strong, 64), 64);
    EXPECT_GT(level(strong, 200), 200);
}

}  // namespace
