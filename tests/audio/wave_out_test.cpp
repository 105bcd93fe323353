// The wave output while the sound engine holds the device: a movie's 16-bit PCM is a voice of the engine, heard
// on its capture tap, and every header comes back as done.
#include "tests/audio/audio_fixture.h"

#include <atomic>
#include <cstring>

#include "platform/audio/wave_out.h"

namespace {

class WaveOutThroughEngine : public AudioEngineFixture {};

std::atomic<int> g_done{0};
void CountDone(WaveOutDevice*, uint32_t message, void*, WaveOutHeader*) {
    if (message == kWaveOutDone) g_done.fetch_add(1);
}

TEST_F(WaveOutThroughEngine, AMoviesPcmIsMixedByTheEngineAndEveryHeaderComesBack) {
    g_done = 0;
    WaveOutDevice* device = nullptr;
    ASSERT_EQ(WaveOutOpen(&device, kWaveOutMapper, 1, 44100, CountDone, nullptr), 1);
    const PcmSound tone = MakeTone(440.0f, 0.4f, 0.5f);
    constexpr int kHeaders = 4;
    const uint32_t frames = tone.Frames() / kHeaders;
    std::vector<std::vector<uint8_t>> blocks(kHeaders);
    WaveOutHeader headers[kHeaders] = {};
    for (int i = 0; i < kHeaders; ++i) {
        blocks[i].resize(frames * 2);
        std::memcpy(blocks[i].data(), tone.samples.data() + size_t(i) * frames, frames * 2);
        headers[i].data = blocks[i].data();
        headers[i].length = frames * 2;
        ASSERT_EQ(WaveOutPrepareHeader(device, &headers[i]), 1);
        ASSERT_EQ(WaveOutWrite(device, &headers[i]), 1);
    }
    Captured c = Render(0.5f);
    EXPECT_NEAR(c.Frequency(0, 2000, 15000), 440.0f, 3.0f);
    EXPECT_GT(c.Rms(0, 2000, 15000), 0.1f);
    EXPECT_EQ(g_done.load(), kHeaders);
    for (const WaveOutHeader& h : headers) EXPECT_EQ(h.flags & (kWaveHeaderDone | kWaveHeaderInQueue), kWaveHeaderDone);
    WaveOutReset(device);
    WaveOutClose(device);
}

}  // namespace
