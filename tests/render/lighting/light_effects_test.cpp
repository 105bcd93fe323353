// The light effects on the null device: glow volumes, projector lights with their beams and flares, the sun flare,
// light shafts and electric arcs, each checked on the draws the device saw and on the records the effects keep.
#include "tests/render/lighting/lighting_fixture.h"

#include <cmath>
#include <set>
#include <tuple>

#include "app/core/hash.h"
#include "app/core/random.h"
#include "render/batch/bolt_generator.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/lighting/effects/electric_arcs.h"
#include "render/lighting/effects/light_effect_common.h"
#include "render/lighting/effects/light_shafts.h"
#include "render/lighting/effects/projector_lights.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/lighting/effects/sun_flare.h"
#include "render/lighting/effects/volumetric_omni.h"
#include "render/render_state_cache.h"
#include "render/swap_chain.h"

namespace {

class LightEffects : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        InitVolumetricOmniLights();
        InitVolumetricLightShaders();
        InitArcs();
        // A bolt's length, life and branches are drawn by chance: a generator of the fixture's own, so the shared
        // one's state that earlier tests left cannot change what a test's bolt is (a bolt with no quad).
        bolts = RandomGenerator{12345};
        BoltRandom = &bolts;
        CreateProjectorShader();
        FlushDeferredQueues(0, kVLNoBudget);  // the fixed meshes' static buffers, as the frame's flush makes them
        BeginSceneTarget();
    }
    void TearDown() override {
        EndSceneTarget();
        ResetVolumetricOmniLights();
        ResetVolumetricLightShaders();
        ResetArcShader();
        ResetProjectorShader();
        for (int32_t i = 0; i < kVolumetricLightCount; ++i) {
            VolumetricLightRecord& r = VolumetricLights.records[i];
            DestroyVolumetricLight({r.generation, i});
        }
        RendererSettings().beamSteps.value = 7.0f;
        BoltRandom = nullptr;
        LightingTest::TearDown();
    }
    RandomGenerator bolts{12345};
    size_t Draws() { return Inspection()->GetFrameLog().size(); }
    const GfxDrawRecord& Last() { return Inspection()->GetFrameLog().back(); }
    static bool HasConstant(const GfxDrawRecord& d, float a, float b, float c, float e) {
        for (const GfxDrawRecord::Constant& k : d.pixelConstants)
            if (k.value[0] == a && k.value[1] == b && k.value[2] == c && k.value[3] == e) return true;
        return false;
    }
    static bool AllFinite(const GfxDrawRecord& d) {
        for (const GfxDrawRecord::Constant& k : d.pixelConstants)
            for (float v : k.value)
                if (!std::isfinite(v)) return false;
        return true;
    }
};

// Glow volumes.

TEST_F(LightEffects, GlowConeIsSixteenSidesAroundTheApexBehindTheLight) {
    const VolumetricOmniMesh& m = GetVolumetricOmniMesh();
    ASSERT_TRUE(m.made);
    EXPECT_EQ(m.indices[17], 17);
    EXPECT_EQ(m.indices[18], 17);
    EXPECT_EQ(m.indices[19], 18);
    EXPECT_EQ(m.indices[37], 35);
    int sides = 0, other = 0;
    auto at = [&](int i) { return &m.positions[m.indices[i] * 3]; };
    for (int t = 0; t < kVolumeConeVertices; ++t) {
        const float *a = at(0), *b = at(t + 1), *c = at(t + 2);
        if (std::tie(b[0], b[1], b[2]) == std::tie(c[0], c[1], c[2]) ||
            std::tie(a[0], a[1], a[2]) == std::tie(b[0], b[1], b[2]) || std::tie(a[0], a[1], a[2]) == std::tie(c[0], c[1], c[2]))
            continue;
        if (a[2] == -1.0f && b[2] == 0.0f && c[2] == 0.0f && std::hypot(b[0], b[1]) > 0.99f && std::hypot(c[0], c[1]) > 0.99f)
            ++sides;
        else
            ++other;
    }
    EXPECT_EQ(sides, 16);
    EXPECT_EQ(other, 1) << "the interior triangle apex, base centre, first rim point";
}

// The fixed meshes are made once, not per draw; their default-pool buffers are given up at a device loss (the
// null device refuses a reset while one is held) and filled again after the reset.
TEST_F(LightEffects, FixedMeshesAreMadeOnceAndMadeAgainAfterADeviceReset) {
    Omni(7, {400, 0, 0, 1}, 100);
    LightReference r;
    r.kind = 0, r.index = 7;
    const uint32_t made = GetVLQueueStats(kVLQueueVertexBuffers).created;
    for (int i = 0; i < 3; ++i) DrawVolumetricLightBeam(r);
    EXPECT_EQ(GetVLQueueStats(kVLQueueVertexBuffers).created, made) << "no buffer a draw";
    EndSceneTarget();
    Inspection()->TestSetLost(2);
    ASSERT_EQ(ResetDevice(), kGfxOk);
    BeginSceneTarget();
    ASSERT_TRUE(GetVolumetricOmniMesh().made);
    const size_t before = Draws();
    DrawVolumetricLightBeam(r);
    ASSERT_EQ(Draws() - before, 1u);
    EXPECT_EQ(Last().kind, uint32_t(GfxDrawRecord::kDrawIndexed));
    InitBeamResources();
    FlushDeferredQueues(0, kVLNoBudget);
    ProjectorLight p;
    p.SetPlacement({0, 0, 0, 1}, {500, 0, 0, 1});
    p.SetColour(1, 1, 1, 1);
    p.SetAngle(20);
    RendererSettings().beamSteps.value = 2;
    const uint32_t beamMade = GetVLQueueStats(kVLQueueVertexBuffers).created;
    DrawProjectorBeam(p.beam);
    DrawProjectorBeam(p.beam);
    EXPECT_EQ(GetVLQueueStats(kVLQueueVertexBuffers).created, beamMade);
    EndSceneTarget();
    Inspection()->TestSetLost(2);
    ASSERT_EQ(ResetDevice(), kGfxOk) << "the beam cone's buffer given up too";
    BeginSceneTarget();
    const size_t slices = Draws();
    DrawProjectorBeam(p.beam);
    ASSERT_EQ(Draws() - slices, 2u);
    EXPECT_EQ(Last().kind, uint32_t(GfxDrawRecord::kDraw)) << "from the cone's static buffer";
}

TEST_F(LightEffects, GlowDrawsOnlyForALitRecordAndNeverReadsPastTheTable) {
    LightRecord& lit = Omni(7, {400, 0, 0, 1}, 100);
    LightRecord& cleared = g_LightSet.records[8];
    cleared.Clear();
    struct Case {
        int32_t kind, index;
        const LightRecord* record;
        size_t draws;
    } cases[] = {{0, 7, nullptr, 1}, {1, -1, &lit, 1}, {0, 8, nullptr, 0}, {0, -1, nullptr, 0},
                 {0, 300, nullptr, 0}, {0, -5, nullptr, 0}, {1, -1, nullptr, 0}, {2, 7, &lit, 0}};
    for (const Case& c : cases) {
        LightReference r;
        r.kind = c.kind, r.index = c.index, r.record = c.record;
        const size_t before = Draws();
        DrawVolumetricLightBeam(r);
        ASSERT_EQ(Draws() - before, c.draws) << c.kind << " " << c.index;
        if (c.draws) {
            EXPECT_EQ(Last().kind, uint32_t(GfxDrawRecord::kDrawIndexed)) << "from the cone's static buffers";
            EXPECT_EQ(Last().primitiveType, kGfxPtTriangleFan);
            EXPECT_EQ(Last().primitiveCount, uint32_t(kVolumeConeVertices));
            EXPECT_EQ(Last().srcBlend, kGfxBlendSrcAlpha);
            EXPECT_EQ(Last().zWriteEnable, 0u);
            EXPECT_EQ(Last().colourWriteEnable[0], 7u);
            EXPECT_EQ(VolumetricNoiseTexture(0), 0) << "no start-up load yet: the default texture";
        }
    }
    EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 15u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsZWriteEnable), 1u);
}

TEST_F(LightEffects, GlowOfAFixedColourLightIsMagentaAndTheCameraAtTheLightDrawsNothing) {
    LightRecord& l = Omni(9, {400, 0, 0, 1}, 100);
    l.flags |= kLightFlagFixedColour;
    LightReference r;
    r.SetRecord(&l);
    DrawVolumetricLightBeam(r);
    EXPECT_TRUE(HasConstant(Last(), 1.0f, 0.0f, 1.0f, 10.0f));
    SetViewCamera(MakeVec3(400, 0, 0), MakeVec3(500, 0, 0), MakeVec3(0, 0, -1));
    const size_t before = Draws();
    DrawVolumetricLightBeam(r);
    EXPECT_EQ(Draws(), before);
}

// Projector lights.

TEST_F(LightEffects, SixteenProjectorsAreRegisteredAndAFreedSlotIsTakenAgain) {
    std::vector<std::unique_ptr<ProjectorLight>> p;
    for (int i = 0; i < kProjectorSlots + 1; ++i) {
        p.push_back(std::make_unique<ProjectorLight>());
        p.back()->SetAngle(30);
        p.back()->SetPlacement({0, 0, 0, 1}, {500, 0, 0, 1});
    }
    EXPECT_EQ(p[kProjectorSlots]->Slot(), -1);
    const size_t before = Draws();
    RenderProjectorLights(MainDeferredRenderer().GBufferTextures());
    EXPECT_EQ(Draws() - before, size_t(kProjectorSlots));
    EXPECT_EQ(Last().primitiveCount, 6u);
    EXPECT_EQ(Last().vertexCount, 5u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsStencilEnable), 0u);
    p[5]->SetEnabled(0);
    const size_t again = Draws();
    RenderProjectorLights(MainDeferredRenderer().GBufferTextures());
    EXPECT_EQ(Draws() - again, size_t(kProjectorSlots - 1));
    EXPECT_EQ(p[0]->drawnFrames, 2) << "each pass that draws it counts";
    EXPECT_EQ(p[5]->drawnFrames, 1) << "not while disabled";
    EXPECT_EQ(p[kProjectorSlots]->drawnFrames, 0) << "unregistered: never drawn";
    p[3].reset();
    ProjectorLight next;
    EXPECT_EQ(next.Slot(), 3);
}

TEST_F(LightEffects, ProjectorVolumeBasisRangeAndBlendLeftAsTheOmniPassSetIt) {
    ProjectorLight p;
    p.SetAngle(45);
    p.SetRange(10, 800);
    p.SetPlacement({0, 0, 0, 1}, {500, 0, 0, 1});
    Matrix4 m;
    ASSERT_TRUE(p.BuildVolumeMatrix(m));
    EXPECT_NEAR(p.volumeScale.x, 800.0f, 1e-2f) << "half-width equals the range at 45 degrees";
    EXPECT_NEAR(m.m[2][0], 800.0f, 1e-2f) << "forward row";
    ASSERT_TRUE(p.UpdateMatrices());
    EXPECT_NEAR(p.projectorProjection.m[1][1], 1.0f / std::tan(22.5f * 3.14159265f / 180.0f), 1e-4f);
    EXPECT_NEAR(CurrentView.fieldOfView, 0.7853982f, 1e-6f) << "the camera's projection values are kept";
    Vec3 f, s, u;
    ASSERT_TRUE(BuildBasisFromPoints(MakeVec3(0.5f, 0, 1), MakeVec3(0, 0, 0), f, s, u));
    EXPECT_NEAR(s.x, -f.z / std::hypot(f.z, f.x), 1e-5f) << "steep forward: side from (-f.z, 0, f.x)";
    EXPECT_NEAR(s.z, f.x / std::hypot(f.z, f.x), 1e-5f);
    EXPECT_FALSE(BuildBasisFromPoints(MakeVec3(1, 2, 3), MakeVec3(1, 2, 3), f, s, u));
    // The pass sets no blend: it keeps what the omni pass left.
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendOne);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendOne);
    p.SetRange(900, 800);
    EXPECT_EQ(p.nearDistance, 800.0f);
    RenderProjectorLights(MainDeferredRenderer().GBufferTextures());
    EXPECT_EQ(Last().srcBlend, kGfxBlendOne);
    EXPECT_EQ(Last().destBlend, kGfxBlendOne);
    EXPECT_EQ(Last().cullMode, 3u);
    EXPECT_TRUE(AllFinite(Last())) << "near equal to far stays finite";
    // Aimed at its own position: skipped.
    p.SetPlacement({0, 0, 0, 1}, {0, 0, 0, 1});
    const size_t before = Draws();
    RenderProjectorLights(MainDeferredRenderer().GBufferTextures());
    EXPECT_EQ(Draws(), before);
}

// The projector's view of the scene is the inverse of its scaled volume, then a perspective of its angle: a point
// at x/z = tan(a) tan(a/2) off its axis lands on the edge of its clip space (at 45 degrees that is the 22.5-degree
// half angle of the projection).
TEST_F(LightEffects, TheProjectorSeesThroughItsScaledVolume) {
    constexpr float kRad = 3.14159265f / 180.0f;
    for (float angle : {45.0f, 30.0f, 10.0f}) {
        ProjectorLight p;
        p.SetAngle(angle);
        p.SetRange(10, 800);
        p.SetPlacement({100, 50, -20, 1}, {600, 50, -20, 1});
        ASSERT_TRUE(p.UpdateMatrices());
        const float k = std::tan(angle * kRad) * std::tan(0.5f * angle * kRad);
        const float d = 300.0f;
        const Vec3 world = MakeVec3(100 + d, 50 + d * k, -20);
        const Vec3 view = Vec3TransformPoint(world, CurrentView.view);
        const float* m = &p.viewToProjector.m[0][0];
        const float clip[4] = {view.x * m[0] + view.y * m[4] + view.z * m[8] + m[12],
                               view.x * m[1] + view.y * m[5] + view.z * m[9] + m[13],
                               view.x * m[2] + view.y * m[6] + view.z * m[10] + m[14],
                               view.x * m[3] + view.y * m[7] + view.z * m[11] + m[15]};
        ASSERT_GT(clip[3], 0.0f) << angle;
        EXPECT_NEAR(clip[0] / clip[3], 1.0f, 1e-3f) << angle;
        EXPECT_NEAR(clip[1] / clip[3], 0.0f, 1e-3f) << angle;
    }
}

TEST_F(LightEffects, BeamSlicesFollowTheStepsAndTheTightCone) {
    InitBeamResources();
    FlushDeferredQueues(0, kVLNoBudget);
    ProjectorLight p;
    p.SetPlacement({0, 0, 0, 1}, {500, 0, 0, 1});
    p.SetColour(1, 1, 1, 1);
    struct Case {
        float angle, steps;
        size_t slices;
    } cases[] = {{20, 7, 7}, {1, 7, 3}, {20, 0, 0}, {20, -2, 0}, {20, 2.9f, 2}};
    for (const Case& c : cases) {
        p.SetAngle(c.angle);
        RendererSettings().beamSteps.value = c.steps;
        const size_t before = Draws();
        DrawProjectorBeam(p.beam);
        EXPECT_EQ(Draws() - before, c.slices) << c.angle << " " << c.steps;
        if (c.slices) {
            EXPECT_EQ(Last().primitiveType, kGfxPtTriangleFan);
            EXPECT_EQ(Last().primitiveCount, 32u);
            EXPECT_EQ(Last().srcBlend, kGfxBlendOne);
            const float scale = c.angle <= 1.0f ? 0.6f : 0.05f;
            EXPECT_TRUE(HasConstant(Inspection()->GetFrameLog()[before], scale, scale, scale, 0.0f)) << c.angle;
        }
    }
    p.SetRange(500, 500);
    RendererSettings().beamSteps.value = 1;
    DrawProjectorBeam(p.beam);
    EXPECT_TRUE(AllFinite(Last()));
}

TEST_F(LightEffects, ANewBeamDrawsNoFlareUntilItsQueryAnswers) {
    InitBeamResources();
    FlushDeferredQueues(0, kVLNoBudget);
    ProjectorLight p;
    p.SetPlacement({300, 0, 0, 1}, {0, 0, 0, 1});
    p.SetAngle(20);
    p.SetEnabled(1);
    RendererSettings().beamSteps.value = 1;
    const size_t before = Draws();
    RenderProjectorBeams();
    EXPECT_EQ(Draws() - before, 2u) << "the probe and one slice, no flare";
    EXPECT_EQ(p.beam.query.GetResult(), 0u);
}

TEST_F(LightEffects, FlareColoursClampInsteadOfWrapping) {
    EXPECT_EQ(BeamFlareColour({1, 1, 1, 1}, 1.5f), 0xFFFFFFFFu);
    EXPECT_EQ(BeamFlareColour({0.5f, 0, 2, 1}, 1.0f), 0xFF7F00FFu);
    SunFlare f;
    f.SetColour(4, 1, 0, 1);
    EXPECT_EQ(FlareElementColour(f, 1.0f), 0xFFFFFF00u);
}

// Sun flare.

TEST_F(LightEffects, SunFlareScreenEdgesAndFade) {
    struct Case {
        float x, y, depth;
        bool on;
    } cases[] = {{-0.5f, 0, 0.5f, false}, {0.5f, 0, 0.5f, true}, {0, -0.5f, 0.5f, true}, {0, 0.5f, 0.5f, true},
                 {0, 0, 1.1f, false},     {0, 0, -0.1f, false},  {0.51f, 0, 0.5f, false}};
    for (const Case& c : cases) EXPECT_EQ(IsFlarePointOnScreen({c.x, c.y, c.depth, 1}), c.on) << c.x << " " << c.y;
    SunFlare f;
    f.SetEnabled(1);
    int steps = 0;
    while (f.intensity < 1.0f && steps < 100) f.UpdateFade(0.1f), ++steps;
    EXPECT_EQ(steps, 34) << "a full fade at rate 0.3 takes 3.3 units";
    f.SetEnabled(0);
    // Drawn while it fades out (element 0 stands in with any texture).
    FlareElements[0].texture = KLTextureManager::FindByKey(HashFileName("SmallWhite"));
    if (!FlareElements[0].texture) FlareElements[0].texture = 1;
    f.SetPosition(5000, 0, 0, 1);
    f.UpdateFade(0.1f);
    size_t before = Draws();
    DrawSunFlare(f);
    EXPECT_GE(Draws() - before, size_t(kFlareElements));
    while (f.intensity > 0.0f) f.UpdateFade(0.1f);
    before = Draws();
    DrawSunFlare(f);
    EXPECT_EQ(Draws() - before, 1u) << "only the probe once the intensity reached 0";
    FlareElements[0] = FlareElement{};
}

// Light shafts.

VolumetricLightParams Shaft(float fraction = 1.0f, int32_t flags = 0, int32_t side = 0) {
    VolumetricLightParams p = {};
    p.sideMode = side;
    p.origin = {300, 0, -100, 1};
    p.target = {300, 100, -100, 1};
    p.originHalfWidth = 5, p.farHalfWidth = 20;
    p.originColour = p.farColour = 0xFF808080u;
    p.lengthFraction = fraction;
    p.flags = flags;
    return p;
}

TEST_F(LightEffects, ShaftHandlesRefuseTheSeventeenthAndIgnoreAStaleDestroy) {
    VolumetricLightHandle h[kVolumetricLightCount];
    for (VolumetricLightHandle& x : h) {
        CreateVolumetricLight(&x, Shaft());
        ASSERT_GE(x.index, 0);
    }
    VolumetricLightHandle extra;
    CreateVolumetricLight(&extra, Shaft(0.5f));
    EXPECT_EQ(extra.generation, 0u);
    EXPECT_EQ(extra.index, -1);
    for (const VolumetricLightHandle& x : h) EXPECT_EQ(GetVolumetricLight(x.generation, x.index)->lengthFraction, 1.0f);
    DestroyVolumetricLight(h[4]);
    const int32_t used = VolumetricLightsInUse(), free = VolumetricLights.freeCount;
    DestroyVolumetricLight(h[4]);
    EXPECT_EQ(VolumetricLightsInUse(), used);
    EXPECT_EQ(VolumetricLights.freeCount, free);
    EXPECT_EQ(GetVolumetricLight(h[4].generation, 16), nullptr);
}

TEST_F(LightEffects, ShaftEndsSidesAndSkippedVerticals) {
    VolumetricLightHandle h;
    CreateVolumetricLight(&h, Shaft(1.0f));
    VolumetricLight& l = *GetVolumetricLight(h.generation, h.index);
    const Vec3 camera = CameraPosition();
    Vec3 c[4];
    ASSERT_TRUE(BuildShaftQuad(l, camera, c));
    EXPECT_NEAR((c[2].y + c[3].y) / 2, 100.0f, 1e-3f) << "fraction 1 ends at the target";
    EXPECT_NEAR((c[0].y + c[1].y) / 2, 0.0f, 1e-3f);
    l.flags = kShaftBackwards;
    ASSERT_TRUE(BuildShaftQuad(l, camera, c));
    EXPECT_NEAR((c[0].y + c[1].y) / 2, -100.0f, 1e-3f) << "reaches as far behind the origin";
    l.sideMode = 7;
    Vec3 s7, s0;
    ASSERT_TRUE(ComputeShaftSide(l, camera, s7));
    l.sideMode = 0;
    ASSERT_TRUE(ComputeShaftSide(l, camera, s0));
    EXPECT_EQ(std::tie(s7.x, s7.y, s7.z), std::tie(s0.x, s0.y, s0.z)) << "an unknown side mode is mode 0";
    l.sideMode = 1;
    l.target = {300, 0, -400, 1};
    EXPECT_FALSE(BuildShaftQuad(l, camera, c)) << "a vertical horizontal-mode shaft has no side";
    const size_t before = Draws();
    RenderVolumetricLights();
    EXPECT_EQ(Draws(), before);
    EXPECT_EQ(l.drawnFrames, 0) << "a shaft left out is not counted as drawn";
    l.sideMode = 0;
    RenderVolumetricLights();
    EXPECT_EQ(Draws() - before, 1u);
    EXPECT_EQ(Last().primitiveCount, 2u);
    EXPECT_EQ(Last().destBlend, kGfxBlendOne);
    // Its owner reads how often it was drawn, and how often with a texture.
    EXPECT_EQ(l.drawnFrames, 1);
    EXPECT_EQ(l.drawnTextured, 0);
    l.texture = 7;
    RenderVolumetricLights();
    EXPECT_EQ(l.drawnFrames, 2);
    EXPECT_EQ(l.drawnTextured, 1);
}

TEST_F(LightEffects, ABeamSetUpByItsOwnerIsDrawnAsAShaft) {
    VolumetricLightHandle h;
    AllocateVolumetricLight(&h);
    ASSERT_GE(h.index, 0);
    *GetVolumetricLight(h.generation, h.index) = {};
    SetupVolumetricLight(h, {400, 0, -100, 1}, {400, 0, 0, 1}, 20, 50, 0xFF7EF6DBu);
    const VolumetricLight& l = *GetVolumetricLight(h.generation, h.index);
    EXPECT_FLOAT_EQ(l.lengthFraction, 0.5f);
    const size_t before = Draws();
    RenderVolumetricLights();
    ASSERT_EQ(Draws() - before, 1u);
    EXPECT_NE(Last().pixelShader, nullptr) << "the softened variant was built";
}

TEST_F(LightEffects, ShaftEdgePlanesHoldTheEdgesAlsoForAPointedOrigin) {
    // No width at the origin: A = B, yet the planes come from the side vector and each holds its edge.
    VolumetricLightParams p = Shaft(1.0f, 0, 2);
    p.originHalfWidth = 0;
    p.variant = kShaftEdgePlanes;
    VolumetricLightHandle h;
    CreateVolumetricLight(&h, p);
    Vec3 c[4];
    ASSERT_TRUE(BuildShaftQuad(*GetVolumetricLight(h.generation, h.index), CameraPosition(), c));
    const size_t before = Draws();
    RenderVolumetricLights();
    ASSERT_EQ(Draws() - before, 1u);
    auto holds = [&](const Vec3& a, const Vec3& b) {
        for (const GfxDrawRecord::Constant& k : Last().pixelConstants) {
            const Vec3 n = MakeVec3(k.value[0], k.value[1], k.value[2]);
            if (std::fabs(Vec3Length(n) - 1.0f) > 1e-3f) continue;
            if (std::fabs(Vec3Dot(n, a) - k.value[3]) < 1e-2f && std::fabs(Vec3Dot(n, b) - k.value[3]) < 1e-2f)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(holds(c[0], c[2])) << "the plane through edge A-C";
    EXPECT_TRUE(holds(c[1], c[3])) << "the plane through edge B-D";
}

TEST_F(LightEffects, AShaftWithAnOriginProbeWaitsForItsAnswer) {
    VolumetricLightHandle h;
    CreateVolumetricLight(&h, Shaft(1.0f, kShaftOcclusion));
    const VolumetricLightRecord& r = VolumetricLights.records[h.index];
    const size_t before = Draws();
    RenderVolumetricLights();
    EXPECT_EQ(Draws() - before, 1u) << "the probe only: no count yet";
    EXPECT_EQ(r.query.CurrentIndex(), 1u) << "the ring moved on";
    for (int i = 0; i < 2; ++i) RenderVolumetricLights();
    EXPECT_EQ(r.query.CurrentIndex(), 3u);
}

TEST_F(LightEffects, ShaftVariantsListTheirFragments) {
    const char* names[7];
    std::set<std::string> seen;
    for (int32_t v = 0; v < kShaftVariants; ++v) {
        const int32_t n = ShaftVariantFragments(v, names);
        EXPECT_EQ(n, 4 + ((v & 1) ? 1 : 0) + ((v & 2) ? 1 : 0) + ((v & 4) ? 1 : 0));
        EXPECT_STREQ(names[2], "write_colour.frg");
        std::string joined;
        for (int32_t i = 0; i < n; ++i) joined += std::string(names[i]) + " ";
        seen.insert(joined);
        EXPECT_EQ(joined.find("3d_noise") != std::string::npos, (v & 1) != 0);
        EXPECT_EQ(joined.find("ray_modulation") != std::string::npos, (v & 2) != 0);
        EXPECT_EQ(joined.find("depth_soften_additive") != std::string::npos, (v & 4) != 0);
        if (v & 1) { EXPECT_LT(joined.find("3d_noise"), joined.find("vertex_colour")); }
    }
    EXPECT_EQ(seen.size(), size_t(kShaftVariants));
}

// Electric arcs.

TEST_F(LightEffects, ArcsOutsideTheViewOrOfAnUnknownTypeLeaveNothing) {
    EXPECT_EQ(CreateArcBolt(3, 1.0f, MakeVec3(300, 0, 0), MakeVec3(300, 0, -100)), -1);
    EXPECT_EQ(CreateArcBolt(1, 1.0f, MakeVec3(-3000, 0, 0), MakeVec3(-3000, 0, -100)), -1);
    EXPECT_EQ(GetUsedArcSegmentCount(), 0);
    for (int32_t i = 0; i < kArcBolts; ++i) EXPECT_FALSE(IsArcBoltActive(i));
}

TEST_F(LightEffects, ArcFadesQuadraticallyAndIsFreedAtTheEndOfItsLife) {
    ArcType& t = *GetArcType(1);
    t.lifeMin = t.lifeMax = 10;
    const int32_t b = CreateArcBolt(1, 1.0f, MakeVec3(400, 0, 0), MakeVec3(400, 0, -150));
    ASSERT_GE(b, 0);
    EXPECT_EQ(GetArcBolt(b)->root, kArcSegments - 1) << "the free stack holds 0..4095 and is used from its top";
    EXPECT_GT(GetUsedArcSegmentCount(), 1);
    UpdateArcs();
    EXPECT_EQ(GetArcBolt(b)->colour >> 24, 206u);
    EXPECT_GT(Arcs.vertexCount, 0);
    EXPECT_GT(GetArcBolt(b)->size, 0.0f);
    for (int i = 2; i < 10; ++i) UpdateArcs();
    ASSERT_TRUE(IsArcBoltActive(b));
    UpdateArcs();
    EXPECT_FALSE(IsArcBoltActive(b));
    EXPECT_EQ(GetUsedArcSegmentCount(), 0);
}

TEST_F(LightEffects, LongArcsFillTheSegmentPoolAndTheStripStaysInItsArray) {
    int created = 0, failed = 0;
    for (int i = 0; i < 200 && failed < 3; ++i) {
        const int32_t b = CreateArcBolt(0, 1.0f, MakeVec3(600, float(i % 7) * 10 - 30, 0), MakeVec3(600, 0, -500));
        if (b >= 0) ++created;
        else ++failed;
        EXPECT_LE(GetUsedArcSegmentCount(), kArcSegments);
    }
    EXPECT_GT(created, 0);
    EXPECT_EQ(failed, 3) << "the pool ran out";
    int active = 0;
    for (int32_t i = 0; i < kArcBolts; ++i) active += IsArcBoltActive(i);
    EXPECT_EQ(active, created) << "a failed creation leaves no bolt";
    UpdateArcs();
    EXPECT_LE(Arcs.vertexCount, kArcVertices);
    const size_t before = Draws();
    RenderArcs();
    ASSERT_EQ(Draws() - before, 1u) << "one strip for every bolt";
    EXPECT_EQ(Last().primitiveCount, uint32_t(Arcs.vertexCount - 2));
    EXPECT_EQ(Last().primitiveType, kGfxPtTriangleStrip);
}

// On OpenGL every effect's fragments turn into a shader the device binds for its draw.
TEST_F(LightEffects, OnOpenGLEveryEffectDrawsWithItsOwnShader) {
    EndSceneTarget();
    ResetVolumetricOmniLights();
    ResetVolumetricLightShaders();
    ResetArcShader();
    ResetProjectorShader();
    StopRenderer();
    GfxSystem* gl = GfxCreateGlSystem(nullptr);
    StartRenderer(gl);
    InitVolumetricOmniLights();
    InitVolumetricLightShaders();
    InitArcs();
    CreateProjectorShader();
    InitBeamResources();
    FlushDeferredQueues(0, kVLNoBudget);
    BeginSceneTarget();
    if (!gl) GTEST_SKIP() << "no OpenGL context";
    GfxDevice* device = MainDevice.device;
    auto drawsWithAShader = [&](const char* what, auto draw) {
        device->SetPixelShader(nullptr);
        draw();
        GfxPixelShader* ps = nullptr;
        device->GetPixelShader(&ps);
        EXPECT_NE(ps, nullptr) << what;
        if (ps) ps->Release();
    };
    LightRecord& l = Omni(7, {400, 0, 0, 1}, 100);
    drawsWithAShader("glow", [&] {
        LightReference r;
        r.SetRecord(&l);
        DrawVolumetricLightBeam(r);
    });
    ProjectorLight p;
    p.SetAngle(30);
    p.SetPlacement({0, 0, 0, 1}, {500, 0, 0, 1});
    drawsWithAShader("projector", [] { RenderProjectorLights(MainDeferredRenderer().GBufferTextures()); });
    drawsWithAShader("beam", [&] { DrawProjectorBeam(p.beam); });
    for (int32_t v = 0; v < kShaftVariants; ++v) {
        VolumetricLightParams params = Shaft();
        params.variant = v;
        VolumetricLightHandle h;
        CreateVolumetricLight(&h, params);
        drawsWithAShader(("shaft variant " + std::to_string(v)).c_str(), [] { RenderVolumetricLights(); });
        DestroyVolumetricLight(h);
    }
    // The bolt's branches are drawn by chance: a generator of its own, so the shared one's state that earlier tests
    // left cannot leave the bolt without a quad.
    RandomGenerator bolts{12345};
    RandomGenerator* const shared = BoltRandom;
    BoltRandom = &bolts;
    const int32_t bolt = CreateArcBolt(1, 1.0f, MakeVec3(400, 0, 0), MakeVec3(400, 0, -150));
    UpdateArcs();
    BoltRandom = shared;
    ASSERT_GE(bolt, 0);
    ASSERT_GE(Arcs.vertexCount, 3) << "the bolt's strip";
    drawsWithAShader("arcs", [] { RenderArcs(); });
}

}  // namespace
