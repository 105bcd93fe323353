#pragma once
// The texture forms of the project's converter: the sources it reads (an uncompressed true-colour TGA, the paletted
// ".p32" container) and the PC texture form it writes (a 32-bit TGA, top row first), as a packfile's texture
// entry holds it.
#include <cstdint>
#include <vector>

// Pixels 0xAARRGGBB, top row first.
struct ConvertImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// False for bytes of another form, damaged or cut short (out is then unspecified).
bool ReadTga(const std::vector<uint8_t>& bytes, ConvertImage& out);
bool ReadP32(const std::vector<uint8_t>& bytes, ConvertImage& out);
std::vector<uint8_t> WriteTga32(const ConvertImage& image);
