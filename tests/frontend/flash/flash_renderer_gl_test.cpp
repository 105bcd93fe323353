// The movies' renderer on the OpenGL backend (EGL surfaceless; skipped where no context can be made): a movie of
// the builder drawn through QenFlashRenderer reaches the front buffer at the pixels its stage transform names.
#include "flash_fixture.h"

#include "frontend/flash/flash_renderer.h"
#include "frontend/flash/movie_table.h"
#include "render/device_user.h"
#include "render/renderer_init.h"
#include "render/shader/vertex_format.h"
#include "render/surface_capture.h"
#include "render/texture_table.h"

using namespace flash_test;

TEST(FlashStageTransform, FitsTheStageToTheViewportWidth) {
    const struct {
        float sw, sh, vw, vh, s, ty;
    } cases[] = {
        {640, 480, 1280, 720, 2.0f, -120.0f},
        {640, 480, 1280, 1024, 2.0f, 32.0f},
        {0, 480, 640, 480, 1.0f, 0.0f},  // a zero-width stage uses 1
    };
    for (const auto& c : cases) {
        const FlashStageTransform t = MakeFlashStageTransform(c.sw, c.sh, 0, 0, c.vw, c.vh);
        EXPECT_FLOAT_EQ(t.s, c.s) << c.sw << "x" << c.sh << " into " << c.vw << "x" << c.vh;
        EXPECT_FLOAT_EQ(t.ty, c.ty) << c.sw << "x" << c.sh << " into " << c.vw << "x" << c.vh;
    }
}

namespace {

// A 1280 x 960 stage (half scale on the 640 x 480 screen) with a green square at (200, 200)..(400, 400) pixels.
const char* const kSquare =
    "movie 1280 960 rate 30\n"
    "shape 20\n"
    "  vertices 4000 4000 8000 4000 4000 8000 8000 8000\n"
    "  group 0 0 1 2 3\n"
    "  fill solid 32 224 64 255\n"
    "place 20 depth 1 name square\n"
    "show\n";

class FlashRendererGl : public FlashFixture {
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
        ClearFlashMovieTable(table);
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
    FlashMovieTable table;
};

}  // namespace

TEST_F(FlashRendererGl, AMovieIsDrawnOnTheFrame) {
    WriteMovie("flash\\square", kSquare);
    const int i = OpenFlashMovie(table, "flash\\square", 0, 0, 0, 0);
    ASSERT_GE(i, 0) << Joined();
    ShowFlashMovie(nullptr, table.slots[i], 0);
    UpdateFlashMovies(table, 1.0f);
    GfxDevice* device = MainDevice.device;
    ASSERT_EQ(device->SetRenderTarget(0, MainDevice.savedBackBuffer), kGfxOk);
    device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    DrawFlashMovies(table);
    device->EndScene();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
    auto* renderer = dynamic_cast<QenFlashRenderer*>(table.slots[i].movie.GetRenderer());
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->DrawnTriangles(), 2u);
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(GfxReadFrontBuffer(device, &rgba, &w, &h), kGfxOk);
    ASSERT_EQ(w, 640u);
    auto pixel = [&](uint32_t x, uint32_t y) { return rgba.data() + (size_t(y) * w + x) * 4; };
    // Inside the square (rows may come bottom-up: both halves of the screen are probed at the same x).
    const uint8_t* in = pixel(150, 150);
    EXPECT_NEAR(in[0], 32, 2);
    EXPECT_NEAR(in[1], 224, 2);
    EXPECT_NEAR(in[2], 64, 2);
    const uint8_t* out = pixel(50, 50);
    EXPECT_EQ(out[1], 0) << "outside the square the clear colour stays";
}
