#include "player_fixture.h"

#include "vantalib/characters/font.h"

#include <string>
#include <vector>

using namespace player_test;

namespace {

class MovieReader : public PlayerFixture {};

}  // namespace

TEST_F(MovieReader, ReadsHeaderFramesLabelsAndATrailingFrame) {
    CRef<CMovieDefinitionImpl> d = Load(R"(
movie 550 400 rate 12 version 6 images 3
sprite 1
end
label start
show
label "two words"
show
place 1 depth 1
)");
    ASSERT_TRUE(d) << Joined();
    EXPECT_EQ(d->GetWidth(), 550.0f);
    EXPECT_EQ(d->GetHeight(), 400.0f);
    EXPECT_EQ(d->GetFrameRate(), 12.0f);
    EXPECT_EQ(d->GetVersion(), 6);
    EXPECT_EQ(GetMovieVersion(), 6);
    EXPECT_EQ(renderer.GetExternalImageCount(), 3);
    EXPECT_EQ(d->GetFrameCount(), 2);       // the shows of the description
    EXPECT_EQ(d->GetFramesLoaded(), 2);     // closed frames only
    EXPECT_EQ(d->GetTimeline().frames.Count(), 3);  // the trailing place is a frame of its own
    EXPECT_EQ(d->GetFrameTags(2).Count(), 1);
    EXPECT_EQ(d->GetFrameTags(7).Count(), 0);  // frames the records never closed are empty
    EXPECT_EQ(d->FindFrameLabel(CPooledString("start")), 0);
    EXPECT_EQ(d->FindFrameLabel(CPooledString("two words")), 1);
    EXPECT_EQ(d->FindFrameLabel(CPooledString("_level0.start")), 0);
    EXPECT_EQ(d->FindFrameLabel(CPooledString("_level0.")), -1);  // retried as the empty name
    EXPECT_EQ(d->FindFrameLabel(CPooledString("missing")), -1);
    ASSERT_NE(d->GetCharacter(1), nullptr);
    EXPECT_NE(d->GetCharacter(1)->AsSpriteDefinition(), nullptr);
    EXPECT_EQ(d->GetCharacter(1)->AsSpriteDefinition()->GetFrameCount(), 0);
}

TEST_F(MovieReader, StageSizesRoundUpToWholePixels) {
    CRef<CMovieDefinitionImpl> d = Load("movie 550.05 400\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetWidth(), 551.0f);
}

TEST_F(MovieReader, ARecordThePlayerDoesNotReadStopsTheMovieThereAndKeepsTheRest) {
    CRef<CMovieDefinitionImpl> d = Load(R"(
movie 100 100
sprite 1
  show
  raw 2 01 02 03
  show
end
place 1 depth 1
show
raw 2 00 00 00 00
place 1 depth 2
show
)");
    ASSERT_TRUE(d) << Joined();
    const std::string messages = Joined();
    // Inside the sprite: the sprite keeps its first frame, and the movie goes no further.
    EXPECT_NE(messages.find("tag 2 at byte"), std::string::npos) << messages;
    EXPECT_NE(messages.find("the sprite keeps the 1 records before it"), std::string::npos) << messages;
    ASSERT_NE(d->GetCharacter(1), nullptr);
    EXPECT_EQ(d->GetCharacter(1)->AsSpriteDefinition()->GetFramesLoaded(), 1);
    EXPECT_EQ(d->GetTimeline().frames.Count(), 0);

    Messages().clear();
    CRef<CMovieDefinitionImpl> e = Load(R"(
movie 100 100
sprite 1
end
place 1 depth 1
show
raw 13 00
place 1 depth 2
show
)");
    ASSERT_TRUE(e) << Joined();
    EXPECT_NE(Joined().find("the movie keeps the 3 records before it"), std::string::npos) << Joined();
    EXPECT_EQ(e->GetFramesLoaded(), 1);
    EXPECT_EQ(e->GetTimeline().frames.Count(), 1);
}

TEST_F(MovieReader, DamagedMoviesFailToLoadWithAMessage) {
    const struct {
        const char* description;
        const char* message;
    } cases[] = {
        {"movie 10 10 frames 70000\n", "frame count"},
        {"movie 10 10 rate -5\n", "frame rate"},
        {"movie 10 10 images 70000\n", "external image count"},
        {"movie 10 10\nplace 5 depth 1\n", "not defined before it"},
        {"movie 10 10\nsprite 1\nend\nplace 1 depth 70000\n", "depth is outside"},
        {"movie 10 10\nsprite 1\nend\nplace 1 depth 1 clip -3\n", "depth is outside"},
        {"movie 10 10\nremove depth -1\n", "removal depth"},
        {"movie 10 10\nsprite 70000\nend\n", "character id is outside"},
        {"movie 10 10\nsprite 1\nend\nsprite 1\nend\n", "defined twice"},
        {"movie 10 10\nraw 12 FF FF FF 7F 00\n", "action code is longer"},
        {"movie 10 10\nraw 43 00 FF FF 00 00\n", "string is longer"},
        {"movie 10 10\nraw 43 05 00 00 00 00\n", "unknown kind"},
        {"movie 10 10\nraw 39 01 00 00 00 00 00 00 00 FF FF FF 00\n", "record count is larger"},
        {"movie 10 10\nraw 56 FF FF FF 0F\n", "asset count"},
        {"movie 10 10\nsprite 1\nend\nraw 26 82 01 00 00 00 01 00 00 00 00 00 00 00 FF FF 00 00\n", "clip-action count"},
        {"movie 10 10\nraw 48 01 00 00 00 80 00 00 00 00 00 00 FF FF FF 00\n", "font's code count"},
    };
    for (const auto& c : cases) {
        Messages().clear();
        EXPECT_FALSE(Load(c.description)) << c.description;
        const std::string messages = Joined();
        EXPECT_NE(messages.find("movie damaged at byte"), std::string::npos) << c.description << messages;
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.description << messages;
    }
}

TEST_F(MovieReader, EveryTruncationOfAMovieIsRefused) {
    const std::vector<uint8_t> bytes = Compile(R"(
movie 320 240 version 7
sprite 1 frames 2
  place 1 depth 1
  show
end
)");
    // The sprite placing itself is not a definition it can see: damaged, whole or cut.
    EXPECT_FALSE(Read(bytes));
    const std::vector<uint8_t> good = Compile(R"(
movie 320 240 version 7
font 3 "Sans" flags 1 layout 10 2 1
sprite 2 frames 1
  show
end
sprite 1 frames 2
  place 2 depth 1 name a at 1 2
    on load,enterFrame 96 02 00 07
  label here
  show
  move depth 1 at 3 4
  action 07
  show
end
export 1 panel
place 1 depth 1 name main
background 1 2 3
show
)");
    ASSERT_TRUE(Read(good)) << Joined();
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + ptrdiff_t(n));
        Messages().clear();
        EXPECT_FALSE(Read(cut)) << n;
        EXPECT_NE(Joined().find("movie damaged"), std::string::npos) << n;
    }
}

TEST_F(MovieReader, ExportsKeepTheFirstRegistrationOfAName) {
    CRef<CMovieDefinitionImpl> d = Load(R"(
movie 10 10
sprite 1
end
sprite 2
end
export 7 item 1 item
export 2 item 2 other
)");
    ASSERT_TRUE(d) << Joined();
    // An entry naming an id the movie does not define registers nothing.
    EXPECT_EQ(d->FindExport(CPooledString("item")), d->GetCharacter(1));
    EXPECT_EQ(d->FindExport(CPooledString("other")), d->GetCharacter(2));
    EXPECT_EQ(d->FindExport(CPooledString("none")), nullptr);
}

TEST_F(MovieReader, SpritePlacementsCarryTheTransformsInEffectAtTheirDepth) {
    CRef<CMovieDefinitionImpl> d = Load(R"(
movie 10 10
sprite 1
end
sprite 2
  place 1 depth 3 at 10 20 alpha 0.5
  show
  move depth 3 ratio 4
  show
  remove depth 3
  show
  place 1 depth 3
  show
end
)");
    ASSERT_TRUE(d) << Joined();
    CSpriteDefinition* sprite = d->GetCharacter(2)->AsSpriteDefinition();
    auto placeOf = [&](int frame) { return static_cast<CPlaceObject*>(sprite->GetFrameTags(frame)[0]); };
    EXPECT_EQ(placeOf(1)->matrix.tx, 200.0f);  // filled in from the place before it
    EXPECT_EQ(placeOf(1)->cxform.am, 0.5f);
    EXPECT_EQ(placeOf(1)->flags & CPlaceObject::kHasMatrix, 0);  // the flags stay as read
    EXPECT_EQ(placeOf(3)->matrix, CMatrix{});  // the removal reset the depth
    EXPECT_EQ(placeOf(3)->cxform.am, 1.0f);
}

TEST_F(MovieReader, ASharedFontOutlivesTheMovieThatReadItAndAnswersTheLatestId) {
    ClearRegisteredFonts();  // as the front end's end does: a face an earlier run registered is not this run's
    const int before = RegisteredFontCount();
    {
        CRef<CMovieDefinitionImpl> first = Load("movie 10 10\nfont 5 \"SharedFace\" flags 2\n");
        ASSERT_TRUE(first) << Joined();
        ASSERT_NE(first->GetFont(5), nullptr);
    }
    EXPECT_EQ(RegisteredFontCount(), before + 1);
    CRef<CMovieDefinitionImpl> second = Load("movie 10 10\nfont 9 \"SharedFace\" flags 2\nfont 10 \"SharedFace\" flags 3\n");
    ASSERT_TRUE(second) << Joined();
    CDefineFont* shared = FindRegisteredFont(2, CPooledString("SharedFace"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(second->GetFont(9), shared);
    EXPECT_EQ(shared->GetId(), 9);
    EXPECT_TRUE(shared->name.Equals("SharedFace"));
    EXPECT_NE(second->GetFont(10), shared);  // another flags byte is another font
    EXPECT_EQ(RegisteredFontCount(), before + 2);
}

TEST_F(MovieReader, AFontReadsItsGlyphShapesAndTheRecordsAfterIt) {
    CRef<CMovieDefinitionImpl> d = Load(R"(
movie 10 10
show
font 1 GlyphReader layout 800 224 0
  glyph 65 500
    vertices 0 0 1 0 0 1
    group 0 0 1 2
  glyph 66 400
show
)");
    ASSERT_TRUE(d) << Joined();
    CDefineFont* font = d->GetFont(1) ? d->GetFont(1)->AsFont() : nullptr;
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetGlyphCount(), 2);
    EXPECT_TRUE(font->GetGlyphShape(0)->shape.HasGeometry());
    EXPECT_FALSE(font->GetGlyphShape(1)->shape.HasGeometry());
    EXPECT_EQ(font->GetGlyphShape(2), nullptr);
    EXPECT_EQ(font->GetGlyphIndex(66), 1);
    EXPECT_FLOAT_EQ(font->GetAdvance(1), 400);
    EXPECT_EQ(d->GetFramesLoaded(), 2);
}
