// The wave output while no sound engine runs: it opens the sound device itself and hands every buffer back.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/audio/wave_out.h"

namespace {

std::atomic<int> g_done{0};
void CountDone(WaveOutDevice*, uint32_t message, void*, WaveOutHeader*) {
    if (message == kWaveOutDone) g_done.fetch_add(1);
}

TEST(WaveOutAlone, WithoutTheEngineItOpensItsOwnDeviceAndEveryHeaderComesBack) {
    ASSERT_EQ(AudioSystem::SharedOutput(), nullptr) << "no sound engine in this program";
    g_done = 0;  // counted afresh each run
    WaveOutDevice* device = nullptr;
    ASSERT_EQ(WaveOutOpen(&device, kWaveOutMapper, 1, 44100, CountDone, nullptr), 1);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the output holds SDL's audio itself";
    constexpr int kHeaders = 3;
    constexpr uint32_t kFrames = 2205;  // 50 ms each
    std::vector<int16_t> samples(kFrames * kHeaders);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / 44100.0));
    WaveOutHeader headers[kHeaders] = {};
    for (int i = 0; i < kHeaders; ++i) {
        headers[i].data = reinterpret_cast<uint8_t*>(samples.data() + size_t(i) * kFrames);
        headers[i].length = kFrames * 2;
        ASSERT_EQ(WaveOutPrepareHeader(device, &headers[i]), 1);
        ASSERT_EQ(WaveOutWrite(device, &headers[i]), 1);
    }
    EXPECT_EQ(WaveOutWrite(device, &headers[0]), 0) << "a queued header is not queued twice";
    // The device takes the 150 ms in real time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_done.load() < kHeaders && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_done.load(), kHeaders);
    for (const WaveOutHeader& h : headers) EXPECT_EQ(h.flags & (kWaveHeaderDone | kWaveHeaderInQueue), kWaveHeaderDone);
    WaveOutReset(device);
    WaveOutClose(device);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "closed, it lets SDL's audio go";
}

}  // namespace
