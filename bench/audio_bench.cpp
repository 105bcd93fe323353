// The audio thread's cost of TransmissionAPO on 112 mono voices (seconds of processing per second
// of audio, and the ratio to copying the same samples), and the start latency of a bank sound
// (ratio to looking its bank up).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/file_layer.h"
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

// Baseline: copying every voice's pass of samples.
double CopyPassSeconds(int passes) {
    std::vector<float> a(kPass, 0.25f), b(kPass);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i)
        for (int v = 0; v < kVoices; ++v) {
            std::memcpy(b.data(), a.data(), kPass * sizeof(float));
            benchmark::DoNotOptimize(b.data());
        }
    return Seconds(start) / passes;
}

void BM_TransmissionOn112Voices(benchmark::State& state) {
    std::vector<TransmissionAPO*> effects(kVoices);
    TransmissionAPOParams p = {1000.0f, 12000.0f, -6.0f, -18.0f};
    for (auto*& e : effects) {
        CreateTransmissionAPO(&e);
        e->SetParameters(&p, sizeof(p));
    }
    std::vector<float> samples(kPass, 0.25f);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (auto* e : effects) {
            e->ProcessSamples(p, samples.data(), kPass, 1);
            benchmark::DoNotOptimize(samples.data());
        }
    double perPass = Seconds(start) / double(state.iterations());
    // Each iteration is 10 ms of audio for all voices.
    state.counters["real_time_fraction"] = perPass / 0.01;
    double copy = CopyPassSeconds(2000);
    state.counters["ratio_to_copy"] = copy > 0 ? perPass / copy : 0;
    for (auto* e : effects) e->Release();
}

int32_t BenchBank() {
    static int32_t bank = 0;
    if (bank) return bank;
    char tmpl[] = "/tmp/qentara_bench_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string mk = "mkdir -p '" + dir + "/sfx'";
    if (std::system(mk.c_str()) != 0) return 0;
    WriteBytes(dir + "/sfx/Bench.mdw", BuildBank({{MakeTone(440.0f, 0.2f), false}}));
    SetDataRoot(dir.c_str());
    TimerTickCount.store(1000);
    if (!InitAudioEngine()) return 0;
    bank = LoadSoundBank("sfx\\Bench.mhw");
    return bank;
}

// Start latency of a bank sound; baseline: the bank lookup every start makes.
void BM_BankSoundStart(benchmark::State& state) {
    int32_t bank = BenchBank();
    if (!bank) {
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
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100000; ++i) benchmark::DoNotOptimize(GetSoundBank(bank));
    double lookup = Seconds(start) / 100000.0;
    state.counters["start_microseconds"] = perStart * 1e6;
    state.counters["ratio_to_lookup"] = lookup > 0 ? perStart / lookup : 0;
}

}  // namespace

BENCHMARK(BM_TransmissionOn112Voices);
BENCHMARK(BM_BankSoundStart);
BENCHMARK_MAIN();
