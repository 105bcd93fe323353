// Video on textures with videos from the DXV tool's writers: sizes and block rows, looping, shared keys, one-shot
// ends, replacement with managed unloading, the index, damaged headers and a device reset, on the null device.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "audio/video/video_texture.h"
#include "game/game_update.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/renderer_init.h"
#include "render/texture_table.h"
#include "tests/audio/video/movie_test_support.h"
#include "tests/support/regression_inputs.h"
#include "tools/qentara-dxv/dxv_writer.h"

namespace fs = std::filesystem;

namespace {

// Block (bx, by): green carries bx modulo 64, red by modulo 32; block (0, 0) the frame as the pattern has it.
uint32_t PlaceColour(uint32_t frame, uint32_t bx, uint32_t by, const void*) {
    if (bx == 0 && by == 0) return DxvPatternColour(frame, 0, 0, nullptr);
    return 0xFF000000u | ((by % 32) << 3 << 16) | ((bx % 64) << 2 << 8) | 0xF8u;
}

class VideoTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(StartSmallRenderer(), 1);
        m_dir = FreshTestFolder("qentara_dxv_");
        SetDataRoot(m_dir.string().c_str());
        VideoClocks[0] = VideoClocks[1] = 10.0f;
        ASSERT_EQ(InitVideoTextures(), 1);
    }
    void TearDown() override {
        ShutdownVideoTextures();
        ManagedUnloadingFlag = 0;
        ShutdownRenderer();
        SetDataRoot("");
        fs::remove_all(m_dir);
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(WriteHostFileAtomic((m_dir / name).string().c_str(), bytes.data(), bytes.size()), 1);
    }
    void WriteVideo(const std::string& name, DxvVideoDesc d, DxvBlockColour colour = DxvPatternColour) {
        Write(name + ".dxv", BuildDxvVideo(d, colour, nullptr));
    }
    // Updates until no read is outstanding (or a second has passed).
    static void Settle() {
        for (int i = 0; i < 200; ++i) {
            FlushDeferredQueues(0, kVLNoBudget);
            UpdateVideoTextures();
            bool pending = false;
            for (int v = 0; v < kVideoTextureCount; ++v) {
                VideoTextureInfo info;
                if (GetVideoTextureInfo(v, &info) && info.state == kVideoPlaying && info.pendingSlots) pending = true;
            }
            if (!pending) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FlushDeferredQueues(0, kVLNoBudget);
        UpdateVideoTextures();
    }
    static VideoTextureInfo Info(const char* name) {
        VideoTextureInfo info{};
        GetVideoTextureInfo(FindVideoTexture(name), &info);
        return info;
    }
    // The block (bx, by) of the video's display texture.
    static std::vector<uint8_t> Block(const char* name, uint32_t bx, uint32_t by) {
        const VideoTextureInfo info = Info(name);
        auto* t = static_cast<VLTexture*>(info.displayTexture);
        std::vector<uint8_t> out;
        if (!t || !t->GetDeviceTexture()) return out;
        const uint32_t bytes = info.header.format == 1 ? 8 : 16;
        GfxLockedRect lr;
        if (t->GetDeviceTexture()->LockRect(0, &lr, nullptr, kGfxLockReadOnly) < 0) return out;
        const uint8_t* p = static_cast<const uint8_t*>(lr.bits) + size_t(by) * lr.pitch + size_t(bx) * bytes;
        out.assign(p, p + bytes);
        t->GetDeviceTexture()->UnlockRect(0);
        return out;
    }
    static int32_t ShownFrame(const char* name) {
        const std::vector<uint8_t> b = Block(name, 0, 0);
        return b.empty() ? -2 : DxvBlockFrame(b.data(), Info(name).header.format);
    }
    fs::path m_dir;
};

}  // namespace

TEST(DxvHeader, RefusesHeadersThatWouldBreakTheRing) {
    DxvVideoDesc good;
    const std::vector<uint8_t> ok = BuildDxvVideo(good, DxvPatternColour, nullptr);
    DxvHeader h;
    ASSERT_EQ(ReadDxvHeader(ok.data(), ok.size(), &h), 1);
    EXPECT_EQ(DxvRingSize(h), 24u);
    struct Case {
        const char* what;
        uint32_t word, value;
    } cases[] = {
        {"version 1", 0, 1},      {"no frames", 2, 0},          {"one frame a second", 3, 1}, {"too fast", 3, 1000},
        {"too narrow", 5, 3},     {"too high", 6, 100000},      {"short frames", 7, 100},
        {"huge ring", 7, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = ok;
        for (int i = 0; i < 4; ++i) bad[c.word * 4 + i] = uint8_t(c.value >> (8 * i));
        EXPECT_EQ(ReadDxvHeader(bad.data(), bad.size(), &h), 0) << c.what;
    }
    EXPECT_EQ(ReadDxvHeader(ok.data(), 20, &h), 0);
}

TEST_F(VideoTextureTest, TexturesAreRoundedDownAndRowsCopiedWithTheirSourceLength) {
    for (auto [name, w, h] : {std::tuple{"even", 640u, 360u}, std::tuple{"odd", 642u, 362u}}) {
        SCOPED_TRACE(name);
        DxvVideoDesc d;
        d.width = w;
        d.height = h;
        d.frames = 4;
        d.fps = 4;
        WriteVideo(name, d, PlaceColour);
        ASSERT_GT(PlayVideoTexture(name, 0x100 + w, 1, 0, kVideoAltClock), 0);
        Settle();
        const VideoTextureInfo info = Info(name);
        ASSERT_EQ(info.state, kVideoPlaying);
        EXPECT_EQ(info.header.width, 640u);
        EXPECT_EQ(info.header.height, 360u);
        EXPECT_EQ(info.unroundedWidth, w);
        EXPECT_EQ(static_cast<VLTexture*>(info.displayTexture)->GetWidth(), 640u);
        EXPECT_EQ(static_cast<VLTexture*>(info.displayTexture)->GetHeight(), 360u);
        EXPECT_EQ(info.lastUploaded, 0);
        // The last block of the last copied row is the source's block (159, 89).
        std::vector<uint8_t> expected(8);
        DxvSolidBlock(PlaceColour(0, 159, 89, nullptr), 1, expected.data());
        EXPECT_EQ(Block(name, 159, 89), expected);
        EXPECT_EQ(ShownFrame(name), 0);
    }
}

TEST_F(VideoTextureTest, ALoopingVideoReadsItsFramesAgainFromTheStart) {
    DxvVideoDesc d;  // 48 frames at 24 per second: a ring of 24
    d.frames = 48;
    WriteVideo("loop", d);
    const uint32_t key = 0xABCD;
    ASSERT_GT(PlayVideoTexture("loop", key, 1, 7, kVideoAltClock), 0);
    EXPECT_EQ(GetVideoKeyValue(key), 7u);
    EXPECT_STREQ(GetVideoNameByKey(key), "loop");
    EXPECT_NE(GetVideoTextureByKey(key), 0);
    EXPECT_EQ(GetVideoTextureByKey(key), GetVideoTextureByName("loop"));
    Settle();
    EXPECT_EQ(Info("loop").ringSize, 24u);
    std::vector<int64_t> shown;
    for (int step = 1; step <= 60; ++step) {
        VideoClocks[1] = 10.0f + float(step) / 24.0f + 0.001f;
        Settle();
        const VideoTextureInfo info = Info("loop");
        ASSERT_EQ(info.state, kVideoPlaying);
        if (info.lastUploaded == info.currentFrame) {
            EXPECT_EQ(ShownFrame("loop"), info.currentFrame % 48) << info.currentFrame;
            shown.push_back(info.currentFrame);
        }
    }
    EXPECT_NE(std::find(shown.begin(), shown.end(), 48), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), 49), shown.end());
    StopVideoTexture(key);
    EXPECT_EQ(FindVideoTexture("loop"), -1);
    EXPECT_EQ(GetVideoTextureByKey(key), 0);
}

TEST_F(VideoTextureTest, KeysShareOneVideoAndStoppingTheLastButOneRewindsIt) {
    DxvVideoDesc d;
    WriteVideo("shared", d);
    ASSERT_GT(PlayVideoTexture("shared", 1, 1, 0, kVideoAltClock), 0);
    ASSERT_GT(PlayVideoTexture("shared", 2, 1, 0, kVideoAltClock), 0);
    ASSERT_GT(PlayVideoTexture("shared", 3, 1, 0, kVideoAltClock), 0);
    EXPECT_EQ(Info("shared").useCount, 3);
    EXPECT_EQ(GetVideoTextureByKey(1), GetVideoTextureByKey(2));
    uint32_t keys[kVideoKeysPerQuery];
    EXPECT_EQ(GetVideoKeys("shared", keys), 3);
    Settle();
    VideoClocks[1] += 0.5f;
    Settle();
    const int64_t playing = Info("shared").currentFrame;
    EXPECT_GT(playing, 0);
    // With two users left the video plays on where it was.
    StopVideoTexture(3);
    VideoTextureInfo info = Info("shared");
    EXPECT_EQ(info.useCount, 2);
    EXPECT_EQ(info.currentFrame, playing);
    EXPECT_EQ(info.waiting, 0);
    StopVideoTexture(1);
    info = Info("shared");
    EXPECT_EQ(info.useCount, 1);
    EXPECT_EQ(info.currentFrame, 0);
    EXPECT_EQ(info.waiting, 1);
    Settle();
    EXPECT_EQ(ShownFrame("shared"), 0);
    StopVideoTexture(2);
    EXPECT_EQ(FindVideoTexture("shared"), -1);
}

TEST_F(VideoTextureTest, ASoundAttachedByNameBindsTheLoadedVideoToItsKey) {
    DxvVideoDesc d;
    WriteVideo("sign", d);
    ASSERT_EQ(LoadVideoTexture("sign", 1, kVideoAltClock), 1);
    EXPECT_EQ(GetVideoTextureByKey(7), 0) << "key 7 has no entry yet";
    AttachVideoSound(7, "sign", -1);
    EXPECT_NE(GetVideoTextureByKey(7), 0);
    EXPECT_STREQ(GetVideoNameByKey(7), "sign");
    EXPECT_EQ(Info("sign").useCount, 2) << "the load and the key";
    StopVideoTexture(7);
    EXPECT_EQ(Info("sign").useCount, 1);
    EXPECT_EQ(GetVideoTextureByKey(7), 0);
}

TEST_F(VideoTextureTest, AOneShotVideoFinishesAndItsKeyLetsItGo) {
    DxvVideoDesc d;
    d.frames = 10;
    WriteVideo("once", d);
    ASSERT_GT(PlayVideoTexture("once", 5, 0, 0, kVideoAltClock), 0);
    Settle();
    EXPECT_FALSE(IsVideoTextureFinished("once"));
    VideoClocks[1] += 1.0f;
    Settle();
    EXPECT_TRUE(IsVideoTextureFinished("once"));
    ReleaseFinishedVideoTextures();
    EXPECT_EQ(FindVideoTexture("once"), -1);
    EXPECT_EQ(GetVideoTextureByKey(5), 0);
    EXPECT_TRUE(IsVideoTextureFinished("once"));
}

TEST_F(VideoTextureTest, AnUnseenVideoOnTheMainClockHoldsItsFrame) {
    DxvVideoDesc d;
    WriteVideo("unseen", d);
    ASSERT_GT(PlayVideoTexture("unseen", 9, 1, 0, kVideoMainClock), 0);
    Settle();
    VideoClocks[0] += 0.5f;
    Settle();
    EXPECT_EQ(Info("unseen").currentFrame, 0);
    EXPECT_EQ(Info("unseen").visible, 0);
}

TEST_F(VideoTextureTest, ManagedUnloadingReplacesTheFirstVideoWhenAllAreInUse) {
    DxvVideoDesc d;
    d.frames = 2;
    for (int i = 0; i <= kVideoTextureCount; ++i) WriteVideo("v" + std::to_string(i), d);
    ManagedUnloadingFlag = 1;
    for (int i = 0; i < kVideoTextureCount; ++i) ASSERT_EQ(LoadVideoTexture(("v" + std::to_string(i)).c_str(), 1, 0), 1);
    for (int i = 0; i < kVideoTextureCount; ++i) EXPECT_EQ(FindVideoTexture(("v" + std::to_string(i)).c_str()), i);
    ASSERT_EQ(LoadVideoTexture("v12", 1, 0), 1);
    EXPECT_EQ(FindVideoTexture("v12"), 0);
    EXPECT_EQ(FindVideoTexture("v0"), -1);
    UnloadVideoTextureByName("v5");
    EXPECT_EQ(FindVideoTexture("v5"), -1);
    ASSERT_EQ(LoadVideoTexture("v0", 1, 0), 1);
    EXPECT_EQ(FindVideoTexture("v0"), 5);
}

TEST_F(VideoTextureTest, VideosFromTheIndexAndDamagedOnesRefused) {
    DxvVideoDesc d;
    d.frames = 6;
    DxvVideoDesc blue = d;
    blue.format = 5;
    const uint32_t colour = 0xFF2040C0u;
    Write("dxv.dat", BuildDxvIndex({{"first", BuildDxvVideo(d, DxvPatternColour, nullptr)},
                                    {"second", BuildDxvVideo(blue, DxvPatternColour, &colour)}}));
    LoadVideoIndex();
    EXPECT_EQ(VideoIndexCount(), 2u);
    ASSERT_GT(PlayVideoTexture("second", 3, 1, 0, kVideoAltClock), 0);
    Settle();
    EXPECT_EQ(Info("second").header.format, 5u);
    EXPECT_EQ(ShownFrame("second"), 0);
    VideoClocks[1] += 3.0f / 24.0f + 0.001f;
    Settle();
    EXPECT_EQ(ShownFrame("second"), 3);

    DxvVideoDesc bad = d;
    bad.version = 1;
    WriteVideo("old", bad);
    std::vector<uint8_t> zeroFrames = BuildDxvVideo(d, DxvPatternColour, nullptr);
    zeroFrames[8] = 0;
    Write("empty.dxv", zeroFrames);
    Write("short.dxv", std::vector<uint8_t>(100, 2));
    for (const char* name : {"old", "empty", "short", "absent"}) {
        EXPECT_EQ(PlayVideoTexture(name, 77, 1, 0, kVideoAltClock), 0) << name;
        EXPECT_EQ(GetVideoTextureByKey(77), 0) << name;
    }
    // A video whose frames run past its file, or past its entry in the index (into the next video, or past the
    // index's end), is refused with a message before anything is read.
    ConsoleCapture console;
    std::vector<uint8_t> cut = BuildDxvVideo(d, DxvPatternColour, nullptr);
    cut.resize(cut.size() / 2);
    Write("cut.dxv", cut);
    EXPECT_EQ(PlayVideoTexture("cut", 78, 1, 0, kVideoAltClock), 0);
    EXPECT_TRUE(console.Saw("Video texture \"cut\": 6 frames of"));
    const std::vector<uint8_t> whole = BuildDxvVideo(d, DxvPatternColour, nullptr);
    std::vector<uint8_t> index = BuildDxvIndex({{"early", whole}, {"next", whole}, {"last", whole}});
    StoreLE32(index.data() + 4 + 8, uint32_t(whole.size() - 1));       // "early" ends a byte early
    StoreLE32(index.data() + 4 + 24 + 8, uint32_t(whole.size() + 1));  // "last" runs a byte past the index
    Write("dxv.dat", index);
    LoadVideoIndex();
    ASSERT_EQ(VideoIndexCount(), 3u);
    for (const char* name : {"early", "last"}) {
        EXPECT_EQ(PlayVideoTexture(name, 79, 1, 0, kVideoAltClock), 0) << name;
        EXPECT_EQ(GetVideoTextureByKey(79), 0) << name;
    }
    EXPECT_TRUE(console.Saw("Video texture \"early\": 6 frames of"));
    EXPECT_TRUE(console.Saw("in \"dxv.dat\""));
    EXPECT_TRUE(console.Saw("Video texture \"last\": its entry in \"dxv.dat\""));
    EXPECT_GT(PlayVideoTexture("next", 79, 1, 0, kVideoAltClock), 0);
    StopAllVideoTextures();
    // The fuzz find (tests/fuzz/regressions/dxv, selector byte 2): an index whose first entry ends a byte early.
    const std::vector<uint8_t> found = RegressionInput("dxv", "dxv_entry_runs_into_the_next", 1);
    ASSERT_FALSE(found.empty());
    Write("dxv.dat", found);
    LoadVideoIndex();
    EXPECT_EQ(PlayVideoTexture("indexed", 79, 1, 0, kVideoAltClock), 0);
    EXPECT_TRUE(console.Saw("Video texture \"indexed\": 6 frames of"));
    EXPECT_GT(PlayVideoTexture("other", 79, 1, 0, kVideoAltClock), 0);
    StopAllVideoTextures();
    // An index whose entries run past its end is refused as a whole.
    Write("dxv.dat", {0xFF, 0xFF, 0, 0, 1, 2, 3});
    LoadVideoIndex();
    EXPECT_EQ(VideoIndexCount(), 0u);
}

TEST_F(VideoTextureTest, AVideoSurvivesADeviceReset) {
    DxvVideoDesc d;
    WriteVideo("reset", d);
    ASSERT_GT(PlayVideoTexture("reset", 4, 1, 0, kVideoAltClock), 0);
    const int32_t handle = GetVideoTextureByKey(4);
    Settle();
    VideoClocks[1] += 5.0f / 24.0f + 0.001f;
    Settle();
    ASSERT_EQ(ShownFrame("reset"), 5);
    ASSERT_EQ(ResetDevice(), kGfxOk);
    const VideoTextureInfo info = Info("reset");
    ASSERT_NE(info.displayTexture, nullptr);
    EXPECT_EQ(KLTextureManager::GetEntry(handle)->texture, info.displayTexture);
    EXPECT_EQ(info.lastUploaded, -1);
    Settle();
    EXPECT_EQ(ShownFrame("reset"), 5);
    EXPECT_EQ(GetVideoTextureByKey(4), handle);
}
