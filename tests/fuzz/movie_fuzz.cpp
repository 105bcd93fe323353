// Feeds arbitrary bytes to the movie reader and plays what loads: the first byte picks the frames
// a goto visits, the rest is the compiled movie. A loaded movie advances a few frames with the
// mouse moving, goes to frames both ways and is drawn through a renderer that draws nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vantalib/host/movie_host.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/movie/stream.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-movie/movie_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantalib;
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    CNullRenderer renderer;
    SetCurrentRenderer(&renderer);
    CRAMStream stream(data + 1, uint32_t(size - 1));
    if (CMovieDefinitionImpl* definition = CreateMovieDefinition(stream)) {
        CMovieRoot* root = definition->CreateInstance();
        root->SetViewport(0, 0, 640, 480);
        for (int i = 0; i < 6; ++i) {
            root->NotifyMouseState(i * 7, i * 5, i & 1);
            root->Advance(1.0f / 30.0f);
            root->Display();
        }
        const int32_t frames = definition->GetFrameCount();
        if (frames > 0) {
            root->GotoFrame(pick % frames, false);
            root->GotoFrame(0, false);
            root->GotoFrame(frames - 1, false);
            root->GotoFrame(pick % frames, false);
        }
        root->Display();
        root->DropRef();
        definition->DropRef();
    }
    ProcessActionQueue();
    SetCurrentRenderer(nullptr);
    return 0;
}

namespace {

// Statements of the description the demo movie does not use.
constexpr const char* kOtherRecords = R"(movie 320 240 rate 24 version 8 frames 3
background 10 20 30 255
protect secret
limits 64 10
font 3 Sans flags 4 layout 800 200 40
sprite 4
  show
end
sprite 5 frames 2
  place 4 depth 1 name label matrix 1.5 0.2 10 -0.2 1.5 20
  show
  replace 4 depth 1 cxform 0.5 10 1 0 1 0 1 -20
  show
end
initaction 5 96 04 00 00 68 69 00 17 00
place 5 depth 2 name clip at 10 10 scale 2 2 alpha 0.5 ratio 3 clip 4
  on load,enterFrame key 13 96 03 00 00 61 00 1c 00
tabindex 2 1
label start
action 96 07 00 07 01 00 00 00 00 00 00
show
move depth 2 at 20 30
remove 5 depth 2
show
label late frame 2
import lib.mv 7 shared
export 5 clip
show
raw 2 01 00
)";

}  // namespace

// The demo movie of the data folder and a movie of the records it leaves out, each with two goto picks.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::vector<uint8_t> text = FuzzReadFile(QENTARA_SOURCE_DIR "/data/flash/hud_demo.txt");
    std::vector<uint8_t> demo, other;
    std::string error;
    if (!qentara_movie::CompileMovieDescription(FuzzText(text.data(), text.size()), demo, error) ||
        !qentara_movie::CompileMovieDescription(kOtherRecords, other, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    seeds.Add("hud_demo", {3}, demo);
    seeds.Add("hud_demo-1", {1}, demo);
    seeds.Add("records", {0}, other);
    seeds.Add("records-2", {2}, other);
}
