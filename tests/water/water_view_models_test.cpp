// The model tests of the two water views over boxes and spheres against a water plane and grids.
#include <gtest/gtest.h>

#include <vector>

#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/view.h"
#include "water/water_view_models.h"
#include "water/water_visuals.h"

namespace {

// z is down: a height of 100 is z = -100. The water at the model is 100 units deep over ground 0 (surface
// z = -100) unless a case says otherwise.
WaterViewModel Box(float topZ, float bottomZ, uint32_t flags = 0) {
    WaterViewModel m;
    m.boxMin = MakeVec3(-10, -10, topZ);
    m.boxMax = MakeVec3(10, 10, bottomZ);
    m.centre = MakeVec3(0, 0, 0.5f * (topZ + bottomZ));
    m.radius = 0.5f * (bottomZ - topZ) + 10.0f;
    m.flags = flags;
    return m;
}
WaterViewModel Sphere(float z, float r, uint32_t flags = 0) {
    WaterViewModel m;
    m.sphereTested = 1;
    m.centre = MakeVec3(0, 0, z);
    m.radius = r;
    m.flags = flags;
    return m;
}
WaterViewSurface Water(float depth = 100.0f, float ground = 0.0f) {
    WaterViewSurface s;
    s.haveGrid = 1;
    s.depth = depth;
    s.ground = ground;
    return s;
}

TEST(WaterViewModels, TheReflectionKeepsWhatReachesTheCamerasSideOfTheWater) {
    const Vec3 above = MakeVec3(0, 0, -1), below = MakeVec3(0, 0, 1);
    const Vec3 near = MakeVec3(0, 0, -300);
    const float k = 200.0f * 200.0f;
    struct Case {
        const char* what;
        WaterViewModel m;
        int under;
        WaterViewSurface s;
        int taken;
    } cases[] = {
        {"box above the water", Box(-300, -150), 0, Water(), 1},
        {"box wholly under the water", Box(-80, -20), 0, Water(), 0},
        {"box through the surface", Box(-150, -50), 0, Water(), 1},
        {"box under the water, camera under", Box(-80, -20), 1, Water(), 1},
        {"box above the water, camera under", Box(-300, -150), 1, Water(), 0},
        {"sphere above the plane", Sphere(-150, 20), 0, Water(), 1},
        {"sphere wholly under the plane", Sphere(-50, 20), 0, Water(), 0},
        {"sphere touching the plane from under", Sphere(-85, 20), 0, Water(), 1},
        {"always drawn: no side test", Sphere(-50, 20, kWaterViewModelAlways), 0, Water(), 1},
        {"no grid: the surface at z -0.5", Box(-10, -1), 0, WaterViewSurface{}, 1},
        {"no grid: a box under z -0.5", Box(1, 10), 0, WaterViewSurface{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReflectionTakesModel(c.m, c.under ? below : above, c.under, near, k, c.s), c.taken) << c.what;
    // Farther than 200 times its radius: dropped even when always drawn.
    WaterViewModel far = Sphere(-150, 1, kWaterViewModelAlways);
    far.centre.x = 250.0f;
    EXPECT_EQ(ReflectionTakesModel(far, above, 0, near, k, Water()), 0);
    far.centre.x = 100.0f;
    EXPECT_EQ(ReflectionTakesModel(far, above, 0, near, k, Water()), 1);
}

TEST(WaterViewModels, TheRefractionKeepsWhatLiesBehindTheSurface) {
    // One surface at z -100: the bound above and under the water.
    const float bound = -100.0f;
    WaterViewSurface noGrid, noGridButRect;
    noGridButRect.anyGridInRect = 1;
    struct Case {
        const char* what;
        WaterViewModel m;
        int under;
        WaterViewSurface s;
        int taken;
    } cases[] = {
        {"box floating in the water", Box(-80, -20), 0, Water(), 1},
        {"box wholly above the water", Box(-300, -150), 0, Water(), 0},
        {"box above the water here, under the highest surface", Box(-300, -60), 0, Water(50), 0},
        {"box through the surface", Box(-150, 5), 0, Water(), 1},
        {"box under the surface, camera under", Box(-80, -20), 1, Water(), 0},
        {"box above the water, camera under", Box(-300, -150), 1, Water(), 1},
        {"sphere in the water", Sphere(-50, 20), 0, Water(), 1},
        {"sphere above the water here", Sphere(-95, 3), 0, Water(50), 0},
        {"sphere over the bound", Sphere(-150, 20), 0, Water(), 0},
        {"sphere under the surface, camera under", Sphere(-50, 20), 1, Water(), 0},
        {"sphere above the surface, camera under", Sphere(-200, 20), 1, Water(), 1},
        {"always drawn sphere passes the bound", Sphere(-150, 20, kWaterViewModelAlways), 0, Water(), 1},
        {"always drawn box still meets the bound", Box(-300, -150, kWaterViewModelAlways), 0, Water(), 0},
        {"no grid and no grid in its rectangle", Box(-80, -20), 0, noGrid, 0},
        {"no grid under it, one in its rectangle", Box(-80, -20), 0, noGridButRect, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(RefractionTakesModel(c.m, c.under, bound, c.s), c.taken) << c.what;
}

TEST(WaterViewModels, TheBoundIsTheSurfaceTheCameraLooksThrough) {
    std::vector<WaterGridSnapshot> grids(3);
    // Surfaces at heights 100 and 80; grid 2 (at 300) is not live.
    grids[0].boxMin = MakeVec3(0, 0, -100), grids[0].boxMax = MakeVec3(1, 1, 0), grids[0].live = 1;
    grids[1].boxMin = MakeVec3(0, 0, -80), grids[1].boxMax = MakeVec3(1, 1, -50), grids[1].live = 1;
    grids[2].boxMin = MakeVec3(0, 0, -300), grids[2].boxMax = MakeVec3(1, 1, -200), grids[2].live = 0;
    EXPECT_FLOAT_EQ(RefractionBound(grids, 0), -100.0f);
    EXPECT_FLOAT_EQ(RefractionBound(grids, 1), -80.0f);
    EXPECT_FLOAT_EQ(RefractionBound({}, 0), 1e10f);
}

// The views draw the pre-render's published candidates, each kind the entry's flags. Instances keep their boxes
// in their own space, so a static entry (kind 1, content) is placed by its matrix like any other: a crate 2000
// ahead of the camera is reflected, where its box read as world (about the origin, behind the camera) was not. A
// kind-2 entry (an edge attachment) is always drawn, so a box wholly under the water stays in the reflection
// that drops the same box as a plain entry (kind 0).
TEST(WaterViewModels, TheViewsTakeThePublishedKindsAsTheirFlags) {
    ASSERT_EQ(InitModelInstanceTable(8), 1);
    const auto place = [](float y, float z) {
        const ModelInstanceHandle h = CreateModelInstance();
        ModelInstanceRecord* r = ResolveModelInstance(h);
        StoreModelFlags(r, 0);
        for (int k = 0; k < 3; ++k) r->boxMin[k] = -20.0f, r->boxMax[k] = 20.0f;
        SetModelInstancePosition(h, Vec4{0.0f, y, z, 0.0f});
        UpdateModelInstanceSphere(h);
        PublishModelInstance(h);
        return uint32_t(h);
    };
    // Without grids the surface is at z -0.5: the crate stands above it, the sunk box (z 100..140) under it.
    const uint32_t crate = place(2000.0f, -100.0f), sunk = place(1000.0f, 120.0f), sunkEdge = place(1200.0f, 120.0f);
    SetViewCamera(MakeVec3(0, 0, -300), MakeVec3(0, 1000, -300), MakeVec3(0, 0, -1));
    QenWaterVisuals visuals;
    visuals.AddViewModel(crate, 1);
    visuals.AddViewModel(sunk, 0);
    visuals.AddViewModel(sunkEdge, 2);
    std::vector<uint32_t> reflected;
    EXPECT_EQ(SelectWaterViewModels(visuals, 1, MakeVec3(0, 0, -1), 200.0f, reflected), 3);
    EXPECT_EQ(reflected, (std::vector<uint32_t>{crate, sunkEdge}));
    visuals.ClearViewModels();
    EXPECT_EQ(SelectWaterViewModels(visuals, 1, MakeVec3(0, 0, -1), 200.0f, reflected), 0);
    FreeModelInstanceTable();
}

}  // namespace
