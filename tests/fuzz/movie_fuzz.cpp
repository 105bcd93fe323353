// Feeds arbitrary bytes to the movie reader and plays what loads: the first byte picks the frames
// a goto visits, the rest is the compiled movie. A loaded movie advances a few frames with the
// mouse moving, goes to frames both ways and is drawn through a renderer that draws nothing.
// Then the round trip: a movie description made from the same bytes (stage, rate, version, background, fonts,
// labelled frames, an exported sprite), every value inside its field's range, is compiled by the movie builder, and
// the reader reads the compiled movie back to the same values. (The builder also writes values outside the ranges
// and raw records on purpose: the player's tests make their damaged movies with it.)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vantalib/characters/font.h"
#include "vantalib/host/movie_host.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/movie/stream.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-movie/movie_builder.h"

namespace {

// A name of letters from the input, after a prefix that keeps it apart from the others.
std::string Name(FuzzCursor& in, const std::string& prefix) {
    std::string name = prefix;
    for (int n = in.Byte() % 8; n > 0; --n) name += char('a' + in.Byte() % 26);
    return name;
}

void CheckRoundTrip(const uint8_t* data, size_t size) {
    using namespace vantalib;
    FuzzCursor in(data, size);
    const int width = 1 + 4 * in.Byte(), height = 1 + 4 * in.Byte();
    const float rate = float(in.Byte()) + 0.25f * float(in.Byte() % 4);
    const int version = in.Byte();
    std::string text = "movie " + std::to_string(width) + " " + std::to_string(height) + " rate " +
                       std::to_string(rate) + " version " + std::to_string(version) + "\n";
    text += "background " + std::to_string(in.Byte()) + " " + std::to_string(in.Byte()) + " " +
            std::to_string(in.Byte()) + "\n";
    std::vector<std::pair<int, std::string>> fonts;
    for (int k = in.Byte() % 3; k > 0; --k) {
        fonts.emplace_back(100 + int(fonts.size()), Name(in, "font" + std::to_string(fonts.size())));
        text += "font " + std::to_string(fonts.back().first) + " " + fonts.back().second + "\n";
    }
    const int spriteFrames = in.Byte() % 3;
    const std::string clip = Name(in, "clip");
    text += "sprite 50\n";
    for (int f = 0; f < spriteFrames; ++f) text += "show\n";
    text += "end\nexport 50 " + clip + "\n";
    std::vector<std::pair<std::string, int>> labels;
    const int frames = 1 + in.Byte() % 4;
    for (int f = 0; f < frames; ++f) {
        if (in.Byte() & 1) {
            labels.emplace_back(Name(in, "label" + std::to_string(f)), f);
            text += "label " + labels.back().first + "\n";
        }
        text += "show\n";
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!qentara_movie::CompileMovieDescription(text, bytes, error)) {
        std::fprintf(stderr, "%s\n%s\n", text.c_str(), error.c_str());
        std::abort();
    }
    CRAMStream stream(bytes.data(), uint32_t(bytes.size()));
    CMovieDefinitionImpl* definition = CreateMovieDefinition(stream);
    if (!definition) std::abort();
    if (definition->GetWidth() != float(width) || definition->GetHeight() != float(height) ||
        definition->GetFrameRate() != rate || definition->GetVersion() != version ||
        definition->GetFrameCount() != frames)
        std::abort();
    for (const auto& [id, name] : fonts) {
        const auto* font = static_cast<const CDefineFont*>(definition->GetFont(id));
        if (!font || font->name.Compare(name.c_str()) != 0) std::abort();
    }
    for (const auto& [name, frame] : labels)
        if (definition->FindFrameLabel(CPooledString(name.c_str())) != frame) std::abort();
    CCHARACTERDEF* sprite = definition->GetCharacter(50);
    if (!sprite || definition->FindExport(CPooledString(clip.c_str())) != sprite) std::abort();
    definition->DropRef();
}

}  // namespace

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
    CheckRoundTrip(data + 1, size - 1);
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
    const std::vector<uint8_t> text = FuzzReadFile(QENTARA_SOURCE_DIR "/data/flash/hud_fullscreen.txt");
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
