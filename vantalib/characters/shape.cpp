#include "vantalib/characters/shape.h"

#include "vantalib/characters/bitmap.h"
#include "vantalib/characters/shape_pool.h"
#include "vantalib/movie/character.h"
#include "vantalib/movie/movie_definition.h"

#include <vector>

namespace vantalib {

uint64_t g_drawnTriangleLists = 0;

// --- Fill styles -----------------------------------------------------------------------------

CFILLSTYLE* CreateFillStyle(uint8_t type) {
    if (type == kFillTypeSolid) return new CFILLSTYLECOLOR;
    if (IsGradientFillType(type)) return new CFILLSTYLEGRADIENT(type);
    if (IsBitmapFillType(type)) return new CFILLSTYLEBITMAP(type);
    return nullptr;
}

CBITMAPINFO* FindBitmapInfo(CMovieDefinitionSub* movie, int32_t id) {
    auto* bitmap = movie ? dynamic_cast<CDefineBitmap*>(movie->GetBitmap(id)) : nullptr;
    return bitmap ? bitmap->GetBitmapInfo() : nullptr;
}

namespace {

const CRGBA kWhite{255, 255, 255, 255};

}  // namespace

ReadResult CFILLSTYLECOLOR::Read(CStream& stream, CMovieDefinitionSub*) {
    ReadColour(stream, colour);
    return FinishRead(stream);
}

void CFILLSTYLECOLOR::Write(CRAMStream& stream) const {
    WriteColour(stream, colour);
}

void CFILLSTYLECOLOR::Apply(int32_t slot, int32_t) {
    if (CRenderer* renderer = GetCurrentRenderer()) renderer->SetFillColour(slot, &colour);
}

ReadResult CFILLSTYLEGRADIENT::Read(CStream& stream, CMovieDefinitionSub*) {
    ReadMatrix(stream, matrix);
    bitmap = ReadBitmapInfo(stream);
    return bitmap ? FinishRead(stream) : kReadDamaged;
}

void CFILLSTYLEGRADIENT::Write(CRAMStream& stream) const {
    WriteMatrix(stream, matrix);
    WriteBitmapInfo(stream, bitmap ? *bitmap : CBITMAPINFO());
}

// A fill whose matrix is no number (a damaged movie) puts no texture anywhere: it draws white.
void CFILLSTYLEGRADIENT::Apply(int32_t slot, int32_t) {
    CRenderer* renderer = GetCurrentRenderer();
    if (!renderer) return;
    if (matrix.IsFinite()) renderer->SetFillBitmap(slot, bitmap.Get(), &matrix, true, 0);
    else renderer->SetFillColour(slot, &kWhite);
}

ReadResult CFILLSTYLEBITMAP::Read(CStream& stream, CMovieDefinitionSub* movie) {
    uint32_t id = 0;
    stream.ReadU32(id);
    bitmapId = int32_t(id);
    ReadMatrix(stream, matrix);
    bitmap = FindBitmapInfo(movie, bitmapId);
    return FinishRead(stream);
}

void CFILLSTYLEBITMAP::Write(CRAMStream& stream) const {
    stream.WriteU32(uint32_t(bitmapId));
    WriteMatrix(stream, matrix);
}

void CFILLSTYLEBITMAP::Apply(int32_t slot, int32_t) {
    CRenderer* renderer = GetCurrentRenderer();
    if (!renderer) return;
    if (bitmap && matrix.IsFinite()) renderer->SetFillBitmap(slot, bitmap.Get(), &matrix, type != kFillTypeBitmapRepeat, extra);
    else renderer->SetFillColour(slot, &kWhite);
}

void CFILLSTYLEBITMAP::SetTexture(uint32_t texture) {
    if (bitmap) bitmap->overrideTexture = texture;
}

// --- Shape body ------------------------------------------------------------------------------

CSHAPE::~CSHAPE() {
    for (CFILLSTYLE* fill : fillStyles) delete fill;
    fillStyles.Free();
    if (CRenderer* renderer = GetCurrentRenderer()) {
        renderer->ReleaseVertexBuffer(vertexBuffer);
        for (RenderHandle list : triangleLists) renderer->ReleaseTriangleIndices(list);
    }
    delete source;
}

ReadResult CSHAPE::Read(CStream& stream, CMovieDefinitionSub* movie) {
    uint32_t vertexCount = 0;
    if (!ReadCount(stream, vertexCount, 8, "a shape's vertex count is larger than its data")) return kReadDamaged;
    std::vector<float> vertices(size_t(vertexCount) * 2);
    for (float& v : vertices) stream.ReadFloat(v);
    uint32_t groupCount = 0;
    if (!ReadCount(stream, groupCount, 4, "a shape's group count is larger than its data")) return kReadDamaged;
    // The triangle lists to upload: fill index and the indices of each.
    struct List {
        int32_t fill;
        std::vector<uint32_t> indices;
    };
    std::vector<List> lists;
    for (uint32_t g = 0; g < groupCount; ++g) {
        uint32_t n = 0;
        if (!ReadCount(stream, n, 4, "a shape group's length is larger than its data")) return kReadDamaged;
        int32_t fill = -1, count = 0;
        stream.ReadS32(fill);
        stream.ReadS32(count);
        if (n < 2 || count < 0 || uint32_t(count) > n - 2) {
            stream.NoteDamage("a shape group's index count is larger than its list");
            return kReadDamaged;
        }
        const bool uploaded = fill >= 0 && count > 0 && vertexCount > 0;
        List list{fill, {}};
        if (uploaded) list.indices.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            int32_t index = 0;
            stream.ReadS32(index);
            if (!uploaded) continue;
            // The renderer reads the vertex list at each index: one outside it is refused.
            if (index < 0 || uint32_t(index) >= vertexCount) {
                stream.NoteStop("a shape group names a vertex outside its vertex list");
                return kReadStopped;
            }
            list.indices[size_t(i)] = uint32_t(index);
        }
        // The line part: strip count and strips, passed over.
        for (uint32_t i = uint32_t(count) + 2; i < n; ++i) {
            int32_t skipped = 0;
            stream.ReadS32(skipped);
        }
        if (uploaded) lists.push_back(std::move(list));
    }
    const ReadResult fills = ReadFillList(stream, movie, fillStyles, CreateFillStyle,
                                          "a shape's fill style count is larger than its data",
                                          "a fill style has a type this player does not know");
    if (fills != kReadOk) return fills;
    if (stream.HadShortRead()) return kReadDamaged;
    CRenderer* renderer = GetCurrentRenderer();
    if (!renderer || vertexCount == 0 || groupCount == 0) return kReadOk;
    vertexBuffer = renderer->CreateVertexBuffer(vertices.data(), int32_t(vertexCount));
    for (const List& list : lists) {
        triangleLists.Append(renderer->CreateTriangleIndices(list.indices.data(), int32_t(list.indices.size())));
        fillIndices.Append(list.fill);
    }
    return kReadOk;
}

void CSHAPE::Write(CRAMStream& stream) const {
    const int32_t vertexValues = source ? source->vertices.Count() : 0;
    stream.WriteU32(uint32_t(vertexValues / 2));
    for (int32_t i = 0; i + 1 < vertexValues; i += 2) {
        stream.WriteFloat(source->vertices[i]);
        stream.WriteFloat(source->vertices[i + 1]);
    }
    stream.WriteU32(uint32_t(source ? source->groups.Count() : 0));
    if (source)
        for (const CArray<int32_t>& group : source->groups) {
            stream.WriteU32(uint32_t(group.Count()));
            for (int32_t v : group) stream.WriteS32(v);
        }
    WriteFillList(stream, fillStyles);
}

// --- Shape definition ------------------------------------------------------------------------

void* CDefineShape::operator new(size_t size) noexcept { return AllocateShapeCell(size); }
void CDefineShape::operator delete(void* object) noexcept { ReleaseShapeCell(object); }

ReadResult CDefineShape::Read(CStream& stream) {
    if (!ReadId(stream)) return kReadDamaged;
    ReadRect(stream, bounds);
    if (stream.HadShortRead()) return kReadDamaged;
    return shape.Read(stream, m_owner);
}

void CDefineShape::Write(CRAMStream& stream) const {
    CCHARACTERDEF::Write(stream);
    WriteRect(stream, bounds);
    shape.Write(stream);
}

void CDefineShape::Display(CCHARACTER* instance) {
    CRenderer* renderer = GetCurrentRenderer();
    if (!shape.HasGeometry() || !renderer || !instance) return;
    CMatrix world;
    instance->GetWorldMatrix(world);
    // A matrix that is no number puts nothing anywhere.
    if (!world.IsFinite()) return;
    renderer->SetMatrix(&world);
    renderer->SetBounds(&bounds);
    renderer->SetBlendMode(instance->GetBlendMode());
    if (!renderer->IsBoundsVisible()) return;
    CCxform cxform;
    instance->GetWorldCxform(cxform);
    renderer->SetColourTransform(&cxform);
    shape.DrawLists(*renderer, kFullRatio, [this](int32_t index) { return shape.FillAt(index); });
}

void CDefineShape::SetTextureOverride(uint32_t texture) {
    for (CFILLSTYLE* fill : shape.fillStyles)
        if (fill) fill->SetTexture(texture);
}

bool CDefineShape::SameSide(const float p[2], const float q[2], const float a[2], const float b[2]) {
    const float ex = b[0] - a[0], ey = b[1] - a[1];
    const float cq = ex * (q[1] - a[1]) - ey * (q[0] - a[0]);
    const float cp = ex * (p[1] - a[1]) - ey * (p[0] - a[0]);
    return cq * cp >= 0.0f;
}

}  // namespace vantalib
