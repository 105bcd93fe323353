#pragma once
// Font definitions as the movie reader keeps them: the DefineFont2 body with its name, flags,
// layout, kerning and texture glyphs. Glyph shapes are read with the shapes; a font that carries
// glyphs ends the reading of its movie until then.
#include "vantalib/characters/renderer.h"
#include "vantalib/movie/records.h"
#include "vantalib/script/player_containers.h"
#include "vantalib/script/ref_count.h"
#include "vantalib/script/string_pool.h"

#include <cstdint>

namespace vantalib {

class CMovieDefinitionImpl;

// The texture of one glyph: a bitmap info (may be none) and its rectangle in the texture.
class CTextureGlyph : public virtual CRefCount {
public:
    enum Flag : uint32_t { kHasBitmap = 1u << 0, kHasRect = 1u << 1 };
    ReadResult Read(CStream& stream);
    void Write(CRAMStream& stream) const;

    CRef<CBITMAPINFO> bitmap;
    CRect textureRect;
};

struct CKerningRecord {
    float adjustment = 0.0f;
    int32_t first = 0;
    int32_t second = 0;
};

class CDefineFont : public CCHARACTERDEF {
public:
    enum Flag : uint8_t { kHasLayout = 0x80 };

    explicit CDefineFont(int32_t code = kTagDefineFont2, CMovieDefinitionImpl* owner = nullptr)
        : CCHARACTERDEF(code), m_owner(owner) {}
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    int32_t GetRecordKind() const override { return kRecordFont; }
    CDefineFont* AsFont() override { return this; }

    uint8_t flags = 0;
    uint8_t secondByte = 0;
    CPooledString name;
    CArray<uint16_t> codes;
    float ascent = 0.0f, descent = 0.0f, leading = 0.0f;
    CArray<float> advances;
    CArray<CRect> glyphBounds;
    CArray<CKerningRecord> kerning;
    CArray<CRef<CTextureGlyph>> textureGlyphs;

private:
    [[maybe_unused]] CMovieDefinitionImpl* m_owner;
};

}  // namespace vantalib
