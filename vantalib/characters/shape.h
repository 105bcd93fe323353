#pragma once
// Shapes: pre-triangulated geometry handed to the current renderer once at load (a vertex list and
// triangle-strip index lists, each tied to a fill style) and drawn by state changes and one draw per
// list. The shape body is shared by shape records, font glyphs and the key shapes of morphs.
#include "vantalib/characters/renderer.h"
#include "vantalib/movie/records.h"
#include "vantalib/script/player_containers.h"
#include "vantalib/script/ref_count.h"

#include <cstddef>
#include <cstdint>

namespace vantalib {

class CMovieDefinitionSub;

enum FillType : uint8_t {
    kFillTypeSolid = 0x00,
    kFillTypeLinearGradient = 0x10,
    kFillTypeRadialGradient = 0x12,
    kFillTypeBitmapRepeat = 0x40,
    kFillTypeBitmapClamp = 0x41,
    kFillTypeBitmapRepeatHard = 0x42,
    kFillTypeBitmapClampHard = 0x43,
};

inline bool IsGradientFillType(uint8_t type) { return type == kFillTypeLinearGradient || type == kFillTypeRadialGradient; }
inline bool IsBitmapFillType(uint8_t type) { return type >= kFillTypeBitmapRepeat && type <= kFillTypeBitmapClampHard; }

// Triangle lists drawn by every shape, glyph and morph since the process began.
extern uint64_t g_drawnTriangleLists;

// The ratio fills of plain shapes ignore.
inline constexpr int32_t kFullRatio = 0xffff;

class CFILLSTYLE {
public:
    explicit CFILLSTYLE(uint8_t type_) : type(type_) {}
    CFILLSTYLE(const CFILLSTYLE&) = delete;
    CFILLSTYLE& operator=(const CFILLSTYLE&) = delete;
    virtual ~CFILLSTYLE() = default;
    // The body after the type byte; the movie finds bitmap characters (may be null).
    virtual ReadResult Read(CStream& stream, CMovieDefinitionSub* movie) = 0;
    virtual void Write(CRAMStream& stream) const = 0;
    // Sets the renderer's fill slot for the next draw.
    virtual void Apply(int32_t slot, int32_t ratio) = 0;
    virtual void SetTexture(uint32_t texture) { (void)texture; }

    uint8_t type;
};

class CFILLSTYLECOLOR : public CFILLSTYLE {
public:
    CFILLSTYLECOLOR() : CFILLSTYLE(kFillTypeSolid) {}
    ReadResult Read(CStream& stream, CMovieDefinitionSub* movie) override;
    void Write(CRAMStream& stream) const override;
    void Apply(int32_t slot, int32_t ratio) override;

    CRGBA colour{0, 0, 0, 0};
};

// A gradient pre-rendered into a texture.
class CFILLSTYLEGRADIENT : public CFILLSTYLE {
public:
    explicit CFILLSTYLEGRADIENT(uint8_t type_ = kFillTypeLinearGradient) : CFILLSTYLE(type_) {}
    ReadResult Read(CStream& stream, CMovieDefinitionSub* movie) override;
    void Write(CRAMStream& stream) const override;
    void Apply(int32_t slot, int32_t ratio) override;

    CMatrix matrix;
    CRef<CBITMAPINFO> bitmap;
};

class CFILLSTYLEBITMAP : public CFILLSTYLE {
public:
    explicit CFILLSTYLEBITMAP(uint8_t type_ = kFillTypeBitmapClamp) : CFILLSTYLE(type_) {}
    ReadResult Read(CStream& stream, CMovieDefinitionSub* movie) override;
    void Write(CRAMStream& stream) const override;
    // Type 0x40 repeats its texture, the others clamp it; without a bitmap the fill is white.
    void Apply(int32_t slot, int32_t ratio) override;
    void SetTexture(uint32_t texture) override;

    int32_t bitmapId = 0;
    CMatrix matrix;
    CRef<CBITMAPINFO> bitmap;  // null when the bitmap character is missing
    int32_t extra = 0;
};

// The fill style of a type byte; null for a type this player does not know.
CFILLSTYLE* CreateFillStyle(uint8_t type);
// The bitmap info of the movie's bitmap character of that id; null when there is none.
CBITMAPINFO* FindBitmapInfo(CMovieDefinitionSub* movie, int32_t id);

// A count, then per entry a type byte and the body of the fill create makes for that type. An unknown
// type stops the reading (noted on the stream): the record has no length, so what follows cannot be
// found again.
template <typename Fill, typename Create>
ReadResult ReadFillList(CStream& stream, CMovieDefinitionSub* movie, CArray<Fill*>& fills, Create&& create,
                        const char* countDamage, const char* unknownType) {
    uint32_t count = 0;
    if (!ReadCount(stream, count, 1, countDamage)) return kReadDamaged;
    for (uint32_t f = 0; f < count; ++f) {
        uint8_t type = 0;
        stream.ReadU8(type);
        Fill* fill = create(type);
        if (!fill) {
            stream.NoteStop(unknownType);
            return kReadStopped;
        }
        fills.Append(fill);
        if (fill->Read(stream, movie) != kReadOk) return kReadDamaged;
    }
    return kReadOk;
}

template <typename Fill>
void WriteFillList(CRAMStream& stream, const CArray<Fill*>& fills) {
    stream.WriteU32(uint32_t(fills.Count()));
    for (const Fill* fill : fills) {
        stream.WriteU8(fill->type);
        fill->Write(stream);
    }
}

// What the movie builder writes of a shape body; the reader keeps none of it.
struct CShapeSource {
    CArray<float> vertices;          // x, y pairs, twips
    CArray<CArray<int32_t>> groups;  // each [fill index, index count, indices..., line part]
};

class CSHAPE {
public:
    CSHAPE() = default;
    CSHAPE(const CSHAPE&) = delete;
    CSHAPE& operator=(const CSHAPE&) = delete;
    // Deletes the fills and releases the renderer's objects through the current renderer.
    virtual ~CSHAPE();
    virtual void Reserved() {}

    // Reads the body: vertices, groups, fill styles; then the geometry goes to the current
    // renderer. A group that names a vertex outside the list, or a fill of an unknown type, stops the
    // reading (noted on the stream).
    ReadResult Read(CStream& stream, CMovieDefinitionSub* movie);
    // Writes source and fill styles in the form Read reads.
    void Write(CRAMStream& stream) const;
    bool HasGeometry() const { return !triangleLists.Empty(); }
    // SetVertexBuffer, then for each list with a handle whose fill lookup answers a fill: that
    // fill's Apply(slot 0, ratio) and DrawTriangles. Returns the lists drawn.
    template <typename FillOf>
    int32_t DrawLists(CRenderer& renderer, int32_t ratio, FillOf&& fillOf) const {
        renderer.SetVertexBuffer(vertexBuffer);
        int32_t drawn = 0;
        for (int32_t i = 0; i < triangleLists.Count(); ++i) {
            if (triangleLists[i] == 0) continue;
            auto* fill = fillOf(fillIndices[i]);
            if (!fill) continue;
            fill->Apply(0, ratio);
            renderer.DrawTriangles(triangleLists[i]);
            ++drawn;
        }
        g_drawnTriangleLists += uint64_t(drawn);
        return drawn;
    }
    // The shape's own fill style of an index; null outside the list or for an empty entry.
    CFILLSTYLE* FillAt(int32_t index) const {
        CFILLSTYLE* const* fill = fillStyles.At(index);
        return fill ? *fill : nullptr;
    }

    CArray<CFILLSTYLE*> fillStyles;  // owned; entries may be null
    RenderHandle vertexBuffer = 0;
    CArray<RenderHandle> triangleLists;
    CArray<int32_t> fillIndices;
    CShapeSource* source = nullptr;  // owned; the builder's
};

class CSHAPEWITHSTYLE : public CSHAPE {};

class CDefineShape : public CCHARACTERDEF {
public:
    explicit CDefineShape(int32_t code = kTagDefineShape, CMovieDefinitionSub* owner = nullptr)
        : CCHARACTERDEF(code), m_owner(owner) {}
    // Shapes come from the shape pool; null when it has no room.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* object) noexcept;

    // Id, bounds, then the body.
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    // A font glyph: the body alone.
    ReadResult ReadBody(CStream& stream) { return shape.Read(stream, m_owner); }
    void WriteBody(CRAMStream& stream) const { shape.Write(stream); }

    void Display(CCHARACTER* instance) override;
    // The bounds rectangle, edges included; not the geometry.
    bool HitTest(float x, float y) override { return bounds.Contains(x, y); }
    bool GetBounds(CRect& rect) override {
        rect = bounds;
        return true;
    }
    float GetHeight() override { return bounds.Height(); }
    float GetWidth() override { return bounds.Width(); }
    CCHARACTERDEF* AsShape() override { return this; }
    void SetTextureOverride(uint32_t texture) override;
    // Whether p and q lie on the same side of the line through a and b, or on it.
    static bool SameSide(const float p[2], const float q[2], const float a[2], const float b[2]);

    CRect bounds;
    CSHAPEWITHSTYLE shape;

private:
    CMovieDefinitionSub* m_owner;  // not counted: the owner's dictionary holds this shape
};

}  // namespace vantalib
