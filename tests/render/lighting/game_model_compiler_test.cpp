// The game model compiler over a table of extension states, on the null device: the batch's list flags, render
// states and blend words, the fragments and defines it adds to a part's key, the map records' tints, the object
// flash timing, and the console values it reads (34 of them, changeable while the game runs).
#include "render/lighting/game/game_model_compiler.h"

#include <cmath>
#include <memory>

#include "app/core/console_handler.h"
#include "app/core/engine_heap.h"
#include "game/achievements.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "render/batch/render_batch.h"
#include "render/lighting/game/game_render_vars.h"
#include "render/lighting/game/npc_outline_render.h"
#include "render/lighting/game/npc_outlines.h"
#include "models/drawing/model_render_item.h"
#include "render/scene/model_part_render_record.h"
#include "render/shader/material.h"
#include "render/shader/shader_builder.h"
#include "tests/render/batch/batch_fixture.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/regions/region_walk.h"

extern ZWMap* g_ZWLiveMap;

namespace {

constexpr ZWTintRecord kContentTint = {0xFF2080FFu, 0xFF104080u, 2u};

class GameModelCompiler : public BatchPathTest {
protected:
    void SetUp() override {
        BatchPathTest::SetUp();
        for (const char* name : {"wetbump.frg", "radial_wet_look.frg", "object_flash.frg"})
            WriteFragmentFile(name, HalfWriteFragment());
        map = std::make_unique<ZWMap>();
        map->SelectArea(0);
        ASSERT_EQ(map->AddContent({0, 0, -1, 0}, 0, 0, {0, 0, 0, 0}, {1, 0, 0, 0}, 0), 0);
        ASSERT_EQ(map->AddEdge(), 0);
        Tail(map->GetContent(0)->tailBlock, kContentTint);
        Tail(map->GetEdge(0)->tailBlock, kContentTint);
        g_ZWLiveMap = map.get();
        batch = AllocateRenderBatch();
        ASSERT_NE(batch, nullptr);
        extension = new QenMaterialExtension;
        material.SetExtension(extension, kExtensionSlotGame);
        context.batch = batch;
        context.material = &material;
        // A part drawing that is not drawn now: the compile keeps the batch's shader (none) and builds no key.
        draw.owner = &drawing;
        context.drawBlock = &draw;
        QenGameModelRenderCompiler::ResetFlash();
    }
    void TearDown() override {
        FreeRenderBatch(batch);
        g_ZWLiveMap = nullptr;
        g_GameModelCompilerServices = {};
        map.reset();
        BatchPathTest::TearDown();
    }
    static void Tail(void*& block, const ZWTintRecord& tint) {
        block = EngineHeapAlloc(sizeof tint);
        std::memcpy(block, &tint, sizeof tint);
    }
    bool HasState(uint32_t state, uint32_t value) const {
        for (uint32_t i = 0; i < batch->renderStateCount; ++i)
            if (batch->renderStates[i].state == state && batch->renderStates[i].value == value) return true;
        return false;
    }
    // The fragments and defines the compiler adds to part i's key.
    KLShaderDescription Fragments(uint32_t part) {
        draw.partIndex = part;
        KLShaderDescription d;
        ClearDescription(d);
        GameModelRenderCompiler.SelectPartFragments(context, d);
        return d;
    }
    static int32_t Define(const KLShaderDescription& d, const char* name) {
        const int32_t id = KLShaderBuilder::GetDefineId(name);
        for (const auto& p : d.defines)
            if (p.id == id) return p.value;
        return -1;
    }
    std::unique_ptr<ZWMap> map;
    KLRenderBatch* batch = nullptr;
    KLMaterial material;
    QenMaterialExtension* extension = nullptr;
    KLPartDrawBlock draw;
    ModelPartDrawing drawing;
    KLRenderCompileContext context;
};

TEST_F(GameModelCompiler, ScanHiddenPartsAreSkippedUnlessTheScanShowsThem) {
    extension->scanHidden = 1;
    extension->contentIndex = 0;
    GameModelRenderCompiler.Compile(context);
    EXPECT_TRUE(batch->listFlags & kListSkip) << "not a scan-visible collectable";
    EXPECT_FALSE(batch->listFlags & kListScanVisible);
    g_GameModelCompilerServices.playerScanActive = [] { return 1; };
    g_GameModelCompilerServices.itemClassOfContent = [](int32_t) { return int32_t(8); };
    material.Touch();
    GameModelRenderCompiler.Compile(context);
    EXPECT_FALSE(batch->listFlags & kListSkip);
    EXPECT_TRUE(batch->listFlags & kListScanVisible);
    EXPECT_TRUE(batch->listFlags & kListScanHidden);
    for (auto [state, value] : {std::pair{52u, 1u}, {56u, 3u}, {57u, 1u}, {58u, 0xFFFFFFFFu}, {55u, 1u}})
        EXPECT_TRUE(HasState(state, value)) << state;
    // The device's remote camera hides it again.
    g_GameModelCompilerServices.deviceRemoteCamera = [] { return 1; };
    material.Touch();
    GameModelRenderCompiler.Compile(context);
    EXPECT_TRUE(batch->listFlags & kListSkip);
}

TEST_F(GameModelCompiler, DeviceMarkedPartsReplaceTheStencilWithTwoTargetsOff) {
    extension->flags = kQenExtDeviceMarked;
    GameModelRenderCompiler.Compile(context);
    for (auto [state, value] : {std::pair{55u, 3u}, {56u, 8u}, {57u, 1u}, {190u, 0u}, {192u, 0u}, {14u, 0u}, {27u, 1u}})
        EXPECT_TRUE(HasState(state, value)) << state;
    EXPECT_EQ(batch->blend[0], 0x02220622u);
    EXPECT_EQ(batch->blend[1], 0x02220E22u);
    EXPECT_EQ(batch->listFlags & (kListAlpha | kListAdditive), 0u);
    // A list near full keeps 32 states and drops the rest.
    batch->Reset();
    for (uint32_t i = 0; i < 28; ++i) batch->AddRenderState(100 + i, i);
    GameModelRenderCompiler.SetBlendStates(context);
    EXPECT_EQ(batch->renderStateCount, 32u);
}

TEST_F(GameModelCompiler, DeviceMarkedAndScanHiddenPartsTakeTheDeviceEffectsFragments) {
    const GameModelCompilerServices saved = g_GameModelCompilerServices;
    const int32_t write = KLShaderBuilder::LoadFragment("write_colour.frg");
    // Without the device effect a marked part writes its colour plainly and a hidden part keeps its output.
    extension->flags = kQenExtDeviceMarked;
    KLShaderDescription plain = Fragments(0);
    EXPECT_EQ(plain.fragments[16], 0);
    EXPECT_EQ(plain.fragments[19], write);
    EXPECT_EQ(Define(plain, "_NumDiffuseSamplers"), 2);
    g_GameModelCompilerServices.deviceCompositeFragment = [] { return int32_t(41); };
    g_GameModelCompilerServices.deviceObjectRenderFragment = [] { return int32_t(42); };
    KLShaderDescription marked = Fragments(0);
    EXPECT_EQ(marked.fragments[16], 41) << "the composite takes the position stage";
    EXPECT_EQ(marked.fragments[19], write);
    extension->flags = 0;
    extension->scanHidden = 1;
    KLShaderDescription hidden = Fragments(0);
    EXPECT_EQ(hidden.fragments[19], 42);
    EXPECT_EQ(hidden.fragments[16], 0);
    g_GameModelCompilerServices = saved;
}

// A content item's wetness is the amount of its wet surface (hundredths); a dry item shows none, and an
// extension of no content item keeps the wet values others gave it.
TEST_F(GameModelCompiler, AContentItemsWetnessIsTheAmountOfItsWetSurface) {
    extension->contentIndex = 0;
    ZWContent* c = map->GetContent(0);
    c->wetness = 40.0f;
    RefreshMaterialExtension(*extension);
    EXPECT_FLOAT_EQ(extension->wetAmount, 0.4f);
    EXPECT_FLOAT_EQ(extension->surfaceLevel, 1.0f);
    EXPECT_EQ(Define(Fragments(0), "_WetBumpOn"), 1);
    for (float dry : {0.0f, -3.0f, NAN}) {
        c->wetness = dry;
        RefreshMaterialExtension(*extension);
        EXPECT_FLOAT_EQ(extension->wetAmount, 0.0f) << dry;
    }
    extension->contentIndex = -1;
    extension->wetAmount = 0.5f;
    RefreshMaterialExtension(*extension);
    EXPECT_FLOAT_EQ(extension->wetAmount, 0.5f);
}

TEST_F(GameModelCompiler, TintsWetSurfacesAndWaterLevelsReachThePartsKey) {
    // A content tint of part mask 2 tints part 1 only; an edge's tints every part; no record sets the define to 0.
    extension->contentIndex = 0;
    RefreshMaterialExtension(*extension);
    EXPECT_EQ(extension->tintMask, 2u);
    EXPECT_EQ(Define(Fragments(1), "_DiffuseTint"), 1);
    EXPECT_EQ(Define(Fragments(0), "_DiffuseTint"), -1) << "a valid record without the part's bit leaves it";
    extension->edgeIndex = 0;
    EXPECT_EQ(GetExtensionSourceRecord(*extension).partMask, 0xFFFFFFFFu);
    EXPECT_EQ(Define(Fragments(0), "_DiffuseTint"), 1);
    extension->edgeIndex = extension->contentIndex = -1;
    EXPECT_EQ(Define(Fragments(0), "_DiffuseTint"), 0);

    extension->wetAmount = 0.5f;
    KLShaderDescription wet = Fragments(0);
    EXPECT_EQ(Define(wet, "_WetBumpOn"), 1);
    EXPECT_EQ(wet.fragments[0], KLShaderBuilder::LoadFragment("wetbump.frg"));
    extension->wetAmount = 0.0f;
    QenWaterLevelRecord levels;
    levels.count = 3, levels.active = 1;
    extension->waterLevels = &levels;
    KLShaderDescription radial = Fragments(0);
    EXPECT_EQ(radial.fragments[0], KLShaderBuilder::LoadFragment("radial_wet_look.frg"));
    EXPECT_EQ(Define(radial, "_NumWaterLevels"), 5);
    extension->highlightKind = 2;
    EXPECT_EQ(Fragments(0).fragments[7], KLShaderBuilder::LoadFragment("object_flash.frg"));
}

TEST_F(GameModelCompiler, AShaderBuilderThatStartsOverGivesTheKeysItsNewFragmentIds) {
    extension->highlightKind = 2;
    extension->wetAmount = 0.5f;
    const KLShaderDescription before = Fragments(0);
    ASSERT_GT(before.fragments[7], 0);
    // Started over with other fragments loaded first, the same files get other ids.
    KLShaderBuilder::Shutdown();
    for (const char* name : {"attribute_map.frg", "blending.frg", "write_colour.frg", "radial_wet_look.frg"})
        ASSERT_GT(KLShaderBuilder::LoadFragment(name), 0) << name;
    const KLShaderDescription after = Fragments(0);
    EXPECT_EQ(after.fragments[7], KLShaderBuilder::LoadFragment("object_flash.frg"));
    EXPECT_EQ(after.fragments[0], KLShaderBuilder::LoadFragment("wetbump.frg"));
    EXPECT_NE(after.fragments[7], before.fragments[7]) << "the fixture must move the ids";
}

TEST_F(GameModelCompiler, TheFlashIsOnForThirtyOfEveryThreeHundredThirtyFrames) {
    int on = 0;
    for (uint32_t frame = 0; frame < 330; ++frame) {
        StepObjectFlash(frame);
        on += QenGameModelRenderCompiler::FlashTarget();
    }
    EXPECT_EQ(on, 30);
    QenGameModelRenderCompiler::ResetFlash();
    StepObjectFlash(0);
    EXPECT_FLOAT_EQ(QenGameModelRenderCompiler::FlashLevel(), 0.001f) << "0.1 % of the way per compile";
    // No period and no colour: nothing divides by zero and nothing turns NaN.
    GameRenderVars& v = GetGameRenderVars();
    const float saved[4] = {v.objectFlashInterval.value[0], v.objectFlashInterval.value[1],
                            v.objectFlashInterval.value[2], v.objectFlashInterval.value[3]};
    const float savedRgb[4] = {v.useableFlashRgb.value[0], v.useableFlashRgb.value[1], v.useableFlashRgb.value[2],
                               v.useableFlashRgb.value[3]};
    RunConsoleLine(0, "qenta.objectflash_interval 0 0 0.5 0");
    RunConsoleLine(0, "qenta.useableflash_rgb 0 0 0 1");
    EXPECT_EQ(StepObjectFlash(12345), 0u);
    EXPECT_EQ(QenGameModelRenderCompiler::FlashTarget(), 0);
    EXPECT_TRUE(std::isfinite(QenGameModelRenderCompiler::FlashLevel()));
    map->GetContent(0)->flags = 0x1000u;
    extension->contentIndex = 0;
    extension->highlightSource = kHighlightContent;
    material.SetColour(0.25f, 0.5f, 0.75f, 1.0f);
    const QenObjectHighlight h = ComputeObjectHighlight(context);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.diffuse[i], material.colour[i]) << "a zero colour leaves D alone";
    std::copy(saved, saved + 4, v.objectFlashInterval.value);
    std::copy(savedRgb, savedRgb + 4, v.useableFlashRgb.value);
}

TEST_F(GameModelCompiler, ADoorRecordFlashesByItsScannerStateLevelAndCollectable) {
    // A door's leaves carry their door as the highlight record (the device view's tag).
    ZWDoor door{};
    extension->highlightRecord = &door;
    extension->highlightSource = kHighlightRecord;
    const uint32_t savedLevel = g_ZWPlayerAccessLevel;
    const int32_t savedOverride = g_bEnableSecurityOverride;
    g_ZWPlayerAccessLevel = 2;
    const struct { uint32_t flags, level, collectable, kind; int32_t override; float flash; } rows[] = {
        {0x20, 2, 0, 0, 0, 0.8f},      // a scanner door her level opens
        {0x20, 2, 7, 0, 0, 0.3f},      // ... that a collectable encrypts
        {0x20, 3, 0, 0, 0, 0.6f},      // above her level
        {0x20, 3, 0, 0, 1, 0.8f},      // the security override opens every level
        {0x20 | 0x40, 0, 0, 0, 0, 0.6f},  // shut
        {0x20 | 0x100, 0, 0, 0, 0, 0.7f}, {0x100, 0, 0, 4, 0, 0.6f}, {0x08, 0, 0, 0, 0, 0.6f}};
    for (const auto& r : rows) {
        door.flags = r.flags, door.accessLevel = r.level, door.doorIds[0] = r.collectable, door.kind = r.kind;
        g_bEnableSecurityOverride = r.override;
        const QenObjectHighlight h = ComputeObjectHighlight(context);
        EXPECT_FLOAT_EQ(h.flash, r.flash) << std::hex << r.flags << " level " << r.level << " kind " << r.kind;
        EXPECT_EQ(h.mode, 1);
    }
    g_ZWPlayerAccessLevel = savedLevel;
    g_bEnableSecurityOverride = savedOverride;
}

TEST_F(GameModelCompiler, AScannableObjectFlashesUnlessAGameFromTheFrontEndLacksBothScanAchievements) {
    extension->highlightSource = kHighlightScannable;
    // The achievement table's own entries, local so that no platform is asked.
    ClearAchievements();
    AddAchievement("SITE Scan", kAchievementLocalOnly);
    AddAchievement("Nano Scan", kAchievementLocalOnly);
    const struct { int32_t fromFrontEnd; const char* unlock; float flash; } rows[] = {
        {0, nullptr, 0.9f}, {1, nullptr, 0.0f}, {1, "SITE Scan", 0.0f}, {1, "Nano Scan", 0.9f}};
    for (const auto& r : rows) {
        GameFlowFlags.startedFromFrontEnd = r.fromFrontEnd;
        if (r.unlock) UnlockAchievement(r.unlock);
        EXPECT_FLOAT_EQ(ComputeObjectHighlight(context).flash, r.flash) << r.fromFrontEnd << " " << (r.unlock ? r.unlock : "");
    }
    GameFlowFlags.startedFromFrontEnd = 0;
    ClearAchievements();
}

TEST_F(GameModelCompiler, OutlinesAreAddedInTheirStatesConsoleColourTimesTheFade) {
    GameRenderVars& v = GetGameRenderVars();
    // States 0 to 2 scale their rim colour by the fade; dazed, loot and key keep theirs; a bad fade draws nothing.
    struct Case { int32_t state; float fade; const float* colour; float scale; } cases[] = {
        {0, 0.5f, v.npcOutlineRimColour.value, 0.5f},   {1, 0.25f, v.npcOutlineRimColour2.value, 0.25f},
        {2, 1.0f, v.npcOutlineRimColour.value, 1.0f},   {3, 0.0f, v.npcOutlineDazedColour.value, 1.0f},
        {4, 0.0f, v.npcOutlineLootColour.value, 1.0f},  {5, 0.7f, v.npcOutlineFrequencyKeyColour.value, 1.0f},
        {9, 0.5f, v.npcOutlineRimColour.value, 0.5f},   {2, -1.0f, v.npcOutlineRimColour.value, 0.0f},
        {1, NAN, v.npcOutlineRimColour2.value, 0.0f},
    };
    for (const Case& c : cases) {
        float out[4];
        NpcOutlineColour(c.state, c.fade, out);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[k], c.colour[k] * c.scale) << c.state << " " << k;
    }
    // The outline batch goes to the additive list, one plus one, without depth writes.
    extension->outlineState = 4;
    NpcOutlineLeastRender outline(1.0f);
    outline.Compile(context);
    EXPECT_EQ(batch->listFlags & (kListAlpha | kListAdditive), uint32_t(kListAdditive));
    for (auto [state, value] : {std::pair{14u, 0u}, {27u, 1u}, {19u, 2u}, {20u, 2u}}) EXPECT_TRUE(HasState(state, value)) << state;
    // An empty list submits nothing and leaves the submission alone.
    NpcOutlineList empty;
    EXPECT_EQ(RenderNpcOutlines(empty, 1.0f), 0);
}

TEST(GameRenderVarsTable, ThirtyFourValuesAreRegisteredWithTheirDefaults) {
    GetGameRenderVars();
    int found = 0;
    for (const char* name :
         {"qenta.deathfade", "qenta.renderref", "qenta.renderref_hi", "qenta.renderref_lo", "qenta.npcoutlineocclude",
          "qenta.npcoutline_rimcolour", "qenta.npcoutline_fillcolour", "qenta.npcoutline_rimcolour2",
          "qenta.npcoutline_fillcolour2", "qenta.npcoutline_dazedcolour", "qenta.npcoutline_lootcolour",
          "qenta.npcoutline_frequencykeycolour", "qenta.npcoutline_flashparams", "qenta.challengemodeoverride",
          "qenta.godraysoverwater", "qenta.marrafacedebug", "qenta.wetbumpspeed", "qenta.wetbumpscale",
          "qenta.wetbumpspecstrength", "qenta.wetbumpspecpower", "qenta.wetbumpdiffusetint_r",
          "qenta.wetbumpdiffusetint_g", "qenta.wetbumpdiffusetint_b", "qenta.wetbumptexscale",
          "qenta.objectflashspeed", "qenta.objectflashscale", "qenta.objectflash_interval", "qenta.useableflash_rgb",
          "qenta.climbableflash_rgb", "qenta.shootableflash_rgb", "qenta.herolightpreset", "qenta.herolightoffet",
          "qenta.herolightcolour", "qenta.herolighradius"})
        found += FindConsoleHandler(name) != nullptr;
    EXPECT_EQ(found, kGameRenderVarCount);
    GameRenderVars& v = GetGameRenderVars();
    EXPECT_EQ(v.renderRefHigh.value, 255.0f);
    EXPECT_EQ(v.heroLightPreset.value, -1);
    EXPECT_FLOAT_EQ(v.npcOutlineFrequencyKeyColour.value[0], 0.55f);
    RunConsoleLine(0, "qenta.challengemodeoverride -1");
    EXPECT_EQ(v.challengeModeOverride.value, -1.0f) << "changed while running, read where it is used";
    RunConsoleLine(0, "qenta.challengemodeoverride 0");
}

}  // namespace
