// The font record reader of scene files. The input is a font record; what loads lays out and measures a text made
// of every byte value and of the input's own tail, through codes, buttons, icons, clipping and rotation. Then a
// font made of the input's bytes is written by the font baker's writer and loads back with the same values.
#include "render/scene/bitmap_font.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-font/font_baker.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Page count, nominal height, then each glyph's rectangle, metrics, page and kerning pairs (count byte % 4).
void CheckWrittenFontReadsBack(const uint8_t* data, size_t size) {
    FuzzCursor in(data, size);
    const uint16_t pageCount = uint16_t(in.Byte() % (kBakedMaxPages + 2));
    uint16_t nominalHeight = 0;
    in.Fill(nominalHeight);
    std::vector<BakedGlyph> glyphs(kBakedGlyphCount);
    for (BakedGlyph& g : glyphs) {
        in.Fill(g.u), in.Fill(g.v), in.Fill(g.width), in.Fill(g.height);
        in.Fill(g.advance), in.Fill(g.glyphHeight), in.Fill(g.ascent), in.Fill(g.page);
        for (int k = in.Byte() % 4; k > 0; --k) g.kerning.push_back({in.Byte(), int8_t(in.Byte())});
    }
    const std::vector<uint8_t> record = WriteFontRecord(pageCount, nominalHeight, glyphs);
    if (record.empty()) {
        if (pageCount <= kBakedMaxPages) std::abort();  // refused what the reader takes
        return;
    }
    const int32_t number = RegisterBitmapFont(record.data(), record.size(), nullptr, 0);
    const BitmapFont* font = GetBitmapFont(number);
    if (!font || font->version != 2 || font->pageCount != std::min<int32_t>(pageCount, kFontMaxPages) ||
        font->nominalHeight != nominalHeight || font->glyphCount != kBakedGlyphCount)
        std::abort();
    for (int i = 0; i < kBakedGlyphCount; ++i) {
        const BakedGlyph& w = glyphs[size_t(i)];
        const BitmapFontGlyph& r = font->glyphs[i];
        if (!SameBits(r.u, w.u) || !SameBits(r.v, w.v) || !SameBits(r.width, w.width) || !SameBits(r.height, w.height) ||
            r.advance != w.advance || r.glyphHeight != w.glyphHeight || r.ascent != w.ascent || r.page != w.page ||
            r.kerningCount != w.kerning.size() || r.kerningStart + r.kerningCount > font->kerning.size())
            std::abort();
        for (size_t k = 0; k < w.kerning.size(); ++k) {
            const BitmapFontKerning& kr = font->kerning[r.kerningStart + k];
            if (kr.next != w.kerning[k].first || kr.adjust != w.kerning[k].second) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t number = RegisterBitmapFont(data, size, nullptr, 0);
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
    CheckWrittenFontReadsBack(data, size);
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
