// JPEG decode speed in MB/s of decoded samples, against libjpeg-turbo (accurate integer DCT, plain upsampling) on
// the same files. "ratio_to_turbo" is our decode time over libjpeg-turbo's, both timed as this thread's CPU time
// so that other work on the machine does not tilt it.
#include <benchmark/benchmark.h>

#include <ctime>

#include "models/images/jpeg_decoder.h"
#include "tests/models/images/jpeg_reference.h"

namespace {

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

size_t DecodeOurs(const std::vector<uint8_t>& bytes) {
    jpeg_decoder_memory_stream stream(bytes.data(), bytes.size());
    JpegDecoder decoder(&stream);
    if (decoder.GetStatus() || decoder.BeginDecoding()) return 0;
    size_t total = 0;
    const void* line;
    uint32_t length;
    while (decoder.Decode(&line, &length) == 0) total += length;
    return total;
}

void Run(benchmark::State& state, const JpegCorpusCase& c) {
    const std::vector<uint8_t> bytes = EncodeCorpusJpeg(c);
    double ours = 0, turbo = 0;
    size_t samples = 0;
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        benchmark::DoNotOptimize(DecodeOurs(bytes));
        ours += ThreadSeconds() - t0;
        t0 = ThreadSeconds();
        int w, h, comps;
        const std::vector<uint8_t> reference = ReferenceDecode(bytes, w, h, comps);
        turbo += ThreadSeconds() - t0;
        samples += reference.size();
    }
    state.counters["MB_per_s"] = ours > 0 ? double(samples) / ours / 1e6 : 0;
    state.counters["turbo_MB_per_s"] = turbo > 0 ? double(samples) / turbo / 1e6 : 0;
    state.counters["ratio_to_turbo"] = turbo > 0 ? ours / turbo : 0;
}

// The 1024x1024 files of each kind: baseline 4:4:4, baseline 4:2:0, progressive 4:2:0, and grey.
void BM_JpegBaseline444(benchmark::State& state) { Run(state, {"baseline", 1024, 1024, 3, 1, 1, 85, false, false, 0}); }
void BM_JpegBaseline420(benchmark::State& state) { Run(state, {"4:2:0", 1024, 1024, 3, 2, 2, 85, false, false, 0}); }
void BM_JpegProgressive420(benchmark::State& state) { Run(state, {"progressive", 1024, 1024, 3, 2, 2, 85, true, false, 0}); }
void BM_JpegGrey(benchmark::State& state) { Run(state, {"grey", 1024, 1024, 1, 1, 1, 85, false, false, 0}); }
BENCHMARK(BM_JpegBaseline444)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBaseline420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegProgressive420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegGrey)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
