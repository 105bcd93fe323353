// The held device's screen part as the model chain builds its shaders, on the data build's own fragments and the
// null device's compiler: the part's material key, the game model compiler's extra fragments placed in it, and the
// shader made from that. The composite (the scene pass) must compile on the model's own position and read both
// layers; the full-screen view's key must compile. The device effect's edge pass over the part, and whether OpenGL
// links each pair, are the OpenGL tests' (the effect's layers are made on the device it runs on).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/core/file_layer.h"
#include "frontend/zept/zept_effect.h"
#include "tests/frontend/zept/zept_screen_chain.h"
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
    }
    void TearDown() override {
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
    fs::path m_dir;
    char m_cwd[4096] = {};
    GfxSystem* m_system = nullptr;
    GfxDevice* m_device = nullptr;
};

TEST_F(ZeptScreenChain, TheScreenPartsCompositeCompilesOnTheModelsOwnPosition) {
    const int32_t wvp = GetShaderConstantId("g_wvp");
    const int32_t objectSampler = GetShaderConstantId("s_zeptObjectSampler");
    ZeptScreenPartChain chain;
    for (const ZeptScreenPartChain::Kind& it : ZeptScreenPartChain::kKinds) {
        const ModelPartRenderItem item = ZeptScreenPartChain::Item(it);
        KLCompiledShader* composite = chain.Shader(item, GameModelRenderCompiler);
        ASSERT_NE(composite, nullptr) << it.name;
        EXPECT_EQ(composite->cacheFlag, 1) << it.name << " composite\n" << Dumped("vertex_shader.fx") << Dumped("pixel_shader.fx");
        EXPECT_EQ(composite->vertexConstants.IsPresent(wvp), 1) << it.name;
        EXPECT_EQ(composite->pixelConstants.IsPresent(objectSampler), 1) << it.name << ": the object layer is read";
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
