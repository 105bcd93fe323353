// INI text ("vlx.ini"), then a look-up of a few keys at a registered quality level.
#include <string>

#include "app/core/ini_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool levels = RegisterIniSectionLevel("dedevirud.dpshadowmaps", 3) == 1;
    (void)levels;
    LoadIniText(FuzzText(data, size).c_str());
    GetIniSetting("dedevirud.config", "framelimit", 0);
    GetIniSetting("dedevirud.config", "thermalprotect", 1);
    GetIniSetting("dedevirud.dpshadowmaps", "size", 512);
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("vlx.ini", "; engine settings\n[dedevirud.config]\nframelimit = 60\nthermalprotect = 0x1\n"
                             "[dedevirud.dpshadowmaps.high]\nsize = 2048 ; texels\n# comment\n");
}
