#pragma once
// Morph shapes: drawn as one of several pre-triangulated key shapes, chosen by the ratio of the
// character that shows it, with bounds, fill colours and fill matrices interpolated between a start
// and an end state. The geometry itself is not interpolated.
#include "vantalib/characters/shape.h"
#include "vantalib/movie/records.h"
#include "vantalib/script/player_containers.h"
#include "vantalib/script/ref_count.h"

#include <cstdint>

namespace vantalib {

class CMovieDefinitionSub;

inline constexpr int32_t kMaxRatio = 65535;

class CMORPHFILLSTYLE {
public:
    explicit CMORPHFILLSTYLE(uint8_t type_) : type(type_) {}
    CMORPHFILLSTYLE(const CMORPHFILLSTYLE&) = delete;
    CMORPHFILLSTYLE& operator=(const CMORPHFILLSTYLE&) = delete;
    virtual ~CMORPHFILLSTYLE() = default;
    virtual ReadResult Read(CStream& stream, CMovieDefinitionSub* movie) = 0;
    virtual void Write(CRAMStream& stream) const = 0;
    // The fill at ratio R (0..65535) into the renderer's slot.
    virtual void Apply(int32_t slot, int32_t ratio) = 0;

    uint8_t type;
};

class CMORPHFILLSTYLECOLOR : public CMORPHFILLSTYLE {
public:
    CMORPHFILLSTYLECOLOR() : CMORPHFILLSTYLE(kFillTypeSolid) {}
    ReadResult Read(CStream& stream, CMovieDefinitionSub* movie) override;
    void Write(CRAMStream& stream) const override;
    void Apply(int32_t slot, int32_t ratio) override;

    CRGBA start{0, 0, 0, 0}, end{0, 0, 0, 0};
};

class CMORPHFILLSTYLEGRADIENT : public CMORPHFILLSTYLE {
public:
    explicit CMORPHFILLSTYLEGRADIENT(uint8_t type_ = kFillTypeLinearGradient) : CMORPHFILLSTYLE(type_) {}
    ReadResult Read(CStream& stream, CMovieDefinitionSub* movie) override;
    void Write(CRAMStream& stream) const override;
    // The texture of ratio R among N evenly spaced ones: min(N - 1, R × N / 65536); no texture
    // fills white.
    void Apply(int32_t slot, int32_t ratio) override;
    int32_t TextureForRatio(int32_t ratio) const;

    struct RatioEntry {
        int32_t ratio = 0;
        int32_t texture = 0;
    };
    CMatrix startMatrix, endMatrix;
    CArray<RatioEntry> ratios;  // the record carries no ratios: stays empty
    CArray<CRef<CBITMAPINFO>> textures;
};

class CMORPHFILLSTYLEBITMAP : public CMORPHFILLSTYLE {
public:
    explicit CMORPHFILLSTYLEBITMAP(uint8_t type_ = kFillTypeBitmapClamp) : CMORPHFILLSTYLE(type_) {}
    ReadResult Read(CStream& stream, CMovieDefinitionSub* movie) override;
    void Write(CRAMStream& stream) const override;
    void Apply(int32_t slot, int32_t ratio) override;

    int32_t bitmapId = 0;
    CMatrix startMatrix, endMatrix;
    CRef<CBITMAPINFO> bitmap;  // null when the bitmap character is missing: drawn white
};

// The morph fill of a type byte; null for an unknown type.
CMORPHFILLSTYLE* CreateMorphFillStyle(uint8_t type);

class CMORPHFILLSTYLEARRAY {
public:
    CMORPHFILLSTYLEARRAY() = default;
    CMORPHFILLSTYLEARRAY(const CMORPHFILLSTYLEARRAY&) = delete;
    CMORPHFILLSTYLEARRAY& operator=(const CMORPHFILLSTYLEARRAY&) = delete;
    virtual ~CMORPHFILLSTYLEARRAY();
    CMORPHFILLSTYLE* At(int32_t index) const {
        CMORPHFILLSTYLE* const* fill = fills.At(index);
        return fill ? *fill : nullptr;
    }

    CArray<CMORPHFILLSTYLE*> fills;  // owned
};

class CMORPHLINESTYLE {
public:
    virtual ~CMORPHLINESTYLE() = default;

    uint16_t startWidth = 20, endWidth = 20;
    CRGBA startColour{0, 0, 0, 0}, endColour{0, 0, 0, 0};
};

class CMORPHLINESTYLEARRAY {
public:
    virtual ~CMORPHLINESTYLEARRAY() = default;

    CArray<CMORPHLINESTYLE> styles;  // kept; nothing draws them
};

class CDefineMorphShape : public CCHARACTERDEF {
public:
    explicit CDefineMorphShape(CMovieDefinitionSub* owner = nullptr) : CCHARACTERDEF(kTagDefineMorphShape), m_owner(owner) {}
    ~CDefineMorphShape() override;

    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    void Display(CCHARACTER* instance) override;
    // The key shape drawn at ratio R; null when there is none.
    const CSHAPE* KeyShapeForRatio(int32_t ratio) const;

    struct Key {
        int32_t ratio = 0;
        int32_t shape = 0;  // index into keyShapes
    };
    CRect startBounds, endBounds;
    CMORPHFILLSTYLEARRAY morphFills;
    CMORPHLINESTYLEARRAY morphLines;
    CArray<Key> keys;
    CArray<CSHAPE*> keyShapes;  // owned

private:
    CMovieDefinitionSub* m_owner;
};

}  // namespace vantalib
