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
#include "app/core/hash.h"
#include "tools/qentara-movie/movie_builder.h"

#include <cstdio>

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
    // Clears the back buffer, draws the table's movies and reads the frame back.
    void DrawFrame(std::vector<uint8_t>& rgba, uint32_t& w, uint32_t& h) {
        FlushDeferredQueues(0, kVLNoBudget);  // the pack's textures reach the device, as each game frame does
        GfxDevice* device = MainDevice.device;
        ASSERT_EQ(device->SetRenderTarget(0, MainDevice.savedBackBuffer), kGfxOk);
        device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        DrawFlashMovies(table);
        DrawFlashMovieOverlays(table);
        device->EndScene();
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
        ASSERT_EQ(GfxReadFrontBuffer(device, &rgba, &w, &h), kGfxOk);
        // QENTARA_FRAME_DUMP names a binary PPM to look at.
        if (const char* dump = std::getenv("QENTARA_FRAME_DUMP")) {
            if (FILE* f = std::fopen(dump, "wb")) {
                std::fprintf(f, "P6\n%u %u\n255\n", w, h);
                for (size_t i = 0; i < size_t(w) * h; ++i) std::fwrite(rgba.data() + i * 4, 1, 3, f);
                std::fclose(f);
            }
        }
    }
    // The data build's pack of a front-end movie: the compiled description and its images as bitmap records.
    void WriteDataPack(const char* name, int32_t kind) {
        std::ifstream f(std::string(QENTARA_SOURCE_DIR) + "/data/flash/" + name + ".txt");
        const std::string text((std::istreambuf_iterator<char>(f)), {});
        qentara_movie::MovieBuild build;
        std::string error;
        ASSERT_TRUE(qentara_movie::CompileMovie(text, QENTARA_SOURCE_DIR "/data/flash", build, error)) << error;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
        for (size_t i = 0; i < build.images.size(); ++i) records.emplace_back(uint32_t(i), build.images[i]);
        WriteFile(std::string("flash\\") + name + ".lpkPC", MakePack(build.movie, kind, records));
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

// The main menu's item text is glyphs on the baked font's page: drawn white with the page's coverage over the blue
// highlight bar, so the bar holds white pixels, but far fewer than its area (the glyph quads are not drawn solid).
TEST_F(FlashRendererGl, TheMenuTextIsDrawnFromItsGlyphPage) {
    WriteDataPack("mainmenu", 1);
    const int i = OpenFlashMovie(table, "flash\\mainmenu", 1, 640, 480, 0);
    ASSERT_GE(i, 0) << Joined();
    ShowFlashMovie(nullptr, table.slots[i], 0);
    UpdateFlashMovies(table, 1.0f);
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    DrawFrame(rgba, w, h);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    // Rows may come bottom-up: the bar (100..400, 200..235) is looked for in both orders.
    auto count = [&](bool flipped, auto pred) {
        int n = 0;
        for (uint32_t y = 200; y < 235; ++y)
            for (uint32_t x = 100; x < 400; ++x) {
                const uint8_t* p = rgba.data() + (size_t(flipped ? h - 1 - y : y) * w + x) * 4;
                n += pred(p) ? 1 : 0;
            }
        return n;
    };
    auto white = [](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    auto bar = [](const uint8_t* p) { return std::abs(p[0] - 40) < 4 && std::abs(p[1] - 90) < 4 && std::abs(p[2] - 160) < 4; };
    const bool flipped = count(true, bar) > count(false, bar);
    const int barPixels = count(flipped, bar), whitePixels = count(flipped, white);
    EXPECT_GT(barPixels, 300 * 35 / 2) << "the highlight bar is drawn";
    EXPECT_GT(whitePixels, 150) << "\"Start game\" reaches the frame";
    EXPECT_LT(whitePixels, 1200) << "glyphs draw their coverage, not solid quads";
}

// A kind-2 pack's bitmap opened by two movies is one texture named by its id until the second movie goes.
TEST_F(FlashRendererGl, AKindTwoBitmapIsSharedByIdUntilItsLastMovieGoes) {
    // A 2 x 2 image file (uncompressed TGA, 32 bits, top-left origin).
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28};
    for (int p = 0; p < 4; ++p) tga.insert(tga.end(), {255, 255, 255, 255});
    const std::vector<uint8_t> movie = Compile("movie 640 480 rate 30\nshow\n");
    WriteFile("flash\\one.lpkPC", MakePack(movie, 2, {{0x4D415031u, tga}}));
    WriteFile("flash\\two.lpkPC", MakePack(movie, 2, {{0x4D415031u, tga}}));
    const int a = OpenFlashMovie(table, "flash\\one", 0, 0, 0, 0);
    const int b = OpenFlashMovie(table, "flash\\two", 0, 0, 0, 0);
    ASSERT_GE(a, 0) << Joined();
    ASSERT_GE(b, 0) << Joined();
    EXPECT_EQ(SharedFlashBitmapCount(0x4D415031u), 2);
    const int32_t texture = SharedFlashBitmapTexture(0x4D415031u);
    ASSERT_NE(texture, 0);
    EXPECT_EQ(KLTextureManager::GetKey(texture), HashFileName("FlashTex_4d415031"));
    table.slots[a].movie.Unload();
    EXPECT_EQ(SharedFlashBitmapCount(0x4D415031u), 1);
    EXPECT_EQ(SharedFlashBitmapTexture(0x4D415031u), texture);
    table.slots[b].movie.Unload();
    EXPECT_EQ(SharedFlashBitmapCount(0x4D415031u), 0);
}

// Negative bitmap indices are the texture hooks': the first hook of the id answers, at most 8 are kept.
TEST(FlashTextureHooks, TheFirstHookOfAnIdAnswers) {
    ClearFlashTextureHooks();
    EXPECT_EQ(AddFlashTextureHook(-1, [] { return 7; }), 1);
    EXPECT_EQ(AddFlashTextureHook(-1, [] { return 9; }), 1);
    EXPECT_EQ(AddFlashTextureHook(-2, [] { return 11; }), 1);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(AddFlashTextureHook(-3, [] { return 1; }), 1);
    EXPECT_EQ(AddFlashTextureHook(-4, [] { return 1; }), 0) << "a ninth hook is refused";
    QenFlashRenderer renderer;
    vantalib::CBITMAPINFO info;
    const struct {
        int32_t index;
        uint32_t overrideTexture;
        int32_t texture;
    } cases[] = {{-1, 0, 7}, {-2, 0, 11}, {-4, 0, 0}, {-1, 5, 5}, {0, 0, 0}, {3, 0, 0}};
    for (const auto& c : cases) {
        info.textureIndex = c.index;
        info.overrideTexture = c.overrideTexture;
        EXPECT_EQ(renderer.BitmapTexture(&info), c.texture) << c.index << " " << c.overrideTexture;
    }
    ClearFlashTextureHooks();
}

// Masks nest by level: two submitted masks reach 2, leaving the inner returns to 1, leaving the outer switches the
// stencil off; a second begin while submitting is ignored.
TEST(FlashMasks, NestedMasksRaiseAndLowerTheLevel) {
    QenFlashRenderer r;
    vantalib::CRect frame{0, 0, 12800, 9600};
    r.BeginDisplay(nullptr, 0, 0, 640, 480, &frame);
    const struct {
        void (QenFlashRenderer::*step)();
        int32_t level;
    } steps[] = {
        {&QenFlashRenderer::BeginSubmitMask, 1}, {&QenFlashRenderer::BeginSubmitMask, 1},
        {&QenFlashRenderer::EndSubmitMask, 1},   {&QenFlashRenderer::BeginSubmitMask, 2},
        {&QenFlashRenderer::EndSubmitMask, 2},   {&QenFlashRenderer::EndMask, 1},
        {&QenFlashRenderer::EndMask, 0},         {&QenFlashRenderer::EndMask, 0},
    };
    int k = 0;
    for (const auto& s : steps) {
        (r.*s.step)();
        EXPECT_EQ(r.MaskLevel(), s.level) << "step " << k++;
    }
    r.KeepPending(true);
    r.EndDisplay();
}

namespace {

// A red 400 x 400 pixel square under a mask of (100, 100)..(200, 200) pixels, on a 640 x 480 stage.
const char* const kMasked =
    "movie 640 480 rate 30\n"
    "shape 20\n"
    "  vertices 2000 2000 4000 2000 2000 4000 4000 4000\n"
    "  group 0 0 1 2 3\n"
    "  fill solid 255 255 255 255\n"
    "shape 21\n"
    "  vertices 0 0 8000 0 0 8000 8000 8000\n"
    "  group 0 0 1 2 3\n"
    "  fill solid 255 0 0 255\n"
    "place 20 depth 1 clip 2\n"
    "place 21 depth 2\n"
    "show\n";

}  // namespace

TEST_F(FlashRendererGl, ContentIsClippedByItsMask) {
    WriteMovie("flash\\masked", kMasked);
    const int i = OpenFlashMovie(table, "flash\\masked", 0, 0, 0, 0);
    ASSERT_GE(i, 0) << Joined();
    ShowFlashMovie(nullptr, table.slots[i], 0);
    UpdateFlashMovies(table, 1.0f);
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    DrawFrame(rgba, w, h);
    ASSERT_EQ(w, 640u);
    auto red = [&](uint32_t x, uint32_t y) {
        const uint8_t* a = rgba.data() + (size_t(y) * w + x) * 4;
        const uint8_t* b = rgba.data() + (size_t(h - 1 - y) * w + x) * 4;  // rows may come bottom-up
        return (a[0] > 200 && a[1] < 50) || (b[0] > 200 && b[1] < 50);
    };
    EXPECT_TRUE(red(150, 150)) << "inside the mask the content draws";
    EXPECT_FALSE(red(300, 300)) << "outside the mask it does not";
    EXPECT_FALSE(red(50, 50));
    const uint8_t* inside = rgba.data() + (size_t(150) * w + 150) * 4;
    EXPECT_LT(inside[1], 50) << "the mask's own shape is not drawn";
}
