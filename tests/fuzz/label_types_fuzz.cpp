// The label display-type file and the sign texts' words: pairs of quoted strings; every entry is then looked up,
// and the label table made from keys of the same bytes gives each key's words or the key.
#include "tests/fuzz/fuzz_support.h"
#include "world/labels.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const int count = ParseLabelDisplayTypes(text, size);
    for (int i = 0; i < count; ++i) {
        const LabelDisplayType* t = GetLabelDisplayType(i << 24);
        if (t && (std::strlen(t->key) >= sizeof t->key || std::strlen(t->display) >= sizeof t->display)) __builtin_trap();
    }
    ParseLabelTexts(text, size);
    // Keys: the bytes cut at each new line, at most 64 of them.
    std::vector<std::string> keys;
    for (size_t at = 0; at < size && keys.size() < 64;) {
        const void* nl = std::memchr(text + at, '\n', size - at);
        const size_t end = nl ? size_t(static_cast<const char*>(nl) - text) : size;
        keys.emplace_back(text + at, end - at);
        at = end + 1;
    }
    if (BuildLabelTable(keys) != int(keys.size())) __builtin_trap();
    for (size_t i = 0; i < keys.size(); ++i) {
        const char* words = FindLabelText(keys[i].c_str());
        if (std::strcmp(GetLabelText(int32_t(0x800000u | uint32_t(i))), words ? words : keys[i].c_str()) != 0)
            __builtin_trap();
    }
    SetLabelTable(nullptr);
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("types.txt", "\"door\", \"Door label\"\n\"screen\" \"Screen\"\n\"odd");
    seeds.AddText("texts.txt", "\"DEMO_SIGN_DECK_A\" \"DECK 3 - PUMP ROOM\"\nDEMO_SIGN_DECK_A\nNO_WORDS\n\"");
}
