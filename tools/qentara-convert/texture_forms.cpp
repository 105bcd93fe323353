#include "tools/qentara-convert/texture_forms.h"

#include "app/core/byte_io.h"

namespace {
uint16_t LoadLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
}  // namespace

// An uncompressed true-colour TGA of 24 or 32 bits.
bool ReadTga(const std::vector<uint8_t>& b, ConvertImage& out) {
    if (b.size() < 18 || b[1] != 0 || b[2] != 2) return false;
    const int idLength = b[0], bits = b[16];
    const int width = LoadLE16(&b[12]), height = LoadLE16(&b[14]);
    if ((bits != 24 && bits != 32) || width == 0 || height == 0 || LoadLE16(&b[5]) != 0) return false;
    const size_t bpp = size_t(bits / 8), at = 18 + size_t(idLength);
    if (b.size() < at + size_t(width) * size_t(height) * bpp) return false;
    const bool topFirst = (b[17] & 0x20) != 0;
    out.width = width, out.height = height;
    out.pixels.assign(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &b[at + (size_t(y) * size_t(width) + size_t(x)) * bpp];
            const uint32_t a = bpp == 4 ? p[3] : 0xFFu;
            const int row = topFirst ? y : height - 1 - y;
            out.pixels[size_t(row) * size_t(width) + size_t(x)] = a << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    return true;
}

// The paletted ".p32" container: a word, width and height, the 256-entry palette (R, G, B, A) at 18, one index a
// pixel at 1042.
bool ReadP32(const std::vector<uint8_t>& b, ConvertImage& out) {
    if (b.size() < 1042) return false;
    const int width = LoadLE16(&b[4]), height = LoadLE16(&b[6]);
    if (width == 0 || height == 0 || b.size() < 1042 + size_t(width) * size_t(height)) return false;
    out.width = width, out.height = height;
    out.pixels.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const uint8_t* c = &b[18 + 4 * size_t(b[1042 + i])];
        out.pixels[i] = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
    return true;
}

std::vector<uint8_t> WriteTga32(const ConvertImage& image) {
    ByteWriter w;
    w.U8(0);
    w.U8(0);
    w.U8(2);
    w.Zeros(9);
    w.U16(uint16_t(image.width));
    w.U16(uint16_t(image.height));
    w.U8(32);
    w.U8(0x28);  // top row first, 8 alpha bits
    for (uint32_t p : image.pixels) w.U32(p);  // B, G, R, A
    return std::move(w.Bytes());
}

