#pragma once
// The tests that keep a model of the water views' list (the pre-render's published candidates) out of a view it
// cannot show. The reflection drops what lies wholly on the far side of the water plane and what is too far for
// its size; the refraction drops what lies wholly on the camera's side of the water and what stands where no grid
// reaches. Main thread.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

struct WaterGridSnapshot;
class QenWaterVisuals;

// Entry flag bits, the pre-render's candidate kind as it is (1 content, 2 edge attachments and the powers' target,
// 3 map items, 16 characters, 0 plain): a static model, tested by its box; the water-side tests are skipped.
constexpr uint32_t kWaterViewModelStatic = 0x1u, kWaterViewModelAlways = 0x2u;

// What the tests read of one model: tested by its sphere (a moving instance) or by its world box, with its
// world centre and radius either way.
struct WaterViewModel {
    int sphereTested = 0;
    Vec3 centre = {};
    float radius = 0.0f;
    Vec3 boxMin = {}, boxMax = {};  // world, z down
    uint32_t flags = 0;
};

// The water at the model's centre: the grid's saved depth and ground there (both 0 without a grid), and for
// the refraction whether any enabled grid overlaps the model's horizontal rectangle.
struct WaterViewSurface {
    int haveGrid = 0;
    float depth = 0.0f, ground = 0.0f;
    int anyGridInRect = 0;
};

// After the frustum test: the distance test from the frustum's first corner (at most radius^2 x k, k the
// squared distance scale), then, unless the entry is always drawn, the side test against the plane through the
// surface 0.5 above the water at the model (normal (0, 0, -1) above water, (0, 0, 1) under it).
int ReflectionTakesModel(const WaterViewModel& m, const Vec3& planeNormal, int underWater, const Vec3& frustumCorner,
                         float squaredScale, const WaterViewSurface& s);
// The bound test against b (the world z of the nearest water face the camera looks through; applied to a box
// whatever its flags), then unless always drawn the test against the water at the model.
int RefractionTakesModel(const WaterViewModel& m, int underWater, float bound, const WaterViewSurface& s);
// b: the world z of the surface the camera looks through: under water the lowest top of the live grids' water
// boxes (from a height of 1e10), above it the highest top (from -1e10).
float RefractionBound(const std::vector<WaterGridSnapshot>& grids, int underWater);

// The visuals' list through one view's tests in the current view (reflection: the plane normal and the
// distance scale; the refraction ignores both): the handles taken, in list order. Returns the entries tested.
int SelectWaterViewModels(const QenWaterVisuals& visuals, int reflection, const Vec3& normal, float distanceScale,
                          std::vector<uint32_t>& out);
