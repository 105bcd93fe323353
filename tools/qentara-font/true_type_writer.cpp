#include "tools/qentara-font/true_type_writer.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

constexpr int kFirst = 33, kLast = 126;
constexpr int kGlyphs = 1 + kLast - kFirst + 1;  // .notdef and one per character

// TrueType is big-endian.
struct BigEndian {
    std::vector<uint8_t> bytes;
    void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v);
    }
    void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
};

// The largest power of two not above n, and its exponent: the binary-search fields of sorted tables.
std::pair<uint32_t, uint32_t> SearchPower(uint32_t n) {
    uint32_t power = 1, exponent = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++exponent;
    }
    return {power, exponent};
}

int GlyphWidth(int glyph) { return 300 + (glyph * 37) % 400; }

}  // namespace

std::vector<uint8_t> WriteRectangleTrueTypeFont() {
    // Each glyph: one contour of four on-curve points, a rectangle from the baseline to 700 units.
    BigEndian glyf, loca, hmtx;
    for (int g = 0; g < kGlyphs; ++g) {
        loca.U16(uint32_t(glyf.bytes.size() / 2));
        const int w = GlyphWidth(g);
        hmtx.U16(uint32_t(w + 100));
        hmtx.U16(50);
        if (g == 0) continue;
        glyf.U16(1);  // contours
        glyf.U16(50);
        glyf.U16(0);
        glyf.U16(uint32_t(50 + w));
        glyf.U16(700);
        glyf.U16(3);  // the contour's last point
        glyf.U16(0);  // no instructions
        for (int p = 0; p < 4; ++p) glyf.U8(0x01);  // on curve, 16-bit deltas
        // (50, 0), (50 + w, 0), (50 + w, 700), (50, 700) as deltas.
        for (int dx : {50, w, 0, -w}) glyf.U16(uint32_t(dx) & 0xFFFF);
        for (int dy : {0, 0, 700, 0}) glyf.U16(uint32_t(dy) & 0xFFFF);
    }
    loca.U16(uint32_t(glyf.bytes.size() / 2));

    BigEndian head;
    head.U32(0x00010000);
    head.U32(0x00010000);
    head.U32(0);           // checksum adjustment
    head.U32(0x5F0F3CF5);  // magic
    head.U16(0x000B);      // flags: baseline at 0, left side bearing at 0, integer scaling
    head.U16(1000);        // units per em
    head.Zeros(16);        // created, modified
    head.U16(50);
    head.U16(0);
    head.U16(750);
    head.U16(700);
    head.U16(0);  // mac style
    head.U16(8);  // lowest readable size
    head.U16(2);  // direction hint
    head.U16(0);  // short loca offsets
    head.U16(0);

    BigEndian hhea;
    hhea.U32(0x00010000);
    hhea.U16(800);
    hhea.U16(uint32_t(-200) & 0xFFFF);
    hhea.U16(0);
    hhea.U16(800);  // largest advance
    hhea.U16(50);
    hhea.U16(50);
    hhea.U16(750);
    hhea.U16(1);
    hhea.U16(0);
    hhea.Zeros(2 + 8);
    hhea.U16(0);
    hhea.U16(kGlyphs);

    BigEndian maxp;
    maxp.U32(0x00010000);
    maxp.U16(kGlyphs);
    maxp.U16(4);  // points
    maxp.U16(1);  // contours
    maxp.U16(0);
    maxp.U16(0);
    maxp.U16(2);  // zones
    maxp.Zeros(2 * 8);

    // A format 4 map: one segment for 33..126 by delta, and the closing 0xFFFF segment.
    BigEndian cmap;
    cmap.U16(0);
    cmap.U16(1);
    cmap.U16(3);
    cmap.U16(1);
    cmap.U32(12);
    const uint32_t segments = 2;
    const auto [range, selector] = SearchPower(segments);
    cmap.U16(4);
    cmap.U16(16 + 8 * segments);
    cmap.U16(0);
    cmap.U16(segments * 2);
    cmap.U16(range * 2);
    cmap.U16(selector);
    cmap.U16(segments * 2 - range * 2);
    cmap.U16(kLast);
    cmap.U16(0xFFFF);
    cmap.U16(0);
    cmap.U16(kFirst);
    cmap.U16(0xFFFF);
    cmap.U16(uint32_t(1 - kFirst) & 0xFFFF);
    cmap.U16(1);
    cmap.U16(0);
    cmap.U16(0);

    // A format 0 kerning subtable with its one pair.
    BigEndian kern;
    kern.U16(0);
    kern.U16(1);
    kern.U16(0);
    kern.U16(14 + 6);
    kern.U16(0x0001);  // horizontal, format 0
    kern.U16(1);
    kern.U16(6);
    kern.U16(0);
    kern.U16(0);
    kern.U16(1 + 'A' - kFirst);
    kern.U16(1 + 'V' - kFirst);
    kern.U16(uint32_t(-80) & 0xFFFF);

    BigEndian post;
    post.U32(0x00030000);
    post.Zeros(28);

    // The tables in tag order, each at a four-byte boundary.
    const std::vector<std::pair<std::string, const BigEndian*>> tables = {
        {"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx},
        {"kern", &kern}, {"loca", &loca}, {"maxp", &maxp}, {"post", &post}};
    BigEndian out;
    const uint32_t count = uint32_t(tables.size());
    const auto [power, exponent] = SearchPower(count);
    out.U32(0x00010000);
    out.U16(count);
    out.U16(power * 16);
    out.U16(exponent);
    out.U16(count * 16 - power * 16);
    uint32_t offset = 12 + 16 * count;
    for (const auto& [tag, table] : tables) {
        for (char c : tag) out.U8(uint8_t(c));
        uint32_t sum = 0;
        std::vector<uint8_t> padded = table->bytes;
        padded.resize((padded.size() + 3) & ~size_t(3), 0);
        for (size_t i = 0; i < padded.size(); i += 4)
            sum += uint32_t(padded[i]) << 24 | uint32_t(padded[i + 1]) << 16 | uint32_t(padded[i + 2]) << 8 | padded[i + 3];
        out.U32(sum);
        out.U32(offset);
        out.U32(uint32_t(table->bytes.size()));
        offset += uint32_t(padded.size());
    }
    for (const auto& entry : tables) {
        out.bytes.insert(out.bytes.end(), entry.second->bytes.begin(), entry.second->bytes.end());
        out.bytes.resize((out.bytes.size() + 3) & ~size_t(3), 0);
    }
    return out.bytes;
}
