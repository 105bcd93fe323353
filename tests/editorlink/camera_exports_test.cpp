#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "editorlink/exports/camera_exports.h"
#include "editorlink/exports/connection_exports.h"
#include "models/files/model_formats.h"
#include "models/files/model_loading.h"
#include "world/map.h"
#include "world/regions/map_small_ops.h"
#include "tests/models/model_fixture.h"
#include "tools/qentara-model/model_shapes.h"

namespace {

// The editor camera looks down on the map from 500 above (200, 200, 100), as the screen-ray tests set it.
class CameraExports : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        ASSERT_EQ(GetLiveMap(), map.get());
        map->SetEditorCamera(Vec4{200, 200, 100, 0}, MakeVec3(200, 200, 600), MakeVec3(0, 1, 0), 1.0f, 4.0f / 3.0f,
                             MakeVec3(0, 0, 0));
    }
    void TearDown() override { map->ClearContents(); }
    std::unique_ptr<ZWMap> map;
};

TEST_F(CameraExports, RaysAxesAndProjectionAgree) {
    float fwd[4], start[4], dir[4];
    ZWMapGetCameraFwd(fwd);
    const float centre[2] = {320, 240};
    ZWMapGetRay(centre, 640, 480, start, dir);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(dir[k], fwd[k], 1e-6f) << "the window centre looks along the view";
    // A point on a pixel's ray projects back to that pixel.
    const float pixel[2] = {100, 400};
    ZWMapGetRay(pixel, 640, 480, start, dir);
    float p[4] = {start[0] + dir[0] * 300, start[1] + dir[1] * 300, start[2] + dir[2] * 300, 1};
    ZWMapTransform(p, 640, 480);
    EXPECT_NEAR(p[0], 100.0f - 640.0f, 1e-2f);
    EXPECT_NEAR(p[1], 480.0f - 400.0f, 1e-2f);

    // The centre ray runs down x = y = 200: a line along x at height 300 is nearest to it at x = 200.
    const float linePoint[4] = {0, 200, 300, 0}, lineDir[4] = {1, 0, 0, 0};
    float distance = -1;
    EXPECT_NEAR(ZWMapGetScreenRayNearestPointOnInfiniteLine(320, 240, 640, 480, linePoint, lineDir, &distance), 200.0f,
                1e-2f);
    EXPECT_NEAR(distance, 0.0f, 1e-2f);
    const float offsetLine[4] = {0, 230, 300, 0};
    ZWMapGetScreenRayNearestPointOnInfiniteLine(320, 240, 640, 480, offsetLine, lineDir, &distance);
    EXPECT_NEAR(distance, 30.0f, 1e-2f);

    // Moving the focus by d moves the offset by d in camera axes.
    float side[4], up[4];
    ZWMapGetCameraSide(side);
    ZWMapGetCameraUp(up);
    const float oldFocus[3] = {0, 0, 0}, newFocus[3] = {10, 0, 0};
    float offset[3] = {1, 2, 3};
    ZWMapMatchOffsetToNewFocus(oldFocus, newFocus, offset);
    EXPECT_NEAR(offset[0], 1 + 10 * side[0], 1e-5f);
    EXPECT_NEAR(offset[1], 2 + 10 * up[0], 1e-5f);
    EXPECT_NEAR(offset[2], 3 + 10 * fwd[0], 1e-5f);

    // The camera point lies 500 before the point it looks at: 500 x scale x 0.01.
    EXPECT_NEAR(ZWMapGetRealCameraDistance(), 500.0f * map->m_editorView.scale * 0.01f, 1e-4f);
}

TEST_F(CameraExports, TheOrbitCameraDrivesTheViewOnlyInEditorViewMode) {
    const float position[4] = {200, 200, 100, 0};
    float offset[4] = {0, 0, 0, 0};
    QenSetEditorMode(0);
    EXPECT_EQ(ZWSetCamera(position, offset, 0, 0, 300, 60, 4.0f / 3.0f), 300.0f);
    EXPECT_EQ(map->m_editorView.nearClip, 10.0f);
    EXPECT_EQ(map->m_editorView.farClip, 100000.0f);
    float fwd[4];
    ZWMapGetCameraFwd(fwd);
    EXPECT_NEAR(fwd[2], -1.0f, 1e-6f) << "the view is left as it was";

    QenSetEditorMode(1);
    EXPECT_EQ(ZWSetCamera(position, offset, 0, 0, 300, 60, 4.0f / 3.0f), 300.0f);
    EXPECT_EQ(map->m_editorView.nearClip, 100.0f);
    EXPECT_EQ(map->m_editorView.farClip, 10000000.0f);
    EXPECT_NEAR(map->m_editorView.eye.x, -100.0f, 1e-3f) << "the eye is 300 back along the view";
    ZWMapGetCameraFwd(fwd);
    EXPECT_NEAR(fwd[0], -1.0f, 1e-6f);
    // Yaw 90 looks along +y; an offset 150 deep along the view is pulled back by 100 and the distance grows.
    float deep[4] = {0, 150, 0, 0};
    EXPECT_NEAR(ZWSetCamera(position, deep, 90, 0, 300, 60, 4.0f / 3.0f), 300.0f + 100.0f * std::tan(0.5235988f),
                1e-3f);
    EXPECT_NEAR(deep[1], 50.0f, 1e-3f);
    EXPECT_NEAR(map->m_editorView.eye.y, 200.0f - 300.0f - 100.0f * std::tan(0.5235988f), 1e-2f);
    float shallow[4] = {0, 80, 0, 0};
    EXPECT_EQ(ZWSetCamera(position, shallow, 90, 0, 300, 60, 1.0f), 300.0f);
    EXPECT_EQ(shallow[1], 80.0f) << "an offset within 100 stays";
    QenSetEditorMode(0);
}

// A unit box (corners 0 and 1), outward-wound.
struct Box {
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    Box() {
        for (int i = 0; i < 8; ++i) positions.insert(positions.end(), {float(i & 1), float((i >> 1) & 1), float(i >> 2)});
        indices = {0, 2, 1, 1, 2, 3,  4, 5, 6, 5, 7, 6,  0, 1, 4, 1, 5, 4,
                   2, 6, 3, 3, 6, 7,  0, 4, 2, 2, 4, 6,  1, 3, 5, 3, 7, 5};
    }
    ZWMeshPartTriangles Part() const { return {positions.data(), 8, indices.data(), 12}; }
};

TEST(PickModelTriangles, HitsTheNearFaceOfAPlacedBoxAndMissesGrazingRays) {
    const Box box;
    // The box scaled by 100 and placed at (1000, 0, 0).
    const Vec3 at = MakeVec3(1000, 0, 0), x = MakeVec3(100, 0, 0), y = MakeVec3(0, 100, 0), z = MakeVec3(0, 0, 100);
    const Vec3 start = MakeVec3(900, 50, 50), along = MakeVec3(1, 0, 0);
    float distance = 5.0f;
    ASSERT_EQ(ZWPickModelTriangles(start, along, box.Part(), at, x, y, z, &distance), 1);
    EXPECT_NEAR(distance, 100.0f, 1e-3f) << "the near face, along the world ray";
    float first = 0.0f;
    EXPECT_EQ(ZWPickModelTriangles(start, along, box.Part(), at, x, y, z, &first), 1);
    EXPECT_EQ(first, 0.0f) << "distance 0 asks only whether anything is hit";
    float missed = 5.0f;
    EXPECT_EQ(ZWPickModelTriangles(MakeVec3(900, 150, 50), along, box.Part(), at, x, y, z, &missed), 0);
    EXPECT_EQ(missed, 5.0f);
    EXPECT_EQ(ZWPickModelTriangles(start, along, ZWMeshPartTriangles{}, at, x, y, z, &missed), 0);

    float t = 0;
    const Vec3 a = MakeVec3(0, 0, 0), b = MakeVec3(1, 0, 0), c = MakeVec3(0, 1, 0);
    EXPECT_EQ(RayTriangleIntersect(a, b, c, MakeVec3(0.2f, 0.2f, 1), MakeVec3(0, 0, -1), &t), 1);
    EXPECT_NEAR(t, 1.0f, 1e-6f);
    EXPECT_EQ(RayTriangleIntersect(a, b, c, MakeVec3(-1, 0.2f, 0), MakeVec3(1, 0, 0), &t), 0) << "edge-on";
    EXPECT_EQ(RayTriangleIntersect(a, b, c, MakeVec3(0.8f, 0.8f, 1), MakeVec3(0, 0, -1), &t), 0) << "u + v > 1";
    EXPECT_EQ(RayTriangleIntersect(a, b, c, MakeVec3(0.2f, 0.2f, -1), MakeVec3(0, 0, -1), &t), 0) << "behind";
}

// A loaded box model (60 units, standing on y = 0): part 0 holds its two x faces, part 1 its y faces.
class PickModelPart : public ModelTableTest {
protected:
    ModelInstanceHandle Box(bool strip) {
        ShapeOptions o;
        o.texture = "none";
        o.strip = strip;
        const std::vector<uint8_t> bytes = WritePackedModelFile(MakeBoxModel(o));
        ModelLoadRequest q;
        q.data = bytes.data();
        q.size = bytes.size();
        q.name = strip ? "strips" : "lists";
        q.force = 1;
        return CreateModelInstanceFromModel(q);
    }
};

TEST_F(PickModelPart, TheMapsPickTestsTheTrianglesOfOnePartOfALoadedModel) {
    const Vec3 at = MakeVec3(1000, 0, 0), x = MakeVec3(1, 0, 0), y = MakeVec3(0, 1, 0), z = MakeVec3(0, 0, 1);
    const Vec3 start = MakeVec3(900, 30, 0), along = MakeVec3(1, 0, 0);
    ZWMap map;
    g_ZWEditorLink.pick = ZWPickModelPart;
    for (bool strip : {false, true}) {
        const ModelInstanceHandle box = Box(strip);
        ASSERT_GT(box, 0);
        std::vector<float> positions;
        std::vector<uint16_t> triangles;
        ASSERT_EQ(GetMeshPartTriangles(box, 0, positions, triangles), 1);
        EXPECT_EQ(triangles.size(), 2u * 2u * 3u) << "two faces of two triangles, strip " << strip;
        float distance = 1.0f;
        EXPECT_EQ(map.CallEditorPickCallback(start, along, box, 0, at, x, y, z, &distance), 1) << strip;
        EXPECT_NEAR(distance, 70.0f, 1e-3f) << "the near x face, strip " << strip;
        float missed = 1.0f;
        EXPECT_EQ(map.CallEditorPickCallback(start, along, box, 1, at, x, y, z, &missed), 0)
            << "the y faces lie along the ray, strip " << strip;
        for (int part : {-1, 3})
            EXPECT_EQ(map.CallEditorPickCallback(start, along, box, part, at, x, y, z, &missed), 0) << part;
        DeleteModelInstance(box);
        EXPECT_EQ(map.CallEditorPickCallback(start, along, box, 0, at, x, y, z, &missed), 0) << "a stale handle";
        EXPECT_EQ(missed, 1.0f);
    }
    g_ZWEditorLink.pick = nullptr;
    float distance = 1.0f;
    EXPECT_EQ(map.CallEditorPickCallback(start, along, 1, 0, at, x, y, z, &distance), 0) << "no pick installed";
    map.ClearContents();
}

}  // namespace
