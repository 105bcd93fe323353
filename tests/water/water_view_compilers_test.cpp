// The water views as the render compilers of their model parts, on the null device: the fragments each view
// adds for a table of extension states, the normal map replaced by the vertex normal, the water plane in a
// part's own space, the refraction's stencil states, and the flash timing (its period at least 1).
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/console_handler.h"
#include "models/drawing/model_shading.h"
#include "models/instances/model_material_tags.h"
#include "render/batch/render_batch.h"
#include "render/lighting/game/game_model_compiler.h"
#include "render/lighting/game/game_render_vars.h"
#include "render/scene/model_part_render_record.h"
#include "render/shader/material.h"
#include "render/shader/shader_builder.h"
#include "tests/render/batch/batch_fixture.h"
#include "water/water_visuals.h"

namespace {

class WaterViewCompilers : public BatchPathTest {
protected:
    void SetUp() override {
        BatchPathTest::SetUp();
        for (const char* name : {"userDefClip.frg", "zpassclip.frg", "clip_dither.frg", "water_power_glow.frg",
                                 "object_flash.frg", "ts_matrix_fragside.frg", "normal_thru.frg"})
            WriteFragmentFile(name, HalfWriteFragment());
        LoadWaterViewFragments();
        ForgetModelShading();
        RegisterModelShading();
        batch = AllocateRenderBatch();
        ASSERT_NE(batch, nullptr);
        extension = new QenMaterialExtension;
        material.SetExtension(extension, kExtensionSlotGame);
        context.batch = batch;
        context.material = &material;
        // A part drawing that is not drawn now: the compile keeps the batch's shader (none) and builds no key.
        draw.owner = &drawing;
        context.drawBlock = &draw;
        ResetWaterViewFlash();
    }
    void TearDown() override {
        ForgetModelShading();
        FreeRenderBatch(batch);
        BatchPathTest::TearDown();
    }
    bool HasState(uint32_t state, uint32_t value) const {
        for (uint32_t i = 0; i < batch->renderStateCount; ++i)
            if (batch->renderStates[i].state == state && batch->renderStates[i].value == value) return true;
        return false;
    }
    static int32_t Id(const char* fragment) { return KLShaderBuilder::LoadFragment(fragment); }
    KLRenderBatch* batch = nullptr;
    KLMaterial material;
    QenMaterialExtension* extension = nullptr;
    KLPartDrawBlock draw;
    ModelPartDrawing drawing;
    KLRenderCompileContext context;
    QenWaterReflectionRender reflection;
    QenWaterRefractionRender refraction;
};

TEST_F(WaterViewCompilers, EachViewAddsItsClipAndTheGameLookOfThePartsExtension) {
    struct Case {
        const char* what;
        bool withExtension;
        uint32_t flags;
        int32_t highlightKind;
        int reflectionView;
        // Expected fragment per slot, "" none.
        const char* slot2;
        const char* slot3;
        const char* slot5;
        const char* slot7;
        const char* slot18;
    } cases[] = {
        {"reflection, no extension", false, 0, 0, 1, "userDefClip.frg", "", "", "", ""},
        {"reflection, dither and glow", true, kQenExtClipDither | kQenExtWaterGlow, 0, 1, "userDefClip.frg",
         "clip_dither.frg", "water_power_glow.frg", "", ""},
        {"reflection ignores the flash", true, 0, 2, 1, "userDefClip.frg", "", "", "", ""},
        {"refraction, no extension", false, 0, 0, 0, "", "", "", "", "zpassclip.frg"},
        {"refraction, flash", true, 0, 1, 0, "", "", "", "object_flash.frg", "zpassclip.frg"},
        {"refraction, dither", true, kQenExtClipDither, 0, 0, "", "clip_dither.frg", "", "", "zpassclip.frg"},
    };
    for (const Case& c : cases) {
        material.SetExtension(c.withExtension ? new QenMaterialExtension : nullptr, kExtensionSlotGame);
        if (auto* e = dynamic_cast<QenMaterialExtension*>(material.GetExtension(kExtensionSlotGame))) {
            e->flags = c.flags;
            e->highlightKind = c.highlightKind;
        }
        KLShaderDescription d;
        ClearDescription(d);
        if (c.reflectionView) reflection.SelectPartFragments(context, d);
        else refraction.SelectPartFragments(context, d);
        auto expect = [&](int slot, const char* name) {
            EXPECT_EQ(d.fragments[slot], *name ? Id(name) : 0) << c.what << ", slot " << slot;
        };
        expect(2, c.slot2);
        expect(3, c.slot3);
        expect(5, c.slot5);
        expect(7, c.slot7);
        expect(18, c.slot18);
        // No map record: the tint is off for an extension's part, untouched without one.
        const int32_t tint = KLShaderBuilder::GetDefineId("_DiffuseTint");
        bool tintOff = false;
        for (const auto& p : d.defines) tintOff |= p.id == tint && p.value == 0;
        EXPECT_EQ(tintOff, c.withExtension) << c.what;
    }
}

TEST_F(WaterViewCompilers, TheViewsDrawTheVertexNormalInPlaceOfTheNormalMap) {
    const int32_t mapped = ModelFragmentId(kModelFragTsMatrixFragside), through = ModelFragmentId(kModelFragNormalThru);
    const int32_t position = Id("position_transform.frg"), write = Id("write_colour.frg");
    ASSERT_GT(mapped, 0);
    ASSERT_GT(through, 0);
    ShaderKey key;
    for (int32_t f : {position, mapped, write}) key.AddFeature(uint32_t(f));
    key.SetParam(3, 7);
    ShaderKey r = key, f = key;
    reflection.AdjustPartKey(context, r);
    refraction.AdjustPartKey(context, f);
    for (const ShaderKey* k : {&r, &f}) {
        ASSERT_EQ(k->featureCount, 3);
        EXPECT_EQ(k->order[0], position);
        EXPECT_EQ(k->order[1], through) << "in the normal map's place";
        EXPECT_EQ(k->order[2], write);
        EXPECT_FALSE(k->HasFeature(uint32_t(mapped)));
        EXPECT_EQ(k->GetParam(3), 7) << "the options stay";
    }
    // A part already drawing the vertex normal keeps its key.
    ShaderKey plain;
    for (int32_t id : {position, through, write}) plain.AddFeature(uint32_t(id));
    ShaderKey same = plain;
    reflection.AdjustPartKey(context, same);
    EXPECT_TRUE(ShaderKeysEqual(same, plain));
}

TEST_F(WaterViewCompilers, TheWaterPlaneInAPartsSpaceKeepsTheSameSideAsInTheWorld) {
    // A part turned a quarter about z, tilted and moved: its local points and their world places.
    Matrix4 world;
    Matrix4Identity(world);
    const float c = std::cos(0.4f), s = std::sin(0.4f);
    world.m[0][0] = 0.0f, world.m[0][1] = 1.0f;
    world.m[1][0] = -c, world.m[1][1] = 0.0f, world.m[1][2] = s;
    world.m[2][0] = s, world.m[2][1] = 0.0f, world.m[2][2] = c;
    world.m[3][0] = 30.0f, world.m[3][1] = -20.0f, world.m[3][2] = -95.0f;
    struct Case {
        Vec3 normal;
        float height;
    } planes[] = {{MakeVec3(0, 0, -1), -100.0f}, {MakeVec3(0, 0, 1), -100.0f}, {MakeVec3(0, 0, -1), -80.0f}};
    const Vec3 locals[] = {MakeVec3(0, 0, 0), MakeVec3(3, -7, 12), MakeVec3(-9, 4, -6), MakeVec3(1, 1, -20)};
    for (const Case& p : planes) {
        const Vec4 local = WaterClipPlaneInPartSpace(MakeVec3(0, 0, p.height), p.normal, world);
        for (const Vec3& q : locals) {
            const Vec3 w = Vec3TransformPoint(q, world);
            const float worldValue = p.normal.x * w.x + p.normal.y * w.y + p.normal.z * (w.z - p.height);
            const float localValue = q.x * local.x + q.y * local.y + q.z * local.z - local.w;
            EXPECT_NEAR(localValue, worldValue, 1e-3f) << "height " << p.height << " normal z " << p.normal.z;
        }
    }
}

TEST_F(WaterViewCompilers, TheRefractionKeepsTheWatersStencilMarksUnlessThePartMarksItsOwn) {
    refraction.Compile(context);
    EXPECT_TRUE(HasState(55, 1)) << "stencil pass keep";
    EXPECT_TRUE(HasState(52, 1)) << "stencil on";
    extension->flags = kQenExtDeviceMarked;
    material.Touch();
    refraction.Compile(context);
    EXPECT_FALSE(HasState(55, 1)) << "the marked part writes its own stencil";
    // ... as the main view marks it: always, reference 1, replaced on pass, without depth writes.
    for (const auto& [state, value] : {std::pair{52u, 1u}, {56u, 8u}, {57u, 1u}, {55u, 3u}, {14u, 0u}})
        EXPECT_TRUE(HasState(state, value)) << state;
    EXPECT_TRUE(batch->listFlags & kListDeviceMarked);
    KLShaderDescription d;
    ClearDescription(d);
    refraction.SelectPartFragments(context, d);
    EXPECT_EQ(d.fragments[19], Id("write_colour.frg")) << "its colour written plainly";
    // The reflection adds no cull mode: its mirrored view keeps the winding through its projection.
    extension->flags = 0;
    material.Touch();
    reflection.Compile(context);
    EXPECT_FALSE(HasState(22, 2));
}

// A refraction-depth part writes depth and replaces the colour behind it; other parts keep the standard blend, and
// the reflection ignores the word.
TEST_F(WaterViewCompilers, ARefractionDepthPartWritesItsDepthAndReplacesTheColourBehindIt) {
    refraction.Compile(context);
    const uint32_t plainStates = batch->renderStateCount;
    EXPECT_FALSE(HasState(193, 0));
    EXPECT_EQ(batch->listFlags & kListAdditive, 0u);
    const uint32_t plainBlend = batch->blend[0];

    material.SetRefractionDepth(1);
    KLMaterial copy(material);
    EXPECT_EQ(copy.refractionDepth, 1u) << "the word goes with a copied material";
    refraction.Compile(context);
    for (const auto& [state, value] : {std::pair{14u, 1u}, {193u, 0u}, {15u, 0u}, {55u, 1u}, {52u, 1u}})
        EXPECT_TRUE(HasState(state, value)) << state;
    EXPECT_EQ(batch->renderStateCount, plainStates + 3);
    EXPECT_EQ(batch->listFlags & kListAdditive, kListAdditive);
    EXPECT_EQ(batch->blend[0], 0x01220E22u);
    EXPECT_EQ(batch->blend[1], 0x02220625u);
    EXPECT_EQ(batch->flags & kBatchDefaultBlend, 0u);
    EXPECT_TRUE(batch->flags & kBatchStencilEnabled);

    material.Touch();
    reflection.Compile(context);
    EXPECT_FALSE(HasState(193, 0));
    EXPECT_EQ(batch->blend[0], plainBlend);
}

TEST_F(WaterViewCompilers, TheFlashPeriodIsTheIntervalsSumTruncatedAndAtLeastOne) {
    GameRenderVars& v = GetGameRenderVars();
    float saved[4];
    std::copy(v.objectFlashInterval.value, v.objectFlashInterval.value + 4, saved);
    struct Case {
        const char* interval;
        uint32_t ticks;
        int expectOn;
        uint32_t maxPhase;
    } cases[] = {
        {"30 300 0.001 0", 660, 60, 329},  // the defaults: on for phases 0-29 of every 330 ticks
        {"0.4 0.4 0.001 0", 50, 50, 0},    // 0.8 truncates to 0: a period of 1, always phase 0, on
        {"0 0 0.001 0", 50, 0, 0},         // period 1, never on
        {"5 2.9 0.001 0", 70, 50, 6},      // 7.9 truncates to 7
    };
    for (const Case& c : cases) {
        RunConsoleLine(0, (std::string("qenta.objectflash_interval ") + c.interval).c_str());
        int on = 0;
        uint32_t maxPhase = 0;
        for (uint32_t t = 0; t < c.ticks; ++t) {
            maxPhase = std::max(maxPhase, StepWaterViewFlash(t));
            on += WaterViewFlashSwitch();
        }
        EXPECT_EQ(on, c.expectOn) << c.interval;
        EXPECT_EQ(maxPhase, c.maxPhase) << c.interval;
        EXPECT_TRUE(std::isfinite(WaterViewFlashLevel()));
    }
    ResetWaterViewFlash();
    RunConsoleLine(0, "qenta.objectflash_interval 30 300 0.001 0");
    StepWaterViewFlash(0);
    EXPECT_FLOAT_EQ(WaterViewFlashLevel(), 0.001f) << "0.1 % of the way to the switch per compile";
    std::copy(saved, saved + 4, v.objectFlashInterval.value);
}

TEST_F(WaterViewCompilers, TheFlashColourFollowsTheHighlightKindAndThePulseRaisesTheAmbient) {
    GameRenderVars& v = GetGameRenderVars();
    material.SetColour(0.25f, 0.5f, 0.75f, 1.0f);
    const KSLConsoleV4* colours[4] = {nullptr, &v.useableFlashRgb, &v.climbableFlashRgb, &v.shootableFlashRgb};
    for (int32_t kind = 0; kind <= 3; ++kind) {
        extension->highlightKind = kind;
        const WaterViewFlash f = ComputeObjectFlash(context, 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f.colour[i], kind ? colours[kind]->value[i] : 0.0f) << kind;
        EXPECT_EQ(f.ambientChanged, 0);
    }
    // The pulse kind: red + 0.3 (1 + sin(0.031 t)) / 2; t = 0 gives 0.15.
    extension->highlightSource = kHighlightPulse;
    const WaterViewFlash f = ComputeObjectFlash(context, 0);
    EXPECT_EQ(f.ambientChanged, 1);
    EXPECT_NEAR(f.ambient[0], 0.25f + 0.15f, 1e-6f);
    EXPECT_EQ(f.ambient[1], 0.5f);
    // A content highlight without a live map changes nothing.
    extension->highlightSource = kHighlightContent;
    EXPECT_EQ(ComputeObjectFlash(context, 0).ambientChanged, 0);
}

}  // namespace
