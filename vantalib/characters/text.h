#pragma once
// Static text and the one text renderer that draws static and edit text: each glyph shape is placed
// by its own matrix and filled by one shared bitmap fill that shows the glyph's texture (white without
// one), tinted by the run's colour.
#include "vantalib/characters/font.h"
#include "vantalib/movie/character.h"
#include "vantalib/movie/records.h"
#include "vantalib/script/player_containers.h"
#include "vantalib/script/ref_count.h"

#include <cstdint>

namespace vantalib {

class CMovieDefinitionSub;

struct CGlyphEntry {
    int32_t index = -1;  // -1: no glyph, the advance still counts
    float advance = 0.0f;
};

// A run of glyphs with its optional font, colour, position and height.
struct CTextRecord {
    enum Flag : uint8_t { kHasX = 0x01, kHasY = 0x02, kHasColour = 0x04, kHasFont = 0x08 };

    ReadResult Read(CStream& stream);
    void Write(CRAMStream& stream) const;

    uint8_t flags = 0;
    int32_t fontId = -1;
    CRGBA colour{0, 0, 0, 0};
    float x = 0.0f, y = 0.0f;
    float height = 0.0f;
    CArray<CGlyphEntry> glyphs;
    // Resolved on first use and held: a font shared by movies may outlive the movie that made it,
    // and this text may outlive the movie whose font it is.
    CRef<CDefineFont> font;
    bool resolved = false;
};

using CTextRecordList = CArray<CTextRecord>;

class CTextRenderer {
public:
    virtual ~CTextRenderer() = default;
    // Draws the records through the current renderer: the world matrix is the instance's times
    // the text matrix; edit text always takes each record's font, scale and colour.
    virtual void Render(const CMatrix& textMatrix, CCHARACTER* instance, CTextRecordList& records,
                        CMovieDefinitionSub* movie, bool edit);

    // The glyph fill's extra value while edit text draws (the field's border value).
    virtual int32_t GetBorderValue() const { return 0; }
    // Glyphs drawn by every text renderer since the process began.
    static uint64_t DrawnGlyphs();
};

class CDefineText : public CCHARACTERDEF, public CTextRenderer {
public:
    explicit CDefineText(int32_t code = kTagDefineText, CMovieDefinitionSub* owner = nullptr)
        : CCHARACTERDEF(code), m_owner(owner) {}
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    void Display(CCHARACTER* instance) override;
    CCHARACTER* CreateInstance(CCHARACTER* parent, int32_t id) override;

    CRect bounds;
    CMatrix textMatrix;
    CTextRecordList records;

private:
    CMovieDefinitionSub* m_owner;
};

// The display character of a static text.
class CTEXTCHARACTER : public CGENERICCHARACTER, public CTextRenderer {
public:
    CTEXTCHARACTER(CDefineText* definition, CCHARACTER* parent, int32_t id)
        : CGENERICCHARACTER(definition, parent, id), m_text(definition) {}
    // The definition's bounds under the character's matrix.
    bool GetBounds(CRect& rect) override;
    float GetDisplayWidth() override { return m_text->bounds.Width(); }
    float GetDisplayHeight() override { return m_text->bounds.Height(); }

private:
    CDefineText* m_text;  // not counted, as the generic character's definition
};

}  // namespace vantalib
