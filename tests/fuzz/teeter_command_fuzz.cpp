// "hkabi.setteeter": the console command's text as the editor link's console channel carries it.
// Whatever the text, the stored tuning stays finite and non-negative.
#include <cmath>
#include <cstdlib>
#include <string>

#include "climb/teeter.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    SetTeeterConsoleCommand(text.c_str(), nullptr);
    const float d = TeeterDifficulty(), s = TeeterStickFactor();
    if (!std::isfinite(d) || d < 0.0f || !std::isfinite(s) || s < 0.0f) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("both", " 0.5 2");
    seeds.AddText("one", " 0.7");
    seeds.AddText("nan", " nan 1");
    seeds.AddText("negative", " -1 2");
    seeds.AddText("empty", "");
    seeds.AddText("long", " 1e39 0x1p-149 " + std::string(200, '9'));
}
