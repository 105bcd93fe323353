#include "tools/qentara-font/font_baker.h"

#include <algorithm>
#include <cmath>

#include "app/core/byte_io.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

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
    // What the game's reader refuses is not written: more pages than a record names, kerning lists past 16 bits.
    if (pageCount > kBakedMaxPages) return {};
    for (const BakedGlyph& g : glyphs)
        if (g.kerning.size() > 0xFFFF) return {};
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

namespace {

// One FreeType library and face for a bake, released however the bake ends.
struct FontFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FontFace() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// The glyph's outline at scale (pixels per font unit) drawn into the cell, its origin at the cell's left edge on
// the baseline `ascent` pixels below the top; FreeType clips what falls outside the cell.
void DrawGlyph(FT_Face face, float scale, int ascent, Cell& cell) {
    FT_Outline& outline = face->glyph->outline;
    const FT_Fixed s = FT_Fixed(double(scale) * 64.0 * 65536.0);
    FT_Matrix m = {s, 0, 0, s};
    FT_Outline_Transform(&outline, &m);
    FT_Outline_Translate(&outline, 0, FT_Pos(cell.h - ascent) * 64);
    FT_Bitmap bitmap = {};
    bitmap.rows = unsigned(cell.h);
    bitmap.width = unsigned(cell.w);
    bitmap.pitch = cell.w;
    bitmap.buffer = cell.alpha.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Get_Bitmap(face->glyph->library, &outline, &bitmap);
}

} // namespace

bool BakeTrueTypeFont(const std::vector<uint8_t>& ttf, int pixelHeight, BakedFont& out, std::string& error) {
    FontFace f;
    error = "not a TrueType font";
    if (ttf.empty() || FT_Init_FreeType(&f.library) != 0) return false;
    if (FT_New_Memory_Face(f.library, ttf.data(), FT_Long(ttf.size()), 0, &f.face) != 0) {
        f.face = nullptr;
        return false;
    }
    FT_Face face = f.face;
    if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face)) return false;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        error = "not a TrueType font with a Unicode character map";
        return false;
    }
    // The line is the ascent above and the descent below the baseline, scaled to pixelHeight.
    if (face->ascender <= 0 || face->descender > 0) {
        error = "the font's ascent and descent make no line";
        return false;
    }
    const float scale = float(pixelHeight) / float(face->ascender - face->descender);
    const int ascent = RoundUpEven(int(std::ceil(float(face->ascender) * scale)));
    const int descent = RoundUpEven(int(std::ceil(float(-face->descender) * scale)));
    const int lineHeight = ascent + descent;
    const FT_Int32 load = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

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
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(ch));
        if (!index || FT_Load_Glyph(face, index, load) != 0) continue;
        const double width = std::round(double(face->glyph->metrics.horiAdvance) * scale);
        if (width <= 0) continue;
        if (width > kPageWidth - 2 * kPad) {
            error = "a glyph is wider than a font page: choose a smaller pixel height";
            return false;
        }
        cell.w = RoundUpEven(int(width));
        cell.h = lineHeight;
        cell.alpha.assign(size_t(cell.w * cell.h), 0);
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) DrawGlyph(face, scale, ascent, cell);
        if (!FT_HAS_KERNING(face)) continue;
        for (int next = kFirstChar; next < 127; ++next) {
            FT_Vector kern = {0, 0};
            const FT_UInt nextIndex = FT_Get_Char_Index(face, FT_ULong(next));
            if (!nextIndex || FT_Get_Kerning(face, index, nextIndex, FT_KERNING_UNSCALED, &kern) != 0) continue;
            const long units = std::lround(float(kern.x) * scale * 0.5f);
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
    out.spaceAdvance = 0;
    if (const FT_UInt space = FT_Get_Char_Index(face, 32); space && FT_Load_Glyph(face, space, load) == 0)
        out.spaceAdvance = int16_t(RoundUpEven(int(std::round(double(face->glyph->metrics.horiAdvance) * scale))) / 2);
    out.record = WriteFontRecord(uint16_t(pages.size()), uint16_t(lineHeight / 2), glyphs);
    out.glyphs = glyphs;
    out.pages.clear();
    for (const auto& p : pages) out.pages.push_back(WriteAlphaTga(kPageWidth, kPageHeight, p));
    out.pageWidth = kPageWidth;
    out.pageHeight = kPageHeight;
    error.clear();
    return true;
}
