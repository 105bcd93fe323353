// The label display-type file: pairs of quoted strings; every entry is then looked up.
#include "tests/fuzz/fuzz_support.h"
#include "world/labels.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int count = ParseLabelDisplayTypes(reinterpret_cast<const char*>(data), size);
    for (int i = 0; i < count; ++i) {
        const LabelDisplayType* t = GetLabelDisplayType(i << 24);
        if (t && (std::strlen(t->key) >= sizeof t->key || std::strlen(t->display) >= sizeof t->display)) __builtin_trap();
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("types.txt", "\"door\", \"Door label\"\n\"screen\" \"Screen\"\n\"odd");
}
