#include "vantalib/movie/geometry.h"

#include <algorithm>
#include <cmath>

namespace vantalib {

CMatrix CMatrix::operator*(const CMatrix& m) const {
    CMatrix r;
    r.a = a * m.a + b * m.c;
    r.b = a * m.b + b * m.d;
    r.tx = a * m.tx + b * m.ty + tx;
    r.c = c * m.a + d * m.c;
    r.d = c * m.b + d * m.d;
    r.ty = c * m.tx + d * m.ty + ty;
    return r;
}

void CMatrix::Transform(float x, float y, float& ox, float& oy) const {
    ox = a * x + b * y + tx;
    oy = c * x + d * y + ty;
}

void CMatrix::TransformInverse(float x, float y, float& ox, float& oy) const {
    const float det = a * d - b * c;
    const float px = x - tx, py = y - ty;
    if (det == 0.0f) {
        ox = px;
        oy = py;
        return;
    }
    ox = (d * px - b * py) / det;
    oy = (a * py - c * px) / det;
}

float CMatrix::GetMaxScale() const { return std::sqrt(std::max(a * a + b * b, c * c + d * d)); }

bool CMatrix::IsFinite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(tx) && std::isfinite(c) && std::isfinite(d) &&
           std::isfinite(ty);
}

// The scales are the lengths of the images of the x and y axes, the columns (a, c) and (b, d): the
// lengths SetScaleRotation gives them, so a rotation written keeps both scales.
float CMatrix::GetXScale() const {
    const float s = std::sqrt(a * a + c * c);
    return a * d - b * c < 0.0f ? -s : s;
}

float CMatrix::GetYScale() const { return std::sqrt(b * b + d * d); }

float CMatrix::GetRotation() const { return a * d - b * c >= 0.0f ? std::atan2(c, a) : std::atan2(-c, -a); }

void CMatrix::SetScaleRotation(float xScale, float yScale, float rotation) {
    a = xScale * std::cos(rotation);
    b = -yScale * std::sin(rotation);
    c = xScale * std::sin(rotation);
    d = yScale * std::cos(rotation);
}

CCxform CCxform::operator*(const CCxform& inner) const {
    CCxform r;
    r.rm = inner.rm * rm;
    r.ra = inner.ra * rm + ra;
    r.gm = inner.gm * gm;
    r.ga = inner.ga * gm + ga;
    r.bm = inner.bm * bm;
    r.ba = inner.ba * bm + ba;
    r.am = inner.am * am;
    r.aa = inner.aa * am + aa;
    return r;
}

void CRect::Include(float x, float y) {
    xmin = std::min(xmin, x);
    ymin = std::min(ymin, y);
    xmax = std::max(xmax, x);
    ymax = std::max(ymax, y);
}

CRect CRect::TransformBounds(const CRect& r, const CMatrix& m) {
    float x, y;
    m.Transform(r.xmin, r.ymin, x, y);
    CRect out{x, y, x, y};
    m.Transform(r.xmax, r.ymin, x, y);
    out.Include(x, y);
    m.Transform(r.xmin, r.ymax, x, y);
    out.Include(x, y);
    m.Transform(r.xmax, r.ymax, x, y);
    out.Include(x, y);
    return out;
}

namespace {

uint8_t Channel(uint8_t v, float multiplier, float addend) {
    const float f = float(v) * multiplier + addend;
    if (!(f > 0.0f)) return 0;
    return f >= 255.0f ? 255 : uint8_t(f);
}

}  // namespace

CRGBA ApplyColourTransform(const CCxform& cx, const CRGBA& colour) {
    return CRGBA{Channel(colour.r, cx.rm, cx.ra), Channel(colour.g, cx.gm, cx.ga), Channel(colour.b, cx.bm, cx.ba),
                 Channel(colour.a, cx.am, cx.aa)};
}

CMatrix Lerp(const CMatrix& a, const CMatrix& b, float t) {
    auto l = [t](float x, float y) { return x + (y - x) * t; };
    return CMatrix{l(a.a, b.a), l(a.b, b.b), l(a.tx, b.tx), l(a.c, b.c), l(a.d, b.d), l(a.ty, b.ty)};
}

CRect Lerp(const CRect& a, const CRect& b, float t) {
    auto l = [t](float x, float y) { return x + (y - x) * t; };
    return CRect{l(a.xmin, b.xmin), l(a.ymin, b.ymin), l(a.xmax, b.xmax), l(a.ymax, b.ymax)};
}

}  // namespace vantalib
