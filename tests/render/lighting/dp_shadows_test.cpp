// Dual-paraboloid omni shadows on the null device: which faces render in each update mode, the light matrix of
// the shadow directions along z and of an empty one, re-assignment, the six-map limit and the depth clear.
#include "tests/render/lighting/lighting_fixture.h"

#include <cmath>

#include "app/registry.h"
#include "render/lighting/dp_shadows.h"
#include "render/light_record.h"
#include "render/batch/render_batch.h"
#include "render/batch/render_compiler.h"
#include "render/batch/render_manager.h"
#include "render/deferred_objects.h"
#include "render/lighting/dir_shadows.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/render_preset.h"
#include "render/scene_targets.h"
#include "render/scene/model_part_render_record.h"
#include "render/scene/skin_palette.h"
#include "app/core/task.h"
#include "tests/render/scene/test_model_table.h"

namespace {

class DPShadows : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        if (HasFatalFailure()) return;
        ResetDualParaboloidShadowMaps();
        ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
    }
    void TearDown() override {
        ResetDualParaboloidShadowMaps();
        DPShadowFreeMemoryHook = nullptr;
        LightingTest::TearDown();
    }
    // An omni light in front of the camera (which looks along +x) casting a dual-paraboloid shadow.
    static LightRecord& Caster(int index, int32_t mode, const Vec4& direction = {0, 0, 1, 0}) {
        LightRecord& l = Omni(index, {300, float(index) * 10, 0, 1}, 200);
        l.shadowCast = kShadowCastDualParaboloid;
        l.shadowUpdate = mode;
        l.shadowDirection = direction;
        return l;
    }
    // A four-index strip's buffers on the device (24-byte vertices) and the geometry that draws them.
    struct StripBuffers {
        VLVertexBuffer* vertices = nullptr;
        VLIndexBuffer* indices = nullptr;
        KLPartGeometry geometry;
    };
    static void MakeStrip(StripBuffers& s) {
        ASSERT_EQ(VLCreateVertexBuffer(4 * 24, 0, 0, kGfxPoolManaged, &s.vertices), kGfxOk);
        ASSERT_EQ(VLCreateIndexBuffer(4 * 2, 0, kGfxFmtIndex16, kGfxPoolManaged, &s.indices), kGfxOk);
        FlushDeferredQueues(0, kVLNoBudget);
        s.geometry = KLPartGeometry{.vertexFormat = StandardVertexFormats[15], .vertexBuffer = s.vertices,
                                    .indexBuffer = s.indices, .stride = 24, .vertexCount = 4, .indexCount = 4,
                                    .bones = {}};
    }
    static void ReleaseStrip(StripBuffers& s) {
        s.vertices->Release();
        s.indices->Release();
        FlushDeferredQueues(0, kVLNoBudget);
    }
    static KLDualParaboloidShadowMap* MapOf(int index) {
        for (int32_t i = 0; i < kDualParaboloidMaps; ++i)
            if (KLDualParaboloidShadowMap* m = GetDualParaboloidShadowMap(i); m && m->bound && m->lightIndex == index)
                return m;
        return nullptr;
    }
    static void Frame() {
        UpdateDualParaboloidShadowMaps();
        for (int32_t i = 0; i < kDualParaboloidMaps; ++i)
            if (KLDualParaboloidShadowMap* m = GetDualParaboloidShadowMap(i); m && m->inUse) m->Render();
    }
};

// A moving caster beside the light that moves every frame: a cached face draws it every frame.
TEST_F(DPShadows, UpdateModesDecideWhichFacesRenderEachFrame) {
    struct Case { int32_t mode; uint32_t static0, static1, moving0, moving1; };
    TestModelTable table;
    table.Add({}, 300.0f);
    table.entries[0].world.m[3][1] = 40.0f;
    SetModelInstanceTable(&table);
    for (const Case& c : {Case{0, 1, 1, 0, 0}, Case{1, 1, 1, 3, 0}, Case{2, 1, 1, 3, 3}}) {
        SCOPED_TRACE(c.mode);
        ResetDualParaboloidShadowMaps();
        ResetLightSet();
        Caster(4, c.mode);
        for (int f = 0; f < 3; ++f) {
            table.entries[0].world.m[3][2] = float(f);
            Frame();
        }
        KLDualParaboloidShadowMap* m = MapOf(4);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->staticRenders[0], c.static0);
        EXPECT_EQ(m->staticRenders[1], c.static1);
        EXPECT_EQ(m->movingRenders[0], c.moving0);
        EXPECT_EQ(m->movingRenders[1], c.moving1);
        EXPECT_EQ(m->cached[0], c.mode != 0);
        EXPECT_EQ(m->cached[1], c.mode == 2);
        EXPECT_EQ(m->cacheDepth[0] != nullptr, c.mode != 0);
        EXPECT_EQ(GetLightShadowObject(g_LightSet.records[4]), m);
    }
    SetModelInstanceTable(nullptr);
}

// A cached face keeps its moments while its light and the moving casters in its reach stay as they were at its
// last blur; a moved caster, a caster posed by bones, a caster coming into reach, a moved light or a new
// assignment draws it again.
TEST_F(DPShadows, ACachedFaceKeepsItsMomentsWhileNothingInReachMoves) {
    TestModelTable table;
    table.Add({}, 300.0f);
    table.entries[0].world.m[3][1] = 40.0f;
    table.Add({}, 900.0f);  // out of reach until moved in
    SetModelInstanceTable(&table);
    LightRecord& l = Caster(4, 2);
    ModelInstance& near = *table.entries[0].instance;
    Matrix4& nearWorld = table.entries[0].world;
    Matrix4& farWorld = table.entries[1].world;
    const struct Step {
        const char* what;
        void (*change)(ModelInstance&, Matrix4&, Matrix4&, LightRecord&);
        uint32_t moving;  // moving passes of face 0 after the step
    } kSteps[] = {
        {"first frame", [](ModelInstance&, Matrix4&, Matrix4&, LightRecord&) {}, 1},
        {"nothing moved", [](ModelInstance&, Matrix4&, Matrix4&, LightRecord&) {}, 1},
        {"still nothing", [](ModelInstance&, Matrix4&, Matrix4&, LightRecord&) {}, 1},
        {"the caster moved", [](ModelInstance&, Matrix4& w, Matrix4&, LightRecord&) { w.m[3][1] = 45.0f; }, 2},
        {"it stays", [](ModelInstance&, Matrix4&, Matrix4&, LightRecord&) {}, 2},
        {"a far caster moved, out of reach", [](ModelInstance&, Matrix4&, Matrix4& f, LightRecord&) { f.m[3][0] = 950.0f; }, 2},
        {"the far caster came into reach", [](ModelInstance&, Matrix4&, Matrix4& f, LightRecord&) { f.m[3][0] = 350.0f; }, 3},
        {"the caster hidden", [](ModelInstance& i, Matrix4&, Matrix4&, LightRecord&) { i.flags |= kInstanceHidden; }, 4},
        {"shown again", [](ModelInstance& i, Matrix4&, Matrix4&, LightRecord&) { i.flags &= ~kInstanceHidden; }, 5},
        {"posed by bones", [](ModelInstance& i, Matrix4&, Matrix4&, LightRecord&) { i.skinningKind = kSkinSkeleton; }, 6},
        {"posed again", [](ModelInstance&, Matrix4&, Matrix4&, LightRecord&) {}, 7},
        {"rigid again", [](ModelInstance& i, Matrix4&, Matrix4&, LightRecord&) { i.skinningKind = kSkinNone; }, 8},
        {"rigid and still", [](ModelInstance&, Matrix4&, Matrix4&, LightRecord&) {}, 8},
        {"the light moved", [](ModelInstance&, Matrix4&, Matrix4&, LightRecord& light) { light.SetPosition({302, 40, 0, 1}); }, 9},
        {"the light stays", [](ModelInstance&, Matrix4&, Matrix4&, LightRecord&) {}, 9},
    };
    KLDualParaboloidShadowMap* m = nullptr;
    uint32_t frames = 0;
    for (const Step& s : kSteps) {
        s.change(near, nearWorld, farWorld, l);
        Frame();
        ++frames;
        m = MapOf(4);
        ASSERT_NE(m, nullptr) << s.what;
        EXPECT_EQ(m->movingRenders[0], s.moving) << s.what;
        EXPECT_EQ(m->movingRenders[1], s.moving) << s.what;
        EXPECT_EQ(m->movingRenders[0] + m->keptFrames[0], frames) << s.what;
    }
    EXPECT_EQ(m->staticRenders[0], 1u);
    // A new assignment draws both passes again though nothing moved.
    m->Invalidate();
    Frame();
    EXPECT_EQ(m->staticRenders[0], 2u);
    EXPECT_EQ(m->movingRenders[0], 10u);
    SetModelInstanceTable(nullptr);
}

// A face's static pass is drawn again when the static casters in its reach change, in every update mode: a region's
// models are built a few frames after its lights, and a face drawn before them had kept a pass without them. A
// static caster out of reach, or one that moves, draws nothing again.
TEST_F(DPShadows, AStaticCasterComingIntoReachOrLeavingItRedrawsTheStaticPass) {
    constexpr uint32_t kStaticCaster = 0x2u;  // the instance word's bit the shadow maps read as a static caster
    const struct Step {
        const char* what;
        void (*change)(TestModelTable&);
        uint32_t renders;  // static passes of each face after the step
    } kSteps[] = {
        {"first frame, one static caster", [](TestModelTable&) {}, 1},
        {"nothing changed", [](TestModelTable&) {}, 1},
        {"a static caster built in reach",
         [](TestModelTable& t) {
             t.entries[t.Add({}, 320.0f) - 1].instance->flags |= kStaticCaster;
         }, 2},
        {"one built out of reach",
         [](TestModelTable& t) {
             t.entries[t.Add({}, 900.0f) - 1].instance->flags |= kStaticCaster;
         }, 2},
        {"a moving caster built in reach", [](TestModelTable& t) { t.Add({}, 310.0f); }, 2},
        {"a static caster moved within reach", [](TestModelTable& t) { t.entries[0].world.m[3][1] = 45.0f; }, 2},
        {"the new one hidden", [](TestModelTable& t) { t.entries[1].instance->flags |= kInstanceHidden; }, 3},
        {"it stays hidden", [](TestModelTable&) {}, 3},
    };
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        TestModelTable table;
        table.Add({}, 300.0f);
        table.entries[0].world.m[3][1] = 40.0f;
        table.entries[0].instance->flags |= kStaticCaster;
        SetModelInstanceTable(&table);
        ResetDualParaboloidShadowMaps();
        ResetLightSet();
        Caster(4, mode);
        for (const Step& s : kSteps) {
            s.change(table);
            Frame();
            KLDualParaboloidShadowMap* m = MapOf(4);
            ASSERT_NE(m, nullptr) << s.what;
            EXPECT_EQ(m->staticRenders[0], s.renders) << s.what;
            EXPECT_EQ(m->staticRenders[1], s.renders) << s.what;
        }
        SetModelInstanceTable(nullptr);
    }
}

TEST_F(DPShadows, ShadowDirectionsAlongZAndAnEmptyOneTakeTheFixedBasis) {
    struct Case { Vec4 direction; float up1, forward2; };
    const Case cases[] = {{{0, 0, 1, 0}, 1, 1}, {{0, 0, -1, 0}, -1, -1}, {{0, 0, 0, 0}, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction.z);
        ResetLightSet();
        Caster(2, 0, c.direction);
        KLDualParaboloidShadowMap map;
        map.Assign(2);
        const Matrix4& m = map.lightMatrix;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_FALSE(std::isnan(m.m[i][j])) << i << "," << j;
        EXPECT_EQ(m.m[0][0], 1.0f);  // side (1, 0, 0)
        EXPECT_EQ(m.m[1][1], c.up1);
        EXPECT_EQ(m.m[2][2], c.forward2);
        EXPECT_EQ(m.m[3][0], 300.0f);
        map.Assign(-1);
    }
    // Any other direction: side and up of unit length, square to it.
    ResetLightSet();
    Caster(3, 0, {1, 1, 0, 0});
    KLDualParaboloidShadowMap map;
    map.Assign(3);
    const Matrix4& m = map.lightMatrix;
    EXPECT_NEAR(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2], 1.0f, 1e-5f);
    EXPECT_NEAR(m.m[0][0] * m.m[2][0] + m.m[0][1] * m.m[2][1], 0.0f, 1e-5f);
    map.Assign(-1);
}

// A light placed elsewhere takes its map along and has both faces drawn again; a placement at the same
// position draws nothing more, and a map that only follows its light (a position set without a placement) is
// not drawn again either.
TEST_F(DPShadows, AMovedLightRedrawsItsFaces) {
    LightRecord& l = Caster(4, 0);
    for (int f = 0; f < 2; ++f) Frame();
    KLDualParaboloidShadowMap* m = MapOf(4);
    ASSERT_NE(m, nullptr);
    const struct {
        Vec4 at;
        uint32_t renders;
    } kSteps[] = {{{300, 40, 0, 1}, 1}, {{300, 40, 0, 1}, 1}, {{320, 40, -10, 1}, 2}, {{320, 40, -10, 1}, 2},
                  {{320, 41, -10, 1}, 3}};
    for (const auto& s : kSteps) {
        l.SetPlacement(s.at, l.specular, l.colour, l.direction, l.innerRadius, l.outerRadius);
        Frame();
        EXPECT_EQ(m->staticRenders[0], s.renders) << s.at.x << " " << s.at.y;
        EXPECT_EQ(m->staticRenders[1], s.renders) << s.at.x << " " << s.at.y;
        EXPECT_EQ(m->lightMatrix.m[3][0], s.at.x);
        EXPECT_EQ(m->lightMatrix.m[3][2], s.at.z);
    }
    l.SetPosition({350, 41, -10, 1});
    Frame();
    EXPECT_EQ(m->staticRenders[0], 3u);
    EXPECT_EQ(m->lightMatrix.m[3][0], 350.0f) << "the map follows its light";
}

TEST_F(DPShadows, ReassigningTheSameLightChangesNothing) {
    Caster(5, 0);
    KLDualParaboloidShadowMap map;
    map.CreateResources();
    EXPECT_EQ(map.Assign(5), 1);
    map.valid[0] = map.valid[1] = 1;
    const uint32_t stamp = g_LightSet.records[5].changeStamp;
    EXPECT_EQ(map.Assign(5), 0);
    EXPECT_EQ(map.valid[0], 1) << "not invalidated";
    EXPECT_EQ(g_LightSet.records[5].changeStamp, stamp);
    EXPECT_EQ(map.Assign(-1), 1);
    EXPECT_EQ(g_LightSet.records[5].shadowObject, 0u);
    EXPECT_EQ(map.ReleaseResources(), 2);
}

// Six maps at most: a seventh casting light waits without a shadow object until a map is free.
TEST_F(DPShadows, ASeventhLightWaitsForAFreeMap) {
    for (int i = 1; i <= 7; ++i) Caster(i, 0);
    Frame();
    for (int i = 1; i <= 6; ++i) EXPECT_NE(MapOf(i), nullptr) << i;
    EXPECT_EQ(MapOf(7), nullptr);
    EXPECT_EQ(g_LightSet.records[7].shadowObject, 0u);
    g_LightSet.records[2].Enable(0);
    Frame();
    EXPECT_EQ(MapOf(2), nullptr) << "released after the candidates are served";
    EXPECT_EQ(MapOf(7), nullptr);
    Frame();
    EXPECT_NE(MapOf(7), nullptr) << "the freed map goes to the waiting light";
    // "SHADOWS" 0: no light has a map.
    const int32_t shadows = SHADOWS;
    SHADOWS = 0;
    Frame();
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(MapOf(i), nullptr) << i;
    SHADOWS = shadows;
    // Too little memory for a new map's textures: the light gets none.
    ResetDualParaboloidShadowMaps();
    DPShadowFreeMemoryHook = [] { return kDPShadowMemoryNeeded - 1; };
    Frame();
    EXPECT_EQ(MapOf(1), nullptr);
}

// Light at the origin, radius 100, its face looking along +z.
TEST(DPShadowCasters, ReachAndTheFacePlaneChooseTheCasters) {
    struct Case { Vec3 centre; float radius; bool drawn; const char* what; };
    const Case cases[] = {{MakeVec3(0, 0, 50), 10, true, "in front, in reach"},
                          {MakeVec3(0, 0, -5), 10, true, "behind the plane by less than its radius"},
                          {MakeVec3(0, 0, -10), 10, true, "touching the plane from behind"},
                          {MakeVec3(0, 0, -10.5f), 10, false, "wholly behind the plane"},
                          {MakeVec3(0, 0, 110), 10, true, "touching the light's reach"},
                          {MakeVec3(0, 0, 111), 10, false, "out of reach"},
                          {MakeVec3(80, 80, 0), 10, false, "out of reach to the side"}};
    for (const Case& c : cases)
        EXPECT_EQ(IsCasterInFaceReach(MakeVec3(0, 0, 0), MakeVec3(0, 0, 1), 100, c.centre, c.radius), c.drawn) << c.what;
}

// A static caster beside a shadowed light: drawn directly (a part with a one-bit-alpha texture by the transparent
// variant, clipping on its alpha) or, with "dedevirud.shadows_rc" 1, through the render manager's
// dual-paraboloid operations (the opaque caster only); both paths draw the same parts into the faces.
TEST_F(DPShadows, CastersDrawDirectlyOrThroughTheRenderManager) {
    InstallDirShadows();
    ASSERT_NE(DualParaboloidHooks.renderBatch, nullptr);
    VLVertexBuffer* vertices = nullptr;
    VLIndexBuffer* indices = nullptr;
    ASSERT_EQ(VLCreateVertexBuffer(4 * 24, 0, 0, kGfxPoolManaged, &vertices), kGfxOk);
    ASSERT_EQ(VLCreateIndexBuffer(4 * 2, 0, kGfxFmtIndex16, kGfxPoolManaged, &indices), kGfxOk);
    void* data = nullptr;
    ASSERT_EQ(indices->Lock(&data, 0, 0), kGfxOk);
    for (uint16_t i = 0; i < 4; ++i) static_cast<uint16_t*>(data)[i] = i;
    indices->Unlock();
    FlushDeferredQueues(0, kVLNoBudget);
    VLTexture* t = nullptr;
    ASSERT_EQ(VLCreateManagedTexture(1, 1, 1, kGfxFmtA8R8G8B8, &t), kGfxOk);
    const int32_t clipped = KLTextureManager::RegisterTexture(t);
    KLTextureManager::GetEntry(clipped)->flags |= kTexHasAlpha | kTexOneBitAlpha;
    FlushDeferredQueues(0, kVLNoBudget);
    KLPartGeometry geometry{.vertexFormat = StandardVertexFormats[15], .vertexBuffer = vertices,
                            .indexBuffer = indices, .stride = 24, .vertexCount = 4, .indexCount = 4, .bones = {}};
    ModelPartRecord plain, cut;
    plain.geometry = cut.geometry = &geometry;
    plain.diffuseTexture = -1;
    cut.diffuseTexture = clipped;
    TestModelTable table;
    const uint32_t h = table.Add({&plain, &cut}, 300.0f);
    table.entries[0].world.m[3][1] = 40.0f;
    table.entries[0].instance->flags |= 0x2u;  // a static caster
    for (int32_t i = 0; i < 2; ++i) table.entries[0].parts[i].render.draw.geometry = &geometry;
    (void)h;
    SetModelInstanceTable(&table);
    Caster(1, 0);
    const DPShadowShaderSet set = LoadDPShadowShaders();  // a copy: each frame below resets the maps and settings
    ASSERT_NE(set.caster[2], nullptr);
    struct Count { size_t opaque = 0, transparent = 0; };
    auto frame = [&](float throughManager) {
        ResetDualParaboloidShadowMaps();
        RendererSettings().shadowsThroughRenderManager.value = throughManager;
        MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
        Frame();
        Count c;
        for (const GfxDrawRecord& d : Inspection()->GetFrameLog()) {
            c.opaque += d.pixelShader == set.caster[0]->PixelShader();
            c.transparent += d.pixelShader == set.caster[2]->PixelShader();
        }
        return c;
    };
    const Count direct = frame(0.0f), managed = frame(1.0f);
    RendererSettings().shadowsThroughRenderManager.value = 0.0f;
    EXPECT_EQ(direct.opaque, 2u) << "the plain part in each face";
    EXPECT_EQ(direct.transparent, 2u) << "the clipped part in each face";
    EXPECT_EQ(managed.opaque, 4u) << "both parts in each face, opaque";
    EXPECT_EQ(managed.transparent, 0u);
    ResetDualParaboloidShadowMaps();
    SetModelInstanceTable(nullptr);
    table.entries.clear();
    KLTextureManager::Release(clipped);
    vertices->Release();
    indices->Release();
    FlushDeferredQueues(0, kVLNoBudget);
}

// Through the render manager the casters' batches are built on its task list, a run of eight a task, and the face
// waits for them at the manager's barrier before it draws them: the same parts are drawn as on the direct path, and
// a skinned caster's parts take the bone palette its batch built.
TEST_F(DPShadows, TheManagersCasterBatchesAreBuiltOnItsTaskListBeforeTheFaceDrawsThem) {
    InstallDirShadows();
    ASSERT_NE(RenderManager->tasks, nullptr);
    StripBuffers strip;
    ASSERT_NO_FATAL_FAILURE(MakeStrip(strip));
    KLPartGeometry& geometry = strip.geometry;
    ModelPartRecord part;
    part.geometry = &geometry;
    part.diffuseTexture = -1;
    // Bone 0 of the skinned caster's parts is its skeleton's bone 1, moved by (0, 0, 8).
    MovedBoneSkin skin;
    const KLPartBoneList boneList{2, skin.partBones};
    TestModelTable table;
    constexpr int32_t kCasters = 19;  // three tasks a face
    for (int32_t c = 0; c < kCasters; ++c) {
        table.Add({&part, &part}, 300.0f);
        TestModelTable::Entry& e = table.entries.back();
        e.world.m[3][1] = 40.0f + float(c);
        e.instance->flags |= 0x2u;  // static casters
        for (int32_t i = 0; i < 2; ++i) {
            e.parts[i].render.draw.geometry = &geometry;
            if (c != kCasters - 1) continue;
            e.instance->skinningKind = kSkinMesh;
            e.instance->boneList = &skin.list;
            e.parts[i].render.instance.skinningKind = kSkinMesh;
            e.parts[i].render.instance.boneList = &skin.list;
            e.parts[i].render.instance.bones = &boneList;
        }
    }
    SetModelInstanceTable(&table);
    Caster(1, 0);
    const DPShadowShaderSet set = LoadDPShadowShaders();
    ASSERT_NE(set.caster[1], nullptr);
    struct Drawn {
        size_t draws = 0, skinned = 0;
        uint32_t pushed = 0;
        float wvp[16] = {};  // the last caster's transform for the face
    };
    const int32_t wvpReg = set.caster[1]->vertexConstants.GetRegister(GetShaderConstantId("g_wvp"), nullptr);
    ASSERT_GE(wvpReg, 0);
    auto frame = [&](float throughManager) {
        ResetDualParaboloidShadowMaps();
        RendererSettings().shadowsThroughRenderManager.value = throughManager;
        MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
        const uint32_t before = RenderManager->tasks->PushedCount();
        Frame();
        Drawn f;
        f.pushed = RenderManager->tasks->PushedCount() - before;
        for (const GfxDrawRecord& d : Inspection()->GetFrameLog()) {
            f.draws += d.pixelShader == set.caster[0]->PixelShader() || d.pixelShader == set.caster[1]->PixelShader();
            f.skinned += d.vertexShader == set.caster[1]->VertexShader();
        }
        MainDevice.device->GetVertexShaderConstantF(uint32_t(wvpReg), f.wvp, 4);
        return f;
    };
    const Drawn direct = frame(0.0f), managed = frame(1.0f);
    RendererSettings().shadowsThroughRenderManager.value = 0.0f;
    EXPECT_EQ(direct.pushed, 0u);
    EXPECT_EQ(managed.pushed, 2u * (3 + kRenderManagerBarriers)) << "each face: three runs of batches, the barrier";
    EXPECT_EQ(RenderManager->barrierPending, 0);
    EXPECT_EQ(managed.draws, direct.draws);
    EXPECT_EQ(managed.draws, size_t(2 * 2 * kCasters));
    EXPECT_EQ(managed.skinned, 4u) << "the skinned caster's two parts in each face";
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(managed.wvp[k], direct.wvp[k]) << k;
    EXPECT_NE(std::fabs(direct.wvp[3]) + std::fabs(direct.wvp[7]) + std::fabs(direct.wvp[11]), 0.0f)
        << "the caster stands away from the light";
    // The skinned caster drew last: the palette its batch built is the one on the device.
    skin.ExpectPaletteOnDevice(set.caster[1]->vertexConstants.GetRegister(GetShaderConstantId("g_bones"), nullptr));
    ResetDualParaboloidShadowMaps();
    SetModelInstanceTable(nullptr);
    table.entries.clear();
    ReleaseStrip(strip);
}

// The maps are 360 texels a side, 180 while the scene is scaled (the low render preset).
TEST_F(DPShadows, TheMapsAreHalfSizeWhileTheSceneIsScaled) {
    for (const float scale : {1.0f, kLowPresetSceneScale}) {
        SCOPED_TRACE(scale);
        StopRenderer();
        SceneRenderScale = scale;
        StartRenderer(nullptr);
        SceneRenderScale = 1.0f;  // read by the start-up only
        ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
        ResetDualParaboloidShadowMaps();
        ResetLightSet();
        Caster(1, 0);
        Frame();
        KLDualParaboloidShadowMap* m = MapOf(1);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->moments[0], nullptr);
        const uint32_t size = scale < 1.0f ? uint32_t(kDPShadowDefaultSize / 2) : uint32_t(kDPShadowDefaultSize);
        EXPECT_EQ(m->moments[0]->GetDescription().width, size);
        EXPECT_EQ(m->moments[0]->GetDescription().height, size);
        EXPECT_EQ(DPShadowMapSize(), int32_t(size));
        ResetDualParaboloidShadowMaps();
    }
}

TEST_F(DPShadows, FacesClearToTheFarValueAndBlurIntoMoments) {
    Caster(1, 0);
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    Frame();
    KLDualParaboloidShadowMap* m = MapOf(1);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->moments[0], nullptr);
    EXPECT_EQ(m->moments[0]->GetDescription().format, kGfxFmtG32R32F);
    EXPECT_EQ(m->moments[0]->GetDescription().width, uint32_t(kDPShadowDefaultSize));
    const DPShadowShaderSet& set = LoadDPShadowShaders();
    for (int p = 0; p < 3; ++p) ASSERT_NE(set.blur[p], nullptr) << p;
    ASSERT_NE(set.blur[1]->VertexShader(), nullptr) << "vsm_blur compiles";
    ASSERT_NE(set.caster[0]->VertexShader(), nullptr) << "dualparaboloidshadow compiles";
    ASSERT_NE(set.caster[1]->VertexShader(), nullptr);
    size_t blurs = 0;
    for (const GfxDrawRecord& d : Inspection()->GetFrameLog())
        blurs += d.pixelShader == set.blur[1]->PixelShader() || d.pixelShader == set.blur[2]->PixelShader();
    EXPECT_EQ(blurs, 4u) << "two passes a face";
}

// A forward-lit part shadowed by a light's map: the forward omni fragment with _NumOmniShadows 1 compiles and
// takes the map's moments, its shadow parameters in the slot's fifth row and the part's frame into the light's
// (a point 5 in front of the light lands at (0, 0, 5)); a light whose map is not drawn switches the shadow off.
TEST_F(DPShadows, AForwardPartTakesItsLightsMapThroughItsBatch) {
    Caster(1, 0);
    Caster(2, 0);
    Frame();
    const KLDualParaboloidShadowMap* m = MapOf(1);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->valid[0] && m->valid[1]);
    ShaderKey key;
    for (const char* f : {"position_transform.frg", "normal_thru.frg", "omnilight.frg", "write_colour.frg"}) {
        const int id = KLShaderBuilder::LoadFragment(f);
        ASSERT_GT(id, 0) << f;
        key.AddFeature(uint32_t(id));
    }
    key.SetParam(KLShaderBuilder::GetDefineId("_NumOmniLights"), 8);
    key.SetParam(KLShaderBuilder::GetDefineId("_NumOmniShadows"), 1);
    KLCompiledShader* shader = KLShaderBuilder::FindOrCreateShader(key);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->VertexShader(), nullptr) << "the shadowed forward fragment compiles";
    const int32_t face1 = GetShaderConstantId("s_DualParaboloidShadowFace1Sampler"),
                  face2 = GetShaderConstantId("s_DualParaboloidShadowFace2Sampler");
    ASSERT_GE(shader->pixelConstants.GetSamplerIndex(face1, 0), 0);
    ASSERT_GE(shader->pixelConstants.GetSamplerIndex(face2, 0), 0);
    auto pixel = [&](const KLRenderBatch& b, const char* name, int32_t row) {
        const int32_t reg = shader->pixelConstants.GetRegister(GetShaderConstantId(name), nullptr);
        EXPECT_GE(reg, 0) << name;
        return reg < 0 ? std::vector<float>{} : std::vector<float>(b.pixelConstants[reg + row], b.pixelConstants[reg + row] + 4);
    };
    Matrix4 world;
    Matrix4Identity(world);
    world.m[3][0] = 100, world.m[3][1] = 10;
    KLRenderBatch b;
    b.shader = shader;
    BindForwardOmniShadow(b, 1, 0, world);
    float params[4];
    m->GetShadowParams(params);
    EXPECT_EQ(pixel(b, "g_omniLights", 4), std::vector<float>(params, params + 4));
    EXPECT_EQ(pixel(b, "g_vsmControl", 0), (std::vector<float>{0, 1, 0, 0}));
    EXPECT_EQ(b.textures[shader->pixelConstants.GetSamplerIndex(face1, 0)], int32_t(m->moments[0]->GetTextureHandle()));
    EXPECT_EQ(b.textures[shader->pixelConstants.GetSamplerIndex(face2, 0)], int32_t(m->moments[1]->GetTextureHandle()));
    const int32_t cs = shader->vertexConstants.GetRegister(GetShaderConstantId("g_csMatrix"), nullptr);
    ASSERT_GE(cs, 0);
    const float* t = b.VertexConstants() + 4 * cs;  // transposed: row r is column r of the matrix
    const float p[4] = {200, 0, 5, 1};
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(t[4 * r] * p[0] + t[4 * r + 1] * p[1] + t[4 * r + 2] * p[2] + t[4 * r + 3], r == 2 ? 5.0f : 0.0f, 1e-4f);
    // Bound again at each compile of a batch that keeps its lists (every frame in play): the faces' sampler states
    // are taken once, not appended until the list is full and the stage's states no longer make a block.
    const uint32_t states = b.samplerStateCount;
    EXPECT_EQ(states, 10u) << "five states on each face";
    for (int frame = 0; frame < 20; ++frame) BindForwardOmniShadow(b, 1, 0, world);
    EXPECT_EQ(b.samplerStateCount, states);
    EXPECT_GE(FindSamplerStateBlock(b, uint32_t(shader->pixelConstants.GetSamplerIndex(face1, 0))), 0);
    // Light 3 casts no shadow: the switch is off rather than left from another part.
    BindForwardOmniShadow(b, 3, 0, world);
    EXPECT_EQ(pixel(b, "g_vsmControl", 0), (std::vector<float>{0, 0, 0, 0}));
}

// The mesh flags the model file gives its parts reach the shadow casters: only strips are drawn, and a part
// flagged 0x100 or 0x800 is kept out, in the omni faces and in the directional map alike.
TEST_F(DPShadows, OnlyCasterStripsOfTheModelFileDrawIntoShadowMaps) {
    StripBuffers strip;
    ASSERT_NO_FATAL_FAILURE(MakeStrip(strip));
    KLPartGeometry& geometry = strip.geometry;
    // The last part is a plain strip of material kind 3: the directional casters draw it, the omni ones do not.
    const uint32_t flags[6] = {kMeshPartStrip, 0u, kMeshPartStrip | 0x100u, kMeshPartStrip | 0x800u,
                               kMeshPartStrip | 0x40u, kMeshPartStrip};
    ModelPartRecord parts[6];
    std::vector<const ModelPartRecord*> list;
    for (int k = 0; k < 6; ++k) {
        parts[k].geometry = &geometry;
        parts[k].meshFlags = flags[k];
        list.push_back(&parts[k]);
    }
    parts[5].materialKind = 3;
    TestModelTable table;
    const uint32_t h = table.Add(list, 300.0f);
    table.entries[0].world.m[3][1] = 40.0f;
    table.entries[0].instance->flags |= 0x2u;  // a static caster
    for (int k = 0; k < 6; ++k) table.entries[0].parts[k].render.draw.geometry = &geometry;
    SetModelInstanceTable(&table);
    Caster(1, 0);
    const DPShadowShaderSet& set = LoadDPShadowShaders();
    ASSERT_NE(set.caster[0], nullptr);
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    Frame();
    size_t omni = 0;
    for (const GfxDrawRecord& d : Inspection()->GetFrameLog()) omni += d.pixelShader == set.caster[0]->PixelShader();
    EXPECT_EQ(omni, 4u) << "the plain strip and the one of another flag, in each face";
    ResetDualParaboloidShadowMaps();

    const int32_t setting = CHARACTERSHADOW;
    CHARACTERSHADOW = 2;
    DirShadows().Reset();
    KLDSM_ShadowNode* node = AddDirShadow();
    ASSERT_NE(node, nullptr);
    node->eye = {300, 40, -1000, 1};
    node->target = {300, 40, 0, 1};
    SetDirShadowOrthographic(node, 400, 400);
    AddDirShadowCaster(h);
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    RenderFrameShadowMaps();
    ASSERT_NE(DirShadows().casterShader, nullptr);
    size_t directional = 0;
    for (const GfxDrawRecord& d : Inspection()->GetFrameLog())
        directional += d.vertexShader == DirShadows().casterShader->VertexShader();
    EXPECT_EQ(directional, 3u) << "the plain strip, the one of another flag and the kind-3 strip";
    DirShadows().Reset();
    CHARACTERSHADOW = setting;
    SetModelInstanceTable(nullptr);
    table.entries.clear();
    ReleaseStrip(strip);
}

}  // namespace
