// Cut-scene playback: decode-and-convert of a 1080p VP8 movie in pictures per second (the movie read by the
// game's WebM reader, decoded, its planes copied row by row as they are uploaded) against libvpx decoding the
// same frames alone, as "vpxdec --noblit" does (ratio); and Vorbis synthesis time per second of sound, against
// libvorbis on the same packets without the container (ratio).
// The 1080p movie is made on first run with ffmpeg (apt-get install ffmpeg) as bench_1080p.webm in the working
// folder; the sound is the committed movie fixture's.
#include <benchmark/benchmark.h>

#include <vorbis/codec.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "audio/video/movie_stream.h"
#include "audio/video/webm_reader.h"

namespace {

const char* kMovie = "bench_1080p.webm";

bool MakeMovie() {
    struct stat st;
    if (stat(kMovie, &st) == 0) return true;
    const std::string cmd = std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 ") +
                            "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 4 -ac 2 -c:v libvpx -b:v 6M -c:a libvorbis " +
                            kMovie;
    return std::system(cmd.c_str()) == 0 && stat(kMovie, &st) == 0;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Discard(const float* const*, uint32_t, void*) { return 1; }

struct Track {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> headers;
};

// The frames of one track of a file, read by the game's reader.
Track ReadTrack(const char* path, int codec) {
    Track t;
    FILE* f = std::fopen(path, "rb");
    if (!f) return t;
    WebmIo io{[](void* d, size_t n, void* u) { return std::fread(d, 1, n, static_cast<FILE*>(u)) == n ? 1 : 0; },
              [](int64_t o, int w, void* u) { return fseeko(static_cast<FILE*>(u), o, w == 0 ? SEEK_SET : w == 1 ? SEEK_CUR : SEEK_END); },
              [](void* u) { return int64_t(ftello(static_cast<FILE*>(u))); }, f};
    WebmReader* r = nullptr;
    if (WebmReader::Open(io, &r) == 0) {
        int track = -1;
        for (int i = 0; i < r->GetTrackCount(); ++i)
            if (r->GetTrackCodec(i) == codec) track = i;
        for (int i = 0; i < r->GetCodecDataCount(track); ++i) {
            const uint8_t* p;
            size_t n;
            if (r->GetCodecData(track, i, &p, &n) == 0) t.headers.emplace_back(p, p + n);
        }
        WebmPacket* p = nullptr;
        while (r->ReadPacket(&p) == 1) {
            if (p->track == track)
                for (uint32_t i = 0; i < p->frameCount; ++i) t.frames.emplace_back(p->frames[i].data, p->frames[i].data + p->frames[i].size);
            WebmReader::FreePacket(p);
        }
        r->Close();
    }
    std::fclose(f);
    return t;
}

double BaselinePicturesPerSecond(const Track& video) {
    vpx_codec_ctx_t ctx;
    vpx_codec_dec_cfg_t cfg{};
    if (vpx_codec_dec_init(&ctx, vpx_codec_vp8_dx(), &cfg, 0) != VPX_CODEC_OK) return 0;
    const auto start = std::chrono::steady_clock::now();
    size_t pictures = 0;
    for (const auto& f : video.frames) {
        vpx_codec_decode(&ctx, f.data(), uint32_t(f.size()), nullptr, 0);
        vpx_codec_iter_t it = nullptr;
        while (vpx_codec_get_frame(&ctx, &it)) ++pictures;
    }
    const double s = Seconds(start);
    vpx_codec_destroy(&ctx);
    return s > 0 ? double(pictures) / s : 0;
}

void BM_DecodeAndConvert1080p(benchmark::State& state) {
    if (!MakeMovie()) {
        state.SkipWithError("no 1080p movie (ffmpeg is needed once to make it)");
        return;
    }
    std::vector<uint8_t> planes[3];
    size_t pictures = 0;
    double seconds = 0;
    for (auto _ : state) {
        MovieStream stream;
        stream.SetSoundSink(Discard, nullptr);
        if (!stream.Open(kMovie) || !stream.StartVideoDecoder()) {
            state.SkipWithError("the movie does not open");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const uint8_t* data;
        uint32_t size;
        while (stream.ReadMovieFrame(&data, &size) == 1) {
            MoviePicture pic;
            if (stream.DecodeVideo(data, size, &pic) != 1) continue;
            for (int p = 0; p < 3; ++p) {
                const uint32_t w = p ? (pic.width + 1) / 2 : pic.width, h = p ? (pic.height + 1) / 2 : pic.height;
                planes[p].resize(size_t(w) * h);
                for (uint32_t y = 0; y < h; ++y) std::memcpy(planes[p].data() + size_t(y) * w, pic.planes[p] + ptrdiff_t(y) * pic.strides[p], w);
            }
            benchmark::DoNotOptimize(planes[0].data());
            ++pictures;
        }
        seconds += Seconds(start);
    }
    const double ours = seconds > 0 ? double(pictures) / seconds : 0;
    const double baseline = BaselinePicturesPerSecond(ReadTrack(kMovie, kWebmCodecVp8));
    state.counters["pictures_per_second"] = ours;
    state.counters["ratio_to_vpxdec_noblit"] = baseline > 0 ? ours / baseline : 0;
}

// Seconds of libvorbis synthesis of the packets per second of the sound they make.
double BaselineSynthesis(const Track& sound, double* soundSeconds) {
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
    for (size_t i = 0; i < sound.headers.size(); ++i) {
        ogg_packet op{};
        op.packet = const_cast<unsigned char*>(sound.headers[i].data());
        op.bytes = long(sound.headers[i].size());
        op.b_o_s = i == 0;
        op.packetno = long(i);
        vorbis_synthesis_headerin(&vi, &vc, &op);
    }
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_synthesis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    const auto start = std::chrono::steady_clock::now();
    long samples = 0;
    for (size_t i = 0; i < sound.frames.size(); ++i) {
        ogg_packet op{};
        op.packet = const_cast<unsigned char*>(sound.frames[i].data());
        op.bytes = long(sound.frames[i].size());
        op.packetno = long(3 + i);
        if (vorbis_synthesis(&vb, &op) == 0) vorbis_synthesis_blockin(&vd, &vb);
        float** pcm;
        int n;
        while ((n = vorbis_synthesis_pcmout(&vd, &pcm)) > 0) {
            samples += n;
            vorbis_synthesis_read(&vd, n);
        }
    }
    const double s = Seconds(start);
    *soundSeconds = double(samples) / vi.rate;
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return *soundSeconds > 0 ? s / *soundSeconds : 0;
}

struct Counted {
    uint64_t frames = 0;
};
int Count(const float* const*, uint32_t n, void* user) {
    static_cast<Counted*>(user)->frames += n;
    return 1;
}

void BM_VorbisSynthesisPerSecondOfSound(benchmark::State& state) {
    // The fixture beside this source's checkout.
    std::string path = __FILE__;
    path = path.substr(0, path.rfind("/bench/")) + "/tests/audio/video/data/av.webm";
    double seconds = 0;
    Counted counted;
    uint32_t rate = 0;
    for (auto _ : state) {
        MovieStream stream;
        stream.SetSoundSink(Count, &counted);
        if (!stream.Open(path.c_str())) {
            state.SkipWithError("the fixture does not open");
            return;
        }
        rate = stream.Rate();
        const auto start = std::chrono::steady_clock::now();
        const uint8_t* data;
        uint32_t size;
        while (stream.ReadMovieFrame(&data, &size) == 1) {
        }
        seconds += Seconds(start);
    }
    const double ours = counted.frames ? seconds / (double(counted.frames) / rate) : 0;
    double soundSeconds = 0;
    const double baseline = BaselineSynthesis(ReadTrack(path.c_str(), kWebmCodecVorbis), &soundSeconds);
    state.counters["synthesis_seconds_per_second"] = ours;
    state.counters["ratio_to_libvorbis"] = baseline > 0 ? ours / baseline : 0;
}

}  // namespace

BENCHMARK(BM_DecodeAndConvert1080p)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VorbisSynthesisPerSecondOfSound)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
