// The under-water light rays on the null device: the ray table, the strips the device receives for lights and water
// windows, the states around them, the phases, and the quads that cannot be placed.
#include "tests/render/lighting/lighting_fixture.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "app/core/random.h"
#include "models/characters/caustic_rays.h"
#include "platform/gfx/gfx_types.h"
#include "render/light_record.h"
#include "render/render_state_cache.h"
#include "water/water_grid_manager.h"
#include "water/water_visuals.h"
#include "water/water_windows.h"
#include "world/map.h"
#include "world/streaming/light_runtime.h"

namespace {

class CausticRaysTest : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        map.reset(new ZWMap);
        map->SelectArea(0);
        ASSERT_TRUE(map->SetRegionCount(2));
        ClearLightRuntime();
        ResetCausticRays();
        g_WaterWindowQueries = {};
        for (KLLight& k : renderer) {
            k = KLLight{};
            k.position = {0, 0, -300, 1};
            k.colour = {0.5f, 0.25f, 1.0f, 2.0f};
            k.innerRadius = 50;
            k.outerRadius = 200;
        }
        // The camera 600 units along +x from the lights, looking back at them.
        SetViewCamera(MakeVec3(600, 0, -200), MakeVec3(-1, 0, 0), MakeVec3(0, 0, -1));
    }
    void TearDown() override {
        ResetCausticRays();
        g_WaterWindowQueries = {};
        ClearLightRuntime();
        map->ClearContents();
        LightingTest::TearDown();
    }
    // A light of region 0 with the ray words given; with a renderer light unless told otherwise.
    ZWLight& AddLight(uint32_t flags, float cone, bool pooled = true) {
        const int i = map->m_lights.count[0]++;
        map->m_lights.GrowToCount(0, 16);
        ZWLight* l = map->m_lights.At(0, i);
        ZWMap::InitLightDefaults(*l);
        l->region = 0;
        l->flags = flags;
        const float ray[10] = {0.1f, 0.3f, 0.0f, 0.0f, 1.0f, 0.5f, cone, 4.0f, 0.07f, 0.01f};
        std::memcpy(l->rayCast, ray, sizeof ray);
        map->GetRegion(0)->lights.PushBack(i);
        if (pooled) GetLightRuntime(i)->pooled = &renderer[i % 4];
        return *l;
    }
    const std::vector<GfxDrawRecord>& Log() { return Inspection()->GetFrameLog(); }
    void Draw(int clip = 0, int skipLights = 0) {
        const int32_t regions[1] = {0};
        DrawCausticRays(*map, regions, 1, clip, skipLights);
    }
    static const CausticRayVertex* Vertices(const GfxDrawRecord& d) {
        return reinterpret_cast<const CausticRayVertex*>(d.upVertices.data());
    }
    static bool AllFinite(const GfxDrawRecord& d) {
        const float* f = reinterpret_cast<const float*>(d.upVertices.data());
        for (size_t k = 0; k < d.upVertices.size() / 4; ++k)
            if (!std::isfinite(f[k])) return false;
        return true;
    }

    std::unique_ptr<ZWMap> map;
    KLLight renderer[4];
};

// One window of the seam.
struct Window {
    float intensity = 0.8f;
    Vec3 centre = MakeVec3(300, 0, -100), half = MakeVec3(0, 50, 40), normal = MakeVec3(1, 0, 0);
};
Window g_window;
void OneWindow() {
    g_WaterWindowQueries.count = [] { return int32_t(1); };
    g_WaterWindowQueries.hasRecord = [](int32_t) { return int32_t(1); };
    g_WaterWindowQueries.intensity = [](int32_t) { return g_window.intensity; };
    g_WaterWindowQueries.centre = [](int32_t) { return g_window.centre; };
    g_WaterWindowQueries.halfSize = [](int32_t) { return g_window.half; };
    g_WaterWindowQueries.normal = [](int32_t) { return g_window.normal; };
}

TEST_F(CausticRaysTest, TheSetUpDrawsItsTableFromTheSharedGeneratorAndBuildsTheStrip) {
    RandomState = 1234;
    uint32_t expected = 1234;
    for (int k = 0; k < 4 * kCausticRayCount; ++k) expected = RandomStep(expected);
    InitCausticRays();
    EXPECT_EQ(RandomState.load(), expected) << "four draws a ray, the state written back";
    const CausticRayState& s = CausticRays();
    EXPECT_TRUE(s.ready);
    for (int32_t i = 0; i < kCausticRayCount; ++i) {
        EXPECT_NEAR(Vec3Length(s.rays[i].direction), 1.0f, 1e-5f) << i;
        EXPECT_EQ(s.rays[i].direction.w, 0.0f);
        EXPECT_GE(s.rays[i].length, 0.0f);
        EXPECT_LT(s.rays[i].length, 1.0f);
        EXPECT_FLOAT_EQ(s.rays[i].angle, s.rays[i].length * 57.29577f);
    }
    // The first ray from a known state: z, y, x in that order, each minus one half.
    RandomState = 99;
    const float z = RandomFloat() - 0.5f, y = RandomFloat() - 0.5f, x = RandomFloat() - 0.5f;
    RandomState = 99;
    InitCausticRays();
    const float l = std::sqrt(x * x + y * y + z * z);
    EXPECT_NEAR(s.rays[0].direction.x, x / l, 1e-6f);
    EXPECT_NEAR(s.rays[0].direction.y, y / l, 1e-6f);
    EXPECT_NEAR(s.rays[0].direction.z, z / l, 1e-6f);
    const uint16_t strip[12] = {0, 0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7};
    EXPECT_EQ(std::memcmp(s.indices, strip, sizeof strip), 0);
    EXPECT_EQ(s.indices[kCausticRayCount * 6 - 1], 4 * kCausticRayCount - 1);
}

TEST_F(CausticRaysTest, EachRayLightIsOneStripUnderTheAdditiveStatesThatAreUndoneAfter) {
    InitCausticRays();
    ZWLight& all = AddLight(kZWLightRays, -2.0f);  // every table direction
    ZWLight& cone = AddLight(kZWLightRays, 0.5f);
    ZWLight& plain = AddLight(0, -2.0f);
    ZWLight& unlit = AddLight(kZWLightRays, -2.0f, false);
    int inCone = 0;
    for (const CausticRay& r : CausticRays().rays) inCone += r.direction.z > 0.5f;
    SetRenderStateCached(kGfxRsColorWriteEnable, 0xF);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    const size_t before = Log().size();
    Draw();
    const std::vector<GfxDrawRecord>& log = Log();
    ASSERT_EQ(log.size() - before, 2u) << "the two lights with the flag and a renderer light";
    const uint32_t counts[2] = {uint32_t(kCausticRayCount), uint32_t(inCone)};
    for (int k = 0; k < 2; ++k) {
        const GfxDrawRecord& d = log[before + k];
        const uint32_t n = counts[k];
        EXPECT_EQ(d.kind, uint32_t(GfxDrawRecord::kDrawIndexedUp));
        EXPECT_EQ(d.primitiveType, kGfxPtTriangleStrip);
        EXPECT_EQ(d.vertexCount, 4 * n);
        EXPECT_EQ(d.primitiveCount, 6 * n - 2);
        ASSERT_EQ(d.upVertices.size(), size_t(4 * n) * 32) << "stride 32";
        EXPECT_EQ(d.alphaBlendEnable, 1u);
        EXPECT_EQ(d.srcBlend, kGfxBlendOne);
        EXPECT_EQ(d.destBlend, kGfxBlendOne);
        EXPECT_EQ(d.zWriteEnable, 0u);
        EXPECT_EQ(d.colourWriteEnable[0], 7u);
        EXPECT_TRUE(AllFinite(d));
        const CausticRayVertex* v = Vertices(d);
        const float u[4] = {1, -1, 1, -1}, vv[4] = {0, 0, 1, 1};
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(v[c].u, u[c]);
            EXPECT_EQ(v[c].v, vv[c]);
            EXPECT_EQ(v[c].w, 0.0f);
            EXPECT_FLOAT_EQ(v[c].word, 50.0f / 200.0f);
        }
        // The quad's two ends lie at the light and 200 (the outer radius) further along its ray.
        const Vec3 o = MakeVec3((v[0].x + v[1].x) / 2, (v[0].y + v[1].y) / 2, (v[0].z + v[1].z) / 2);
        const Vec3 e = MakeVec3((v[2].x + v[3].x) / 2, (v[2].y + v[3].y) / 2, (v[2].z + v[3].z) / 2);
        EXPECT_NEAR(Vec3Length(Vec3Sub(o, MakeVec3(0, 0, -300))), 0.0f, 1e-3f);
        EXPECT_NEAR(Vec3Length(Vec3Sub(e, o)), 200.0f, 1e-2f);
    }
    EXPECT_EQ(GetRenderStateCache(kGfxRsAlphaBlendEnable), 0u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsZWriteEnable), 1u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 0xFu);
    EXPECT_EQ(GetRenderStateCache(kGfxRsCullMode), kGfxCullCCW);
    // Phases: only the lights that draw move, by speed x sqrt(water motion: none) + base rate.
    const int32_t regions[1] = {0};
    UpdateCausticRays(*map, regions, 1);
    EXPECT_FLOAT_EQ(all.rayCast[kRayPhase], 0.51f);
    EXPECT_FLOAT_EQ(cone.rayCast[kRayPhase], 0.51f);
    EXPECT_EQ(plain.rayCast[kRayPhase], 0.5f);
    EXPECT_EQ(unlit.rayCast[kRayPhase], 0.5f);
    // A light of another region is not this region's, though the region lists it.
    all.region = 1;
    const size_t again = Log().size();
    Draw();
    EXPECT_EQ(Log().size() - again, 1u);
}

TEST_F(CausticRaysTest, NothingBeforeTheSetUpAndSkippedLightsLeaveOnlyTheWindows) {
    AddLight(kZWLightRays, -2.0f);
    OneWindow();
    g_window = Window{};
    size_t before = Log().size();
    Draw();
    EXPECT_EQ(Log().size(), before) << "not set up yet";
    InitCausticRays();
    before = Log().size();
    Draw(0, 1);
    ASSERT_EQ(Log().size() - before, 1u) << "the window alone";
    const GfxDrawRecord w = Log().back();  // a copy: the next draw replaces the list
    EXPECT_EQ(w.vertexCount, 4u * kCausticRayCount);
    EXPECT_TRUE(AllFinite(w));
    // Window alpha: sin(angle + window phase) x intensity; word 0.
    const CausticRayState& s = CausticRays();
    const CausticRayVertex* v = Vertices(w);
    EXPECT_NEAR(v[0].alpha, std::sin(s.rays[0].angle + s.windowPhase) * 0.8f, 1e-5f);
    EXPECT_EQ(v[0].word, 0.0f);
    // A window full of water, and one whose normal is vertical, draw nothing; neither puts out a bad vertex.
    const struct {
        const char* what;
        Window window;
        uint32_t skipped;
    } cases[] = {
        {"full of water", {0.0f}, 0},
        {"vertical normal", {0.8f, MakeVec3(300, 0, -100), MakeVec3(0, 50, 40), MakeVec3(0, 0, 1)}, 500},
        {"no height", {0.8f, MakeVec3(300, 0, -100), MakeVec3(0, 50, 0), MakeVec3(1, 0, 0)}, 0},
    };
    for (const auto& c : cases) {
        g_window = c.window;
        CausticRays().skipped = 0;
        before = Log().size();
        Draw(0, 1);
        EXPECT_EQ(Log().size(), before) << c.what;
        EXPECT_EQ(CausticRays().skipped, c.skipped) << c.what;
    }
    // The clip mode draws the same strips; both modes' fragments build into a shader the device runs (a failed
    // build would leave no vertex shader).
    g_window = Window{};
    before = Log().size();
    Draw(1, 0);
    ASSERT_EQ(Log().size() - before, 2u);
    EXPECT_NE(Log()[before].vertexShader, nullptr) << "clip mode";
    EXPECT_NE(w.vertexShader, nullptr) << "soft mode";
    EXPECT_NE(Log()[before].vertexShader, w.vertexShader);
}

TEST_F(CausticRaysTest, ACameraOnARaysEndLosesThatQuadAlone) {
    InitCausticRays();
    Draw();  // no lights: binds the layout and the shader
    CausticRayState& s = CausticRays();
    s.source = {};
    s.source.origin = MakeVec3(0, 0, -300);
    s.source.length = 200;
    s.source.halfWidth = 4;
    s.source.maxAlpha = 1;
    s.source.camera = Vec3Add(s.source.origin, Vec3Scale(s.rays[7].direction, 200.0f));
    s.skipped = 0;
    for (int32_t r = 0; r < kCausticRayCount; ++r) AddRayQuad(r);
    EXPECT_EQ(s.quads, kCausticRayCount - 1);
    EXPECT_EQ(s.skipped, 1u);
    // A 501st quad first draws the full store.
    const size_t before = Log().size();
    s.source.camera = MakeVec3(600, 0, -200);
    AddRayQuad(0);
    AddRayQuad(1);
    ASSERT_EQ(Log().size() - before, 1u);
    EXPECT_EQ(Log().back().vertexCount, 4u * kCausticRayCount);
    EXPECT_EQ(s.quads, 1);
    FlushRayQuads();
    EXPECT_EQ(s.quads, 0);
}

// On OpenGL both modes' fragments build into shaders the device binds for the strips.
TEST_F(CausticRaysTest, OnOpenGLBothModesDrawWithTheirOwnShader) {
    StopRenderer();
    GfxSystem* gl = GfxCreateGlSystem(nullptr);
    StartRenderer(gl);
    if (!gl) GTEST_SKIP() << "no OpenGL context";
    SetViewCamera(MakeVec3(600, 0, -200), MakeVec3(-1, 0, 0), MakeVec3(0, 0, -1));
    InitCausticRays();
    AddLight(kZWLightRays, -2.0f);
    GfxDevice* device = MainDevice.device;
    for (int clip = 0; clip < 2; ++clip) {
        device->SetPixelShader(nullptr);
        device->SetVertexShader(nullptr);
        Draw(clip, 0);
        GfxPixelShader* ps = nullptr;
        GfxVertexShader* vs = nullptr;
        device->GetPixelShader(&ps);
        device->GetVertexShader(&vs);
        EXPECT_NE(ps, nullptr) << "clip mode " << clip;
        EXPECT_NE(vs, nullptr) << "clip mode " << clip;
        if (ps) ps->Release();
        if (vs) vs->Release();
    }
    ResetCausticRays();
}

// Ray words come from the act file: words that are not finite draw no vertex that is not, and a phase that stops
// being finite starts again.
TEST_F(CausticRaysTest, RayWordsThatAreNotFiniteReachNoVertex) {
    InitCausticRays();
    const float nan = std::nanf(""), inf = INFINITY;
    const struct {
        int word;
        float value;
    } cases[] = {{kRayHalfWidth, nan}, {kRayHalfWidth, inf}, {kRayMinAlpha, nan}, {kRayMaxAlpha, inf},
                 {kRayPhase, nan}, {kRayDirectionX, nan}, {kRayConeThreshold, nan}};
    for (const auto& c : cases) {
        map->m_lights.count[0] = 0;
        map->GetRegion(0)->lights.Clear();
        ZWLight& l = AddLight(kZWLightRays, -2.0f);
        l.rayCast[c.word] = c.value;
        const size_t before = Log().size();
        Draw();
        for (size_t k = before; k < Log().size(); ++k) EXPECT_TRUE(AllFinite(Log()[k])) << "word " << c.word;
        const int32_t regions[1] = {0};
        l.rayCast[kRayPhaseBaseRate] = inf;
        UpdateCausticRays(*map, regions, 1);
        EXPECT_EQ(l.rayCast[kRayPhase], 0.0f) << "word " << c.word;
    }
}

TEST_F(CausticRaysTest, TheMapsRayBlocksGiveTheirLightsTheirWords) {
    ZWLight& l = AddLight(kZWLightRays, -2.0f);
    l.uid = 77;
    UidTableAdd(kUidLight, 77, 0);
    ZWParamBlock b = {};
    b.values[0] = 77;
    const float words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::memcpy(b.data, words, sizeof words);
    ZWSetName(b.name, sizeof b.name, kZWLightRaysBlock);
    map->m_paramBlocks.PushBack(b);
    b.values[0] = 78;  // no such light
    map->m_paramBlocks.PushBack(b);
    EXPECT_EQ(ApplyLightRayBlocks(*map), 1);
    EXPECT_EQ(std::memcmp(l.rayCast, words, sizeof words), 0);
}

}  // namespace

// The seam filled from the water's window table: the camera's own window has no record and casts nothing; a wall
// window gives its centre, its half extents and a unit normal turned to the camera, and with no water anywhere
// shines at the global strength. Only the wall window's strip reaches the device.
TEST_F(CausticRaysTest, TheWaterWindowTableAnswersTheSeamAndOnlyWallWindowsShine) {
    InitCausticRays();
    InstallWaterWindowQueries();
    ResetWaterWindows();
    CreateWaterWindow(77);
    // The wall x = 300 from y -50 to 50, heights 20 to 100: P0 the start's bottom, P1 its top, P2 the end's top.
    const float c[16] = {300, -50, -20, 0, 300, -50, -100, 0, 300, 50, -100, 0, 300, 50, -20, 0};
    SetWaterWindowQuad(77, c);
    const WaterWindowQueryTable& q = g_WaterWindowQueries;
    ASSERT_EQ(q.count(), 2);
    EXPECT_EQ(q.hasRecord(0), 0) << "the camera's window";
    EXPECT_EQ(q.intensity(0), 0.0f);
    EXPECT_EQ(Vec3Length(q.halfSize(0)), 0.0f);
    EXPECT_EQ(q.hasRecord(2), 0) << "past the list";
    EXPECT_EQ(q.hasRecord(-1), 0);
    ASSERT_EQ(q.hasRecord(1), 1);
    auto near = [](const Vec3& a, float x, float y, float z) {
        return std::fabs(a.x - x) < 1e-4f && std::fabs(a.y - y) < 1e-4f && std::fabs(a.z - z) < 1e-4f;
    };
    EXPECT_TRUE(near(q.centre(1), 300, 0, -60));
    EXPECT_TRUE(near(q.halfSize(1), 0, 50, 40));
    EXPECT_TRUE(near(q.normal(1), 1, 0, 0)) << "the camera stands at +x";
    SetViewCamera(MakeVec3(0, 0, -200), MakeVec3(1, 0, 0), MakeVec3(0, 0, -1));
    EXPECT_TRUE(near(q.normal(1), -1, 0, 0)) << "and now at -x";
    SetViewCamera(MakeVec3(600, 0, -200), MakeVec3(-1, 0, 0), MakeVec3(0, 0, -1));
    EXPECT_FLOAT_EQ(q.intensity(1), 1.0f);
    SetWaterWindowRayStrength(0.25f);
    EXPECT_FLOAT_EQ(q.intensity(1), 0.25f);
    const size_t before = Log().size();
    Draw(0, 1);
    ASSERT_EQ(Log().size() - before, 1u) << "the wall window alone";
    const GfxDrawRecord& w = Log().back();
    EXPECT_TRUE(AllFinite(w));
    EXPECT_GT(w.vertexCount, 4u * kCausticRayCount / 2);
    const CausticRayVertex* v = Vertices(w);
    for (uint32_t k = 0; k < w.vertexCount; ++k) ASSERT_LE(std::fabs(v[k].alpha), 0.25f + 1e-6f);
    SetWaterWindowRayStrength(1.0f);
    FreeWaterWindows();
}

// The fill: the share of the window's height under the water, along its sill, the wetter of its two sides; a quad
// of no height lets no light through; water that is not finite is no surface to the grids' query, so the fill
// stays a share.
TEST(WaterWindowRays, TheFillIsTheShareOfTheWindowUnderTheWetterSide) {
    QenWaterVisuals visuals;
    QenWaterGridManager m;
    m.SetActiveRegions(&visuals, 0, nullptr, nullptr);
    m.RegionEntry(1).level = 50.0f;
    // One room 200 x 160 over ground 0, every cell 50 deep (the surface at height 50).
    const WaterRegionShape room = {{{0.0f, 200.0f, 0.0f, 160.0f, 0.0f, 300.0f, 0}}, {}, {}, {}};
    ASSERT_EQ(m.AddRegionRecord(1, 1, room, 0), 1);
    auto fill = [&](float depth) {
        for (uint32_t k = 0; k < m.GridCount(); ++k) {
            WaterGrid& g = *m.Grid(int(k));
            const int64_t entries = int64_t(g.Stride()) * (g.rows + 4);
            for (int64_t i = 0; i < entries; ++i) {
                for (float* b : g.savedDepthBuffer) b[i] = depth;
                for (float* b : g.savedGround) b[i] = 0.0f;
                g.StoreGround(i, 0.0f);
            }
            g.enabled.store(1);
        }
        m.RebuildCellIndex();
    };
    fill(50.0f);
    const struct {
        const char* what;
        float x, bottom, top, expected;
    } cases[] = {
        {"half under", 100, 0, 100, 0.5f},
        {"above the water", 100, 60, 100, 0.0f},
        {"under the water", 100, 0, 40, 1.0f},
        {"across the waterline", 100, 25, 75, 0.5f},
        {"on the room's wall, dry beyond it", 200, 0, 100, 0.5f},
        {"no height", 100, 30, 30, 1.0f},
    };
    for (const auto& c : cases) {
        WaterWindow w;
        const float q[16] = {c.x, 40, -c.bottom, 0, c.x, 40, -c.top, 0, c.x, 120, -c.top, 0, c.x, 120, -c.bottom, 0};
        std::memcpy(w.corner, q, sizeof q);
        EXPECT_NEAR(WaterWindowFill(w, m), c.expected, 1e-4f) << c.what;
    }
    fill(std::nanf(""));
    WaterWindow w;
    const float q[16] = {100, 40, 0, 0, 100, 40, -100, 0, 100, 120, -100, 0, 100, 120, 0, 0};
    std::memcpy(w.corner, q, sizeof q);
    EXPECT_EQ(WaterWindowFill(w, m), 0.0f) << "water that is not finite";
    m.Reset();
    visuals.DestroyMeshes();
}
