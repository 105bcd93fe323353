#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "../map_fixture.h"
#include "world/regions/edge_models.h"
#include "world/spatial/editor_view.h"

namespace {

Vec3 RayPickingP(float x, float y, float z) { return MakeVec3(x, y, z); }
Vec4 Q(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0}; }
struct Hit {
    uint32_t code;
    float distance;
};

// Picking scene: stacked and side-by-side rooms in region 0 (one flagged), edges on their sides (one pair
// of twins), and content, connected content, triggers, constraints and lights placed in and around them.
class RayPicking : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        map->SelectArea(1);
        area = map->GetCurrentArea();
        ASSERT_TRUE(map->SetRegionCount(2));
        region = map->GetRegion(0);

        ZWAssetGroup& g = map->m_assetGroups[0];
        for (int k = 0; k < 4; ++k) {
            ZWAsset a = {};
            a.kind = k < 3 ? 5 : 6;
            a.size[0] = 40.0f + 30.0f * float(k), a.size[1] = 60.0f, a.size[2] = 20.0f + 25.0f * float(k);
            g.assets.PushBack(a);
        }

        Room(0, 0, 400, 400, 0, 300);
        Room(0, 0, 400, 400, 300, 600);
        Room(400, 0, 800, 400, 0, 200);
        const int flagged = Room(800, 0, 1000, 400, 0, 300);
        map->GetRect(flagged)->flags |= 1u;
        for (int r = 0; r < map->GetRectCount(); ++r)
            for (int side = 0; side < 4; ++side) {
                // Two pieces per side; the second one starts 20 above the base.
                map->AddEdge(area, r, side, 0, 200, 0, 0);
                map->AddEdge(area, r, side, 200, 0, 20, 100);
            }
        // Room 0's max-x edge and room 2's min-x edge are twins.
        Twin(0, 2, 2, 0);

        std::mt19937 rng(2024);
        std::uniform_real_distribution<float> u(-1, 1);
        auto randomAxes = [&](Vec3& a, Vec3& b) {
            a = Unit(RayPickingP(u(rng), u(rng), u(rng)));
            b = Unit(Vec3Cross(a, Unit(RayPickingP(u(rng), u(rng), u(rng)))));
        };
        const Vec3 contentAt[] = {RayPickingP(100, 100, 100), RayPickingP(250, 300, 150), RayPickingP(150, 200, 450), RayPickingP(600, 200, 100),
                                  RayPickingP(700, 100, 60),  RayPickingP(900, 200, 100), RayPickingP(1200, 200, 100), RayPickingP(300, 100, 250)};
        const int32_t contentAsset[] = {0, 1, 2, -1, 0, 1, 2, 1};
        for (int i = 0; i < 8; ++i) {
            Vec3 a, b;
            randomAxes(a, b);
            int c = Grow(map->m_content);
            ZWContent* item = map->m_content.At(area, c);
            item->position = Q(contentAt[i]), item->orientationA = Q(a), item->orientationB = Q(b);
            item->assetRef = contentAsset[i];
            if (i == 7) item->flags = 0x10000;  // never picked
            region->content.PushBack(c);
        }
        const Vec3 connectedAt[] = {RayPickingP(200, 350, 50), RayPickingP(500, 300, 120), RayPickingP(100, 50, 500)};
        for (int i = 0; i < 3; ++i) {
            Vec3 a, b;
            randomAxes(a, b);
            int c = Grow(map->m_connectedContent);
            ZWConnectedContent* cc = map->m_connectedContent.At(area, c);
            cc->position = Q(connectedAt[i]);
            cc->vectors[0] = Q(Vec3Scale(a, i == 2 ? 8.0f : 150.0f)), cc->vectors[1] = Q(b);
            cc->words1[0] = i == 1 ? 0xFFFFFFFFu : 0u;  // the second has no asset
            cc->words1[1] = uint32_t(i + 1);
            region->connectedContent.PushBack(c);
        }
        struct TriggerSpec {
            Vec3 lo, hi;
            uint32_t flags;
        } triggers[] = {{RayPickingP(50, 50, 20), RayPickingP(150, 120, 90), 0},
                        {RayPickingP(500, 100, 20), RayPickingP(620, 160, 180), 0x10},
                        {RayPickingP(200, 200, 350), RayPickingP(330, 260, 420), 0},
                        {RayPickingP(0, 0, 0), RayPickingP(800, 400, 600), 0x10000}};
        for (const TriggerSpec& s : triggers) {
            int t = Grow(map->m_triggers);
            AreaTrigger* tr = map->m_triggers.At(area, t);
            tr->boxMin = Q(s.lo), tr->boxMax = Q(s.hi), tr->flags = s.flags;
            region->triggers.PushBack(t);
        }
        for (const Vec3& at : {RayPickingP(350, 50, 80), RayPickingP(650, 350, 150), RayPickingP(50, 350, 400)}) {
            int c = Grow(map->m_constraints);
            map->m_constraints.At(area, c)->position = Q(at);
            region->constraints.PushBack(c);
        }
        struct LightSpec {
            uint32_t kind;
            Vec3 at, a, b;
            float radius;
        } lights[] = {{2, RayPickingP(300, 300, 60), {}, {}, 70},
                      {2, RayPickingP(750, 50, 150), {}, {}, 30},
                      {3, RayPickingP(120, 250, 200), RayPickingP(60, 0, 0), RayPickingP(0, 30, 40), 0},
                      {1, RayPickingP(400, 200, 100), {}, {}, 0}};
        for (const LightSpec& s : lights) {
            int l = Grow(map->m_lights);
            ZWLight* light = map->m_lights.At(area, l);
            light->kind = s.kind, light->position = Q(s.at), light->radius = s.radius;
            light->SetVectorPair(Q(s.a), Q(s.b));
            region->lights.PushBack(l);
        }
        map->m_editorPicking.unpairedEdges = 1;
    }

    static Vec3 Unit(const Vec3& v) { return Vec3Scale(v, 1.0f / Vec3Length(v)); }

    template <class T>
    int Grow(ZWAreaColumn<T>& column) {
        int i = column.count[area]++;
        EXPECT_TRUE(column.GrowToCount(area, 16));
        return i;
    }
    int Room(float x1, float y1, float x2, float y2, float base, float top) {
        int i = AddRect(x1, y1, x2, y2, base, top);
        map->GetRect(i)->region = 0;
        region->rects.PushBack(i);
        return i;
    }
    void Twin(int rectA, int sideA, int rectB, int sideB) {
        int a = map->GetRect(rectA)->sideHead[sideA], b = map->GetRect(rectB)->sideHead[sideB];
        map->GetEdge(a)->pairedEdge = b, map->GetEdge(b)->pairedEdge = a;
    }

    // Brute force, written apart from the map's code: slabs for boxes, the quadratic for ellipsoids.
    static bool SlabHit(const Vec3& centre, const Vec3 axes[3], const float half[3], const Vec3& o, const Vec3& d,
                        float& t) {
        float lo = -1e30f, hi = 1e30f;
        for (int a = 0; a < 3; ++a) {
            float oa = Vec3Dot(Vec3Sub(o, centre), axes[a]), da = Vec3Dot(d, axes[a]);
            if (std::fabs(da) < 1e-12f) {
                if (std::fabs(oa) > half[a]) return false;
                continue;
            }
            float t0 = (-half[a] - oa) / da, t1 = (half[a] - oa) / da;
            lo = std::max(lo, std::min(t0, t1)), hi = std::min(hi, std::max(t0, t1));
        }
        if (hi < lo || hi <= 0) return false;
        t = lo > 0 ? lo : hi;
        return true;
    }
    static bool QuadraticHit(const Vec3& c, const Vec3& r, const Vec3& o, const Vec3& d, float& t) {
        const double os[3] = {(double(o.x) - c.x) / r.x, (double(o.y) - c.y) / r.y, (double(o.z) - c.z) / r.z};
        const double ds[3] = {double(d.x) / r.x, double(d.y) / r.y, double(d.z) / r.z};
        double A = 0, B = 0, C = -1.0;
        for (int k = 0; k < 3; ++k) A += ds[k] * ds[k], B += 2.0 * os[k] * ds[k], C += os[k] * os[k];
        double disc = B * B - 4 * A * C;
        if (disc < 0) return false;
        double t1 = (-B - std::sqrt(disc)) / (2 * A), t2 = (-B + std::sqrt(disc)) / (2 * A);
        if (t2 <= 0) return false;
        t = float(std::max(t1, 0.0));
        return true;
    }
    static float Snap(float v) { return std::floor((v + 5.0f) / 10.0f) * 10.0f; }

    std::vector<Hit> BruteForce(const Vec3& o, const Vec3& d, uint32_t flags) {
        std::vector<Hit> hits;
        auto add = [&](uint32_t code, float t) {
            if (t > 10.0f) hits.push_back({code, t});
        };
        auto inRegion = [&](const Vec3& p) {
            for (int i = 0; i < map->GetRectCount(); ++i) {
                const ZWRect* r = map->GetRect(i);
                if (p.x >= r->MinX() && p.x <= r->MaxX() && p.y >= r->MinY() && p.y <= r->MaxY() && p.z >= r->base &&
                    p.z <= r->top)
                    return !(r->flags & 1u) && r->region == 0;
            }
            return false;
        };
        for (int i = 0; (flags & kZWPickRects) && i < map->GetRectCount(); ++i) {
            const ZWRect* r = map->GetRect(i);
            float t = (r->top - o.z) / d.z;
            Vec3 p = Vec3Add(o, Vec3Scale(d, t));
            if (!(r->flags & 1u) && t > 0 && p.x >= r->MinX() && p.x <= r->MaxX() && p.y >= r->MinY() &&
                p.y <= r->MaxY())
                add(uint32_t(i), t);
        }
        for (int i = 0; (flags & kZWPickEdges) && i < map->GetEdgeCount(); ++i) {
            const ZWEdge* e = map->GetEdge(i);
            if (e->rect->flags & 1u) continue;
            const int axis = e->side & 1;  // 0: a plane of constant x
            const float sign = e->side < 2 ? 1.0f : -1.0f;
            const float dc = axis == 0 ? d.x : d.y;
            if (dc == 0.0f) continue;
            float t = (e->GetSideCoord() - (axis == 0 ? o.x : o.y)) / dc;
            if (!(t > 10.0f)) continue;
            Vec3 p = Vec3Add(o, Vec3Scale(d, t));
            p.x = Snap(p.x), p.y = Snap(p.y);
            Vec3 q[4];
            e->GetQuad(q);
            if (p.x < std::min(q[0].x, q[3].x) || p.x > std::max(q[0].x, q[3].x) || p.y < std::min(q[0].y, q[3].y) ||
                p.y > std::max(q[0].y, q[3].y) || p.z < q[0].z || p.z > q[3].z)
                continue;
            add(kZWPickCodeEdge + uint32_t(i), dc * sign > 0 ? t + 5.0f : t);
        }
        for (int i = 0; (flags & kZWPickContent) && i < map->GetContentCount(); ++i) {
            const ZWContent* c = map->m_content.At(area, i);
            if (c->flags || !inRegion(Vec3FromVec4(c->position))) continue;
            const ZWAsset* a = c->assetRef < 0 ? nullptr : map->m_assetGroups[0].assets.At(c->assetRef);
            Vec3 axes[3] = {Unit(Vec3FromVec4(c->orientationA)), Unit(Vec3FromVec4(c->orientationB)),
                            Unit(Vec3Cross(Vec3FromVec4(c->orientationA), Vec3FromVec4(c->orientationB)))};
            float half[3] = {a ? a->size[0] / 2 : 1, a ? a->size[1] / 2 : 1, a ? a->size[2] / 2 : 1}, t;
            if (SlabHit(Vec3FromVec4(c->position), axes, half, o, d, t)) add(kZWPickCodeContent + uint32_t(i), t);
        }
        const ZWEditorView& view = map->m_editorView;
        const float grow = 0.04f * view.scale * Vec3Length(Vec3Sub(Vec3FromVec4(view.eye), view.cameraPoint));
        for (int i = 0; (flags & kZWPickConnected) && i < map->m_connectedContent.count[area]; ++i) {
            const ZWConnectedContent* c = map->m_connectedContent.At(area, i);
            if (!inRegion(Vec3FromVec4(c->position))) continue;
            const ZWAsset* a = c->words1[0] == 0 ? map->m_assetGroups[0].assets.At(3) : nullptr;
            Vec3 axes[3] = {Unit(Vec3FromVec4(c->vectors[0])), Unit(Vec3FromVec4(c->vectors[1])),
                            Unit(Vec3Cross(Vec3FromVec4(c->vectors[0]), Vec3FromVec4(c->vectors[1])))};
            float half[3] = {std::max(Vec3Length(Vec3FromVec4(c->vectors[0])) / 2, 10.0f) + grow, a ? a->size[1] / 2 : 10,
                             a ? a->size[2] / 2 : 10},
                  t;
            if (SlabHit(Vec3FromVec4(c->position), axes, half, o, d, t))
                add(kZWPickCodeContent + (c->words1[1] << 24) + uint32_t(i), t);
        }
        for (int i = 0; (flags & kZWPickTriggers) && i < map->m_triggers.count[area]; ++i) {
            const AreaTrigger* tr = map->m_triggers.At(area, i);
            if (tr->flags & 0x10000u) continue;
            Vec3 c = Vec3Scale(Vec3Add(Vec3FromVec4(tr->boxMin), Vec3FromVec4(tr->boxMax)), 0.5f), h = Vec3Sub(Vec3FromVec4(tr->boxMax), c);
            Vec3 axes[3] = {RayPickingP(1, 0, 0), RayPickingP(0, 1, 0), RayPickingP(0, 0, 1)};
            float half[3] = {h.x, h.y, h.z}, t;
            bool hit = (tr->flags & 0x10u) ? QuadraticHit(c, h, o, d, t) : SlabHit(c, axes, half, o, d, t);
            if (!hit) continue;
            int corner = 0;
            float best = 1e30f;
            for (int k = 0; k < 8; ++k) {
                Vec3 p = RayPickingP((k & 1) ? tr->boxMax.x : tr->boxMin.x, (k & 2) ? tr->boxMax.y : tr->boxMin.y,
                           (k & 4) ? tr->boxMax.z : tr->boxMin.z);
                Vec3 rel = Vec3Sub(p, o);
                float along = Vec3Dot(rel, d), d2 = Vec3LengthSquared(Vec3Sub(rel, Vec3Scale(d, along)));
                if (d2 < best) best = d2, corner = k;
            }
            add(ZWPickTriggerCode(corner, i), t);
        }
        for (int i = 0; (flags & kZWPickConstraints) && i < map->m_constraints.count[area]; ++i) {
            float t;
            if (QuadraticHit(Vec3FromVec4(map->m_constraints.At(area, i)->position), RayPickingP(50, 50, 50), o, d, t))
                add(kZWPickCodeConstraint + uint32_t(i), t);
        }
        for (int i = 0; (flags & kZWPickLights) && i < map->m_lights.count[area]; ++i) {
            const ZWLight* l = map->m_lights.At(area, i);
            Vec3 rel = Vec3Sub(Vec3FromVec4(l->position), o);
            if (l->kind == 2) {
                float along = Vec3Dot(rel, d);
                if (Vec3LengthSquared(Vec3Sub(rel, Vec3Scale(d, along))) <= l->radius * l->radius)
                    add(kZWPickCodeLight + uint32_t(i), along);
            } else if (l->kind == 3) {
                const Vec4* pair = reinterpret_cast<const Vec4*>(l->values5);
                Vec3 a = Vec3FromVec4(pair[0]), b = Vec3FromVec4(pair[1]), n = Unit(Vec3Cross(a, b));
                float t = Vec3Dot(n, rel) / Vec3Dot(n, d);
                Vec3 local = Vec3Sub(Vec3Add(o, Vec3Scale(d, t)), Vec3FromVec4(l->position));
                if (t > 0 && std::fabs(Vec3Dot(local, Unit(a))) < Vec3Length(a) &&
                    std::fabs(Vec3Dot(local, Unit(b))) < Vec3Length(b))
                    add(kZWPickCodeLight + uint32_t(i), t);
            }
        }
        std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
        return hits;
    }

    int area = 0;
    ZWRegion* region = nullptr;
};

TEST_F(RayPicking, RandomRaysPickTheSameItemsAsABruteForceTest) {
    map->SetEditorCamera(Vec4{900, -600, 700, 0}, RayPickingP(400, 200, 200), RayPickingP(0, 0, 1), 1.0f, 1.5f, RayPickingP(0, 0, 0));
    struct Kind {
        const char* what;
        uint32_t flags;
    } kinds[] = {{"rectangles", kZWPickRects},       {"edges", kZWPickEdges},
                 {"content", kZWPickContent},        {"connected content", kZWPickConnected},
                 {"triggers", kZWPickTriggers},      {"constraints", kZWPickConstraints},
                 {"lights", kZWPickLights},          {"everything", 0x1003Fu}};
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> ox(-400, 1400), oy(-400, 800), oz(-300, 1000);
    std::uniform_real_distribution<float> tx(0, 1000), ty(0, 400), tz(0, 600);
    for (const Kind& k : kinds) {
        int rays = 0, picked = 0;
        for (; rays < 1500; ++rays) {
            Vec3 o = RayPickingP(ox(rng), oy(rng), oz(rng));
            Vec3 d = Unit(Vec3Sub(RayPickingP(tx(rng), ty(rng), tz(rng)), o));
            uint32_t codes[8];
            float dist[8];
            int n = map->GetRayIntersectionList(o, d, codes, dist, 8, 0, k.flags);
            std::vector<Hit> expect = BruteForce(o, d, k.flags);
            ASSERT_EQ(size_t(n), std::min<size_t>(expect.size(), 8)) << k.what << " ray " << rays;
            for (int i = 0; i < n; ++i) {
                // Near-equal distances may list in either order; the distances must agree slot by slot.
                const float tolerance = 1e-2f + 1e-5f * dist[i];
                EXPECT_NEAR(dist[i], expect[size_t(i)].distance, tolerance) << k.what << " ray " << rays << " code " << std::hex << codes[i] << std::dec;
                if (std::fabs(dist[i] - (i + 1 < n ? dist[i + 1] : 1e30f)) > tolerance &&
                    std::fabs(dist[i] - (i > 0 ? dist[i - 1] : -1e30f)) > tolerance) {
                    EXPECT_EQ(codes[i], expect[size_t(i)].code) << k.what << " ray " << rays << " slot " << i;
                }
            }
            picked += n > 0;
        }
        EXPECT_GT(picked, 30) << k.what;  // the rays do reach the items
    }
}

TEST_F(RayPicking, ListKeepsTheNearestInOrderOfDiscovery) {
    // Straight down through rooms 0 and 1 (stacked, tops 300 and 600) from 620 above nothing else.
    uint32_t codes[4];
    float dist[4];
    EXPECT_EQ(map->GetRayIntersectionList(RayPickingP(10, 10, 700), RayPickingP(0, 0, -1), codes, dist, 4, 0, kZWPickRects), 2);
    EXPECT_EQ(codes[0], 1u);
    EXPECT_FLOAT_EQ(dist[0], 100.0f);
    EXPECT_EQ(codes[1], 0u);
    // Capacity 1 keeps the nearest.
    EXPECT_EQ(map->GetRayIntersectionList(RayPickingP(10, 10, 700), RayPickingP(0, 0, -1), codes, dist, 1, 0, kZWPickRects), 1);
    EXPECT_EQ(codes[0], 1u);
    // A hit at 10 or nearer is never listed.
    EXPECT_EQ(map->GetRayIntersectionList(RayPickingP(10, 10, 610), RayPickingP(0, 0, -1), codes, dist, 4, 0, kZWPickRects), 1);
    EXPECT_EQ(codes[0], 0u);
    EXPECT_EQ(map->GetRayIntersectionList(RayPickingP(10, 10, 610.5f), RayPickingP(0, 0, -1), codes, dist, 4, 0, kZWPickRects), 2);
    // A twin rectangle at the same height: both at one distance, the earlier one first.
    int twin = AddRect(0, 0, 50, 50, 250, 300);
    EXPECT_EQ(map->GetRayIntersectionList(RayPickingP(10, 10, 400), RayPickingP(0, 0, -1), codes, dist, 4, 0, kZWPickRects), 2);
    EXPECT_EQ(codes[0], 0u);
    EXPECT_EQ(codes[1], uint32_t(twin));
    EXPECT_EQ(dist[0], dist[1]);
    // By base heights: room 1's base (300) comes first, then room 0's (0).
    EXPECT_EQ(map->GetRayIntersectionList(RayPickingP(300, 300, 400), RayPickingP(0, 0, -1), codes, dist, 4, 0,
                                          kZWPickRects | kZWPickBaseHeights),
              2);
    EXPECT_EQ(codes[0], 1u);
    EXPECT_FLOAT_EQ(dist[1], 400.0f);
}

TEST_F(RayPicking, ContentWithoutAnAssetIsATwoUnitBoxAndTheFilterMayRejectIt) {
    // Content 3 sits at (600, 200, 100) without an asset.
    ZWContent* c = map->m_content.At(area, 3);
    c->orientationA = {1, 0, 0, 0}, c->orientationB = {0, 1, 0, 0};
    uint32_t codes[4];
    float dist[4];
    EXPECT_EQ(map->GetRayIntersectionList(RayPickingP(600.9f, 200, 180), RayPickingP(0, 0, -1), codes, dist, 4, 0, kZWPickContent), 1);
    EXPECT_EQ(codes[0], kZWPickCodeContent + 3);
    EXPECT_FLOAT_EQ(dist[0], 79.0f);
    EXPECT_EQ(map->GetRayIntersectionList(RayPickingP(601.1f, 200, 180), RayPickingP(0, 0, -1), codes, dist, 4, 0, kZWPickContent), 0);
    map->m_editorPicking.filter = [](const Vec3&, const Vec3&, const ZWAsset* asset, const Vec3&, const Vec3*,
                                     const Vec3& half, float*) { return asset || half.x != 1.0f ? 1 : 0; };
    EXPECT_EQ(map->GetRayIntersectionList(RayPickingP(600.9f, 200, 180), RayPickingP(0, 0, -1), codes, dist, 4, 0, kZWPickContent), 0);
    // Outside mode picks only the item over no rectangle (content 6 at x 1200).
    map->m_editorPicking.modeWords[1] = 1;
    EXPECT_EQ(map->GetRayIntersectionList(RayPickingP(1200, 200, 400), RayPickingP(0, 0, -1), codes, dist, 4, 0, kZWPickContent), 1);
    EXPECT_EQ(codes[0], kZWPickCodeContent + 6);
}

TEST(EditorPickFlags, ModeWordsDisplayFlagsAndModifiers) {
    struct Case {
        uint32_t mode0, mode1, display;
        int area;
        uint32_t regionWord, flags;
    } cases[] = {
        {0, 0, 0, 1, 0, 0x3},
        {0, 0, 0xF, 1, 0, 0x3F},
        {0, 0, 0xF, 0, 0, 0x3},           // area 0: rectangles and edges only
        {1, 0, 0xF, 1, 0, 0x3D},          // a first mode word drops edges
        {0, 1, 0xF, 1, 0, 0xC},           // outside mode: content and connected content
        {0, 1, 0xF, 0, 0, 0x1},           // area 0 keeps rectangles in outside mode
        {0, 0, 0x5, 1, 0x10000, 0x4000000Fu},
        {0, 0, 0xF, 1, 0x30005, 0x1},     // floors only
    };
    for (const Case& c : cases) {
        ZWEditorPicking pick;
        pick.modeWords[0] = c.mode0, pick.modeWords[1] = c.mode1, pick.displayFlags = c.display;
        EXPECT_EQ(ZWEditorPickFlags(pick, c.area, c.regionWord), c.flags)
            << c.mode0 << " " << c.mode1 << " " << c.display << " " << c.area << " " << c.regionWord;
    }
}

TEST_F(RayPicking, EditorListTakesRegionWordAndKinds) {
    map->m_editorPicking.displayFlags = 0x8;  // constraints shown
    uint32_t codes[4];
    float dist[4];
    // Constraint 0 at (350, 50, 80) under the ray; room 0's top is at 300 on the way.
    EXPECT_EQ(map->GetEditorRayIntersectionList(RayPickingP(350, 50, 1000), RayPickingP(0, 0, -1), codes, dist, 4, 0), 3);
    EXPECT_EQ(codes[0], 1u);
    EXPECT_EQ(codes[2], kZWPickCodeConstraint + 0);
    EXPECT_NEAR(dist[2], 870.0f, 1e-3f);
    // Floors only, and 0xFFFF as the map-wide region which lists no constraints.
    EXPECT_EQ(map->GetEditorRayIntersectionList(RayPickingP(350, 50, 1000), RayPickingP(0, 0, -1), codes, dist, 4, 0x20000), 2);
    map->m_editorPicking.displayFlags = 0;
    EXPECT_EQ(map->GetEditorRayIntersectionList(RayPickingP(350, 50, 1000), RayPickingP(0, 0, -1), codes, dist, 4, 0xFFFF), 2);
}

// Region items tested by the map's ray cast: content through its instance box, connected content through
// its placement.
class RegionItemRays : public RayPicking {
protected:
    void SetUp() override {
        RayPicking::SetUp();
        g_ZWEdgeModelServices.getModelBoxCorners = [](uint32_t handle, Vec3 corners[8]) {
            if (handle != 77) return 0;
            // A 40 x 20 x 10 box at (100, 100, 100) turned 90 degrees about z.
            for (int k = 0; k < 8; ++k)
                corners[k] = MakeVec3(100.0f - ((k & 2) ? 10.0f : -10.0f), 100.0f + ((k & 1) ? 20.0f : -20.0f),
                                      100.0f + ((k & 4) ? 5.0f : -5.0f));
            return 1;
        };
        g_ZWRefreshObjectRef = [](ZWObjectRef& ref) {
            ref.position = {300, 100, 50, 0}, ref.second = {320, 140, 90, 0};
        };
    }
    void TearDown() override {
        g_ZWEdgeModelServices.getModelBoxCorners = nullptr;
        g_ZWRefreshObjectRef = nullptr;
        RayPicking::TearDown();
    }
    ZWRegionItem Item(uint32_t kind, int32_t value, uint32_t user) {
        ZWRegionItem it = {};
        it.value = value, it.user = user, it.flags = kind | kZWRegionItemSetBits;
        return it;
    }
};

TEST_F(RegionItemRays, ContentAndConnectedContentBoxesAndFilters) {
    const ZWRegionItem content = Item(6, 77, 0), connected = Item(7, 91, 0);
    struct Case {
        const char* what;
        ZWRegionItem item;
        ZWMapRay ray;
        int hit;
        float fraction;
        uint32_t kind;
    } cases[] = {
        {"content across y", content, {RayPickingP(100, 0, 100), RayPickingP(100, 200, 100), kZWRayContent}, 1, 0.4f, 5},
        {"content across x", content, {RayPickingP(0, 100, 100), RayPickingP(200, 100, 100), kZWRayContent}, 1, 0.45f, 5},
        {"content missed", content, {RayPickingP(0, 100, 110), RayPickingP(200, 100, 110), kZWRayContent}, 0, 1, 0},
        {"swept sphere", content, {RayPickingP(0, 100, 110), RayPickingP(200, 100, 110), kZWRayContent | 0x40, 6.0f}, 1, 0.42f, 5},
        {"from inside the box", content, {RayPickingP(100, 100, 100), RayPickingP(300, 100, 100), kZWRayContent}, 1, 0, 5},
        {"content short", content, {RayPickingP(0, 100, 100), RayPickingP(80, 100, 100), kZWRayContent}, 0, 1, 0},
        {"content not asked", content, {RayPickingP(0, 100, 100), RayPickingP(200, 100, 100), kZWRayConnectedContent}, 0, 1, 0},
        {"content flag 0x04 with 0x4000", content, {RayPickingP(0, 100, 100), RayPickingP(200, 100, 100), kZWRayContent | 0x4000}, 0, 1, 0},
        {"connected box", connected, {RayPickingP(310, 0, 70), RayPickingP(310, 200, 70), kZWRayConnectedContent}, 1, 0.5f, 6},
        {"connected not asked", connected, {RayPickingP(310, 0, 70), RayPickingP(310, 200, 70), kZWRayContent}, 0, 1, 0},
    };
    map->m_content.At(area, 0)->flags = 0x04;
    for (const Case& c : cases) {
        float best = 1.0f;
        ZWMapRayHit hit = {0, 0, -1};
        EXPECT_EQ(map->RayTestRegionItem(best, c.ray, hit, c.item), c.hit) << c.what;
        EXPECT_NEAR(best, c.fraction, 1e-5f) << c.what;
        EXPECT_EQ(hit.kind, c.kind) << c.what;
        if (c.hit) {
            EXPECT_EQ(hit.index, c.item.value) << c.what;
        }
    }
    // A nearer hit already found stays.
    float best = 0.1f;
    ZWMapRayHit hit = {0, 0, -1};
    EXPECT_EQ(map->RayTestRegionItem(best, cases[0].ray, hit, content), 1);
    EXPECT_EQ(hit.kind, 0u);
    EXPECT_EQ(best, 0.1f);
}

TEST_F(RegionItemRays, UnitSizedAssetsArePickedByTheirModelBounds) {
    ZWAsset unit = {};
    unit.kind = 5, unit.size[0] = unit.size[1] = unit.size[2] = 1.0f;
    map->m_assetGroups[0].assets.PushBack(unit);  // the fourth of kind 5
    ZWContent* c = map->m_content.At(area, 0);
    c->assetRef = 3, c->modelInstance = 77;
    c->orientationA = {1, 0, 0, 0}, c->orientationB = {0, 1, 0, 0};
    uint32_t codes[4];
    float dist[4];
    // The model's box is 40 x 20 x 10 about (100, 100, 100): a ray 5 off the centre meets it.
    ASSERT_GE(map->GetRayIntersectionList(RayPickingP(0, 105, 100), RayPickingP(1, 0, 0), codes, dist, 4, 0, kZWPickContent), 1);
    EXPECT_EQ(codes[0], kZWPickCodeContent + 0);
    EXPECT_NEAR(dist[0], 80.0f, 1e-3f);
    c->modelInstance = 0;  // no model: the unit box stays
    int n = map->GetRayIntersectionList(RayPickingP(0, 105, 100), RayPickingP(1, 0, 0), codes, dist, 4, 0, kZWPickContent);
    for (int i = 0; i < n; ++i) EXPECT_NE(codes[i], kZWPickCodeContent + 0);
}

TEST_F(RegionItemRays, TheMapsRayCastTestsRegionItems) {
    region->items.PushBack(Item(6, 77, 0));
    region->state = 1;  // present
    ZWMapRay ray = {RayPickingP(100, 0, 100), RayPickingP(100, 200, 100), kZWRayContent};
    ZWMapRayHit hit = {0, 0, -1};
    EXPECT_NEAR(map->RayTestRegionObjects(0, ray, hit), 0.4f, 1e-5f);
    EXPECT_EQ(hit.kind, 5u);
    EXPECT_EQ(hit.index, 77);
}

}  // namespace
