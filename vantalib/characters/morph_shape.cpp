#include "vantalib/characters/morph_shape.h"

#include "vantalib/movie/character.h"
#include "vantalib/movie/movie_definition.h"

#include <algorithm>

namespace vantalib {

namespace {

float RatioFraction(int32_t ratio) { return float(ratio) / float(kMaxRatio); }

const CRGBA kWhite{255, 255, 255, 255};

void ApplyWhite(int32_t slot) {
    if (CRenderer* renderer = GetCurrentRenderer()) renderer->SetFillColour(slot, &kWhite);
}

// A bitmap fill of the interpolated matrix; one that is no number fills white.
void ApplyBitmap(int32_t slot, CBITMAPINFO* info, const CMatrix& matrix, bool clamp) {
    CRenderer* renderer = GetCurrentRenderer();
    if (!renderer) return;
    if (!info || !matrix.IsFinite()) ApplyWhite(slot);
    else renderer->SetFillBitmap(slot, info, &matrix, clamp, 0);
}

}  // namespace

CMORPHFILLSTYLE* CreateMorphFillStyle(uint8_t type) {
    if (type == kFillTypeSolid) return new CMORPHFILLSTYLECOLOR;
    if (IsGradientFillType(type)) return new CMORPHFILLSTYLEGRADIENT(type);
    if (IsBitmapFillType(type)) return new CMORPHFILLSTYLEBITMAP(type);
    return nullptr;
}

ReadResult CMORPHFILLSTYLECOLOR::Read(CStream& stream, CMovieDefinitionSub*) {
    ReadColour(stream, start);
    ReadColour(stream, end);
    return FinishRead(stream);
}

void CMORPHFILLSTYLECOLOR::Write(CRAMStream& stream) const {
    WriteColour(stream, start);
    WriteColour(stream, end);
}

void CMORPHFILLSTYLECOLOR::Apply(int32_t slot, int32_t ratio) {
    CRenderer* renderer = GetCurrentRenderer();
    if (!renderer) return;
    const float t = RatioFraction(ratio);
    // Per 8-bit channel, the step truncated toward zero.
    auto channel = [t](uint8_t a, uint8_t b) { return uint8_t(int32_t(a) + int32_t(float(int32_t(b) - int32_t(a)) * t)); };
    const CRGBA c{channel(start.r, end.r), channel(start.g, end.g), channel(start.b, end.b), channel(start.a, end.a)};
    renderer->SetFillColour(slot, &c);
}

ReadResult CMORPHFILLSTYLEGRADIENT::Read(CStream& stream, CMovieDefinitionSub*) {
    ReadMatrix(stream, startMatrix);
    ReadMatrix(stream, endMatrix);
    uint32_t count = 0;
    if (!ReadCount(stream, count, 8, "a morph gradient's texture count is larger than its data")) return kReadDamaged;
    for (uint32_t i = 0; i < count; ++i) {
        CRef<CBITMAPINFO> texture = ReadBitmapInfo(stream);
        if (!texture) return kReadDamaged;
        textures.Append(texture);
    }
    return FinishRead(stream);
}

void CMORPHFILLSTYLEGRADIENT::Write(CRAMStream& stream) const {
    WriteMatrix(stream, startMatrix);
    WriteMatrix(stream, endMatrix);
    stream.WriteU32(uint32_t(textures.Count()));
    for (const CRef<CBITMAPINFO>& texture : textures) WriteBitmapInfo(stream, *texture);
}

int32_t CMORPHFILLSTYLEGRADIENT::TextureForRatio(int32_t ratio) const {
    const int64_t n = textures.Count();
    if (n == 0) return -1;
    return int32_t(std::min<int64_t>(n - 1, int64_t(ratio) * n / 65536));
}

void CMORPHFILLSTYLEGRADIENT::Apply(int32_t slot, int32_t ratio) {
    const int32_t texture = TextureForRatio(ratio);
    if (texture < 0) {
        ApplyWhite(slot);
        return;
    }
    ApplyBitmap(slot, textures[texture].Get(), Lerp(startMatrix, endMatrix, RatioFraction(ratio)), true);
}

ReadResult CMORPHFILLSTYLEBITMAP::Read(CStream& stream, CMovieDefinitionSub* movie) {
    uint32_t id = 0;
    stream.ReadU32(id);
    bitmapId = int32_t(id);
    ReadMatrix(stream, startMatrix);
    ReadMatrix(stream, endMatrix);
    bitmap = FindBitmapInfo(movie, bitmapId);
    return FinishRead(stream);
}

void CMORPHFILLSTYLEBITMAP::Write(CRAMStream& stream) const {
    stream.WriteU32(uint32_t(bitmapId));
    WriteMatrix(stream, startMatrix);
    WriteMatrix(stream, endMatrix);
}

void CMORPHFILLSTYLEBITMAP::Apply(int32_t slot, int32_t ratio) {
    ApplyBitmap(slot, bitmap.Get(), Lerp(startMatrix, endMatrix, RatioFraction(ratio)), type != kFillTypeBitmapRepeat);
}

CMORPHFILLSTYLEARRAY::~CMORPHFILLSTYLEARRAY() {
    for (CMORPHFILLSTYLE* fill : fills) delete fill;
}

// --- Morph shape -----------------------------------------------------------------------------

CDefineMorphShape::~CDefineMorphShape() {
    for (CSHAPE* shape : keyShapes) delete shape;
}

ReadResult CDefineMorphShape::Read(CStream& stream) {
    if (!ReadId(stream)) return kReadDamaged;
    ReadRect(stream, startBounds);
    ReadRect(stream, endBounds);
    const ReadResult fills = ReadFillList(stream, m_owner, morphFills.fills, CreateMorphFillStyle,
                                          "a morph shape's fill count is larger than its data",
                                          "a morph fill style has a type this player does not know");
    if (fills != kReadOk) return fills;
    uint32_t lineCount = 0;
    if (!ReadCount(stream, lineCount, 12, "a morph shape's line style count is larger than its data"))
        return kReadDamaged;
    morphLines.styles.Resize(int32_t(lineCount));
    for (CMORPHLINESTYLE& line : morphLines.styles) {
        stream.ReadU16(line.startWidth);
        stream.ReadU16(line.endWidth);
        ReadColour(stream, line.startColour);
        ReadColour(stream, line.endColour);
    }
    // Each key is its ratio and a body of at least its three counts.
    uint32_t keyCount = 0;
    if (!ReadCount(stream, keyCount, 16, "a morph shape's key count is larger than its data")) return kReadDamaged;
    for (uint32_t k = 0; k < keyCount; ++k) {
        uint32_t ratio = 0;
        stream.ReadU32(ratio);
        keys.Append(Key{int32_t(ratio), int32_t(k)});
        auto* shape = new CSHAPE;
        keyShapes.Append(shape);
        const ReadResult read = shape->Read(stream, m_owner);
        if (read != kReadOk) return read;
    }
    return FinishRead(stream);
}

void CDefineMorphShape::Write(CRAMStream& stream) const {
    CCHARACTERDEF::Write(stream);
    WriteRect(stream, startBounds);
    WriteRect(stream, endBounds);
    WriteFillList(stream, morphFills.fills);
    stream.WriteU32(uint32_t(morphLines.styles.Count()));
    for (const CMORPHLINESTYLE& line : morphLines.styles) {
        stream.WriteU16(line.startWidth);
        stream.WriteU16(line.endWidth);
        WriteColour(stream, line.startColour);
        WriteColour(stream, line.endColour);
    }
    stream.WriteU32(uint32_t(keys.Count()));
    for (int32_t k = 0; k < keys.Count(); ++k) {
        stream.WriteU32(uint32_t(keys[k].ratio));
        if (k < keyShapes.Count()) keyShapes[k]->Write(stream);
    }
}

const CSHAPE* CDefineMorphShape::KeyShapeForRatio(int32_t ratio) const {
    if (keyShapes.Empty()) return nullptr;
    if (ratio == 0 || (!keys.Empty() && ratio < keys[0].ratio) || keyShapes.Count() < 2) return keyShapes[0];
    if (ratio >= kMaxRatio) return keyShapes[keyShapes.Count() - 1];
    for (int32_t k = keys.Count() - 1; k >= 0; --k) {
        if (keys[k].ratio > ratio) continue;
        CSHAPE* const* shape = keyShapes.At(keys[k].shape);
        return shape ? *shape : nullptr;
    }
    return nullptr;
}

void CDefineMorphShape::Display(CCHARACTER* instance) {
    CRenderer* renderer = GetCurrentRenderer();
    if (!renderer || !instance) return;
    // Ratios of placements are 16-bit in the published format.
    const int32_t ratio = std::clamp(instance->GetRatio(), 0, kMaxRatio);
    CMatrix world;
    instance->GetWorldMatrix(world);
    if (!world.IsFinite()) return;
    renderer->SetMatrix(&world);
    const CRect bounds = Lerp(startBounds, endBounds, RatioFraction(ratio));
    renderer->SetBounds(&bounds);
    if (!renderer->IsBoundsVisible()) return;
    CCxform cxform;
    instance->GetWorldCxform(cxform);
    renderer->SetColourTransform(&cxform);
    const CSHAPE* shape = KeyShapeForRatio(ratio);
    if (!shape || !shape->HasGeometry()) return;
    shape->DrawLists(*renderer, ratio, [this](int32_t index) { return morphFills.At(index); });
}

}  // namespace vantalib
