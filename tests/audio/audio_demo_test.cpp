// The demo as the game starts it: a bank sound and a music stream, captured to a WAV file.
#include "tests/audio/audio_fixture.h"

#include "app/core/byte_io.h"
#include "app/core/task.h"
#include "audio/audio_hooks.h"
#include "audio/engine/sound_stream.h"
#include "audio/engine/sound_work.h"

namespace {

class AudioDemo : public AudioEngineFixture {};

TEST_F(AudioDemo, DemoSoundAndMusicAreHeardAndCapturedToAFile) {
    WriteFile("sfx/Demo.mdw", BuildBank({{MakeTone(440.0f, 0.6f), false}}));
    WriteFile("sfx/Music/Demo.xwma", BuildStream(MakeTone(220.0f, 3.0f, 0.4f), StreamCoding::kAdpcm));
    uint32_t voice = 0, stream = 0;
    ASSERT_EQ(StartAudioDemo(&voice, &stream), 1);
    AudioTaskList()->Wait();
    Captured all;
    all.channels = g_Audio.masterChannels;
    for (int step = 0; step < 40; ++step) {
        RunSoundWorkPass();
        UpdateSoundTasks();
        Captured c = Render(0.05f);
        all.samples.insert(all.samples.end(), c.samples.begin(), c.samples.end());
    }
    EXPECT_GT(all.Rms(0, 2000, 20000), 0.3f) << "sound and music together";
    EXPECT_NEAR(all.Frequency(0, size_t(1.0f * 44100), size_t(1.8f * 44100)), 220.0f, 3.0f) << "the music alone";
    EXPECT_EQ(IsVoiceStopped(voice), 1);
    EXPECT_EQ(IsStreamStopped(stream), 0);
    // 16-bit stereo WAV of the capture, beside the test.
    ByteWriter w;
    uint32_t bytes = uint32_t(all.samples.size() * 2);
    w.Bytes("RIFF", 4);
    w.U32(36 + bytes);
    w.Bytes("WAVEfmt ", 8);
    w.U32(16);
    w.U16(1);
    w.U16(uint16_t(all.channels));
    w.U32(44100);
    w.U32(44100 * 2 * all.channels);
    w.U16(uint16_t(2 * all.channels));
    w.U16(16);
    w.Bytes("data", 4);
    w.U32(bytes);
    for (float s : all.samples) w.I16(int16_t(std::max(-1.0f, std::min(1.0f, s)) * 32767.0f));
    EXPECT_TRUE(WriteBytes("audio_demo_capture.wav", w.Bytes()));
    StopStream(stream);
}

}  // namespace
