#pragma once
// The sound of a cut-scene movie: 16-bit PCM through the wave output, in 32 buffers of 4096 bytes. The player
// converts each decoded block of planar float samples and queues full buffers; the device's callback only
// counts the buffers it hands back. One output at a time, used by the movie player's thread.
#include <cstdint>

constexpr int kMovieSoundBuffers = 32;
constexpr uint32_t kMovieSoundBufferBytes = 4096;
// How long a write or the close waits for the device to hand a buffer back before it gives up.
constexpr uint32_t kMovieSoundWaitMs = 2000;

struct MovieSoundFormat {
    uint32_t channels;  // 1..8
    uint32_t rate;      // Hz
};

// s = sample * 0.5, clamped to [-1, 1] as 32767 and -32768, else truncated s * 32767.
int16_t MovieSampleToPcm(float sample);

class MovieSoundOutput {
public:
    // Makes the buffers and opens the wave output on the device of the engine's audio settings. 1, or 0.
    static int Open(const MovieSoundFormat& format);
    // Appends n frames of planar samples (one array per channel), queuing each buffer that fills. 1, or 0 when
    // the device refused a buffer or handed none back in time.
    static int Write(const float* const* samples, uint32_t frames);
    // Queues what the current buffer holds, waits (bounded) until every buffer is back, closes the device.
    static void Close();
    static bool IsOpen();
    // Buffers not queued to the device.
    static int32_t FreeCount();
};

// The wave output device the movie sound opens; -1 (the default) lets the system choose.
extern int32_t WaveOutDeviceSetting;
