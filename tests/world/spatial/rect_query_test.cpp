#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "../map_fixture.h"

namespace {

// Files the current area's rectangles into 200-unit cells in the grid-word layout the queries
// read: width, height, index-list word, spare, cells, then 16-bit rectangle indices.
void BuildTestGrid(ZWMap& map) {
    int n = map.GetRectCount();
    if (n == 0) return;
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (int i = 0; i < n; ++i) {
        const ZWRect* r = map.GetRect(i);
        minX = std::min(minX, r->MinX()), minY = std::min(minY, r->MinY());
        maxX = std::max(maxX, r->MaxX()), maxY = std::max(maxY, r->MaxY());
    }
    int w = int((maxX - minX) / 200.0f) + 1, h = int((maxY - minY) / 200.0f) + 1;
    std::vector<std::vector<uint16_t>> cells(size_t(w * h));
    for (int i = 0; i < n; ++i) {
        const ZWRect* r = map.GetRect(i);
        for (int cy = int((r->MinY() - minY) / 200); cy <= int((r->MaxY() - minY) / 200) && cy < h; ++cy)
            for (int cx = int((r->MinX() - minX) / 200); cx <= int((r->MaxX() - minX) / 200) && cx < w; ++cx)
                cells[size_t(cy * w + cx)].push_back(uint16_t(i));
    }
    std::vector<uint16_t> list;
    std::vector<uint32_t> words = {uint32_t(w), uint32_t(h), 0, 0};
    for (auto& c : cells) {
        if (c.empty()) words.push_back(0);
        else if (c.size() == 1) words.push_back(c[0] + 1u);
        else {
            words.push_back((uint32_t(c.size()) << 24) | uint32_t(list.size()));
            list.insert(list.end(), c.begin(), c.end());
        }
    }
    words[2] = uint32_t(words.size());
    if (list.size() & 1) list.push_back(0);
    for (size_t k = 0; k < list.size(); k += 2) words.push_back(list[k] | (uint32_t(list[k + 1]) << 16));
    map.m_rectGrid.originX = minX, map.m_rectGrid.originY = minY;
    map.m_rectGrid.words.Clear();
    uint32_t* dst = static_cast<uint32_t*>(map.m_rectGrid.words.AddZeroed(int(words.size()), 4));
    std::copy(words.begin(), words.end(), dst);
    map.m_rectGrid.valid = 1;
}

class RectQuery : public MapFixture {
protected:
    // Rooms of a generated ship: a 10 x 10 block of 300-unit rooms on two decks (floors at 0 and, above
    // them, -100; up is towards -z), a corridor laid over each deck, and a small closet inside room 0.
    void MakeShip() {
        for (int deck = 0; deck < 2; ++deck)
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x)
                    AddRect(x * 300.0f, y * 300.0f, x * 300.0f + 300, y * 300.0f + 300, -deck * 100.0f, -deck * 100.0f - 50);
        corridor = AddRect(0, 140, 3000, 160, 0, -50);
        closet = AddRect(10, 10, 60, 60, 0, -50);
    }
    int corridor = -1, closet = -1;
};

struct PointCase {
    Vec3 p;
    float low, high;
    int expectScan;  // index in the ship, -1 none
};

TEST_F(RectQuery, PointsOnTheShipWithAndWithoutGrid) {
    MakeShip();
    const PointCase cases[] = {
        {MakeVec3(450, 450, -25), -40, -10, 11},           // inside room (1,1), deck 0
        {MakeVec3(450, 450, -125), -140, -110, 111},       // deck 1
        {MakeVec3(300, 450, -25), -40, -10, 10},           // shared border: the first of equal areas
        {MakeVec3(300, 300, -25), -40, -10, 0},            // corner of four rooms
        {MakeVec3(30, 30, -25), -40, -10, 201},            // closet is smaller than room 0
        {MakeVec3(1500, 150, -25), -40, -10, 200},         // corridor is smaller than the room
        {MakeVec3(450, 450, -25), -60, -50, 11},           // range touching the top
        {MakeVec3(450, 450, -25), -99, -60, -1},           // between the decks
        {MakeVec3(450, 450, -25), 10, 20, -1},         // below the base
        {MakeVec3(450, 450, -25), -300, -200, -1},         // above the top
        {MakeVec3(-50, 450, -25), -40, -10, -1},           // outside the ship
    };
    for (bool grid : {false, true}) {
        if (grid) BuildTestGrid(*map);
        for (const PointCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "grid " << grid << " at " << c.p.x << "," << c.p.y << " " << c.low);
            int got = map->FindRectAtPoint(c.p, c.low, c.high);
            if (grid && c.expectScan == 10) EXPECT_TRUE(got == 10 || got == 11);
            else EXPECT_EQ(got, c.expectScan);
        }
    }
}

// Below a point: the rectangle whose floor (base) is nearest at or below it.
TEST_F(RectQuery, PointHeightModeAndNearestFloor) {
    MakeShip();
    Vec3 p = MakeVec3(30, 30, -50);
    EXPECT_EQ(map->FindRectAtPoint(p, -7, -7), closet);  // scan: smallest holder
    EXPECT_EQ(map->FindRectBelowPoint(MakeVec3(450, 450, -60), -200, 0), 11);    // between the decks
    EXPECT_EQ(map->FindRectBelowPoint(MakeVec3(450, 450, -110), -200, 0), 111);  // 10 above deck 1's floor
    EXPECT_EQ(map->FindRectBelowPoint(MakeVec3(450, 450, -150), -200, 0), 111);  // at deck 1's ceiling
    BuildTestGrid(*map);
    int first = map->FindRectAtPoint(p, -7, -7);  // grid: first holder of the cell's list
    EXPECT_EQ(first, 0);
    EXPECT_EQ(map->FindRectBelow(p), 0);
    map->m_pointHeightFlag = 1;
    EXPECT_EQ(map->FindRectAtPoint(p, -100, 0), 0);
    EXPECT_EQ(map->FindRectAtPoint(MakeVec3(30, 30, -51), -100, 0), -1);
}

TEST_F(RectQuery, RejectsOriginAndNonFinitePoints) {
    AddRect(-10, -10, 10, 10, -5, 5);
    const float inf = std::numeric_limits<float>::infinity();
    for (Vec3 p : {MakeVec3(0, 0, 0), MakeVec3(inf, 0, 0), MakeVec3(1, std::numeric_limits<float>::quiet_NaN(), 0)})
        EXPECT_EQ(map->FindRectAtPoint(p, -1, 1), -1);
    EXPECT_EQ(map->FindRectBelowPoint(MakeVec3(0, 0, 0), -1, 1), 0);
}

TEST_F(RectQuery, EmptyAreaAndInvalidGrid) {
    uint32_t out[8];
    EXPECT_EQ(map->FindRectAtPoint(MakeVec3(1, 1, 1), 0, 2), -1);
    EXPECT_EQ(map->CollectGridRects(MakeVec3(0, 0, 0), MakeVec3(10, 10, 0), out, 8), 0);
    EXPECT_EQ(map->FindGridRectAtPoint(MakeVec3(1, 1, 1)), -1);
    MakeShip();
    BuildTestGrid(*map);
    EXPECT_EQ(map->CollectGridRects(MakeVec3(-900, -900, 0), MakeVec3(-500, -500, 0), out, 8), 0);
    map->m_rectGrid.valid = 0;
    EXPECT_EQ(map->CollectGridRects(MakeVec3(0, 0, 0), MakeVec3(10, 10, 0), out, 8), 0);
    EXPECT_EQ(map->FindRectAtPoint(MakeVec3(30, 30, -25), -40, -10), closet);
}

TEST_F(RectQuery, CollectOrdersByBucketAndCapsTheCount) {
    MakeShip();
    BuildTestGrid(*map);
    uint32_t out[512];
    int n = map->CollectGridRects(MakeVec3(0, 0, 0), MakeVec3(599, 599, 0), out, 512);
    ASSERT_GT(n, 4);
    for (int i = 1; i < n; ++i) EXPECT_LE(out[i - 1] & 63, out[i] & 63);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) EXPECT_NE(out[i], out[j]);
    EXPECT_EQ(map->CollectGridRects(MakeVec3(0, 0, 0), MakeVec3(599, 599, 0), out, 3), 3);
}

TEST_F(RectQuery, OverfullBucketFallsBackToAScan) {
    // 70 rectangles whose indices share the low 6 bits fill one cell, the smallest last; the
    // others lie in a far cell.
    for (int i = 0; i < 70 * 64; ++i) {
        bool stacked = (i % 64) == 5;
        float size = 150.0f - float(i / 64);
        if (stacked) AddRect(0, 0, size, size, 0, 10);
        else AddRect(1000, 1000, 1001, 1001, 0, 10);
    }
    BuildTestGrid(*map);
    uint32_t out[256];
    int n = map->CollectGridRects(MakeVec3(20, 20, 0), MakeVec3(21, 21, 0), out, 256);
    EXPECT_LE(n, 256);
    int smallest = 69 * 64 + 5;
    EXPECT_EQ(map->FindRectAtPoint(MakeVec3(20, 20, 5), 0, 10), smallest);
}

TEST_F(RectQuery, ConcurrentQueriesFromSixThreads) {
    MakeShip();
    BuildTestGrid(*map);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 3000; ++k) {
                int x = (k + t) % 10, y = (k / 10 + t) % 10;
                Vec3 p = MakeVec3(x * 300.0f + 250, y * 300.0f + 250, -25);
                if (map->FindRectAtPoint(p, -40, -10) != y * 10 + x) wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(RectQuery, CornersAndContainment) {
    int r = AddRect(10, 20, 0, 0, -1, 4);
    Vec3 a, b, c, d;
    ASSERT_EQ(map->GetRectTopCorners(r, a, b, c, d), 1);
    EXPECT_FLOAT_EQ(a.x, 10.0f);
    EXPECT_FLOAT_EQ(a.y, 0.0f);
    EXPECT_FLOAT_EQ(c.y, 20.0f);
    EXPECT_FLOAT_EQ(d.z, 4.0f);
    map->GetRectBaseCorners(r, a, b, c, d);
    EXPECT_FLOAT_EQ(b.z, -1.0f);
    EXPECT_EQ(map->GetRectTopCorners(r + 1, a, b, c, d), 0);
    ZWRect* rect = map->GetRect(r);
    std::swap(rect->base, rect->top);
    EXPECT_EQ(rect->ContainsPoint(MakeVec3(10, 20, 0)), 1);
    EXPECT_EQ(rect->ContainsPoint(MakeVec3(10, 20.5f, 0)), 0);
}

}  // namespace

// The map's own grid against the scan, for points on and within a unit of the 200-unit cell lines: rooms
// whose sides lie just off the lines (a room ending half a unit short of one, the next starting half a unit
// past it, a narrow strip across a line) must be found by the window query and the point lookup alike.
TEST_F(RectQuery, GridFindsRoomsAtPointsOnAndNearCellLines) {
    map->SelectArea(1);  // area 0 keeps no rectangle grid
    const int low = AddRect(0, 0, 199.5f, 400, 0, -100);        // ends half a unit short of x 200
    const int high = AddRect(200.5f, 0, 600, 400, 0, -100);     // starts half a unit past it
    const int strip = AddRect(199.6f, 0, 200.4f, 400, 0, -100);  // spans the line
    const int bottom = AddRect(0, 400, 600, 599.2f, 0, -100);   // ends 0.8 short of y 600
    struct Case {
        float x, y;
        int expect;
    };
    const Case cases[] = {
        {199.0f, 100, low},    {199.5f, 100, low},    {199.6f, 100, strip}, {200.0f, 100, strip},
        {200.4f, 100, strip},  {200.5f, 100, high},   {201.0f, 100, high},  {399.2f, 100, high},
        {400.0f, 100, high},   {400.7f, 100, high},   {100, 599.0f, bottom}, {100, 599.2f, bottom},
        {100, 400.0f, low},    {100, 399.5f, low},    {0.5f, 100, low},     {599.9f, 100, high},
    };
    map->m_rectGrid.valid = 0;
    std::vector<int> scan;
    for (const Case& c : cases) scan.push_back(map->FindRectAtPoint(MakeVec3(c.x, c.y, -50), -60, -40));
    map->EnableRectGrid();
    map->BuildRectGrid();
    ASSERT_EQ(map->IsRectGridReady(), 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
        const Vec3 p = MakeVec3(c.x, c.y, -50);
        EXPECT_EQ(scan[i], c.expect);
        EXPECT_EQ(map->FindRectAtPoint(p, -60, -40), c.expect);  // window query over the grid's candidates
        const int point = map->FindGridRectAtPoint(p);          // first holder of the point's cell
        ASSERT_NE(point, -1);
        EXPECT_TRUE(map->GetRect(point)->ContainsPoint(p));
    }
}
