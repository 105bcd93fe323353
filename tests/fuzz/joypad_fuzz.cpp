// The "joy:" recording, replayed to its end.
#include <string>

#include "app/input.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzScratchFolder() + "/pads.joy";
    FuzzWriteFile(path, data, size);
    if (OpenJoyFile(path.c_str()) == 1 && JoyFileMode() != 2) std::abort();  // an existing file only replays
    for (int frame = 0; frame < 1000000 && JoyFileMode() == 2; ++frame) StepJoyFile();
    CloseJoyFile();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::string path = FuzzScratchFolder() + "/seed.joy";
    std::remove(path.c_str());
    if (OpenJoyFile(path.c_str()) != 1 || JoyFileMode() != 1) std::abort();
    for (int frame = 0; frame < 4; ++frame) {
        PadStates[0].attached = 1;
        PadStates[0].buttons[frame] = 1;
        PadStates[1].attached = frame & 1;
        StepJoyFile();
    }
    CloseJoyFile();
    seeds.Add("recording", FuzzReadFile(path));
}
