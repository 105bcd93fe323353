#include "platform/audio/wave_out.h"

#include <SDL.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "app/core/console.h"
#include "platform/audio/audio_device.h"

struct WaveOutDevice;

namespace {

// Hands each buffer back as the engine's voice finishes it; buffers end in the order they were queued.
class SharedVoiceCallback final : public AudioVoiceCallback {
public:
    explicit SharedVoiceCallback(WaveOutDevice* device) : m_device(device) {}
    void OnProcessingPassStart(uint32_t) override {}
    void OnProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void*) override {}
    void OnBufferEnd(void* context) override;
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, uint32_t) override {}

private:
    WaveOutDevice* m_device;
};

}  // namespace

// Either an SDL device of its own or, while the sound engine holds the device, a source voice of that engine.
struct WaveOutDevice {
    SDL_AudioDeviceID id = 0;
    AudioSystem* shared = nullptr;
    AudioVoice* voice = nullptr;
    AudioWaveFormat format = {};
    SharedVoiceCallback voiceCallback{this};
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

// Takes the finished head of the queue off.
WaveOutHeader* PopHead(WaveOutDevice* d) {
    WaveOutHeader* h = d->head;
    if (!h) return nullptr;
    d->head = h->next;
    if (!d->head) d->tail = nullptr;
    h->next = nullptr;
    h->played = h->length;
    h->flags = (h->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
    return h;
}

AudioVoice* MakeSharedVoice(WaveOutDevice* d) {
    return d->shared->CreateSourceVoice(d->format, 0, 2.0f, &d->voiceCallback, nullptr, 0, nullptr, 0);
}

void SharedVoiceCallback::OnBufferEnd(void*) {
    WaveOutHeader* h;
    {
        std::lock_guard<std::mutex> guard(m_device->lock);
        h = PopHead(m_device);
    }
    if (h) m_device->callback(m_device, kWaveOutDone, m_device->user, h);
}

}  // namespace

int WaveOutOpen(WaveOutDevice** out, int32_t index, uint32_t channels, uint32_t rate, WaveOutCallback callback,
                void* user) {
    *out = nullptr;
    if (!callback || channels < 1 || channels > 8 || rate < 1000 || rate > 384000) {
        ConsolePrint("Wave output: no 16-bit format of %u channels at %u Hz\n", channels, rate);
        return 0;
    }
    if (AudioSystem* shared = AudioSystem::SharedOutput()) {
        auto* d = new (std::nothrow) WaveOutDevice();
        if (!d) return 0;
        d->callback = callback;
        d->user = user;
        d->shared = shared;
        d->format = {kWaveFormatPcm, uint16_t(channels), rate, rate * channels * 2, uint16_t(channels * 2), 16, 0};
        d->voice = MakeSharedVoice(d);
        if (!d->voice) {
            ConsolePrint("Wave output: the sound engine takes no voice of %u channels at %u Hz\n", channels, rate);
            delete d;
            return 0;
        }
        *out = d;
        return 1;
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
    if (device->shared && !device->voice) return 0;
    {
        std::lock_guard<std::mutex> guard(device->lock);
        header->flags = (header->flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
        header->played = 0;
        header->next = nullptr;
        if (device->tail) device->tail->next = header;
        else device->head = header;
        device->tail = header;
    }
    if (device->voice) {
        AudioBufferDesc b = {};
        b.bytes = header->length;
        b.data = header->data;
        b.context = header;
        if (!device->voice->SubmitBuffer(b)) {
            std::lock_guard<std::mutex> guard(device->lock);
            // The header just queued is the tail: it leaves the queue again.
            WaveOutHeader** at = &device->head;
            WaveOutHeader* before = nullptr;
            while (*at && *at != header) before = *at, at = &(*at)->next;
            *at = nullptr;
            device->tail = before;
            header->flags &= ~kWaveHeaderInQueue;
            return 0;
        }
        if (!device->started) device->started = device->voice->Start() != 0;
        return device->started ? 1 : 0;
    }
    if (!device->started) {
        device->started = true;
        SDL_PauseAudioDevice(device->id, 0);
    }
    return SDL_GetAudioDeviceStatus(device->id) == SDL_AUDIO_PLAYING ? 1 : 0;
}

void WaveOutReset(WaveOutDevice* device) {
    if (!device) return;
    if (device->shared) {
        // A voice gone calls back no more; the next write starts a fresh one.
        if (device->voice) {
            device->voice->Stop();
            device->voice->Destroy();
        }
        device->voice = MakeSharedVoice(device);
    } else {
        SDL_PauseAudioDevice(device->id, 1);
    }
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
    if (device->shared) {
        if (device->voice) device->voice->Destroy();
        delete device;
        return;
    }
    SDL_CloseAudioDevice(device->id);
    delete device;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
