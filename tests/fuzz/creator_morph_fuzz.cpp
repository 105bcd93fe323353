// Morph-target files of the creator's kit: the records read and applied to a small part. The first byte picks the
// part's vertex count (0 to 255); the rest is the file.
#include <cmath>
#include <vector>

#include "models/creator/morph_targets.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t count = data[0];
    const MorphTarget target = ParseMorphTarget(data + 1, size - 1);
    if (size - 1 >= 16 && target.size() != (size - 1) / 16 + 1) std::abort();
    if (!target.empty() && target.back().index != -1) std::abort();
    std::vector<CreatorWorkVertex> part(count);
    for (CreatorWorkVertex& v : part) v = CreatorWorkVertex{};
    const int moved = ApplyMorphTarget(target, part.data(), part.size(), 0.5f);
    if (moved < 0 || size_t(moved) > target.size()) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    auto record = [](std::vector<uint8_t>& out, uint32_t index, uint32_t x) {
        for (uint32_t w : {index, x, x, x})
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    };
    std::vector<uint8_t> two = {8};
    record(two, 1, 0x3F800000u);
    record(two, 7, 0xBF000000u);
    seeds.Add("two_records", two);
    std::vector<uint8_t> outside = {4};
    record(outside, 4, 0x3F800000u);
    record(outside, 0xFFFFFFF9u, 0x3F800000u);
    seeds.Add("outside_indices", outside);
}
