#include "vantalib/characters/text.h"

#include "vantalib/movie/movie_definition.h"

#include <cmath>

namespace vantalib {

namespace {

uint64_t g_drawnGlyphs = 0;

// The one fill of every glyph: clamped, identity matrix, pointed at each glyph's texture in turn.
CFILLSTYLEBITMAP& GlyphFill() {
    static CFILLSTYLEBITMAP* fill = new CFILLSTYLEBITMAP(kFillTypeBitmapClamp);  // lives to the process's end
    return *fill;
}

// Points the glyph fill at a texture glyph: its matrix maps the glyph's units onto the texture
// rectangle. A rectangle without width or height (or one that makes no number) leaves the glyph white.
void AimGlyphFill(CFILLSTYLEBITMAP& fill, const CTextureGlyph* glyph) {
    fill.bitmap.Reset();
    if (!glyph || !glyph->bitmap) return;
    const CRect& r = glyph->textureRect;
    const float width = r.Width(), height = r.Height();
    if (width == 0.0f || height == 0.0f) return;
    CMatrix m;
    m.a = 32.0f / width;
    m.d = 32.0f / height;
    m.b = m.c = 0.0f;
    m.tx = -r.xmin * std::fabs(m.a);
    if (m.a * m.d < 0.0f) m.tx = -m.tx;
    m.ty = -r.ymin * std::fabs(m.d);
    if (!m.IsFinite()) return;
    fill.matrix = m;
    fill.bitmap = glyph->bitmap;
}

void DrawGlyph(CRenderer& renderer, const CDefineShape& glyph, const CMatrix& matrix, const CRect& box,
               const CCxform& cxform, CFILLSTYLEBITMAP& fill) {
    if (!glyph.shape.HasGeometry() || !matrix.IsFinite()) return;
    // The larger of the two axis scales below 1e-6: nothing to see.
    const float scale2 = std::fmax(matrix.a * matrix.a + matrix.b * matrix.b, matrix.c * matrix.c + matrix.d * matrix.d);
    if (scale2 < 1e-12f) return;
    renderer.SetMatrix(&matrix);
    renderer.SetBounds(&box);
    if (!renderer.IsBoundsVisible()) return;
    renderer.SetColourTransform(&cxform);
    // The glyph fill serves every fill index of a glyph; the glyph's own fills are not used.
    if (glyph.shape.DrawLists(renderer, kFullRatio, [&fill](int32_t) { return &fill; }) > 0) ++g_drawnGlyphs;
}

}  // namespace

uint64_t CTextRenderer::DrawnGlyphs() { return g_drawnGlyphs; }

void CTextRenderer::Render(const CMatrix& textMatrix, CCHARACTER* instance, CTextRecordList& records,
                           CMovieDefinitionSub* movie, bool edit) {
    CRenderer* renderer = GetCurrentRenderer();
    if (!renderer || !instance) return;
    CFILLSTYLEBITMAP& fill = GlyphFill();
    fill.extra = edit ? GetBorderValue() : 0;
    CMatrix instanceMatrix;
    instance->GetWorldMatrix(instanceMatrix);
    const CMatrix world = instanceMatrix * textMatrix;
    CCxform worldCxform;
    instance->GetWorldCxform(worldCxform);

    float scale = 1.0f, x = 0.0f, y = 0.0f;
    CDefineFont* font = nullptr;
    CCxform cxform = worldCxform;
    for (CTextRecord& record : records) {
        if (!record.resolved) {
            if (!record.font && movie)
                if (CCHARACTERDEF* found = movie->GetFont(record.fontId)) record.font = found->AsFont();
            record.resolved = true;
        }
        if (edit || (record.flags & CTextRecord::kHasFont)) {
            font = record.font.Get();
            scale = record.height / 1024.0f;
        }
        if (!font) continue;
        if (record.flags & CTextRecord::kHasX) x = record.x;
        if (record.flags & CTextRecord::kHasY) y = record.y;
        if (edit || (record.flags & CTextRecord::kHasColour)) {
            cxform = worldCxform;
            cxform.rm *= float(record.colour.r) / 255.0f;
            cxform.gm *= float(record.colour.g) / 255.0f;
            cxform.bm *= float(record.colour.b) / 255.0f;
            cxform.am *= float(record.colour.a) / 255.0f;
        }
        const float ascent = font->GetAscent();
        const CRect box{0.0f, -ascent, 1024.0f, 1024.0f - ascent};
        for (const CGlyphEntry& entry : record.glyphs) {
            if (entry.index != -1) {
                // world × translation(x, y) × scale(scale), multiplied out.
                const CMatrix matrix{world.a * scale, world.b * scale, world.a * x + world.b * y + world.tx,
                                     world.c * scale, world.d * scale, world.c * x + world.d * y + world.ty};
                if (const CDefineShape* glyph = font->GetGlyphShape(entry.index)) {
                    const CRef<CTextureGlyph>* texture = font->textureGlyphs.At(entry.index);
                    AimGlyphFill(fill, texture ? texture->Get() : nullptr);
                    DrawGlyph(*renderer, *glyph, matrix, box, cxform, fill);
                }
            }
            x += entry.advance;
        }
    }
    // No texture stays held by the fill between frames.
    fill.bitmap.Reset();
}

// --- Static text -----------------------------------------------------------------------------

ReadResult CTextRecord::Read(CStream& stream) {
    stream.ReadU8(flags);
    if (flags & kHasFont) {
        uint32_t id = 0;
        stream.ReadU32(id);
        fontId = int32_t(id);
    }
    if (flags & kHasColour) {
        ReadColour(stream, colour);
    }
    if (flags & kHasX) stream.ReadFloat(x);
    if (flags & kHasY) stream.ReadFloat(y);
    if (flags & kHasFont) stream.ReadFloat(height);
    uint8_t count = 0;
    stream.ReadU8(count);
    if (uint64_t(count) * 8 > stream.Remaining()) {
        stream.NoteDamage("a text record's glyph count is larger than its data");
        return kReadDamaged;
    }
    glyphs.Resize(count);
    for (CGlyphEntry& g : glyphs) {
        stream.ReadS32(g.index);
        stream.ReadFloat(g.advance);
    }
    return stream.HadShortRead() ? kReadDamaged : kReadOk;
}

void CTextRecord::Write(CRAMStream& stream) const {
    stream.WriteU8(flags);
    if (flags & kHasFont) stream.WriteU32(uint32_t(fontId));
    if (flags & kHasColour) {
        WriteColour(stream, colour);
    }
    if (flags & kHasX) stream.WriteFloat(x);
    if (flags & kHasY) stream.WriteFloat(y);
    if (flags & kHasFont) stream.WriteFloat(height);
    const int32_t count = glyphs.Count() < 255 ? glyphs.Count() : 255;
    stream.WriteU8(uint8_t(count));
    for (int32_t i = 0; i < count; ++i) {
        stream.WriteS32(glyphs[i].index);
        stream.WriteFloat(glyphs[i].advance);
    }
}

ReadResult CDefineText::Read(CStream& stream) {
    if (!ReadId(stream)) return kReadDamaged;
    ReadRect(stream, bounds);
    ReadMatrix(stream, textMatrix);
    // A record is at least its flags and its glyph count.
    uint32_t count = 0;
    if (!ReadCount(stream, count, 2, "a text's record count is larger than its data")) return kReadDamaged;
    records.Resize(int32_t(count));
    for (CTextRecord& record : records)
        if (record.Read(stream) != kReadOk) return kReadDamaged;
    return stream.HadShortRead() ? kReadDamaged : kReadOk;
}

void CDefineText::Write(CRAMStream& stream) const {
    CCHARACTERDEF::Write(stream);
    WriteRect(stream, bounds);
    WriteMatrix(stream, textMatrix);
    stream.WriteU32(uint32_t(records.Count()));
    for (const CTextRecord& record : records) record.Write(stream);
}

void CDefineText::Display(CCHARACTER* instance) { Render(textMatrix, instance, records, m_owner, false); }

CCHARACTER* CDefineText::CreateInstance(CCHARACTER* parent, int32_t id) { return new CTEXTCHARACTER(this, parent, id); }

bool CTEXTCHARACTER::GetBounds(CRect& rect) {
    rect = CRect::TransformBounds(m_text->bounds, GetMatrix());
    return true;
}

}  // namespace vantalib
