#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>

#include "../map_fixture.h"

namespace {

struct Placement {
    int shape;
    Vec3 a, b;
};
std::map<uint32_t, Placement> g_placements;

int PlacementOf(uint32_t handle, Vec3& a, Vec3& b) {
    auto it = g_placements.find(handle);
    if (it == g_placements.end()) return 0;
    a = it->second.a, b = it->second.b;
    return it->second.shape;
}

class BoundsTreeTest : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        g_placements.clear();
        g_ZWModelServices.getPlacement = PlacementOf;
    }
    void TearDown() override {
        g_ZWModelServices.getPlacement = nullptr;
        MapFixture::TearDown();
    }
    // One region holding the given rectangles (x1, y1, x2, y2, base, top each).
    int Region(const std::vector<std::array<float, 6>>& rects) {
        int region = -1;
        for (const auto& r : rects) {
            int i = AddRect(r[0], r[1], r[2], r[3], r[4], r[5]);
            if (region < 0) region = map->AddRegionWithRect(i);
            else map->AddRectToRegion(region, i);
            map->GetRect(i)->region = region;
        }
        return region;
    }
    static bool Meets(const Placement& p, const float lo[3], const float hi[3]) {
        const float a[3] = {p.a.x, p.a.y, p.a.z}, b[3] = {p.b.x, p.b.y, p.b.z};
        if (p.shape == 2) {
            for (int k = 0; k < 3; ++k)
                if (a[k] > hi[k] || b[k] < lo[k]) return false;
            return true;
        }
        float d2 = 0;
        for (int k = 0; k < 3; ++k) {
            float g = a[k] < lo[k] ? lo[k] - a[k] : a[k] > hi[k] ? a[k] - hi[k] : 0.0f;
            d2 += g * g;
        }
        return d2 <= p.b.x * p.b.x;
    }
};

}  // namespace

TEST_F(BoundsTreeTest, SplitsOnlyWhenItPays) {
    struct Case {
        std::vector<std::array<float, 6>> rects;
        int items;
    } cases[] = {
        {{{0, 0, 100, 50, 0, 30}}, 1},
        // Far apart: the joint box is mostly empty.
        {{{0, 0, 100, 100, 0, 100}, {1000, 0, 1100, 100, 0, 100}}, 2},
        // Touching with equal heights: their union is their box.
        {{{0, 0, 100, 100, 0, 100}, {100, 0, 200, 100, 0, 100}}, 1},
        // An L of three rooms splits into two boxes.
        {{{0, 0, 100, 100, 0, 100}, {100, 0, 200, 100, 0, 100}, {0, 100, 100, 400, 0, 100}}, 2},
    };
    for (const Case& c : cases) {
        map->ClearContents();
        map->SelectAreaQuiet(0);
        map->SetRegionCount(0);
        int r = Region(c.rects);
        map->BuildRegionBoundsTree(r);
        ZWRegion* region = map->GetRegion(r);
        EXPECT_EQ(region->boundsTree.Count(), c.items) << c.rects.size() << " rectangles";
        float volume = 0;
        for (int i = 0; i < region->boundsTree.Count(); ++i) {
            const ZWBoundsItem* it = region->boundsTree.At(i);
            volume += 8 * it->half[0] * it->half[1] * it->half[2];
        }
        EXPECT_GE(volume, map->GetRegionVolume(r) - 1.0f);
    }
    const ZWBoundsItem* one = nullptr;
    map->ClearContents();
    map->SelectAreaQuiet(0);
    map->SetRegionCount(0);
    int r = Region({{0, 0, 100, 50, 0, 30}});
    map->BuildRegionBoundsTree(r);
    one = map->GetRegion(r)->boundsTree.At(0);
    EXPECT_EQ(one->centre[0], 50.0f);
    EXPECT_EQ(one->centre[1], 25.0f);
    EXPECT_EQ(one->centre[2], 15.0f);
    EXPECT_EQ(one->half[0], 50.0f);
    EXPECT_EQ(one->half[1], 25.0f);
    EXPECT_EQ(one->half[2], 15.0f);
}

TEST_F(BoundsTreeTest, ADoorRectangleIsNeverCut) {
    // A tall room with a door between two low ones: the cheapest split would cut it at the low
    // rooms' top; with the door it is split along its sides instead.
    int r = Region({{0, 0, 400, 100, 0, 50}, {400, 0, 500, 100, 0, 400}, {500, 0, 1000, 100, 0, 50}});
    int tall = *map->GetRegion(r)->rects.At(1);
    int e = map->AddEdge();
    ZWEdge* edge = map->GetEdge(e);
    edge->rectIndex = tall, edge->side = 0, edge->assetRef = 0;
    map->GetRect(tall)->sideHead[0] = e;
    map->BuildRegionBoundsTree(r);
    ZWRegion* region = map->GetRegion(r);
    bool whole = false;
    for (int i = 0; i < region->boundsTree.Count(); ++i) {
        const ZWBoundsItem* it = region->boundsTree.At(i);
        whole |= it->centre[0] - it->half[0] <= 400.0f && it->centre[0] + it->half[0] >= 500.0f &&
                 it->centre[2] + it->half[2] >= 400.0f && it->centre[2] - it->half[2] <= 0.0f;
    }
    EXPECT_TRUE(whole);
}

TEST_F(BoundsTreeTest, BoxQueriesFindWhatABruteForceScanFinds) {
    int r = Region({{0, 0, 400, 100, 0, 100}, {0, 100, 100, 500, 0, 100}, {100, 400, 600, 500, 0, 300},
                    {1000, 1000, 1200, 1200, -100, 100}});
    map->BuildRegionBoundsTree(r);
    ZWRegion* region = map->GetRegion(r);
    region->state = 1;
    ASSERT_GT(region->boundsTree.Count(), 1);
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> x(-100, 1300), size(1, 150);
    std::vector<int> items;
    for (int i = 0; i < 300; ++i) {
        uint32_t handle = 5000 + uint32_t(i) * 7;
        Placement p;
        Vec3 c = MakeVec3(x(rng), x(rng), x(rng) * 0.3f);
        float s = size(rng);
        p.shape = i % 3 == 0 ? 1 : 2;
        if (p.shape == 1) p.a = c, p.b = MakeVec3(s, 0, 0);
        else p.a = MakeVec3(c.x - s, c.y - s, c.z - s), p.b = MakeVec3(c.x + s, c.y + 2 * s, c.z + s);
        g_placements[handle] = p;
        int k = region->SetItem(6, int32_t(handle), uint32_t(i));
        items.push_back(k);
        map->UpdateObjectInRegionTree(r, k);
    }
    // Move a third of them and file them again.
    for (int i = 0; i < 300; i += 3) {
        Placement& p = g_placements[5000 + uint32_t(i) * 7];
        p.a.x += 250, p.b.x += p.shape == 2 ? 250 : 0;
        map->UpdateObjectInRegionTree(r, items[size_t(i)]);
    }
    std::vector<int32_t> found(400);
    for (int q = 0; q < 200; ++q) {
        float c[3] = {x(rng), x(rng), x(rng) * 0.3f}, h = size(rng) * 2;
        float lo[3] = {c[0] - h, c[1] - h, c[2] - h}, hi[3] = {c[0] + h, c[1] + h, c[2] + h};
        int n = map->CollectTreeObjects(r, MakeVec3(lo[0], lo[1], lo[2]), MakeVec3(hi[0], hi[1], hi[2]), found.data(),
                                        int(found.size()));
        std::vector<int32_t> got(found.begin(), found.begin() + n), want;
        for (int i = 0; i < 300; ++i) {
            const Placement& p = g_placements[5000 + uint32_t(i) * 7];
            if (!Meets(p, lo, hi)) continue;
            // Filed in some item that the query box also meets.
            bool filed = false;
            for (int t = 0; t < region->boundsTree.Count() && !filed; ++t) {
                const ZWBoundsItem* it = region->boundsTree.At(t);
                float ilo[3], ihi[3];
                for (int k = 0; k < 3; ++k) ilo[k] = it->centre[k] - it->half[k], ihi[k] = it->centre[k] + it->half[k];
                bool queryMeets = true;
                for (int k = 0; k < 3; ++k) queryMeets &= ilo[k] <= hi[k] && ihi[k] >= lo[k];
                filed = queryMeets && Meets(p, ilo, ihi);
            }
            if (filed) want.push_back(items[size_t(i)]);
        }
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got, want) << "query " << q;
    }
}

TEST_F(BoundsTreeTest, AnObjectLeavingAnItemLeavesItsBucketAndTheMapWideRegionFilesNothing) {
    int r = Region({{0, 0, 100, 100, 0, 100}, {1000, 0, 1100, 100, 0, 100}});
    map->BuildRegionBoundsTree(r);
    ZWRegion* region = map->GetRegion(r);
    ASSERT_EQ(region->boundsTree.Count(), 2);
    g_placements[34] = {1, MakeVec3(50, 50, 50), MakeVec3(10, 0, 0)};
    int k = region->SetItem(6, 34, 0);
    map->UpdateObjectInRegionTree(r, k);
    int bucket = 34 % kZWBoundsBuckets;
    auto filedIn = [&](int item) { return region->boundsTree.At(item)->buckets[bucket].Count(); };
    int near = region->boundsTree.At(0)->centre[0] < 500 ? 0 : 1;
    EXPECT_EQ(filedIn(near), 1);
    EXPECT_EQ(filedIn(1 - near), 0);
    map->UpdateObjectInRegionTree(r, k);  // filed once only
    EXPECT_EQ(filedIn(near), 1);
    g_placements[34].a = MakeVec3(1050, 50, 50);
    map->UpdateObjectInRegionTree(r, k);
    EXPECT_EQ(filedIn(near), 0);
    EXPECT_EQ(filedIn(1 - near), 1);

    int m = map->m_mapRegion.SetItem(6, 34, 0);
    map->m_mapRegion.treeWord = 1;
    map->UpdateObjectInRegionTree(-1, m);
    EXPECT_EQ(map->m_mapRegion.boundsTree.Count(), 0);
}

TEST_F(BoundsTreeTest, ItemsThatShareOnlyAnEdgeHaveNoContact) {
    int r = Region({{0, 0, 100, 100, 0, 100}, {100, 0, 200, 100, 0, 300}, {500, 500, 600, 600, 0, 100}});
    map->BuildRegionBoundsTree(r);
    ZWRegion* region = map->GetRegion(r);
    // Faces meeting over an area become contacts; the far box touches nothing.
    for (const ZWBoundsContact& c : region->contacts) {
        int a = int(c.pair >> 16), b = int(c.pair & 0xFFFFF);
        EXPECT_LT(a, b);
        EXPECT_GT(c.half[0], 0.0f);
        EXPECT_GT(c.half[1], 0.0f);
    }
    ZWBoundsItem items[2] = {};
    items[0].centre[0] = 50, items[0].centre[1] = 50, items[0].centre[2] = 50;
    items[1].centre[0] = 150, items[1].centre[1] = 150, items[1].centre[2] = 50;
    for (auto& it : items) it.half[0] = it.half[1] = it.half[2] = 50;
    map->GetRegion(r)->boundsTree.Clear();
    map->GetRegion(r)->boundsTree.PushBack(items[0]);
    map->GetRegion(r)->boundsTree.PushBack(items[1]);
    map->BuildRegionItemContacts(r);
    EXPECT_EQ(map->GetRegion(r)->contacts.Count(), 0);  // they share a vertical edge only
}
