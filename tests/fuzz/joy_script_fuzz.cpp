// The joypad script of tools/qentara-joy: any text gives a recording the replay takes, or a message naming a line.
#include <string>
#include <vector>

#include "app/input.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-joy/joy_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!BuildJoyRecording(script, bytes, error)) {
        if (error.rfind("line ", 0) != 0) std::abort();  // every refusal names its line
        return 0;
    }
    // What the tool writes, the game replays to its end.
    const std::string path = FuzzScratchFolder() + "/script.joy";
    FuzzWriteFile(path, bytes.data(), bytes.size());
    if (OpenJoyFile(path.c_str()) != 1 || JoyFileMode() != 2) std::abort();
    for (uint32_t frame = 0; frame <= kJoyScriptMaxFrames && JoyFileMode() == 2; ++frame) StepJoyFile();
    if (JoyFileMode() != 0) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("spans", "# a walk\n0.5 left 0 0.6 right 1 0\n0.1 hold LT tap Right\n\n0.2\n");
    seeds.AddText("bad", "0.5 left 2 0\n");
    const std::vector<uint8_t> demo = FuzzReadFile(std::string(QENTARA_SOURCE_DIR) + "/data/input/demo_walk.txt");
    if (!demo.empty()) seeds.Add("demo_walk", demo);
}
