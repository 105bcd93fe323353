// The held device's screen part as the model chain builds its shaders, on the data build's own fragments and the
// null device's compiler: the part's material key, the compiler's extra fragments placed in it, and the shader
// made from that. Both the game model compiler's composite (the scene pass) and the device effect's edge pass (after
// the light accumulation) must compile, keep the model's own position (the world-view-projection is read) and
// read their layers; so must the full-screen view's key.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/core/file_layer.h"
#include "frontend/zept/zept_effect.h"
#include "models/drawing/model_part_drawing.h"
#include "models/drawing/model_render_item.h"
#include "models/drawing/model_shading.h"
#include "models/instances/model_material_tags.h"
#include "platform/gfx/gfx_device.h"
#include "render/batch/batch_constants.h"
#include "render/device_user.h"
#include "render/lighting/game/game_model_compiler.h"
#include "render/shader/constant_table.h"
#include "render/shader/material.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_description.h"
#include "render/shader/shader_key.h"

namespace {

namespace fs = std::filesystem;

class ZeptScreenChain : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("qentara_zept_chain_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "fragments");
        fs::copy(QENTARA_DEMO_DATA "/fragments/windows", m_dir / "fragments" / "windows", fs::copy_options::recursive);
        // A failing shader's source is dumped into the working folder.
        ASSERT_NE(getcwd(m_cwd, sizeof m_cwd), nullptr);
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        SetDataRoot(m_dir.string().c_str());
        m_system = GfxCreateNullSystem();
        GfxPresentParameters pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        ASSERT_EQ(m_system->CreateDevice(0, kGfxDevTypeHal, nullptr, 0, &pp, &m_device), kGfxOk);
        MainDevice.device = m_device;
        ASSERT_EQ(KLShaderBuilder::LoadVertexHeader("vertex_fragments_h.fx"), 1);
        ASSERT_EQ(KLShaderBuilder::LoadPixelHeader("pixel_fragments_h.fx"), 1);
        // Some model fragments are the renderer's built-in ones, not the data build's: those the screen part's
        // chain takes must load.
        RegisterModelShading();
        for (int32_t f : {kModelFragPositionTransform, kModelFragAttributeMap, kModelFragNormalThru, kModelFragBlending,
                          kModelFragWriteColour, kModelFragDsWriteColourPc})
            ASSERT_GT(ModelFragmentId(f), 0) << ModelFragmentFile(f);
        m_saved = g_GameModelCompilerServices;
        g_GameModelCompilerServices.deviceCompositeFragment = [] { return KLShaderBuilder::LoadFragment("zept_composite.frg"); };
        m_extension = new QenMaterialExtension;
        m_extension->flags = kQenExtDeviceMarked;
        m_material.SetExtension(m_extension, kExtensionSlotGame);
        m_context.material = &m_material;
        m_draw.owner = &m_drawing;
        m_context.drawBlock = &m_draw;
    }
    void TearDown() override {
        g_GameModelCompilerServices = m_saved;
        ForgetModelShading();
        KLShaderBuilder::Shutdown();
        MainDevice.device = nullptr;
        if (m_device) m_device->Release();
        if (m_system) m_system->Release();
        SetDataRoot("");
        EXPECT_EQ(chdir(m_cwd), 0);
        fs::remove_all(m_dir);
    }
    std::string Dumped(const char* name) const {
        std::ifstream in(m_dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The shader of a part's material key with a compiler's extra fragments, as the model chain makes it.
    KLCompiledShader* PartShader(const ModelPartRenderItem& item, KLModelRenderCompiler& compiler) {
        ShaderKey key;
        BuildMaterialShaderKey(item, key);
        KLShaderDescription extra;
        ClearDescription(extra);
        compiler.SelectPartFragments(m_context, extra);
        AddDescriptionToKey(extra, key);
        compiler.AdjustPartKey(m_context, key);
        return KLShaderBuilder::FindOrCreateShader(key);
    }

    fs::path m_dir;
    char m_cwd[4096] = {};
    GfxSystem* m_system = nullptr;
    GfxDevice* m_device = nullptr;
    GameModelCompilerServices m_saved;
    KLMaterial m_material;
    QenMaterialExtension* m_extension = nullptr;
    KLPartDrawBlock m_draw;
    ModelPartDrawing m_drawing;
    KLRenderCompileContext m_context;
};

TEST_F(ZeptScreenChain, TheScreenPartsCompositeAndEdgePassCompileOnTheModelsOwnPosition) {
    const int32_t wvp = GetShaderConstantId("g_wvp"), sampler = GetShaderConstantId("s_diffuseMapSampler");
    const int32_t flash = GetShaderConstantId("g_objectFlashParams"), texel = GetShaderConstantId("g_fFSTexelOffset");
    const int32_t objectSampler = GetShaderConstantId("s_zeptObjectSampler");
    struct Item {
        const char* name;
        int32_t gBufferWrite, skinned;
    };
    const Item items[] = {{"forward", 0, 0}, {"g-buffer", 1, 0}, {"skinned forward", 0, 1}, {"skinned g-buffer", 1, 1}};
    for (const Item& it : items) {
        ModelPartRenderItem item;
        item.diffuseTexture = 1;
        item.gBufferWrite = it.gBufferWrite;
        item.skinned = it.skinned;
        KLCompiledShader* composite = PartShader(item, GameModelRenderCompiler);
        ASSERT_NE(composite, nullptr) << it.name;
        EXPECT_EQ(composite->cacheFlag, 1) << it.name << " composite\n" << Dumped("vertex_shader.fx") << Dumped("pixel_shader.fx");
        EXPECT_EQ(composite->vertexConstants.IsPresent(wvp), 1) << it.name;
        EXPECT_EQ(composite->pixelConstants.IsPresent(objectSampler), 1) << it.name << ": the object layer is read";

        KLCompiledShader* edge = PartShader(item, GameZeptEffect());
        ASSERT_NE(edge, nullptr) << it.name;
        EXPECT_EQ(edge->cacheFlag, 1) << it.name << " edge pass\n" << Dumped("vertex_shader.fx") << Dumped("pixel_shader.fx");
        // A pass that wrote its own position over the model's would leave the transform unread.
        EXPECT_EQ(edge->vertexConstants.IsPresent(wvp), 1) << it.name << ": the model's transform places the screen";
        EXPECT_EQ(edge->pixelConstants.IsPresent(sampler), 1) << it.name;
        EXPECT_EQ(edge->pixelConstants.IsPresent(flash), 1) << it.name << ": the edge colour is read";
        EXPECT_EQ(edge->pixelConstants.IsPresent(texel), 1) << it.name;
    }
}

TEST_F(ZeptScreenChain, TheFullScreenViewsKeyCompiles) {
    ShaderKey key;
    key.AddFeature(uint32_t(KLShaderBuilder::LoadFragment("screen_position.frg")));
    key.AddFeature(uint32_t(KLShaderBuilder::LoadFragment("zept_edge_detect.frg")));
    KLCompiledShader* shader = KLShaderBuilder::FindOrCreateShader(key);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->cacheFlag, 1) << Dumped("vertex_shader.fx") << Dumped("pixel_shader.fx");
    EXPECT_EQ(shader->pixelConstants.IsPresent(GetShaderConstantId("g_objectFlashParams")), 1);
}

}  // namespace
