#pragma once
// Font records (the version-2 form: 223 glyphs for characters 33..255 with kerning entries) and their page
// textures, baked from a TrueType font.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct BakedGlyph {
    float u = 0, v = 0, width = 0, height = 0;  // texture rectangle, 0..1
    int16_t advance = 0, glyphHeight = 0, ascent = 0;  // virtual-screen units at natural size
    uint16_t page = 0;
    std::vector<std::pair<uint8_t, int8_t>> kerning;  // next character, adjustment
};

constexpr int kBakedGlyphCount = 223;
constexpr uint16_t kBakedMaxPages = 16;  // the pages a font record may name

// The record bytes: marker 0xFFFF, page count, nominal height, then the glyphs; empty for more than 16 pages or a
// kerning list of more than 65535 pairs (the reader refuses them).
std::vector<uint8_t> WriteFontRecord(uint16_t pageCount, uint16_t nominalHeight, const std::vector<BakedGlyph>& glyphs);

struct BakedFont {
    std::vector<uint8_t> record;
    std::vector<std::vector<uint8_t>> pages;  // TGA files, 32-bit, white with coverage as alpha
    int pageWidth = 0, pageHeight = 0;
    std::vector<BakedGlyph> glyphs;  // what the record holds: characters 33..255 (width 0: no glyph)
    int16_t spaceAdvance = 0;        // the advance of character 32, virtual units
};

// Rasterises characters 33..255 (Latin-1; 0x80 becomes a filled button shape) at pixelHeight pixels, metrics in
// virtual units of half a pixel each. False with the reason in error when the font cannot be read.
bool BakeTrueTypeFont(const std::vector<uint8_t>& ttf, int pixelHeight, BakedFont& out, std::string& error);

// A 32-bit uncompressed TGA, rows top to bottom, of white pixels with the given alpha.
std::vector<uint8_t> WriteAlphaTga(int width, int height, const std::vector<uint8_t>& alpha);
