#pragma once
// The wave output: 16-bit PCM played from a queue of caller-owned buffers, each handed back through the
// callback with kWaveOutDone once the device has taken all of it. While the sound engine holds the sound device
// the output is a voice of that engine, mixed with its other sound; otherwise it opens the device itself through
// SDL2 audio (tests capture either with SDL's disk audio driver). The output stays silent until the first
// buffer is written, so captured output of its own device begins with the first sample. Calls come from one thread; the callback runs on
// the device's thread and must only count.
#include <cstdint>

constexpr uint32_t kWaveOutDone = 957;
// The system's choice of device.
constexpr int32_t kWaveOutMapper = -1;

// Header flags.
constexpr uint32_t kWaveHeaderDone = 0x1;
constexpr uint32_t kWaveHeaderPrepared = 0x2;
constexpr uint32_t kWaveHeaderInQueue = 0x10;

struct WaveOutHeader {
    uint8_t* data;
    uint32_t length;  // bytes to play, whole frames
    uint32_t flags;
    WaveOutHeader* next;  // the device's queue link
    uint32_t played;      // bytes the device has taken
};

struct WaveOutDevice;
using WaveOutCallback = void (*)(WaveOutDevice* device, uint32_t message, void* user, WaveOutHeader* header);

// Opens device `index` (kWaveOutMapper or an index outside the devices: the default one) for 16-bit PCM of
// the given channels (1..8) and rate. 1, or 0 with a console message.
int WaveOutOpen(WaveOutDevice** out, int32_t index, uint32_t channels, uint32_t rate, WaveOutCallback callback,
                void* user);
// 1; 0 for a header without data or already queued.
int WaveOutPrepareHeader(WaveOutDevice* device, WaveOutHeader* header);
// 1; 0 while the header is still queued.
int WaveOutUnprepareHeader(WaveOutDevice* device, WaveOutHeader* header);
// Queues a prepared header; 1, or 0 when it is not prepared, already queued or the device failed.
int WaveOutWrite(WaveOutDevice* device, WaveOutHeader* header);
// Hands every queued header back as done (without the callback) and stops.
void WaveOutReset(WaveOutDevice* device);
void WaveOutClose(WaveOutDevice* device);
