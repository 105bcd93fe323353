// The NPC outline compiler: its three pixel constants by outline kind at given ticks (pulses, strong factors,
// the console colours), the render states it leaves on a batch (occlusion switch, depth bias, blend word), and
// its place as the lighting's outline compiler.
#include "frontend/zept/npc_outline_render.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/core/console_handler.h"
#include "models/instances/model_material_tags.h"
#include "platform/gfx/gfx_types.h"
#include "render/batch/render_batch.h"
#include "render/lighting/game/game_render_vars.h"
#include "render/lighting/game/npc_outline_render.h"
#include "render/shader/material.h"

namespace {

void ExpectVec(const float got[4], std::initializer_list<float> want, const char* what, int row) {
    int k = 0;
    for (float w : want) EXPECT_NEAR(got[k++], w, 1e-5f) << what << " row " << row << " component " << k - 1;
}

// Default console values: rim (0.3, 0.3, 0.3), fill (0.15, 0.15, 0.15), flash (1, 0.01, 2500, 1); kind 4 pulses at 3.6 degrees a tick (a peak at tick 25),
// kind 3 at 0.288 / (speed + 1) (tick 625: half way with speed 0, the peak with speed 1).
TEST(NpcOutlineConstants, EachKindTakesItsColoursPulseAndFallOff) {
    GetGameRenderVars();
    struct Row {
        NpcOutlineRecord record;
        uint32_t tick;
        bool strong;
        std::initializer_list<float> rim, fill, fallOff;
    };
    const Row rows[] = {
        {{0, 0.5f, 0}, 7, false, {0.15f, 0.15f, 0.15f, 0}, {0.075f, 0.075f, 0.075f, 0}, {2500, 0, 0, 0}},
        {{2, 1.0f, 0}, 7, true, {0.3f, 0.3f, 0.3f, 0}, {0.15f, 0.15f, 0.15f, 0}, {2500, 0, 0, 0}},
        {{1, 1.0f, 0}, 7, false, {0, 0, 0.5f, 0}, {0, 0.1f, 0.1f, 0}, {2500, 0, 0, 0}},
        {{1, NAN, 0}, 7, false, {0, 0, 0, 0}, {0, 0, 0, 0}, {2500, 0, 0, 0}},
        {{3, 1.0f, 0}, 625, false, {0.25f, 0, 0, 1}, {0.025f, 0, 0, 0}, {1e10f, 0, 0, 0}},
        {{3, 1.0f, 1}, 625, false, {0.5f, 0, 0, 1}, {0.05f, 0, 0, 0}, {1e10f, 0, 0, 0}},
        {{3, 1.0f, 1}, 625, true, {2.0f, 0, 0, 1}, {0.2f, 0, 0, 0}, {1e10f, 0, 0, 0}},
        {{4, 0.0f, 0}, 25, false, {0, 0.25f, 0, 1}, {0, 0.125f, 0, 0}, {1e10f, 0, 0, 0}},
        {{4, 0.0f, 0}, 25, true, {0, 2.0f, 0, 1}, {0, 1.0f, 0, 0}, {1e10f, 0, 0, 0}},
        {{4, 0.0f, 0}, 75, false, {0, 0, 0, 1}, {0, 0, 0, 0}, {1e10f, 0, 0, 0}},
        {{5, 0.0f, 0}, 25, false, {0.4125f, 0.1875f, 0.0825f, 1}, {0.28875f, 0.13125f, 0.05775f, 0}, {1e10f, 0, 0, 0}},
        {{5, 0.0f, 0}, 25, true, {1.1f, 0.5f, 0.22f, 1}, {0.77f, 0.35f, 0.154f, 0}, {1e10f, 0, 0, 0}},
        {{6, 1.0f, 0}, 25, true, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{-1, 1.0f, 0}, 25, false, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // A speed of -1 pulses as speed 0 instead of dividing by zero.
        {{3, 1.0f, -1}, 625, false, {0.25f, 0, 0, 1}, {0.025f, 0, 0, 0}, {1e10f, 0, 0, 0}},
    };
    int row = 0;
    for (const Row& r : rows) {
        const NpcOutlineConstants k = ComputeNpcOutlineConstants(r.record, r.tick, r.strong);
        ExpectVec(k.rim, r.rim, "rim", row);
        ExpectVec(k.fill, r.fill, "fill", row);
        ExpectVec(k.fallOff, r.fallOff, "fall-off", row);
        ++row;
    }
    // The strong draw against the plain one: 4, 8 and about 2.7 times for kinds 3, 4 and 5.
    for (auto [kind, ratio] : {std::pair{3, 4.0f}, {4, 8.0f}, {5, 2.0f / 0.75f}}) {
        const NpcOutlineRecord rec{kind, 1.0f, 0.0f};
        const float plain = ComputeNpcOutlineConstants(rec, 20, false).rim[kind == 4 ? 1 : 0];
        const float strong = ComputeNpcOutlineConstants(rec, 20, true).rim[kind == 4 ? 1 : 0];
        ASSERT_GT(plain, 0.0f) << kind;
        EXPECT_NEAR(strong / plain, ratio, 1e-4f) << kind;
    }
    // Late in a long run the pulse still moves and stays finite: the tick wraps its angle exactly.
    const NpcOutlineRecord loot{4, 0.0f, 0.0f};
    const uint32_t late = 4000000000u;  // a multiple of 100 ticks: angle 0
    EXPECT_NEAR(ComputeNpcOutlineConstants(loot, late, false).rim[1], 0.125f, 1e-5f);
    EXPECT_NEAR(ComputeNpcOutlineConstants(loot, late + 25, false).rim[1], 0.25f, 1e-5f);
}

class NpcOutlineStates : public ::testing::Test {
protected:
    void SetUp() override {
        GetGameRenderVars();
        batch = AllocateRenderBatch();
        ASSERT_NE(batch, nullptr);
        context.batch = batch;
        context.material = &material;
    }
    void TearDown() override {
        FreeRenderBatch(batch);
        RunConsoleLine(0, "qenta.npcoutlineocclude 1");
    }
    // The value of the state's last entry, or -1 when the batch has none.
    int64_t State(uint32_t state) const {
        int64_t v = -1;
        for (uint32_t i = 0; i < batch->renderStateCount; ++i)
            if (batch->renderStates[i].state == state) v = batch->renderStates[i].value;
        return v;
    }
    int Count(uint32_t state) const {
        int n = 0;
        for (uint32_t i = 0; i < batch->renderStateCount; ++i) n += batch->renderStates[i].state == state;
        return n;
    }
    KLRenderBatch* batch = nullptr;
    KLMaterial material;
    KLRenderCompileContext context;
    QenNPCOutlineRender compiler;
};

TEST_F(NpcOutlineStates, OcclusionDepthBiasAndBlendByKind) {
    struct Row {
        int kind;  // -1: the part has no outline record
        const char* occlude;
        int64_t alphaTest;   // -1: left as the part's blend kind has it
        bool noDepthWrite, noDepthTest;
    };
    const Row rows[] = {
        {0, "1", 1, true, false}, {1, "1", 1, true, false}, {0, "0", 1, false, true}, {1, "0", 1, false, true},
        {2, "0", -1, false, false}, {5, "1", -1, false, false}, {-1, "1", 1, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " occlude " << r.occlude);
        batch->Reset();
        material.SetExtension(nullptr, kExtensionSlotGame);
        if (r.kind >= 0) {
            auto* e = new QenMaterialExtension;
            e->outlineState = r.kind;
            material.SetExtension(e, kExtensionSlotGame);
        }
        RunConsoleLine(0, (std::string("qenta.npcoutlineocclude ") + r.occlude).c_str());
        context.cached = 0;
        compiler.SetBlendStates(context);
        // The base blend kind's states come first; the outline's own entries are the last of each state.
        if (r.alphaTest >= 0) { EXPECT_EQ(State(kGfxRsAlphaTestEnable), r.alphaTest); }
        EXPECT_EQ(State(kGfxRsZWriteEnable) == 0, r.noDepthWrite);
        EXPECT_EQ(State(kGfxRsZEnable) == 0, r.noDepthTest);
        EXPECT_EQ(State(kGfxRsDepthBias), int64_t(kNpcOutlineDepthBiasBits));
        EXPECT_EQ(Count(kGfxRsDepthBias), 1);
        EXPECT_TRUE(batch->flags & kBatchDepthBias);
        EXPECT_EQ(batch->blend[0], 0x02220222u);
        EXPECT_FALSE(batch->flags & kBatchDefaultBlend);
        EXPECT_EQ(batch->listFlags & (kListAlpha | kListAdditive), uint32_t(kListAdditive));
        // Compiled again from the cache: nothing appended twice.
        const uint32_t states = batch->renderStateCount;
        context.cached = 1;
        compiler.SetBlendStates(context);
        EXPECT_EQ(batch->renderStateCount, states);
    }
    // A cached kind-0 batch follows the switch both ways.
    batch->Reset();
    auto* e = new QenMaterialExtension;
    material.SetExtension(e, kExtensionSlotGame);
    RunConsoleLine(0, "qenta.npcoutlineocclude 0");
    context.cached = 0;
    compiler.SetBlendStates(context);
    EXPECT_EQ(State(kGfxRsZEnable), 0);
    RunConsoleLine(0, "qenta.npcoutlineocclude 1");
    context.cached = 1;
    compiler.SetBlendStates(context);
    EXPECT_EQ(State(kGfxRsZEnable), 1) << "still seen through walls after the switch went back";
    EXPECT_EQ(State(kGfxRsZWriteEnable), 0);
}

TEST(NpcOutlineInstall, TheLightingDrawsThroughThePlainAndStrongCompilers) {
    EXPECT_EQ(NpcOutlineCompiler, nullptr);
    InstallNpcOutlineRender();
    ASSERT_NE(NpcOutlineCompiler, nullptr);
    auto* plain = dynamic_cast<QenNPCOutlineRender*>(NpcOutlineCompiler(0));
    auto* strong = dynamic_cast<QenNPCOutlineRender*>(NpcOutlineCompiler(1));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(strong, nullptr);
    EXPECT_EQ(plain->strong, 0);
    EXPECT_EQ(strong->strong, 1);
    UninstallNpcOutlineRender();
    EXPECT_EQ(NpcOutlineCompiler, nullptr);
}

}  // namespace
