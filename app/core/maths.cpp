#include "app/core/maths.h"

#include <cmath>

#include "app/core/console.h"

Vec3 Vec3Normalise(const Vec3& a) {
    if (!Vec3IsFiniteNonZero(a)) return MakeVec3(0.0f, 0.0f, 0.0f);
    return Vec3Scale(a, 1.0f / Vec3Length(a));
}

void BuildBasisFromDirection(const Vec3& d, Vec3& out1, Vec3& out2) {
    if (std::fabs(d.x) <= 0.000001f && std::fabs(d.y) <= 0.000001f) {
        out1 = MakeVec3(1.0f, 0.0f, 0.0f);
        out2 = MakeVec3(0.0f, d.z < 0.0f ? -1.0f : 1.0f, 0.0f);
        return;
    }
    // The first axis lies in the ground plane, the second completes the right-handed set.
    out1 = Vec3Normalise(MakeVec3(-d.y, d.x, 0.0f));
    out2 = Vec3Cross(d, out1);
}

bool Vec3IsFiniteNonZero(const Vec3& a) {
    return std::isfinite(a.x + a.y + a.z) && Vec3LengthSquared(a) > 1e-8f;
}

bool Vec3Equal(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

float PlaneDistance(const Plane& plane, const Vec3& p) {
    return plane.nx * p.x + plane.ny * p.y + plane.nz * p.z + plane.d;
}

int ConvexVolume::AddPlane(const VolumePlane& plane) {
    if (count < 0 || count >= kMaxPlanes) {
        ConsolePrint("ConvexVolume::AddPlane: volume already holds %d planes\n", kMaxPlanes);
        return 0;
    }
    planes[count++] = plane;
    return 1;
}

bool ConvexVolume::ContainsPoint(const Vec3& p) const {
    for (int i = 0; i < count && i < kMaxPlanes; ++i) {
        if (PlaneDistance(planes[i].plane, p) < 0.0f) return false;
    }
    return true;
}

bool ConvexVolume::IntersectsBox(const Vec3& boxMin, const Vec3& boxMax) const {
    for (int i = 0; i < count && i < kMaxPlanes; ++i) {
        const Plane& pl = planes[i].plane;
        const Vec3 far = MakeVec3(pl.nx >= 0.0f ? boxMax.x : boxMin.x, pl.ny >= 0.0f ? boxMax.y : boxMin.y,
                                  pl.nz >= 0.0f ? boxMax.z : boxMin.z);
        if (PlaneDistance(pl, far) <= 0.0f) return false;
    }
    return true;
}

void Matrix4Identity(Matrix4& out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = r == c ? 1.0f : 0.0f;
}

void Matrix4Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    Matrix4 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    out = t;
}

void Matrix4Transpose(const Matrix4& in, Matrix4& out) {
    Matrix4 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.m[r][c] = in.m[c][r];
    out = t;
}

namespace {

bool InvertGeneral(const Matrix4& in, Matrix4& out) {
    const float(*m)[4] = in.m;
    // Cofactors by 2x2 sub-determinants of the top two and bottom two rows.
    const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det == 0.0f || !std::isfinite(det)) return false;
    const float k = 1.0f / det;
    Matrix4 r;
    r.m[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * k;
    r.m[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * k;
    r.m[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * k;
    r.m[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * k;
    r.m[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * k;
    r.m[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * k;
    r.m[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * k;
    r.m[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * k;
    r.m[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * k;
    r.m[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * k;
    r.m[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * k;
    r.m[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * k;
    r.m[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * k;
    r.m[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * k;
    r.m[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * k;
    r.m[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * k;
    out = r;
    return true;
}

void InvertRotation(const Matrix4& in, Matrix4& out) {
    Matrix4 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = in.m[j][i];
        r.m[i][3] = 0.0f;
        r.m[3][i] = 0.0f;
    }
    r.m[3][3] = 1.0f;
    out = r;
}

bool InvertAffine(const Matrix4& in, Matrix4& out) {
    const float(*m)[4] = in.m;
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (det == 0.0f || !std::isfinite(det)) return false;
    const float k = 1.0f / det;
    Matrix4 r;
    r.m[0][0] = c00 * k;
    r.m[1][0] = c01 * k;
    r.m[2][0] = c02 * k;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    for (int c = 0; c < 3; ++c) {
        r.m[3][c] = -(m[3][0] * r.m[0][c] + m[3][1] * r.m[1][c] + m[3][2] * r.m[2][c]);
        r.m[c][3] = 0.0f;
    }
    r.m[3][3] = 1.0f;
    out = r;
    return true;
}

// Rows 0 and 1 are (a, 0, 0, 0) and (0, b, 0, 0); rows 2 and 3 are free, which covers
// off-centre perspective and orthographic projections. z and w depend only on the 2x2
// block of columns 2-3, so that block is inverted first and x and y follow.
bool InvertProjection(const Matrix4& in, Matrix4& out) {
    const float(*m)[4] = in.m;
    const float a = m[0][0], b = m[1][1];
    const float e = m[2][0], f = m[2][1], c = m[2][2], g = m[2][3];
    const float h = m[3][0], i = m[3][1], d = m[3][2], k = m[3][3];
    const float det = c * k - g * d;
    if (a == 0.0f || b == 0.0f || det == 0.0f || !std::isfinite(det)) return false;
    const float ia = 1.0f / a, ib = 1.0f / b, id = 1.0f / det;
    Matrix4 r = {};
    r.m[0][0] = ia;
    r.m[1][1] = ib;
    r.m[2][0] = -(e * k - h * g) * ia * id;
    r.m[2][1] = -(f * k - i * g) * ib * id;
    r.m[2][2] = k * id;
    r.m[2][3] = -g * id;
    r.m[3][0] = -(h * c - e * d) * ia * id;
    r.m[3][1] = -(i * c - f * d) * ib * id;
    r.m[3][2] = -d * id;
    r.m[3][3] = c * id;
    out = r;
    return true;
}

}  // namespace

int Matrix4Invert(const Matrix4& in, Matrix4& out, int kind) {
    bool ok = true;
    switch (kind) {
        case kMatrixRotation: InvertRotation(in, out); break;
        case kMatrixProjection: ok = InvertProjection(in, out); break;
        case kMatrixAffine: ok = InvertAffine(in, out); break;
        default: ok = InvertGeneral(in, out); break;
    }
    if (ok) return 1;
    ConsolePrint("Matrix4Invert: singular matrix (kind %d)\n", kind);
    Matrix4Identity(out);
    return 0;
}

void Matrix4RotationZ(Matrix4& out, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    Matrix4Identity(out);
    out.m[0][0] = c;
    out.m[0][1] = s;
    out.m[1][0] = -s;
    out.m[1][1] = c;
}

Vec3 Vec3TransformPoint(const Vec3& p, const Matrix4& m) {
    return MakeVec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                    p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                    p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

Vec3 Vec3TransformNormal(const Vec3& v, const Matrix4& m) {
    return MakeVec3(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                    v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                    v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

namespace {

// acos(k / 255) for k = 0..255, read with linear interpolation.
struct ArcCosTable {
    float angle[256];
    ArcCosTable() {
        for (int k = 0; k < 256; ++k) angle[k] = static_cast<float>(std::acos(k / 255.0));
    }
    float Lookup(float d) const {
        if (!(d > 0.0f)) return angle[0];
        const float f = d * 255.0f;
        const int i = static_cast<int>(f);
        if (i >= 255) return angle[255];
        return angle[i] + (angle[i + 1] - angle[i]) * (f - static_cast<float>(i));
    }
};

}  // namespace

Vec4 QuaternionSlerp(const Vec4& from, const Vec4& to, float t) {
    static const ArcCosTable table;
    float d = from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w;
    const float sign = d < 0.0f ? -1.0f : 1.0f;
    d = std::fabs(d);
    float w0, w1;
    if (1.0f - d < 1e-4f) {
        w0 = 1.0f - t;
        w1 = t;
    } else {
        const float theta = table.Lookup(d);
        const float invSin = 1.0f / std::sin(theta);
        w0 = std::sin((1.0f - t) * theta) * invSin;
        w1 = std::sin(t * theta) * invSin;
    }
    w1 *= sign;
    Vec4 q{w0 * from.x + w1 * to.x, w0 * from.y + w1 * to.y, w0 * from.z + w1 * to.z, w0 * from.w + w1 * to.w};
    const float n = (3.0f - (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w)) * 0.5f;
    q.x *= n;
    q.y *= n;
    q.z *= n;
    q.w *= n;
    return q;
}

namespace {

constexpr double kPiDouble = 3.14159265358979323846;

// sin(2 pi k / 256) for k in 0..64 by its Taylor series.
constexpr double QuarterSine(int k) {
    const double x = 2.0 * kPiDouble * k / 256.0;
    double term = x, sum = x;
    for (int n = 1; n < 15; ++n) {
        term *= -x * x / ((2.0 * n) * (2.0 * n + 1.0));
        sum += term;
    }
    return sum;
}

// Quarter-wave symmetry keeps 0, 128 exact zeros and 64, 192 exact ones.
constexpr float SineEntry(int k) {
    if (k >= 128) return static_cast<float>(-(k - 128 <= 64 ? QuarterSine(k - 128) : QuarterSine(256 - k)));
    return static_cast<float>(k <= 64 ? QuarterSine(k) : QuarterSine(128 - k));
}

}  // namespace

#define QEN_SINE4(k) SineEntry(k), SineEntry(k + 1), SineEntry(k + 2), SineEntry(k + 3)
#define QEN_SINE16(k) QEN_SINE4(k), QEN_SINE4(k + 4), QEN_SINE4(k + 8), QEN_SINE4(k + 12)
#define QEN_SINE64(k) QEN_SINE16(k), QEN_SINE16(k + 16), QEN_SINE16(k + 32), QEN_SINE16(k + 48)
constinit const float SineTable256[256] = {QEN_SINE64(0), QEN_SINE64(64), QEN_SINE64(128), QEN_SINE64(192)};
#undef QEN_SINE64
#undef QEN_SINE16
#undef QEN_SINE4

float NaturalLog(float x) {
    constexpr long double kLn2 = 0.693147180559945309417232121458176568L;
    return static_cast<float>(std::log2(static_cast<long double>(x)) * kLn2);
}

float FloatExp(float x) {
    constexpr long double kLog2e = 1.442695040888963407359924681001892137L;
    const long double y = static_cast<long double>(x) * kLog2e;
    if (!std::isfinite(y)) return static_cast<float>(std::exp2(y));
    // Beyond these bounds the float result is already infinity or zero.
    if (y > 1024.0L) return INFINITY;
    if (y < -1024.0L) return 0.0f;
    const long double whole = std::nearbyint(y);
    return static_cast<float>(std::ldexp(std::exp2(y - whole), static_cast<int>(whole)));
}

float FloatFloor(float x) { return std::floor(x); }

float FloatCeil(float x) { return std::ceil(x); }

float FloatPow(float x, float y) {
    return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}

float FloatAsin(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }

float FloatAcos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }

float FloatAtan(float x) { return static_cast<float>(std::atan(static_cast<double>(x))); }

float FloatTan(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }

float FloatAtan2(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

float FloatAbs(float x) { return std::fabs(x); }

const float& FloatMin(const float& a, const float& b) { return b < a ? b : a; }

const float& FloatMax(const float& a, const float& b) { return a < b ? b : a; }

float FloatSqrt(float x) { return std::sqrt(x); }

namespace {

// A zero-length key is complete: t = 1, whose smooth step and easing are 1 as well.
float KeyFraction(const KeySpan& key, float time) {
    if (key.start == key.end) return 1.0f;
    return time / (key.end - key.start);
}

bool InUnitRange(float t) { return t >= 0.0f && t <= 1.0f; }

}  // namespace

float SmoothStepInRange(const KeySpan& key, float time) {
    const float t = KeyFraction(key, time);
    return InUnitRange(t) ? (3.0f - 2.0f * t) * t * t : t;
}

float EaseInRange(const KeySpan& key, float easeIn, float easeOut, float time) {
    const float t = KeyFraction(key, time);
    if (!InUnitRange(t)) return t;
    const float s = (3.0f - 2.0f * t) * t * t;
    return t + (s - t) * (easeIn + (easeOut - easeIn) * t);
}

Vec4 ColourFromARGB(uint32_t argb) {
    constexpr float k = 1.0f / 255.0f;
    return Vec4{static_cast<float>((argb >> 16) & 0xFF) * k, static_cast<float>((argb >> 8) & 0xFF) * k,
                static_cast<float>(argb & 0xFF) * k, static_cast<float>(argb >> 24) * k};
}
