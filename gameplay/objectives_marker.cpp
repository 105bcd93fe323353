#include "gameplay/objectives_marker.h"

#include <algorithm>
#include <cmath>

ObjectiveMarkerTarget ChooseObjectiveMarkerTarget(const ObjectiveMarkerSources& s) {
    if (s.follower) return {true, s.followerPoint, kMarkerOfFollower};
    if (s.followerArea) return {true, s.followerAreaPoint, kMarkerOfFollower};
    if (s.cypher) return {true, s.cypherPoint, kMarkerOfCypher};
    if (s.objective) return {true, s.objectivePoint, kMarkerOfObjective};
    return {};
}

bool NearestObjectiveRouteEdge(const Vec3& player, const ObjectiveRouteEdge* edges, int32_t count, Vec3& out) {
    bool found = false;
    float best = 0.0f;
    for (int32_t i = 0; edges && i < count; ++i) {
        if (!(edges[i].flags & 6u)) continue;
        const float dx = edges[i].centre.x - player.x, dy = edges[i].centre.y - player.y;
        const float dz = (edges[i].centre.z - player.z) * 3.0f;
        const float d = dx * dx + dy * dy + dz * dz;
        if (!found || d < best) found = true, best = d, out = edges[i].centre;
    }
    return found;
}

namespace objectives_marker {
Vec3 Sub(const Vec4& a, const Vec4& b) { return MakeVec3(a.x - b.x, a.y - b.y, a.z - b.z); }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return MakeVec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
}  // namespace objectives_marker

DeviceScreenPlacement PlaceOnDeviceScreen(const Vec3& eye, const Vec3& target, const Vec4 corners[4],
                                          const Vec3& viewRight, const Vec3& viewUp) {
    using namespace objectives_marker;
    DeviceScreenPlacement p;
    Vec3 u = Sub(corners[1], corners[0]), v = Sub(corners[2], corners[0]);
    const Vec3 n = Cross(u, v);
    const Vec3 d = MakeVec3(target.x - eye.x, target.y - eye.y, target.z - eye.z);
    const float denom = Dot(n, d);
    float uu = Dot(u, u), vv = Dot(v, v);
    if (!(std::fabs(denom) > 1e-6f * std::sqrt(Dot(n, n) * Dot(d, d))) || !(uu > 0.0f) || !(vv > 0.0f)) return p;
    const Vec3 origin = MakeVec3(corners[0].x, corners[0].y, corners[0].z);
    const float t = Dot(n, MakeVec3(origin.x - eye.x, origin.y - eye.y, origin.z - eye.z)) / denom;
    const Vec3 hit = MakeVec3(eye.x + d.x * t, eye.y + d.y * t, eye.z + d.z * t);
    const Vec3 rel = MakeVec3(hit.x - origin.x, hit.y - origin.y, hit.z - origin.z);
    // The screen's axes: the side nearer the view's right is x; each runs right and down.
    bool swap = std::fabs(Dot(v, viewRight)) / std::sqrt(vv) > std::fabs(Dot(u, viewRight)) / std::sqrt(uu);
    if (swap) std::swap(u, v), std::swap(uu, vv);
    // rel = s u + r v: the screen's sides need not be square to each other.
    const float uv = Dot(u, v), det = uu * vv - uv * uv;
    const float ru = Dot(rel, u), rv = Dot(rel, v);
    float x = (ru * vv - rv * uv) / det * 2.0f - 1.0f, y = (rv * uu - ru * uv) / det * 2.0f - 1.0f;
    if (Dot(u, viewRight) < 0.0f) x = -x;
    if (Dot(v, viewUp) > 0.0f) y = -y;
    if (t < 0.0f) x = -x, y = -y;  // behind the eye: the line met backwards
    if (!std::isfinite(x) || !std::isfinite(y)) return p;
    p.hit = true;
    p.x = std::clamp(x, -0.8f, 0.8f);
    p.y = std::clamp(y, -0.85f, 0.8f);
    return p;
}

const char* ObjectiveTutorialHint::Update(float cypherDistance, int32_t playerRegion, uint32_t ticks, bool condition) {
    if (playerRegion != region) region = playerRegion, since = ticks;
    const bool near = cypherDistance >= 0.0f && cypherDistance < kCypherReach;
    const bool stayed = region >= 0 && ticks - since > kStayTicks && condition;
    if (near || stayed) {
        if (shown) return nullptr;
        shown = true;
        return "ZEPT_Mode";
    }
    if (!shown) return nullptr;
    shown = false;
    return "Off";
}
