// The compile sequence and the material steps on single parts.
#include <algorithm>

#include "app/engine_frame.h"
#include "render/batch/batch_constants.h"
#include "render/batch/transform_state.h"
#include "render/shader/shader_builder.h"
#include "tests/render/batch/batch_fixture.h"

namespace {

class RenderCompilerTest : public BatchPathTest {
protected:
    void SetUp() override {
        BatchPathTest::SetUp();
        Matrix4 identity;
        Matrix4Identity(identity);
        m_state.SetWorld(identity);
        m_state.SetView(CurrentView.view);
        m_state.SetProjection(CurrentView.projection);
    }

    // Sets the part up and compiles its pass on worker 0's state, as a group task does.
    KLRenderBatch* Compile(uint32_t handle, int32_t part = 0, KLRenderCompiler* compiler = &StandardRenderCompiler) {
        ModelInstance* instance = table.Resolve(handle);
        ModelPartRenderRecord& record = instance->parts[part].render;
        record.transformState = &m_state;
        SetupModelPartRenderRecord(record, *instance, instance->parts[part], part);
        CompileModelPartPass(record, 0, kPass, compiler);
        return GetModelPartPassBatch(record, kPass);
    }
    KLMaterial& Material(uint32_t handle, int32_t part = 0) { return table.Resolve(handle)->parts[part].render.material; }

    static bool HasState(const KLRenderBatch& b, uint32_t state, uint32_t value) {
        for (uint32_t i = 0; i < b.renderStateCount; ++i)
            if (b.renderStates[i].state == state && b.renderStates[i].value == value) return true;
        return false;
    }
    static int32_t PixelRegister(const KLRenderBatch& b, const char* name) {
        return b.shader->pixelConstants.GetRegister(GetShaderConstantId(name), nullptr);
    }
    static int32_t VertexRegister(const KLRenderBatch& b, const char* name) {
        return b.shader->vertexConstants.GetRegister(GetShaderConstantId(name), nullptr);
    }

    KLTransformState m_state;
};

class CountingCompiler : public KLRenderCompilerStandard {
public:
    void Compile(KLRenderCompileContext& context) override {
        KLRenderCompilerStandard::Compile(context);
        rebuilt += context.cached ? 0 : 1;
    }
    int rebuilt = 0;
};

TEST_F(RenderCompilerTest, BlendKindsFromTheTextureGiveTheirStatesAndLists) {
    const struct {
        const char* name;
        bool alpha, oneBit;
        int32_t kind;  // requested
        int32_t applied;
        uint32_t list;
        uint32_t alphaRef;
        bool depthWrite;
    } cases[] = {
        {"opaque texture", false, false, kBlendFromTexture, kBlendOpaqueAlphaTest, 0, 16, true},
        {"one-bit alpha", true, true, kBlendFromTexture, kBlendOneBitAlphaTest, 0, 128, true},
        {"translucent, by texture", true, false, kBlendByTexture, kBlendAlphaDepthWrite, kListAlpha, 10, true},
        {"translucent, from texture", true, false, kBlendFromTexture, kBlendMultiplicative, kListAlpha, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t h = table.Add({Part(Texture(c.alpha, c.oneBit), 0, 4)});
        Material(h).SetBlendKind(c.kind);
        KLRenderBatch* b = Compile(h);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(Material(h).appliedBlendKind, c.applied);
        EXPECT_EQ(b->listFlags & (kListAlpha | kListForward | kListGlass), c.list);
        EXPECT_TRUE(HasState(*b, kGfxRsAlphaRef, c.alphaRef));
        EXPECT_EQ(HasState(*b, kGfxRsZWriteEnable, 0), !c.depthWrite);
        EXPECT_EQ(HasState(*b, kGfxRsAlphaFunc, 5),
                  c.applied == kBlendOneBitAlphaTest || c.applied == kBlendAlphaDepthWrite);
    }
}

TEST_F(RenderCompilerTest, ExternalBlendModesAndCullingGiveTheirListsAndStates) {
    const struct { int32_t mode; uint32_t list; bool doubleSided, flip; uint32_t cull; } cases[] = {
        {3, kListGlass, false, false, kGfxCullCCW},
        {5, kListForward, false, true, kGfxCullCW},
        {6, kListForward, true, true, kGfxCullNone},
        {4, kListAlpha, true, false, kGfxCullNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const uint32_t h = table.Add({Part(Texture(), c.mode, 4)});
        Material(h).flipCulling = c.flip;
        if (c.doubleSided) Material(h).SetDoubleSided();
        KLRenderBatch* b = Compile(h);
        EXPECT_EQ(ChooseBatchList(b->listFlags), ChooseBatchList(c.list));
        EXPECT_TRUE(HasState(*b, kGfxRsCullMode, c.cull));
        EXPECT_EQ(b->flags & kBatchDefaultBlend, 0u);
    }
    EXPECT_EQ(ChooseBatchList(kListAdditive | kListAlpha), kBatchListAdditive);
}

TEST_F(RenderCompilerTest, CompileKeepsTheBatchUntilTheMaterialOrItsShaderChanges) {
    CountingCompiler compiler;
    const uint32_t h = table.Add({Part(Texture(), 1, 8)});
    KLRenderBatch* b = Compile(h, 0, &compiler);
    const uint32_t states = b->renderStateCount;
    Compile(h, 0, &compiler);
    EXPECT_EQ(compiler.rebuilt, 1);
    EXPECT_EQ(b->renderStateCount, states);  // a cached batch gets no second set of blend states
    EXPECT_EQ(b->primitiveCount, 8u);        // a strip of 10 indices
    Material(h).SetEnvironmentStrength(0.5f);
    Compile(h, 0, &compiler);
    EXPECT_EQ(compiler.rebuilt, 2);
    EXPECT_EQ(b->renderStateCount, states);

    Material(h).SetEnabled(0);
    Compile(h, 0, &compiler);
    EXPECT_TRUE(b->listFlags & kListSkip);
    Material(h).SetEnabled(1);
    Compile(h, 0, &compiler);
    EXPECT_EQ(compiler.rebuilt, 4);  // the disabled compile found the key stale too
    EXPECT_FALSE(b->listFlags & kListSkip);
}

TEST_F(RenderCompilerTest, AlphaLearnedAfterTheFirstCompileRebuildsInsteadOfAppending) {
    const int32_t texture = Texture();
    const uint32_t h = table.Add({Part(texture, 0, 4)});
    KLRenderBatch* b = Compile(h);
    EXPECT_EQ(Material(h).appliedBlendKind, kBlendOpaqueAlphaTest);
    KLTextureManager::GetEntry(texture)->flags |= kTexHasAlpha;  // the file's alpha became known
    Compile(h);
    const uint32_t after = b->renderStateCount;
    EXPECT_EQ(Material(h).appliedBlendKind, kBlendMultiplicative);
    EXPECT_TRUE(b->listFlags & kListAlpha);
    const uint32_t fresh = Compile(table.Add({Part(texture, 0, 4)}))->renderStateCount;
    EXPECT_EQ(after, fresh);
}

TEST_F(RenderCompilerTest, PerFrameConstantsFollowTimeAndTransformOnACachedBatch) {
    const uint32_t h = table.Add({Part(Texture(), 1, 4)});
    Material(h).diffuse.uvScroll[0] = 0.5f;
    EngineTimeCounter = 1000;
    KLRenderBatch* b = Compile(h);
    const int32_t uv = VertexRegister(*b, "g_diffuseTranslateAndScale");
    ASSERT_GE(uv, 0);
    const float before = b->VertexConstants()[uv * 4];
    EngineTimeCounter += 100;
    Matrix4 moved;
    Matrix4Identity(moved);
    moved.m[3][2] = 3.0f;
    m_state.SetWorld(moved);
    Compile(h);
    EXPECT_NEAR(b->VertexConstants()[uv * 4] - before, 0.5f, 1e-4f);
    const int32_t wvp = VertexRegister(*b, "g_wvp");
    const Matrix4& expected = KLTransformState::GetTransposed(m_state.GetWorldViewProjection());
    EXPECT_EQ(std::memcmp(b->VertexConstants() + wvp * 4, &expected, sizeof expected), 0);
    EngineTimeCounter = 0;
}

TEST_F(RenderCompilerTest, MaterialWithoutDiffuseSamplerSwitchesTheDiffuseMapOff) {
    const uint32_t textured = table.Add({Part(Texture(), 1, 4)});
    const uint32_t plain = table.Add({Part(0, 1, 4)});
    KLRenderBatch* a = Compile(textured);
    KLRenderBatch* b = Compile(plain);
    uint32_t set = 0;
    const int32_t reg = b->shader->pixelConstants.GetRegister(GetShaderConstantId("g_bDiffuseMapOn"), &set);
    ASSERT_EQ(set, kGfxRegSetBool);
    EXPECT_EQ(a->pixelBools[reg], 1);
    EXPECT_EQ(b->pixelBools[reg], 0);
    EXPECT_GT(a->samplerStateCount, 0u);
    EXPECT_EQ(b->samplerStateCount, 0u);
    EXPECT_NE(a->flags & BatchTextureFlag(0), 0u);
}

TEST_F(RenderCompilerTest, SkinnedPartWritesItsPaletteAndAnUnskinnedOneNone) {
    static const uint16_t kBones[2] = {1, 0};
    SkeletonBonePose poses[2] = {};
    poses[0].rotation = poses[1].rotation = Vec4{0, 0, 0, 1};
    poses[1].basePosition = MakeVec3(1, 2, 3);
    KLSkeletonPose skeleton{2, poses};
    KLSkinBoneEntry entries[2] = {{"a", 0}, {"b", 1}};
    KLSkinBoneList list;
    list.skeleton = &skeleton;
    list.count = 2;
    list.bones = entries;
    const ModelPartRecord* data = Part(Texture(), 1, 4);
    m_geometry.back().bones = {2, kBones};
    const uint32_t skinned = table.Add({data});
    table.Resolve(skinned)->skinningKind = kSkinMesh;
    table.Resolve(skinned)->boneList = &list;
    const uint32_t plain = table.Add({Part(Texture(), 1, 4)});

    KLRenderBatch* s = Compile(skinned);
    const int32_t bones = VertexRegister(*s, "g_bones");
    ASSERT_GE(bones, 0);
    // Bone 0 of the part is skeleton bone 1: its translation is the fourth component of each row.
    const float* rows = s->VertexConstants() + bones * 4;
    EXPECT_FLOAT_EQ(rows[3], 1.0f);
    EXPECT_FLOAT_EQ(rows[7], 2.0f);
    EXPECT_FLOAT_EQ(rows[11], -3.0f);  // z mirrored
    EXPECT_FLOAT_EQ(rows[12], 1.0f);   // bone 1 (identity), first row
    EXPECT_GE(s->vertexConstantCount, uint32_t(bones + 6));
    EXPECT_LT(VertexRegister(*Compile(plain), "g_bones"), 0);
}

TEST(PartBonePalette, TakesAtMostThePaletteScratchOfBones) {
    std::vector<uint16_t> indices(300, 0);
    KLPartBoneList bones{300, indices.data()};
    KLPartInstanceBlock block;
    block.skinningKind = kSkinSkeleton;
    block.bones = &bones;
    const Matrix4* matrices = nullptr;
    EXPECT_EQ(BuildPartBonePalette(0, block, &matrices), kMaxPaletteBones);
    EXPECT_FLOAT_EQ(matrices[kMaxPaletteBones - 1].m[3][3], 1.0f);
    EXPECT_EQ(BuildPartBonePalette(kRenderThreadSlots, block, &matrices), 0u);  // no such worker
    block.skinningKind = kSkinNone;
    EXPECT_EQ(BuildPartBonePalette(0, block, &matrices), 0u);
}

TEST_F(RenderCompilerTest, ShaderRebuildRecompilesCachedBatchesAgainstTheNewTables) {
    const int32_t texture = Texture();
    const uint32_t h = table.Add({Part(texture, 1, 4)});
    KLRenderBatch* b = Compile(h);
    KLCompiledShader* shader = b->shader;
    const int32_t stageBefore = shader->pixelConstants.GetSamplerIndex(BatchConstants().diffuseSampler, 0);
    ASSERT_EQ(b->textures[stageBefore], texture);

    // The new attribute fragment samples another map first, which moves the diffuse sampler's stage.
    WriteFragmentFile("attribute_map.frg", AttributeFragment(true));
    const uint32_t changes = shader->changeCounter;
    KLShaderBuilder::RebuildShaders(nullptr, nullptr);
    EXPECT_EQ(shader->changeCounter, changes + 1);
    const int32_t stageAfter = shader->pixelConstants.GetSamplerIndex(BatchConstants().diffuseSampler, 0);
    ASSERT_NE(stageAfter, stageBefore);

    Compile(h);
    EXPECT_EQ(b->shader, shader);
    EXPECT_EQ(b->textures[stageAfter], texture);
    EXPECT_NE(b->flags & BatchTextureFlag(uint32_t(stageAfter)), 0u);
    EXPECT_EQ(b->flags & BatchTextureFlag(uint32_t(stageBefore)), 0u);
    // The sampler states, placed only when the batch is built, moved with the sampler.
    ASSERT_GT(b->samplerStateCount, 0u);
    for (uint32_t i = 0; i < b->samplerStateCount; ++i) EXPECT_EQ(b->samplerStates[i].stage, stageAfter);
    EXPECT_EQ(b->shaderStamp, shader->changeCounter);
}

}  // namespace
