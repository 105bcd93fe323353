// Video on textures. The first byte picks the reader: 0 the ".dxv" header alone, 1 a loose ".dxv" video played
// on a texture for a few frames of its clock, 2 the index "dxv.dat" with the video it names played.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/core/file_layer.h"
#include "audio/video/video_texture.h"
#include "game/game_update.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-dxv/dxv_writer.h"

namespace {

void Play(const char* name) {
    static const bool ready = [] {
        SetDataRoot(FuzzScratchFolder().c_str());
        std::atexit(ShutdownVideoTextures);
        return InitVideoTextures() == 1;
    }();
    if (!ready) std::abort();
    LoadVideoIndex();
    VideoClocks[1] = 1.0f;
    if (PlayVideoTexture(name, 1, 1, 0, kVideoAltClock)) {
        for (int step = 0; step < 8; ++step) {
            VideoClocks[1] += 0.1f;
            UpdateVideoTextures();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    StopAllVideoTextures();
    CloseVideoIndex();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 3) {
    case 0: {
        DxvHeader h;
        if (ReadDxvHeader(body, n, &h) && (h.frameCount == 0 || h.fps < 2 || h.frameSize < DxvFrameBytes(h.format, h.width, h.height)))
            std::abort();
        break;
    }
    case 1:
        FuzzWriteFile(FuzzScratchFolder() + "/fuzz.dxv", body, n);
        std::remove((FuzzScratchFolder() + "/dxv.dat").c_str());
        Play("fuzz");
        break;
    default:
        FuzzWriteFile(FuzzScratchFolder() + "/dxv.dat", body, n);
        Play("indexed");
        break;
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    DxvVideoDesc d;
    d.width = 16;
    d.height = 12;
    d.frames = 6;
    d.fps = 4;
    const std::vector<uint8_t> video = BuildDxvVideo(d, DxvPatternColour, nullptr);
    seeds.Add("header", {0}, video);
    seeds.Add("video", {1}, video);
    d.format = 5;
    d.width = 18;
    seeds.Add("dxt5", {1}, BuildDxvVideo(d, DxvPatternColour, nullptr));
    seeds.Add("index", {2}, BuildDxvIndex({{"indexed", video}, {"other", video}}));
}
