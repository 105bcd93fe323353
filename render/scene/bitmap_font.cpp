#include "render/scene/bitmap_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/shader/constant_table.h"
#include "render/shader/screen_quads.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "render/view.h"

TextRendererSettings TextRenderer;

namespace {

constexpr uint32_t kRsLighting = 137;
constexpr int32_t kFirstGlyph = 33;
constexpr int32_t kDigitFirst = 15, kDigitLast = 24;  // glyphs of "0" to "9"
constexpr uint8_t kIconFirst = 0xB0, kIconLast = 0xC2;

BitmapFont g_fonts[kFontTableSize];
int32_t g_fontCount = 0;
uint16_t g_indices[kTextIndexCount];
bool g_indicesBuilt = false;
// The frame's text vertex buffers held for the device; plain user memory is drawn here, so the list only
// carries what others hand in.
std::vector<VLVertexBuffer*> g_heldTextBuffers;

// The statistics line is a developer overlay: off until the console (or the debug key F3) switches it on.
KSLConsoleInt g_showStats("dedevirud.showstats", 0);

const uint16_t* TextIndices() {
    if (!g_indicesBuilt) {
        for (int32_t j = 0; j < kTextIndexCount; ++j) g_indices[j] = uint16_t(j - 2 * (j / 6) - ((j % 6) / 4));
        g_indicesBuilt = true;
    }
    return g_indices;
}

bool IsDigitGlyph(int32_t index) { return index >= kDigitFirst && index <= kDigitLast; }
bool IsButton(uint8_t c) { return (c >= 0x80 && c <= 0x83) || c == 0x8A || c == 0x8B; }
int32_t ButtonNumber(uint8_t c) { return c <= 0x83 ? c - 0x80 : c - 0x8A + 4; }

uint32_t WithAlpha(uint32_t rgb, uint32_t alpha) { return (alpha << 24) | (rgb & 0xFFFFFFu); }

// Reads decimal fields of a colour code up to the closing mark; returns the position after it.
const uint8_t* ParseColourCode(const uint8_t* p, uint32_t& rgb) {
    int32_t fields[3] = {0, 0, 0};
    int32_t field = 0;
    for (; *p && *p != kTextCodeMark; ++p) {
        if (*p == ',') {
            ++field;
        } else if (*p >= '0' && *p <= '9' && field < 3) {
            fields[field] = std::min(fields[field] * 10 + (*p - '0'), 255);
        }
    }
    rgb = (uint32_t(fields[0]) << 16) | (uint32_t(fields[1]) << 8) | uint32_t(fields[2]);
    return *p ? p + 1 : p;
}

const uint8_t* SkipCode(const uint8_t* p) {
    while (*p && *p != kTextCodeMark) ++p;
    return *p ? p + 1 : p;
}

struct LayoutState {
    const TextCommand* command;
    const BitmapFont* font;
    float s, vs;
    uint32_t baseColour;
    std::vector<TextQuad>* out;  // null while measuring
};

float RevealScale(const TextRevealEffect& e, int32_t index, int32_t count, uint32_t time, float s) {
    if (e.duration <= 0.0f || count <= 0) return s;
    int32_t rank = index;
    switch (e.order) {
    case 2: rank = int32_t(std::fabs(float(index) - float(count - 1) * 0.5f)); break;
    case 3: rank = count - 1 - index; break;
    case 4: rank = std::min(index, count - 1 - index); break;
    default: break;
    }
    float offset = float(time) - e.start - float(rank) * e.duration * 0.25f;
    float p = std::clamp(offset, 0.0f, e.duration) / e.duration;
    if (!(e.flags & 4)) p = 1.0f - p;
    float eased = 3.0f * p * p - 2.0f * p * p * p;
    return (e.targetScale * eased + 1.0f - eased) * s;
}

float PulseScale(const TextPulseEffect& e, int32_t index, uint32_t time) {
    if (e.period <= 0) return 1.0f;
    int32_t degrees = int32_t(((360 / e.period + 2) * uint64_t(time)) % 360);
    if (e.perCharacterPhase) degrees += (index * e.period) / 4;
    float angle = float(degrees) * 0.017453292f;
    return ((std::sin(angle) + 1.0f) * 0.5f) * (e.amplitude - 1.0f) + 1.0f;
}

void EmitQuad(LayoutState& st, int32_t page, float left, float top, float right, float bottom, float u0, float v0,
              float u1, float v1, uint32_t colour, float z) {
    const TextCommand& c = *st.command;
    if (c.flags & kTextClip) {
        const float cl = c.clipX, ct = c.clipY, cr = c.clipX + c.clipWidth, cb = c.clipY + c.clipHeight;
        if (right <= cl || left >= cr || bottom <= ct || top >= cb || right <= left || bottom <= top) return;
        const float w = right - left, h = bottom - top, du = u1 - u0, dv = v1 - v0;
        if (left < cl) { u0 += (cl - left) / w * du; left = cl; }
        if (right > cr) { u1 -= (right - cr) / w * du; right = cr; }
        if (top < ct) { v0 += (ct - top) / h * dv; top = ct; }
        if (bottom > cb) { v1 -= (bottom - cb) / h * dv; bottom = cb; }
    }
    float xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
    if (c.flags & kTextRotate) {
        const float ca = std::cos(c.angle), sa = std::sin(c.angle);
        const bool quarter = std::fabs(std::fabs(c.angle) - 1.5707964f) < 1e-7f;
        for (int k = 0; k < 4; ++k) {
            float dx = xs[k] - c.x, dy = ys[k] - c.y;
            float rx = dx * ca - dy * sa, ry = dx * sa + dy * ca;
            if (quarter) { rx *= 1.333333f; ry *= 0.75f; }
            xs[k] = c.x + rx;
            ys[k] = c.y + ry;
        }
    }
    TextQuad q;
    q.page = page;
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int k = 0; k < 4; ++k) {
        float x = xs[k], y = ys[k];
        if (!(c.flags & kTextRawCoords)) {
            x = x / 320.0f - 1.0f;
            y = 1.0f - y / 240.0f;
        }
        q.corners[k] = {x, y, z, 1.0f, colour, us[k], vs[k]};
    }
    st.out->push_back(q);
}

// Walks the string from pen x; emits quads when st.out is set. Returns the advance of the whole string.
float WalkText(LayoutState& st, float penX, float y, float z) {
    const TextCommand& c = *st.command;
    const BitmapFont& f = *st.font;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(c.string);
    if (!p) return 0.0f;
    uint32_t colour = st.baseColour;
    const uint32_t alpha = colour >> 24;
    const bool measuring = st.out == nullptr;
    int32_t drawable = 0;
    if (measuring && (c.flags & kTextReveal) && c.reveal)
        for (const uint8_t* q = p; *q; ++q) drawable += *q >= 32 ? 1 : 0;
    const float start = penX;
    int32_t index = 0;
    const BitmapFontGlyph* digitWidest = f.glyphCount > f.widestDigit ? &f.glyphs[f.widestDigit] : nullptr;
    while (*p) {
        uint8_t ch = *p++;
        if (ch == kTextCodeMark) {
            if ((c.flags & kTextNoCodes) || !*p) {
                p = SkipCode(p);
            } else if (*p == 'c' && !(c.flags & kTextIgnoreColourCodes)) {
                uint32_t rgb = 0;
                p = ParseColourCode(p + 1, rgb);
                colour = WithAlpha(rgb, alpha);
            } else if (*p == 'r') {
                colour = st.baseColour;
                p = SkipCode(p + 1);
            } else {
                p = SkipCode(p + 1);
            }
            continue;
        }
        float cs = st.s;
        if (measuring) {
            if ((c.flags & kTextReveal) && c.reveal) cs = RevealScale(*c.reveal, index, drawable, c.timeBase, cs);
            if ((c.flags & kTextPulse) && c.pulse) cs *= PulseScale(*c.pulse, index, c.timeBase);
        }
        if (ch == ' ') {
            penX += 8.0f * cs;
            ++index;
            continue;
        }
        if (ch < 32) continue;
        ++index;
        const bool icon = ch >= kIconFirst && ch <= kIconLast;
        int32_t glyphIndex = icon ? 'A' - kFirstGlyph : ch - kFirstGlyph;
        float topDrop = 0.0f;
        if ((c.flags & kTextSmallCaps) && ch >= 'a' && ch <= 'z') {
            glyphIndex = ch - 32 - kFirstGlyph;
            cs *= 0.8f;
            topDrop = 0.2f;
        }
        if (glyphIndex < 0 || glyphIndex >= f.glyphCount) continue;
        // Buttons draw and advance as the button shape.
        if (IsButton(ch) && 0x80 - kFirstGlyph < f.glyphCount) glyphIndex = 0x80 - kFirstGlyph;
        const BitmapFontGlyph& g = f.glyphs[glyphIndex];
        float advance = g.advance * cs, pad = 0.0f;
        if (icon) advance = (g.advance + 4.0f) * cs;
        if ((c.flags & kTextDigitColumns) && IsDigitGlyph(glyphIndex) && digitWidest)
            pad = (digitWidest->advance - g.advance) * cs;
        if (!measuring) {
            const float left = penX + pad * 0.5f;
            const float right = left + advance;
            float top = y - g.ascent * st.vs;
            const float bottom = y - (g.ascent - g.glyphHeight) * st.vs;
            top += topDrop * g.glyphHeight * st.vs;
            const bool white = (c.flags & kTextWhiteIcons) && (icon || (ch >= 0x80 && ch <= 0x89));
            const uint32_t drawColour = white ? WithAlpha(0xFFFFFF, alpha) : colour;
            if (icon) {
                const int32_t iconPage = f.pageCount + (ch - kIconFirst);
                EmitQuad(st, iconPage, left - 2.0f, top - 2.0f, right - 4.0f * cs + 2.0f, bottom + 2.0f, 0, 0, 1, 1,
                         drawColour, z);
            } else if (IsButton(ch) && 0x80 - kFirstGlyph < f.glyphCount) {
                const BitmapFontGlyph& shape = f.glyphs[0x80 - kFirstGlyph];
                EmitQuad(st, shape.page, left, top, right, bottom, shape.u, shape.v, shape.u + shape.width,
                         shape.v + shape.height, WithAlpha(0, alpha), z);
                const int32_t digit = '1' + ButtonNumber(ch) - kFirstGlyph;
                if (digit < f.glyphCount) {
                    const BitmapFontGlyph& d = f.glyphs[digit];
                    const float w = right - left, h = bottom - top;
                    const float insetX = w * 0.1f, insetY = h * 0.1f;
                    const float dw = std::min(d.advance * cs, w - 2.0f * insetX);
                    const float dl = left + (w - dw) * 0.5f;
                    const uint32_t digitColour = (c.flags & kTextWhiteIcons) ? WithAlpha(0xFFFFFF, alpha) : colour;
                    EmitQuad(st, d.page, dl, top + insetY, dl + dw, bottom - insetY, d.u, d.v, d.u + d.width,
                             d.v + d.height, digitColour, z);
                }
            } else {
                EmitQuad(st, g.page, left, top, right, bottom, g.u, g.v, g.u + g.width, g.v + g.height, drawColour,
                         z);
            }
        }
        penX += advance + pad;
        if (!(c.flags & kTextNoKerning) && *p && !icon) {
            for (uint32_t k = 0; k < g.kerningCount; ++k) {
                const BitmapFontKerning& e = f.kerning[g.kerningStart + k];
                if (e.next == *p) {
                    penX += float(e.adjust) * cs;
                    break;
                }
            }
        }
    }
    return penX - start;
}

const BitmapFont* CommandFont(const TextCommand& c) {
    const int32_t index = (c.flags & kTextFont) ? c.font - 1 : 0;
    if (index < 0 || index >= g_fontCount) return nullptr;
    return &g_fonts[index];
}

struct PreparedText {
    LayoutState state;
    float x, y, z;
    bool draw;
};

PreparedText Prepare(const TextCommand& c, std::vector<TextQuad>* out) {
    PreparedText t{};
    t.draw = false;
    t.state.command = &c;
    t.state.font = CommandFont(c);
    t.state.out = out;
    if (!t.state.font || !c.string || !c.string[0]) return t;
    float right = 640.0f, bottom = 576.0f, top = 0.0f;
    if (c.flags & kTextRawCoords) {
        right = ScreenSize.width;
        bottom = ScreenSize.height * 1.2f;
    }
    if (c.flags & kTextClip) {
        right = c.clipX + c.clipWidth;
        bottom = c.clipY + c.clipHeight;
        top = c.clipY;
    }
    if (c.x > right || c.y > bottom || c.y < top - 64.0f) return t;
    t.z = (c.flags & kTextDepth) ? (c.depth > 1.0f ? c.depth / 640000.0f : c.depth) : 0.0f;
    int32_t size = (c.flags & kTextSize) ? c.size : 256;
    const int32_t vsize = (c.flags & kTextVSize) ? c.verticalSize : 256;
    t.x = c.x;
    t.y = c.y;
    if (c.flags & kTextMeasure) {
        TextCommand sized = c;
        sized.flags |= kTextSize;
        sized.size = size;
        float width = MeasureTextWidth(sized);
        if (!(c.flags & kTextNoShrink) && width > c.maxWidth && width > 0.0f) {
            const float shrunk = c.maxWidth * float(size) / width;
            size = shrunk > 0.0f ? int32_t(std::min(shrunk, 65536.0f)) : 0;
            width = c.maxWidth;
        }
        if (c.flags & kTextAlign) t.x += (c.maxWidth - width) * float(c.alignment) * 0.5f;
    }
    uint32_t alpha = 255;
    if (c.flags & kTextFade) alpha = 255u - c.fade;
    else if ((c.flags & kTextColour) && (c.colour >> 24)) alpha = c.colour >> 24;
    t.state.baseColour = WithAlpha((c.flags & kTextColour) ? c.colour : 0xFFFFFFu, alpha);
    t.state.s = float(size) / 256.0f;
    t.state.vs = float(vsize) / 256.0f;
    t.draw = true;
    return t;
}

int32_t PageTexture(const BitmapFont& f, int32_t page) {
    if (page < f.pageCount) return page < kFontMaxPages ? f.pages[page] : 0;
    const int32_t icon = page - f.pageCount;
    return icon >= 0 && icon < kFontIconPages ? f.iconPages[icon] : 0;
}

void SubmitQuads(const BitmapFont& f, const std::vector<TextQuad>& quads) {
    GfxDevice* device = MainDevice.device;
    if (!device || quads.empty()) return;
    SetRenderStateCached(kRsLighting, 0);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    if (SpriteShader) KLShaderBuilder::BindShader(device, SpriteShader);
    if (ScreenVertexFormat && ScreenVertexFormat->declaration)
        SetVertexDeclarationCached(ScreenVertexFormat->declaration);
    const uint16_t* indices = TextIndices();
    static std::vector<TextVertex> vertices;
    size_t i = 0;
    while (i < quads.size()) {
        const int32_t page = quads[i].page;
        vertices.clear();
        while (i < quads.size() && quads[i].page == page && vertices.size() < size_t(kTextQuadsPerDraw) * 4) {
            vertices.insert(vertices.end(), quads[i].corners, quads[i].corners + 4);
            ++i;
        }
        const uint32_t n = uint32_t(vertices.size() / 4);
        const int32_t texture = PageTexture(f, page);
        if (SpriteShader) {
            SpriteShader->pixelConstants.SetTexture(texture, kConstDiffuseMapSampler, 0);
            SpriteShader->pixelConstants.SetSamplerState(kConstDiffuseMapSampler, kGfxSampMinFilter,
                                                         kGfxFilterLinearTex, 0);
            SpriteShader->pixelConstants.SetSamplerState(kConstDiffuseMapSampler, kGfxSampMagFilter,
                                                         kGfxFilterLinearTex, 0);
            SpriteShader->pixelConstants.SetSamplerState(kConstDiffuseMapSampler, kGfxSampAddressU,
                                                         kGfxAddressClamp, 0);
            SpriteShader->pixelConstants.SetSamplerState(kConstDiffuseMapSampler, kGfxSampAddressV,
                                                         kGfxAddressClamp, 0);
        } else {
            KLTextureManager::BindMain(0, texture);
        }
        device->DrawIndexedPrimitiveUP(kGfxPtTriangleStrip, 0, n * 4, n * 6 - 4, indices, kGfxFmtIndex16,
                                       vertices.data(), sizeof(TextVertex));
    }
}

} // namespace

int32_t RegisterBitmapFont(const void* record, size_t size, const int32_t* pageHandles, int32_t handleCount) {
    if (!record) return 0;
    if (g_fontCount >= kFontTableSize) {
        ConsolePrint("RegisterBitmapFont: the font table is full (%d fonts)\n", kFontTableSize);
        return 0;
    }
    BitmapFont font;
    ByteReader r(record, size);
    uint16_t marker = 0, pages = 0, height = 0;
    r.U16(marker);
    if (marker == 0xFFFF) {
        font.version = 2;
        r.U16(pages);
    } else if (marker == 0) {
        font.version = 1;
        r.Skip(2);
        r.U16(pages);
    } else {
        font.version = 0;
        pages = marker;
    }
    r.U16(height);
    if (r.Failed() || pages > kFontMaxNamedPages) {
        ConsolePrint("RegisterBitmapFont: damaged font record (header, %u pages)\n", unsigned(pages));
        return 0;
    }
    font.pageCount = pages;
    if (pages > kFontMaxPages) {
        ConsolePrint("RegisterBitmapFont: %u pages, only the first %d are kept\n", unsigned(pages), kFontMaxPages);
        font.pageCount = kFontMaxPages;
    }
    font.nominalHeight = height;
    font.glyphCount = font.version == 2 ? kFontGlyphsV2 : kFontGlyphsV01;
    float widestOther = -1.0f, widestDigit = -1.0f;
    bool damaged = false;
    for (int32_t i = 0; i < font.glyphCount; ++i) {
        BitmapFontGlyph& g = font.glyphs[i];
        int16_t advance = 0, glyphHeight = 0, ascent = 0;
        r.F32(g.u);
        r.F32(g.v);
        r.F32(g.width);
        r.F32(g.height);
        r.I16(advance);
        r.I16(glyphHeight);
        r.I16(ascent);
        r.U16(g.page);
        g.advance = advance;
        g.glyphHeight = glyphHeight;
        g.ascent = ascent;
        if (font.version == 2) {
            uint16_t count = 0;
            r.U16(count);
            if (r.Failed() || size_t(count) * 2 > r.Remaining()) {
                damaged = true;
                break;
            }
            g.kerningStart = uint32_t(font.kerning.size());
            g.kerningCount = count;
            for (uint16_t k = 0; k < count; ++k) {
                uint8_t next = 0, adjust = 0;
                r.U8(next);
                r.U8(adjust);
                font.kerning.push_back({next, int8_t(adjust)});
            }
        } else if (font.version == 1) {
            r.Skip(4);
        }
        if (r.Failed()) break;
        float& widest = IsDigitGlyph(i) ? widestDigit : widestOther;
        if (g.advance > widest) {
            widest = g.advance;
            (IsDigitGlyph(i) ? font.widestDigit : font.widestGlyph) = uint8_t(i);
        }
    }
    if (r.Failed() || damaged) {
        ConsolePrint("RegisterBitmapFont: damaged font record (glyphs run past its %zu bytes)\n", size);
        return 0;
    }
    for (int32_t i = 0; i < font.pageCount && pageHandles && i < handleCount; ++i) font.pages[i] = pageHandles[i];
    // Handles of pages past the kept ones are not held.
    for (int32_t i = font.pageCount; pageHandles && i < handleCount; ++i)
        if (pageHandles[i]) KLTextureManager::ReleaseTexture(pageHandles[i]);
    g_fonts[g_fontCount] = std::move(font);
    return ++g_fontCount;
}

int32_t LoadBitmapFont(const char* name, const void* record, size_t size) {
    if (!record || size < 2) {
        ConsolePrint("Font record \"%s\": too short\n", name ? name : "");
        return 0;
    }
    ByteReader r(record, size);
    uint16_t w[3] = {};
    r.U16(w[0]);
    r.U16(w[1]);
    r.U16(w[2]);
    const uint32_t count = w[0] == 0xFFFF ? w[1] : w[0] == 0 ? w[2] : w[0];
    int32_t handles[kFontMaxNamedPages] = {};
    if (count > uint32_t(kFontMaxNamedPages)) {
        ConsolePrint("Font record \"%s\": %u pages, at most %d\n", name ? name : "", count, kFontMaxNamedPages);
        return 0;
    }
    if (name && name[0]) {
        char page[256];
        std::snprintf(page, sizeof page, "%s", name);
        const size_t last = std::strlen(page) - 1;
        for (uint32_t i = 0; i < count; ++i) {
            handles[i] = KLTextureManager::LoadTexture(page, nullptr, 0);
            if (!handles[i]) ConsolePrint("Font record \"%s\": page \"%s\" not loaded\n", name, page);
            page[last] = char(page[last] + 1);
        }
    }
    const int32_t number = RegisterBitmapFont(record, size, handles, int32_t(count));
    if (!number)
        for (uint32_t i = 0; i < count; ++i)
            if (handles[i]) KLTextureManager::ReleaseTexture(handles[i]);
    return number;
}

BitmapFont* GetBitmapFont(int32_t number) {
    return number >= 1 && number <= g_fontCount ? &g_fonts[number - 1] : nullptr;
}

int32_t GetBitmapFontCount() { return g_fontCount; }

void ResetBitmapFonts() {
    for (int32_t i = 0; i < g_fontCount; ++i) {
        for (int32_t p = 0; p < g_fonts[i].pageCount; ++p)
            if (g_fonts[i].pages[p]) KLTextureManager::ReleaseTexture(g_fonts[i].pages[p]);
        g_fonts[i] = BitmapFont();
    }
    g_fontCount = 0;
}

float MeasureTextWidth(const TextCommand& command) {
    LayoutState st{};
    st.command = &command;
    st.font = CommandFont(command);
    if (!st.font) return 0.0f;
    st.s = float((command.flags & kTextSize) ? command.size : 256) / 256.0f;
    st.vs = float((command.flags & kTextVSize) ? command.verticalSize : 256) / 256.0f;
    st.out = nullptr;
    return WalkText(st, 0.0f, 0.0f, 0.0f);
}

void LayoutText(const TextCommand& command, std::vector<TextQuad>& out) {
    out.clear();
    PreparedText t = Prepare(command, &out);
    if (!t.draw) return;
    WalkText(t.state, t.x, t.y, t.z);
    // One draw per page: quads grouped by page, in string order within a page.
    std::stable_sort(out.begin(), out.end(), [](const TextQuad& a, const TextQuad& b) { return a.page < b.page; });
}

int DrawDebugText(const TextCommand& command) {
    if (TextRenderer.suspended || TextRenderer.screenDrawingOff) return 1;
    static std::vector<TextQuad> quads;
    LayoutText(command, quads);
    if (quads.empty()) return 1;
    SubmitQuads(*CommandFont(command), quads);
    return 1;
}

int DrawDebugText3D(const Vec3& position, const char* string, uint32_t colour, int32_t font, float sizeFactor) {
    const Matrix4& v = CurrentView.view;
    const Matrix4& p = CurrentView.projection;
    float eye[4], clip[4];
    const float in[4] = {position.x, position.y, position.z, 1.0f};
    for (int c = 0; c < 4; ++c) eye[c] = in[0] * v.m[0][c] + in[1] * v.m[1][c] + in[2] * v.m[2][c] + in[3] * v.m[3][c];
    for (int c = 0; c < 4; ++c)
        clip[c] = eye[0] * p.m[0][c] + eye[1] * p.m[1][c] + eye[2] * p.m[2][c] + eye[3] * p.m[3][c];
    if (clip[3] < 0.0f || clip[3] == 0.0f) return 1;
    TextCommand c;
    c.string = string;
    c.x = (clip[0] / clip[3] + 1.0f) * 320.0f;
    c.y = (1.0f - clip[1] / clip[3]) * 240.0f;
    const float size = sizeFactor * 1280.0f / clip[3] + TextRenderer.baseTextSize;
    if (!(size > 0.0f)) return 1;
    c.size = c.verticalSize = int32_t(std::min(size, 65536.0f));
    c.colour = colour;
    c.font = font;
    c.maxWidth = TextRenderer.text3DWidth;
    c.depth = std::min(clip[2] / clip[3] - 0.001f, 1.0f);
    c.flags = kTextFont | kTextMeasure | kTextSize | kTextVSize | kTextColour | kTextDepth;
    return DrawDebugText(c);
}

void ReleaseDebugTextIndexBuffer() {
    FlushPendingTextBuffers(g_heldTextBuffers);
    // The index table is plain memory drawn from user pointers: nothing of it lives on the device.
}

void DrawStatisticsText(const char* line, int32_t row) {
    if (!g_showStats.value || !line || !line[0] || g_fontCount == 0 || row < 0) return;
    // Each row's band lies under the one before it.
    constexpr float kRowHeight = 22.0f;
    const float top = 6.0f + float(row) * kRowHeight;
    TextCommand c;
    c.string = line;
    c.x = 12.0f;
    c.y = top + 16.0f;
    c.flags = kTextColour;
    c.colour = 0xFFFFFFFFu;
    const float width = MeasureTextWidth(c);
    DrawScreenQuad(6.0f, top, width + 12.0f, kRowHeight, 0.0f, 0, 0xA0000000u, 0.0f, 0.0f, 1.0f, 1.0f, 0);
    DrawDebugText(c);
}

constexpr const char* kDebugFontFile = "fonts\\debugfont.fnt";

int LoadDebugFont() {
    std::vector<uint8_t> bytes;
    const int read = EngineFileReadWhole(kDebugFontFile, bytes);
    if (read != 1) {
        ConsolePrint("Debug font \"%s\" %s: no overlay text\n", kDebugFontFile,
                     read == -1 ? "is missing or empty" : "cannot be read");
        return 0;
    }
    if (!LoadBitmapFont("fonts\\debugfont1", bytes.data(), bytes.size())) {
        ConsolePrint("Debug font \"%s\" is refused: no overlay text\n", kDebugFontFile);
        return 0;
    }
    return 1;
}
