#pragma once
// Fonts (codes 10 and 48): glyphs as pre-triangulated shapes from the shape pool, optionally a texture
// per glyph, and for code 48 the name, the code table, the layout metrics and kerning. Code-48 fonts
// with the same flags and name are shared by all movies through the font registry.
#include "vantalib/characters/renderer.h"
#include "vantalib/characters/shape.h"
#include "vantalib/movie/records.h"
#include "vantalib/script/player_containers.h"
#include "vantalib/script/ref_count.h"
#include "vantalib/script/string_pool.h"

#include <cstdint>

namespace vantalib {

class CMovieDefinitionSub;

// The texture of one glyph: a bitmap info (may be none) and its rectangle in the texture.
class CTextureGlyph : public virtual CRefCount {
public:
    enum Flag : uint32_t { kHasBitmap = 1u << 0, kHasRect = 1u << 1 };
    ReadResult Read(CStream& stream);
    void Write(CRAMStream& stream) const;

    CRef<CBITMAPINFO> bitmap;
    CRect textureRect;
};

// Two codes; a record adds the adjustment, read before them.
class CKERNINGPAIR {
public:
    virtual ~CKERNINGPAIR() = default;
    virtual void Read(CStream& stream) {
        stream.ReadS32(first);
        stream.ReadS32(second);
    }

    int32_t first = 0;
    int32_t second = 0;
};

class CKERNINGRECORD : public CKERNINGPAIR {
public:
    CKERNINGRECORD() = default;
    CKERNINGRECORD(float adjustment_, int32_t first_, int32_t second_) : adjustment(adjustment_) {
        first = first_;
        second = second_;
    }
    void Read(CStream& stream) override {
        stream.ReadFloat(adjustment);
        CKERNINGPAIR::Read(stream);
    }

    float adjustment = 0.0f;
};

class CDefineFont : public CCHARACTERDEF {
public:
    enum Flag : uint8_t { kHasLayout = 0x80 };

    explicit CDefineFont(int32_t code = kTagDefineFont2, CMovieDefinitionSub* owner = nullptr)
        : CCHARACTERDEF(code), m_owner(owner) {}
    ~CDefineFont() override;
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    int32_t GetRecordKind() const override { return kRecordFont; }
    CDefineFont* AsFont() override { return this; }

    // Null for an index outside the glyphs.
    virtual CDefineShape* GetGlyphShape(int32_t index) const;
    virtual int32_t GetGlyphCount() const { return glyphs.Count(); }
    virtual float GetLeading() const { return leading; }
    virtual float GetAscent() const { return ascent; }
    virtual float GetDescent() const { return descent; }
    // 0 for an index outside the advances.
    virtual float GetAdvance(int32_t index) const;
    // 0 when the pair has no entry.
    virtual float GetKerning(int32_t first, int32_t second) const;
    // -1 when the code has no glyph.
    virtual int32_t GetGlyphIndex(int32_t code) const;

    // Adds a glyph (the builder's way in); the font owns it.
    void AddGlyph(CDefineShape* glyph) {
        if (glyph) glyphs.Append(glyph);
    }
    // Fills the lookup tables from codes and kerning.
    void BuildTables();

    uint8_t flags = 0;
    uint8_t secondByte = 0;
    CPooledString name;
    CArray<CDefineShape*> glyphs;  // owned, from the shape pool
    CArray<CRef<CTextureGlyph>> textureGlyphs;
    CArray<uint16_t> codes;  // code i has glyph i
    float ascent = 0.0f, descent = 0.0f, leading = 0.0f;
    CArray<float> advances;
    CArray<CRect> glyphBounds;
    CArray<CKERNINGRECORD> kerning;

private:
    ReadResult ReadGlyphs(CStream& stream, uint32_t count);
    void WriteGlyphs(CRAMStream& stream) const;
    ReadResult ReadTextureGlyphs(CStream& stream);

    CHashMap<uint16_t, int32_t, FixedKeyTraits<uint16_t>> m_codeTable;
    CHashMap<uint64_t, float, FixedKeyTraits<uint64_t>> m_kerningTable;
    [[maybe_unused]] CMovieDefinitionSub* m_owner;
};

}  // namespace vantalib
