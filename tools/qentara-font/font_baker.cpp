#include "tools/qentara-font/font_baker.h"

#include <algorithm>
#include <cmath>

#include "app/core/byte_io.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace {

constexpr int kPageWidth = 512, kPageHeight = 256;
constexpr int kPad = 1;
constexpr int kFirstChar = 33;

int RoundUpEven(int v) { return (v + 1) & ~1; }

struct Cell {
    int w = 0, h = 0;  // pixels
    std::vector<uint8_t> alpha;
};

} // namespace

std::vector<uint8_t> WriteFontRecord(uint16_t pageCount, uint16_t nominalHeight, const std::vector<BakedGlyph>& glyphs) {
    ByteWriter w;
    w.U16(0xFFFF);
    w.U16(pageCount);
    w.U16(nominalHeight);
    for (int i = 0; i < kBakedGlyphCount; ++i) {
        const BakedGlyph g = i < int(glyphs.size()) ? glyphs[size_t(i)] : BakedGlyph{};
        w.F32(g.u);
        w.F32(g.v);
        w.F32(g.width);
        w.F32(g.height);
        w.U16(uint16_t(g.advance));
        w.U16(uint16_t(g.glyphHeight));
        w.U16(uint16_t(g.ascent));
        w.U16(g.page);
        w.U16(uint16_t(g.kerning.size()));
        for (const auto& k : g.kerning) {
            w.U8(k.first);
            w.U8(uint8_t(k.second));
        }
    }
    return w.Bytes();
}

std::vector<uint8_t> WriteAlphaTga(int width, int height, const std::vector<uint8_t>& alpha) {
    ByteWriter w;
    w.U8(0);   // no image id
    w.U8(0);   // no colour map
    w.U8(2);   // uncompressed true colour
    for (int i = 0; i < 5; ++i) w.U8(0);
    w.U16(0);
    w.U16(0);
    w.U16(uint16_t(width));
    w.U16(uint16_t(height));
    w.U8(32);
    w.U8(0x28);  // 8 alpha bits, rows top to bottom
    for (int i = 0; i < width * height; ++i) {
        w.U8(255);
        w.U8(255);
        w.U8(255);
        w.U8(alpha[size_t(i)]);
    }
    return w.Bytes();
}

bool BakeTrueTypeFont(const std::vector<uint8_t>& ttf, int pixelHeight, BakedFont& out, std::string& error) {
    stbtt_fontinfo font;
    if (ttf.empty() || !stbtt_InitFont(&font, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        error = "not a TrueType font";
        return false;
    }
    const float scale = stbtt_ScaleForPixelHeight(&font, float(pixelHeight));
    int ascentPx = 0, descentPx = 0, gap = 0;
    stbtt_GetFontVMetrics(&font, &ascentPx, &descentPx, &gap);
    const int ascent = RoundUpEven(int(std::ceil(float(ascentPx) * scale)));
    const int descent = RoundUpEven(int(std::ceil(float(-descentPx) * scale)));
    const int lineHeight = ascent + descent;

    std::vector<Cell> cells(kBakedGlyphCount);
    std::vector<BakedGlyph> glyphs(kBakedGlyphCount);
    for (int i = 0; i < kBakedGlyphCount; ++i) {
        const int ch = kFirstChar + i;
        Cell& cell = cells[size_t(i)];
        if (ch == 0x80) {
            // The button shape: a filled rounded square the height of a capital.
            const int side = RoundUpEven(int(float(ascent) * 0.9f));
            cell.w = side + 2;
            cell.h = lineHeight;
            cell.alpha.assign(size_t(cell.w * cell.h), 0);
            const int top = ascent - side, r = side / 5;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const int dx = std::max({r - x, x - (side - 1 - r), 0}), dy = std::max({r - y, y - (side - 1 - r), 0});
                    if (dx * dx + dy * dy <= r * r) cell.alpha[size_t((top + y) * cell.w + x + 1)] = 255;
                }
            continue;
        }
        if (ch >= 0x81 && ch < 0xA0) continue;  // no glyph: nothing drawn, no advance
        const int index = stbtt_FindGlyphIndex(&font, ch);
        if (!index) continue;
        int advance = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&font, index, &advance, &lsb);
        cell.w = RoundUpEven(int(std::lround(float(advance) * scale)));
        cell.h = lineHeight;
        cell.alpha.assign(size_t(cell.w * cell.h), 0);
        int x0, y0, x1, y1;
        stbtt_GetGlyphBitmapBox(&font, index, scale, scale, &x0, &y0, &x1, &y1);
        const int bw = x1 - x0, bh = y1 - y0;
        if (bw > 0 && bh > 0) {
            std::vector<uint8_t> bitmap(size_t(bw * bh));
            stbtt_MakeGlyphBitmap(&font, bitmap.data(), bw, bh, bw, scale, scale, index);
            for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x) {
                    const int cx = x + x0, cy = y + y0 + ascent;
                    if (cx >= 0 && cx < cell.w && cy >= 0 && cy < cell.h)
                        cell.alpha[size_t(cy * cell.w + cx)] = std::max(cell.alpha[size_t(cy * cell.w + cx)], bitmap[size_t(y * bw + x)]);
                }
        }
        for (int next = kFirstChar; next < 127; ++next) {
            const int kern = stbtt_GetCodepointKernAdvance(&font, ch, next);
            const long units = std::lround(float(kern) * scale * 0.5f);
            if (units) glyphs[size_t(i)].kerning.push_back({uint8_t(next), int8_t(std::clamp(units, -128L, 127L))});
        }
    }

    // Shelf packing onto pages.
    std::vector<std::vector<uint8_t>> pages;
    int px = kPageWidth, py = 0, page = -1;
    for (int i = 0; i < kBakedGlyphCount; ++i) {
        Cell& cell = cells[size_t(i)];
        if (cell.w == 0) continue;
        if (px + cell.w + kPad > kPageWidth) {
            px = kPad;
            py += lineHeight + kPad;
        }
        if (page < 0 || py + cell.h + kPad > kPageHeight) {
            pages.emplace_back(size_t(kPageWidth * kPageHeight), 0);
            ++page;
            px = kPad;
            py = kPad;
        }
        std::vector<uint8_t>& dst = pages.back();
        for (int y = 0; y < cell.h; ++y)
            std::copy_n(cell.alpha.begin() + y * cell.w, cell.w, dst.begin() + (py + y) * kPageWidth + px);
        BakedGlyph& g = glyphs[size_t(i)];
        g.u = float(px) / kPageWidth;
        g.v = float(py) / kPageHeight;
        g.width = float(cell.w) / kPageWidth;
        g.height = float(cell.h) / kPageHeight;
        g.advance = int16_t(cell.w / 2);
        g.glyphHeight = int16_t(cell.h / 2);
        g.ascent = int16_t(ascent / 2);
        g.page = uint16_t(page);
        px += cell.w + kPad;
    }
    if (pages.size() > 8) {
        error = "the glyphs need more than 8 pages: choose a smaller pixel height";
        return false;
    }
    out.record = WriteFontRecord(uint16_t(pages.size()), uint16_t(lineHeight / 2), glyphs);
    out.pages.clear();
    for (const auto& p : pages) out.pages.push_back(WriteAlphaTga(kPageWidth, kPageHeight, p));
    out.pageWidth = kPageWidth;
    out.pageHeight = kPageHeight;
    return true;
}
