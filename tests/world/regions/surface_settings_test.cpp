// Surface settings: the blend towards the map's override, the builders of rectangle sides, edges
// and content parts, and the refresh that hands them to a region's model instances.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../map_fixture.h"
#include "world/sections/map_data_store.h"

namespace {

float F(const EnvironmentSettings& s, int i) { return s.Float(i); }
void Put(EnvironmentSettings& s, int i, float v) { std::memcpy(&s.values[i], &v, 4); }
void PutRun(EnvironmentSettings& s, int first, int n, float v) {
    for (int k = 0; k < n; ++k) Put(s, first + k, v);
}

struct Applied {
    uint32_t handle;
    int part;
    EnvironmentSettings settings;
};
std::vector<Applied> s_applied;

class SurfaceSettings : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        saved = g_ZWSurfaceModelOps;
        g_ZWSurfaceModelOps = {};
        g_ZWSurfaceModelOps.apply = [](uint32_t h, int part, const EnvironmentSettings& s) {
            s_applied.push_back({h, part, s});
        };
        s_applied.clear();
    }
    void TearDown() override {
        g_ZWSurfaceModelOps = saved;
        MapFixture::TearDown();
    }

    // The override: texture 9, id 70, kind k, scales 2, groups 3, fades 4, extension 5 (its layer mix
    // 0.8), further fades 0.5, cross-fade mode w with target block 7 and previous block 8.
    void SetOverride(uint32_t kind, int32_t mode, float blend) {
        EnvironmentSettings o;
        InitEnvironmentSettings(o);
        o.values[kEnvTexture] = 9, o.values[kEnvId] = 70, o.values[kEnvKind] = kind;
        PutRun(o, kEnvScales, 4, 2.0f), PutRun(o, kEnvGroups, 24, 3.0f), PutRun(o, kEnvFades, 4, 4.0f);
        PutRun(o, kEnvExtension, 12, 5.0f), Put(o, kEnvLayerMix, 0.8f);
        Put(o, kEnvFurtherFade[0], 0.5f), Put(o, kEnvFurtherFade[1], 0.5f);
        o.values[kEnvMode] = uint32_t(mode);
        PutRun(o, kEnvAmount, 4, 6.0f), PutRun(o, kEnvCurrent, 4, 7.0f), PutRun(o, kEnvPrevious, 4, 8.0f);
        map->SetSurfaceOverride(o);
        map->m_surfaceSettings.blend = blend;
    }
    // A surface record built from dirt record `id`: texture 3, scales 2 x ratio, groups 1, fades
    // 0.6, extension 1 (layer mix 0.2), further fades 1, mode A, blocks 0.
    static EnvironmentSettings Record(uint32_t id, uint32_t kind, float ratio, int32_t mode) {
        EnvironmentSettings r;
        InitEnvironmentSettings(r);
        r.values[kEnvTexture] = 3, r.values[kEnvId] = id, r.values[kEnvKind] = kind;
        PutRun(r, kEnvScales, 4, 2.0f * ratio), PutRun(r, kEnvGroups, 24, 1.0f), PutRun(r, kEnvFades, 4, 0.6f);
        PutRun(r, kEnvExtension, 12, 1.0f), Put(r, kEnvLayerMix, 0.2f);
        Put(r, kEnvFurtherFade[0], 1.0f), Put(r, kEnvFurtherFade[1], 1.0f);
        r.values[kEnvMode] = uint32_t(mode);
        PutRun(r, kEnvAmount, 12, 0.0f);
        return r;
    }

    // A dirt-settings record whose image has u scale su and v scale sv (read from u-from-y).
    void AddDirt(uint32_t uid, float su, float sv, uint32_t kind = 0) {
        ZWDirtSetting d = {};
        d.words[0] = uid;
        EnvironmentSettings image;
        InitEnvironmentSettings(image);
        Put(image, kEnvUFromX, su), Put(image, kEnvUFromY, sv);
        image.values[kEnvKind] = kind;
        image.values[kEnvTextureRef] = 0;
        std::memcpy(&d.words[5], image.values, 89 * 4);
        map->m_dirtSettings.PushBack(d);
        UidTableAdd(kUidDirtSettings, uid, map->m_dirtSettings.Count() - 1);
        if (ZWMapDataStore* store = ZWGetMapDataStore(*map); store && store->textures[0].empty()) {
            store->textures[0].push_back({});
            ZWSetName(store->textures[0][0].path, 256, "textures\\dirt.dds");
        }
    }

    ZWSurfaceModelOps saved;
};

}  // namespace

// The table of blends between a surface's record and the override: matching records blend by the
// override blend, others fade through neutral, and the cross-fade follows the two modes.
TEST_F(SurfaceSettings, BlendTableGivesTheExpectedValues) {
    struct Case {
        const char* what;
        uint32_t recordKind, overrideKind;
        uint32_t id;
        float ratio, blend, fade;
        int32_t A, w;
        // expected: scale 0, group 0, fade 0, extension 0 (44), layer mix, extension 4 (48), further
        // fade 71, kind word, mode, amount, current 0, previous 0
        float scale, group, fade0, ext0, mix, ext4, further;
        uint32_t kind;
        int32_t mode;
        float amount, current, previous;
    } cases[] = {
        {"no override, no fade", 2, 2, 70, 1.1f, 0.0f, 1.0f, 0, 0,
         2.2f, 1, 0.6f, 1, 0.2f, 1, 1, 2, 0, 0, 0, 0},
        {"global fade only", 2, 2, 70, 1.1f, 0.0f, 0.5f, 0, 0,
         2.2f, 1, 0.3f, 1, 0.6f, 1, 0.5f, 2, 0, 0, 0, 0},
        {"equal kinds blend the first four of the extension", 2, 2, 70, 1.1f, 0.5f, 1.0f, 0, 0,
         2.1f, 2, 2.3f, 3, 0.5f, 1, 0.5f, 2, 0, 0, 3.5f, 3.5f},
        {"own kind: only the layer mix moves to 1", 3, 0, 70, 1.0f, 0.5f, 1.0f, 0, 0,
         2, 2, 2.3f, 1, 0.6f, 1, 0.5f, 3, 0, 0, 3.5f, 3.5f},
        {"no kind: takes the override's kind and block", 0, 3, 70, 1.0f, 0.5f, 1.0f, 0, 0,
         2, 2, 2.3f, 5, 0.9f, 5, 0.5f, 3, 0, 0, 3.5f, 3.5f},
        {"scales 1.3 times: not blended", 2, 2, 70, 1.3f, 0.25f, 1.0f, 0, 0,
         2.6f, 1, 0.3f, 1, 0.6f, 1, 0.5f, 2, -1, 1, 7, 8},
        {"incompatible kinds: not blended", 2, 3, 70, 1.0f, 0.25f, 1.0f, 0, 0,
         2, 1, 0.3f, 1, 0.6f, 1, 0.5f, 2, -1, 1, 7, 8},
        {"another record: not blended", 2, 2, 71, 1.0f, 0.25f, 1.0f, 0, 0,
         2, 1, 0.3f, 1, 0.6f, 1, 0.5f, 2, -1, 1, 7, 8},
        {"mode 0 to 1 starts a fade", 2, 2, 70, 1.0f, 0.4f, 1.0f, 0, 1,
         2, 1.8f, 1.96f, 2.6f, 0.44f, 1, 0.6f, 2, -1, 0.4f, 7, 0},
        {"mode 1 to 0 fades out", 2, 2, 70, 1.0f, 0.3f, 1.0f, 1, 0,
         2, 1.6f, 1.62f, 2.2f, 0.38f, 1, 0.7f, 2, -1, 0.7f, 0, 0},
        {"mode 1 to 2 fades in", 2, 2, 70, 1.0f, 0.5f, 1.0f, 1, 2,
         2, 2, 2.3f, 3, 0.5f, 1, 0.5f, 2, 2, 6, 3.5f, 4},
        {"mode 2 to 1 fades the old mode", 2, 2, 70, 1.0f, 0.5f, 1.0f, 2, 1,
         2, 2, 2.3f, 3, 0.5f, 1, 0.5f, 2, 2, 3, 3.5f, 4},
        {"mode 0 to 3, second half", 2, 2, 70, 1.0f, 0.75f, 1.0f, 0, 3,
         2, 2.5f, 3.15f, 4, 0.65f, 1, 0.25f, 2, 3, 6, 7, 7.5f},
        {"mode 0 to 3, first half", 2, 2, 70, 1.0f, 0.25f, 1.0f, 0, 3,
         2, 1.5f, 1.45f, 2, 0.35f, 1, 0.75f, 2, -1, 0.5f, 7, 0},
        {"mode 2 to 3, second half", 2, 2, 70, 1.0f, 0.75f, 1.0f, 2, 3,
         2, 2.5f, 3.15f, 4, 0.65f, 1, 0.25f, 2, 3, 6, 3.5f, 4},
        {"mode 2 to 0, second half", 2, 2, 70, 1.0f, 0.75f, 1.0f, 2, 0,
         2, 2.5f, 3.15f, 4, 0.65f, 1, 0.25f, 2, -1, 0.5f, 0, 0},
        {"mode 2 to 3, first half", 2, 2, 70, 1.0f, 0.25f, 1.0f, 2, 3,
         2, 1.5f, 1.45f, 2, 0.35f, 1, 0.75f, 2, 2, 3, 3.5f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetOverride(c.overrideKind, c.w, c.blend);
        map->m_blend[0] = c.fade;
        EnvironmentSettings r = Record(c.id, c.recordKind, c.ratio, c.A);
        map->BlendSurfaceSettings(r);
        EXPECT_NEAR(F(r, kEnvScales), c.scale, 1e-5f);
        EXPECT_NEAR(F(r, kEnvGroups), c.group, 1e-5f);
        EXPECT_NEAR(F(r, kEnvFades), c.fade0, 1e-5f);
        EXPECT_NEAR(F(r, kEnvExtension), c.ext0, 1e-5f);
        EXPECT_NEAR(F(r, kEnvLayerMix), c.mix, 1e-5f);
        EXPECT_NEAR(F(r, kEnvExtension + 4), c.ext4, 1e-5f);
        EXPECT_NEAR(F(r, kEnvFurtherFade[0]), c.further, 1e-5f);
        EXPECT_EQ(r.values[kEnvKind], c.kind);
        EXPECT_EQ(int32_t(r.values[kEnvMode]), c.mode);
        EXPECT_NEAR(F(r, kEnvAmount), c.amount, 1e-5f);
        EXPECT_NEAR(F(r, kEnvCurrent), c.current, 1e-5f);
        EXPECT_NEAR(F(r, kEnvPrevious), c.previous, 1e-5f);
    }
}

// A record that was never set becomes the override (keeping its own texture transform) and then
// blends: with the full blend it equals the override's values.
TEST_F(SurfaceSettings, UnsetRecordBecomesTheOverride) {
    SetOverride(2, 0, 1.0f);
    EnvironmentSettings r;
    InitEnvironmentSettings(r);
    Put(r, kEnvUFromX, 0.3f), Put(r, kEnvVFromY, 0.4f);
    map->BlendSurfaceSettings(r);
    EXPECT_EQ(r.values[kEnvTexture], 9u);
    EXPECT_EQ(r.values[kEnvKind], 2u);
    EXPECT_FLOAT_EQ(F(r, kEnvUFromX), 0.3f);
    EXPECT_FLOAT_EQ(F(r, kEnvVFromY), 0.4f);
    EXPECT_FLOAT_EQ(F(r, kEnvScales), 2.0f);
    EXPECT_FLOAT_EQ(F(r, kEnvFades), 4.0f);
    EXPECT_FLOAT_EQ(F(r, kEnvLayerMix), 0.8f);
    EXPECT_FLOAT_EQ(F(r, kEnvFurtherFade[0]), 0.0f);
}

// Rectangle sides: u from x and v from y with the side's clip values 5 units inside the box; side 1
// mirrors both axes.
TEST_F(SurfaceSettings, RectangleSidesMapAndClip) {
    AddDirt(501, 0.01f, 0.02f);
    map->m_surfaceSettings.blend = 0.0f;
    const int rect = AddRect(0, 0, 200, 100, 0, 50);
    ZWRect* r = map->GetRect(rect);
    r->dirtRef[0] = r->dirtRef[1] = 501;
    struct Case {
        int side;
        uint32_t flags;
        float u, v, clip[4];
    } cases[] = {
        {0, 0, 0.01f, 0.02f, {kEnvNoClip, kEnvNoClip, kEnvNoClip, kEnvNoClip}},
        {0, 0x10000, 0.01f, 0.02f, {195 * 0.01f, kEnvNoClip, kEnvNoClip, kEnvNoClip}},
        {1, 0xF0000, -0.01f, -0.02f, {195 * -0.01f, 5 * -0.01f, 5 * -0.02f, 95 * -0.02f}},
    };
    for (const Case& c : cases) {
        r->mappingFlags[c.side] = c.flags;
        EnvironmentSettings s;
        map->BuildRectSideSettings(s, rect, c.side, 0);
        EXPECT_FLOAT_EQ(F(s, kEnvUFromX), c.u) << c.side;
        EXPECT_FLOAT_EQ(F(s, kEnvVFromY), c.v);
        EXPECT_FLOAT_EQ(F(s, kEnvUFromY), 0.0f);
        EXPECT_FLOAT_EQ(F(s, kEnvUOffset), 0.0f);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(F(s, kEnvClip + k), c.clip[k]) << c.side << " clip " << k;
        EXPECT_EQ(s.values[kEnvId], 501u);
        EXPECT_NE(s.values[kEnvTexture], 0u);  // the dirt texture resolved
        EXPECT_TRUE(s.values[kEnvKind] & kEnvFixedPhase);
    }
    // Without dirt settings and without an override the defaults come back as they are.
    r->dirtRef[0] = 0;
    EnvironmentSettings s, defaults;
    map->BuildRectSideSettings(s, rect, 0, 0);
    InitEnvironmentSettings(defaults);
    EXPECT_EQ(std::memcmp(&s, &defaults, sizeof s), 0);
}

// Edges: u along the side's axis, v from z, clips from the edge's span and heights; the upper piece
// keeps a fixed phase with the edge index as its offset.
TEST_F(SurfaceSettings, EdgesMapAlongTheirSideAndClipToTheirSpan) {
    AddDirt(502, 0.5f, 0.25f);
    const int rect = AddRect(0, 0, 200, 100, 10, 110);
    const int other = AddRect(200, 0, 300, 100, 0, 150);
    const int e = map->AddEdge(0, rect, 2, 20, 50, 5, 60);
    ZWEdge* edge = map->GetEdge(e);
    edge->neighbourRect = other;
    edge->words4[0] = 502, edge->words4[1] = 0xF0000;
    edge->words4[2] = 502, edge->words4[3] = 0x10000;
    EnvironmentSettings s;
    map->BuildEdgeSettings(s, e, 0, 0);
    // Side 2 runs along y from 20 to 70; its direction swaps start and end and negates u.
    EXPECT_FLOAT_EQ(F(s, kEnvUFromY), -0.5f);
    EXPECT_FLOAT_EQ(F(s, kEnvUFromX), 0.0f);
    EXPECT_FLOAT_EQ(F(s, kEnvVFromZ), 0.25f);
    EXPECT_FLOAT_EQ(F(s, kEnvClip + 0), 70 * -0.5f);
    EXPECT_FLOAT_EQ(F(s, kEnvClip + 1), 20 * -0.5f);
    EXPECT_FLOAT_EQ(F(s, kEnvClip + 2), (10 + 5 + 60) * 0.25f);
    EXPECT_FLOAT_EQ(F(s, kEnvClip + 3), (10 + 5) * 0.25f);
    // The upper piece faces the other way (no swap), clips only u1, and keeps a fixed phase.
    map->BuildEdgeSettings(s, e, 2, 0);
    EXPECT_FLOAT_EQ(F(s, kEnvClip + 0), 20 * 0.5f);
    EXPECT_FLOAT_EQ(F(s, kEnvClip + 1), kEnvNoClip);
    EXPECT_FLOAT_EQ(F(s, kEnvUFromY), 0.0f);
    EXPECT_FLOAT_EQ(F(s, kEnvUOffset), float(e) * 50.0f);
    EXPECT_TRUE(s.values[kEnvKind] & kEnvFixedPhase);
}

// The refresh: every drawn surface of a present region gets its record; a content item with one
// part entry applies it to every part, one with three entries each to its own part; content item 7
// gets a u offset of 350; a region that is not present is left alone.
TEST_F(SurfaceSettings, RefreshAppliesEverySurfaceOfAPresentRegion) {
    AddDirt(503, 0.01f, 0.01f);
    ASSERT_EQ(map->SetRegionCount(1), 1);
    ZWRegion* region = map->GetRegion(0);
    region->flags |= 1u;
    const int rect = AddRect(0, 0, 100, 100, 0, 100);
    map->GetRect(rect)->modelHandle[0] = 11, map->GetRect(rect)->modelHandle[1] = 12;
    map->GetRect(rect)->dirtRef[0] = 503;
    region->rects.PushBack(rect);
    const Vec4 zero = {0, 0, 0, 0}, up = {0, 0, 1, 0}, at = {50, 50, 0, 0};
    for (int i = 0; i < 8; ++i) map->AddContent(up, 0, 0, at, zero, 0);
    auto parts = [&](int item, int n, uint32_t handle) {
        ZWContent* c = map->GetContent(item);
        c->modelInstance = handle;
        uint32_t* p = static_cast<uint32_t*>(c->parts.AddZeroed(n, 8));
        for (int k = 0; k < n; ++k) p[2 * k] = 503;
        region->content.PushBack(item);
    };
    parts(7, 1, 21);
    parts(2, 3, 22);
    // A wall with a door whose two leaves are registered items of the region.
    const int e = map->AddEdge(0, rect, 0, 0, 0, 0, 0);
    map->GetEdge(e)->modelInstance = 31;
    map->GetEdge(e)->assetRef = 0;
    map->GetEdge(e)->words4[2] = 503;
    ZWEdgeDesc door = {};
    door.flags = 0x1000u, door.region = 0, door.leafCount = 2;
    door.firstRegionItem = region->AppendItem(3, 41, 0);
    region->AppendItem(3, 42, 0);
    map->m_edgeDescs.PushBack(door);
    map->GetEdge(e)->doorRecord = map->m_edgeDescs.Count() - 1;
    region->edgeRefs.PushBack(e);
    // A connected-content piece: its model word takes the settings of its dirt reference (value B).
    const int a = map->GetCurrentArea();
    map->m_connectedContent.count[a] = 1;
    ASSERT_TRUE(map->m_connectedContent.GrowToCount(a, 16));
    ZWConnectedContent* piece = map->m_connectedContent.At(a, 0);
    *piece = {};
    piece->words1[1] = 503, piece->words2[0] = 99, piece->modelInstance = 51;
    region->connectedContent.PushBack(0);

    region->state = 0;
    map->RefreshRegionSurfaces(0);
    EXPECT_TRUE(s_applied.empty());

    region->state = 1;
    map->RefreshRegionSurfaces(0);
    ASSERT_EQ(s_applied.size(), 3u + 2u + 1u + 3u + 1u);
    EXPECT_EQ(s_applied[0].handle, 31u);  // the wall, then the leaves with the upper piece's settings
    EXPECT_EQ(s_applied[0].settings.values[kEnvId], 0u);
    EXPECT_EQ(s_applied[1].handle, 41u);
    EXPECT_EQ(s_applied[2].handle, 42u);
    EXPECT_EQ(s_applied[2].settings.values[kEnvId], 503u);
    EXPECT_FLOAT_EQ(F(s_applied[2].settings, kEnvUOffset), float(e) * 50.0f);
    EXPECT_EQ(s_applied[3].handle, 11u);
    EXPECT_EQ(s_applied[3].settings.values[kEnvId], 503u);
    EXPECT_EQ(s_applied[4].handle, 12u);
    EXPECT_EQ(s_applied[4].settings.values[kEnvId], 0u);  // no dirt on side 1: the defaults
    EXPECT_EQ(s_applied[5].handle, 21u);
    EXPECT_EQ(s_applied[5].part, -1);
    EXPECT_FLOAT_EQ(F(s_applied[5].settings, kEnvUOffset), 350.0f);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(s_applied[size_t(6 + j)].handle, 22u);
        EXPECT_EQ(s_applied[size_t(6 + j)].part, j);
    }
    EXPECT_EQ(s_applied[9].handle, 51u);
    EXPECT_EQ(s_applied[9].settings.values[kEnvId], 503u);

    // Under an override a surface without dirt settings takes the override's record.
    EnvironmentSettings o;
    InitEnvironmentSettings(o);
    o.values[kEnvTexture] = 9, o.values[kEnvId] = 77;
    map->SetSurfaceOverride(o);
    s_applied.clear();
    map->SetOverrideBlend(0.5f);
    ASSERT_EQ(s_applied.size(), 10u);
    EXPECT_EQ(s_applied[4].settings.values[kEnvTexture], 9u);
    EXPECT_EQ(s_applied[4].settings.values[kEnvId], 77u);
    map->SetOverrideBlend(0.0f);

    // Plain mode (the region's flag bit 0 clear) gives every surface the defaults.
    s_applied.clear();
    region->flags &= ~1u;
    map->RefreshRegionSurfaces(0);
    ASSERT_FALSE(s_applied.empty());
    for (const Applied& a : s_applied) EXPECT_EQ(a.settings.values[kEnvId], 0u);
}
