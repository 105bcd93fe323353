// The converter library's texture sources: a TGA (selector bit 0 clear) or a paletted ".p32" container (set) from
// the input. What a reader takes becomes the PC form, which the TGA reader must read back as the same pixels.
// Input: byte 0 the selector, the rest the file.
#include <cstdlib>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-convert/texture_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<uint8_t> file(data + 1, data + size);
    ConvertImage image;
    const bool read = (data[0] & 1) ? ReadP32(file, image) : ReadTga(file, image);
    if (!read) return 0;
    if (image.pixels.size() != size_t(image.width) * size_t(image.height)) std::abort();
    ConvertImage back;
    if (!ReadTga(WriteTga32(image), back) || back.width != image.width || back.height != image.height ||
        back.pixels != image.pixels)
        std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    ConvertImage image;
    image.width = 3, image.height = 2;
    image.pixels = {0xFF102030u, 0x80405060u, 0x00708090u, 0xFFFFFFFFu, 0xFF000000u, 0x7F7F7F7Fu};
    seeds.Add("tga32", {0}, WriteTga32(image));
    // A 24-bit TGA with its bottom row first and an id field.
    std::vector<uint8_t> tga24 = {2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 'i', 'd', 1, 2, 3, 4, 5, 6};
    seeds.Add("tga24_bottom_first", {0}, tga24);
    // A 2 x 2 container: palette entries 0 and 1, a checker of them.
    std::vector<uint8_t> p32(1042 + 4, 0);
    p32[4] = 2, p32[6] = 2;
    const uint8_t entries[2][4] = {{0x8B, 0x5A, 0x2B, 0xFF}, {0x5C, 0x3A, 0x1C, 0x80}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) p32[size_t(18 + 4 * i + k)] = entries[i][k];
    p32[1042] = 0, p32[1043] = 1, p32[1044] = 1, p32[1045] = 0;
    seeds.Add("p32_checker", {1}, p32);
}
