// The creator's layer and head composition on outside JPEG bytes. The first byte picks the layer side (1 << (b % 6))
// and the way: 0 colour alone, 1 tinted, 2 with the same bytes as mask, 3 the two-colour blend, 4 the head with the
// same bytes as its beard.
#include <vector>

#include "models/creator/creator_textures.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/models/images/jpeg_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t side = 1 << (data[0] % 6);
    const int way = (data[0] / 6) % 5;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    std::vector<uint8_t> buffer;
    int32_t levels = 0;
    if (way == 4) {
        levels = ComposeHeadPixels(bytes, &bytes, &bytes, side, buffer);
    } else {
        CreatorLayerImage image;
        image.colour = &bytes;
        image.mask = way >= 2 ? &bytes : nullptr;
        image.tint = way == 1 || way == 2;
        image.twoColour = way == 3;
        image.colour1 = 0x8040C0;
        levels = ComposeLayerPixels(image, side, buffer);
    }
    if (levels != 0 && (levels != CreatorMipLevels(side) || buffer.size() != CreatorLayerBufferBytes(side))) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const JpegCorpusCase cases[] = {{"colour16", 16, 16, 3, 1, 1, 80, false, false, 0},
                                    {"grey16", 16, 16, 1, 1, 1, 80, false, false, 0},
                                    {"colour32", 32, 32, 3, 2, 2, 80, true, false, 0}};
    // Selector: side 16 (4) or 32 (5), with each way.
    for (const JpegCorpusCase& c : cases)
        for (int way = 0; way < 5; ++way)
            seeds.Add(std::string(c.name) + "_" + std::to_string(way), {uint8_t((c.width == 32 ? 5 : 4) + 6 * way)},
                      EncodeCorpusJpeg(c));
}
