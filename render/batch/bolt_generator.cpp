#include "render/batch/bolt_generator.h"

#include <algorithm>

#include "app/core/random.h"

BoltEffectTablesRecord BoltEffectTables;
RandomGenerator* BoltRandom = nullptr;

float BoltRandomFloat() { return BoltRandom ? BoltRandom->Float() : RandomFloat(); }

namespace {

float Draw() { return BoltRandomFloat(); }

Vec3 Normalised(const Vec3& v) {
    const float len = Vec3Length(v);
    return len > 0.0f ? Vec3Scale(v, 1.0f / len) : v;
}

const float* StyleOf(int32_t type) {
    const int32_t t = std::clamp(type, 0, kBoltTypes - 1);
    const int32_t s = std::clamp(BoltEffectTables.typeStyle[t], 0, kBoltStyles - 1);
    return BoltEffectTables.styles[s];
}

void Grow(Vec3& boxMin, Vec3& boxMax, const Vec3& p) {
    boxMin = MakeVec3(std::min(boxMin.x, p.x), std::min(boxMin.y, p.y), std::min(boxMin.z, p.z));
    boxMax = MakeVec3(std::max(boxMax.x, p.x), std::max(boxMax.y, p.y), std::max(boxMax.z, p.z));
}

} // namespace

void ResetBoltSegments() {
    BoltEffectTablesRecord& t = BoltEffectTables;
    for (int32_t i = 0; i < kBoltSegmentPool; ++i) {
        t.segments[i] = BoltSegment{0, -1, {-1, -1}, 0, 0.0f, {0, 0, 0, 0}};
        t.freeStack[i] = i;  // popped from the top: 4095 is taken first
    }
    t.freeCount = kBoltSegmentPool;
}

int32_t StartBoltSegment(const Vec3& point, float intensity) {
    BoltEffectTablesRecord& t = BoltEffectTables;
    if (t.freeCount <= 0) return -1;
    const int32_t e = t.freeStack[--t.freeCount];
    t.segments[e] = BoltSegment{1, -1, {-1, -1}, 0, intensity, {point.x, point.y, point.z, 0.0f}};
    return e;
}

int GenerateBoltBranch(const Vec3& d, int32_t a, float length, int32_t type, Vec3& boxMin, Vec3& boxMax) {
    BoltEffectTablesRecord& t = BoltEffectTables;
    if (a < 0 || a >= kBoltSegmentPool) return 0;
    const float* style = StyleOf(type);
    const Vec3 start = MakeVec3(t.segments[a].end.x, t.segments[a].end.y, t.segments[a].end.z);
    const Vec3 target = MakeVec3(t.target.x, t.target.y, t.target.z);
    if (t.pull && Vec3Length(Vec3Sub(target, start)) < style[kBoltLengthMax]) {
        t.segments[a].end = t.target;
        t.pull = 0;
        return 1;
    }
    float lengths[2] = {length, 0.0f};
    int32_t children = 1;
    if (style[kBoltSplitChance] > Draw()) {
        const float split = style[kBoltSplitRatioMin] + Draw() * (style[kBoltSplitRatioMax] - style[kBoltSplitRatioMin]);
        lengths[0] = (1.0f - split) * length;
        lengths[1] = split * length;
        children = 2;
    }
    for (int32_t k = 0; k < children; ++k) {
        if (t.freeCount <= 0) return 0;
        const int32_t e = t.freeStack[--t.freeCount];
        BoltSegment& seg = t.segments[e];
        seg = BoltSegment{1, a, {-1, -1}, 0, 0.0f, {0, 0, 0, 0}};
        // Child k by its number: a segment grown from more than once keeps its two child slots, each one named
        // by the count valid.
        BoltSegment& parent = t.segments[a];
        parent.children[k] = e;
        parent.childCount = std::max(parent.childCount, k + 1);
        float remaining = lengths[k];
        float segmentLength = style[kBoltLengthMin] + Draw() * (style[kBoltLengthMax] - style[kBoltLengthMin]);
        if (remaining > segmentLength) {
            remaining -= segmentLength;
        } else {
            segmentLength = remaining;
            remaining = 0.0f;
        }
        seg.intensity = length > 0.0f ? t.segments[a].intensity / length * segmentLength : 0.0f;
        const float w = style[kBoltWander];
        const float r1 = Draw(), r2 = Draw(), r3 = Draw();
        const Vec3 wander = Normalised(MakeVec3(r1 - 0.5f, r2 - 0.5f, r3 - 0.5f));
        Vec3 direction = Normalised(Vec3Add(Vec3Scale(wander, w), Vec3Scale(d, 1.0f - w)));
        const Vec3 from = MakeVec3(t.segments[a].end.x, t.segments[a].end.y, t.segments[a].end.z);
        if (t.pull) {
            const float p = style[kBoltPullMin] + Draw() * (style[kBoltPullMax] - style[kBoltPullMin]);
            direction = Normalised(Vec3Add(Vec3Scale(Normalised(Vec3Sub(target, from)), p),
                                           Vec3Scale(direction, 1.0f - p)));
        }
        const Vec3 end = Vec3Add(from, Vec3Scale(direction, segmentLength));
        seg.end = {end.x, end.y, end.z, 0.0f};
        Grow(boxMin, boxMax, end);
        if (remaining > 0.0f) {
            if (!GenerateBoltBranch(direction, e, remaining, type, boxMin, boxMax)) return 0;
        } else {
            t.segments[e].childCount = 0;
            t.pull = 0;
        }
    }
    return 1;
}
