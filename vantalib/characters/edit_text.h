#pragma once
// Text fields: the definition gives box, font, height, colour, margins, alignment, the variable the
// field is bound to and its initial text; the field's character lays its text out into the records of
// the text renderer (wrapping, hard breaks, alignment, the line-break rules) whenever the text or the
// box changes, and answers the members scripts read and write. Nothing types into a field.
#include "vantalib/characters/font.h"
#include "vantalib/characters/text.h"
#include "vantalib/movie/character.h"
#include "vantalib/movie/records.h"
#include "vantalib/script/ref_count.h"
#include "vantalib/script/string_pool.h"

#include <cstdint>

namespace vantalib {

class CMovieDefinitionSub;

class CDefineEditText : public CCHARACTERDEF {
public:
    enum Flag : uint16_t {
        kHasFont = 0x0001,
        kHasMaxLength = 0x0002,
        kHasColour = 0x0004,
        kHasText = 0x0080,
        kHasLayout = 0x2000,
    };
    enum Alignment : uint8_t { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

    explicit CDefineEditText(CMovieDefinitionSub* owner = nullptr) : CCHARACTERDEF(kTagDefineEditText), m_owner(owner) {}
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    // Resolves the font on the first call; the field's instance name is the variable name.
    CCHARACTER* CreateInstance(CCHARACTER* parent, int32_t id) override;
    CMovieDefinitionSub* GetMovieDefinition() const { return m_owner; }
    CDefineFont* GetFont() const { return m_font.Get(); }

    CRect bounds;
    uint16_t flags = 0;
    int32_t fontId = 0;
    float fontHeight = 0.0f;
    CRGBA colour{0, 0, 0, 0};
    uint16_t maxLength = 0;  // 0: no limit
    uint8_t alignment = kAlignLeft;
    float leftMargin = 0.0f, rightMargin = 0.0f, indent = 0.0f, leading = 0.0f;
    CPooledString variableName;
    CPooledString initialText;

private:
    CMovieDefinitionSub* m_owner;
    CRef<CDefineFont> m_font;  // held: a shared font may outlive its movie
    bool m_fontResolved = false;
};

class CEDITTEXTCHARACTER : public CCHARACTER, public CTextRenderer {
public:
    CEDITTEXTCHARACTER(CDefineEditText* definition, CCHARACTER* parent, int32_t id);

    void Display() override;
    bool GetBounds(CRect& rect) override;
    float GetDisplayWidth() override { return m_box.Width(); }
    float GetDisplayHeight() override { return m_box.Height(); }
    CPooledString GetVariableName() override { return m_definition->variableName; }
    // Stores and lays out a new text (cut to the maximum length); the same text changes nothing.
    void SetVariableText(const CASValue& value) override;
    CCHARACTERDEF* GetCharacterDef() override { return m_definition.Get(); }
    // Scripts read a bound variable as the field's text.
    CPooledString GetText() override { return m_text; }
    bool GetMember(const CPooledString& name, CASValue& value, bool inherit) override;
    void SetMember(const CPooledString& name, const CASValue& value) override;
    int32_t GetBorderValue() const override { return m_border; }

    const CPooledString& GetFieldText() const { return m_text; }
    const CTextRecordList& GetRecords() const { return m_records; }
    const CRect& GetBox() const { return m_box; }
    const CRect& GetTextExtent() const { return m_extent; }
    int32_t GetLayoutCount() const { return m_layouts; }

private:
    void Layout();

    CRef<CDefineEditText> m_definition;
    CTextRecordList m_records;
    CPooledString m_text;
    CRect m_box;
    CRect m_extent;
    uint8_t m_border = 0;
    int32_t m_layouts = 0;
};

// Whether the line-break rules allow a break before the code at position i of the codes (Korean mode:
// Korean syllables and jamo break like letters). Positions outside the codes hold no character.
bool EditTextBreakAllowed(const int32_t* codes, int32_t count, int32_t i, bool korean);

}  // namespace vantalib
