// Cut-scene movies. The first byte picks the road: 0 the WebM reader alone (every track question, every header
// packet, every packet to the end), 1 through the movie's decoders (the file opened as the player opens it, every
// video frame decoded, the sound decoded into a sink).
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/video/movie_stream.h"
#include "tests/audio/video/webm_builder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void ReaderAlone(const uint8_t* data, size_t size) {
    webm::Memory memory;
    memory.bytes.assign(data, data + size);
    WebmReader* reader = nullptr;
    if (WebmReader::Open(memory.Io(), &reader) != 0) {
        if (reader) std::abort();
        return;
    }
    const int tracks = reader->GetTrackCount();
    if (tracks < 1) std::abort();
    for (int t = -1; t <= tracks; ++t) {
        WebmVideoParams v;
        WebmAudioParams a;
        reader->GetTrackType(t);
        reader->GetTrackCodec(t);
        reader->GetVideoParams(t, &v);
        reader->GetAudioParams(t, &a);
        const int count = reader->GetCodecDataCount(t);
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = nullptr;
            size_t n = 0;
            if (reader->GetCodecData(t, i, &p, &n) == 0) {
                volatile uint8_t sum = 0;
                for (size_t k = 0; k < n; ++k) sum = uint8_t(sum + p[k]);
            }
        }
    }
    for (;;) {
        WebmPacket* packet = nullptr;
        const int rc = reader->ReadPacket(&packet);
        if (rc != 1) {
            if (packet) std::abort();
            break;
        }
        if (packet->track < 0 || packet->track >= tracks || packet->timestamp < 0 || packet->frameCount < 1) std::abort();
        for (uint32_t f = 0; f < packet->frameCount; ++f)
            if (packet->frames[f].size && !packet->frames[f].data) std::abort();
        WebmReader::FreePacket(packet);
    }
    reader->Close();
}

int Discard(const float* const*, uint32_t, void*) { return 1; }

void ThroughDecoders(const uint8_t* data, size_t size) {
    const std::string path = FuzzScratchFolder() + "/movie.webm";
    FuzzWriteFile(path, data, size);
    MovieStream stream;
    stream.SetSoundSink(Discard, nullptr);
    if (!stream.Open(path.c_str()) || !stream.StartVideoDecoder()) return;
    const uint8_t* frame = nullptr;
    uint32_t bytes = 0;
    while (stream.ReadMovieFrame(&frame, &bytes) == 1) {
        MoviePicture pic;
        if (stream.DecodeVideo(frame, bytes, &pic) < 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) ThroughDecoders(data + 1, size - 1);
    else ReaderAlone(data + 1, size - 1);
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    using namespace webm;
    for (const char* name : {"av", "groups", "unknown_size", "odd_av", "mono_audio"}) {
        const std::vector<uint8_t> movie =
            FuzzReadFile(std::string(QENTARA_SOURCE_DIR) + "/tests/audio/video/data/" + name + ".webm");
        if (movie.empty()) std::abort();
        seeds.Add(std::string(name) + "-reader", {0}, movie);
        seeds.Add(std::string(name) + "-decoders", {1}, movie);
    }
    const Bytes laced = El(0xA3, BlockBody(1, 0, 0x80 | (3 << 1), {2, 0x81, 0xBF, 1, 2, 3, 4, 5}));
    seeds.Add("laced", {0}, SimpleFile({Cluster(1, {laced, Simple(1, 2, {9, 9})}),
                                        Unknown(0x1F43B675, Cat({Uint(0xE7, 5), Simple(1, 0, {1})}))}));
}
