// Bitmap fonts: the font record reader and its damaged forms, the text layout (codes, icons, buttons, alignment,
// shrinking, clipping, columns, kerning, pages) and the draws the recording device sees.
#include "tests/render/render_device_fixture.h"

#include <cmath>
#include <fstream>

#include "app/core/byte_io.h"
#include "app/core/console_handler.h"
#include "platform/gfx/gfx_inspection.h"
#include "render/view.h"
#include "render/engine_render.h"
#include "render/scene/bitmap_font.h"
#include "render/shader/vertex_format.h"
#include "tests/support/regression_inputs.h"
#include "tools/qentara-font/font_baker.h"

namespace {

constexpr int kA = 'A' - 33;

// Every glyph 10 wide, 20 high, ascent 16, its own texture column; "1" is 6 wide, "Z" lies on page 1, "A"
// kerns -3 before "V", 0x80 is a 20-wide button shape.
std::vector<BakedGlyph> TestGlyphs() {
    std::vector<BakedGlyph> glyphs(kBakedGlyphCount);
    for (int i = 0; i < kBakedGlyphCount; ++i) {
        BakedGlyph& g = glyphs[size_t(i)];
        g.u = float(i) / 256.0f;
        g.v = 0.0f;
        g.width = 1.0f / 256.0f;
        g.height = 0.5f;
        g.advance = 10;
        g.glyphHeight = 20;
        g.ascent = 16;
    }
    glyphs['1' - 33].advance = 6;
    glyphs['Z' - 33].page = 1;
    glyphs[kA].kerning = {{'V', -3}};
    glyphs[0x80 - 33].advance = 20;
    return glyphs;
}

struct Box {
    float left, top, right, bottom;
    float u0, v0, u1, v1;
    uint32_t colour;
    int32_t page;
};

Box Unmap(const TextQuad& q) {
    auto vx = [](float x) { return (x + 1.0f) * 320.0f; };
    auto vy = [](float y) { return (1.0f - y) * 240.0f; };
    return {vx(q.corners[0].x), vy(q.corners[0].y), vx(q.corners[3].x), vy(q.corners[3].y),
            q.corners[0].u,     q.corners[0].v,     q.corners[3].u,     q.corners[3].v,
            q.corners[0].colour, q.page};
}

class BitmapFontTest : public RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        m_savedView = CurrentView;  // the view is process-wide: later tests see it as it was
        ASSERT_EQ(InitStandardVertexFormats(), 1);
        ResetBitmapFonts();
        m_record = WriteFontRecord(2, 20, TestGlyphs());
        const int32_t pages[2] = {0, 0};
        ASSERT_EQ(RegisterBitmapFont(m_record.data(), m_record.size(), pages, 2), 1);
    }
    void TearDown() override {
        ResetBitmapFonts();
        ReleaseVertexFormats();
        CurrentView = m_savedView;
        RenderDeviceTest::TearDown();
    }
    static std::vector<Box> Layout(const TextCommand& c) {
        std::vector<TextQuad> quads;
        LayoutText(c, quads);
        std::vector<Box> boxes;
        for (const TextQuad& q : quads) boxes.push_back(Unmap(q));
        return boxes;
    }
    static TextCommand Command(const char* s, uint32_t flags = 0) {
        TextCommand c;
        c.string = s;
        c.x = 100.0f;
        c.y = 100.0f;
        c.flags = flags;
        return c;
    }
    std::vector<uint8_t> m_record;
    KLViewState m_savedView;
};

TEST_F(BitmapFontTest, LayoutGivesTheExpectedQuads) {
    struct Case {
        const char* name;
        TextCommand command;
        std::vector<float> lefts;  // left edges in string order, after page grouping
        std::vector<uint32_t> colours;
    };
    auto with = [](TextCommand c, auto change) {
        change(c);
        return c;
    };
    const Case cases[] = {
        {"plain", Command("AB"), {100, 110}, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"kerning", Command("AV"), {100, 107}, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"no kerning", Command("AV", kTextNoKerning), {100, 110}, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"colour code", Command("A\x07" "c255,0,0,9,9,\x07" "B\x07r\x07" "C"), {100, 110, 120},
         {0xFFFFFFFF, 0xFFFF0000, 0xFFFFFFFF}},
        {"colour code ignored", Command("A\x07" "c255,0,0,0,0,\x07" "B", kTextIgnoreColourCodes), {100, 110},
         {0xFFFFFFFF, 0xFFFFFFFF}},
        {"codes skipped", Command("A\x07" "c0,255,0\x07" "B", kTextNoCodes), {100, 110}, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"command colour and fade",
         with(Command("A", kTextColour | kTextFade), [](TextCommand& c) { c.colour = 0x8000FF00u; c.fade = 55; }),
         {100}, {0xC800FF00}},
        {"command alpha", with(Command("A", kTextColour), [](TextCommand& c) { c.colour = 0x8000FF00u; }), {100},
         {0x8000FF00}},
        {"centred", with(Command("AB", kTextAlign | kTextMeasure), [](TextCommand& c) { c.maxWidth = 100; c.alignment = 1; }),
         {140, 150}, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"right", with(Command("AB", kTextAlign | kTextMeasure), [](TextCommand& c) { c.maxWidth = 100; c.alignment = 2; }),
         {180, 190}, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"shrunk to fit", with(Command("AB", kTextMeasure), [](TextCommand& c) { c.maxWidth = 10; }), {100, 105},
         {0xFFFFFFFF, 0xFFFFFFFF}},
        {"never shrunk", with(Command("AB", kTextMeasure | kTextNoShrink), [](TextCommand& c) { c.maxWidth = 10; }),
         {100, 110}, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"line feed and controls skipped", Command("A\n\rB"), {100, 110}, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"space", Command("A B"), {100, 118}, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"digit columns", Command("1011", kTextDigitColumns), {102, 110, 122, 132},
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"pages in turn", Command("ZAZ"), {110, 100, 120}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"button", Command("\x81" "A"), {100, 105, 120}, {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"above the screen", with(Command("A"), [](TextCommand& c) { c.y = -70; }), {}, {}},
        {"just above the screen", with(Command("A"), [](TextCommand& c) { c.y = -60; }), {100}, {0xFFFFFFFF}},
        {"empty", Command(""), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Box> boxes = Layout(c.command);
        ASSERT_EQ(boxes.size(), c.lefts.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_NEAR(boxes[i].left, c.lefts[i], 1e-3f) << i;
            EXPECT_EQ(boxes[i].colour, c.colours[i]) << i;
        }
    }
}

TEST_F(BitmapFontTest, GlyphQuadsCarryTheirMetricsAndTextureRectangles) {
    std::vector<Box> b = Layout(Command("B"));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(b[0].right, 110.0f, 1e-3f);
    EXPECT_NEAR(b[0].top, 84.0f, 1e-3f);      // baseline minus ascent
    EXPECT_NEAR(b[0].bottom, 104.0f, 1e-3f);  // baseline minus (ascent - height)
    EXPECT_FLOAT_EQ(b[0].u0, float('B' - 33) / 256.0f);
    EXPECT_FLOAT_EQ(b[0].u1, float('B' - 33 + 1) / 256.0f);
    EXPECT_FLOAT_EQ(b[0].v1, 0.5f);

    // Small capitals: the capital at 0.8 of the width with its top lowered by a fifth of the height.
    b = Layout(Command("a", kTextSmallCaps));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(b[0].right - b[0].left, 8.0f, 1e-3f);
    EXPECT_NEAR(b[0].top, 88.0f, 1e-3f);
    EXPECT_FLOAT_EQ(b[0].u0, float(kA) / 256.0f);

    // Clipping cuts the quad and its texture rectangle in proportion; wholly outside glyphs go.
    TextCommand c = Command("ABC", kTextClip);
    c.clipX = 105;
    c.clipY = 0;
    c.clipWidth = 15;
    c.clipHeight = 480;
    b = Layout(c);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(b[0].left, 105.0f, 1e-3f);
    EXPECT_NEAR(b[0].u0, (float(kA) + 0.5f) / 256.0f, 1e-6f);
    EXPECT_NEAR(b[1].left, 110.0f, 1e-3f);
    EXPECT_NEAR(b[1].right, 120.0f, 1e-3f);

    // Icons use the metrics of "A", grown by 2 on every side, over a whole icon page after the font pages.
    std::vector<TextQuad> quads;
    LayoutText(Command("\xB1"), quads);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].page, 2 + 1);
    b = Layout(Command("\xB1"));
    EXPECT_NEAR(b[0].left, 98.0f, 1e-3f);
    EXPECT_NEAR(b[0].right, 112.0f, 1e-3f);
    EXPECT_FLOAT_EQ(b[0].u1, 1.0f);
}

TEST_F(BitmapFontTest, MeasuringMatchesTheLayout) {
    EXPECT_FLOAT_EQ(MeasureTextWidth(Command("AB A")), 38.0f);
    EXPECT_FLOAT_EQ(MeasureTextWidth(Command("AV")), 17.0f);
    EXPECT_FLOAT_EQ(MeasureTextWidth(Command("11", kTextDigitColumns)), 20.0f);
    TextCommand half = Command("AB", kTextSize);
    half.size = 128;
    EXPECT_FLOAT_EQ(MeasureTextWidth(half), 10.0f);
    EXPECT_FLOAT_EQ(MeasureTextWidth(Command("\xB0")), 14.0f);
    // A reveal grows each character from its natural size to the target scale; one that has not started leaves
    // the natural size.
    TextRevealEffect reveal{100.0f, 1000.0f, 4, 0.5f, 1};
    TextCommand r = Command("AB", kTextReveal);
    r.reveal = &reveal;
    r.timeBase = 0;
    EXPECT_FLOAT_EQ(MeasureTextWidth(r), 20.0f);
    r.timeBase = 5000;
    EXPECT_FLOAT_EQ(MeasureTextWidth(r), 10.0f);
    // No font: nothing to measure.
    TextCommand none = Command("AB", kTextFont);
    none.font = 5;
    EXPECT_FLOAT_EQ(MeasureTextWidth(none), 0.0f);
}

TEST_F(BitmapFontTest, DrawsOnePageAtATimeInDrawsOfAtMost170Quads) {
    GfxInspection* inspection = MainDevice.device->GetInspection();
    ASSERT_NE(inspection, nullptr);
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    std::string text(200, 'A');
    text += "ZZ";
    TextCommand c = Command(text.c_str(), kTextRawCoords);
    c.x = 0;
    EXPECT_EQ(DrawDebugText(c), 1);
    const std::vector<GfxDrawRecord>& log = inspection->GetFrameLog();
    ASSERT_EQ(log.size(), 3u);
    const uint32_t quads[3] = {170, 30, 2};
    std::vector<TextQuad> layout;
    LayoutText(c, layout);
    size_t next = 0;
    for (size_t d = 0; d < 3; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(log[d].kind, uint32_t(GfxDrawRecord::kDrawIndexedUp));
        EXPECT_EQ(log[d].primitiveType, kGfxPtTriangleStrip);
        EXPECT_EQ(log[d].primitiveCount, 6 * quads[d] - 4);
        ASSERT_EQ(log[d].upVertices.size(), quads[d] * 4 * sizeof(TextVertex));
        const TextVertex* v = reinterpret_cast<const TextVertex*>(log[d].upVertices.data());
        for (uint32_t q = 0; q < quads[d]; ++q, ++next)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(std::memcmp(&v[q * 4 + k], &layout[next].corners[k], sizeof(TextVertex)), 0);
        // Quad q's strip: 4q .. 4q + 3, then 4q + 3 and 4q + 4 as the join.
        ASSERT_GE(log[d].upIndices.size(), 8u);
        const std::vector<uint32_t> first = {0, 1, 2, 3, 3, 4, 4, 5};
        EXPECT_EQ(std::vector<uint32_t>(log[d].upIndices.begin(), log[d].upIndices.begin() + 8), first);
    }
    // While rendering is suspended nothing is drawn.
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    TextRenderer.suspended = 1;
    EXPECT_EQ(DrawDebugText(c), 1);
    TextRenderer.suspended = 0;
    EXPECT_TRUE(inspection->GetFrameLog().empty());
}

TEST_F(BitmapFontTest, StatisticsLineDrawsItsBandThenItsText) {
    GfxInspection* inspection = MainDevice.device->GetInspection();
    // Off by default: a developer overlay that its console switch (or the debug key) shows.
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    EngineDrawStatistics("30.0 (1/2/3 : 4)");
    EXPECT_TRUE(inspection->GetFrameLog().empty());
    ASSERT_EQ(RunConsoleLine(0, "dedevirud.showstats 1"), 1);
    struct Off {
        ~Off() { RunConsoleLine(0, "dedevirud.showstats 0"); }
    } off;
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    EngineDrawStatistics("30.0 (1/2/3 : 4)");
    const std::vector<GfxDrawRecord>& log = inspection->GetFrameLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, uint32_t(GfxDrawRecord::kDrawUp));  // the dark band under the text
    EXPECT_EQ(log[1].kind, uint32_t(GfxDrawRecord::kDrawIndexedUp));
    EXPECT_EQ(log[1].primitiveCount, 6u * 13 - 4);  // 13 glyphs: the blanks draw nothing
    // A subsystem's row under the frame line draws its own band and text; a row above the display none.
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    DrawStatisticsText("models 3/4", 1);
    DrawStatisticsText("models 3/4", -1);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, uint32_t(GfxDrawRecord::kDrawUp));
    EXPECT_EQ(log[1].primitiveCount, 6u * 9 - 4);  // 9 glyphs
    // Without a font there is no line.
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    ResetBitmapFonts();
    EngineDrawStatistics("30.0");
    EXPECT_TRUE(inspection->GetFrameLog().empty());
}

TEST_F(BitmapFontTest, RecordFormsLoadAndDamagedRecordsLoadNothing) {
    // Version 0 (the first word is the page count) and version 1 (0, padding, page count): 112 glyphs.
    ByteWriter v0;
    v0.U16(1);
    v0.U16(18);
    for (int i = 0; i < kFontGlyphsV01; ++i) {
        for (int f = 0; f < 4; ++f) v0.F32(0.0f);
        v0.U16(uint16_t(i == 20 ? 12 : 9));
        v0.U16(18);
        v0.U16(14);
        v0.U16(0);
    }
    EXPECT_EQ(RegisterBitmapFont(v0.Bytes().data(), v0.Bytes().size(), nullptr, 0), 2);
    EXPECT_EQ(GetBitmapFont(2)->version, 0);
    EXPECT_EQ(GetBitmapFont(2)->glyphCount, kFontGlyphsV01);
    EXPECT_EQ(GetBitmapFont(2)->widestDigit, 20);

    ByteWriter v1;
    v1.U16(0);
    v1.U16(0);
    v1.U16(1);
    v1.U16(18);
    for (int i = 0; i < kFontGlyphsV01; ++i) {
        for (int f = 0; f < 4; ++f) v1.F32(0.0f);
        for (int f = 0; f < 4; ++f) v1.U16(9);
        v1.U32(0);
    }
    EXPECT_EQ(RegisterBitmapFont(v1.Bytes().data(), v1.Bytes().size(), nullptr, 0), 3);
    EXPECT_EQ(GetBitmapFont(3)->version, 1);

    EXPECT_TRUE(WriteFontRecord(17, 20, TestGlyphs()).empty()) << "the writer refuses what the reader refuses";
    std::vector<uint8_t> many = m_record;
    many[2] = 17;  // the page count
    std::vector<uint8_t> kerningPastEnd = m_record;
    // The last glyph's kerning count (its last two bytes, no entries) claims entries the record lacks.
    kerningPastEnd[kerningPastEnd.size() - 2] = 5;
    struct Damaged {
        const char* name;
        std::vector<uint8_t> bytes;
    } damaged[] = {
        {"empty", {}},
        {"header only", {0xFF, 0xFF, 0x01}},
        {"17 pages", many},
        {"glyphs cut short", std::vector<uint8_t>(m_record.begin(), m_record.begin() + 1000)},
        {"kerning past the end", kerningPastEnd},
    };
    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(RegisterBitmapFont(d.bytes.data(), d.bytes.size(), nullptr, 0), 0);
    }
    EXPECT_EQ(GetBitmapFontCount(), 3);

    // Twelve pages: the font keeps all twelve (up to sixteen are held).
    std::vector<uint8_t> twelve = WriteFontRecord(12, 20, TestGlyphs());
    int32_t handles[12] = {};
    for (int i = 0; i < 12; ++i) handles[i] = KLTextureManager::AllocateEntry();
    EXPECT_EQ(RegisterBitmapFont(twelve.data(), twelve.size(), handles, 12), 4);
    ASSERT_EQ(GetBitmapFont(4)->pageCount, 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(GetBitmapFont(4)->pages[i], handles[i]) << i;
}

TEST_F(BitmapFontTest, FontRecordLoadsItsPagesByName) {
    // Pages "fonts\t1" and "fonts\t2" from the data folder; a third is not there and keeps handle 0.
    std::filesystem::create_directories(m_dir / "fonts");
    const std::vector<uint8_t> tga = MakeTestImage(2, 2);
    for (const char* name : {"t1.tga", "t2.tga"})
        std::ofstream(m_dir / "fonts" / name, std::ios::binary).write(reinterpret_cast<const char*>(tga.data()), std::streamsize(tga.size()));
    const std::vector<uint8_t> record = WriteFontRecord(3, 20, TestGlyphs());
    const int32_t number = LoadBitmapFont("fonts\\t1", record.data(), record.size());
    ASSERT_EQ(number, 2);
    const BitmapFont* f = GetBitmapFont(number);
    EXPECT_NE(f->pages[0], 0);
    EXPECT_NE(f->pages[1], 0);
    EXPECT_NE(f->pages[0], f->pages[1]);
    EXPECT_EQ(f->pages[2], 0);
}

// The page count comes from the first word, or the second after 0xFFFF, or the third after 0; a count of 0 loads no
// page and still registers the font.
TEST_F(BitmapFontTest, ThePageCountWordChoosesThePagesLoadedByName) {
    std::filesystem::create_directories(m_dir / "fonts");
    const std::vector<uint8_t> tga = MakeTestImage(2, 2);
    for (const char* name : {"p1.tga", "p2.tga", "p3.tga", "p4.tga"})
        std::ofstream(m_dir / "fonts" / name, std::ios::binary).write(reinterpret_cast<const char*>(tga.data()), std::streamsize(tga.size()));
    auto older = [](int version, uint16_t pages) {
        ByteWriter w;
        if (version == 1) w.U16(0), w.U16(0);
        w.U16(pages);
        w.U16(18);
        for (int i = 0; i < kFontGlyphsV01; ++i) {
            for (int f = 0; f < 4; ++f) w.F32(0.0f);
            for (int f = 0; f < 4; ++f) w.U16(9);
            if (version == 1) w.U32(0);
        }
        return w.Bytes();
    };
    const struct { const char* form; std::vector<uint8_t> record; int32_t pages; } cases[] = {
        {"first word 3", older(0, 3), 3},
        {"0xFFFF, then 2", WriteFontRecord(2, 20, TestGlyphs()), 2},
        {"0, padding, then 3", older(1, 3), 3},
        {"0, padding, then 0", older(1, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const int32_t number = LoadBitmapFont("fonts\\p1", c.record.data(), c.record.size());
        ASSERT_GT(number, 0);
        const BitmapFont* f = GetBitmapFont(number);
        ASSERT_EQ(f->pageCount, c.pages);
        for (int32_t i = 0; i < c.pages; ++i) EXPECT_NE(f->pages[i], 0) << "page " << i + 1;
        // The page after the last is not loaded: "p4" stays unread for three pages.
        EXPECT_EQ(f->pages[c.pages], 0);
    }
}

// The debug font's refusals name the file and the reason: missing (or empty) is not "too short".
TEST_F(BitmapFontTest, DebugFontRefusalsNameTheFileAndTheReason) {
    ConsoleCapture console;
    EXPECT_EQ(LoadDebugFont(), 0);
    EXPECT_TRUE(console.Saw("Debug font \"fonts\\debugfont.fnt\" is missing or empty")) << console.Take();
    EXPECT_FALSE(console.Saw("too short"));
    std::filesystem::create_directories(m_dir / "fonts");
    std::ofstream(m_dir / "fonts" / "debugfont.fnt", std::ios::binary).write("\xFF\xFF\x01", 3);
    EXPECT_EQ(LoadDebugFont(), 0);
    EXPECT_TRUE(console.Saw("Debug font \"fonts\\debugfont.fnt\" is refused"));
}

TEST_F(BitmapFontTest, Text3DIsPlacedThroughTheViewAndSkippedBehindTheCamera) {
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    GfxInspection* inspection = MainDevice.device->GetInspection();
    Matrix4Identity(CurrentView.view);
    Matrix4Identity(CurrentView.projection);
    CurrentView.projection.m[2][3] = 1.0f;  // w = z
    CurrentView.projection.m[3][3] = 0.0f;
    EXPECT_EQ(DrawDebugText3D(MakeVec3(0, 0, 10), "A", 0xFF00FF00u, 1, 2.0f), 1);
    ASSERT_EQ(inspection->GetFrameLog().size(), 1u);
    const TextVertex* v = reinterpret_cast<const TextVertex*>(inspection->GetFrameLog()[0].upVertices.data());
    // Screen centre; size 2 x 1280 / 10 = 256, the natural size.
    EXPECT_NEAR((v[0].x + 1.0f) * 320.0f, 320.0f, 1e-3f);
    EXPECT_NEAR((v[3].x + 1.0f) * 320.0f, 330.0f, 1e-3f);
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
    EXPECT_EQ(DrawDebugText3D(MakeVec3(0, 0, -10), "A", 0xFF00FF00u, 1, 2.0f), 1);
    EXPECT_EQ(inspection->GetFrameLog().size(), 1u);
}

} // namespace
