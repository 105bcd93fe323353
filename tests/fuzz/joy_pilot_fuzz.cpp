// The piloted pad's input: any bytes as the pilot's lines give pad frames until the first bad line or the end,
// with a message, and what was recorded replays as many frames.
#include <cstdio>
#include <string>

#include "app/input.h"
#include "app/joy_pilot.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A line the parser takes prints back as itself (one blank between values).
    uint8_t buttons[kJoyButtons], axes[kJoyHalfAxes];
    std::string why;
    const char* text = reinterpret_cast<const char*>(data);
    if (ParseJoyPilotLine(text, size, buttons, axes, why)) {
        std::string again = "pad";
        for (uint8_t b : buttons) again += " " + std::to_string(b);
        for (uint8_t a : axes) again += " " + std::to_string(a);
        std::string why2;
        uint8_t b2[kJoyButtons], a2[kJoyHalfAxes];
        if (!ParseJoyPilotLine(again.data(), again.size(), b2, a2, why2)) std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    const std::string in = FuzzScratchFolder() + "/pilot.txt", out = FuzzScratchFolder() + "/pilot.joy";
    FuzzWriteFile(in, data, size);
    if (OpenJoyPilot(in.c_str(), out.c_str()) != 1 || JoyFileMode() != 2) std::abort();
    uint32_t frames = 0;
    for (; frames <= size + 1 && JoyFileMode() == 2; ++frames) StepJoyFile();
    if (JoyFileMode() != 0) std::abort();
    // The recording holds the frames taken (the last step ended the pilot); its replay ends after as many.
    if (OpenJoyFile(out.c_str()) != 1) std::abort();
    uint32_t replayed = 0;
    for (; replayed <= frames && JoyFileMode() == 2; ++replayed) StepJoyFile();
    if (JoyFileMode() != 0 || replayed != frames) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("frames", "pad 0 0 0 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                            "pad 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 255 255 0 0 0 0 128 0 0 255 0 0 0\r\n");
    seeds.AddText("bad", "pad 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\npad 1 2 256\n");
    seeds.AddText("short", "pad 1 2 3");
}
