#include "audio/video/movie_sound.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/core/sync.h"
#include "platform/audio/wave_out.h"

int32_t WaveOutDeviceSetting = kWaveOutMapper;

namespace {

struct SoundOutput {
    WaveOutDevice* device = nullptr;
    uint8_t* block = nullptr;  // the 32 headers, then the 32 buffers
    WaveOutHeader* headers = nullptr;
    std::atomic<int32_t> freeCount{0};
    int current = 0;
    uint32_t fill = 0;
    uint32_t channels = 0;
};
SoundOutput g_out;

void OnDevice(WaveOutDevice*, uint32_t message, void*, WaveOutHeader*) {
    if (message == kWaveOutDone) InterlockedIncrement(g_out.freeCount);
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until at least `count` buffers are free; false when the device hands none back in time.
bool WaitForFree(int32_t count) {
    uint32_t waited = 0;
    while (g_out.freeCount.load() < count) {
        if (waited >= kMovieSoundWaitMs) return false;
        SleepMs(10);
        waited += 10;
    }
    return true;
}

int QueueCurrent() {
    WaveOutHeader& h = g_out.headers[g_out.current];
    h.length = g_out.fill;
    if (!WaveOutPrepareHeader(g_out.device, &h) || !WaveOutWrite(g_out.device, &h)) return 0;
    InterlockedDecrement(g_out.freeCount);
    g_out.current = (g_out.current + 1) % kMovieSoundBuffers;
    g_out.fill = 0;
    return 1;
}

}  // namespace

int16_t MovieSampleToPcm(float sample) {
    const float s = sample * 0.5f;
    if (s > 1.0f) return 32767;
    if (s < -1.0f) return -32768;
    return int16_t(s * 32767.0f);
}

int MovieSoundOutput::Open(const MovieSoundFormat& format) {
    if (g_out.device || format.channels < 1 || format.channels > 8) return 0;
    const size_t headerBytes = sizeof(WaveOutHeader) * kMovieSoundBuffers;
    g_out.block = static_cast<uint8_t*>(std::calloc(1, headerBytes + size_t(kMovieSoundBufferBytes) * kMovieSoundBuffers));
    if (!g_out.block) return 0;
    g_out.headers = reinterpret_cast<WaveOutHeader*>(g_out.block);
    for (int i = 0; i < kMovieSoundBuffers; ++i)
        g_out.headers[i].data = g_out.block + headerBytes + size_t(i) * kMovieSoundBufferBytes;
    g_out.freeCount = kMovieSoundBuffers;
    g_out.current = 0;
    g_out.fill = 0;
    g_out.channels = format.channels;
    if (!WaveOutOpen(&g_out.device, WaveOutDeviceSetting, format.channels, format.rate, OnDevice, nullptr)) {
        std::free(g_out.block);
        g_out.block = nullptr;
        g_out.headers = nullptr;
        return 0;
    }
    return 1;
}

int MovieSoundOutput::Write(const float* const* samples, uint32_t frames) {
    if (!g_out.device) return 0;
    const uint32_t frameBytes = g_out.channels * 2;
    uint32_t done = 0;
    while (done < frames) {
        WaveOutHeader& h = g_out.headers[g_out.current];
        if ((h.flags & kWaveHeaderPrepared) && !WaveOutUnprepareHeader(g_out.device, &h)) return 0;
        const uint32_t room = kMovieSoundBufferBytes - g_out.fill;
        const uint32_t left = frames - done;
        const bool fits = uint64_t(left) * frameBytes < room;
        const uint32_t take = fits ? left : room / frameBytes;
        uint8_t* out = h.data + g_out.fill;
        for (uint32_t f = 0; f < take; ++f)
            for (uint32_t c = 0; c < g_out.channels; ++c) {
                const int16_t v = MovieSampleToPcm(samples[c][done + f]);
                *out++ = uint8_t(v);
                *out++ = uint8_t(uint16_t(v) >> 8);
            }
        g_out.fill += take * frameBytes;
        done += take;
        if (fits) break;
        if (!QueueCurrent() || !WaitForFree(1)) return 0;
    }
    return 1;
}

void MovieSoundOutput::Close() {
    if (!g_out.device) return;
    // The last part-filled buffer is played too, so a movie's sound is not cut short.
    WaveOutHeader& h = g_out.headers[g_out.current];
    bool ok = true;
    if ((h.flags & kWaveHeaderPrepared) && !WaveOutUnprepareHeader(g_out.device, &h)) ok = false;
    if (ok && g_out.fill) ok = QueueCurrent() == 1;
    if (!ok || !WaitForFree(kMovieSoundBuffers)) WaveOutReset(g_out.device);
    for (int i = 0; i < kMovieSoundBuffers; ++i) WaveOutUnprepareHeader(g_out.device, &g_out.headers[i]);
    WaveOutClose(g_out.device);
    g_out.device = nullptr;
    std::free(g_out.block);
    g_out.block = nullptr;
    g_out.headers = nullptr;
}

bool MovieSoundOutput::IsOpen() { return g_out.device != nullptr; }
int32_t MovieSoundOutput::FreeCount() { return g_out.freeCount.load(); }
