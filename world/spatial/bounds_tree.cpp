// Region bounds trees: a region's space as boxes made by splitting its rectangles until a split
// no longer pays, each box with the rectangles it touches and, in 17 buckets, the moving
// objects that overlap it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/console.h"
#include "world/map.h"

namespace {

constexpr int kMaxItemRects = 1024;
constexpr int kMaxSplitDepth = 64;
constexpr float kNoCost = 1e23f;

struct Box {
    float c[3], h[3];
    uint32_t noCut;
    float Lo(int a) const { return c[a] - h[a]; }
    float Hi(int a) const { return c[a] + h[a]; }
};

struct Measure {
    float lo[3], hi[3];
    float cost;
};

Measure Measures(const std::vector<Box>& set) {
    Measure m;
    for (int a = 0; a < 3; ++a) m.lo[a] = 1e30f, m.hi[a] = -1e30f;
    for (const Box& b : set)
        for (int a = 0; a < 3; ++a) m.lo[a] = std::min(m.lo[a], b.Lo(a)), m.hi[a] = std::max(m.hi[a], b.Hi(a));
    m.cost = set.empty() ? 0.0f : (m.hi[0] - m.lo[0]) * (m.hi[1] - m.lo[1]) * (m.hi[2] - m.lo[2]) * 0.01f;
    return m;
}

Box Span(const Box& b, int axis, float lo, float hi) {
    Box out = b;
    out.c[axis] = (lo + hi) * 0.5f;
    out.h[axis] = (hi - lo) * 0.5f;
    return out;
}

// Partitions the set at face f of the axis; false when a flagged box straddles it.
bool Partition(const std::vector<Box>& set, int axis, float f, std::vector<Box>& left, std::vector<Box>& right) {
    left.clear(), right.clear();
    for (const Box& b : set) {
        if (b.Hi(axis) <= f) {
            left.push_back(b);
        } else if (b.Lo(axis) >= f) {
            right.push_back(b);
        } else {
            if (b.noCut) return false;
            left.push_back(Span(b, axis, b.Lo(axis), f));
            right.push_back(Span(b, axis, f, b.Hi(axis)));
        }
    }
    return true;
}

}  // namespace

void ZWMap::BuildRegionBoundsTree(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    ReleaseRegionModelBatches(r);
    region->contacts.Clear();
    std::vector<ZWBoundsItem> work;
    for (int k = 0; k < region->rects.Count(); ++k) {
        const ZWRect* rect = GetRect(*region->rects.At(k));
        if (!rect || (rect->flags & 2u)) continue;
        ZWBoundsItem w = {};
        w.centre[0] = (rect->MinX() + rect->MaxX()) * 0.5f;
        w.centre[1] = (rect->MinY() + rect->MaxY()) * 0.5f;
        w.centre[2] = (rect->top + rect->base) * 0.5f;
        w.half[0] = std::fabs(rect->MaxX() - rect->MinX()) * 0.5f;
        w.half[1] = std::fabs(rect->MaxY() - rect->MinY()) * 0.5f;
        w.half[2] = std::fabs(rect->top - rect->base) * 0.5f;
        // A rectangle with a door (second link set, third unset) is never cut.
        for (int side = 0; side < 4 && !w.noCut; ++side) {
            int guard = GetEdgeCount();
            for (int e = rect->sideHead[side]; e >= 0 && guard-- > 0;) {
                const ZWEdge* edge = GetEdge(e);
                if (!edge) break;
                if (edge->assetRef != -1 && edge->assetLink2 == -1) {
                    w.noCut = 1;
                    break;
                }
                e = edge->nextEdge;
            }
        }
        work.push_back(w);
    }
    if (!work.empty()) SplitRegionItems(r, work.data(), int(work.size()));
    region->treeWord = 1;
    BuildRegionItemContacts(r);
}

void ZWMap::SplitRegionItems(int r, const ZWBoundsItem* items, int count, int depth) {
    ZWRegion* region = GetRegion(r);
    if (!region || !items || count <= 0) return;
    std::vector<Box> set(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        for (int a = 0; a < 3; ++a) set[size_t(i)].c[a] = items[i].centre[a], set[size_t(i)].h[a] = items[i].half[a],
                                    set[size_t(i)].noCut = items[i].noCut;
    Measure all = Measures(set);

    float best = kNoCost;
    std::vector<Box> left, right, bestLeft, bestRight;
    if (depth < kMaxSplitDepth) {
        for (int axis = 0; axis < 3; ++axis) {
            std::vector<float> faces;
            faces.reserve(set.size() * 2);
            for (const Box& b : set) faces.push_back(b.Lo(axis)), faces.push_back(b.Hi(axis));
            std::sort(faces.begin(), faces.end());
            faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
            for (float f : faces) {
                if (!Partition(set, axis, f, left, right) || left.empty() || right.empty()) continue;
                float cost = Measures(left).cost + Measures(right).cost;
                if (cost < best && cost < all.cost && cost < 0.9f * all.cost) {
                    best = cost;
                    bestLeft.swap(left);
                    bestRight.swap(right);
                }
            }
        }
    }
    if (best < kNoCost) {
        auto recurse = [&](const std::vector<Box>& side) {
            std::vector<ZWBoundsItem> w(side.size());
            for (size_t i = 0; i < side.size(); ++i) {
                w[i] = {};
                for (int a = 0; a < 3; ++a) w[i].centre[a] = side[i].c[a], w[i].half[a] = side[i].h[a];
                w[i].noCut = side[i].noCut;
            }
            SplitRegionItems(r, w.data(), int(w.size()), depth + 1);
        };
        recurse(bestLeft);
        recurse(bestRight);
        return;
    }
    ZWBoundsItem* item = region->boundsTree.PushBack();
    if (!item) {
        ConsolePrint("ZWMap::SplitRegionItems: out of memory in region %d\n", r);
        return;
    }
    for (int a = 0; a < 3; ++a) {
        item->centre[a] = (all.lo[a] + all.hi[a]) * 0.5f;
        item->half[a] = (all.hi[a] - all.lo[a]) * 0.5f;
    }
    std::vector<uint32_t> rects(kMaxItemRects);
    Vec3 lo = MakeVec3(all.lo[0], all.lo[1], all.lo[2]), hi = MakeVec3(all.hi[0], all.hi[1], all.hi[2]);
    int n = IsRectGridReady() || m_rectGrid.valid ? CollectGridRects(lo, hi, rects.data(), kMaxItemRects) : 0;
    if (n >= kMaxItemRects)
        ConsolePrint("ZWMap::SplitRegionItems: a box of region %d meets more than %d rectangles; the rest are left out\n",
                     r, kMaxItemRects);
    if (n == 0) {
        // Without the grid the region's own rectangles are the candidates.
        for (int k = 0; k < region->rects.Count() && n < kMaxItemRects; ++k) rects[size_t(n++)] = uint32_t(*region->rects.At(k));
    }
    CollectItemEdges(r, *region->boundsTree.At(region->boundsTree.Count() - 1), rects.data(), n);
}

void ZWMap::UpdateObjectInRegionTree(int r, int k) {
    ZWRegion* region = r >= 0 ? GetRegion(r) : nullptr;
    // The staging worker files the region's objects itself.
    if (!region || !region->treeWord || m_staging.stagingRegion.load(std::memory_order_acquire) == r) return;
    m_regionItemLock.Enter();
    m_regionItemBusy.fetch_add(1, std::memory_order_acq_rel);
    m_regionItemLock.Leave();
    const ZWRegionItem* object = region->items.At(k);
    Vec3 a = {}, b = {};
    int shape = object && object->value > 0 && g_ZWModelServices.getPlacement
                    ? g_ZWModelServices.getPlacement(uint32_t(object->value), a, b)
                    : 0;
    if (shape == 1 || shape == 2) {
        int bucket = int(uint32_t(object->value) % kZWBoundsBuckets);
        for (int i = 0; i < region->boundsTree.Count(); ++i) {
            ZWBoundsItem* item = region->boundsTree.At(i);
            const float p[3] = {a.x, a.y, a.z}, q[3] = {b.x, b.y, b.z};
            bool overlap = true;
            if (shape == 2) {
                for (int ax = 0; ax < 3 && overlap; ++ax)
                    overlap = p[ax] <= item->centre[ax] + item->half[ax] && q[ax] >= item->centre[ax] - item->half[ax];
            } else {
                float d2 = 0.0f;
                for (int ax = 0; ax < 3; ++ax) {
                    float lo = item->centre[ax] - item->half[ax], hi = item->centre[ax] + item->half[ax];
                    float g = p[ax] < lo ? lo - p[ax] : p[ax] > hi ? p[ax] - hi : 0.0f;
                    d2 += g * g;
                }
                overlap = d2 <= b.x * b.x;
            }
            KLTArrayOf<int32_t>& list = item->buckets[bucket];
            int at = -1;
            for (int j = 0; j < list.Count() && at < 0; ++j)
                if (*list.At(j) == k) at = j;
            if (overlap && at < 0) list.PushBack(k);
            if (!overlap && at >= 0) list.RemoveAt(at);
        }
    }
    m_regionItemBusy.fetch_sub(1, std::memory_order_acq_rel);
}

namespace {

// Whether an object's placement (sphere 1 or box 2) meets a box.
bool PlacementMeets(int shape, const Vec3& a, const Vec3& b, const float lo[3], const float hi[3]) {
    const float p[3] = {a.x, a.y, a.z}, q[3] = {b.x, b.y, b.z};
    if (shape == 2) {
        for (int ax = 0; ax < 3; ++ax)
            if (p[ax] > hi[ax] || q[ax] < lo[ax]) return false;
        return true;
    }
    if (shape != 1) return false;
    float d2 = 0.0f;
    for (int ax = 0; ax < 3; ++ax) {
        float g = p[ax] < lo[ax] ? lo[ax] - p[ax] : p[ax] > hi[ax] ? p[ax] - hi[ax] : 0.0f;
        d2 += g * g;
    }
    return d2 <= b.x * b.x;
}

}  // namespace

int ZWMap::CollectTreeObjects(int r, const Vec3& boxMin, const Vec3& boxMax, int32_t* out, int maxCount) {
    ZWRegion* region = r >= 0 ? GetRegion(r) : nullptr;
    if (!region || !region->treeWord || !out || maxCount <= 0 || !g_ZWModelServices.getPlacement) return 0;
    if (m_staging.stagingRegion.load(std::memory_order_acquire) == r) return 0;
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z}, hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    int n = 0;
    m_regionItemLock.Enter();
    m_regionItemBusy.fetch_add(1, std::memory_order_acq_rel);
    m_regionItemLock.Leave();
    for (int i = 0; i < region->boundsTree.Count() && n < maxCount; ++i) {
        const ZWBoundsItem* item = region->boundsTree.At(i);
        bool meets = true;
        for (int ax = 0; ax < 3 && meets; ++ax)
            meets = item->centre[ax] - item->half[ax] <= hi[ax] && item->centre[ax] + item->half[ax] >= lo[ax];
        if (!meets) continue;
        for (int list = 0; list <= kZWBoundsBuckets; ++list) {
            const KLTArrayOf<int32_t>& bucket = list < kZWBoundsBuckets ? item->buckets[list] : item->statics;
            for (int j = 0; j < bucket.Count() && n < maxCount; ++j) {
                int k = *bucket.At(j);
                const ZWRegionItem* object = region->items.At(k);
                if (!object || object->value <= 0) continue;
                Vec3 a = {}, b = {};
                int shape = g_ZWModelServices.getPlacement(uint32_t(object->value), a, b);
                if (!PlacementMeets(shape, a, b, lo, hi)) continue;
                // An object filed in several items the box meets is written once.
                bool listed = false;
                for (int q = 0; q < n && !listed; ++q) listed = out[q] == k;
                if (!listed) out[n++] = k;
            }
        }
    }
    m_regionItemBusy.fetch_sub(1, std::memory_order_acq_rel);
    return n;
}

void ZWMap::RemoveObjectFromRegionTree(int r, int k) {
    ZWRegion* region = GetRegion(r);
    if (!region || m_staging.stagingRegion.load(std::memory_order_acquire) == r) return;
    for (int i = 0; i < region->boundsTree.Count(); ++i) {
        ZWBoundsItem* item = region->boundsTree.At(i);
        for (int list = 0; list <= kZWBoundsBuckets; ++list) {
            KLTArrayOf<int32_t>& entries = list < kZWBoundsBuckets ? item->buckets[list] : item->statics;
            for (int j = entries.Count() - 1; j >= 0; --j)
                if (*entries.At(j) == k) entries.RemoveAt(j);
        }
    }
}
