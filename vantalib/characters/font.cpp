#include "vantalib/characters/font.h"

namespace vantalib {

namespace {

uint64_t KerningKey(int32_t first, int32_t second) { return (uint64_t(uint32_t(first)) << 32) | uint32_t(second); }

}  // namespace

ReadResult CTextureGlyph::Read(CStream& stream) {
    uint32_t flags = 0;
    stream.ReadU32(flags);
    if (flags & kHasBitmap) {
        bitmap = ReadBitmapInfo(stream);
        if (!bitmap) return kReadDamaged;
    }
    if (flags & kHasRect) ReadRect(stream, textureRect);
    return stream.HadShortRead() ? kReadDamaged : kReadOk;
}

void CTextureGlyph::Write(CRAMStream& stream) const {
    stream.WriteU32((bitmap ? uint32_t(kHasBitmap) : 0u) | uint32_t(kHasRect));
    if (bitmap) WriteBitmapInfo(stream, *bitmap);
    WriteRect(stream, textureRect);
}

CDefineFont::~CDefineFont() {
    for (CDefineShape* glyph : glyphs) delete glyph;
}

ReadResult CDefineFont::ReadGlyphs(CStream& stream, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        auto* glyph = new CDefineShape(GetCode() == kTagDefineFont ? kTagDefineShape : kTagDefineShape2, m_owner);
        if (!glyph) {
            stream.NoteDamage("the shape pool has no room for a font's glyphs");
            return kReadDamaged;
        }
        glyphs.Append(glyph);
        const ReadResult read = glyph->ReadBody(stream);
        if (read != kReadOk) return read;
    }
    return kReadOk;
}

void CDefineFont::WriteGlyphs(CRAMStream& stream) const {
    for (const CDefineShape* glyph : glyphs) glyph->WriteBody(stream);
}

ReadResult CDefineFont::ReadTextureGlyphs(CStream& stream) {
    uint32_t count = 0;
    if (!ReadCount(stream, count, 4, "a font's texture glyph count is larger than its data")) return kReadDamaged;
    for (uint32_t i = 0; i < count; ++i) {
        CRef<CTextureGlyph> glyph(new CTextureGlyph);
        if (glyph->Read(stream) != kReadOk) return kReadDamaged;
        textureGlyphs.Append(glyph);
    }
    return kReadOk;
}

ReadResult CDefineFont::Read(CStream& stream) {
    if (!ReadId(stream)) return kReadDamaged;
    // A glyph body is at least its three counts.
    constexpr uint32_t kGlyphBytes = 12;
    if (GetCode() == kTagDefineFont) {
        uint32_t glyphCount = 0;
        if (!ReadCount(stream, glyphCount, kGlyphBytes, "a font's glyph count is larger than its data"))
            return kReadDamaged;
        const ReadResult read = ReadGlyphs(stream, glyphCount);
        if (read != kReadOk) return read;
        if (ReadTextureGlyphs(stream) != kReadOk) return kReadDamaged;
        return stream.HadShortRead() ? kReadDamaged : kReadOk;
    }
    stream.ReadU8(flags);
    stream.ReadU8(secondByte);
    if (ReadPlayerString(stream, name) == kStringDamaged) return kReadDamaged;
    const bool layout = (flags & kHasLayout) != 0;
    // Each code also has an advance and bounds with layout.
    uint32_t codeCount = 0;
    if (!ReadCount(stream, codeCount, layout ? 2 + 4 + 16 : 2, "a font's code count is larger than its data"))
        return kReadDamaged;
    if (codeCount != 0) {
        uint32_t glyphCount = 0;
        if (!ReadCount(stream, glyphCount, kGlyphBytes, "a font's glyph count is larger than its data"))
            return kReadDamaged;
        const ReadResult read = ReadGlyphs(stream, glyphCount);
        if (read != kReadOk) return read;
        if (uint64_t(codeCount) * 2 > stream.Remaining()) {
            stream.NoteDamage("a font's code count is larger than its data");
            return kReadDamaged;
        }
        codes.Resize(int32_t(codeCount));
        for (uint16_t& c : codes) stream.ReadU16(c);
    }
    if (layout) {
        stream.ReadFloat(ascent);
        stream.ReadFloat(descent);
        stream.ReadFloat(leading);
        if (uint64_t(codeCount) * 20 > stream.Remaining()) {
            stream.NoteDamage("a font's code count is larger than its data");
            return kReadDamaged;
        }
        advances.Resize(int32_t(codeCount));
        for (float& a : advances) stream.ReadFloat(a);
        glyphBounds.Resize(int32_t(codeCount));
        for (CRect& r : glyphBounds) ReadRect(stream, r);
        uint32_t kerningCount = 0;
        if (!ReadCount(stream, kerningCount, 12, "a font's kerning count is larger than its data")) return kReadDamaged;
        kerning.Resize(int32_t(kerningCount));
        for (CKERNINGRECORD& k : kerning) k.Read(stream);
    }
    if (ReadTextureGlyphs(stream) != kReadOk) return kReadDamaged;
    if (stream.HadShortRead()) return kReadDamaged;
    BuildTables();
    return kReadOk;
}

void CDefineFont::Write(CRAMStream& stream) const {
    stream.WriteS32(GetId());
    if (GetCode() == kTagDefineFont) {
        stream.WriteU32(uint32_t(glyphs.Count()));
        WriteGlyphs(stream);
    } else {
        stream.WriteU8(flags);
        stream.WriteU8(secondByte);
        WritePlayerString(stream, name.HasString() ? &name : nullptr);
        stream.WriteU32(uint32_t(codes.Count()));
        if (codes.Count() != 0) {
            stream.WriteU32(uint32_t(glyphs.Count()));
            WriteGlyphs(stream);
            for (uint16_t c : codes) stream.WriteU16(c);
        }
        if (flags & kHasLayout) {
            stream.WriteFloat(ascent);
            stream.WriteFloat(descent);
            stream.WriteFloat(leading);
            for (int32_t i = 0; i < codes.Count(); ++i) stream.WriteFloat(i < advances.Count() ? advances[i] : 0.0f);
            for (int32_t i = 0; i < codes.Count(); ++i)
                WriteRect(stream, i < glyphBounds.Count() ? glyphBounds[i] : CRect{});
            stream.WriteU32(uint32_t(kerning.Count()));
            for (const CKERNINGRECORD& k : kerning) {
                stream.WriteFloat(k.adjustment);
                stream.WriteS32(k.first);
                stream.WriteS32(k.second);
            }
        }
    }
    stream.WriteU32(uint32_t(textureGlyphs.Count()));
    for (const CRef<CTextureGlyph>& g : textureGlyphs) g->Write(stream);
}

void CDefineFont::BuildTables() {
    m_codeTable.Clear();
    m_kerningTable.Clear();
    for (int32_t i = 0; i < codes.Count(); ++i) m_codeTable.Put(codes[i], i);
    for (const CKERNINGRECORD& k : kerning) m_kerningTable.Put(KerningKey(k.first, k.second), k.adjustment);
}

CDefineShape* CDefineFont::GetGlyphShape(int32_t index) const {
    CDefineShape* const* glyph = glyphs.At(index);
    return glyph ? *glyph : nullptr;
}

float CDefineFont::GetAdvance(int32_t index) const {
    const float* advance = advances.At(index);
    return advance ? *advance : 0.0f;
}

float CDefineFont::GetKerning(int32_t first, int32_t second) const {
    const float* adjustment = m_kerningTable.Find(KerningKey(first, second));
    return adjustment ? *adjustment : 0.0f;
}

int32_t CDefineFont::GetGlyphIndex(int32_t code) const {
    if (code < 0 || code > 0xffff) return -1;
    const int32_t* index = m_codeTable.Find(uint16_t(code));
    return index ? *index : -1;
}

}  // namespace vantalib
