// Glass panes on the null device: the table's and the cracks' limits, the damage clamp, when a pane is composed
// and what the composition draws (its base normal map, the damage map, one stamp per crack, a strong crack once),
// the two-sided pane's face and the device reset that marks every pane dirty.
#include "tests/render/lighting/lighting_fixture.h"

#include <cmath>
#include <fstream>

#include "game/game_flow.h"
#include "models/files/model_loading.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/lighting/effects/glass_panes.h"
#include "render/shader/screen_quads.h"
#include "tools/qentara-model/model_shapes.h"

namespace {

class GlassPanes : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(InitModelInstanceTable(16), 1);
        InitModelVertexDeclarations();
        LoadGlassTextures();
    }
    void TearDown() override {
        ReleaseGlassPanes();
        for (ModelInstanceHandle h : handles) DeleteModelInstance(h);
        FreeModelInstanceTable();
        ReleaseModelVertexDeclarations();
        LightingTest::TearDown();
    }
    // A box of three parts: strips of two faces (10 indices, two-sided) or lists.
    ModelInstanceHandle Box(bool strip) {
        ShapeOptions o;
        o.strip = strip;
        std::vector<uint8_t> bytes = WritePackedModelFile(MakeBoxModel(o));
        ModelLoadRequest q;
        q.data = bytes.data();
        q.size = bytes.size();
        q.name = strip ? "strips" : "lists";
        q.force = 1;
        const ModelInstanceHandle h = CreateModelInstanceFromModel(q);
        if (h) handles.push_back(h);
        FlushDeferredQueues(0, kVLNoBudget);
        return h;
    }
    // The draws of one pre-render: screen quads and, indexed, the crack stamps.
    struct Draws {
        size_t quads = 0, stamps = 0;
        uint32_t stampPrimitives = 0, stampType = 0;
        bool shaded = true;  // every stamp drawn with the compiled crack shader
    };
    Draws Compose(const Vec3& camera, GlassPane& pane) {
        MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
        UpdateGlassPane(camera, pane);
        Draws d;
        for (const GfxDrawRecord& r : Inspection()->GetFrameLog()) {
            if (r.kind != GfxDrawRecord::kDrawIndexed) {
                ++d.quads;
                continue;
            }
            ++d.stamps;
            d.stampPrimitives = r.primitiveCount;
            d.stampType = r.primitiveType;
            d.shaded = d.shaded && r.vertexShader && r.pixelShader;
        }
        return d;
    }
    std::vector<ModelInstanceHandle> handles;
};

TEST_F(GlassPanes, TheTableHoldsTenPanesAndAPaneTenCracks) {
    GlassPane* panes[kGlassPanes];
    for (int32_t i = 0; i < kGlassPanes; ++i) {
        panes[i] = CreateGlassPane(0, i);
        ASSERT_NE(panes[i], nullptr) << i;
        EXPECT_EQ(panes[i]->dirty, 1);
        EXPECT_EQ(panes[i]->texture.GetDescription().width, uint32_t(kGlassPaneEdge));
    }
    EXPECT_EQ(CreateGlassPane(0, 10), nullptr) << "an eleventh pane";
    GlassPane stranger(0, 0);
    RemoveGlassPane(&stranger);
    EXPECT_EQ(g_GlassPanes.count, kGlassPanes) << "a pane not in the table is left alone";
    RemoveGlassPane(panes[3]);
    EXPECT_EQ(g_GlassPanes.count, kGlassPanes - 1);
    EXPECT_EQ(g_GlassPanes.panes[3], panes[4]) << "the later panes move down";
    EXPECT_EQ(g_GlassPanes.panes[kGlassPanes - 1], nullptr);
    GlassPane* p = panes[0];
    for (int32_t i = 0; i < 11; ++i) AddGlassCrack(p, float(i), 0, 0, 0, 0.5f);
    EXPECT_EQ(p->crackCount, kGlassCracks);
    EXPECT_FLOAT_EQ(p->cracks[9]->x, 9.0f);
    EXPECT_FLOAT_EQ(p->cracks[0]->w, 0.5f);
    struct Case { float before, amount, after; } cases[] = {{0, 1.5f, 1}, {0.1f, -0.2f, 0}, {0.25f, 0.5f, 0.75f}};
    for (const Case& c : cases) {
        p->damage = c.before;
        p->dirty = 0;
        AddGlassDamage(p, c.amount);
        EXPECT_FLOAT_EQ(p->damage, c.after) << c.before << " + " << c.amount;
        EXPECT_EQ(p->dirty, 1);
    }
    ShatterGlassPane(p);
    ClearGlassDamage(p);
    EXPECT_EQ(p->crackCount, 0);
    EXPECT_EQ(p->shattered, 0);
    EXPECT_EQ(p->damage, 0.0f);
}

// A pane is composed when dirty only: its base normal map, the damage map while damaged, one stamp of its own
// triangles per crack; a crack of strength 2 shows once and is gone from the next composition.
TEST_F(GlassPanes, ACompositionDrawsWhatThePaneHoldsAndOnlyWhenDirty) {
    const ModelInstanceHandle h = Box(false);
    ASSERT_GT(h, 0);
    ModelInstanceRecord* r = GetModelInstance(h);
    VLTexture* t = nullptr;
    ASSERT_EQ(VLCreateManagedTexture(4, 4, 1, kGfxFmtA8R8G8B8, &t), kGfxOk);
    r->modelParts[0].textures[kPartTexNormal] = KLTextureManager::RegisterTexture(t);
    FlushDeferredQueues(0, kVLNoBudget);
    GlassPane* pane = CreateGlassPane(h, 0);
    ASSERT_NE(pane, nullptr);
    const Vec3 camera = MakeVec3(0, -500, -30);
    Draws d = Compose(camera, *pane);
    EXPECT_EQ(pane->compositions, 1u);
    EXPECT_EQ(d.quads, 1u) << "the part's normal map over the clear";
    EXPECT_EQ(d.stamps, 0u);
    d = Compose(camera, *pane);
    EXPECT_EQ(pane->compositions, 1u) << "not dirty: not composed";
    AddGlassDamage(pane, 0.4f);
    AddGlassCrack(pane, 0, 0, -30, 0, 0.5f);
    AddGlassCrack(pane, 10, 0, -30, 0, 2.0f);
    d = Compose(camera, *pane);
    EXPECT_EQ(d.quads, 2u) << "base and damage";
    EXPECT_FLOAT_EQ(GlassCrackValue, 0.6f) << "the damage map revealed by the damage";
    EXPECT_EQ(d.stamps, 2u);
    EXPECT_TRUE(d.shaded) << "DamageSampler, position_transform and TextureSpaceRender compile";
    // The list pane's stamp is its own triangle list (it was its indices drawn as one strip, stamping triangles
    // across the pane's that the pane does not have).
    EXPECT_EQ(d.stampPrimitives, r->modelParts[0].primitives);
    EXPECT_EQ(d.stampType, kGfxPtTriangleList);
    EXPECT_EQ(pane->crackCount, 1) << "the strong crack is dropped after its stamp";
    pane->dirty = 1;
    EXPECT_EQ(Compose(camera, *pane).stamps, 1u);
    ShatterGlassPane(pane);
    pane->dirty = 1;
    d = Compose(camera, *pane);
    EXPECT_EQ(d.quads, 1u) << "a shattered pane is the shattered map alone";
    EXPECT_EQ(d.stamps, 0u);
}

// A strip pane of 10 indices is two-sided: the stamp takes the four indices of the face the camera sees, and the
// camera crossing the pane's plane recomposes it. A device reset marks every pane dirty.
TEST_F(GlassPanes, ATwoSidedPaneFollowsTheCameraAcrossItsPlane) {
    const ModelInstanceHandle h = Box(true);
    ASSERT_GT(h, 0);
    ModelInstanceRecord* r = GetModelInstance(h);
    ASSERT_EQ(PartIndexCount(r->modelParts[0]), 10u);
    r->forward = {0, -1, 0, 0};
    GlassPane* pane = CreateGlassPane(h, 0);
    ASSERT_NE(pane, nullptr);
    AddGlassCrack(pane, 0, 0, -30, 0, 0.5f);
    const Vec3 front = MakeVec3(0, -500, -30), behind = MakeVec3(0, 500, -30);
    Draws d = Compose(front, *pane);
    EXPECT_EQ(pane->facing, 1);
    EXPECT_EQ(d.stampPrimitives, 2u) << "four indices of one face";
    EXPECT_EQ(d.stampType, kGfxPtTriangleStrip);
    EXPECT_EQ(Compose(front, *pane).stamps, 0u);
    d = Compose(behind, *pane);
    EXPECT_EQ(pane->facing, 0);
    EXPECT_EQ(d.stamps, 1u) << "crossing the plane recomposes";
    EXPECT_EQ(pane->compositions, 2u);
    InstallGlassPanes();
    NotifyDeviceUsersLost();
    NotifyDeviceUsersReset();
    EXPECT_EQ(pane->dirty, 1) << "a device reset marks every pane dirty";
}

// Releasing a region's model frees the panes its parts hold and clears the parts' pointers; other panes stay.
TEST_F(GlassPanes, ReleasingAModelFreesItsPartsPanes) {
    const ModelInstanceHandle h = Box(false);
    ASSERT_GT(h, 0);
    ModelInstanceRecord* r = GetModelInstance(h);
    GlassPane* other = CreateGlassPane(0, 0);
    r->modelParts[0].glassPane = CreateGlassPane(h, 0);
    r->modelParts[2].glassPane = CreateGlassPane(h, 2);
    ASSERT_EQ(g_GlassPanes.count, 3);
    RemoveModelInstanceGlassPanes(h);
    EXPECT_EQ(g_GlassPanes.count, 1);
    EXPECT_EQ(g_GlassPanes.panes[0], other);
    EXPECT_EQ(r->modelParts[0].glassPane, nullptr);
    EXPECT_EQ(r->modelParts[2].glassPane, nullptr);
}

// A hit on a model's glass cracks each of its panes at the point in the model's own space and adds the damage; a
// shattering hit shatters them; a model without panes, or a point that is not finite, changes nothing.
TEST_F(GlassPanes, AHitOnAModelsGlassCracksItsPanesInModelSpace) {
    const ModelInstanceHandle h = Box(false);
    ASSERT_GT(h, 0);
    ASSERT_EQ(SetModelInstancePosition(h, Vec4{100.0f, 200.0f, -50.0f, 1.0f}), 1);
    ASSERT_EQ(SetModelInstanceZRotationDegrees(h, 90.0f), 1);
    ModelInstanceRecord* r = GetModelInstance(h);
    auto* pane = CreateGlassPane(h, 1);
    r->modelParts[1].glassPane = pane;
    Matrix4 world;
    ASSERT_NE(GetModelInstanceMatrix(h, &world), nullptr);
    const Vec3 local = MakeVec3(10.0f, 0.0f, -30.0f), at = Vec3TransformPoint(local, world);
    EXPECT_EQ(HitModelGlassPanes(h, MakeVec3(NAN, 0, 0), 0.5f, 1.0f, 1), 0);
    EXPECT_EQ(pane->crackCount, 0);
    pane->dirty = 0;
    EXPECT_EQ(HitModelGlassPanes(h, at, 0.25f, 1.0f, 0), 1);
    ASSERT_EQ(pane->crackCount, 1);
    EXPECT_NEAR(pane->cracks[0]->x, local.x, 1e-3f);
    EXPECT_NEAR(pane->cracks[0]->y, local.y, 1e-3f);
    EXPECT_NEAR(pane->cracks[0]->z, local.z, 1e-3f);
    EXPECT_FLOAT_EQ(pane->cracks[0]->w, 0.0f);
    EXPECT_FLOAT_EQ(pane->damage, 0.25f);
    EXPECT_EQ(pane->dirty, 1);
    EXPECT_EQ(pane->shattered, 0);
    EXPECT_EQ(HitModelGlassPanes(h, at, 2.0f, 1.0f, 1), 1);
    EXPECT_FLOAT_EQ(pane->damage, 1.0f);
    EXPECT_EQ(pane->shattered, 1);
    const ModelInstanceHandle plain = Box(false);
    EXPECT_EQ(HitModelGlassPanes(plain, at, 0.5f, 1.0f, 1), 0);
    // A restart or a load starts the pane whole again.
    InstallGlassPanes();
    RunGameFlowSteps(kStepsResetPlaySession);
    EXPECT_EQ(pane->crackCount, 0);
    EXPECT_FLOAT_EQ(pane->damage, 0.0f);
    EXPECT_EQ(pane->shattered, 0);
}

// On OpenGL: the pane's own texture holds the composition, read back: the clear (0.5, 0.5, 0, 0) where the part has
// no normal map, the damage map's chips while damaged, a strong crack's stamp once and gone from the next one.
class GlassPanesGl : public GlassPanes {
protected:
    void SetUp() override {
        GlassPanes::SetUp();
        if (HasFatalFailure()) return;
        ReleaseModelVertexDeclarations();
        StopRenderer();
        GfxSystem* gl = GfxCreateGlSystem(nullptr);
        StartRenderer(gl);
        if (HasFatalFailure()) return;
        InitModelVertexDeclarations();
        if (!gl) GTEST_SKIP() << "no OpenGL context";
        std::filesystem::create_directories(m_dir / "textures" / "Decals");
        const char* names[3] = {"glass_crack_NM", "glass_shattered_NM", "glass_damage_NM"};
        for (int kind = 0; kind < 3; ++kind) {
            const std::vector<uint8_t> bytes = MakeGlassNormalTexture(128, kind);
            std::ofstream(m_dir / "textures" / "Decals" / (std::string(names[kind]) + ".p32"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        LoadGlassTextures();
        for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
        ASSERT_GT(g_GlassPanes.crackTexture, 0);
        ASSERT_GT(g_GlassPanes.damageTexture, 0);
    }
    // The pane's texels, read back.
    std::vector<uint32_t> Texels(GlassPane& pane) {
        std::vector<uint32_t> out;
        GfxSurface* s = nullptr;
        if (pane.texture.GetSurface(0, &s) != kGfxOk || !s) return out;
        GfxSurface* copy = nullptr;
        MainDevice.device->CreateOffscreenPlainSurface(kGlassPaneEdge, kGlassPaneEdge, kGfxFmtA8R8G8B8,
                                                       kGfxPoolSystemMem, &copy);
        GfxLockedRect r;
        if (copy && MainDevice.device->GetRenderTargetData(s, copy) == kGfxOk &&
            copy->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
            for (int32_t y = 0; y < kGlassPaneEdge; ++y)
                for (int32_t x = 0; x < kGlassPaneEdge; ++x)
                    out.push_back(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(r.bits) + y * r.pitch)[x]);
            copy->UnlockRect();
        }
        if (copy) copy->Release();
        s->Release();
        return out;
    }
    static size_t Changed(const std::vector<uint32_t>& texels) {
        size_t n = 0;
        for (uint32_t t : texels) n += (t & 0xFFFFFF00u) != 0x00808000u;
        return n;
    }
};

TEST_F(GlassPanesGl, ThePanesTextureHoldsItsCompositionRead) {
    const ModelInstanceHandle h = Box(false);
    ASSERT_GT(h, 0);
    GlassPane* pane = CreateGlassPane(h, 2);
    ASSERT_NE(pane, nullptr);
    const Vec3 camera = MakeVec3(0, -500, -30);
    UpdateGlassPane(camera, *pane);
    std::vector<uint32_t> texels = Texels(*pane);
    ASSERT_EQ(texels.size(), size_t(kGlassPaneEdge) * kGlassPaneEdge);
    EXPECT_EQ(Changed(texels), 0u) << std::hex << "first texel 0x" << texels[0];
    AddGlassDamage(pane, 1.0f);
    UpdateGlassPane(camera, *pane);
    const size_t damaged = Changed(Texels(*pane));
    EXPECT_GT(damaged, 1000u) << "the damage map's chips show";
    ClearGlassDamage(pane);
    AddGlassCrack(pane, 0, 30, 30, 0, 2.0f);  // the middle of the box face at z = 30
    UpdateGlassPane(camera, *pane);
    EXPECT_GT(Changed(Texels(*pane)), 100u) << "the crack's stamp";
    EXPECT_EQ(pane->crackCount, 0);
    pane->dirty = 1;
    UpdateGlassPane(camera, *pane);
    EXPECT_EQ(Changed(Texels(*pane)), 0u) << "gone from the next composition";
}

}  // namespace
