#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <ctime>
#include <filesystem>
#include <string>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "platform/gfx/gfx_inspection.h"
#include "platform/gfx/shader_compiler.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/engine_render.h"
#include "render/render_query.h"
#include "render/render_state_cache.h"
#include "render/renderer_init.h"
#include "render/sampler_states.h"
#include "render/shader/device_shader.h"
#include "render/scene_targets.h"
#include "render/shader/shader_text.h"
#include "render/text_layout.h"
#include "render/surface_capture.h"
#include "render/swap_chain.h"
#include "render/texture_table.h"
#include "tests/render/small_renderer_settings.h"

namespace {

namespace fs = std::filesystem;

int WriteMarkerFile(GfxDevice*, GfxSurface* surface, const char* path) {
    GfxSurfaceDesc desc;
    if (!surface || surface->GetDesc(&desc) != kGfxOk) return 0;
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    std::fprintf(f, "%ux%u", desc.width, desc.height);
    std::fclose(f);
    return 1;
}

int WriteImageFile(const uint8_t*, uint32_t width, uint32_t height, const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    std::fprintf(f, "%ux%u", width, height);
    std::fclose(f);
    return 1;
}

std::time_t CaptureTime() {
    std::tm t{};
    t.tm_year = 2011 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 3;
    t.tm_hour = 10;
    t.tm_min = 4;
    t.tm_sec = 5;
    return timegm(&t);
}

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitRenderer(SmallRendererSettings()), 1);
        ASSERT_EQ(KLTextureManager::CreateDefaultTextures(), 1);
        FlushDeferredQueues(0, kVLNoBudget);
        m_temp = fs::temp_directory_path() / ("render_test_" + std::to_string(::getpid()));
        fs::remove_all(m_temp);
    }
    void TearDown() override {
        MovieCaptureSwitch = 0;
        PresentFrame();  // lets the capture see the switch turn off
        MovieCaptureClock = nullptr;
        SurfaceJpegWriter = WriteSurfaceJpegFile;
        ImageJpegWriter = WriteImageJpegFile;
        ShutdownRenderer();
        fs::remove_all(m_temp);
    }
    GfxDevice* Device() { return MainDevice.device; }
    fs::path m_temp;
};

TEST_F(RendererTest, StartUpMakesTheMainTargetsAndDefaultTextures) {
    EXPECT_EQ(InitRenderer(SmallRendererSettings()), 0);  // once only
    EXPECT_NE(MainDevice.savedBackBuffer, nullptr);
    EXPECT_NE(MainSwapChain.GetDeviceSwapChain(), nullptr);
    EXPECT_TRUE(MainSwapChain.GetFrameTexture(0).HasFormat());
    EXPECT_EQ(MainRenderTarget.GetNesting(), 0u);
    EXPECT_NE(CurrentAdapterCaps.depthTextureFormat, kGfxFmtD24S8);
    EXPECT_EQ(CurrentRendererSettings.backBufferFormat, kGfxFmtA8R8G8B8);

    VLTexture* black = KLTextureManager::BlackTexture();
    VLTexture* white = KLTextureManager::WhiteTexture();
    ASSERT_NE(black, nullptr);
    ASSERT_NE(white, nullptr);
    GfxLockedRect locked;
    ASSERT_EQ(black->LockRect(0, &locked, kGfxLockReadOnly), kGfxOk);
    EXPECT_EQ(*static_cast<uint32_t*>(locked.bits), 0xFF000000u);
    black->UnlockRect(0);
    ASSERT_EQ(white->LockRect(0, &locked, kGfxLockReadOnly), kGfxOk);
    EXPECT_EQ(*static_cast<uint32_t*>(locked.bits), 0xFFFFFFFFu);
    white->UnlockRect(0);

    KLTextureManager::BindMain(0, 0);
    GfxBaseTexture* bound = nullptr;
    ASSERT_EQ(Device()->GetTexture(0, &bound), kGfxOk);
    EXPECT_EQ(bound, black->GetDeviceBaseTexture());
    if (bound) bound->Release();
}

TEST_F(RendererTest, PresentAlternatesFrameTexturesAndPaces) {
    uint32_t start = MainSwapChain.GetCurrentIndex();
    uint32_t presents = Device()->GetInspection()->GetPresentCount();
    PresentFrame();
    EXPECT_NE(MainSwapChain.GetCurrentIndex(), start);
    EXPECT_NE(MainSwapChain.GetPacingQuery(), nullptr);
    PresentFrame();
    EXPECT_EQ(MainSwapChain.GetCurrentIndex(), start);
    EXPECT_EQ(Device()->GetInspection()->GetPresentCount(), presents + 2);

    // A failed present (no swap chain after a release) leaves the index where it was.
    MainSwapChain.ReleaseDeviceObjects(1);
    EXPECT_EQ(MainSwapChain.GetPacingQuery(), nullptr);
    PresentFrame();
    EXPECT_EQ(MainSwapChain.GetCurrentIndex(), start);
    EXPECT_EQ(Device()->GetInspection()->GetPresentCount(), presents + 2);
    MainSwapChain.CreateDeviceObjects();
    PresentFrame();
    EXPECT_NE(MainSwapChain.GetCurrentIndex(), start);
    EXPECT_NE(MainSwapChain.GetPacingQuery(), nullptr);
}

// An event query that answers after a number of polls (never when negative).
class FakeEventQuery : public GfxQuery {
public:
    explicit FakeEventQuery(int answerAfter) : m_answerAfter(answerAfter) {}
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    uint32_t GetType() override { return kGfxQueryEvent; }
    uint32_t GetDataSize() override { return 0; }
    GfxResult Issue(uint32_t) override { return kGfxOk; }
    GfxResult GetData(void*, uint32_t, uint32_t flags) override {
        EXPECT_EQ(flags, kGfxGetDataFlush);
        ++m_polls;
        return m_answerAfter >= 0 && m_polls >= m_answerAfter ? kGfxOk : kGfxFalse;
    }
    int m_answerAfter;
    int m_polls = 0;
};

uint32_t g_fakeNow = 0;
uint32_t FakeTick() { return g_fakeNow += 100; }

TEST(PresentPacing, WaitsForTheCardAtMostASecond) {
    FakeEventQuery answers(3);
    EXPECT_EQ(WaitForEventQuery(&answers, 1000, FakeTick), 3u);
    FakeEventQuery never(-1);
    uint32_t polls = WaitForEventQuery(&never, 1000, FakeTick);
    EXPECT_GE(polls, 5u);
    EXPECT_LE(polls, 12u);  // 100 ms a poll: a little over one second
    EXPECT_EQ(WaitForEventQuery(nullptr, 1000, FakeTick), 0u);
}

TEST_F(RendererTest, MovieCaptureWritesNumberedFramesIntoANewFolder) {
    SurfaceJpegWriter = WriteMarkerFile;
    MovieCaptureClock = CaptureTime;
    SetMovieCaptureRoot(m_temp.c_str());
    EXPECT_EQ(MovieCaptureFolderName("", CaptureTime()), "ROVOZEDU_5_4_10_3_5_2011");

    PresentFrame();  // switch off: nothing written
    EXPECT_FALSE(fs::exists(m_temp));
    MovieCaptureSwitch = 1;
    PresentFrame();
    PresentFrame();
    PresentFrame();
    fs::path folder = m_temp / "ROVOZEDU_5_4_10_3_5_2011";
    EXPECT_EQ(MovieCaptureFolder(), folder.string());
    EXPECT_TRUE(fs::exists(folder / "0000.jpg"));
    EXPECT_TRUE(fs::exists(folder / "0002.jpg"));
    EXPECT_FALSE(fs::exists(folder / "0003.jpg"));

    // Off and on again: a new folder, counting from 0.
    MovieCaptureSwitch = 0;
    PresentFrame();
    MovieCaptureClock = [] { return CaptureTime() + 1; };
    MovieCaptureSwitch = 1;
    PresentFrame();
    EXPECT_TRUE(fs::exists(m_temp / "ROVOZEDU_6_4_10_3_5_2011" / "0000.jpg"));
    EXPECT_EQ(MovieCaptureFrameCount(), 1u);

    // Without a writer the frames are skipped; presenting goes on.
    SurfaceJpegWriter = nullptr;
    uint32_t index = MainSwapChain.GetCurrentIndex();
    PresentFrame();
    EXPECT_NE(MainSwapChain.GetCurrentIndex(), index);
}

int g_preResets = 0, g_postResets = 0;
void CountPre() { ++g_preResets; }
void CountPost() { ++g_postResets; }

class CountingUser : public KLDeviceUser {
public:
    int32_t ReleaseDeviceObjects(int32_t) override { ++released; return 1; }
    void CreateDeviceObjects() override { ++created; }
    void ShareDeviceObjects(KLDeviceUser*) override {}
    int released = 0, created = 0;
};

TEST_F(RendererTest, DeviceLossRunsTheResetHooksAndResetsOnce) {
    g_preResets = g_postResets = 0;
    ASSERT_EQ(AddPreResetHook(CountPre), 1);
    ASSERT_EQ(AddPostResetHook(CountPost), 1);
    EXPECT_EQ(AddPreResetHook(CountPre), 1);  // not listed twice
    EXPECT_EQ(AddPreResetHook(nullptr), 0);
    CountingUser user;
    KLRenderQuery query;
    query.Begin();
    query.End();
    PresentFrame();

    EXPECT_EQ(CheckDeviceLost(), 1);
    Device()->GetInspection()->TestSetLost(1);  // lost, not yet resettable: skip frames, touch nothing
    EXPECT_EQ(CheckDeviceLost(), 0);
    EXPECT_EQ(g_preResets, 0);
    Device()->GetInspection()->TestSetLost(2);
    EXPECT_EQ(CheckDeviceLost(), 1);
    EXPECT_EQ(g_preResets, 1);
    EXPECT_EQ(g_postResets, 1);
    EXPECT_EQ(user.released, 1);
    EXPECT_EQ(user.created, 1);
    EXPECT_NE(MainDevice.savedBackBuffer, nullptr);
    EXPECT_EQ(query.GetResult(), 0u);
    EXPECT_EQ(CheckDeviceLost(), 1);
    EXPECT_EQ(g_preResets, 1);

    // The frame still presents after the reset, with a new pacing query.
    EXPECT_EQ(MainSwapChain.GetPacingQuery(), nullptr);
    uint32_t presents = Device()->GetInspection()->GetPresentCount();
    PresentFrame();
    EXPECT_EQ(Device()->GetInspection()->GetPresentCount(), presents + 1);
    EXPECT_NE(MainSwapChain.GetPacingQuery(), nullptr);
    RemoveResetHook(CountPre);
    RemoveResetHook(CountPost);
}

std::string g_consoleText;
void KeepConsoleText(int, const char* text, int) { g_consoleText += text; }

TEST_F(RendererTest, OcclusionQueriesRingOfFour) {
    KLRenderQuery query;
    EXPECT_EQ(query.GetResult(), 0u);  // nothing has answered
    // A measurement each frame, read at once: the ring's queries not yet ended are not asked.
    g_consoleText.clear();
    SetConsoleForwardHook(KeepConsoleText);
    for (int i = 0; i < 5; ++i) {
        query.Begin();
        query.End();
        EXPECT_EQ(query.GetResult(), 0u);
    }
    SetConsoleForwardHook(nullptr);
    EXPECT_EQ(g_consoleText.find("invalid call"), std::string::npos) << g_consoleText;
    EXPECT_EQ(query.CurrentIndex(), 1u);
    PresentFrame();  // the null device answers once a present followed the end
    EXPECT_EQ(query.GetResult(), 0u);  // nothing drawn: zero pixels, but an answer
}

TEST_F(RendererTest, SceneTargetBindsTheFrameTextureAndScreenshotWritesThePresentedFrame) {
    BeginSceneTarget();
    EXPECT_EQ(MainRenderTarget.GetNesting(), 1u);
    EXPECT_EQ(MainRenderTarget.GetColourTexture(0), &MainSwapChain.GetCurrentTexture());
    EXPECT_EQ(GetSceneTarget(), &MainRenderTarget);
    EXPECT_EQ(GetGBufferTextures(), nullptr);
    EndSceneTarget();
    EXPECT_EQ(MainRenderTarget.GetNesting(), 0u);

    ImageJpegWriter = WriteImageFile;
    setenv("XDG_DATA_HOME", m_temp.c_str(), 1);
    std::string before = LastScreenshotPath();
    TakeScreenshots();  // nothing asked
    EXPECT_EQ(LastScreenshotPath(), before);
    EngineBeginScene();
    EnginePresentFrame();
    RequestScreenshot();
    TakeScreenshots();
    std::string shot = LastScreenshotPath();
    EXPECT_EQ(fs::path(shot).parent_path(), m_temp / "qentara" / "screenshots" / "pc");
    EXPECT_EQ(fs::path(shot).filename().string().substr(0, 2), "ss");
    EXPECT_EQ(fs::path(shot).filename().string().size(), std::string("ss000000.jpg").size());
    EXPECT_TRUE(fs::exists(shot));
    RequestScreenshot();
    TakeScreenshots();
    EXPECT_NE(LastScreenshotPath(), shot);  // the next number
    unsetenv("XDG_DATA_HOME");
}

TEST_F(RendererTest, LoadingScreenDrawsAndPresents) {
    uint32_t presents = Device()->GetInspection()->GetPresentCount();
    DrawLoadingScreen(0, 6);
    DrawLoadingScreen(3, 6);
    DrawLoadingScreen(6, 0);
    EXPECT_EQ(Device()->GetInspection()->GetPresentCount(), presents + 3);
    ReleaseLoadingScreen();
}

// The images are copied with StretchRect, which reads default-pool surfaces only: the background and the progress
// frame reach the presented image.
TEST_F(RendererTest, LoadingScreenShowsTheBackgroundAndTheProgressFrame) {
    DrawLoadingScreen(3, 6);
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(Device()->GetInspection()->ReadPresentedImage(&rgba, &w, &h), kGfxOk);
    ASSERT_EQ(w, 64u);
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(pixel(0, 0), 0x101018u);       // background
    EXPECT_EQ(pixel(w - 1, h / 2), 0x202838u);  // its lighter band
    EXPECT_EQ(pixel(w - 1, h - 1), 0x101018u);
    const GfxRect r = LoadingProgressRect(64, 48);
    EXPECT_EQ(pixel(uint32_t(r.left) + 1, uint32_t(r.top) + 1), 0x30A0E0u);  // the filled part of frame 3
    ReleaseLoadingScreen();
}

TEST(LoadingScreen, Geometry) {
    GfxRect wide = LoadingScreenSourceRect(1280, 720);
    EXPECT_EQ(wide.left, 0);
    EXPECT_EQ(wide.right, 1920);
    GfxRect square = LoadingScreenSourceRect(1024, 768);
    EXPECT_EQ(square.left, 240);
    EXPECT_EQ(square.right - square.left, 1440);
    GfxRect ultra = LoadingScreenSourceRect(2560, 1080);  // wider than the image: kept inside it
    EXPECT_EQ(ultra.left, 0);
    EXPECT_EQ(ultra.right, 1920);
    EXPECT_EQ(LoadingScreenSourceRect(100, 0).right, 0);

    struct Case { int done, total, frame; } frames[] = {
        {0, 10, 0}, {10, 10, 5}, {1, 2, 3}, {1, 6, 1}, {5, 0, 0}, {-3, 6, 0}, {100, 6, 5},
    };
    for (const Case& c : frames) EXPECT_EQ(LoadingProgressFrame(c.done, c.total), c.frame) << c.done;

    GfxRect r = LoadingProgressRect(1920, 1080);
    EXPECT_EQ(r.left, 441);
    EXPECT_EQ(r.top, 500);
    EXPECT_EQ(r.right, 593);
    EXPECT_EQ(r.bottom, 592);
}

TEST_F(RendererTest, RenderStateCacheAndSamplerRecord) {
    ResetRenderStateCache();
    EXPECT_EQ(SetRenderStateCached(kGfxRsCullMode, kGfxCullNone), 1);
    uint32_t value = 0;
    Device()->GetRenderState(kGfxRsCullMode, &value);
    EXPECT_EQ(value, kGfxCullNone);
    EXPECT_EQ(GetRenderStateCache(kGfxRsCullMode), kGfxCullNone);
    EXPECT_EQ(SetRenderStateCached(kGfxRsCullMode, kRenderStateUnset), 1);  // left unset
    EXPECT_EQ(GetRenderStateCache(kGfxRsCullMode), kGfxCullNone);
    EXPECT_EQ(SetRenderStateCache(kGfxRsZWriteEnable, 0), 1);
    EXPECT_EQ(SetRenderStateCached(400, 1), 0);
    EXPECT_EQ(GetRenderStateCache(4000), 0u);

    // Source 5, op 1, destination 6; alpha source 2, alpha op 1, alpha destination 1.
    uint32_t packed = 5u | (1u << 5) | (6u << 8) | (2u << 16) | (1u << 21) | (1u << 24);
    EXPECT_EQ(ApplyPackedBlend(packed), 1);
    struct Case { uint32_t state, value; } blends[] = {
        {kGfxRsSrcBlend, 5}, {kGfxRsBlendOp, 1}, {kGfxRsDestBlend, 6},
        {kGfxRsSrcBlendAlpha, 2}, {kGfxRsBlendOpAlpha, 1}, {kGfxRsDestBlendAlpha, 1},
    };
    for (const Case& c : blends) {
        Device()->GetRenderState(c.state, &value);
        EXPECT_EQ(value, c.value) << c.state;
    }
    EXPECT_EQ(ClearStencil(3), kGfxOk);

    SamplerStatePair pairs[] = {{kGfxSampAddressU, kGfxAddressClamp}, {kGfxSampMagFilter, kGfxFilterPointTex},
                                {0, 7}, {14, 7}};
    SetSamplerStates(2, pairs, 4);
    EXPECT_EQ(SamplerStateRecord[2][kGfxSampAddressU - 1], kGfxAddressClamp);
    Device()->GetSamplerState(2, kGfxSampMagFilter, &value);
    EXPECT_EQ(value, kGfxFilterPointTex);
    uint32_t before[kSamplerRecordStages][kSamplerRecordTypes];
    std::memcpy(before, SamplerStateRecord, sizeof before);
    SetSamplerStates(8, pairs, 2);  // beyond stage 7: nothing
    EXPECT_EQ(std::memcmp(before, SamplerStateRecord, sizeof before), 0);

    KLCompiledShaderCode code;
    EXPECT_EQ(CreateVertexShaderFromCode(code), 0);  // no code
    const uint32_t garbage[4] = {0xDEADBEEFu, 1, 2, 3};
    code.pixelCode = GfxCreateBlob(garbage, sizeof garbage);
    const uint32_t memoryBefore = ShaderMemoryBytes;
    EXPECT_EQ(CreatePixelShaderFromCode(code), 0) << "the device refuses code that is no shader";
    EXPECT_EQ(code.pixelCode, nullptr) << "the code is given up even when the shader is not made";
    EXPECT_EQ(code.pixelShader, nullptr);
    EXPECT_EQ(ShaderMemoryBytes, memoryBefore);
    EXPECT_NE(GetBestPixelShaderProfile(), nullptr);
}

TEST(ShaderText, AppendAndBracketedTokens) {
    static ShaderTextBuffer buffer;
    buffer = ShaderTextBuffer();
    EXPECT_EQ(AppendTextFormat(buffer, "a[ TOKEN] b[TOKEN] cTOKEN %d", 7), 27);
    EXPECT_EQ(ReplaceBracketedToken(buffer, "TOKEN", "4"), 2);
    EXPECT_STREQ(buffer.text, "a[ 4] b[4] cTOKEN 7");
    EXPECT_EQ(buffer.used, 19u);

    buffer.used = ShaderTextBuffer::kCapacity - 3;
    EXPECT_EQ(AppendTextFormat(buffer, "%s", "long"), 0);  // would overflow: nothing appended
    EXPECT_EQ(buffer.used, ShaderTextBuffer::kCapacity - 3);

    struct Case { int width, base, kind, item, count, offset; } cases[] = {
        {40, 100, 1, 2, 5, 80}, {40, 100, 2, 0, 5, 80}, {40, 100, 3, 0, 5, 60},
        {40, 100, 4, 0, 5, 100}, {40, 100, 9, 3, 5, 100}, {400, 10, 1, 4, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlignTextOffset(c.width, c.base, c.kind, c.item, c.count), c.offset) << c.kind;
}

}  // namespace
