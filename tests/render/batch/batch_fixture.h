#pragma once
// The batch path on the null device: the renderer started with a small fragment set under the names the
// material steps choose, a model-instance table standing in for the model runtime's, one vertex and index
// buffer shared by every part, and a recording device in front of the null device. Each part's strip has its
// own index count, so a draw's primitive count names the part it drew.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "render/batch/batch_lists.h"
#include "render/batch/render_batch.h"
#include "render/batch/render_compiler.h"
#include "render/batch/scene_submission.h"
#include "render/device_user.h"
#include "render/scene/model_instance.h"
#include "render/shader/vertex_format.h"
#include "render/view.h"
#include "tests/render/batch/recording_device.h"
#include "tests/render/scene/test_model_table.h"
#include "tests/render/shader/shader_fixture.h"

// The model parts' attributes: the diffuse texture through its transform, the diffuse-map switch, the ambient
// colour and the specular power. With another map sampled first the diffuse sampler takes another stage.
inline std::vector<uint8_t> AttributeFragment(bool otherMapFirst = false) {
    std::vector<TestEntry> pixel = {
        {kEntryConstant, "s_diffuseMapSampler", "s_diffuseMapSampler", "sampler2D", "", "", "", 0},
        {kEntryConstant, "g_bDiffuseMapOn", "g_bDiffuseMapOn", "bool", "", "", "", 0},
        {kEntryInput, "uv", "texCoord0", "float2"},
        {kEntryConstantLocal, "ambient", "g_ambientColour", "float4"},
        {kEntryConstantLocal, "power", "g_specularPower", "float4"},
        {kEntryLocal, "colour", "", "float4", "", " = float4( 1.0f, 1.0f, 1.0f, 1.0f )"}};
    if (otherMapFirst)
        pixel.insert(pixel.begin(), {kEntryConstant, "s_normalMapSampler", "s_normalMapSampler", "sampler2D", "", "", "", 0});
    const std::string source = std::string("void Surface( float2 uv, float4 ambient, float4 power, inout float4 c ) {\n") +
                               (otherMapFirst ? "  c *= tex2D( s_normalMapSampler, uv );\n" : "") +
                               "  if ( g_bDiffuseMapOn ) c *= tex2D( s_diffuseMapSampler, uv );\n"
                               "  c = c * ambient + power * 0.01f; }";
    return FragmentImage(
        {"Attributes",
         {{kEntryInput, "uv", "uv", "float2", "", "", "TEXCOORD0"},
          {kEntryConstantLocal, "t", "g_diffuseTranslateAndScale", "float4"},
          {kEntryOutput, "uvOut", "texCoord0", "float2"}},
         "void Attributes( float2 uv, float4 t, out float2 uvOut ) { uvOut = uv * t.zw + t.xy; }"},
        {"Surface", pixel, source.c_str()});
}

// The bone palette: a vertex output from "g_bones" indexed by the vertex's first blend index.
inline std::vector<uint8_t> BlendingFragment() {
    return FragmentImage({"Blend",
                          {{kEntryConstant, "g_bones", "g_bones", "float4", "48", "", "", 0},
                           {kEntryInput, "idx", "idx", "float4", "", "", "BLENDINDICES"},
                           {kEntryOutput, "skinned", "skinned", "float4"}},
                          "void Blend( float4 idx, out float4 skinned ) { skinned = g_bones[ int( idx.x ) ]; }"},
                         {});
}

// Glass and premultiplied colour: a write of its own, so their shaders differ from the others.
inline std::vector<uint8_t> HalfWriteFragment() {
    return FragmentImage({}, {"HalfWrite",
                              {{kEntryLocal, "colour", "", "float4", "", " = float4( 1.0f, 1.0f, 1.0f, 1.0f )", "", 0},
                               {kEntryOutput, "colour", "colour", "float4", "", "", "COLOR0"}},
                              "void HalfWrite( inout float4 c ) { c = saturate( c ) * 0.5f; }"});
}

class BatchPathTest : public ShaderBuilderTest {
protected:
    static constexpr int32_t kPass = 5;
    static constexpr uint32_t kIndices = 4096;

    void SetUp() override {
        ShaderBuilderTest::SetUp();
        WriteFragmentFile("position_transform.frg", PositionFragment());
        WriteFragmentFile("attribute_map.frg", AttributeFragment());
        WriteFragmentFile("ds_write_colour_pc.frg", WriteFragment());
        WriteFragmentFile("write_colour.frg", HalfWriteFragment());
        WriteFragmentFile("blending.frg", BlendingFragment());
        ASSERT_EQ(InitShaderBuilder(), 1);
        ShaderLookupModeFlag = 0;
        InitStateBlockTables();
        SetModelInstanceTable(&table);

        ASSERT_EQ(VLCreateVertexBuffer(4 * 24, 0, 0, kGfxPoolManaged, &m_vertices), kGfxOk);
        ASSERT_EQ(VLCreateIndexBuffer(kIndices * 2, 0, kGfxFmtIndex16, kGfxPoolManaged, &m_indices), kGfxOk);
        void* data = nullptr;
        ASSERT_EQ(m_vertices->Lock(&data, 0), kGfxOk);
        std::memset(data, 0, 4 * 24);
        m_vertices->Unlock();
        ASSERT_EQ(m_indices->Lock(&data, 0, 0), kGfxOk);
        for (uint32_t i = 0; i < kIndices; ++i) static_cast<uint16_t*>(data)[i] = uint16_t(i % 4);
        m_indices->Unlock();
        FlushDeferredQueues(0, kVLNoBudget);

        SetViewCamera(MakeVec3(0, -50, 10), MakeVec3(0, 0, 0), MakeVec3(0, 0, 1));
        m_inner = MainDevice.device;
        m_recording = std::make_unique<RecordingDevice>(m_inner);
        MainDevice.device = m_recording.get();
    }

    void TearDown() override {
        BuildBatchListsFromSubmittedModels();
        EmptyBatchLists();
        MainDevice.device = m_inner;
        SetModelInstanceTable(nullptr);
        table.entries.clear();
        if (m_vertices) m_vertices->Release();
        if (m_indices) m_indices->Release();
        FlushDeferredQueues(0, kVLNoBudget);
        ShaderLookupModeFlag = 1;
        ShaderBuilderTest::TearDown();
    }

    // A texture of its own; with alpha the entry carries the alpha flag (and the one-bit flag when asked).
    int32_t Texture(bool alpha = false, bool oneBit = false) {
        VLTexture* t = nullptr;
        EXPECT_EQ(VLCreateManagedTexture(1, 1, 1, kGfxFmtA8R8G8B8, &t), kGfxOk);
        const int32_t handle = KLTextureManager::RegisterTexture(t);
        if (alpha) KLTextureManager::GetEntry(handle)->flags |= kTexHasAlpha | (oneBit ? kTexOneBitAlpha : 0);
        FlushDeferredQueues(0, kVLNoBudget);
        return handle;
    }

    // Part data drawing a strip of `primitives` triangles with the diffuse texture and external blend mode.
    const ModelPartRecord* Part(int32_t texture, int32_t blendMode, uint32_t primitives) {
        KLPartGeometry& g = m_geometry.emplace_back(KLPartGeometry{.vertexFormat = StandardVertexFormats[15],
                                                                   .vertexBuffer = m_vertices, .indexBuffer = m_indices,
                                                                   .stride = 24, .vertexCount = 4,
                                                                   .indexCount = primitives + 2, .bones = {}});
        ModelPartRecord& p = m_parts.emplace_back();
        p.diffuseTexture = texture;
        p.blendMode = blendMode;
        p.colourWords[0] = 0x80000000u;
        p.geometry = &g;
        return &p;
    }

    // One frame's submission of every instance, built and drawn as the frame draws it.
    void Frame(KLRenderCompiler* compiler = &StandardRenderCompiler) {
        BeginSceneSubmission();
        for (uint32_t h = 1; h <= table.entries.size(); ++h)
            SubmitModelForRender(h, compiler, kPass, kSubmitNoVisibilityTest);
        RenderSubmittedBatchLists();
    }

    std::vector<uint32_t> DrawnPrimitives() const {
        std::vector<uint32_t> out;
        for (const RecordingDevice::Draw& d : m_recording->draws) out.push_back(d.primitiveCount);
        return out;
    }

    KLRenderBatch* PassBatch(uint32_t handle, int32_t part) {
        return GetModelPartPassBatch(table.Resolve(handle)->parts[part].render, kPass);
    }

    TestModelTable table;
    std::unique_ptr<RecordingDevice> m_recording;
    GfxDevice* m_inner = nullptr;
    VLVertexBuffer* m_vertices = nullptr;
    VLIndexBuffer* m_indices = nullptr;
    std::deque<KLPartGeometry> m_geometry;
    std::deque<ModelPartRecord> m_parts;
};
