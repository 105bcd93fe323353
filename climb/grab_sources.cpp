// Where grab points come from: grab edges of the map, ladders and handles, the upper edges and hang
// lines of content boxes. Edges are collected per character and divided into points at the end.
#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/console.h"
#include "app/core/world_axes.h"
#include "climb/grab_points.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "physics/body_records.h"
#include "physics/placement.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "world/map.h"
#include "world/map_records.h"

GrabSourceModels g_GrabSourceModels = {GetModelInstanceBoundsSize, IsModelInstanceHidden};

namespace {

// The kind list a spline rail's asset reference is packed for (its width comes from the bounds entry).
constexpr int kGrabSplineAssetKind = 5;

struct GrabEdge {
    Vec3 start, end, normal;
    int32_t id0 = -1, id1 = -1, id2 = -1, id3 = -1;
    bool flag106 = false;
    PhysRigidBody* owner = nullptr;
    int32_t kind = 0;
    float spacing = 0.325f;
    bool flag116 = false, hang = false, flag132 = false, flag133 = false, flag130 = false, flag131 = false;
    float width = -1.0f, depth = -1.0f;
};

std::vector<GrabEdge> s_edges;  // one character's pass

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return MakeVec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float Length(const Vec3& a) { return std::sqrt(Vec3Dot(a, a)); }
Vec3 Unit(const Vec3& a) {
    const float l = Length(a);
    return l > 0.0f ? Vec3Scale(a, 1.0f / l) : MakeVec3(0, 0, 0);
}
Vec3 ToPhysicsAxis(const Vec4& v) { return MakeVec3(v.x, v.y, -v.z); }

int32_t EdgeKindKey(int32_t kind) {
    static const int32_t keys[6] = {119, 124, 118, 125, 126, 134};
    return kind >= 0 && kind < 6 ? keys[kind] : 0;
}

// Points from both ends of a line and, when the remainder is over half a spacing, its middle point;
// place(point, counter, isEnd) is called for each in order. Every point lies within half the length
// (times |u|) of the middle.
template <class Place>
void DividePoints(const Vec3& start, const Vec3& end, const Vec3& u, float length, float spacing, Place&& place) {
    const float half = length * 0.5f / spacing;
    const int n = int(std::floor(half));
    int counter = 0;
    for (int k = 0; k <= n; ++k) place(Vec3Add(start, Vec3Scale(u, float(k) * spacing)), counter++, k == 0);
    for (int k = 0; k <= n; ++k) place(Vec3Sub(end, Vec3Scale(u, float(k) * spacing)), counter++, k == 0);
    if (half - float(n) > 0.5f) place(Vec3Scale(Vec3Add(start, end), 0.5f), counter++, false);
}

// How many points DividePoints gives.
int DividePointCount(float length, float spacing) {
    const float half = length * 0.5f / spacing;
    const int n = int(std::floor(half));
    return 2 * (n + 1) + (half - float(n) > 0.5f ? 1 : 0);
}

// Where a line's points stand against the reach: they lie within half its length of its middle.
GrabBallReach LineReach(const Vec3& start, const Vec3& end, const Vec3& u, float length, const GrabReach& reach) {
    return ClassifyGrabBall(reach, Vec3Scale(Vec3Add(start, end), 0.5f), 0.5f * length * Length(u));
}

// Places a line's points, or, when the pool is closed to its first id, only counts those in reach as
// dropped (what placing them would do). place(point, counter, isEnd) places one.
template <class Place>
void PlaceLinePoints(const Vec3& start, const Vec3& end, const Vec3& u, float length, float spacing,
                     GrabBallReach where, const GrabPointRequest& request, Place&& place) {
    if (where == kGrabBallOut) return;
    if (!IsGrabPoolClosedTo(request.id0)) {
        DividePoints(start, end, u, length, spacing, place);
        return;
    }
    int n = 0;
    if (where == kGrabBallIn) {
        n = DividePointCount(length, spacing);
    } else {
        // Only the spheres the points may lie on either side of are asked: the same answer for each.
        const GrabReach& full = *request.reach;
        const Vec3 middle = Vec3Scale(Vec3Add(start, end), 0.5f);
        const float ball = 0.5f * length * Length(u) + 0.01f;
        GrabReach near;
        for (int i = 0; i < full.count; ++i) {
            const float far = full.radii[i] + ball;
            if (GrabDistance2(middle, full.centres[i]) > far * far) continue;
            near.centres[near.count] = full.centres[i], near.radii2[near.count++] = full.radii2[i];
        }
        const float inner = 5.0f - ball;
        const bool outerHolds = inner > 0.0f && GrabDistance2(middle, full.outer) < inner * inner;
        DividePoints(start, end, u, length, spacing, [&](const Vec3& p, int, bool) {
            if (!outerHolds && GrabDistance2(p, full.outer) >= 25.0f) return;
            for (int i = 0; i < near.count; ++i)
                if (GrabDistance2(p, near.centres[i]) < near.radii2[i]) {
                    ++n;
                    return;
                }
        });
    }
    DropGrabPoints(request, n);
}

void PlaceGrabPointsFromEdges(const GrabCharacter& c, const GrabReach& reach) {
    for (const GrabEdge& e : s_edges) {
        const Vec3 d = Vec3Sub(e.end, e.start);
        const float len = Length(d);
        Vec3 u = len > 0.0f ? Vec3Scale(d, 1.0f / len) : MakeVec3(0, 0, 1);
        if (e.id0 >= 1000000) {
            if (len < 0.01f) u = MakeVec3(0, 0, 1);
            if (len > 100.0f) continue;
        } else if (len < 0.01f || len > 100.0f) {
            continue;
        }
        if (e.spacing < 0.01f) continue;
        const GrabBallReach where = LineReach(e.start, e.end, u, len, reach);
        if (where == kGrabBallOut) continue;
        int32_t keys[10] = {};
        uint32_t count = 0;
        keys[count++] = 0;
        keys[count++] = EdgeKindKey(e.kind);
        if (e.hang) {
            keys[count++] = kGrabKeyHangLine;
        } else {
            keys[count++] = e.flag131 ? kGrabKeyGripB1 : kGrabKeyGripB0;
            if (e.flag116) keys[count++] = kGrabKeyStyle116;
            if (e.flag132) keys[count++] = kGrabKeySide132;
            if (e.flag133) keys[count++] = kGrabKeySide133;
            if (e.flag130) keys[count++] = kGrabKeyHangLine;
        }
        GrabPointRequest r;
        r.character = &c;
        r.reach = &reach;
        r.key = int32_t(e.hang ? kGrabKeyHang : kGrabKeyEdge);
        r.width = e.width, r.depth = e.depth, r.slope = u.z;
        r.extraKeys = keys, r.extraKeyCount = count;
        r.id0 = e.id0, r.id1 = e.id1, r.id2 = e.id2;
        r.flag106 = e.flag106, r.owner = e.owner, r.normal = e.normal;
        PlaceLinePoints(e.start, e.end, u, len, e.spacing, where, r, [&](const Vec3& p, int counter, bool isEnd) {
            keys[0] = isEnd ? int32_t(kGrabKeyEdgeEnd) : 0;
            r.id3 = counter;
            PlaceGrabPoint(p, r);
        });
    }
}

bool IsMapEdgeNearCharacter(const ZWEdge& edge, const Vec3& c) {
    const Vec3 p = PhysicsToGame(c);
    const float top = edge.rect ? edge.GetBottom() : 0.0f;
    if (std::fabs(top - p.z) > 500.0f) return false;
    const bool constantX = edge.side == 0 || edge.side == 2;
    const float across = constantX ? p.x : p.y, along = constantX ? p.y : p.x;
    if (!(std::fabs(across - edge.GetSideCoord()) < 500.0f)) return false;
    const float a = edge.GetStart(), b = edge.GetEnd();
    const float lo = a < b ? a : b, hi = a < b ? b : a;
    if (along > lo && along < hi) return true;
    return std::fabs(along - a) < 500.0f || std::fabs(along - b) < 500.0f;
}

void AddMapEdgeGrabEdge(const ZWEdge& edge, int region, ZWMap* map, const Vec3& c, float offset) {
    static const Vec3 kSideNormals[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}};
    const float top = edge.rect ? edge.GetBottom() : 0.0f;
    const float z = -0.01f * top;
    if (z <= c.z + offset) return;
    const float s = edge.GetStart() * 0.01f, e = edge.GetEnd() * 0.01f, side = edge.GetSideCoord() * 0.01f;
    GrabEdge g;
    if (edge.side == 1 || edge.side == 3) g.start = MakeVec3(s, side, z + 0.1f), g.end = MakeVec3(e, side, z + 0.1f);
    else g.start = MakeVec3(side, s, z + 0.1f), g.end = MakeVec3(side, e, z + 0.1f);
    const bool own = edge.rectIndex >= 0 && map->GetRectRegion(edge.rectIndex) == region;
    g.normal = kSideNormals[own ? edge.side : (edge.side ^ 2)];
    g.flag106 = true;
    g.kind = 0;
    g.flag116 = (edge.flags & 1u) != 0;
    g.flag132 = (edge.flags & 0x80u) != 0;
    g.flag133 = (edge.flags & 0x100u) != 0;
    s_edges.push_back(g);
}

void AddMapEdgeGrabEdges(const GrabCharacter& c, int region, ZWMap* map) {
    if (!(c.grabSenseFlags & 1u)) return;
    const float offset = c.inStateGroup2 ? -1.0f : -1.5f;
    const int count = map->GetRegionListCount(region);
    for (int i = 0; i < count; ++i) {
        int32_t index = -1;
        if (!map->GetRegionListEntry(region, i, &index)) continue;
        const ZWEdge* edge = map->GetEdge(int(uint32_t(index) & 0x3FFFFFFFu));  // the top bits flag the entry
        if (!edge || !(edge->flags & 0x40u)) continue;
        if (edge->side < 0 || edge->side > 3) {
            // The side comes from map data and picks one of the four side normals.
            if (GetGrabPointStats().badEdgeSides++ == 0)
                ConsolePrint("Grab points: map edge %u has side %d, not 0..3: it gives no grab edge\n", edge->uid,
                             edge->side);
            continue;
        }
        if (!IsMapEdgeNearCharacter(*edge, c.position)) continue;
        AddMapEdgeGrabEdge(*edge, region, map, c.position, offset);
    }
}

struct BoxEdges {
    Vec3 corners[4];
    Vec3 dir[4], normal[4];
    float length[4];
};

bool AssetHasModel(const ZWAsset* asset, const ZWContent* content) {
    (void)asset;
    return content && content->modelInstance != 0;
}

Vec3 BoundsSize(int32_t handle) {
    Vec4 size{};
    if (!g_GrabSourceModels.boundsSize || !g_GrabSourceModels.boundsSize(handle, size)) return MakeVec3(0, 0, 0);
    return MakeVec3(size.x, size.y, size.z);
}

void ComputeBoxTopEdges(const Vec3& size, const Vec4& position, const Vec4& axis1, const Vec4& axis2, BoxEdges& out) {
    const Vec3 centre = GameToPhysics(MakeVec3(position.x, position.y, position.z));
    const Vec3 axes[3] = {ToPhysicsAxis(axis1), ToPhysicsAxis(axis2), Cross(ToPhysicsAxis(axis1), ToPhysicsAxis(axis2))};
    const float half[3] = {size.x * 0.005f, size.y * 0.005f, size.z * 0.005f};
    const float v0 = std::fabs(axes[0].z), v1 = std::fabs(axes[1].z), v2 = std::fabs(axes[2].z);
    const int face = (v0 > v1 && v0 > v2) ? 0 : (v1 > v0 && v1 > v2) ? 1 : 2;
    const Vec3 n = Vec3Scale(axes[face], axes[face].z < 0.0f ? -1.0f : 1.0f);
    const int a = (face + 1) % 3, b = (face + 2) % 3;
    const Vec3 top = Vec3Add(centre, Vec3Scale(n, half[face]));
    const Vec3 ua = Vec3Scale(axes[a], half[a]), ub = Vec3Scale(axes[b], half[b]);
    out.corners[0] = Vec3Sub(Vec3Sub(top, ua), ub);
    out.corners[1] = Vec3Sub(Vec3Add(top, ua), ub);
    out.corners[2] = Vec3Add(Vec3Add(top, ua), ub);
    out.corners[3] = Vec3Add(Vec3Sub(top, ua), ub);
    for (int e = 0; e < 4; ++e) {
        const Vec3 d = Vec3Sub(out.corners[(e + 1) % 4], out.corners[e]);
        out.length[e] = Length(d);
        out.dir[e] = Unit(d);
        Vec3 m = Unit(Cross(n, out.dir[e]));
        const Vec3 mid = Vec3Scale(Vec3Add(out.corners[e], out.corners[(e + 1) % 4]), 0.5f);
        if (Vec3Dot(m, Vec3Sub(mid, top)) < 0.0f) m = Vec3Scale(m, -1.0f);
        out.normal[e] = m;
    }
}

// One line of a box with its direction, normal and the length handed as depth, and what the reach
// tests need of it: the spacing of its points, their count and the ball round its middle holding them.
struct BoxLine {
    Vec3 start, end, dir, normal;
    float length, depth;
    float spacing = 0.0f;
    bool usable = false;  // neither too short nor too long to divide
    Vec3 middle{};
    float ball = 0.0f;
    int points = 0;
};

BoxLine MakeBoxLine(const Vec3& start, const Vec3& end, const Vec3& dir, const Vec3& normal, float length, float depth) {
    BoxLine line{start, end, dir, normal, length, depth};
    line.spacing = length < 0.9f ? 0.51f * length : 0.325f;
    line.usable = !(length < 0.01f || length > 100.0f || line.spacing < 0.01f);
    line.middle = Vec3Scale(Vec3Add(start, end), 0.5f);
    line.ball = 0.5f * length * Length(dir);
    line.points = line.usable ? DividePointCount(length, line.spacing) : 0;
    return line;
}

// The grab lines of a box: its four top edges, or its hang line along the middle of the top.
struct BoxLines {
    BoxLine lines[4];
    int count = 0;
    int points = 0;  // of the usable lines
    Vec3 centre{};
    float ball = 0.0f;  // round the centre, holding every line
    // Every point of the usable lines as they are placed, for counting those in a reach; -1 when there
    // are more than the store holds.
    static constexpr int kStored = 64;  // a multiple of four (see CountPointsInReach)
    int stored = -1;
    float px[kStored] = {}, py[kStored] = {}, pz[kStored] = {};
};

// The spheres of a reach a ball of points may meet, the ones its points are tested against.
struct NearSpheres {
    Vec3 centres[4];
    float radii2[4];
    int count;
};

// How many of the n points (px, py, pz) lie in the outer sphere (when testOuter) and in one of the near
// spheres, each tested as IsInGrabReach tests it (the same sums in the same order, four points at a time). The
// arrays are read in whole fours: room for n rounded up to four.
int CountPointsInReach(const float* px, const float* py, const float* pz, int n, const NearSpheres& near,
                       const Vec3& outerCentre, bool testOuter) {
    const auto distance2 = [](__m128 x, __m128 y, __m128 z, const Vec3& c) {
        const __m128 dx = _mm_sub_ps(x, _mm_set1_ps(c.x)), dy = _mm_sub_ps(y, _mm_set1_ps(c.y)),
                     dz = _mm_sub_ps(z, _mm_set1_ps(c.z));
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    };
    int count = 0;
    for (int i = 0; i < n; i += 4) {
        const __m128 x = _mm_loadu_ps(px + i), y = _mm_loadu_ps(py + i), z = _mm_loadu_ps(pz + i);
        const __m128 outer = testOuter ? _mm_cmplt_ps(distance2(x, y, z, outerCentre), _mm_set1_ps(25.0f))
                                       : _mm_castsi128_ps(_mm_set1_epi32(-1));
        __m128 any = _mm_setzero_ps();
        for (int k = 0; k < near.count; ++k)
            any = _mm_or_ps(any, _mm_cmplt_ps(distance2(x, y, z, near.centres[k]), _mm_set1_ps(near.radii2[k])));
        int lanes = _mm_movemask_ps(_mm_and_ps(outer, any));
        if (n - i < 4) lanes &= (1 << (n - i)) - 1;
        static constexpr int8_t kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
        count += kBits[lanes];
    }
    return count;
}

// How many of the n points, all within `ball` of `centre`, lie in the reach, each tested as a placement tests
// it: none when the ball is out of reach and all when it is inside, as ClassifyGrabBall finds them with its
// margin; else only the spheres the ball meets are asked, and the outer one only when the ball is not inside
// it: the same answer for each point.
int CountBallPointsInReach(const float* px, const float* py, const float* pz, int n, const Vec3& centre, float ball,
                           const GrabReach& r) {
    constexpr float kMargin = 0.01f;
    const float outer2 = GrabDistance2(centre, r.outer);
    const float outerFar = 5.0f + kMargin + ball;
    if (outer2 > outerFar * outerFar) return 0;
    NearSpheres near;
    near.count = 0;
    bool inside = false;       // the ball inside one sphere
    bool nearInOuter = true;   // every sphere met inside the outer one: a point in one is in the outer
    for (int i = 0; i < r.count; ++i) {
        const float d2 = GrabDistance2(centre, r.centres[i]);
        const float far = r.radii[i] + kMargin + ball;
        if (d2 > far * far) continue;
        const float in = r.radii[i] - kMargin - ball;
        inside = inside || (in > 0.0f && d2 < in * in);
        nearInOuter = nearInOuter && ((r.insideOuter >> i) & 1u);
        near.centres[near.count] = r.centres[i], near.radii2[near.count] = r.radii2[i], ++near.count;
    }
    if (near.count == 0) return 0;
    const float inner = 5.0f - kMargin - ball;
    const bool outerHolds = nearInOuter || (inner > 0.0f && outer2 < inner * inner);
    if (inside && outerHolds) return n;
    return CountPointsInReach(px, py, pz, n, near, r.outer, !outerHolds);
}

int CountBoxPointsInReach(const BoxLines& box, const GrabReach& r) {
    return CountBallPointsInReach(box.px, box.py, box.pz, box.stored, box.centre, box.ball, r);
}

void MakeBoxLines(const BoxEdges& box, bool hangLine, BoxLines& out) {
    out.count = 0;
    if (!hangLine) {
        for (int e = 0; e < 4; ++e)
            out.lines[out.count++] = MakeBoxLine(box.corners[e], box.corners[(e + 1) % 4], box.dir[e], box.normal[e],
                                                 box.length[e], box.length[(e + 1) % 4]);
    } else {
        const auto mid = [&](int a, int b) { return Vec3Scale(Vec3Add(box.corners[a], box.corners[b]), 0.5f); };
        if (box.length[0] > box.length[1])
            out.lines[out.count++] = MakeBoxLine(mid(0, 3), mid(1, 2), box.dir[0], box.normal[0], box.length[0], box.length[1]);
        else
            out.lines[out.count++] = MakeBoxLine(mid(0, 1), mid(3, 2), box.dir[1], box.normal[1], box.length[1], box.length[0]);
    }
    Vec3 sum = MakeVec3(0, 0, 0);
    for (const Vec3& corner : box.corners) sum = Vec3Add(sum, corner);
    out.centre = Vec3Scale(sum, 0.25f);
    out.ball = 0.0f;
    out.points = 0;
    for (int i = 0; i < out.count; ++i) {
        const BoxLine& l = out.lines[i];
        out.ball = std::fmax(out.ball, Length(Vec3Sub(l.middle, out.centre)) + l.ball);
        out.points += l.points;
    }
    out.ball = out.ball * 1.0001f + 1e-4f;
    out.stored = out.points <= BoxLines::kStored ? 0 : -1;
    if (out.stored < 0) return;
    for (int i = 0; i < out.count; ++i) {
        const BoxLine& l = out.lines[i];
        if (!l.usable) continue;
        DividePoints(l.start, l.end, l.dir, l.length, l.spacing, [&](const Vec3& p, int, bool) {
            out.px[out.stored] = p.x, out.py[out.stored] = p.y, out.pz[out.stored++] = p.z;
        });
    }
    // The rest of the last four is read but not counted: zeros, not the points of the box held before.
    for (int i = out.stored; i < BoxLines::kStored && (i & 3) != 0; ++i) out.px[i] = out.py[i] = out.pz[i] = 0.0f;
}

// The entry of key in a cache of sets of ways (an entry: its key words and the clock value of its last use, 0
// empty), the one used longest ago giving way; the hash of the key's telling words picks the set, mixed, as floats of
// round numbers have low bits all zero. hit: the entry held the key; else it now does and the caller fills it.
template <class Entry, size_t Sets, size_t Ways, size_t Words>
Entry& CacheEntryFor(Entry (&cache)[Sets][Ways], uint32_t& clock, const uint32_t (&key)[Words], uint32_t hash,
                     bool* hit) {
    hash ^= hash >> 16, hash *= 0x85EBCA6Bu, hash ^= hash >> 13, hash *= 0xC2B2AE35u, hash ^= hash >> 16;
    Entry* set = cache[hash % Sets];
    if (++clock == 0) {  // the clock wrapped: every entry counts as old
        for (auto& ways : cache)
            for (Entry& e : ways) e.used = e.used ? 1 : 0;
        clock = 2;
    }
    Entry* oldest = &set[0];
    for (size_t w = 0; w < Ways; ++w) {
        Entry& e = set[w];
        if (e.used && std::memcmp(e.key, key, sizeof key) == 0) {
            e.used = clock;
            *hit = true;
            return e;
        }
        if (e.used < oldest->used) oldest = &e;
    }
    std::memcpy(oldest->key, key, sizeof key);
    oldest->used = clock;
    *hit = false;
    return *oldest;
}

// The lines of the boxes seen lately, by the exact bits of what they are made from: every character of
// a step meets the same boxes, and a box that moved, turned or changed size makes a new entry. Sets of
// four entries, the one used longest ago giving way.
struct BoxLinesEntry {
    uint32_t key[13];
    uint32_t used = 0;  // 0: empty
    BoxLines lines;
};
constexpr int kBoxLinesWays = 4;
constexpr int kBoxLinesSets = 512;
BoxLinesEntry s_boxLinesCache[kBoxLinesSets][kBoxLinesWays];
uint32_t s_boxLinesClock = 0;

const BoxLines& CachedBoxLines(const Vec3& size, const Vec4& position, const Vec4& axis1, const Vec4& axis2,
                               bool hangLine) {
    const float in[12] = {size.x,  size.y,  size.z,  position.x, position.y, position.z,
                          axis1.x, axis1.y, axis1.z, axis2.x,    axis2.y,    axis2.z};
    uint32_t key[13];
    std::memcpy(key, in, sizeof in);
    key[12] = hangLine ? 1u : 0u;
    // Boxes differ by where they stand: the place picks the set, the whole key finds the entry.
    bool hit = false;
    BoxLinesEntry& e = CacheEntryFor(s_boxLinesCache, s_boxLinesClock, key,
                                     key[3] + 0x9E3779B9u * (key[4] + 0x9E3779B9u * (key[5] + 0x9E3779B9u * key[12])), &hit);
    if (!hit) {
        BoxEdges box;
        ComputeBoxTopEdges(size, position, axis1, axis2, box);
        MakeBoxLines(box, hangLine, e.lines);
    }
    return e.lines;
}

void PlaceGrabPointsAlongLine(const GrabCharacter& c, const GrabReach& reach, const BoxLine& line, int32_t key,
                              int32_t* keys, uint32_t count, int32_t id) {
    if (!line.usable) return;
    const GrabBallReach where = ClassifyGrabBall(reach, line.middle, line.ball);
    if (where == kGrabBallOut) return;
    GrabPointRequest r;
    r.character = &c;
    r.reach = &reach;
    r.key = key;
    r.depth = line.depth, r.slope = line.dir.z;
    r.extraKeys = keys, r.extraKeyCount = count;
    r.id0 = id;
    r.flag106 = true;
    r.normal = line.normal;
    PlaceLinePoints(line.start, line.end, line.dir, line.length, line.spacing, where, r, [&](const Vec3& p, int, bool isEnd) {
        keys[0] = isEnd ? int32_t(kGrabKeyEdgeEnd) : 0;
        PlaceGrabPoint(p, r);
    });
}

// A box's lines: none placed when out of reach; when all are in reach and the pool is closed to the
// id, only their count dropped.
void PlaceGrabPointsAlongBox(const GrabCharacter& c, const GrabReach& reach, const BoxLines& box, int32_t key,
                             int32_t* keys, uint32_t count, int32_t id) {
    const GrabBallReach where = ClassifyGrabBall(reach, box.centre, box.ball);
    if (where == kGrabBallOut) return;
    // A pool closed to the id stays closed for the rest of the step: the points in reach are only counted.
    if ((where == kGrabBallIn || box.stored >= 0) && IsGrabPoolClosedTo(id)) {
        GrabPointRequest r;
        r.character = &c;
        r.id0 = id;
        DropGrabPoints(r, where == kGrabBallIn ? box.points : CountBoxPointsInReach(box, reach));
        return;
    }
    for (int i = 0; i < box.count; ++i) PlaceGrabPointsAlongLine(c, reach, box.lines[i], key, keys, count, id);
}

bool HasPrefix(const char* name, const char* prefix) {
    for (; *prefix; ++name, ++prefix)
        if (*name != *prefix) return false;
    return true;
}

// The reach handed in, or the character's own worked out into `own`.
const GrabReach& ReachFor(const GrabCharacter& c, const GrabReach* reach, GrabReach& own) {
    if (reach) return *reach;
    own = GrabReachOf(c);
    return own;
}

// 1 when the asset is a ladder or a handle (placed or not).
bool LadderGrabPoints(const ZWAsset* asset, const ZWContent* content, const GrabCharacter* c, const GrabReach* given,
                      int32_t id) {
    if (!asset || !content) return false;
    enum { kLadder, kHandle, kTopless } kind;
    if (HasPrefix(asset->name, "object-ladder")) kind = kLadder;
    else if (HasPrefix(asset->name, "grab_handles")) kind = kHandle;
    else if (HasPrefix(asset->name, "topless_ladder")) kind = kTopless;
    else return false;
    const Vec3 size = BoundsSize(int32_t(content->modelInstance));
    const Vec3 p = MakeVec3(content->position.x, content->position.y, content->position.z);
    if (c) {
        const Vec3 d = Vec3Sub(p, PhysicsToGame(c->position));
        const float reach = 0.5f * Length(size) + 500.0f;
        if (Vec3Dot(d, d) > reach * reach) return true;
    }
    const Vec3 pp = GameToPhysics(p);
    const Vec3 second = ToPhysicsAxis(content->orientationB);
    const float h = std::fabs(size.z) * 0.01f * 0.5f;
    const float bottom = pp.z - h, top = pp.z + h;
    const bool handle = kind == kHandle;
    const float startOffset = handle ? 0.18f : 0.16667f, spacing = handle ? 0.1f : 0.333f;
    const float endOffset = handle ? -0.1f : 0.0f, sideOffset = handle ? -0.07887f : -0.37578f;
    int n = handle ? 0 : int(((top + endOffset) - (bottom + startOffset)) / spacing);
    if (kind == kLadder) n += 1;
    Vec3 base = Vec3Add(pp, Vec3Scale(second, sideOffset));
    base.z = bottom + startOffset + (kind == kTopless ? 0.0375f : 0.0f);
    const Vec3 normal = Vec3Scale(second, -1.0f);
    if (!c) return true;
    GrabReach own;
    const GrabReach& within = ReachFor(*c, given, own);
    for (int i = 0; i <= n; ++i) {
        int32_t keys[3] = {};
        uint32_t count = 0;
        if (!handle) {
            if (i == 0) keys[count++] = kGrabKeyLadderBottom;
            else if (n >= 3 && i >= n - 3) keys[count++] = kGrabKeyLadderLast;
            if (kind == kLadder && n >= 3 && i == n) keys[count++] = kGrabKeyLadderTop;
            if (kind == kTopless) keys[count++] = kGrabKeyTopless;
        }
        GrabPointRequest r;
        r.character = c;
        r.reach = &within;
        r.key = int32_t(handle ? kGrabKeyHandle : kGrabKeyRung);
        r.extraKeys = keys, r.extraKeyCount = count;
        r.id0 = id;
        r.flag106 = true;
        r.normal = normal;
        Vec3 point = base;
        point.z = base.z + float(i) * spacing;
        PlaceGrabPoint(point, r);
    }
    return true;
}

// The keys a content box's points carry, along its top edges and along its hang line.
struct BoxSourceKeys {
    int32_t keys[10] = {};
    uint32_t count = 0;
    int32_t hangKeys[10] = {};
    uint32_t hangCount = 0;
};

void MakeBoxSourceKeys(uint32_t f, bool hang, BoxSourceKeys& out) {
    out.count = 0;
    out.keys[out.count++] = 0;
    out.keys[out.count++] = kGrabKeyContentBox;
    if ((f >> 12) & 1u) out.keys[out.count++] = kGrabKeyStyle116;
    out.keys[out.count++] = hang ? kGrabKeyGripB1 : kGrabKeyGripB0;
    if ((f >> 22) & 1u) out.keys[out.count++] = kGrabKeySide132;
    if ((f >> 21) & 1u) out.keys[out.count++] = kGrabKeySide133;
    // A hang line's points carry the length of the neighbouring edge as their depth, as top-edge points do.
    std::memcpy(out.hangKeys, out.keys, sizeof out.keys);
    out.hangCount = out.count;
    if (out.hangCount < 10) out.hangKeys[out.hangCount++] = kGrabKeyHangLine;
}

// The box whose top edges hold points: a little inside the model's bounds, a shelf's top lower.
Vec3 TopEdgeBoxSize(const ZWAsset* asset, Vec3 size) {
    if (size.x > 15.0f) size.x -= 15.0f;
    if (size.y > 15.0f) size.y -= 15.0f;
    if (HasPrefix(asset->name, "object_SHELF")) size.z -= 30.0f;
    return size;
}

// Places a content box's points along its top lines and its hang line (either may be null).
void PlaceBoxSourcePoints(const GrabCharacter& c, const GrabReach& reach, const BoxSourceKeys& k, const BoxLines* top,
                          const BoxLines* hang, int32_t id) {
    if (top) {
        int32_t keys[10];
        std::memcpy(keys, k.keys, sizeof keys);
        PlaceGrabPointsAlongBox(c, reach, *top, kGrabKeyEdge, keys, k.count, id);
    }
    if (hang) {
        int32_t keys[10];
        std::memcpy(keys, k.hangKeys, sizeof keys);
        PlaceGrabPointsAlongBox(c, reach, *hang, kGrabKeyHang, keys, k.hangCount, id);
    }
}

bool ContentBoxGrabPoints(ZWMap* map, const GrabCharacter* c, const GrabReach* given, const ZWAsset* asset,
                          const ZWContent* content, int32_t id, bool topAllowed, const Vec3& sizeIn, const Vec4& position,
                          const Vec4& axis1, const Vec4& axis2) {
    if (!map || !c || !asset || !AssetHasModel(asset, content)) return false;
    const uint32_t f = asset->flags;
    const bool hang = (f >> 23) & 1u;
    const bool top = topAllowed && !((f >> 8) & 1u);
    if (!hang && !(((f >> 12) & 1u) && top)) return false;
    {
        // Boxes of one model come in runs: the reach of the last size is kept.
        static float lastSize[3] = {0, 0, 0}, lastReach = 500.0f;
        if (std::memcmp(lastSize, &sizeIn, sizeof lastSize) != 0) {
            std::memcpy(lastSize, &sizeIn, sizeof lastSize);
            lastReach = 0.5f * Length(sizeIn) + 500.0f;
        }
        const Vec3 d = Vec3Sub(MakeVec3(position.x, position.y, position.z), PhysicsToGame(c->position));
        if (Vec3Dot(d, d) > lastReach * lastReach) return false;
    }
    GrabReach own;
    const GrabReach& within = ReachFor(*c, given, own);
    BoxSourceKeys keys;
    MakeBoxSourceKeys(f, hang, keys);
    // The top lines are placed before the hang line is looked up: a look-up may move the cache's entries.
    if (top)
        PlaceBoxSourcePoints(*c, within, keys, &CachedBoxLines(TopEdgeBoxSize(asset, sizeIn), position, axis1, axis2, false),
                             nullptr, id);
    if (hang) PlaceBoxSourcePoints(*c, within, keys, nullptr, &CachedBoxLines(sizeIn, position, axis1, axis2, true), id);
    return true;
}

// The step's index of the regions' content sources, shared by every character: for each region the items that
// can give points, in the region's order, with what a character would otherwise look up again (the item, its
// asset, keys, reach and lines). Items, assets and bounds hold still within a step; a new step builds a region's
// list again on its first use, and a box's lines are made again only when its size, place or turn changed.
struct IndexedLines {
    uint32_t key[13];
    bool made = false;
    BoxLines lines;
};
// Two for each content item (its top lines, its hang line), made for the boxes among them.
std::vector<std::unique_ptr<IndexedLines>> s_indexedLines;

// The lines of one item's box, in the item's own entry (no other box can push them out).
const BoxLines& IndexedBoxLines(size_t at, const Vec3& size, const Vec4& position, const Vec4& axis1, const Vec4& axis2,
                                bool hangLine) {
    const float in[12] = {size.x,  size.y,  size.z,  position.x, position.y, position.z,
                          axis1.x, axis1.y, axis1.z, axis2.x,    axis2.y,    axis2.z};
    uint32_t key[13];
    std::memcpy(key, in, sizeof in);
    key[12] = hangLine ? 1u : 0u;
    if (at >= s_indexedLines.size()) s_indexedLines.resize(at + 1);
    if (!s_indexedLines[at]) s_indexedLines[at] = std::make_unique<IndexedLines>();
    IndexedLines& e = *s_indexedLines[at];
    if (!e.made || std::memcmp(e.key, key, sizeof key) != 0) {
        std::memcpy(e.key, key, sizeof key);
        e.made = true;
        BoxEdges box;
        ComputeBoxTopEdges(size, position, axis1, axis2, box);
        MakeBoxLines(box, hangLine, e.lines);
    }
    return e.lines;
}

struct IndexedSource {
    const ZWAsset* asset;
    const ZWContent* content;
    int32_t id;
    bool ladder;
    Vec3 place;   // game units
    float reach;  // beyond it from the character nothing is placed
    int32_t top, hang;  // entries of s_indexedLines, -1 none
    BoxSourceKeys keys;
};

struct RegionSources {
    const ZWMap* map = nullptr;
    uint32_t step = 0;
    bool built = false;
    std::vector<IndexedSource> items;
    // A ball round each item's lines (top and hang together), by item, padded to whole fours: a character
    // whose reach the ball misses has nothing to do with the item. A ladder's ball holds everything.
    std::vector<float> ballX, ballY, ballZ, ballRadius;
};
std::vector<RegionSources> s_regionSources;

constexpr float kAlwaysNear = 1e18f;  // a ball radius no reach misses (its square still finite)

bool IsLadderAsset(const ZWAsset* asset) {
    return HasPrefix(asset->name, "object-ladder") || HasPrefix(asset->name, "grab_handles") ||
           HasPrefix(asset->name, "topless_ladder");
}

const std::vector<IndexedSource>& RegionSourceList(ZWMap* map, int region) {
    static const std::vector<IndexedSource> kNone;
    if (region < 0) return kNone;
    if (size_t(region) >= s_regionSources.size()) s_regionSources.resize(size_t(region) + 1);
    RegionSources& rs = s_regionSources[size_t(region)];
    if (rs.built && rs.map == map && rs.step == GrabStepCount()) return rs.items;
    rs.map = map, rs.step = GrabStepCount(), rs.built = true;
    rs.items.clear();
    const int count = map->GetRegionRefCount(region);
    for (int i = 0; i < count; ++i) {
        const int index = map->GetRegionRefEntry(region, i);
        ZWContent* content = map->GetContent(index);
        if (!content) continue;
        const ZWAsset* asset = GetContentAssetCached(map, content);
        if (!asset || !AssetHasModel(asset, content) || content->uid == 0) continue;
        if ((asset->kind & 3) != 0 && (asset->kind & 3) != 1) continue;
        IndexedSource s{asset, content, int32_t(content->uid), IsLadderAsset(asset), {}, 0.0f, -1, -1, {}};
        if (!s.ladder) {
            const uint32_t f = asset->flags;
            const bool hang = (f >> 23) & 1u, top = !((f >> 8) & 1u);
            if (!hang && !(((f >> 12) & 1u) && top)) continue;
            const Vec3 size = BoundsSize(int32_t(content->modelInstance));
            s.place = MakeVec3(content->position.x, content->position.y, content->position.z);
            s.reach = 0.5f * Length(size) + 500.0f;
            MakeBoxSourceKeys(f, hang, s.keys);
            const size_t at = size_t(index) * 2;
            if (top) {
                IndexedBoxLines(at, TopEdgeBoxSize(asset, size), content->position, content->orientationA,
                                content->orientationB, false);
                s.top = int32_t(at);
            }
            if (hang) {
                IndexedBoxLines(at + 1, size, content->position, content->orientationA, content->orientationB, true);
                s.hang = int32_t(at + 1);
            }
        }
        rs.items.push_back(s);
    }
    const size_t padded = (rs.items.size() + 3) & ~size_t(3);
    for (std::vector<float>* v : {&rs.ballX, &rs.ballY, &rs.ballZ, &rs.ballRadius}) v->assign(padded, 0.0f);
    for (size_t i = 0; i < rs.items.size(); ++i) {
        const IndexedSource& s = rs.items[i];
        Vec3 centre = MakeVec3(0, 0, 0);
        float radius = kAlwaysNear;
        if (!s.ladder) {
            const BoxLines* top = s.top >= 0 ? &s_indexedLines[size_t(s.top)]->lines : nullptr;
            const BoxLines* hang = s.hang >= 0 ? &s_indexedLines[size_t(s.hang)]->lines : nullptr;
            centre = top ? top->centre : hang->centre;
            radius = 0.0f;
            for (const BoxLines* b : {top, hang})
                if (b) radius = std::fmax(radius, Length(Vec3Sub(b->centre, centre)) + b->ball);
            radius = radius * 1.0001f + 1e-3f;
        }
        rs.ballX[i] = centre.x, rs.ballY[i] = centre.y, rs.ballZ[i] = centre.z, rs.ballRadius[i] = radius;
    }
    return rs.items;
}

// Bit i set when item i's ball may meet the reach (with a margin twice the classification's, so an item
// left out is one whose every line the classification would find out of reach).
void MarkSourcesNearReach(const RegionSources& rs, const GrabReach& r, std::vector<uint64_t>& near) {
    near.assign((rs.items.size() + 63) / 64, 0);
    constexpr float kMargin = 0.02f;
    const auto distance2 = [](__m128 x, __m128 y, __m128 z, const Vec3& c) {
        const __m128 dx = _mm_sub_ps(x, _mm_set1_ps(c.x)), dy = _mm_sub_ps(y, _mm_set1_ps(c.y)),
                     dz = _mm_sub_ps(z, _mm_set1_ps(c.z));
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    };
    const auto within = [](__m128 d2, __m128 radius, float sphere) {
        const __m128 far = _mm_add_ps(radius, _mm_set1_ps(sphere + kMargin));
        return _mm_cmple_ps(d2, _mm_mul_ps(far, far));
    };
    for (size_t i = 0; i < rs.items.size(); i += 4) {
        const __m128 x = _mm_loadu_ps(&rs.ballX[i]), y = _mm_loadu_ps(&rs.ballY[i]), z = _mm_loadu_ps(&rs.ballZ[i]);
        const __m128 radius = _mm_loadu_ps(&rs.ballRadius[i]);
        __m128 any = _mm_setzero_ps();
        for (int k = 0; k < r.count; ++k) any = _mm_or_ps(any, within(distance2(x, y, z, r.centres[k]), radius, r.radii[k]));
        const int lanes = _mm_movemask_ps(_mm_and_ps(any, within(distance2(x, y, z, r.outer), radius, 5.0f)));
        near[i / 64] |= uint64_t(lanes) << (i % 64);
    }
}

}  // namespace

bool AddLadderGrabPoints(const ZWAsset* asset, const ZWContent* content, const GrabCharacter* c, int32_t id) {
    return LadderGrabPoints(asset, content, c, nullptr, id);
}

bool AddContentBoxGrabPoints(ZWMap* map, const GrabCharacter* c, const ZWAsset* asset, const ZWContent* content,
                             int32_t id, bool topAllowed, const Vec3& size, const Vec4& position, const Vec4& axis1,
                             const Vec4& axis2) {
    return ContentBoxGrabPoints(map, c, nullptr, asset, content, id, topAllowed, size, position, axis1, axis2);
}

namespace {

uint32_t GrabAssetSecondFlags(const ZWAsset* asset) { return asset ? asset->secondFlags : 0u; }

// Rotates v by the unit quaternion q (x, y, z, w).
Vec3 RotateByQuaternion(const Vec4& q, const Vec3& v) {
    const Vec3 u = MakeVec3(q.x, q.y, q.z);
    const Vec3 t = Vec3Scale(Cross(u, v), 2.0f);
    return Vec3Add(Vec3Add(v, Vec3Scale(t, q.w)), Cross(u, t));
}

// A carried body's edge: a long one is cut to a 0.6 m section round its midpoint, a short one keeps
// only its two end points.
void ShortenCarriedBodyEdge(Vec3& start, Vec3& end, float& spacing) {
    const Vec3 d = Vec3Sub(end, start);
    const float len = Length(d);
    if (len <= 0.325f) return;
    if (len < 0.6f) {
        spacing = len + 0.1f;
        return;
    }
    const Vec3 u = Vec3Scale(d, 1.0f / len), m = Vec3Scale(Vec3Add(start, end), 0.5f);
    start = Vec3Sub(m, Vec3Scale(u, 0.3f));
    end = Vec3Add(m, Vec3Scale(u, 0.301f));
    spacing = 0.6f;
}

// Both ends move 0.075 m against the grab normal and 0.075 m towards each other.
void InsetGrabEdge(Vec3& start, Vec3& end, const Vec3& n) {
    const Vec3 u = Unit(Vec3Sub(end, start));
    start = Vec3Add(Vec3Sub(start, Vec3Scale(n, 0.075f)), Vec3Scale(u, 0.075f));
    end = Vec3Sub(Vec3Sub(end, Vec3Scale(n, 0.075f)), Vec3Scale(u, 0.075f));
}

// One upper edge of a loose body as its box and carried state give it, before the tests that depend on the
// character: the corner it starts from (whose height is tested), its squared length and middle before the
// inset, and the edge as placed.
struct BodyEdge {
    float cornerZ, l2;
    Vec3 middle;
    GrabEdge edge;  // geometry, ids, kind, spacing and depth; the flags and owner are the character pass's
    // The edge's points as they are placed, for counting those in a reach; -1 when not kept (an edge too
    // short or too long to divide as such, or with more points than the store holds).
    static constexpr int kStored = 8;  // a multiple of four (see CountPointsInReach)
    int stored = -1;
    float px[kStored] = {}, py[kStored] = {}, pz[kStored] = {};
    Vec3 centre{};      // of the stored points,
    float ball = 0.0f;  // a ball round it holding them
};

// The points of a body edge within the reach, each tested as a placement tests it.
int CountEdgePointsInReach(const BodyEdge& e, const GrabReach& r) {
    return CountBallPointsInReach(e.px, e.py, e.pz, e.stored, e.centre, e.ball, r);
}

// Keeps the points PlaceGrabPointsFromEdges gives the edge.
void StoreBodyEdgePoints(BodyEdge& b) {
    const GrabEdge& g = b.edge;
    b.stored = -1;
    const Vec3 d = Vec3Sub(g.end, g.start);
    const float len = Length(d);
    if (len < 0.01f || len > 100.0f || g.spacing < 0.01f || DividePointCount(len, g.spacing) > BodyEdge::kStored) return;
    const Vec3 u = Vec3Scale(d, 1.0f / len);
    b.stored = 0;
    DividePoints(g.start, g.end, u, len, g.spacing, [&](const Vec3& p, int, bool) {
        b.px[b.stored] = p.x, b.py[b.stored] = p.y, b.pz[b.stored++] = p.z;
    });
    b.centre = Vec3Scale(Vec3Add(g.start, g.end), 0.5f);
    b.ball = 0.0f;
    for (int i = 0; i < b.stored; ++i)
        b.ball = std::fmax(b.ball, Length(Vec3Sub(MakeVec3(b.px[i], b.py[i], b.pz[i]), b.centre)));
    b.ball = b.ball * 1.0001f + 1e-4f;
}

struct BodyEdges {
    uint32_t key[12];
    uint32_t used = 0;  // 0: empty
    std::vector<BodyEdge> edges;
};

// The edges of a box at a with rotation q and half sizes h, in the order the faces and edges are met; edges
// too short to hold a point are left out (they change nothing).
void MakeBodyEdges(const Vec3& a, const Vec4& q, const Vec3& h, bool carried, bool allFaces, std::vector<BodyEdge>& out) {
    out.clear();
    const Vec3 axes[3] = {RotateByQuaternion(q, MakeVec3(1, 0, 0)), RotateByQuaternion(q, MakeVec3(0, 1, 0)),
                          RotateByQuaternion(q, MakeVec3(0, 0, 1))};
    const float half[3] = {h.x, h.y, h.z};
    for (int ax = 0; ax < 3; ++ax) {
        if (!(std::fabs(axes[ax].z) > 0.5f) && !allFaces) continue;
        const float firstSign = axes[ax].z < 0.0f ? -1.0f : 1.0f;
        for (int pass = 0; pass < (allFaces ? 2 : 1); ++pass) {
            const float sigma = pass == 0 ? firstSign : -firstSign;
            const Vec3 faceNormal = Vec3Scale(axes[ax], sigma);
            const int faceCode = sigma > 0.0f ? 2 * ax : 2 * ax + 1;
            const Vec3 centre = Vec3Add(a, Vec3Scale(faceNormal, half[ax]));
            const int i1 = (ax + 1) % 3, i2 = (ax + 2) % 3;
            const Vec3 e1 = Vec3Scale(axes[i1], half[i1]), e2 = Vec3Scale(axes[i2], half[i2]);
            const Vec3 corners[4] = {Vec3Sub(Vec3Sub(centre, e1), e2), Vec3Sub(Vec3Add(centre, e1), e2), Vec3Add(Vec3Add(centre, e1), e2),
                                     Vec3Add(Vec3Sub(centre, e1), e2)};
            for (int e = 0; e < 4; ++e) {
                Vec3 start = corners[e], end = corners[(e + 1) % 4];
                float spacing = 0.325f;
                if (carried) ShortenCarriedBodyEdge(start, end, spacing);
                const Vec3 d = Vec3Sub(end, start);
                const float l2 = Vec3Dot(d, d);
                if (l2 <= 0.0625f) continue;
                const Vec3 m = Vec3Scale(Vec3Add(start, end), 0.5f);
                Vec3 n = Unit(Cross(d, faceNormal));
                if (Vec3Dot(Vec3Sub(a, m), n) > 0.0f) n = Vec3Scale(n, -1.0f);
                InsetGrabEdge(start, end, n);
                BodyEdge b{corners[e].z, l2, m, GrabEdge{}};
                GrabEdge& g = b.edge;
                g.start = Vec3Add(start, MakeVec3(0, 0, 0.01f));
                g.end = Vec3Add(end, MakeVec3(0, 0, 0.01f));
                g.normal = n;
                g.id1 = faceCode, g.id2 = e, g.id3 = -1;
                g.kind = 2;
                g.spacing = spacing;
                g.depth = Length(Vec3Sub(corners[(e + 2) % 4], corners[(e + 1) % 4]));
                StoreBodyEdgePoints(b);
                out.push_back(b);
            }
        }
    }
}

// The edges of each body record's loose body, by the exact bits of its box, place and turn (and one entry
// for each carried and all-faces choice): every character of a step meets the same bodies, and an entry a
// record owns cannot be pushed out by another's.
std::vector<BodyEdges> s_bodyEdgesByRecord;

const BodyEdges& CachedBodyEdges(int record, const Vec3& a, const Vec4& q, const Vec3& h, bool carried,
                                 bool allFaces) {
    const float in[10] = {a.x, a.y, a.z, q.x, q.y, q.z, q.w, h.x, h.y, h.z};
    uint32_t key[12];
    std::memcpy(key, in, sizeof in);
    key[10] = carried ? 1u : 0u;
    key[11] = allFaces ? 1u : 0u;
    const size_t at = size_t(record) * 4 + (carried ? 2 : 0) + (allFaces ? 1 : 0);
    if (at >= s_bodyEdgesByRecord.size()) s_bodyEdgesByRecord.resize(at + 1);
    BodyEdges& e = s_bodyEdgesByRecord[at];
    if (!e.used || std::memcmp(e.key, key, sizeof key) != 0) {
        std::memcpy(e.key, key, sizeof key);
        e.used = 1;
        MakeBodyEdges(a, q, h, carried, allFaces, e.edges);
    }
    return e;
}

// The step's list of the body table's loose bodies, shared by every character: each in-world content body
// in table order, and for those that can give edges what a character would otherwise look up again. A body's
// box, place, turn, asset and flags hold still within a step; only its velocity may change (a character in
// states 104 or 116 stops the owners of the points it takes), so that is read by each character.
struct BodySource {
    PhysRigidBody* body;
    int record;
    bool gives;  // a model shown, edges allowed, not retiring, an asset
    bool cylinder;
    bool ladder;  // a ladder or handle asset: when still, its rungs or handles instead of edges
    int32_t handle;
    const ZWAsset* asset;
    ZWContent* content;
    Vec3 half;  // of the model's bounds, metres
    Vec3 place;
    Vec4 turn;
    // Its edges by the carried and all-faces choices, once a character of the step has asked (they hold
    // still with the body within the step); entries of s_bodyEdgesByRecord, sized before the step's first.
    const BodyEdges* edges[2][2];
};
struct BodySources {
    const ZWMap* map = nullptr;
    uint32_t step = 0;
    bool built = false;
    std::vector<BodySource> bodies;
};
BodySources s_bodySources;

std::vector<BodySource>& BodySourceList(ZWMap* map) {
    BodySources& bs = s_bodySources;
    if (bs.built && bs.map == map && bs.step == GrabStepCount()) return bs.bodies;
    bs.map = map, bs.step = GrabStepCount(), bs.built = true;
    bs.bodies.clear();
    const int count = GetBodyRecordCount();
    if (s_bodyEdgesByRecord.size() < size_t(count) * 4) s_bodyEdgesByRecord.resize(size_t(count) * 4);
    for (int r = 0; r < count; ++r) {
        const PhysicsBodyRecord* record = GetBodyRecord(r);
        if (!record || record->kind != kBodyRecordKindContent) continue;
        PhysRigidBody* body = record->body;
        // A body out of the world is suspended: it gives no edges.
        if (!body || !body->IsInWorld()) continue;
        BodySource b{body, r, false, false, false, int32_t(record->modelHandle), nullptr, nullptr, {}, {}, {}, {}};
        b.gives = record->modelHandle != 0 &&
                  !(g_GrabSourceModels.hidden && g_GrabSourceModels.hidden(int32_t(record->modelHandle))) &&
                  !body->HasProperty(kGrabKeyNoGrabEdges) && !record->retiring;
        if (b.gives) {
            b.content = map->GetContent(record->contentIndex);
            b.asset = b.content ? GetContentAssetCached(map, b.content) : nullptr;
            b.gives = b.asset != nullptr;
        }
        if (b.gives) {
            b.half = Vec3Scale(BoundsSize(b.handle), 0.005f);
            b.cylinder = body->Shape() && body->Shape()->Type() == kPhysShapeCylinder;
            b.ladder = IsLadderAsset(b.asset);
            b.place = body->GetPosition();
            b.turn = body->GetRotation();
        }
        bs.bodies.push_back(b);
    }
    return bs.bodies;
}

// The upper edges of the loose bodies of the body table (crates and other moving content).
void AddDynamicBodyGrabEdges(const GrabCharacter& c, const GrabReach& reach, ZWMap* map) {
    const Vec3 cp = c.position;
    const float zMin = cp.z - (c.inStateGroup2 ? 1.0f : 1.5f);
    for (BodySource& source : BodySourceList(map)) {
        PhysRigidBody* body = source.body;
        if (body->HasProperty(kGrabKeyOwnerPlaced)) body->RemoveProperty(kGrabKeyOwnerPlaced);
        if (!source.gives) continue;
        const Vec3 lv = body->GetLinearVelocity(), av = body->GetAngularVelocity();
        const bool still = Vec3Dot(lv, lv) < 0.001f && Vec3Dot(av, av) < 0.001f;
        ZWContent* content = source.content;
        const ZWAsset* asset = source.asset;
        bool carried = false;
        if (body->HasProperty(kGrabKeyCarried)) {
            if (!(c.grabSenseFlags & 2u) || !(GrabAssetSecondFlags(asset) & 2u)) continue;
            carried = true;
        } else if (!(c.grabSenseFlags & 1u)) {
            continue;
        }
        const int32_t handle = source.handle;
        if (still && source.ladder && LadderGrabPoints(asset, content, &c, &reach, handle)) continue;
        const uint32_t f = asset->flags;
        bool top = !((f >> 8) & 1u);
        const bool flag116 = (f >> 12) & 1u;
        bool flag131 = false;
        if (((f >> 23) & 1u) && still) {
            // The hang line along the body's box, placed straight away.
            ContentBoxGrabPoints(map, &c, &reach, asset, content, handle, false, BoundsSize(handle), content->position,
                                 content->orientationA, content->orientationB);
            flag131 = true;
        }
        const bool flag132 = (f >> 22) & 1u, flag133 = (f >> 21) & 1u;
        if (!top && !carried) continue;
        Vec3 h = source.half;
        if (source.cylinder) {
            const float radius = std::fmax(h.x, h.y) * (carried ? 0.9f : 0.7071068f);
            h.x = h.y = radius;
        }
        const Vec3 a = source.place;
        {
            const Vec3 d = Vec3Sub(a, cp);
            const float reach = Length(h) + 5.0f;
            if (Vec3Dot(d, d) > reach * reach) continue;
        }
        const bool allFaces = (c.traversalFlags & 4u) || Length(h) < 0.25f;
        const BodyEdges*& kept = source.edges[carried ? 1 : 0][allFaces ? 1 : 0];
        if (!kept) kept = &CachedBodyEdges(source.record, a, source.turn, h, carried, allFaces);
        for (const BodyEdge& b : kept->edges) {
            if (!(b.cornerZ > zMin)) continue;
            if (b.l2 < 0.105625f) top = false;
            const Vec3 dm = Vec3Sub(b.middle, cp);
            if (!(Vec3Dot(dm, dm) < b.l2 + 25.0f)) continue;
            // A pool closed to the body stays closed for the rest of the step: the edge's points in reach
            // are only counted, as placing them later would.
            if (b.stored >= 0 && IsGrabPoolClosedTo(handle)) {
                GrabPointRequest r;
                r.character = &c;
                r.id0 = handle, r.id1 = b.edge.id1;
                r.owner = body;
                DropGrabPoints(r, CountEdgePointsInReach(b, reach));
                continue;
            }
            GrabEdge g = b.edge;
            g.id0 = handle;
            g.flag106 = top;
            g.owner = body;
            g.flag116 = flag116, g.flag132 = flag132, g.flag133 = flag133, g.flag131 = flag131;
            s_edges.push_back(g);
        }
    }
}

// The rails of one spline: each segment near the character gives one edge along it (two, one each side,
// for a rail with a width).
void AddSplineSegmentGrabEdges(const ZWSpline& spline, int32_t index, float depth, const Vec3& cp) {
    for (int k = 0; k + 1 < spline.knotCount; ++k) {
        const ZWSplineKnot& ka = spline.knots[k];
        const Vec3 a = GameToPhysics(MakeVec3(ka.position.x, ka.position.y, ka.position.z));
        const Vec3 b = GameToPhysics(
            MakeVec3(spline.knots[k + 1].position.x, spline.knots[k + 1].position.y, spline.knots[k + 1].position.z));
        uint32_t f = 0;  // the knot's flag word: the fourth word of its tangent
        std::memcpy(&f, &ka.tangent.w, sizeof f);
        const float dz = a.z - cp.z;
        if (dz < -1.5f || dz > 5.0f) continue;
        Vec3 n = MakeVec3(a.y - b.y, b.x - a.x, 0);
        n = Vec3Dot(n, n) < 0.01f ? MakeVec3(1, 0, 0) : Unit(n);
        if (spline.flags & 4u) n = Vec3Scale(n, -1.0f);
        const Vec3 ab = Vec3Sub(b, a), ac = Vec3Sub(cp, a);
        const float abh = ab.x * ab.x + ab.y * ab.y;
        const float t = abh > 0.0f ? (ac.x * ab.x + ac.y * ab.y) / abh : -1.0f;
        if (t >= 0.0f && t <= 1.0f) {
            if (std::fabs(Vec3Dot(Vec3Sub(a, cp), n)) > 5.0f) continue;
        } else {
            const Vec3 bc = Vec3Sub(cp, b);
            const float da = ac.x * ac.x + ac.y * ac.y, db = bc.x * bc.x + bc.y * bc.y;
            if ((da < db ? da : db) > 25.0f) continue;
        }
        float w = -1.0f;
        bool flag130 = false;
        if (f & 4u) {
            if (f & 2u) {
                flag130 = true;
            } else {
                w = depth < 1e-6f ? 1e-6f : 2.0f * depth + 0.075f;
                if (w > 0.5f) w = -1.0f;
            }
        }
        const float m = depth > 0.0f ? depth - 0.075f : 0.0f;
        for (int copy = 0; copy < (w >= 0.0f ? 2 : 1); ++copy) {
            const float side = copy == 0 ? 1.0f : -1.0f;
            GrabEdge g;
            g.start = Vec3Add(a, Vec3Scale(n, side * m));
            g.end = Vec3Add(b, Vec3Scale(n, side * m));
            g.normal = Vec3Scale(n, side);
                    g.id0 = index;
            g.flag106 = true;
            g.kind = 5;
            g.hang = (f & 2u) != 0;
            g.flag132 = (f & 1u) != 0;
            g.flag133 = (f & 1u) == 0;
            g.flag130 = flag130;
            g.flag131 = (f & 8u) != 0;
            g.width = w;
            s_edges.push_back(g);
        }
    }
}

// Splines flagged as grab rails (bit 1, never with bit 30) in the region's spline list.
void AddSplineGrabEdges(const GrabCharacter& c, ZWMap* map, int region) {
    if (!(c.grabSenseFlags & 1u)) return;
    const ZWRegion* r = map->GetRegion(region);
    if (!r) return;
    const int area = map->GetCurrentArea();
    for (int i = 0; i < r->splines.Count(); ++i) {
        const int32_t* entry = r->splines.At(i);
        const ZWSpline* spline = entry ? map->m_splines.At(area, *entry) : nullptr;
        if (!spline || !spline->knots || !(spline->flags & 2u) || (spline->flags & (1u << 30))) continue;
        float depth = 0.0f;
        if ((spline->flags & 0x10000002u) == 0x10000002u) {
            const int32_t ref =
                spline->fileValues[0] ? int32_t(spline->fileValues[0]) : map->m_services.defaultSplineAssets[0];
            Vec4 centre, extents;
            if (map->GetAssetBounds(kGrabSplineAssetKind, ref, 0, centre, extents)) depth = -0.01f * extents.y;
        }
        AddSplineSegmentGrabEdges(*spline, i, depth, c.position);
    }
}

void AddRegionContentGrabPoints(int region, ZWMap* map, const GrabCharacter& c, const GrabReach& reach) {
    if (!(c.grabSenseFlags & 1u)) return;
    const Vec3 at = PhysicsToGame(c.position);
    const std::vector<IndexedSource>& items = RegionSourceList(map, region);
    if (items.empty()) return;
    static std::vector<uint64_t> near;
    MarkSourcesNearReach(s_regionSources[size_t(region)], reach, near);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!(near[i / 64] >> (i % 64) & 1u)) continue;
        const IndexedSource& s = items[i];
        if (s.ladder) {
            LadderGrabPoints(s.asset, s.content, &c, &reach, s.id);
            continue;
        }
        const Vec3 d = Vec3Sub(s.place, at);
        if (Vec3Dot(d, d) > s.reach * s.reach) continue;
        PlaceBoxSourcePoints(c, reach, s.keys, s.top >= 0 ? &s_indexedLines[size_t(s.top)]->lines : nullptr,
                             s.hang >= 0 ? &s_indexedLines[size_t(s.hang)]->lines : nullptr, s.id);
    }
}

}  // namespace

void ResetGrabSourceLists() {
    std::vector<RegionSources>().swap(s_regionSources);
    std::vector<std::unique_ptr<IndexedLines>>().swap(s_indexedLines);
    s_bodySources = BodySources{};
    std::vector<BodyEdges>().swap(s_bodyEdgesByRecord);
}

void ProcessGrabRegions(ZWMap* map, const int32_t regions[kGrabMaxRegions], const GrabCharacter& c) {
    s_edges.clear();
    if (!map) return;
    const GrabReach reach = GrabReachOf(c);
    if (regions[0] != -1) AddDynamicBodyGrabEdges(c, reach, map);
    for (int i = 0; i < kGrabMaxRegions; ++i) {
        if (regions[i] == -1) continue;
        AddMapEdgeGrabEdges(c, regions[i], map);
        AddSplineGrabEdges(c, map, regions[i]);
    }
    PlaceGrabPointsFromEdges(c, reach);
}

void AddGrabPointsInRegions(const int32_t regions[kGrabMaxRegions], ZWMap* map, const GrabCharacter& c) {
    if (!map) return;
    const GrabReach reach = GrabReachOf(c);
    for (int i = 0; i < kGrabMaxRegions; ++i)
        if (regions[i] != -1) AddRegionContentGrabPoints(regions[i], map, c, reach);
}
