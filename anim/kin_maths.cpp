#include "anim/kin_maths.h"

#include <cmath>

KinQuaternion QuaternionMultiply(const KinQuaternion& a, const KinQuaternion& b) {
    KinQuaternion r;
    r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    r.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
    r.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
    return r;
}

float QuaternionDot(const KinQuaternion& a, const KinQuaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

namespace {

// Falls from 1 at x = 0 to 0 at x = 1.
inline float Cubic(float x) { return 1.0f - (3.0f - x) * x * x * 0.5f; }

}  // namespace

KinQuaternion QuaternionBlend(const KinQuaternion& q0, const KinQuaternion& q1, float t) {
    float d = QuaternionDot(q0, q1);
    bool negate = d < 0.0f;
    if (negate) d = -d;
    float a0 = Cubic(t);
    float a1 = Cubic(1.0f - t);
    float w0 = a0 + ((1.0f - t) - a0) * d;
    float w1 = a1 + (t - a1) * d;
    if (negate) w1 = -w1;
    KinQuaternion q{w0 * q0.x + w1 * q1.x, w0 * q0.y + w1 * q1.y, w0 * q0.z + w1 * q1.z, w0 * q0.w + w1 * q1.w};
    float k = (3.0f - QuaternionDot(q, q)) * 0.5f;
    return KinQuaternion{q.x * k, q.y * k, q.z * k, q.w * k};
}

KinQuaternion QuaternionRescaleAxis(const KinQuaternion& q) {
    float axis = q.x * q.x + q.y * q.y + q.z * q.z;
    float w2 = q.w * q.w;
    if (axis == 0.0f || w2 >= 1.0f) return QuaternionIdentity();
    float k = std::sqrt((1.0f - w2) / axis);
    return KinQuaternion{q.x * k, q.y * k, q.z * k, q.w};
}

void QuaternionToMatrix(const KinQuaternion& q, float r[3][3]) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    r[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r[0][1] = 2.0f * (x * y - w * z);
    r[0][2] = 2.0f * (x * z + w * y);
    r[1][0] = 2.0f * (x * y + w * z);
    r[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r[1][2] = 2.0f * (y * z - w * x);
    r[2][0] = 2.0f * (x * z - w * y);
    r[2][1] = 2.0f * (y * z + w * x);
    r[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

KinQuaternion MatrixToQuaternion(const float r[3][3]) {
    float trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 1e-7f) {
        float s = std::sqrt(trace + 1.0f);
        float k = 0.5f / s;
        return KinQuaternion{(r[2][1] - r[1][2]) * k, (r[0][2] - r[2][0]) * k, (r[1][0] - r[0][1]) * k, 0.5f * s};
    }
    // The largest diagonal element i gives its component first; j and k follow it cyclically.
    int i = r[0][0] >= r[1][1] && r[0][0] >= r[2][2] ? 0 : (r[1][1] >= r[2][2] ? 1 : 2);
    int j = (i + 1) % 3, k = (i + 2) % 3;
    float s = std::sqrt(1.0f + r[i][i] - r[j][j] - r[k][k]);
    float f = 0.5f / s;
    float v[3];
    v[i] = 0.5f * s;
    v[j] = (r[i][j] + r[j][i]) * f;
    v[k] = (r[i][k] + r[k][i]) * f;
    return KinQuaternion{v[0], v[1], v[2], (r[k][j] - r[j][k]) * f};
}

KinQuaternion MatrixToQuaternion(const Matrix4& m) {
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m.m[i][j];
    return MatrixToQuaternion(r);
}

KinVector QuaternionRotate(const KinVector& v, const KinQuaternion& q) {
    float r[3][3];
    QuaternionToMatrix(q, r);
    return MakeVec3(r[0][0] * v.x + r[1][0] * v.y + r[2][0] * v.z,
                    r[0][1] * v.x + r[1][1] * v.y + r[2][1] * v.z,
                    r[0][2] * v.x + r[1][2] * v.y + r[2][2] * v.z);
}
