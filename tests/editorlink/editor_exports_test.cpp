#include <gtest/gtest.h>

#include <memory>

#include "editorlink/editor_exports.h"
#include "world/map.h"

namespace {

class EditorExports : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        ASSERT_EQ(GetLiveMap(), map.get());
        map->SelectArea(1);
        int i = map->AddRect();
        ZWRect* r = map->GetRect(i);
        r->x1 = 0, r->y1 = 0, r->x2 = 400, r->y2 = 400, r->base = 0, r->top = 100;
        // The editor looks down on the rectangle from 500 above its centre.
        map->SetEditorCamera(Vec4{200, 200, 100, 0}, MakeVec3(200, 200, 600), MakeVec3(0, 1, 0), 1.0f, 4.0f / 3.0f,
                             MakeVec3(0, 0, 0));
    }
    void TearDown() override { map->ClearContents(); }
    std::unique_ptr<ZWMap> map;
};

TEST_F(EditorExports, ScreenRaysProjectBackToTheirPixels) {
    Vec3 origin, dir;
    ZWEditorScreenRay(*map, 320, 240, 640, 480, origin, dir);
    EXPECT_NEAR(dir.z, -1.0f, 1e-6f);  // the window centre looks along the view
    EXPECT_NEAR(origin.z, 600.0f, 1e-4f);
    const float pixels[][2] = {{0, 0}, {100, 400}, {639, 17}};
    for (const auto& p : pixels) {
        ZWEditorScreenRay(*map, p[0], p[1], 640, 480, origin, dir);
        Vec4 q = {origin.x + dir.x * 300, origin.y + dir.y * 300, origin.z + dir.z * 300, 1};
        map->ProjectToScreen(q, 640, 480);
        // Projected x runs from -width to 0 and y from the bottom.
        EXPECT_NEAR(q.x, p[0] - 640.0f, 1e-2f);
        EXPECT_NEAR(q.y, 480.0f - p[1], 1e-2f);
    }
}

TEST_F(EditorExports, PicksUnderThePixelAndAlongARay) {
    uint32_t codes[4];
    float dist[4];
    ASSERT_EQ(ZWMapGetScreenRayIntersectionList(320, 240, 640, 480, codes, dist, 4, 0, kZWPickRects), 1);
    EXPECT_EQ(codes[0], 0u);
    EXPECT_NEAR(dist[0], 500.0f, 1e-3f);
    // Off the rectangle's side of the window: nothing.
    EXPECT_EQ(ZWMapGetScreenRayIntersectionList(0, 0, 640, 480, codes, dist, 4, 0, kZWPickRects), 0);
    // The editor's list: rectangles while the mode words are 0.
    EXPECT_EQ(ZWMapGetRayIntersectionList(MakeVec3(50, 50, 300), MakeVec3(0, 0, -1), codes, dist, 4, 0xFFFF), 1);
    map->m_editorPicking.modeWords[1] = 1;
    EXPECT_EQ(ZWMapGetRayIntersectionList(MakeVec3(50, 50, 300), MakeVec3(0, 0, -1), codes, dist, 4, 0xFFFF), 0);
}

}  // namespace
