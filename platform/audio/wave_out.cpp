#include "platform/audio/wave_out.h"

#include <SDL.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "app/core/console.h"

struct WaveOutDevice {
    SDL_AudioDeviceID id = 0;
    WaveOutCallback callback = nullptr;
    void* user = nullptr;
    std::mutex lock;
    WaveOutHeader* head = nullptr;
    WaveOutHeader* tail = nullptr;
    bool started = false;
};

namespace {

void Fill(void* userdata, Uint8* stream, int len) {
    auto* d = static_cast<WaveOutDevice*>(userdata);
    std::vector<WaveOutHeader*> done;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        int at = 0;
        while (at < len && d->head) {
            WaveOutHeader* h = d->head;
            const uint32_t n = std::min<uint32_t>(h->length - h->played, uint32_t(len - at));
            std::memcpy(stream + at, h->data + h->played, n);
            h->played += n;
            at += int(n);
            if (h->played >= h->length) {
                d->head = h->next;
                if (!d->head) d->tail = nullptr;
                h->next = nullptr;
                h->flags = (h->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
                done.push_back(h);
            }
        }
        if (at < len) std::memset(stream + at, 0, size_t(len - at));
    }
    for (WaveOutHeader* h : done) d->callback(d, kWaveOutDone, d->user, h);
}

}  // namespace

int WaveOutOpen(WaveOutDevice** out, int32_t index, uint32_t channels, uint32_t rate, WaveOutCallback callback,
                void* user) {
    *out = nullptr;
    if (!callback || channels < 1 || channels > 8 || rate < 1000 || rate > 384000) {
        ConsolePrint("Wave output: no 16-bit format of %u channels at %u Hz\n", channels, rate);
        return 0;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        ConsolePrint("Wave output: no sound device (%s)\n", SDL_GetError());
        return 0;
    }
    auto* d = new (std::nothrow) WaveOutDevice();
    if (!d) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    d->callback = callback;
    d->user = user;
    SDL_AudioSpec want{}, have{};
    want.freq = int(rate);
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(channels);
    want.samples = 1024;
    want.callback = Fill;
    want.userdata = d;
    const char* name = index >= 0 && index < SDL_GetNumAudioDevices(0) ? SDL_GetAudioDeviceName(index, 0) : nullptr;
    d->id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (!d->id) {
        ConsolePrint("Wave output: the device does not open (%s)\n", SDL_GetError());
        delete d;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    *out = d;
    return 1;
}

int WaveOutPrepareHeader(WaveOutDevice* device, WaveOutHeader* header) {
    if (!device || !header || !header->data || (header->flags & kWaveHeaderInQueue)) return 0;
    header->flags = kWaveHeaderPrepared;
    return 1;
}

int WaveOutUnprepareHeader(WaveOutDevice* device, WaveOutHeader* header) {
    if (!device || !header || (header->flags & kWaveHeaderInQueue)) return 0;
    header->flags &= ~kWaveHeaderPrepared;
    return 1;
}

int WaveOutWrite(WaveOutDevice* device, WaveOutHeader* header) {
    if (!device || !header || !(header->flags & kWaveHeaderPrepared) || (header->flags & kWaveHeaderInQueue)) return 0;
    {
        std::lock_guard<std::mutex> guard(device->lock);
        header->flags = (header->flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
        header->played = 0;
        header->next = nullptr;
        if (device->tail) device->tail->next = header;
        else device->head = header;
        device->tail = header;
    }
    if (!device->started) {
        device->started = true;
        SDL_PauseAudioDevice(device->id, 0);
    }
    return SDL_GetAudioDeviceStatus(device->id) == SDL_AUDIO_PLAYING ? 1 : 0;
}

void WaveOutReset(WaveOutDevice* device) {
    if (!device) return;
    SDL_PauseAudioDevice(device->id, 1);
    device->started = false;
    std::lock_guard<std::mutex> guard(device->lock);
    for (WaveOutHeader* h = device->head; h;) {
        WaveOutHeader* next = h->next;
        h->next = nullptr;
        h->flags = (h->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
        h = next;
    }
    device->head = device->tail = nullptr;
}

void WaveOutClose(WaveOutDevice* device) {
    if (!device) return;
    SDL_CloseAudioDevice(device->id);
    delete device;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
