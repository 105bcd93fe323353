// Geometry sources: the first byte selects 0 the ".ght" reader, then packing and the cache writer and reader;
// 1 the BMP to TGA conversion of a file with the bytes.
#include <string>
#include <vector>

#include "models/geometry/geometry_source.h"
#include "models/geometry/ght_cache.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0] % 2;
    ++data;
    --size;
    if (selector == 0) {
        GeometrySource g;
        if (ReadGeometryBytes(g, data, size)) {
            PackedGeometry packed;
            PackGeometrySource(g, packed);
            const std::vector<uint8_t> bytes = WriteGhtCache(packed);
            PackedGeometry back;
            // Every source packs to a cache the reader takes, whatever its material count, and it reads back to the
            // same values.
            if (!ReadGhtCache(bytes.data(), bytes.size(), back) || WriteGhtCache(back) != bytes) std::abort();
            for (uint32_t v = 0; v < g.vertexCount; ++v) {
                float u, w;
                GetSourceVertexUV(g, v, 1, 0, u, w);
            }
        }
    } else {
        const std::string bmp = FuzzScratchFolder() + "/in.bmp";
        FuzzWriteFile(bmp, data, size);
        ConvertBmpToTga(bmp.c_str(), (FuzzScratchFolder() + "/out.tga").c_str());
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    for (uint16_t version : {5, 6, 8, 9, 11}) {
        seeds.Add("ght-v" + std::to_string(version), {0}, WriteGeometrySource(MakeBoxGeometrySource(version, 6, 2, 1.0f)));
    }
    // Material counts a cache cannot hold one part each for: none (so no faces) and more than 31.
    GeometrySource bare = MakeBoxGeometrySource(9, 6, 1, 1.0f);
    bare.materials.clear();
    bare.faces.clear();
    bare.materialCount = bare.faceCount = 0;
    seeds.Add("ght-no-materials", {0}, WriteGeometrySource(bare));
    seeds.Add("ght-32-materials", {0}, WriteGeometrySource(MakeBoxGeometrySource(9, 6, 32, 1.0f)));
    GeometrySource skinned = MakeBoxGeometrySource(9, 6, 1, 1.0f);
    skinned.bones.resize(1);
    skinned.influences.resize(8);
    seeds.Add("ght-skin", {0}, WriteGeometrySource(skinned));
    std::vector<uint8_t> bmp(54 + 24, 7);
    bmp.assign(54, 0);
    bmp[0] = 'B'; bmp[1] = 'M'; bmp[10] = 54; bmp[18] = 3; bmp[22] = 2; bmp[26] = 1; bmp[28] = 24;
    bmp.resize(54 + 24, 9);
    seeds.Add("bmp", {1}, bmp);
}
