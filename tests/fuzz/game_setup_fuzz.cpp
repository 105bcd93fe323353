// The developer files read as text: "GameSetup.cfg" and the start-up text of "zwStartup.txt".
#include "game/dev_files.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    ParseGameSetupText(text, uint32_t(size));
    ParseStartupText(text, uint32_t(size));
    ResetSetupFlags();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("GameSetup.cfg", FuzzReadFile(std::string(QENTARA_SOURCE_DIR) + "/data/GameSetup.cfg"));
    seeds.AddText("zwStartup.txt", "Map:2\nCam:3f800000 40000000 c0400000 0 0 3f800000 42340000\nDisplay:1 2 3 4 5 6 7\n");
}
