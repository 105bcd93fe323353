#pragma once
// Bitmap fonts and overlay text. Fonts come from the font records of scene files; text is laid out on the
// virtual 640 x 480 screen (y is the baseline), may carry inline codes (BEL 'c' R,G,B,... BEL colours, BEL 'r'
// BEL restores) and button and icon characters, and is drawn page by page as textured quads. Main thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

constexpr int32_t kFontMaxPages = 16;       // page textures a font holds
constexpr int32_t kFontMaxNamedPages = 16;  // pages a font record may name
constexpr int32_t kFontIconPages = 19;      // one page per icon character 0xB0..0xC2
constexpr int32_t kFontTableSize = 16;
constexpr int32_t kFontGlyphsV2 = 223, kFontGlyphsV01 = 112;
constexpr int32_t kTextQuadsPerDraw = 170;  // what the 1024-entry index table holds
constexpr int32_t kTextIndexCount = 1024;
constexpr uint8_t kTextCodeMark = 7;        // BEL opens and closes an inline code

// TextCommand flags.
constexpr uint32_t kTextFont = 0x1, kTextAlign = 0x2, kTextMeasure = 0x4, kTextSize = 0x8, kTextVSize = 0x10,
                   kTextColour = 0x20, kTextClip = 0x80, kTextFade = 0x100, kTextDepth = 0x200,
                   kTextNoCodes = 0x400, kTextDigitColumns = 0x800, kTextNoKerning = 0x2000,
                   kTextWhiteIcons = 0x4000, kTextSmallCaps = 0x8000, kTextNoShrink = 0x10000,
                   kTextRawCoords = 0x20000, kTextIgnoreColourCodes = 0x40000, kTextReveal = 0x200000,
                   kTextPulse = 0x400000, kTextRotate = 0x1000000;

struct BitmapFontKerning {
    uint8_t next;   // the following character
    int8_t adjust;  // added to the advance, in glyph units
};

struct BitmapFontGlyph {
    float u, v, width, height;  // texture rectangle
    float advance, glyphHeight, ascent;
    uint16_t page;
    uint32_t kerningStart;  // into the font's kerning store
    uint16_t kerningCount;
};

struct BitmapFont {
    int32_t pages[kFontMaxPages] = {};  // texture handles; 0 binds the default texture
    int32_t pageCount = 0;
    int32_t nominalHeight = 0;
    int32_t version = 0;
    uint8_t widestGlyph = 0, widestDigit = 0;  // glyph indices
    std::vector<BitmapFontKerning> kerning;
    int32_t glyphCount = 0;
    BitmapFontGlyph glyphs[kFontGlyphsV2] = {};
    int32_t iconPages[kFontIconPages] = {};  // set by the code that owns the icons
};

struct TextRevealEffect {
    float duration, start;
    uint32_t flags;  // bit 2: not reversed; bits 0-1 with the order below
    float targetScale;
    int32_t order;   // 1 left to right, 2 centre out, 3 right to left, 4 edges in
};
struct TextPulseEffect {
    int32_t period;
    int32_t perCharacterPhase;
    float amplitude;
};

struct TextCommand {
    const char* string = nullptr;
    int32_t font = 1;
    float x = 0.0f, y = 0.0f;
    float maxWidth = 0.0f;
    int32_t size = 256, verticalSize = 256;
    int32_t spare[2] = {};
    uint32_t flags = 0;
    float clipX = 0.0f, clipY = 0.0f, clipWidth = 0.0f, clipHeight = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;  // ARGB; alpha used only when not 0
    uint32_t timeBase = 0;
    float depth = 0.0f;
    uint8_t fade = 0;
    uint8_t alignment = 0;  // 0 left, 1 centre, 2 right
    const TextRevealEffect* reveal = nullptr;
    const TextPulseEffect* pulse = nullptr;
    float angle = 0.0f;  // radians
};

// The text vertex: 28 bytes.
struct TextVertex {
    float x, y, z, w;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(TextVertex) == 28);

// Registers a font from its font record (the bytes as the scene file stores them) and its page texture handles
// (as many as the record's page count, at most 16). Returns the font number (from 1), or 0 with a message when
// the record is damaged (a count or size outside the record) or the table is full; nothing is registered then.
int32_t RegisterBitmapFont(const void* record, size_t size, const int32_t* pageHandles, int32_t handleCount);
// The scene's font record: page textures by name (page i is named like page i - 1 with its last character
// raised), then RegisterBitmapFont. A page that cannot be loaded keeps handle 0. Returns the font number or 0.
int32_t LoadBitmapFont(const char* name, const void* record, size_t size);
// Null for a number outside 1..count.
BitmapFont* GetBitmapFont(int32_t number);
int32_t GetBitmapFontCount();
// Forgets every font (shut-down, tests); page textures are released.
void ResetBitmapFonts();

// Width in virtual-screen units.
float MeasureTextWidth(const TextCommand& command);
// Returns 1.
int DrawDebugText(const TextCommand& command);
// Text at a world position through the current view and projection. Returns 1.
int DrawDebugText3D(const Vec3& position, const char* string, uint32_t colour, int32_t font, float sizeFactor);
// Device-loss hook: the held dynamic vertex buffers of the frame go back for release, and the text index buffer.
void ReleaseDebugTextIndexBuffer();

// The quads of one string as DrawDebugText would draw them, in draw order, with the page (font page, or
// page count + n for icon n) of each; for callers that batch text themselves and for tests.
struct TextQuad {
    int32_t page;
    TextVertex corners[4];  // strip order: top left, top right, bottom left, bottom right
};
void LayoutText(const TextCommand& command, std::vector<TextQuad>& out);

// The renderer's text set-up.
struct TextRendererSettings {
    float baseTextSize = 0.0f;  // added to the size of 3D text
    float text3DWidth = 640.0f;  // maximum width of 3D text
    int32_t suspended = 0;       // rendering suspended: no text
    int32_t screenDrawingOff = 0;
};
extern TextRendererSettings TextRenderer;

// A line of the frame's statistics at the top left in the debug font, while "dedevirud.showstats" is not 0: row 0
// is the engine's frame line, the rows under it the counts of the subsystems that keep their own.
void DrawStatisticsText(const char* line, int32_t row = 0);
// Loads the debug font "fonts\debugfont.fnt" (pages "fonts\debugfont1", ...). 1 when loaded.
int LoadDebugFont();
