#include "vantalib/characters/font.h"

namespace vantalib {

ReadResult CTextureGlyph::Read(CStream& stream) {
    uint32_t flags = 0;
    stream.ReadU32(flags);
    if (flags & kHasBitmap) {
        CRenderer* renderer = GetCurrentRenderer();
        CBITMAPINFO* info = renderer ? renderer->CreateBitmapInfoEmpty() : nullptr;
        if (info) {
            bitmap = info;
            info->DropRef();  // the renderer handed over one reference; bitmap holds it now
        } else {
            bitmap = new CBITMAPINFO;
        }
        if (!bitmap->Read(stream)) return kReadDamaged;
    }
    if (flags & kHasRect) ReadRect(stream, textureRect);
    return stream.HadShortRead() ? kReadDamaged : kReadOk;
}

void CTextureGlyph::Write(CRAMStream& stream) const {
    stream.WriteU32((bitmap ? uint32_t(kHasBitmap) : 0u) | uint32_t(kHasRect));
    if (bitmap) {
        stream.WriteS32(bitmap->textureIndex);
        stream.WriteU16(bitmap->width);
        stream.WriteU16(bitmap->height);
    }
    WriteRect(stream, textureRect);
}

ReadResult CDefineFont::Read(CStream& stream) {
    if (!ReadId(stream)) return kReadDamaged;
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
        stream.ReadU32(glyphCount);
        if (glyphCount != 0) return kReadStopped;
        codes.Resize(int32_t(codeCount));
        for (uint16_t& c : codes) stream.ReadU16(c);
    }
    if (layout) {
        stream.ReadFloat(ascent);
        stream.ReadFloat(descent);
        stream.ReadFloat(leading);
        advances.Resize(int32_t(codeCount));
        for (float& a : advances) stream.ReadFloat(a);
        glyphBounds.Resize(int32_t(codeCount));
        for (CRect& r : glyphBounds) ReadRect(stream, r);
        uint32_t kerningCount = 0;
        if (!ReadCount(stream, kerningCount, 12, "a font's kerning count is larger than its data")) return kReadDamaged;
        kerning.Resize(int32_t(kerningCount));
        for (CKerningRecord& k : kerning) {
            stream.ReadFloat(k.adjustment);
            stream.ReadS32(k.first);
            stream.ReadS32(k.second);
        }
    }
    uint32_t textureGlyphCount = 0;
    if (!ReadCount(stream, textureGlyphCount, 4, "a font's texture glyph count is larger than its data"))
        return kReadDamaged;
    for (uint32_t i = 0; i < textureGlyphCount; ++i) {
        CRef<CTextureGlyph> glyph(new CTextureGlyph);
        if (glyph->Read(stream) != kReadOk) return kReadDamaged;
        textureGlyphs.Append(glyph);
    }
    return stream.HadShortRead() ? kReadDamaged : kReadOk;
}

void CDefineFont::Write(CRAMStream& stream) const {
    stream.WriteS32(GetId());
    stream.WriteU8(flags);
    stream.WriteU8(secondByte);
    WritePlayerString(stream, name.HasString() ? &name : nullptr);
    stream.WriteU32(uint32_t(codes.Count()));
    if (codes.Count() != 0) {
        stream.WriteU32(0);
        for (uint16_t c : codes) stream.WriteU16(c);
    }
    if (flags & kHasLayout) {
        stream.WriteFloat(ascent);
        stream.WriteFloat(descent);
        stream.WriteFloat(leading);
        for (int32_t i = 0; i < codes.Count(); ++i) stream.WriteFloat(i < advances.Count() ? advances[i] : 0.0f);
        for (int32_t i = 0; i < codes.Count(); ++i) WriteRect(stream, i < glyphBounds.Count() ? glyphBounds[i] : CRect{});
        stream.WriteU32(uint32_t(kerning.Count()));
        for (const CKerningRecord& k : kerning) {
            stream.WriteFloat(k.adjustment);
            stream.WriteS32(k.first);
            stream.WriteS32(k.second);
        }
    }
    stream.WriteU32(uint32_t(textureGlyphs.Count()));
    for (const CRef<CTextureGlyph>& g : textureGlyphs) g->Write(stream);
}

}  // namespace vantalib
