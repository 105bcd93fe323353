// The aim's geometry: screen projection, distances, a line through a plane and the turn of the aim frame.
#include "player/player_aim_geometry.h"

#include <cmath>

#include "render/view.h"

namespace {

// (p, 1) x view x projection, with w.
void ToClip(const Vec3& p, const Matrix4& view, const Matrix4& projection, float clip[4]) {
    float v[4];
    for (int c = 0; c < 4; ++c)
        v[c] = p.x * view.m[0][c] + p.y * view.m[1][c] + p.z * view.m[2][c] + view.m[3][c];
    for (int c = 0; c < 4; ++c)
        clip[c] = v[0] * projection.m[0][c] + v[1] * projection.m[1][c] + v[2] * projection.m[2][c] +
                  v[3] * projection.m[3][c];
}

// Normalised device x and y; false behind the eye or when not finite.
bool ToNdc(const Vec3& p, const Matrix4& view, const Matrix4& projection, float& x, float& y) {
    float clip[4];
    ToClip(p, view, projection, clip);
    if (!(clip[3] > 0.0f)) return false;
    x = clip[0] / clip[3];
    y = clip[1] / clip[3];
    return std::isfinite(x) && std::isfinite(y);
}

// Rodrigues: v turned about the unit axis k by the angle.
Vec3 Turn(const Vec3& v, const Vec3& k, float c, float s) {
    const Vec3 kxv = Vec3Cross(k, v);
    const float kv = Vec3Dot(k, v);
    return MakeVec3(v.x * c + kxv.x * s + k.x * kv * (1.0f - c), v.y * c + kxv.y * s + k.y * kv * (1.0f - c),
                    v.z * c + kxv.z * s + k.z * kv * (1.0f - c));
}

}  // namespace

ScreenPoint640 ProjectToScreen640(const Vec3& point, const Matrix4& view, const Matrix4& projection) {
    float x = 0.0f, y = 0.0f;
    if (!ToNdc(point, view, projection, x, y)) return ScreenPoint640{320.0f, 240.0f, 0};
    return ScreenPoint640{x * 320.0f + 320.0f, 240.0f - y * 240.0f, 1};
}

ScreenPoint640 ProjectToScreen640(const Vec3& point) {
    return ProjectToScreen640(point, CurrentView.view, CurrentView.projection);
}

bool IsNearScreenCentre(const Vec3& point, const Matrix4& view, const Matrix4& projection) {
    float x = 0.0f, y = 0.0f;
    if (!ToNdc(point, view, projection, x, y)) return true;
    const float px = x * 640.0f, py = y * 360.0f;
    return px * px + py * py < 52.0f * 52.0f;
}

bool IsNearScreenCentre(const Vec3& point) { return IsNearScreenCentre(point, CurrentView.view, CurrentView.projection); }

float DistanceToLine(const Vec3& point, const Vec3& linePoint, const Vec3& direction) {
    const Vec3 v = Vec3Sub(point, linePoint);
    const float along = Vec3Dot(v, direction);
    const float d2 = Vec3LengthSquared(v) - along * along;
    if (!std::isfinite(d2) || d2 <= 1e-8f) return 0.0f;
    return std::sqrt(d2);
}

Vec3 IntersectLinePlane(const Vec3& point, const Vec3& direction, const Vec3& normal, const Vec3& planePoint,
                        float length) {
    const Vec3 step = Vec3Scale(direction, length);
    const float denominator = Vec3Dot(normal, step);
    const float offset = Vec3Dot(normal, Vec3Sub(planePoint, point));
    if (std::fabs(denominator) < 1e-4f) return std::fabs(offset) < 1e-4f ? point : Vec3Sub(point, step);
    return Vec3Add(point, Vec3Scale(step, offset / denominator));
}

Vec3 RotateAimVector(const Vec3& a, const Vec3& b, bool useAxis, const Vec3& axis, float degrees) {
    Vec3 u = a, s = b;
    if (useAxis) {
        const Vec3 n = Vec3Normalise(axis);
        s = Vec3Normalise(Vec3Sub(b, Vec3Scale(n, Vec3Dot(n, b))));
        u = Vec3Cross(s, n);
    }
    const float r = degrees * 0.017453292f, c = std::cos(r), sn = std::sin(r);
    const Vec3 turnedU = Turn(u, s, c, sn);
    const Vec3 turnedS = Turn(s, u, c, sn);
    Vec3 out = Vec3Cross(turnedU, turnedS);
    out.w = 0.0f;
    return out;
}

int32_t NearestSamplePoint(const Vec3& point, const Vec4* samples, int32_t count) {
    int32_t best = 0;
    float bestDistance = 3.4028235e38f;
    for (int32_t i = 0; samples && i < count; ++i) {
        const float dx = samples[i].x - point.x, dy = samples[i].y - point.y, dz = -samples[i].z - point.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void BuildAimPerspective(Matrix4& out, float fieldOfView, float aspect, float nearDistance, float farDistance) {
    const float yScale = 1.0f / std::tan(fieldOfView * 0.5f);
    const float xScale = yScale / aspect;
    const float depth = farDistance / (farDistance - nearDistance);
    out = Matrix4{{{xScale, 0, 0, 0}, {0, yScale, 0, 0}, {0, 0, depth, 1.0f}, {0, 0, -nearDistance * depth, 0}}};
}
