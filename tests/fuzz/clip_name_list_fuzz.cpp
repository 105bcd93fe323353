// The cut-scene clip name lists: any bytes make a table of at most 256 names, each shorter than 48 characters,
// without a slash, an empty name or a line end, and every name is bytes of the input.
#include <cstdlib>
#include <cstring>
#include <string>

#include "models/characters/cutscene_clips.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ClipNameTable table;
    ParseClipNameList(data, size, table);
    if (table.count < 0 || table.count > kClipNameCapacity) std::abort();
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (int32_t i = 0; i < table.count; ++i) {
        const char* name = table.names[i];
        const size_t n = strnlen(name, kClipNameLength);
        if (n == 0 || n >= size_t(kClipNameLength)) std::abort();
        if (std::strpbrk(name, "/\r\n")) std::abort();
        if (input.find(std::string(name, n)) == std::string::npos) std::abort();
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::string list = "// body clips\n_E1_A1_Marra_BackUp\r\n_GuardWave\n\nanimations/skip_me\n";
    seeds.Add("list", {}, std::vector<uint8_t>(list.begin(), list.end()));
    const std::string longLine(60, 'x');
    seeds.Add("long", {}, std::vector<uint8_t>(longLine.begin(), longLine.end()));
    const uint8_t nul[] = {'_', 'a', 0, '_', 'b'};
    seeds.Add("nul", {}, std::vector<uint8_t>(nul, nul + sizeof nul));
}
