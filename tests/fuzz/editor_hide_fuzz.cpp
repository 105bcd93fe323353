// The editor's hide message over the content of the current area: two bit counts and their bit words. The first
// byte sets the apply flag; the rest is the message. The map holds three content items for the bits to name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/core/byte_io.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/streaming/region_item_lists.h"

namespace {

ZWMap* MakeMap() {
    ZWMap* map = new ZWMap;
    map->SelectArea(1);
    Vec4 q = {0, 0, 0, 1}, p = {50, 50, 50, 0};
    for (int i = 0; i < 3; ++i) map->AddContent(q, -1, 0, p, q, 0);
    return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZWMap* map = MakeMap();
    if (size < 1) return 0;
    std::vector<uint8_t> message(data + 1, data + size);
    uint32_t n = uint32_t(message.size());
    uint32_t before[3];
    for (int i = 0; i < 3; ++i) before[i] = map->GetContent(i)->flags;
    int r = ApplyEditorHiddenFlags(*map, data[0] & 1, message.empty() ? nullptr : message.data(), n);
    // A refused message changes nothing.
    if (r == 0)
        for (int i = 0; i < 3; ++i)
            if (map->GetContent(i)->flags != before[i]) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("hide_two", {1}, FuzzWords({3, 0, 0x5}));
    seeds.Add("hide_connected", {1}, FuzzWords({2, 40, 0x1, 0xFFFFFFFF, 0x1}));
    seeds.Add("show_all", {0}, FuzzWords({3, 0, 0x7}));
    seeds.Add("counts_too_large", {1}, FuzzWords({64, 33, 0x1}));
}
