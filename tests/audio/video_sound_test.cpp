// A video texture that follows an engine sound stream: the picture waits on its first frame until the sound
// has started, then runs. The engine mixes only when the test renders, so the stream's start is the test's. It
// runs with the engine's own tests: the engine starts once in a process and then carries every wave output, where
// the movie player's tests want a device of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "app/core/task.h"
#include "app/engine_frame.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_engine_internal.h"
#include "audio/engine/sound_stream.h"
#include "audio/engine/sound_work.h"
#include "audio/video/video_texture.h"
#include "game/game_update.h"
#include "render/deferred_objects.h"
#include "tests/audio/video/movie_test_support.h"
#include "tools/qentara-dxv/dxv_writer.h"
#include "tools/qentara-sound/sound_writer.h"

namespace fs = std::filesystem;

TEST(VideoSound, TheFirstFrameWaitsForTheSoundToStart) {
    ASSERT_EQ(StartSmallRenderer(), 1);
    const fs::path dir = FreshTestFolder("qentara_video_sound_");
    fs::create_directories(dir / "sfx" / "Streams");
    SetDataRoot(dir.string().c_str());
    ASSERT_TRUE(WriteBytes((dir / "sfx" / "Streams" / "Voice.xwma").string(),
                           BuildStream(MakeTone(441.0f, 2.0f), StreamCoding::kPcm)));
    DxvVideoDesc d;
    const std::vector<uint8_t> video = BuildDxvVideo(d, DxvPatternColour, nullptr);
    ASSERT_EQ(WriteHostFileAtomic((dir / "talk.dxv").string().c_str(), video.data(), video.size()), 1);
    // The captured mix is what is checked: any output device will do, SDL's silent one when none is chosen.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(InitAudioEngine(), 1);
    g_Audio.system->BeginCapture(true);
    ASSERT_EQ(InitVideoTextures(), 1);
    VideoClocks[0] = 20.0f;

    const uint32_t stream = PlayStream("sfx\\Streams\\Voice", 0, 0, nullptr, nullptr, nullptr, -1, 1.0f, 1);
    ASSERT_NE(stream, 0u);
    AudioTaskList()->Wait();
    ASSERT_GT(PlayVideoTexture("talk", 11, 0, 0, kVideoMainClock), 0);
    AttachVideoSound(11, "talk", int32_t(stream));
    auto settle = [] {
        for (int i = 0; i < 50; ++i) {
            FlushDeferredQueues(0, kVLNoBudget);
            UpdateVideoTextures();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    VideoTextureInfo info;
    for (int step = 0; step < 5; ++step) {
        VideoClocks[0] += 0.2f;
        settle();
        ASSERT_EQ(GetVideoTextureInfo(FindVideoTexture("talk"), &info), 1);
        EXPECT_EQ(info.currentFrame, 0) << "the sound has not started";
        EXPECT_EQ(info.visible, 1);
    }
    std::vector<float> out;
    for (int i = 0; i < 10; ++i) {
        RunSoundWorkPass();
        ASSERT_EQ(g_Audio.system->RenderCapture(4410, &out), 1);
    }
    ASSERT_GT(GetStreamProgress(stream), 0.0f);
    VideoClocks[0] += 0.5f;
    settle();
    ASSERT_EQ(GetVideoTextureInfo(FindVideoTexture("talk"), &info), 1);
    EXPECT_GE(info.currentFrame, 11);
    // Stopping the key stops the sound that followed the video.
    StopVideoTexture(11);
    EXPECT_EQ(IsStreamStopped(stream), 1);

    ShutdownVideoTextures();
    StopAllStreams();
    g_Audio.system->EndCapture();
    ShutdownRenderer();
    SetDataRoot("");
    fs::remove_all(dir);
}
