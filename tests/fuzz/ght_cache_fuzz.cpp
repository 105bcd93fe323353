// The packed geometry cache reader; what it takes is written again and must read back the same.
#include <vector>

#include "models/geometry/geometry_source.h"
#include "models/geometry/ght_cache.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PackedGeometry g;
    if (!ReadGhtCache(data, size, g)) return 0;
    for (const PackedPartRange& r : g.ranges) {
        for (int32_t t = r.first; t < r.first + r.count; ++t) {
            for (uint16_t i : g.triangles[size_t(t)].index) {
                volatile float x = g.vertices.at(i).position[0];
                (void)x;
            }
        }
    }
    const std::vector<uint8_t> again = WriteGhtCache(g);
    PackedGeometry back;
    if (!ReadGhtCache(again.data(), again.size(), back) || WriteGhtCache(back) != again) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    for (uint32_t materials : {1u, 3u}) {
        PackedGeometry g;
        PackGeometrySource(MakeBoxGeometrySource(9, 6, materials, 2.0f), g);
        seeds.Add("box-" + std::to_string(materials), WriteGhtCache(g));
    }
}
