// The audio layer against FAudio doing its own part of the same work.
//   BM_TransmissionOn112Voices: TransmissionAPO on 112 mono voices, one 10 ms pass each (seconds of processing per
//     second of audio), and "ratio_to_faudio_mix": that time over FAudio mixing the same 112 voices (10 ms mono
//     buffers into a stereo master) for one pass with no game layer, and "ratio_to_faudio_filter": that time over
//     what FAudio's own per-voice filter (a low pass on the same 112 voices) adds to its pass.
//   BM_BankSoundStart: PlayVoice of a bank sound (a pooled voice set up and started), and "ratio_to_faudio_start":
//     its time over FAudio's own start of a made source voice (the same tone's buffer submitted, the voice
//     started). The baseline has no bank lookup, pool or voice settings to make, so it cannot lose.
// FAudio runs on SDL's dummy audio driver; its passes are run and timed inside its engine procedure.
#include <benchmark/benchmark.h>

#include <FAudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/file_layer.h"
#include "app/core/thread.h"
#include "app/engine_frame.h"
#include "audio/engine/audio_effects.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/sound_bank.h"
#include "tools/qentara-sound/sound_writer.h"

namespace {

constexpr int kVoices = 112;
constexpr uint32_t kPass = 441;  // one 10 ms mixing pass

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PcmSound BenchTone() { return MakeTone(440.0f, 0.2f); }

// Mono 44100 Hz samples of the given format tag and size.
FAudioWaveFormatEx MonoFormat(uint16_t tag, uint16_t bits) {
    FAudioWaveFormatEx f = {};
    f.wFormatTag = tag;
    f.nChannels = 1;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = bits;
    f.nBlockAlign = uint16_t(bits / 8);
    f.nAvgBytesPerSec = 44100u * (bits / 8);
    return f;
}

// FAudio with a stereo master on the dummy driver and 112 looping mono voices; the engine procedure runs the
// passes asked for back to back and times them.
struct PlainFAudio {
    FAudio* audio = nullptr;
    FAudioMasteringVoice* master = nullptr;
    std::vector<FAudioSourceVoice*> voices, filtered;
    std::vector<float> samples = std::vector<float>(kPass, 0.25f);
    std::mutex lock;
    std::condition_variable changed;
    int asked = 0;
    double passSeconds = 0;

    PlainFAudio() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (FAudioCreate(&audio, 0, FAUDIO_DEFAULT_PROCESSOR) != 0) return;
        FAudio_SetEngineProcedureEXT(audio, Procedure, this);
        if (FAudio_CreateMasteringVoice(audio, &master, 2, 44100, 0, 0, nullptr) != 0) return;
        const FAudioWaveFormatEx f = MonoFormat(FAUDIO_FORMAT_IEEE_FLOAT, 32);
        FAudioBuffer b = {};
        b.AudioBytes = kPass * 4;
        b.pAudioData = reinterpret_cast<const uint8_t*>(samples.data());
        b.LoopCount = FAUDIO_LOOP_INFINITE;
        for (int i = 0; i < kVoices; ++i) {
            FAudioSourceVoice* v = nullptr;
            if (FAudio_CreateSourceVoice(audio, &v, &f, 0, 2.0f, nullptr, nullptr, nullptr) != 0) return;
            FAudioSourceVoice_SubmitSourceBuffer(v, &b, nullptr);
            FAudioSourceVoice_Start(v, 0, FAUDIO_COMMIT_NOW);
            voices.push_back(v);
        }
        // The same voices again with FAudio's per-voice filter (a low pass), stopped until asked for.
        FAudioFilterParameters lowPass = {FAudioLowPassFilter, 0.25f, 1.0f};
        for (int i = 0; i < kVoices; ++i) {
            FAudioSourceVoice* v = nullptr;
            if (FAudio_CreateSourceVoice(audio, &v, &f, FAUDIO_VOICE_USEFILTER, 2.0f, nullptr, nullptr, nullptr) != 0) return;
            FAudioVoice_SetFilterParameters(v, &lowPass, FAUDIO_COMMIT_NOW);
            FAudioSourceVoice_SubmitSourceBuffer(v, &b, nullptr);
            filtered.push_back(v);
        }
        FAudio_StartEngine(audio);
    }
    ~PlainFAudio() {
        if (!audio) return;
        FAudio_StopEngine(audio);
        for (FAudioSourceVoice* v : voices) FAudioVoice_DestroyVoice(v);
        for (FAudioSourceVoice* v : filtered) FAudioVoice_DestroyVoice(v);
        if (master) FAudioVoice_DestroyVoice(master);
        FAudio_Release(audio);
    }
    bool Ready() const { return voices.size() == size_t(kVoices) && filtered.size() == size_t(kVoices); }
    // Plays the filtered voices instead of the plain ones, or back.
    void UseFiltered(bool on) {
        for (int i = 0; i < kVoices; ++i) {
            FAudioSourceVoice_Stop(on ? voices[size_t(i)] : filtered[size_t(i)], 0, FAUDIO_COMMIT_NOW);
            FAudioSourceVoice_Start(on ? filtered[size_t(i)] : voices[size_t(i)], 0, FAUDIO_COMMIT_NOW);
        }
    }

    static void Procedure(FAudioEngineCallEXT pass, FAudio* audio, float* output, void* user) {
        auto* self = static_cast<PlainFAudio*>(user);
        SetFlushToZero();  // as the game's mixing thread does
        std::unique_lock<std::mutex> l(self->lock);
        const int n = self->asked;
        l.unlock();
        if (n == 0) {
            pass(audio, output);
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) pass(audio, output);
        const double s = Seconds(start);
        l.lock();
        self->passSeconds = s / n;
        self->asked = 0;
        self->changed.notify_all();
    }
    // Seconds of one mixing pass, from n passes run together; 0 when they did not run within five seconds.
    double PassSeconds(int n) {
        std::unique_lock<std::mutex> l(lock);
        asked = n;
        passSeconds = 0;
        if (!changed.wait_for(l, std::chrono::seconds(5), [&] { return asked == 0; })) return 0;
        return passSeconds;
    }
};

// SDL's dummy driver opens one device: the plain engine is closed before the game's audio engine starts.
std::unique_ptr<PlainFAudio> g_plain;
PlainFAudio& Plain() {
    if (!g_plain) g_plain = std::make_unique<PlainFAudio>();
    return *g_plain;
}

void BM_TransmissionOn112Voices(benchmark::State& state) {
    if (!Plain().Ready()) {
        state.SkipWithError("FAudio could not open the dummy audio device");
        return;
    }
    std::vector<TransmissionAPO*> effects(kVoices);
    TransmissionAPOParams p = {1000.0f, 12000.0f, -6.0f, -18.0f};
    for (auto*& e : effects) {
        CreateTransmissionEffect(&e);
        e->SetParameters(&p, sizeof(p));
    }
    std::vector<float> samples(kPass, 0.25f);
    // Denormals are flushed as on the game's threads and its mixing thread (the voices' chain leaves the buffer
    // ever quieter).
    SetFlushToZero();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (auto* e : effects) {
            e->ProcessSamples(p, samples.data(), kPass, 1);
            benchmark::DoNotOptimize(samples.data());
        }
    double perPass = Seconds(start) / double(state.iterations());
    // Each iteration is 10 ms of audio for all voices.
    state.counters["real_time_fraction"] = perPass / 0.01;
    // FAudio's filter costs what its pass with the filtered voices takes beyond the pass with the plain ones
    // (medians of three, taken in turn).
    std::vector<double> mixes, filteredMixes;
    for (int i = 0; i < 3; ++i) {
        mixes.push_back(Plain().PassSeconds(200));
        Plain().UseFiltered(true);
        filteredMixes.push_back(Plain().PassSeconds(200));
        Plain().UseFiltered(false);
    }
    std::sort(mixes.begin(), mixes.end());
    std::sort(filteredMixes.begin(), filteredMixes.end());
    double mix = mixes[1], filter = filteredMixes[1] - mixes[1];
    state.counters["faudio_pass_microseconds"] = mix * 1e6;
    state.counters["faudio_filter_microseconds"] = filter * 1e6;
    state.counters["ratio_to_faudio_mix"] = mix > 0 ? perPass / mix : 0;
    state.counters["ratio_to_faudio_filter"] = filter > 0 ? perPass / filter : 0;
    for (auto* e : effects) e->Release();
}

int32_t BenchBank() {
    static int32_t bank = 0;
    if (bank) return bank;
    char tmpl[] = "/tmp/qentara_bench_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string mk = "mkdir -p '" + dir + "/sfx'";
    if (std::system(mk.c_str()) != 0) return 0;
    WriteBytes(dir + "/sfx/Bench.mdw", BuildBank({{BenchTone(), false}}));
    SetDataRoot(dir.c_str());
    TimerTickCount.store(1000);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!InitAudioEngine()) return 0;
    bank = LoadSoundBank("sfx\\Bench.mhw");
    return bank;
}

// Seconds of FAudio's start of a made voice: the tone's buffer submitted and the voice started.
double FAudioStartSeconds(int starts) {
    PlainFAudio& plain = Plain();
    const PcmSound tone = BenchTone();
    const FAudioWaveFormatEx f = MonoFormat(FAUDIO_FORMAT_PCM, 16);
    FAudioSourceVoice* v = nullptr;
    if (FAudio_CreateSourceVoice(plain.audio, &v, &f, 0, 2.0f, nullptr, nullptr, nullptr) != 0) return 0;
    FAudioBuffer b = {};
    b.Flags = FAUDIO_END_OF_STREAM;
    b.AudioBytes = uint32_t(tone.samples.size() * 2);
    b.pAudioData = reinterpret_cast<const uint8_t*>(tone.samples.data());
    double total = 0;
    for (int i = 0; i < starts; ++i) {
        auto start = std::chrono::steady_clock::now();
        FAudioSourceVoice_SubmitSourceBuffer(v, &b, nullptr);
        FAudioSourceVoice_Start(v, 0, FAUDIO_COMMIT_NOW);
        total += Seconds(start);
        FAudioSourceVoice_Stop(v, 0, FAUDIO_COMMIT_NOW);
        FAudioSourceVoice_FlushSourceBuffers(v);
    }
    FAudioVoice_DestroyVoice(v);
    return total / starts;
}

void BM_BankSoundStart(benchmark::State& state) {
    static const double plain = Plain().Ready() ? FAudioStartSeconds(2000) : 0;
    g_plain.reset();
    int32_t bank = BenchBank();
    if (!bank || plain <= 0) {
        state.SkipWithError("no audio engine");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        uint32_t h = PlayVoice(bank, 0, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
        total += Seconds(start);
        state.PauseTiming();
        StopVoice(h);
        TimerTickCount.fetch_add(10);
        state.ResumeTiming();
    }
    double perStart = total / double(state.iterations());
    state.counters["start_microseconds"] = perStart * 1e6;
    state.counters["ratio_to_faudio_start"] = plain > 0 ? perStart / plain : 0;
}

}  // namespace

BENCHMARK(BM_TransmissionOn112Voices);
BENCHMARK(BM_BankSoundStart);
BENCHMARK_MAIN();
