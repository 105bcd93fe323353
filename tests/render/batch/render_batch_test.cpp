// The batch record's setters and limits, the shared state blocks and the draw of single batches and passes.
#include "app/engine_frame.h"
#include "render/batch/batch_constants.h"
#include "render/batch/transform_state.h"
#include "render/shader/shader_builder.h"
#include "tests/render/batch/batch_fixture.h"

namespace {

class RenderBatchTest : public BatchPathTest {
protected:
    void SetUp() override {
        BatchPathTest::SetUp();
        KLShaderDescription d;
        ClearDescription(d);
        d.fragments[1] = BuiltInFragmentIds[kFragBlending];
        d.fragments[4] = BuiltInFragmentIds[kFragAttributeMap];
        d.fragments[16] = BuiltInFragmentIds[kFragPositionTransform];
        d.fragments[19] = BuiltInFragmentIds[kFragDsWriteColourPc];
        m_shader = KLShaderBuilder::GetShaderFromFragments(d);
        ASSERT_NE(m_shader->VertexShader(), nullptr);
        ASSERT_GE(m_shader->vertexConstants.GetRegister(BatchConstants().bones, nullptr), 0);
    }

    // A drawable batch of the test shader with its own primitive count.
    KLRenderBatch* Batch(uint32_t primitives) {
        KLRenderBatch* b = AllocateRenderBatch();
        m_batches.push_back(b);
        b->shader = m_shader;
        b->vertexDeclaration = StandardVertexFormats[15];
        b->SetVertexStream(m_vertices, 0, 24);
        b->indexBuffer = m_indices;
        b->SetDrawParameters(kGfxPtTriangleStrip, 0, 0, 4, primitives);
        return b;
    }
    void TearDown() override {
        for (KLRenderBatch* b : m_batches) FreeRenderBatch(b);
        BatchPathTest::TearDown();
    }
    uint32_t DeviceState(uint32_t state) {
        uint32_t v = 0;
        m_inner->GetRenderState(state, &v);
        return v;
    }

    KLCompiledShader* m_shader = nullptr;
    std::vector<KLRenderBatch*> m_batches;
};

TEST(RenderBatch, NewBatchIsResetWithAFreshKeyAndNoStamp) {
    KLRenderBatch* a = AllocateRenderBatch();
    KLRenderBatch* b = AllocateRenderBatch();
    KLMaterial m;
    EXPECT_NE(a->keyId, b->keyId);
    EXPECT_NE(a->keyId, m.id);
    EXPECT_EQ(a->shaderStamp, 0xFFFFFFFFu);
    EXPECT_EQ(a->flags, kBatchDefaultBlend | kBatchDefaultClipPlane);
    EXPECT_EQ(a->renderStateBlock, kStateBlockUnknown);
    EXPECT_EQ(a->blend[3], kDefaultBlend);
    EXPECT_FALSE(a->VertexConstantsOnHeap());
    EXPECT_EQ(uintptr_t(a) % 16, 0u);
    FreeRenderBatch(a);
    FreeRenderBatch(b);
}

TEST(RenderBatch, ArraysCarryTheirCountAndRefuseSizesPastThirtyTwoBits) {
    KLRenderBatch* array = AllocateRenderBatchArray(3);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(RenderBatchArrayCount(array), 3u);
    EXPECT_EQ(uintptr_t(array + 1) % 16, 0u);
    FreeRenderBatchArray(array);
    EXPECT_EQ(AllocateRenderBatchArray(0xFFFFFFFFu / uint32_t(sizeof(KLRenderBatch)) + 1), nullptr);
    EXPECT_EQ(AllocateRenderBatchArray(0), nullptr);
}

TEST(RenderBatch, ListsRefuseEntriesPastTheirEnd) {
    KLRenderBatch b;
    for (int i = 0; i < kBatchMaxRenderStates; ++i) EXPECT_EQ(b.AddRenderState(100 + i, 1), 1);
    EXPECT_EQ(b.AddRenderState(7, 1), 0);
    EXPECT_EQ(b.renderStateCount, uint32_t(kBatchMaxRenderStates));
    b.SetRenderState(100, 5);
    EXPECT_EQ(b.renderStates[0].value, 5u);
    b.Reset();
    b.AddRenderState(kGfxRsStencilEnable, 1);
    b.AddRenderState(kGfxRsDepthBias, 4);
    EXPECT_NE(b.flags & kBatchStencilEnabled, 0u);
    EXPECT_NE(b.flags & kBatchDepthBias, 0u);
    EXPECT_EQ(b.AddSamplerState(BatchConstants().diffuseSampler, kGfxSampMagFilter, 2), 0);  // no shader
    EXPECT_EQ(b.SetPixelConstants(BatchConstants().ambientColour, 0, b.clipPlane, 1), 0);
}

TEST_F(RenderBatchTest, ConstantWritesKeepToTheirRegisters) {
    KLRenderBatch& b = *Batch(2);
    const BatchConstantIds& ids = BatchConstants();
    float values[16 * 4];
    for (int i = 0; i < 64; ++i) values[i] = float(i);
    EXPECT_EQ(b.SetPixelConstants(ids.qenMask, 0, values, 1), -1);  // not in the shader
    EXPECT_EQ(b.pixelConstantCount, 0u);
    const int32_t ambient = b.SetPixelConstants(ids.ambientColour, 0, values, 3);
    ASSERT_GE(ambient, 0);
    EXPECT_EQ(b.pixelConstantCount, uint32_t(ambient) + 1);  // one declared register

    const int32_t bones = m_shader->vertexConstants.GetRegister(ids.bones, nullptr);
    ASSERT_LT(bones, 16);
    EXPECT_EQ(b.SetVertexConstants(ids.bones, 0, values, 16 - bones), bones);
    EXPECT_FALSE(b.VertexConstantsOnHeap());
    const float first = b.VertexConstants()[bones * 4 + 5];
    EXPECT_EQ(b.SetVertexConstants(ids.bones, uint32_t(16 - bones), values, 1), 16);
    EXPECT_TRUE(b.VertexConstantsOnHeap());
    EXPECT_EQ(b.VertexConstants()[bones * 4 + 5], first);
    EXPECT_EQ(b.vertexConstantCount, 17u);
    EXPECT_EQ(b.SetVertexConstants(ids.bones, 48, values, 1), -1);  // past the declared palette

    const int32_t ints[9] = {};
    b.SetPixelIntegers(ids.ambientColour, ints, 9);
    EXPECT_EQ(b.pixelIntCount, 0u);
}

TEST_F(RenderBatchTest, EqualStateListsShareABlockAndAFullTableGivesNone) {
    KLRenderBatch& a = *Batch(1);
    KLRenderBatch& b = *Batch(1);
    a.AddRenderState(kGfxRsZEnable, 1);
    a.AddRenderState(kGfxRsCullMode, 2);
    b.AddRenderState(kGfxRsCullMode, 2);
    b.AddRenderState(kGfxRsZEnable, 1);
    const int32_t block = FindRenderStateBlock(a);
    EXPECT_GE(block, 0);
    EXPECT_EQ(FindRenderStateBlock(b), block);
    while (RenderStateBlockCount() < kStateBlockTableSize) {
        KLRenderBatch c;
        c.AddRenderState(kGfxRsAlphaRef, uint32_t(RenderStateBlockCount()));
        FindRenderStateBlock(c);
    }
    KLRenderBatch& full = *Batch(3);
    full.AddRenderState(kGfxRsAlphaRef, 200);
    EXPECT_EQ(FindRenderStateBlock(full), kStateBlockNone);
    EXPECT_EQ(FindRenderStateBlock(b), block);
    // With no block of its own the list is still applied in full.
    EXPECT_EQ(DrawBatch(&full, nullptr), 1);
    EXPECT_EQ(full.renderStateBlock, kStateBlockNone);
    EXPECT_EQ(DeviceState(kGfxRsAlphaRef), 200u);

    // A stage with more states than a block holds gets none rather than a block that would match others.
    KLRenderBatch& many = *Batch(1);
    for (uint32_t i = 0; i < 9; ++i) many.AddSamplerState(BatchConstants().diffuseSampler, 1 + i % 3, i);
    EXPECT_EQ(FindSamplerStateBlock(many, 0), kStateBlockNone);
}

// A state set again (a sampler bound at every compile of a batch that keeps its lists) takes its entry's place; a
// new state of the stage is appended, and a sampler the shader lacks is refused either way.
TEST_F(RenderBatchTest, ASamplerStateSetAgainTakesItsEntrysPlace) {
    KLRenderBatch& b = *Batch(1);
    const int32_t diffuse = BatchConstants().diffuseSampler;
    for (uint32_t frame = 0; frame < 100; ++frame) {
        EXPECT_EQ(b.SetSamplerState(diffuse, kGfxSampMagFilter, frame), 1);
        EXPECT_EQ(b.SetSamplerState(diffuse, kGfxSampAddressU, 3), 1);
    }
    ASSERT_EQ(b.samplerStateCount, 2u);
    EXPECT_EQ(b.samplerStates[0].state, uint32_t(kGfxSampMagFilter));
    EXPECT_EQ(b.samplerStates[0].value, 99u);
    EXPECT_EQ(b.SetSamplerState(diffuse, kGfxSampMinFilter, 2), 1);
    EXPECT_EQ(b.samplerStateCount, 3u);
    EXPECT_EQ(b.SetSamplerState(GetShaderConstantId("s_noSuchSampler"), kGfxSampMagFilter, 2), 0);
    EXPECT_EQ(b.samplerStateCount, 3u);
    EXPECT_GE(FindSamplerStateBlock(b, b.samplerStates[0].stage), 0);
}

TEST_F(RenderBatchTest, BoolCountIsRoundedUpToWholeRegisterGroupsWhenDrawn) {
    KLRenderBatch& b = *Batch(1);
    b.pixelBoolCount = 5;
    EXPECT_EQ(DrawBatch(&b, nullptr), 1);
    EXPECT_EQ(b.pixelBoolCount, 8u);
}

TEST_F(RenderBatchTest, SkippedBatchesDrawNothingAndStartNoElision) {
    KLRenderBatch& noIndices = *Batch(1);
    noIndices.indexBuffer = nullptr;
    KLRenderBatch& skipped = *Batch(2);
    skipped.SetListFlags(kListSkip, kListSkip);
    KLRenderBatch& empty = *Batch(0);
    KLRenderBatch& drawn = *Batch(3);
    KLRenderBatch& same = *Batch(4);
    KLRenderBatch* list[] = {&noIndices, &skipped, &empty, &drawn, &same};
    m_recording->ClearLog();
    DrawBatchList(5, list);
    ASSERT_EQ(DrawnPrimitives(), (std::vector<uint32_t>{3, 4}));
    EXPECT_GT(m_recording->draws[0].stateCalls, 5u);  // the first drawn batch sets its states in full
    EXPECT_EQ(m_recording->draws[1].stateCalls, 0u);
}

TEST_F(RenderBatchTest, ScissorBatchesClampTheSharedRectAndSwitchTheTestBackOff) {
    KLRenderBatch& b = *Batch(1);
    b.SetListFlags(kListScissor, kListScissor);
    SharedScissorRect = {-5, 10, 5000, 20};
    EXPECT_EQ(DrawBatch(&b, nullptr), 1);
    EXPECT_EQ(SharedScissorRect.left, 0);
    EXPECT_EQ(SharedScissorRect.right, int32_t(ScreenSize.width));
    EXPECT_EQ(DeviceState(kGfxRsScissorTestEnable), 0u);
    SharedScissorRect = {};
}

TEST_F(RenderBatchTest, StencilAndDepthBiasOfThePreviousBatchAreSwitchedOff) {
    KLRenderBatch& a = *Batch(1);
    a.AddRenderState(kGfxRsStencilEnable, 1);
    a.AddRenderState(kGfxRsDepthBias, 3);
    KLRenderBatch& b = *Batch(2);
    KLRenderBatch* list[] = {&a, &b};
    DrawBatchList(2, list);
    EXPECT_EQ(DeviceState(kGfxRsStencilEnable), 0u);
    EXPECT_EQ(DeviceState(kGfxRsDepthBias), 0u);
}

TEST_F(RenderBatchTest, ForwardPassDrawsBackToFrontAroundOneStencilClear) {
    KLRenderBatch& a = *Batch(1);
    KLRenderBatch& b = *Batch(2);
    KLRenderBatch& c = *Batch(3);
    a.SetListFlags(kListForwardStencil, kListForwardStencil);
    c.SetListFlags(kListForwardStencil, kListForwardStencil);
    for (KLRenderBatch* x : {&a, &b, &c}) AppendToBatchList(kBatchListForward, x);
    m_recording->ClearLog();
    RenderForwardBatches();
    EXPECT_EQ(DrawnPrimitives(), (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(m_recording->clears, (std::vector<uint32_t>{kGfxClearStencil}));
    EXPECT_EQ(GetBatchList(kBatchListForward).count, 0u);
    RenderForwardBatches();  // the first pass emptied it
    EXPECT_EQ(m_recording->draws.size(), 3u);

    a.SetListFlags(kListForwardStencil, 0);
    c.SetListFlags(kListForwardStencil, 0);
    for (KLRenderBatch* x : {&a, &b, &c}) AppendToBatchList(kBatchListGlass, x);
    m_recording->ClearLog();
    RenderGlassBatches();
    EXPECT_EQ(DrawnPrimitives(), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_TRUE(m_recording->clears.empty());
}

}  // namespace
