// The cut-scene player on the renderer's null device: the pictures and their pacing on a clock the test
// drives, the picture's place on the screen, the subtitles of the moment, the movie's sound captured through
// SDL's disk audio driver, and the full-screen call around it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <vorbis/vorbisfile.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/file_layer.h"
#include "app/core/ini_file.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "audio/video/full_screen_movie.h"
#include "audio/video/movie_player.h"
#include "audio/video/movie_sound.h"
#include "game/game_flow.h"
#include "platform/gfx/gfx_inspection.h"
#include "render/device_user.h"
#include "render/renderer_init.h"
#include "render/swap_chain.h"
#include "render/texture_table.h"
#include "tests/audio/video/movie_test_support.h"
#include "tests/support/regression_inputs.h"

namespace fs = std::filesystem;

namespace {

std::string DataPath(const char* name) { return MovieDataPath(name); }

// A tick clock that moves by one at every look, so the pacing waits end at once and in order.
uint32_t g_ticks = 0;
uint32_t FakeTicks() { return ++g_ticks; }

struct MovieRun {
    std::vector<uint32_t> presentedAt;
    std::vector<MoviePicture> pictures;
    std::vector<std::string> subtitles;
    std::vector<GfxDrawRecord> quads;
    std::vector<std::array<float, 4>> overlays;
    int pauses = 0, resumes = 0, recordPlaying = 0;
};
MovieRun* g_run = nullptr;
MoviePlayerRecord* g_record = nullptr;

void OnPresented(uint32_t, uint32_t tick) { g_run->presentedAt.push_back(tick); }
void OnPicture(const MoviePicture& p, uint32_t) { g_run->pictures.push_back(p); }
int MoviePlayerHudLoaded() { return 1; }
void HudOverlay(const float rect[4]) {
    g_run->overlays.push_back({rect[0], rect[1], rect[2], rect[3]});
    if (const char* t = GetCurrentSubtitleText()) g_run->subtitles.push_back(t);
    const auto& log = MainDevice.device->GetInspection()->GetFrameLog();
    if (!log.empty()) g_run->quads.push_back(log.back());
    if (g_record) g_run->recordPlaying = g_record->playing;
}
void Pause() { ++g_run->pauses; }
void Resume() { ++g_run->resumes; }

class MoviePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(StartSmallRenderer(), 1);
        m_dir = FreshTestFolder("qentara_movie_");
        fs::create_directories(m_dir / "fmv");
        fs::copy_file(DataPath("av.webm"), m_dir / "fmv" / "intro.webm");
        fs::copy_file(DataPath("av.sub"), m_dir / "fmv" / "intro.sub");
        SetDataRoot(m_dir.string().c_str());
        LoadIniText("");
        g_run = &m_run;
        g_ticks = 1000;
        MoviePlayerHook.ticks = FakeTicks;
        MoviePlayerHook.presented = OnPresented;
        MovieSoundPause.pauseAll = Pause;
        MovieSoundPause.resume = Resume;
        DisplayModeFlag = 1;
    }
    void TearDown() override {
        MoviePlayerHook = MoviePlayerHooks();
        FullScreenHud = FullScreenHudHooks();
        MovieSoundPause = MovieSoundPauseHooks();
        GameOptions.subtitles = 0;
        UnskippableCutscenes = 0;
        MovieCaptureSwitch = 0;
        FixedStepMode = 0;
        g_record = nullptr;
        ReleaseMovieShaders();
        ShutdownRenderer();
        ResetIniSettings();
        SetDataRoot("");
        fs::remove_all(m_dir);
    }
    MovieRun m_run;
    fs::path m_dir;
};

}  // namespace

TEST(MovieScreen, PlacesTheMovieInACentred16By9Band) {
    struct Case {
        float w, h, aspect;
        MovieRect expected;
    } cases[] = {
        {640, 480, 4.0f / 3.0f, {0, 60, 640, 360}},    // bars above and below
        {1920, 1080, 16.0f / 9.0f, {0, 0, 1920, 1080}},
        {2520, 1080, 21.0f / 9.0f, {300, 0, 1920, 1080}},  // bars left and right
        {1280, 1024, 1.25f, {0, 152, 1280, 720}},
    };
    for (const Case& c : cases) {
        const MovieRect r = MovieScreenRect(c.w, c.h, c.aspect);
        EXPECT_NEAR(r.left, c.expected.left, 0.01f);
        EXPECT_NEAR(r.top, c.expected.top, 0.01f);
        EXPECT_NEAR(r.width, c.expected.width, 0.01f);
        EXPECT_NEAR(r.height, c.expected.height, 0.01f);
    }
    EXPECT_FLOAT_EQ(MonitorAspect(520, 320, 1920, 1200), 1.6f);           // physical agrees with the pixels
    EXPECT_FLOAT_EQ(MonitorAspect(530, 300, 1280, 1024), 530.0f / 300);  // a 5:4 mode on a wide panel
    EXPECT_FLOAT_EQ(MonitorAspect(400, 300, 1920, 1080), 16.0f / 9);     // physical size makes no sense
    EXPECT_FLOAT_EQ(MonitorAspect(400, 0, 1920, 1080), 1.3333334f);
}

TEST(MovieScreen, TheMovieShadersCompile) {
    for (auto [text, profile] : {std::pair{kMovieVertexShaderText, "vs_3_0"}, std::pair{kMoviePixelShaderText, "ps_3_0"}}) {
        GfxBlob* code = nullptr;
        GfxBlob* errors = nullptr;
        GfxConstantTable* constants = nullptr;
        const GfxResult r = D3DXCompileShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, "main", profile, 0,
                                              &code, &errors, &constants);
        EXPECT_GE(r, 0) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (constants && std::string(profile) == "ps_3_0") {
            EXPECT_EQ(constants->FindConstant("Y"), 0);
            EXPECT_GE(constants->FindConstant("V"), 0);
        }
        if (code) code->Release();
        if (errors) errors->Release();
        if (constants) constants->Release();
    }
}

TEST_F(MoviePlayerTest, PresentsEveryPictureAtItsPaceInItsBand) {
    MoviePlayerHook.picture = OnPicture;
    GameOptions.subtitles = 1;
    FullScreenHud.isLoaded = MoviePlayerHudLoaded;
    FullScreenHud.displayOverlay = HudOverlay;
    MoviePlayerRecord record{};
    g_record = &record;
    SetMovieCaptureRoot((m_dir / "capture").string().c_str());
    MovieCaptureSwitch = 1;
    ConsoleCapture console;
    EXPECT_EQ(PlayFullScreenVideo("fmv\\intro.fmv", &record), 0);
    // The start is said before the first picture (a windowed run times its look at the movie by it).
    EXPECT_TRUE(console.Saw("intro.webm\" plays: 96 x 54 pictures")) << console.Take();
    EXPECT_STREQ(record.name, "fmv\\intro.webm");
    EXPECT_EQ(record.playing, 0);
    EXPECT_EQ(m_run.recordPlaying, 1);
    EXPECT_EQ(m_run.pauses, 1);
    EXPECT_EQ(m_run.resumes, 1);
    EXPECT_EQ(MoviePlayedFlag, 1);

    ASSERT_EQ(m_run.presentedAt.size(), 30u);
    ASSERT_EQ(m_run.pictures.size(), 30u);
    const uint32_t start = m_run.presentedAt[0] - 3;  // the start tick, a few looks before the first present
    for (size_t i = 1; i < m_run.presentedAt.size(); ++i) {
        const uint32_t due = uint32_t(853 * i / 256);
        EXPECT_GE(m_run.presentedAt[i] - start, due) << i;
        EXPECT_LE(m_run.presentedAt[i] - start, due + 6) << i;
    }
    // 64 x 48 is 4:3: the picture is the 64 x 36 band from row 6, drawn by the movie shaders.
    ASSERT_FALSE(m_run.overlays.empty());
    EXPECT_EQ(m_run.overlays[0], (std::array<float, 4>{0, 6, 64, 42}));
    ASSERT_FALSE(m_run.quads.empty());
    EXPECT_EQ(m_run.quads[0].pixels, 64u * 36u);
    EXPECT_NE(m_run.quads[0].pixelShader, nullptr);
    EXPECT_EQ(m_run.quads[0].primitiveType, kGfxPtTriangleStrip);
    // The lines of intro.sub in turn, at their times.
    ASSERT_FALSE(m_run.subtitles.empty());
    EXPECT_EQ(m_run.subtitles.front(), "LINE_ONE");
    EXPECT_EQ(m_run.subtitles.back(), "LINE_TWO");
    EXPECT_TRUE(MovieSubtitles().empty());
    // Movie capture wrote every presented picture.
    MovieCaptureSwitch = 0;
    PresentFrame();
    size_t files = 0;
    for (const auto& folder : fs::directory_iterator(m_dir / "capture"))
        for (const auto& f : fs::directory_iterator(folder)) files += f.path().extension() == ".jpg";
    EXPECT_EQ(files, 30u);
}

TEST_F(MoviePlayerTest, SwitchedOffMissingAndSkippedMovies) {
    LoadIniText("[dedevirud.config]\nvideoplayback = 0\n");
    EXPECT_EQ(PlayFullScreenVideo("fmv\\intro.fmv", nullptr), 1);
    EXPECT_TRUE(m_run.presentedAt.empty());
    EXPECT_EQ(m_run.pauses, 1);
    EXPECT_EQ(m_run.resumes, 1);
    LoadIniText("");
    EXPECT_EQ(PlayFullScreenVideo("", nullptr), 0);
    EXPECT_EQ(m_run.pauses, 1);
    ConsoleCapture console;
    EXPECT_EQ(PlayFullScreenVideo("fmv\\absent.fmv", nullptr), 0);
    EXPECT_TRUE(m_run.presentedAt.empty());
    EXPECT_EQ(m_run.resumes, 2);
    EXPECT_TRUE(console.Saw("Movie \"fmv\\absent.webm\" not found")) << console.Take();
    EXPECT_FALSE(console.Saw("\" plays: ")) << "a missing movie does not start";
    // Damaged files return at once, with the file named.
    std::ofstream(m_dir / "fmv" / "junk.webm") << "not a movie";
    EXPECT_EQ(PlayFullScreenVideo("fmv\\junk.fmv", nullptr), 0);
    EXPECT_TRUE(m_run.presentedAt.empty());
    EXPECT_TRUE(console.Saw("junk.webm\" is damaged or not a WebM of VP8 video and Vorbis sound: not played"))
        << console.Take();
    EXPECT_FALSE(console.Saw("\" plays: ")) << "a damaged movie does not start";
    // The fuzz find (tests/fuzz/regressions/webm, selector byte 0): a cluster time code whose blocks' offsets
    // overflow is damage, named, never an overflow.
    const std::vector<uint8_t> found = RegressionInput("webm", "webm_cluster_timecode_overflow", 1);
    ASSERT_FALSE(found.empty());
    std::ofstream(m_dir / "fmv" / "late.webm", std::ios::binary)
        .write(reinterpret_cast<const char*>(found.data()), std::streamsize(found.size()));
    EXPECT_EQ(PlayFullScreenVideo("fmv\\late.fmv", nullptr), 0);
    EXPECT_TRUE(m_run.presentedAt.empty());
    EXPECT_TRUE(console.Saw("late.webm\" ")) << console.Take();
}

TEST_F(MoviePlayerTest, EscapeSkipsUnlessCutscenesAreUnskippable) {
    // The escape key held down: the skip check runs before the first picture.
    EXPECT_EQ(UpdateMovieSubtitlesAndSkip(0), 0);
    PlatformEvent e;
    e.kind = PlatformEvent::KeyDown;
    e.scancode = SDL_SCANCODE_ESCAPE;
    InputHandleEvent(e);
    EXPECT_EQ(UpdateMovieSubtitlesAndSkip(0), 1);
    UnskippableCutscenes = 1;
    EXPECT_EQ(UpdateMovieSubtitlesAndSkip(0), 0);
    UnskippableCutscenes = 0;
    // A movie skipped at once presents nothing.
    EXPECT_EQ(PlayFullScreenVideo("fmv\\intro.fmv", nullptr), 0);
    EXPECT_TRUE(m_run.presentedAt.empty());
    InputClearDeviceState();
}

TEST_F(MoviePlayerTest, TheSoundReachesTheDeviceAsLibvorbisDecodesIt) {
    const fs::path raw = m_dir / "sound.raw";
    setenv("SDL_DISKAUDIOFILE", raw.string().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    while (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    WebmVideoPlayer(DataPath("av.webm").c_str());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(m_run.presentedAt.size(), 30u);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> captured(bytes.size() / 2);
    std::memcpy(captured.data(), bytes.data(), captured.size() * 2);

    OggVorbis_File vf;
    FILE* f = std::fopen(DataPath("av_audio.ogg").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ov_open(f, &vf, nullptr, 0), 0);
    std::vector<int16_t> reference;
    float** pcm;
    int section = 0;
    long n;
    while ((n = ov_read_float(&vf, &pcm, 4096, &section)) > 0)
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c) reference.push_back(MovieSampleToPcm(pcm[c][i]));
    ov_clear(&vf);
    // The device starts with the first buffer; a device that ran dry between buffers played silence there.
    size_t j = 0, matched = 0;
    for (size_t i = 0; i < reference.size() && j < captured.size();) {
        if (std::abs(captured[j] - reference[i]) <= 1) {
            ++i, ++j, ++matched;
        } else if (captured[j] == 0) {
            ++j;
        } else {
            break;
        }
    }
    EXPECT_EQ(matched, reference.size());
}

TEST(MovieSound, ConvertsSamplesAtHalfScale) {
    const std::pair<float, int16_t> cases[] = {{1.5f, 24575}, {3.0f, 32767}, {-3.0f, -32768}, {0.0f, 0},
                                               {1.0f, 16383}, {2.0f, 32767}, {-2.0f, -32767}, {-0.5f, -8191}};
    for (auto [in, out] : cases) EXPECT_EQ(MovieSampleToPcm(in), out) << in;
}
