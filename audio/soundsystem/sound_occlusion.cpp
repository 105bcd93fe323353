// Occlusion through the map: the four transmission values of a positional sound from what lies between
// it and the listener (edges with their door and window assets, rectangles, content and placed items).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/soundsystem/sound_system.h"
#include "world/map.h"
#include "world/sound_queries.h"

namespace {

constexpr float kQuietGain = -42.0f;
constexpr int kMaxWalkRegions = 5;
constexpr int kMaxWalkSteps = 4096;
constexpr int kRectFirstKind = 3, kRectSecondKind = 4;

enum { kHighCorner = 0, kLowCorner = 1, kHighGain = 2, kLowGain = 3 };

float Openness(const ZWEdgeDescView& d) {
    if (d.openingCount <= 0) return 1.0f;  // an empty list is fully open
    float sum = 0.0f;
    for (int k = 0; k < d.openingCount; ++k) sum += d.openings[k];
    return sum / float(d.openingCount);
}

bool Quiet(const float v[4]) { return v[kHighGain] <= kQuietGain && v[kLowGain] <= kQuietGain; }
}  // namespace

SoundPathQuery ZWSoundSystem::MakePathQuery(const Vec3& source, float range, int listenerRegion) const {
    SoundPathQuery q = {};
    q.source = Vec4{source.x, source.y, source.z, 0.0f};
    q.range = range;
    q.region = listenerRegion;
    q.listener = Vec4{m_listener.position.x, m_listener.position.y, m_listener.position.z, 0.0f};
    return q;
}

int ZWSoundSystem::EvaluateObstacles(float range, float out[4], const SoundPathQuery& query, const Vec3&) {
    if (!m_map) return 0;
    float v[4] = {0, 0, 0, 0};
    float result[4] = {0, 0, 0, 0};
    const int n = std::clamp(query.count, 0, kMaxSoundObstacles);
    for (int i = 0; i < n; ++i) {
        const SoundPathObstacle& o = query.obstacles[i];
        float a[4];
        switch (o.kind) {
        case kSoundObstacleEdge: {
            const ZWEdge* e = m_map->GetEdge(o.index);
            if (!e) break;
            ZWEdgeDescView d;
            const bool described = GetEdgeDescView(*m_map, o.index, &d) && !d.disabled && d.state != 1;
            if (GetAssetAcoustics(*m_map, EdgeFirstAsset(*e), 1, a)) std::memcpy(v, a, sizeof v);
            float b[4];
            if (!described || !GetAssetAcoustics(*m_map, EdgeSecondAsset(*e), 2, b)) break;
            const float openness = d.state != 0 ? Openness(d) : 1.0f;
            float ux = d.position[0] - m_listener.position.x, uy = d.position[1] - m_listener.position.y;
            const float ul = std::sqrt(ux * ux + uy * uy);
            ux = ul > 0.0f ? ux / ul : 0.0f, uy = ul > 0.0f ? uy / ul : 0.0f;
            float wx = d.direction[0], wy = d.direction[1];
            const float wl = std::sqrt(wx * wx + wy * wy);
            wx = wl > 0.0f ? wx / wl : 0.0f, wy = wl > 0.0f ? wy / wl : 0.0f;
            float angle = std::acos(std::clamp(ux * wx + uy * wy, -1.0f, 1.0f)) * 57.29578f;
            if (angle > 90.0f) angle -= 90.0f;
            const float f = (1.0f - angle / 90.0f * openness * 0.9f) * 0.5f;
            v[kHighGain] = std::max(v[kHighGain], f * b[kHighGain]);
            v[kLowGain] = std::max(v[kLowGain], f * b[kLowGain]);
            if (b[kHighCorner] < v[kHighCorner]) v[kHighCorner] = 0.5f * (b[kHighCorner] + v[kHighCorner]);
            if (b[kLowCorner] > v[kLowCorner]) v[kLowCorner] = 0.5f * (b[kLowCorner] + v[kLowCorner]);
            break;
        }
        case kSoundObstacleDoor: {
            const ZWEdge* e = m_map->GetEdge(o.index);
            ZWEdgeDescView d;
            if (!e || !GetEdgeDescView(*m_map, o.index, &d) || d.disabled || d.state == 0) break;
            if (!GetAssetAcoustics(*m_map, EdgeSecondAsset(*e), 2, a)) break;
            if (d.state != 1) {
                const float openness = Openness(d);
                a[kHighGain] *= openness;
                a[kLowGain] *= openness;
            }
            std::memcpy(v, a, sizeof v);
            break;
        }
        case kSoundObstacleRect:
        case kSoundObstacleRectB: {
            const ZWRect* r = m_map->GetRect(o.index);
            const bool first = o.kind == kSoundObstacleRect;
            if (r && GetAssetAcoustics(*m_map, r->assetRef[first ? 0 : 1], first ? kRectFirstKind : kRectSecondKind, a))
                std::memcpy(v, a, sizeof v);
            break;
        }
        case kSoundObstacleContent:
            if (GetContentAcoustics(*m_map, o.index, a)) std::memcpy(v, a, sizeof v);
            break;
        case kSoundObstacleConnected:
            if (GetConnectedAcoustics(*m_map, o.index, a)) std::memcpy(v, a, sizeof v);
            break;
        default: break;
        }
        if (i == 0) {
            std::memcpy(result, v, sizeof result);
            continue;
        }
        // An obstacle at the range (R^2 = d_S) weighs 1.
        const float denominator = range * range - o.sourceDistanceSquared;
        const float w = denominator != 0.0f && std::isfinite(denominator)
                            ? 0.5f * o.listenerDistanceSquared / denominator + 0.5f
                            : 1.0f;
        if (!(w > 0.0f) || !std::isfinite(w)) continue;
        result[kHighGain] = std::max(result[kHighGain], v[kHighGain]);
        result[kLowGain] = std::max(result[kLowGain], v[kLowGain]);
        result[kHighCorner] += w * std::fabs(result[kHighCorner] - v[kHighCorner]);
        result[kLowCorner] += w * std::fabs(result[kLowCorner] - v[kLowCorner]);
    }
    for (float& f : result)
        if (!std::isfinite(f)) f = 0.0f;
    if (result[kHighGain] == 0.0f && result[kLowGain] == 0.0f) std::memset(result, 0, sizeof result);
    std::memcpy(out, result, sizeof result);
    if (result[kLowCorner] > result[kHighCorner]) {
        std::memset(out, 0, 4 * sizeof(float));
        return 0;
    }
    return 1;
}

int ZWSoundSystem::OccludeSameRegion(float values[4], float range, int* changed, int listenerRegion, const Vec3& source) {
    if (!m_map) return 0;
    SoundPathQuery q = MakePathQuery(source, range, listenerRegion);
    if (!m_map->QuerySoundObstacles(q) || q.count <= 0) return 0;
    float r[4];
    if (!EvaluateObstacles(range, r, q, source)) return 0;
    if (std::memcmp(r, values, sizeof r) != 0) {
        std::memcpy(values, r, sizeof r);
        if (changed) *changed = 1;
    }
    return r[kHighGain] != 0.0f || r[kLowGain] != 0.0f ? 1 : 0;
}

int ZWSoundSystem::OccludeAcrossRegions(float values[4], float range, int* changed, int listenerRegion,
                                        const Vec3& source) {
    if (!m_map) return 0;
    const int sourceRegion = m_map->GetRegionAtFocus(source);
    SoundPathQuery q = MakePathQuery(source, range, listenerRegion);
    if (!m_map->QuerySoundPortalPath(q) || q.count <= 0) return 0;
    float r[4];
    if (!EvaluateObstacles(range, r, q, source)) return 0;
    if (q.reachedRegion != -1 && q.reachedRegion != sourceRegion && !Quiet(r)) {
        int walkedFrom[kMaxWalkRegions + 1];
        int walked = 0;
        SoundPathQuery previous = q;
        while (true) {
            walkedFrom[walked++] = previous.region;
            SoundPathQuery next = {};
            next.source = previous.source;
            next.range = previous.range;
            next.region = previous.reachedRegion;
            const Vec3 from = Vec3FromVec4(previous.listener);
            Vec3 dir = Vec3Sub(source, from);
            const float length = Vec3Length(dir);
            if (!(length > 0.0f) || !std::isfinite(length)) break;
            dir = Vec3Scale(dir, 1.0f / length);
            const float first = previous.count > 0 ? std::sqrt(std::fmax(previous.obstacles[0].listenerDistanceSquared, 0.0f)) : 0.0f;
            Vec3 at = Vec3Add(from, Vec3Scale(dir, first + 50.0f));
            int steps = 0;
            while (m_map->GetRegionAtFocus(at) == walkedFrom[walked - 1] && ++steps < kMaxWalkSteps)
                at = Vec3Add(at, Vec3Scale(dir, 50.0f));
            if (m_map->GetRegionAtFocus(at) != previous.reachedRegion) break;
            next.listener = Vec4{at.x, at.y, at.z, 0.0f};
            if (!m_map->QuerySoundPortalPath(next) || next.count <= 0) return 0;
            float nr[4];
            if (!EvaluateObstacles(range, nr, next, source)) return 0;
            if (Quiet(nr)) {
                std::memcpy(r, nr, sizeof r);
                break;
            }
            bool seen = false;
            for (int k = 0; k < walked; ++k) seen = seen || walkedFrom[k] == next.reachedRegion;
            if (next.reachedRegion == -1 || next.reachedRegion == sourceRegion || Quiet(r) || walked >= kMaxWalkRegions || seen)
                break;
            previous = next;
        }
    }
    if (std::memcmp(r, values, sizeof r) != 0) {
        std::memcpy(values, r, sizeof r);
        if (changed) *changed = 1;
    }
    return r[kHighGain] != 0.0f || r[kLowGain] != 0.0f ? 1 : 0;
}
