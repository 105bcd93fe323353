#pragma once
// The shapes every part of the player passes around: matrix, colour transform, rectangle and
// colour. Lengths are in twips, 20 to a pixel.
#include <cstdint>

namespace vantalib {

// (x, y) maps to (a·x + b·y + tx, c·x + d·y + ty).
struct CMatrix {
    float a = 1.0f, b = 0.0f, tx = 0.0f, c = 0.0f, d = 1.0f, ty = 0.0f;

    bool operator==(const CMatrix&) const = default;
    static CMatrix Translation(float x, float y) { return CMatrix{1.0f, 0.0f, x, 0.0f, 1.0f, y}; }
    // this × m: m applies first.
    CMatrix operator*(const CMatrix& m) const;
    void Transform(float x, float y, float& ox, float& oy) const;
    // Through the inverse; a matrix with determinant 0 only has its translation undone.
    void TransformInverse(float x, float y, float& ox, float& oy) const;
    float GetMaxScale() const;
    // Every element a finite number.
    bool IsFinite() const;
    // The scales and the rotation as scripts see them: the x scale negative for a mirrored matrix.
    float GetXScale() const;
    float GetYScale() const;
    float GetRotation() const;
    // Rebuilds a, b, c and d from x scale, y scale and rotation (radians); the translation stays.
    void SetScaleRotation(float xScale, float yScale, float rotation);
};

// Per channel: value × multiplier + addend.
struct CCxform {
    float rm = 1.0f, ra = 0.0f, gm = 1.0f, ga = 0.0f, bm = 1.0f, ba = 0.0f, am = 1.0f, aa = 0.0f;

    bool operator==(const CCxform&) const = default;
    // outer × inner: inner applies first.
    CCxform operator*(const CCxform& inner) const;
};

struct CRect {
    float xmin = 0.0f, ymin = 0.0f, xmax = 0.0f, ymax = 0.0f;

    bool operator==(const CRect&) const = default;
    float Width() const { return xmax - xmin; }
    float Height() const { return ymax - ymin; }
    bool Contains(float x, float y) const { return x >= xmin && x <= xmax && y >= ymin && y <= ymax; }
    bool Overlaps(const CRect& o) const { return xmin <= o.xmax && o.xmin <= xmax && ymin <= o.ymax && o.ymin <= ymax; }
    void Include(float x, float y);
    // The smallest axis-aligned rectangle holding the four transformed corners.
    static CRect TransformBounds(const CRect& r, const CMatrix& m);
};

struct CRGBA {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    bool operator==(const CRGBA&) const = default;
};

// Each channel through the transform, clamped to 0..255 and truncated.
CRGBA ApplyColourTransform(const CCxform& cx, const CRGBA& colour);

// Element by element: a + (b - a) × t.
CMatrix Lerp(const CMatrix& a, const CMatrix& b, float t);
CRect Lerp(const CRect& a, const CRect& b, float t);

}  // namespace vantalib
