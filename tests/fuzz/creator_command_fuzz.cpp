// The creator client's command lines, as the console command and the editor link hand them in.
#include <string>

#include "models/creator/creator_client.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    CreatorRequest r;
    std::string error;
    if (ParseCreatorLine(text.c_str(), r, error)) {
        // What the parser lets through is safe to format into a file name and within the kit's ranges.
        if (r.kind == CreatorRequestKind::Preset && !IsSafeCreatorPresetName(r.presetName)) std::abort();
        if (r.kind == CreatorRequestKind::Set && (r.value < r.choice->low || r.value > r.choice->high)) std::abort();
        if (r.kind == CreatorRequestKind::Slider && !(r.sliderValue >= 0.0f && r.sliderValue <= 1.0f)) std::abort();
        if (r.kind == CreatorRequestKind::Post && (r.codeCount < 1 || r.codeCount > kCreatorPostMax)) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("new", "new 10 -20 30");
    seeds.AddText("set", "set shirtcolour 0xFF8000");
    seeds.AddText("slider", "slider fat 0.75");
    seeds.AddText("post", "post 2 7 8 1");
    seeds.AddText("preset", "preset guard_v2 guard-hair");
    seeds.AddText("bad_preset", "preset ..\\guard");
}
