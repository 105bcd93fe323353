// The movies' renderer on the OpenGL backend (EGL surfaceless; skipped where no context can be made): a movie of
// the builder drawn through QenFlashRenderer reaches the front buffer at the pixels its stage transform names.
#include "flash_gl_fixture.h"

#include "frontend/flash/flash_renderer.h"
#include "frontend/flash/movie_table.h"
#include "render/device_user.h"
#include "render/renderer_init.h"
#include "render/shader/vertex_format.h"
#include "render/surface_capture.h"
#include "render/texture_table.h"
#include "render/render_state_cache.h"
#include "render/shader/shader_builder.h"
#include "render/view.h"
#include "app/core/hash.h"
#include "tools/qentara-movie/movie_builder.h"

#include <cstdio>
#include <cstring>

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
        EXPECT_FLOAT_EQ(t.sy, c.s) << "fitted, both sides scale alike";
    }
    // Stretched, each side is fitted on its own and nothing is centred; a stage of no height uses 1.
    const struct {
        float sw, sh, vw, vh, s, sy;
    } stretched[] = {
        {640, 480, 1280, 720, 2.0f, 1.5f},
        {640, 480, 1280, 1024, 2.0f, 1024.0f / 480.0f},
        {640, 0, 640, 480, 1.0f, 480.0f},
    };
    for (const auto& c : stretched) {
        const FlashStageTransform t = MakeFlashStageTransform(c.sw, c.sh, 0, 0, c.vw, c.vh, true);
        EXPECT_FLOAT_EQ(t.s, c.s) << c.sw << "x" << c.sh << " stretched into " << c.vw << "x" << c.vh;
        EXPECT_FLOAT_EQ(t.sy, c.sy) << c.sw << "x" << c.sh << " stretched into " << c.vw << "x" << c.vh;
        EXPECT_FLOAT_EQ(t.ty, 0.0f);
    }
}

// The pointer, in fractions of the screen, goes back through the renderer's own stage-to-viewport transform to
// stage pixels: a 1280 x 720 stage on the 640 x 480 screen sits 60 pixels down when fitted, fills it stretched.
TEST(FlashPointer, GoesBackThroughTheRenderersTransform) {
    QenFlashRenderer r;
    int32_t x = 0, y = 0;
    EXPECT_FALSE(r.ViewportToStage(0.5f, 0.5f, x, y)) << "nothing drawn yet: the renderer cannot say";
    vantalib::CRect frame{0, 0, 25600, 14400};
    const struct {
        bool stretch;
        float fx, fy;
        int32_t x, y;
    } cases[] = {
        {false, 0.5f, 0.5f, 640, 360}, {false, 0.0f, 0.0f, 0, -120}, {false, 1.0f, 1.0f, 1280, 840},
        {true, 0.5f, 0.5f, 640, 360},  {true, 0.0f, 0.0f, 0, 0},     {true, 1.0f, 1.0f, 1280, 720},
    };
    for (const auto& c : cases) {
        r.SetStretch(c.stretch);
        r.KeepPending(true);
        r.BeginDisplay(nullptr, 0, 0, 640, 480, &frame);
        r.EndDisplay();
        ASSERT_TRUE(r.ViewportToStage(c.fx, c.fy, x, y));
        // Truncated stage pixels: a scale such as 1/30 may land a hair below the whole pixel.
        EXPECT_NEAR(x, c.x, 1) << (c.stretch ? "stretched " : "fitted ") << c.fx << "," << c.fy;
        EXPECT_NEAR(y, c.y, 1) << (c.stretch ? "stretched " : "fitted ") << c.fx << "," << c.fy;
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

class FlashRendererGl : public FlashGlRendererFixture {
protected:
    void TearDown() override {
        ClearFlashMovieTable(table);
        FlashGlRendererFixture::TearDown();
    }
    // Clears the back buffer, draws the table's movies and reads the frame back.
    void DrawFrame(std::vector<uint8_t>& rgba, uint32_t& w, uint32_t& h) {
        FlushDeferredQueues(0, kVLNoBudget);  // the pack's textures reach the device, as each game frame does
        GfxDevice* device = MainDevice.device;
        ASSERT_EQ(device->SetRenderTarget(0, MainDevice.savedBackBuffer), kGfxOk);
        device->BeginScene();
        // The engine's order: the pre-render draws the movies of their own targets ("PR:Flash"), the game render
        // then covers the frame, and the HUD hook draws the screen's movies and shows the targets over them.
        DrawFlashMovieOverlays(table);
        device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
        DrawFlashMovies(table);
        DrawFlashMovieTargets(table);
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
    // Opens a movie on the layer (640 x 480 for a target of its own), shows it, advances a frame and draws it: its
    // slot, -1 (with a failure) when it did not open or the frame is not 640 x 480.
    int DrawShownMovie(const char* name, int32_t layer, std::vector<uint8_t>& rgba) {
        const int i = OpenFlashMovie(table, name, layer, layer ? 640.0f : 0.0f, layer ? 480.0f : 0.0f, 0);
        EXPECT_GE(i, 0) << Joined();
        if (i < 0) return -1;
        ShowFlashMovie(nullptr, table.slots[i], 0);
        UpdateFlashMovies(table, 1.0f);
        uint32_t w = 0, h = 0;
        DrawFrame(rgba, w, h);
        EXPECT_EQ(w, 640u);
        EXPECT_EQ(h, 480u);
        return w == 640 && h == 480 ? i : -1;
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
    // The HUD and the box open first, as in the game: their fonts must not stand in for the menu's.
    WriteDataPack("hud_fullscreen", 2);
    WriteDataPack("MessageBox", 1);
    ASSERT_GE(OpenFlashMovie(table, "flash\\hud_fullscreen", 0, 0, 0, 0), 0) << Joined();
    ASSERT_GE(OpenFlashMovie(table, "flash\\MessageBox", 0, 0, 0, 10), 0) << Joined();
    WriteDataPack("mainmenu", 1);
    std::vector<uint8_t> rgba;
    ASSERT_GE(DrawShownMovie("flash\\mainmenu", 1, rgba), 0);
    const uint32_t w = 640, h = 480;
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

// --- The renderer's device states, its shared index lists and its decoded images -------------------------------

namespace {

// The renderer core on the null backend (its recorded states), with the demo data's compiled fragments so that
// the "SWF.frg" shaders are built.
class FlashRendererStates : public FlashFixture {
protected:
    void SetUp() override {
        FlashFixture::SetUp();
        std::filesystem::create_directories(m_dir + "/fragments");
        std::filesystem::copy(QENTARA_DEMO_DATA "/fragments/windows", m_dir + "/fragments/windows",
                              std::filesystem::copy_options::recursive);
        RendererSystem = nullptr;
        RendererSettings s;
        s.width = 1280;
        s.height = 720;
        s.windowed = 1;
        s.backBufferFormat = kGfxFmtX8R8G8B8;
        s.depthFormat = kGfxFmtD24S8;
        ASSERT_EQ(InitRenderer(s), 1);
        m_started = true;
        ASSERT_EQ(KLTextureManager::CreateDefaultTextures(), 1);
        KLShaderBuilder::Shutdown();
        KLShaderBuilder::Initialise();
        ASSERT_EQ(InitFlashRendering(), 1);
        ASSERT_TRUE(FlashRenderingReady());
    }
    void TearDown() override {
        ShutdownFlashRendering();
        if (m_started) {
            KLShaderBuilder::Shutdown();
            ReleaseVertexFormats();
            ShutdownRenderer();
        }
        FlashFixture::TearDown();
    }
    bool m_started = false;
};

}  // namespace

TEST_F(FlashRendererStates, ADisplaySetsItsStatesAndGivesTheFramesBack) {
    CurrentView.projection = Matrix4{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    const Matrix4 engine = CurrentView.projection;
    QenFlashRenderer r;
    ASSERT_EQ(r.Init(640, 480, false), 1);
    EXPECT_FALSE(r.RendersToTarget());
    vantalib::CRect frame{0, 0, 12800, 9600};  // 640 x 480 stage pixels
    r.BeginDisplay(nullptr, 0, 0, 640, 480, &frame);
    EXPECT_TRUE(r.DrawsDirect());
    // The frame's viewport (the back buffer): the stage fills its width, centred.
    EXPECT_EQ(r.Viewport().width, 1280u);
    EXPECT_EQ(r.Viewport().height, 720u);
    EXPECT_FLOAT_EQ(r.Transform().s, 0.1f);  // twips to pixels at twice the size
    EXPECT_FLOAT_EQ(r.Transform().ty, -120.0f);
    const float rows[4][4] = {{2.0f / 1280, 0, 0, 0}, {0, -2.0f / 720, 0, 0}, {0, 0, 0.001001001f, 0}, {-1, 1, -0.001001001f, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(CurrentView.projection.m[i][j], rows[i][j]) << i << "," << j;
    const struct {
        uint32_t state, during, after;
    } states[] = {
        {kGfxRsZEnable, 0, 1},
        {kGfxRsZWriteEnable, 0, 1},
        {kGfxRsSeparateAlphaBlendEnable, 1, 0},
        {kGfxRsSrcBlendAlpha, kGfxBlendOne, kGfxBlendOne},
        {kGfxRsDestBlendAlpha, kGfxBlendOne, kGfxBlendOne},
        {kGfxRsSrcBlend, kGfxBlendSrcAlpha, kGfxBlendSrcAlpha},
        {kGfxRsDestBlend, kGfxBlendInvSrcAlpha, kGfxBlendInvSrcAlpha},
        {kGfxRsAlphaBlendEnable, 1, 1},
        {kGfxRsAlphaTestEnable, 0, 0},
        {kGfxRsCullMode, kGfxCullNone, kGfxCullNone},
        {kGfxRsStencilFunc, kGfxCmpEqual, kGfxCmpEqual},
        {kGfxRsStencilEnable, 0, 0},
        {kGfxRsColorWriteEnable, 0xF, 0xF},
    };
    for (const auto& s : states) EXPECT_EQ(GetRenderStateCache(s.state), s.during) << "state " << s.state;
    r.EndDisplay();
    for (const auto& s : states) EXPECT_EQ(GetRenderStateCache(s.state), s.after) << "state " << s.state << " after";
    EXPECT_EQ(GetRenderStateCache(kGfxRsZFunc), kGfxCmpLessEqual);
    EXPECT_EQ(std::memcmp(&CurrentView.projection, &engine, sizeof engine), 0) << "the engine projection is back";
    EXPECT_FALSE(r.DrawsDirect());
}

TEST_F(FlashRendererStates, BlendKindsAndMaskLevelsReachTheDevice) {
    QenFlashRenderer r;
    r.Init(640, 480, false);
    vantalib::CRect frame{0, 0, 12800, 9600};
    r.BeginDisplay(nullptr, 0, 0, 640, 480, &frame);
    const struct {
        int32_t kind;
        uint32_t src, dest, op;
    } kinds[] = {{0, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha, 1}, {1, kGfxBlendOne, kGfxBlendOne, 1},
                 {2, kGfxBlendOne, kGfxBlendOne, 2},              {3, kGfxBlendOne, kGfxBlendOne, 3},
                 {4, kGfxBlendSrcAlpha, kGfxBlendOne, 5},         {5, kGfxBlendSrcAlpha, kGfxBlendOne, 4},
                 {6, kGfxBlendSrcAlpha, kGfxBlendOne, 4}};  // kind 6 leaves kind 5's states
    for (const auto& k : kinds) {
        r.SetBlendMode(k.kind);
        EXPECT_EQ(GetRenderStateCache(kGfxRsSrcBlend), k.src) << "kind " << k.kind;
        EXPECT_EQ(GetRenderStateCache(kGfxRsDestBlend), k.dest) << "kind " << k.kind;
        EXPECT_EQ(GetRenderStateCache(kGfxRsBlendOp), k.op) << "kind " << k.kind;
    }
    EXPECT_EQ(r.Blend(), 5);
    // Two nested masks: raise from 0 and 1, draw at 1 and 2; leaving lowers back to 1, then the stencil is off.
    const struct {
        void (QenFlashRenderer::*step)();
        uint32_t enable, ref, pass, colourWrites;
    } steps[] = {
        {&QenFlashRenderer::BeginSubmitMask, 1, 0, 7, 0}, {&QenFlashRenderer::EndSubmitMask, 1, 1, 1, 0xF},
        {&QenFlashRenderer::BeginSubmitMask, 1, 1, 7, 0}, {&QenFlashRenderer::EndSubmitMask, 1, 2, 1, 0xF},
        {&QenFlashRenderer::EndMask, 1, 1, 1, 0xF},       {&QenFlashRenderer::EndMask, 0, 0, 1, 0xF},
    };
    int n = 0;
    for (const auto& s : steps) {
        (r.*s.step)();
        EXPECT_EQ(GetRenderStateCache(kGfxRsStencilEnable), s.enable) << "step " << n;
        EXPECT_EQ(GetRenderStateCache(kGfxRsStencilRef), s.ref) << "step " << n;
        EXPECT_EQ(GetRenderStateCache(kGfxRsStencilPass), s.pass) << "step " << n;
        EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), s.colourWrites) << "step " << n;
        ++n;
    }
    r.EndDisplay();
}

TEST_F(FlashRendererStates, AMovieOfItsOwnTargetDrawsAtTheTargetsSize) {
    QenFlashRenderer r;
    ASSERT_EQ(r.Init(320, 240, true), 1);
    ASSERT_TRUE(r.RendersToTarget());
    EXPECT_NE(r.TargetTexture(), 0);
    GfxDevice* device = MainDevice.device;
    GfxSurface* before = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &before), kGfxOk);
    vantalib::CRect frame{0, 0, 12800, 9600};
    r.BeginDisplay(nullptr, 0, 0, 640, 480, &frame);
    EXPECT_EQ(r.Viewport().width, 320u);
    EXPECT_EQ(r.Viewport().height, 240u);
    EXPECT_FLOAT_EQ(r.Transform().s, 0.025f);
    GfxSurface* during = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &during), kGfxOk);
    EXPECT_NE(during, before) << "the display draws into the target";
    r.EndDisplay();
    GfxSurface* after = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &after), kGfxOk);
    EXPECT_EQ(after, before) << "the frame's target is given back";
    for (GfxSurface* s : {before, during, after}) s->Release();
    // A renderer without a target of its own answers no texture.
    QenFlashRenderer plain;
    plain.Init(320, 240, false);
    EXPECT_EQ(plain.TargetTexture(), 0);
}

// Equal lists share one list; lists whose hashes are forged equal stay two; a list with an index past 16 bits
// is not taken for the list of its low 16 bits.
TEST(FlashIndexLists, EqualListsShareAndHashesAloneDoNot) {
    const int32_t base = SharedFlashIndexListCount();
    QenFlashRenderer a, b;
    const uint32_t list[4] = {0, 1, 2, 3};
    const vantalib::RenderHandle a1 = a.CreateTriangleIndices(list, 4), b1 = b.CreateTriangleIndices(list, 4);
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(SharedFlashIndexListCount(), base + 1);
    // h(x, y) = (5381 * 33 ^ x) * 33 ^ y: choose y' so that {1, y'} hashes as {0, 1}.
    const uint32_t first[2] = {0, 1};
    const uint32_t y = ((5381u * 33u ^ 0u) * 33u) ^ ((5381u * 33u ^ 1u) * 33u) ^ 1u;
    const uint32_t forged[2] = {1, y};
    ASSERT_EQ(FlashIndexListHash(first, 2), FlashIndexListHash(forged, 2));
    const vantalib::RenderHandle f1 = a.CreateTriangleIndices(first, 2), f2 = a.CreateTriangleIndices(forged, 2);
    EXPECT_NE(f1, f2);
    const uint32_t wide[3] = {0, 1, 70000}, low[3] = {0, 1, 70000 & 0xFFFF};
    const vantalib::RenderHandle w1 = a.CreateTriangleIndices(wide, 3), l1 = a.CreateTriangleIndices(low, 3);
    EXPECT_NE(w1, l1);
    EXPECT_EQ(FlashIndexBufferFormat(w1), uint32_t(kGfxFmtIndex32)) << "an index past 16 bits keeps 32-bit indices";
    EXPECT_EQ(FlashIndexBufferFormat(l1), uint32_t(kGfxFmtIndex16));
    EXPECT_EQ(SharedFlashIndexListCount(), base + 5);
    // Releasing one holder keeps the list for the other.
    a.ReleaseTriangleIndices(a1);
    EXPECT_EQ(SharedFlashIndexListCount(), base + 5);
    b.ReleaseTriangleIndices(b1);
    EXPECT_EQ(SharedFlashIndexListCount(), base + 4);
}

TEST(FlashImages, ADecodedImageBecomesABottomUpTga) {
    vantalib::CImageRGB rgb(2, 2);  // rows padded to 8 bytes
    const uint8_t pixels[2][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    for (int y = 0; y < 2; ++y) std::memcpy(rgb.pixels + y * rgb.pitch, pixels[y], 6);
    std::vector<uint8_t> tga;
    ASSERT_TRUE(MakeFlashImageTga(rgb, tga));
    const std::vector<uint8_t> expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0,
                                           7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(tga, expected);
    vantalib::CImageRGBA rgba(1, 1);
    ASSERT_TRUE(MakeFlashImageTga(rgba, tga));
    EXPECT_EQ(tga[16], 32);
    EXPECT_EQ(tga[17], 8);
    EXPECT_EQ(tga.size(), 22u);
    vantalib::CImageBase other(3, 1, 1, 4);
    EXPECT_FALSE(MakeFlashImageTga(other, tga));
    QenFlashRenderer r;
    EXPECT_EQ(r.CreateImageTexture(&other), -1);
}

namespace {

// A 640 x 480 stage: a green square at (20, 20)..(120, 120); a 2 x 2 bitmap of (200, 100, 0) filling
// (200, 20)..(300, 120) under a colour transform (r x 0.5 + 20, g + 60, b + 40); a red rectangle
// (380, 0)..(500, 140) under a mask of (400, 20)..(450, 70).
const char* const kTargetMovie =
    "movie 640 480 rate 30\n"
    "shape 20\n"
    "  vertices 400 400 2400 400 400 2400 2400 2400\n"
    "  group 0 0 1 2 3\n"
    "  fill solid 32 224 64 255\n"
    "bitmap 30 texture 0 2 2\n"
    "shape 21\n"
    "  vertices 4000 400 6000 400 4000 2400 6000 2400\n"
    "  group 0 0 1 2 3\n"
    "  fill bitmap 30 type 0x41\n"
    "shape 22\n"
    "  vertices 8000 400 9000 400 8000 1400 9000 1400\n"
    "  group 0 0 1 2 3\n"
    "  fill solid 255 255 255 255\n"
    "shape 23\n"
    "  vertices 7600 0 10000 0 7600 2800 10000 2800\n"
    "  group 0 0 1 2 3\n"
    "  fill solid 255 0 0 255\n"
    "place 20 depth 1\n"
    "place 21 depth 2 cxform 0.5 20 1 60 1 40 1 0\n"
    "place 22 depth 3 clip 4\n"
    "place 23 depth 4\n"
    "show\n";

class FlashSwfGl : public FlashRendererGl {
protected:
    void SetUp() override {
        FlashRendererGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        StartFlashRenderingOnDemoFragments(m_dir);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(FlashRenderingReady());
    }
    void TearDown() override {
        ShutdownFlashRendering();
        if (RendererSystem) KLShaderBuilder::Shutdown();
        FlashRendererGl::TearDown();
    }
};

}  // namespace

// The movie drawn through the shaders on the frame (layer 0) and into its own target shown over the frame
// (layer 1): the solid square, the bitmap fill with the colour transform's multipliers and addends, and the masked
// content at known pixels.
TEST_F(FlashSwfGl, FillsColourTransformsAndMasksOnTheFrameAndInATarget) {
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28};
    for (int p = 0; p < 4; ++p) tga.insert(tga.end(), {0, 100, 200, 255});  // b, g, r, a
    WriteFile("flash\\target.lpkPC", MakePack(Compile(kTargetMovie), 1, {{0, tga}}));
    for (int32_t layer : {0, 1}) {
        SCOPED_TRACE(layer);
        ClearFlashMovieTable(table);
        const int i = OpenFlashMovie(table, "flash\\target", layer, 640, 480, 0);
        ASSERT_GE(i, 0) << Joined();
        auto* renderer = dynamic_cast<QenFlashRenderer*>(table.slots[i].movie.GetRenderer());
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->RendersToTarget(), layer == 1);
        ShowFlashMovie(nullptr, table.slots[i], 0);
        UpdateFlashMovies(table, 1.0f);
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        DrawFrame(rgba, w, h);
        ASSERT_EQ(w, 640u);
        EXPECT_EQ(renderer->DrawnTriangles(), 8u) << "four strips of two triangles";
        EXPECT_EQ(renderer->BufferDraws(), 4u) << "each strip from its device vertex and index buffers";
        EXPECT_EQ(table.slots[i].draws, 1u) << "displayed once a frame, in its own pass";
        auto raw = [&](uint32_t x, uint32_t y) { return rgba.data() + (size_t(y) * w + x) * 4; };
        auto near = [](const uint8_t* p, int r, int g, int b) {
            return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
        };
        // Rows may come bottom-up: the square tells.
        const bool flipped = !near(raw(70, 70), 32, 224, 64) && near(raw(70, h - 1 - 70), 32, 224, 64);
        auto at = [&](uint32_t x, uint32_t y) { return raw(x, flipped ? h - 1 - y : y); };
        EXPECT_TRUE(near(at(70, 70), 32, 224, 64)) << "the solid square";
        EXPECT_TRUE(near(at(10, 10), 0, 0, 0)) << "nothing outside the shapes";
        const uint8_t* fill = at(250, 70);
        EXPECT_TRUE(near(fill, 120, 160, 40)) << "the bitmap through the colour transform: " << int(fill[0]) << " "
                                              << int(fill[1]) << " " << int(fill[2]);
        EXPECT_TRUE(near(at(425, 45), 255, 0, 0)) << "inside the mask the content draws";
        EXPECT_TRUE(near(at(390, 130), 0, 0, 0)) << "outside the mask it does not";
        EXPECT_TRUE(near(at(470, 45), 0, 0, 0));
    }
}

// A movie of its own target is shown over the part of the target its display drew colour into (whole pixels and
// one of margin, through each shape's place), and not at all when it drew none; the pixels at that part's edges
// are the movie's.
TEST_F(FlashSwfGl, AMoviesTargetIsShownOverWhatItsDisplayDrew) {
    const std::string square = "shape 20\n  vertices 400 400 2400 400 400 2400 2400 2400\n  group 0 0 1 2 3\n"
                               "  fill solid 32 224 64 255\n";
    struct Case {
        const char* name;
        std::string movie;
        bool drew;
        int x0, y0, x1, y1;  // target pixels
    };
    const Case cases[] = {
        {"four shapes, one masked", kTargetMovie, true, 19, 0, 501, 141},
        {"placed and scaled", "movie 640 480 rate 30\n" + square + "place 20 depth 1 at 300 200 scale 2 0.5\nshow\n",
         true, 339, 209, 541, 261},
        {"nothing placed", "movie 640 480 rate 30\n" + square + "show\n", false, 0, 0, 0, 0},
        {"a mask with nothing in it", "movie 640 480 rate 30\n" + square + "place 20 depth 1 clip 4\nshow\n", false,
         0, 0, 0, 0},
    };
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28};
    for (int p = 0; p < 4; ++p) tga.insert(tga.end(), {0, 100, 200, 255});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFlashMovieTable(table);
        WriteFile("flash\\target.lpkPC", MakePack(Compile(c.movie.c_str()), 1, {{0, tga}}));
        std::vector<uint8_t> rgba;
        const int i = DrawShownMovie("flash\\target", 1, rgba);
        ASSERT_GE(i, 0);
        uint32_t w = 640, h = 480;
        EXPECT_EQ(table.slots[i].draws, 1u);
        float a[4] = {-1, -1, -1, -1};
        ASSERT_EQ(table.slots[i].movie.GetDrawnArea(a), c.drew);
        if (c.drew) {
            EXPECT_FLOAT_EQ(a[0] * 640, float(c.x0));
            EXPECT_FLOAT_EQ(a[1] * 480, float(c.y0));
            EXPECT_FLOAT_EQ(a[2] * 640, float(c.x1));
            EXPECT_FLOAT_EQ(a[3] * 480, float(c.y1));
        }
        // The same frame with the whole target shown over the window: not a pixel apart.
        GfxDevice* device = MainDevice.device;
        ASSERT_EQ(device->SetRenderTarget(0, MainDevice.savedBackBuffer), kGfxOk);
        device->BeginScene();
        DrawFlashMovieOverlays(table);
        device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
        DrawScreenQuad(0, 0, 640, 480, 0, int32_t(table.slots[i].movie.GetRenderTargetTexture()), 0xFFFFFFFFu, 0, 0,
                       1, 1, kQuadPremultiplied | kQuadNoAlphaTest);
        device->EndScene();
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
        std::vector<uint8_t> whole;
        ASSERT_EQ(GfxReadFrontBuffer(device, &whole, &w, &h), kGfxOk);
        ASSERT_EQ(whole.size(), rgba.size());
        size_t apart = 0, lit = 0;
        for (size_t k = 0; k < rgba.size(); k += 4) {
            for (size_t ch = 0; ch < 3; ++ch) apart += std::abs(int(rgba[k + ch]) - int(whole[k + ch])) > 1;
            lit += rgba[k] + rgba[k + 1] + rgba[k + 2] != 0;
        }
        EXPECT_EQ(apart, 0u);
        EXPECT_EQ(lit > 0, c.drew);
    }
}

// The data build's HUD pack: its map panel draws the pack's map record (the container-form texture the movie tool
// writes) only inside the panel's window. The 1280 x 720 stage is half size on the 640 x 480 frame, 60 pixels down.
TEST_F(FlashSwfGl, TheHudsMapPanelDrawsItsBitmapInsideItsWindow) {
    std::filesystem::copy_file(QENTARA_DEMO_DATA "/flash/hud_fullscreen.lpkPC", m_dir + "/flash/hud_fullscreen.lpkPC");
    const int i = OpenFlashMovie(table, "flash\\hud_fullscreen", 0, 0, 0, 0);
    ASSERT_GE(i, 0) << Joined();
    EXPECT_NE(SharedFlashBitmapTexture(0x4D415031u), 0) << "the map record is a texture";
    ShowFlashMovie(nullptr, table.slots[i], 0);
    UpdateFlashMovies(table, 1.0f);
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    DrawFrame(rgba, w, h);
    ASSERT_EQ(w, 640u);
    auto near = [](const uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) <= 6 && std::abs(p[1] - g) <= 6 && std::abs(p[2] - b) <= 6;
    };
    // Stage (x, y) to a frame pixel, both row orders tried: the one that holds the floor inside the window wins.
    auto pixel = [&](float sx, float sy, bool flipped) {
        const uint32_t x = uint32_t(sx * 0.5f), y = uint32_t(sy * 0.5f + 60.0f);
        return rgba.data() + (size_t(flipped ? h - 1 - y : y) * w + x) * 4;
    };
    const bool flipped = near(pixel(1140, 112, true), 16, 30, 40);
    EXPECT_TRUE(near(pixel(1140, 112, flipped), 16, 30, 40)) << "the map's floor inside the window";
    EXPECT_TRUE(near(pixel(1110, 112, flipped), 0, 0, 0)) << "left of the window the map is masked";
    EXPECT_TRUE(near(pixel(1150, 52, flipped), 0, 0, 0)) << "above the window too";
}
