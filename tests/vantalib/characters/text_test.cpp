// Fonts and static text: font records as the builder writes them and the glyph matrices, bounds and
// fills the text renderer hands the recording renderer.
#include "player_fixture.h"
#include "vantalib/characters/font.h"
#include "vantalib/characters/text.h"

#include <algorithm>

using namespace player_test;

namespace {

class StaticText : public PlayerFixture {
protected:
    // What one display draws of a movie holding font 9 (glyph 0: a quad of advance 500, textured by
    // `texture`), the text lines and a placement of text 10.
    std::vector<std::string> Draw(const std::string& name, const std::string& texture, const std::string& text) {
        Play("movie 100 100\nfont 9 " + name + " layout 800 224 0\n  glyph 65 500\n"
             "    vertices 0 -800 500 -800 0 224 500 224\n    group 0 0 1 2 3\n" + texture +
             "text 10\n" + text + "place 10 depth 1\nshow\n");
        return DisplayCalls();
    }
    static std::vector<std::string> Only(const std::vector<std::string>& calls, const std::string& prefix) {
        std::vector<std::string> out;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                     [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
        return out;
    }
};

}  // namespace

TEST_F(StaticText, AFontWithoutCodesStillReadsItsMetricsAndKerning) {
    definition = Load("movie 10 10\nfont 9 NoCodes layout 800 224 40\n  kerning 65 86 -20\nshape 2\nshow\n");
    ASSERT_TRUE(definition) << Joined();
    auto* font = definition->GetFont(9)->AsFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetGlyphCount(), 0);
    EXPECT_FLOAT_EQ(font->GetAscent(), 800);
    EXPECT_FLOAT_EQ(font->GetDescent(), 224);
    EXPECT_FLOAT_EQ(font->GetLeading(), 40);
    EXPECT_FLOAT_EQ(font->GetKerning(65, 86), -20);
    EXPECT_FLOAT_EQ(font->GetKerning(86, 65), 0);
    EXPECT_EQ(font->GetGlyphIndex(65), -1);
    EXPECT_NE(definition->GetCharacter(2), nullptr) << "the record after the font reads";
}

TEST_F(StaticText, GlyphsTakeTheirOwnMatricesFromTheRunsPositionsAndScale) {
    const std::vector<std::string> calls =
        Draw("RunFont", "", "  record font 9 2048 y 50 glyphs 0:500 0:500 0:500\n  record glyphs 0:300 -1:200 0:1\n");
    // Three advances of 500 from x 0 put them at 0, 500 and 1000 before the scale; the second record keeps the
    // first's font, height and position; a missing glyph still advances.
    EXPECT_EQ(Only(calls, "SetMatrix"),
              (std::vector<std::string>{"SetMatrix 2 0 0 0 2 50", "SetMatrix 2 0 500 0 2 50", "SetMatrix 2 0 1000 0 2 50",
                                        "SetMatrix 2 0 1500 0 2 50", "SetMatrix 2 0 2000 0 2 50"}));
    EXPECT_EQ(Only(calls, "SetBounds"), std::vector<std::string>(5, "SetBounds 0 -800 1024 224"));
    EXPECT_EQ(Only(calls, "SetFillColour"), std::vector<std::string>(5, "SetFillColour 0 255 255 255 255"))
        << "a glyph without texture is white";
    EXPECT_EQ(Only(calls, "DrawTriangles").size(), 5u);
}

TEST_F(StaticText, AGlyphScaledToNothingMakesNoRendererCall) {
    EXPECT_TRUE(Draw("ZeroFont", "", "  record font 9 0 glyphs 0:500\n").empty());
    EXPECT_TRUE(Draw("LostFont", "", "  record font 8 1024 glyphs 0:500\n").empty()) << "no font, nothing drawn";
}

TEST_F(StaticText, TheGlyphFillFollowsTheTextureRectangleTintedByTheRunColour) {
    const std::vector<std::string> calls = Draw("TexturedFont", "  texture bitmap 3 64 64 rect 100 -800 3300 2400\n",
                                                "  record font 9 1024 colour 255 255 255 128 glyphs 0:500\n");
    EXPECT_EQ(Only(calls, "SetFillBitmap"),
              (std::vector<std::string>{"SetFillBitmap 0 texture 3 clamp 1 extra 0 matrix 0.01 0 -1 0 0.01 8"}));
    EXPECT_EQ(Only(calls, "SetColourTransform"), (std::vector<std::string>{"SetColourTransform 0.501961 0"}));
    // A rectangle without width would divide by zero: that glyph is drawn white.
    const std::vector<std::string> flat = Draw("FlatFont", "  texture bitmap 3 64 64 rect 100 -800 100 2400\n",
                                               "  record font 9 1024 glyphs 0:500\n");
    EXPECT_TRUE(Only(flat, "SetFillBitmap").empty());
    EXPECT_EQ(Only(flat, "SetFillColour"), (std::vector<std::string>{"SetFillColour 0 255 255 255 255"}));
}

TEST_F(StaticText, ASharedFontOutlivesTheMovieThatDefinedIt) {
    const std::string font = "font 9 SharedFont layout 800 224 0\n  glyph 65 500\n"
                             "    vertices 0 -800 500 -800 0 224 500 224\n    group 0 0 1 2 3\n";
    CRef<CMovieDefinitionImpl> first = Load("movie 10 10\n" + font + "show\n");
    ASSERT_TRUE(first);
    CSpriteInstance* s = Play("movie 10 10\n" + font + "text 10\n  record font 9 1024 glyphs 0:500\nplace 10 depth 1\nshow\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(definition->GetFont(9), first->GetFont(9)) << "one font for both movies";
    root->Display();
    first.Reset();
    renderer.calls.clear();
    root->Display();
    EXPECT_EQ(Only(renderer.calls, "DrawTriangles").size(), 1u);
}

TEST_F(StaticText, TheBuilderLaysCharactersOutWithTheFontsAdvancesAndKerning) {
    definition = Load("movie 10 10\nfont 9 KernFont layout 800 224 0\n  glyph 65 600\n  glyph 86 400\n  kerning 65 86 -100\n"
                      "text 10\n  record font 9 2048 \"AVA\"\nshow\n");
    ASSERT_TRUE(definition) << Joined();
    auto* text = dynamic_cast<CDefineText*>(definition->GetCharacter(10));
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->records.Count(), 1);
    const CArray<CGlyphEntry>& glyphs = text->records[0].glyphs;
    ASSERT_EQ(glyphs.Count(), 3);
    EXPECT_EQ(glyphs[0].index, 0);
    EXPECT_FLOAT_EQ(glyphs[0].advance, 1000);  // (600 - 100) × 2
    EXPECT_EQ(glyphs[1].index, 1);
    EXPECT_FLOAT_EQ(glyphs[1].advance, 800);
    EXPECT_FLOAT_EQ(glyphs[2].advance, 1200);
}
