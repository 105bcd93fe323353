#include "vantalib/characters/edit_text.h"

#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/script/as_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vantalib {

namespace {

enum BreakMark : uint8_t { kNoBegin = 1, kNoEnd = 2 };

struct BreakEntry {
    uint16_t code;
    uint8_t marks;
};

// The codes that may not begin and that may not end a line, sorted by code.
constexpr BreakEntry kBreakTable[] = {
    {0x0021, kNoBegin}, {0x0024, kNoEnd}, {0x0025, kNoBegin}, {0x0027, kNoBegin | kNoEnd}, {0x0028, kNoEnd},
    {0x0029, kNoBegin}, {0x002E, kNoBegin}, {0x002F, kNoBegin | kNoEnd}, {0x003A, kNoBegin}, {0x003B, kNoBegin},
    {0x003F, kNoBegin}, {0x005B, kNoEnd}, {0x005C, kNoEnd}, {0x005D, kNoBegin}, {0x007B, kNoEnd}, {0x007D, kNoBegin},
    {0x00A2, kNoBegin}, {0x00A3, kNoEnd}, {0x00A5, kNoEnd}, {0x00A7, kNoEnd}, {0x00A8, kNoBegin}, {0x00A9, kNoBegin},
    {0x00AE, kNoBegin}, {0x00B0, kNoBegin}, {0x00B7, kNoBegin}, {0x02C7, kNoBegin}, {0x02C9, kNoBegin},
    {0x2013, kNoBegin}, {0x2014, kNoBegin}, {0x2015, kNoBegin}, {0x2016, kNoBegin}, {0x2018, kNoEnd},
    {0x2019, kNoBegin}, {0x201C, kNoEnd}, {0x201D, kNoBegin}, {0x2025, kNoBegin}, {0x2026, kNoBegin},
    {0x2027, kNoBegin}, {0x2032, kNoBegin}, {0x2033, kNoBegin}, {0x2035, kNoEnd}, {0x2103, kNoBegin},
    {0x2122, kNoBegin}, {0x2236, kNoBegin}, {0x2574, kNoBegin}, {0x266F, kNoEnd}, {0x3001, kNoBegin},
    {0x3002, kNoBegin}, {0x3003, kNoBegin}, {0x3005, kNoBegin}, {0x3008, kNoEnd}, {0x3009, kNoBegin},
    {0x300A, kNoEnd}, {0x300B, kNoBegin}, {0x300C, kNoEnd}, {0x300D, kNoBegin}, {0x300E, kNoEnd}, {0x300F, kNoBegin},
    {0x3010, kNoEnd}, {0x3011, kNoBegin}, {0x3012, kNoEnd}, {0x3014, kNoEnd}, {0x3015, kNoBegin}, {0x3016, kNoEnd},
    {0x3017, kNoBegin}, {0x301D, kNoEnd}, {0x301E, kNoBegin}, {0x301F, kNoBegin}, {0x3041, kNoBegin},
    {0x3043, kNoBegin}, {0x3045, kNoBegin}, {0x3047, kNoBegin}, {0x3049, kNoBegin}, {0x3063, kNoBegin},
    {0x3083, kNoBegin}, {0x3085, kNoBegin}, {0x3087, kNoBegin}, {0x308E, kNoBegin}, {0x3099, kNoBegin},
    {0x309A, kNoBegin}, {0x309B, kNoBegin}, {0x309C, kNoBegin}, {0x309D, kNoBegin}, {0x309E, kNoBegin},
    {0x30A1, kNoBegin}, {0x30A3, kNoBegin}, {0x30A5, kNoBegin}, {0x30A7, kNoBegin}, {0x30A9, kNoBegin},
    {0x30C3, kNoBegin}, {0x30E3, kNoBegin}, {0x30E5, kNoBegin}, {0x30E7, kNoBegin}, {0x30EE, kNoBegin},
    {0x30F5, kNoBegin}, {0x30F6, kNoBegin}, {0x30FB, kNoBegin}, {0x30FC, kNoBegin}, {0x30FD, kNoBegin},
    {0x30FE, kNoBegin}, {0xFE50, kNoBegin}, {0xFE51, kNoBegin}, {0xFE52, kNoBegin}, {0xFE54, kNoBegin},
    {0xFE55, kNoBegin}, {0xFE56, kNoBegin}, {0xFE57, kNoBegin}, {0xFE59, kNoEnd}, {0xFE5A, kNoBegin},
    {0xFE5B, kNoEnd}, {0xFE5C, kNoBegin}, {0xFE5D, kNoEnd}, {0xFE5E, kNoBegin}, {0xFF01, kNoBegin},
    {0xFF02, kNoBegin}, {0xFF04, kNoEnd}, {0xFF05, kNoBegin}, {0xFF07, kNoBegin}, {0xFF08, kNoEnd},
    {0xFF09, kNoBegin}, {0xFF0C, kNoBegin}, {0xFF0E, kNoBegin}, {0xFF1A, kNoBegin}, {0xFF1B, kNoBegin},
    {0xFF1F, kNoBegin}, {0xFF20, kNoEnd}, {0xFF3B, kNoEnd}, {0xFF3D, kNoBegin}, {0xFF40, kNoBegin}, {0xFF5B, kNoEnd},
    {0xFF5C, kNoBegin}, {0xFF5D, kNoBegin}, {0xFF5E, kNoBegin}, {0xFFE0, kNoBegin | kNoEnd}, {0xFFE1, kNoEnd},
    {0xFFE5, kNoEnd}, {0xFFE6, kNoEnd},};
static_assert(sizeof kBreakTable / sizeof kBreakTable[0] == 137);

uint8_t SearchBreakMarks(int32_t code) {
    const auto* end = kBreakTable + sizeof kBreakTable / sizeof kBreakTable[0];
    const auto* at = std::lower_bound(kBreakTable, end, code, [](const BreakEntry& e, int32_t c) { return e.code < c; });
    return at != end && at->code == code ? at->marks : 0;
}

// Codes below 128, the most of every text, from a table of their own.
uint8_t BreakMarks(int32_t code) {
    static const auto ascii = [] {
        std::array<uint8_t, 128> marks{};
        for (int32_t c = 0; c < 128; ++c) marks[size_t(c)] = SearchBreakMarks(c);
        return marks;
    }();
    if (code >= 0 && code < 128) return ascii[size_t(code)];
    if (code < 0 || code > 0xffff) return 0;
    return SearchBreakMarks(code);
}

bool MayNotBegin(int32_t code) { return (BreakMarks(code) & kNoBegin) != 0; }
bool MayNotEnd(int32_t code) { return (BreakMarks(code) & kNoEnd) != 0; }
bool IsSpace(int32_t c) { return c == 9 || c == 13 || c == 32 || c == 0x3000; }

bool IsWide(int32_t c, bool korean) {
    if (korean && ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7A3)))
        return false;
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3000 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

// The width of the box a line may fill: the right margin and 80 twips (4 pixels) short of it.
constexpr float kLineSlack = 80.0f;

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

}  // namespace

bool EditTextBreakAllowed(const int32_t* codes, int32_t count, int32_t i, bool korean) {
    auto at = [&](int32_t k) { return k >= 0 && k < count ? codes[k] : -1; };
    if (i <= 0) return false;
    const int32_t a = at(i), b = at(i - 1), after = at(i + 1);
    if (IsSpace(a) && MayNotBegin(after)) return false;
    if (IsSpace(at(i - 2)) && b == '"' && !IsSpace(a)) return false;
    if (!IsSpace(b) && a == '"' && IsSpace(after)) return false;
    if (!IsSpace(a) && !IsSpace(b) && !(IsWide(a, korean) || IsWide(b, korean) || b == '-')) return false;
    return !(MayNotBegin(a) || MayNotEnd(b));
}

// --- Definition ------------------------------------------------------------------------------

ReadResult CDefineEditText::Read(CStream& stream) {
    if (!ReadId(stream)) return kReadDamaged;
    ReadRect(stream, bounds);
    stream.ReadU16(flags);
    if (flags & kHasFont) {
        uint32_t id = 0;
        stream.ReadU32(id);
        fontId = int32_t(id);
        stream.ReadFloat(fontHeight);
    }
    if (flags & kHasColour) {
        ReadColour(stream, colour);
    }
    if (flags & kHasMaxLength) stream.ReadU16(maxLength);
    if (flags & kHasLayout) {
        stream.ReadU8(alignment);
        stream.ReadFloat(leftMargin);
        stream.ReadFloat(rightMargin);
        stream.ReadFloat(indent);
        stream.ReadFloat(leading);
    }
    if (stream.HadShortRead() || ReadPlayerString(stream, variableName) == kStringDamaged) return kReadDamaged;
    if ((flags & kHasText) && ReadPlayerString(stream, initialText) == kStringDamaged) return kReadDamaged;
    return stream.HadShortRead() ? kReadDamaged : kReadOk;
}

void CDefineEditText::Write(CRAMStream& stream) const {
    CCHARACTERDEF::Write(stream);
    WriteRect(stream, bounds);
    stream.WriteU16(flags);
    if (flags & kHasFont) {
        stream.WriteU32(uint32_t(fontId));
        stream.WriteFloat(fontHeight);
    }
    if (flags & kHasColour) {
        WriteColour(stream, colour);
    }
    if (flags & kHasMaxLength) stream.WriteU16(maxLength);
    if (flags & kHasLayout) {
        stream.WriteU8(alignment);
        stream.WriteFloat(leftMargin);
        stream.WriteFloat(rightMargin);
        stream.WriteFloat(indent);
        stream.WriteFloat(leading);
    }
    WritePlayerString(stream, &variableName);
    if (flags & kHasText) WritePlayerString(stream, &initialText);
}

CCHARACTER* CDefineEditText::CreateInstance(CCHARACTER* parent, int32_t id) {
    if (!m_fontResolved) {
        m_fontResolved = true;
        CCHARACTERDEF* font = (flags & kHasFont) && m_owner ? m_owner->GetFont(fontId) : nullptr;
        m_font = font ? font->AsFont() : nullptr;
    }
    return new CEDITTEXTCHARACTER(this, parent, id);
}

// --- Field -----------------------------------------------------------------------------------

CEDITTEXTCHARACTER::CEDITTEXTCHARACTER(CDefineEditText* definition, CCHARACTER* parent, int32_t id)
    : CCHARACTER(parent, id), m_definition(definition), m_box(definition->bounds) {
    SetName(definition->variableName);
    // The movie's own initial text is laid out whole; the maximum length holds texts set later.
    m_text = definition->initialText;
    Layout();
}

void CEDITTEXTCHARACTER::Display() {
    Render(CMatrix{}, this, m_records, m_definition->GetMovieDefinition(), true);
}

bool CEDITTEXTCHARACTER::GetBounds(CRect& rect) {
    rect = CRect::TransformBounds(m_box, GetMatrix());
    return true;
}

void CEDITTEXTCHARACTER::SetVariableText(const CASValue& value) {
    const CPooledString& text = value.ToString();
    if (text.Equals(m_text)) return;
    m_box.ymax = m_box.ymin;
    m_text = text;
    const int32_t limit = m_definition->maxLength;
    if (limit != 0 && m_text.Length() > limit) m_text.Keep(limit, 0);
    Layout();
}

void CEDITTEXTCHARACTER::Layout() {
    ++m_layouts;
    const CDefineEditText& d = *m_definition;
    CSpriteInstance* rootSprite = GetRootSprite();
    CMovieRoot* root = rootSprite ? rootSprite->GetRoot() : nullptr;
    const bool korean = d.alignment == CDefineEditText::kAlignCentre && root && root->GetLanguage() == 6;
    m_records.Free();
    CDefineFont* font = d.GetFont();
    if (!font) return;
    m_box.xmin = d.bounds.xmin;
    m_box.ymin = d.bounds.ymin;
    m_box.xmax = std::max(d.bounds.xmax, m_box.xmax);
    m_box.ymax = std::max(d.bounds.ymax, m_box.ymax);
    const float s = d.fontHeight / 1024.0f;
    const float boxWidth = m_box.Width();
    const float startX = std::max(0.0f, d.leftMargin + d.indent);
    float x = startX;
    float y = (font->GetLeading() - font->GetDescent()) * s + d.fontHeight;
    const float x0 = x, y0 = y;
    const float gap = font->GetLeading() * s + d.leading;
    const int32_t spaceGlyph = font->GetGlyphIndex(32);
    const float spaceWidth = spaceGlyph >= 0 ? font->GetAdvance(spaceGlyph) * s : 0.0f;

    auto newRecord = [&](float rx, float ry, uint8_t flags) {
        CTextRecord r;
        r.flags = flags;
        r.colour = d.colour;
        r.x = rx;
        r.y = ry;
        r.height = d.fontHeight;
        r.font = font;
        r.resolved = true;
        return r;
    };
    // Lines move right by the alignment's share of the room the line leaves.
    int32_t lineStart = 0;
    auto alignLine = [&](float width) {
        float shift = boxWidth - d.rightMargin - width - kLineSlack;
        if (d.alignment == CDefineEditText::kAlignCentre) shift *= 0.5f;
        else if (d.alignment != CDefineEditText::kAlignRight) return;
        for (int32_t i = lineStart; i < m_records.Count(); ++i)
            if (m_records[i].flags & CTextRecord::kHasX) m_records[i].x += shift;
    };
    constexpr uint8_t kPlaced = CTextRecord::kHasX | CTextRecord::kHasY;
    // The first line is placed like every other: at the pen, where alignment can move it.
    CTextRecord current = newRecord(x, y, kPlaced);

    const int32_t n = m_text.Length();
    std::vector<int32_t> codes(size_t(n > 0 ? n : 0));
    const void* chars = m_text.Text();
    for (int32_t i = 0; i < n; ++i)
        codes[size_t(i)] = m_text.IsWide() ? int32_t(static_cast<const uint16_t*>(chars)[i])
                                           : int32_t(static_cast<const uint8_t*>(chars)[i]);
    const bool kerned = !font->kerning.Empty();
    int32_t previous = -1, breakAt = -1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t c = codes[size_t(i)];
        if (kerned) x += font->GetKerning(previous, c) * s;
        previous = c;
        if (c == 13 || c == 10) {
            m_records.Append(std::move(current));
            alignLine(x);
            x = startX;
            y += d.fontHeight + gap;
            current = newRecord(x, y, kPlaced);
            breakAt = -1;
            lineStart = m_records.Count();
            continue;
        }
        if (c == 8) {
            if (!current.glyphs.Empty()) {
                x -= current.glyphs.Last().advance;
                current.glyphs.Last().advance = 0.0f;
            }
            continue;
        }
        if (EditTextBreakAllowed(codes.data(), n, i, korean)) breakAt = current.glyphs.Count();
        const int32_t index = font->GetGlyphIndex(c);
        const float advance = font->GetAdvance(index) * s;
        if (c == 32 && !current.glyphs.Empty()) current.glyphs.Last().advance += advance;
        else current.glyphs.Append(CGlyphEntry{index, advance});
        x += advance;
        if (boxWidth - d.rightMargin - kLineSlack > x) continue;
        // Wrap: the finished line ends before its last word, which opens the next line.
        m_records.Append(std::move(current));
        CTextRecord& finished = m_records.Last();
        float lineEnd = x;
        x = d.leftMargin;
        y += d.fontHeight + gap;
        if (y + font->GetDescent() * s > m_box.ymax) m_box.ymax += d.fontHeight + gap;
        current = newRecord(x, y, kPlaced);
        const int32_t from = breakAt < 0 ? std::max(0, finished.glyphs.Count() - 1) : breakAt;
        if (breakAt >= 0) lineEnd -= spaceWidth;
        for (int32_t g = from; g < finished.glyphs.Count(); ++g) {
            current.glyphs.Append(finished.glyphs[g]);
            x += finished.glyphs[g].advance;
            lineEnd -= finished.glyphs[g].advance;
        }
        if (from < finished.glyphs.Count()) finished.glyphs.Resize(from);
        alignLine(lineEnd);
        breakAt = -1;
        lineStart = m_records.Count();
    }
    m_extent = CRect{x0, y0, x0 + x, y0 + y};
    m_records.Append(std::move(current));
    alignLine(x);
}

bool CEDITTEXTCHARACTER::GetMember(const CPooledString& name, CASValue& value, bool) {
    const CMatrix& m = GetMatrix();
    if (name.Equals("text")) {
        value.SetString(m_text);
    } else if (name.Equals("textColor")) {
        auto channel = [](float multiplier) { return uint32_t(std::clamp(int32_t(multiplier * 255.0f), 0, 255)); };
        const CCxform& cx = GetCxform();
        value.SetNumber(float((channel(cx.rm) << 16) | (channel(cx.gm) << 8) | channel(cx.bm)));
    } else if (name.Equals("textWidth")) {
        value.SetNumber(m_extent.Width() / 20.0f);
    } else if (name.Equals("textHeight")) {
        value.SetNumber(m_extent.Height() / 20.0f);
    } else if (name.Equals("_fontBorder")) {
        value.SetBool(m_border != 0);
    } else if (name.Equals("_visible")) {
        value.SetNumber(IsVisible() ? 1.0f : 0.0f);
    } else if (name.Equals("_alpha")) {
        value.SetNumber(GetCxform().am * 100.0f);
    } else if (name.Equals("_x")) {
        value.SetNumber(m.tx / 20.0f);
    } else if (name.Equals("_y")) {
        value.SetNumber(m.ty / 20.0f);
    } else if (name.Equals("_width") || name.Equals("_height")) {
        const CRect box = CRect::TransformBounds(m_box, m);
        value.SetNumber((name.Equals("_width") ? box.Width() : box.Height()) / 20.0f);
    } else if (name.Equals("_xscale")) {
        value.SetNumber(m.GetXScale() * 100.0f);
    } else if (name.Equals("_yscale")) {
        value.SetNumber(m.GetYScale() * 100.0f);
    } else {
        return false;
    }
    return true;
}

void CEDITTEXTCHARACTER::SetMember(const CPooledString& name, const CASValue& valueIn) {
    const CASValue value(Dereference(valueIn));
    CMatrix m = GetMatrix();
    if (name.Equals("text")) {
        SetVariableText(value);
    } else if (name.Equals("_visible")) {
        SetVisible(ToBoolean(value));
    } else if (name.Equals("_alpha")) {
        CCxform cx = GetCxform();
        cx.am = Clamp01(value.ToNumber() / 100.0f);
        SetCxform(cx);
    } else if (name.Equals("textColor")) {
        const uint32_t rgb = uint32_t(ToInt32(value.ToNumber()));
        CCxform cx = GetCxform();
        cx.rm = Clamp01(float((rgb >> 16) & 255) / 255.0f);
        cx.gm = Clamp01(float((rgb >> 8) & 255) / 255.0f);
        cx.bm = Clamp01(float(rgb & 255) / 255.0f);
        SetCxform(cx);
    } else if (name.Equals("_x") || name.Equals("_y")) {
        (name.Equals("_x") ? m.tx : m.ty) = value.ToNumber() * 20.0f;
        SetMatrix(m);
    } else if (name.Equals("_width")) {
        m_box.xmax = m_box.xmin + value.ToNumber() * 20.0f;
        Layout();
    } else if (name.Equals("_height")) {
        m_box.ymax = m_box.ymin + value.ToNumber() * 20.0f;
        Layout();
    } else if (name.Equals("_xscale")) {
        m.SetScaleRotation(value.ToNumber() / 100.0f, m.GetYScale(), m.GetRotation());
        SetMatrix(m);
    } else if (name.Equals("_yscale")) {
        m.SetScaleRotation(m.GetXScale(), value.ToNumber() / 100.0f, m.GetRotation());
        SetMatrix(m);
    } else if (name.Equals("_fontBorder")) {
        m_border = ToBoolean(value) ? 1 : 0;
    }
}

}  // namespace vantalib
