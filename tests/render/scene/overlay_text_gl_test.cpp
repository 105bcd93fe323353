// The statistics line on the OpenGL backend (EGL surfaceless; skipped where no context can be made): drawn with
// the demo data's fragments and debug font, it reaches the front buffer as legible text, compared with a stored
// image of the same line. The stored image was made by this test with QENTARA_WRITE_OVERLAY_IMAGE=PATH set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/console_handler.h"
#include "app/core/file_layer.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/engine_render.h"
#include "render/renderer_init.h"
#include "render/scene/bitmap_font.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/surface_capture.h"
#include "render/texture_table.h"

namespace {

constexpr uint32_t kCropWidth = 400, kCropHeight = 40;
constexpr const char* kLine = "30.0 (12/3/1 : 8) (42) (7 9) (0.033 : 0.004) 61.5";

std::filesystem::path StoredImagePath() {
    return std::filesystem::path(QENTARA_RENDER_TEST_DATA) / "statistics_line.pgm";
}

bool ReadPgm(const std::filesystem::path& p, uint32_t& w, uint32_t& h, std::vector<uint8_t>& pixels) {
    std::ifstream in(p, std::ios::binary);
    std::string magic;
    uint32_t maxValue = 0;
    if (!(in >> magic >> w >> h >> maxValue) || magic != "P5" || maxValue != 255) return false;
    in.get();
    pixels.resize(size_t(w) * h);
    in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
    return bool(in);
}

class OverlayTextGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        RendererSystem = GfxCreateGlSystem(nullptr);
        if (!RendererSystem) GTEST_SKIP() << "no OpenGL context can be made on this machine";
        m_dir = std::filesystem::temp_directory_path() / ("qentara_overlay_gl_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        const std::filesystem::path data = QENTARA_DEMO_DATA;
        std::filesystem::create_directories(m_dir / "fragments");
        std::filesystem::copy(data / "fragments" / "windows", m_dir / "fragments" / "windows",
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy(data / "fonts", m_dir / "fonts", std::filesystem::copy_options::recursive);
        ASSERT_NE(getcwd(m_cwd, sizeof m_cwd), nullptr);
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        SetDataRoot(m_dir.string().c_str());
        RendererSettings s;
        s.width = 640;
        s.height = 480;
        s.windowed = 1;
        s.backBufferFormat = kGfxFmtX8R8G8B8;
        s.depthFormat = kGfxFmtD24S8;
        s.flags = kRendererReadableDepth;
        ASSERT_EQ(InitRenderer(s), 1);
        ASSERT_EQ(KLTextureManager::CreateDefaultTextures(), 1);
        KLShaderBuilder::Shutdown();
        KLShaderBuilder::Initialise();
        ResetBitmapFonts();
        m_started = true;
    }
    void TearDown() override {
        if (!RendererSystem) return;
        if (m_started) {
            ResetBitmapFonts();
            KLShaderBuilder::Shutdown();
            ReleaseVertexFormats();
            ShutdownRenderer();
        }
        SetDataRoot("");
        if (m_cwd[0]) {
            EXPECT_EQ(chdir(m_cwd), 0);
        }
        std::filesystem::remove_all(m_dir);
        RendererSystem->Release();
        RendererSystem = nullptr;
    }

    std::filesystem::path m_dir;
    char m_cwd[4096] = {};
    bool m_started = false;
};

TEST_F(OverlayTextGlTest, StatisticsLineIsDrawnAsText) {
    ASSERT_EQ(LoadDebugFont(), 1);
    FlushDeferredQueues(0, kVLNoBudget);  // the page texture is made on the device
    ASSERT_NE(SpriteShader, nullptr);
    GfxDevice* device = MainDevice.device;
    ASSERT_EQ(device->SetRenderTarget(0, MainDevice.savedBackBuffer), kGfxOk);
    device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF203040u, 1.0f, 0);
    device->BeginScene();
    // The line is a developer overlay, off until its console switch is set.
    ASSERT_EQ(RunConsoleLine(0, "dedevirud.showstats 1"), 1);
    DrawStatisticsText(kLine);
    RunConsoleLine(0, "dedevirud.showstats 0");
    device->EndScene();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(GfxReadFrontBuffer(device, &rgba, &w, &h), kGfxOk);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    std::vector<uint8_t> crop(size_t(kCropWidth) * kCropHeight);
    uint32_t bright = 0;
    for (uint32_t y = 0; y < kCropHeight; ++y)
        for (uint32_t x = 0; x < kCropWidth; ++x) {
            const uint8_t* p = rgba.data() + (size_t(y) * w + x) * 4;
            const uint8_t v = std::max({p[0], p[1], p[2]});
            crop[size_t(y) * kCropWidth + x] = v;
            bright += v > 160 ? 1 : 0;
        }
    if (const char* out = std::getenv("QENTARA_WRITE_OVERLAY_IMAGE")) {
        std::ofstream f(out, std::ios::binary);
        f << "P5\n" << kCropWidth << " " << kCropHeight << "\n255\n";
        f.write(reinterpret_cast<const char*>(crop.data()), std::streamsize(crop.size()));
    }
    // Glyph ink: white pixels on the dark band, and the clear colour beyond the band.
    EXPECT_GT(bright, 150u);
    const uint8_t* far = rgba.data() + (size_t(200) * w + 600) * 4;
    EXPECT_EQ(far[2], 0x40);

    uint32_t sw = 0, sh = 0;
    std::vector<uint8_t> stored;
    ASSERT_TRUE(ReadPgm(StoredImagePath(), sw, sh, stored)) << StoredImagePath();
    ASSERT_EQ(sw, kCropWidth);
    ASSERT_EQ(sh, kCropHeight);
    uint64_t total = 0;
    uint32_t off = 0;
    for (size_t i = 0; i < crop.size(); ++i) {
        const int d = std::abs(int(crop[i]) - int(stored[i]));
        total += uint64_t(d);
        off += d > 64 ? 1 : 0;
    }
    // Rasterisers differ in the last bits of antialiased edges, not in where the glyphs are.
    EXPECT_LT(double(total) / double(crop.size()), 6.0);
    EXPECT_LT(off, crop.size() / 50);
}

} // namespace
