// TrueType fonts baked into a font record and its pages, as "qentara-font bake" does. A baked font keeps its
// promise: at most eight pages of 512 x 256, and a record the game's font reader loads.
#include "render/scene/bitmap_font.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-font/font_baker.h"
#include "tools/qentara-font/true_type_writer.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int pixels = 6 + data[0] % 91;
    const std::vector<uint8_t> ttf(data + 1, data + size);
    BakedFont font;
    std::string error;
    if (!BakeTrueTypeFont(ttf, pixels, font, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (font.pages.empty() || font.pages.size() > 8 || font.pageWidth != 512 || font.pageHeight != 256) std::abort();
    if (!RegisterBitmapFont(font.record.data(), font.record.size(), nullptr, 0)) std::abort();
    ResetBitmapFonts();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::vector<uint8_t> small = WriteRectangleTrueTypeFont();
    seeds.Add("rectangles_12", {6}, small);
    seeds.Add("rectangles_96", {90}, small);
    seeds.Add("rectangles_cut", {22}, std::vector<uint8_t>(small.begin(), small.begin() + long(small.size() / 2)));
    // The system font the demo bakes, whole and cut short (its tables then point past the end).
    const std::vector<uint8_t> dejavu = FuzzReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!dejavu.empty()) {
        seeds.Add("dejavu_28", {22}, dejavu);
        seeds.Add("dejavu_cut", {22}, std::vector<uint8_t>(dejavu.begin(), dejavu.begin() + 4096));
    }
    seeds.Add("collection_header", {22}, {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16});
}
