#pragma once
// Movies drawn on the OpenGL backend (EGL surfaceless): a 640 x 480 renderer with the default textures and vertex
// formats, and the data build's fragments in the fixture's data folder, so the movies draw through "SWF.frg" as in
// the game. A machine without a context skips, saying so.
#include "flash_fixture.h"

#include <filesystem>
#include <string>

#include "frontend/flash/flash_renderer.h"
#include "render/device_user.h"
#include "render/renderer_init.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"

namespace flash_test {

// The OpenGL renderer alone, with the movies' renderer installed.
class FlashGlRendererFixture : public FlashFixture {
protected:
    void SetUp() override {
        FlashFixture::SetUp();
        RendererSystem = GfxCreateGlSystem(nullptr);
        if (!RendererSystem) GTEST_SKIP() << "no OpenGL context can be made on this machine";
        RendererSettings s;
        s.width = 640;
        s.height = 480;
        s.windowed = 1;
        s.backBufferFormat = kGfxFmtX8R8G8B8;
        s.depthFormat = kGfxFmtD24S8;
        ASSERT_EQ(InitRenderer(s), 1);
        m_started = true;
        ASSERT_EQ(KLTextureManager::CreateDefaultTextures(), 1);
        ASSERT_EQ(InitStandardVertexFormats(), 1);
        InstallFlashRenderer();
    }
    void TearDown() override {
        if (RendererSystem) {
            if (m_started) {
                ReleaseVertexFormats();
                ShutdownRenderer();
            }
            RendererSystem->Release();
            RendererSystem = nullptr;
        }
        FlashFixture::TearDown();
    }
    bool m_started = false;
};

// The data build's fragments copied into the test's folder, the shader builder started over on them and the Flash
// rendering started.
inline void StartFlashRenderingOnDemoFragments(const std::string& dir) {
    std::filesystem::create_directories(dir + "/fragments");
    std::filesystem::copy(QENTARA_DEMO_DATA "/fragments/windows", dir + "/fragments/windows",
                          std::filesystem::copy_options::recursive);
    KLShaderBuilder::Shutdown();
    KLShaderBuilder::Initialise();
    ASSERT_EQ(InitFlashRendering(), 1);
}

// The renderer with the data build's fragments and the Flash rendering started on them.
class FlashGlFixture : public FlashGlRendererFixture {
protected:
    void SetUp() override {
        FlashGlRendererFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        StartFlashRenderingOnDemoFragments(m_dir);
    }
    void TearDown() override {
        if (RendererSystem) {
            ShutdownFlashRendering();
            KLShaderBuilder::Shutdown();
        }
        FlashGlRendererFixture::TearDown();
    }
};

}  // namespace flash_test
