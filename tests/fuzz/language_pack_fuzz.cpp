// Feeds arbitrary bytes as a movie pack {kind, N, movie, M, bitmap records} to the front end's movie holder: the
// first byte picks the holder's output (the screen or a target of its own), the rest is the pack, parsed as
// FlashMovie::Load parses a pack read from a file. A pack that loads runs a few updates with queued commands and
// calls, and a display; a damaged one must fail with its message, never read past its end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "frontend/flash/flash_movie.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-movie/movie_builder.h"
#include "vantalib/movie/sprite_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool ownTarget = data[0] & 1;
    FlashMovie movie;
    if (!movie.CreateRenderer(ownTarget, 640, 480)) return 0;
    movie.PackData().assign(data + 1, data + size);
    if (movie.Load() && movie.HasRoot()) {
        movie.QueueGotoFrame(2.0f);
        movie.QueueAdvance(0.05f);
        ScriptValueBlock args;
        args.Clear();
        args.AddString("fuzz");
        movie.CallFunction(nullptr, "sib", nullptr, "f", &args, nullptr);
        for (int i = 0; i < 4; ++i) {
            movie.SetMouse(0.1f * float(i), 0.2f, i & 1);
            movie.Update(1.0f);
        }
        movie.Display();
    }
    movie.Unload();
    vantalib::ProcessActionQueue();
    return 0;
}

namespace {

std::vector<uint8_t> Pack(int32_t kind, const std::vector<uint8_t>& swf, const std::vector<std::vector<uint8_t>>& bitmaps) {
    ByteWriter w;
    w.U32(uint32_t(kind));
    w.U32(uint32_t(swf.size()));
    w.Bytes(swf.data(), swf.size());
    w.U32(uint32_t(bitmaps.size()));
    uint32_t id = 0x4D415031u;
    for (const std::vector<uint8_t>& b : bitmaps) {
        if (kind == 2) w.U32(id++);
        w.U32(uint32_t(b.size()));
        w.Bytes(b.data(), b.size());
    }
    return std::move(w.Bytes());
}

}  // namespace

// The front end's own movies as the data build packs them, and a kind-2 pack with id records.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    for (const char* name : {"hud_fullscreen", "mainmenu", "MessageBox"}) {
        const std::vector<uint8_t> text = FuzzReadFile(std::string(QENTARA_SOURCE_DIR "/data/flash/") + name + ".txt");
        qentara_movie::MovieBuild build;
        std::string error;
        if (!qentara_movie::CompileMovie(FuzzText(text.data(), text.size()), QENTARA_SOURCE_DIR "/data/flash", build,
                                         error)) {
            std::fprintf(stderr, "%s: %s\n", name, error.c_str());
            std::abort();
        }
        std::vector<uint8_t> pack = Pack(1, build.movie, build.images);
        seeds.Add(name, {0}, pack);
        if (std::string(name) == "hud_fullscreen") {
            std::vector<uint8_t> shared = Pack(2, build.movie, {{1, 2, 3, 4}, {5, 6}});
            seeds.Add("hud_fullscreen-kind2", {1}, shared);
        }
    }
}
