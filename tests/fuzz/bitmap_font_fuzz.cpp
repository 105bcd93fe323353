// The font record reader of scene files. The input is a font record; what loads lays out and measures a text made
// of every byte value and of the input's own tail, through codes, buttons, icons, clipping and rotation.
#include "render/scene/bitmap_font.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-font/font_baker.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t number = LoadBitmapFont(data, size, nullptr, 0);
    if (number) {
        std::string all;
        for (int c = 1; c < 256; ++c) all.push_back(char(c));
        std::string tail(reinterpret_cast<const char*>(data) + (size > 64 ? size - 64 : 0), size > 64 ? 64 : size);
        std::vector<TextQuad> quads;
        for (const std::string* s : {&all, &tail}) {
            TextCommand c;
            c.string = s->c_str();
            c.font = number;
            c.x = 10.0f;
            c.y = 100.0f;
            c.maxWidth = 200.0f;
            c.alignment = 2;
            c.clipX = 50.0f;
            c.clipY = 40.0f;
            c.clipWidth = 300.0f;
            c.clipHeight = 100.0f;
            c.angle = 1.5707964f;
            for (uint32_t flags : {kTextFont, kTextFont | kTextMeasure | kTextAlign | kTextDigitColumns | kTextSmallCaps,
                                   kTextFont | kTextClip | kTextRotate | kTextWhiteIcons}) {
                c.flags = flags;
                LayoutText(c, quads);
                MeasureTextWidth(c);
            }
        }
    }
    ResetBitmapFonts();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    std::vector<BakedGlyph> glyphs(kBakedGlyphCount);
    for (int i = 0; i < kBakedGlyphCount; ++i) {
        glyphs[size_t(i)].advance = int16_t(8 + i % 5);
        glyphs[size_t(i)].glyphHeight = 16;
        glyphs[size_t(i)].ascent = 12;
        glyphs[size_t(i)].page = uint16_t(i % 2);
        if (i % 7 == 0) glyphs[size_t(i)].kerning = {{'A', -2}, {'V', 1}};
    }
    seeds.Add("two_pages", WriteFontRecord(2, 16, glyphs));
    seeds.Add("nine_pages", WriteFontRecord(9, 16, glyphs));
    std::vector<uint8_t> v0 = {1, 0, 18, 0};
    v0.resize(4 + 112 * 24, 0);
    seeds.Add("version0", v0);
    const std::vector<uint8_t> demo = FuzzReadFile(QENTARA_BINARY_DIR "/fonts/debugfont.fnt");
    if (!demo.empty()) seeds.Add("debugfont", demo);
}
