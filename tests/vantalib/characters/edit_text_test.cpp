// Text fields: the records the layout makes of a text in a box, the line-break rules, and the members
// scripts read and write.
#include "player_fixture.h"
#include "vantalib/characters/edit_text.h"

#include <string>
#include <tuple>
#include <vector>

using namespace player_test;

namespace {

// Letters a..h and three Korean syllables of advance 100 and the space of 50, at a font height of 1024 (scale 1); ascent 800,
// descent 224, no leading: the first baseline lies at 800 and each line 1024 below the last.
constexpr const char* kLayoutFont = R"(font 9 LayoutFont layout 800 224 0
  glyph 32 50
  glyph 97 100
  glyph 98 100
  glyph 99 100
  glyph 100 100
  glyph 101 100
  glyph 102 100
  glyph 103 100
  glyph 104 100
  glyph 44032 100
  glyph 45208 100
  glyph 45796 100
)";

class EditText : public PlayerFixture {
protected:
    CEDITTEXTCHARACTER* Field(const std::string& options, int32_t language = 0) {
        root.Reset();
        definition = Load(std::string("movie 100 100\n") + kLayoutFont + "edittext 20 " + options +
                          " var field\nplace 20 depth 1\nshow\n");
        EXPECT_TRUE(definition) << Joined();
        if (!definition) return nullptr;
        root = definition->CreateInstance();
        root->DropRef();
        root->SetLanguage(language);
        root->Advance(0.1f);
        return dynamic_cast<CEDITTEXTCHARACTER*>(root->GetRootSprite()->GetDisplayList().FindAtDepth(1));
    }
    // Each record as "x,y:glyph/advance ...".
    static std::vector<std::string> Records(const CEDITTEXTCHARACTER& field) {
        std::vector<std::string> out;
        for (const CTextRecord& r : field.GetRecords()) {
            char b[64];
            std::snprintf(b, sizeof b, "%g,%g:", double(r.x), double(r.y));
            std::string line = b;
            for (const CGlyphEntry& g : r.glyphs) {
                std::snprintf(b, sizeof b, "%s%d/%g", line.back() == ':' ? "" : " ", g.index, double(g.advance));
                line += b;
            }
            out.push_back(line);
        }
        return out;
    }
};

}  // namespace

TEST_F(EditText, LaysItsTextOutIntoRecords) {
    const struct {
        const char* name;
        std::string options;
        const char* text;
        std::vector<std::string> records;
    } cases[] = {
        {"no font: no records", "bounds 0 0 1000 1000", "abc", {}},
        {"maximum length 5", "bounds 0 0 5000 1000 font 9 1024 max 5", "abcdefgh",
         {"0,800:1/100 2/100 3/100 4/100 5/100"}},
        {"a word longer than the line wraps a glyph at a time", "bounds 0 0 400 1000 font 9 1024", "abcdefgh",
         {"0,800:1/100 2/100 3/100", "0,1824:4/100 5/100 6/100", "0,2848:7/100 8/100"}},
        {"a space merges into the advance before it", "bounds 0 0 5000 1000 font 9 1024", "ab cd",
         {"0,800:1/100 2/150 3/100 4/100"}},
        {"a space that opens a line is a glyph", "bounds 0 0 5000 1000 font 9 1024", "a\n b",
         {"0,800:1/100", "0,1824:0/50 2/100"}},
        {"a word wraps whole at the break", "bounds 0 0 600 1000 font 9 1024", "ab cdef",
         {"0,800:1/100 2/150", "0,1824:3/100 4/100 5/100 6/100"}},
        {"right alignment shifts by the room left", "bounds 0 0 1000 1000 font 9 1024 align 1", "ab",
         {"720,800:1/100 2/100"}},
        {"centre alignment by half of it", "bounds 0 0 1000 1000 font 9 1024 align 2", "ab", {"360,800:1/100 2/100"}},
        {"margins and indent", "bounds 0 0 5000 1000 font 9 1024 margins 30 0 20 100", "a\nb",
         {"50,800:1/100", "50,1924:2/100"}},
        {"a backspace takes the last advance back", "bounds 0 0 5000 1000 font 9 1024", "ab\bc",
         {"0,800:1/100 2/0 3/100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEDITTEXTCHARACTER* field = Field(c.options);
        ASSERT_NE(field, nullptr);
        field->SetVariableText(CASValue(c.text));
        EXPECT_EQ(Records(*field), c.records);
    }
}

TEST_F(EditText, BoxesGrowByWrappingNotByHardBreaksAndLayOutOncePerText) {
    CEDITTEXTCHARACTER* field = Field("bounds 0 0 400 100 font 9 1024");
    ASSERT_NE(field, nullptr);
    field->SetVariableText(CASValue("a\nb\nc"));
    EXPECT_FLOAT_EQ(field->GetBox().ymax, 100) << "hard breaks";
    const int32_t layouts = field->GetLayoutCount();
    field->SetVariableText(CASValue("a\nb\nc"));
    EXPECT_EQ(field->GetLayoutCount(), layouts) << "the same text";
    field->SetVariableText(CASValue("abcdefgh"));
    EXPECT_FLOAT_EQ(field->GetBox().ymax, 100 + 2 * 1024) << "two wraps";
    field->SetVariableText(CASValue("a"));
    EXPECT_FLOAT_EQ(field->GetBox().ymax, 100) << "a new text starts from the definition's box";
}

TEST_F(EditText, MembersReadBackWhatScriptsWrite) {
    CEDITTEXTCHARACTER* field = Field("bounds 0 0 2000 1000 font 9 1024 text start");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(ToPrintable(field->GetFieldText()), "start");
    EXPECT_EQ(ToPrintable(field->GetText()), "start") << "a bound variable reads as the text";
    EXPECT_EQ(ToPrintable(field->GetName()), "field");
    CASValue v;
    field->SetMember(CPooledString("textColor"), CASValue(float(0xFF8000)));
    ASSERT_TRUE(field->GetMember(CPooledString("textColor"), v, false));
    EXPECT_EQ(v.ToNumber(), float(0xFF8000));
    field->SetMember(CPooledString("_alpha"), CASValue(250.0f));
    ASSERT_TRUE(field->GetMember(CPooledString("_alpha"), v, false));
    EXPECT_EQ(v.ToNumber(), 100.0f) << "alpha is held to 0..100";
    field->SetMember(CPooledString("text"), CASValue("ab"));
    ASSERT_TRUE(field->GetMember(CPooledString("textWidth"), v, false));
    EXPECT_FLOAT_EQ(v.ToNumber(), 10.0f);
    // The box grows past the definition's, never below it.
    field->SetMember(CPooledString("_width"), CASValue(150.0f));
    ASSERT_TRUE(field->GetMember(CPooledString("_width"), v, false));
    EXPECT_FLOAT_EQ(v.ToNumber(), 150.0f);
    field->SetMember(CPooledString("_width"), CASValue(50.0f));
    ASSERT_TRUE(field->GetMember(CPooledString("_width"), v, false));
    EXPECT_FLOAT_EQ(v.ToNumber(), 100.0f);
    field->SetMember(CPooledString("_x"), CASValue(12.0f));
    EXPECT_FLOAT_EQ(field->GetMatrix().tx, 240.0f);
    EXPECT_FALSE(field->GetMember(CPooledString("_"), v, false));
    // The sprite hands a bound name to the field instead of keeping a variable.
    root->GetRootSprite()->SetMember(CPooledString("field"), CASValue(42.0f));
    EXPECT_EQ(ToPrintable(field->GetFieldText()), "42");
    EXPECT_FALSE(root->GetRootSprite()->GetEnvironment()->GetVariables().Contains(CPooledString("field")))
        << "the clip keeps no variable of the name";
}

// The maximum length cuts the texts scripts set, not the movie's initial text.
TEST_F(EditText, TheMaximumLengthCutsSetTextsOnly) {
    CEDITTEXTCHARACTER* field = Field("bounds 0 0 5000 1000 font 9 1024 max 3 text abcdef");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(ToPrintable(field->GetFieldText()), "abcdef");
    EXPECT_EQ(field->GetRecords()[0].glyphs.Count(), 6);
    field->SetVariableText(CASValue("ghijkl"));
    EXPECT_EQ(ToPrintable(field->GetFieldText()), "ghi");
}

TEST(EditTextBreaks, FollowTheLineBreakRules) {
    const struct {
        const char* name;
        std::vector<int32_t> text;
        int32_t at;
        bool korean, allowed;
    } rows[] = {
        {"start of the text", {'a', 'b'}, 0, false, false},
        {"inside a word", {'a', 'b'}, 1, false, false},
        {"after a space", {'a', ' ', 'b'}, 2, false, true},
        {"before a space", {'a', ' ', 'b'}, 1, false, true},
        {"before a space at the end", {'a', ' '}, 1, false, true},
        {"a space before a may-not-begin mark", {'a', ' ', '!'}, 1, false, false},
        {"after a hyphen", {'a', '-', 'b'}, 2, false, true},
        {"before a wide character", {'a', 0x3042}, 1, false, true},
        {"after a wide character", {0x3042, 'a'}, 1, false, true},
        {"before a may-not-begin mark", {0x3042, 0x3002}, 1, false, false},
        {"after a may-not-end mark", {0x300C, 0x3042}, 1, false, false},
        {"inside an opening quote", {' ', '"', 'a'}, 2, false, false},
        {"before a closing quote", {'a', '"', ' '}, 1, false, false},
        {"a quote at the start of the text", {'"', 'a'}, 1, false, false},
        {"Korean syllables are wide", {0xAC00, 0xB098}, 1, false, true},
        {"in Korean mode they are letters", {0xAC00, 0xB098}, 1, true, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(EditTextBreakAllowed(r.text.data(), int32_t(r.text.size()), r.at, r.korean), r.allowed) << r.name;
}

TEST_F(EditText, KoreanModeNeedsCentreAlignmentAndLanguageSix) {
    // "a " then three syllables that reach past the line: as wide characters only the last one wraps;
    // in Korean mode they are one word, which wraps whole.
    for (const auto& [options, language, firstLine] :
         {std::tuple{"align 2", 6, 1}, std::tuple{"align 1", 6, 3}, std::tuple{"align 2", 0, 3}}) {
        CEDITTEXTCHARACTER* field = Field(std::string("bounds 0 0 500 1000 font 9 1024 ") + options, language);
        ASSERT_NE(field, nullptr);
        const uint16_t text[] = {'a', ' ', 0xAC00, 0xB098, 0xB2E4, 0};
        field->SetVariableText(CASValue(text));
        ASSERT_EQ(field->GetRecords().Count(), 2) << options << " language " << language;
        EXPECT_EQ(field->GetRecords()[0].glyphs.Count(), firstLine) << options << " language " << language;
    }
}
