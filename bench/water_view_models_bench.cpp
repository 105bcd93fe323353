// The water views' model choice: 2,000 published instances (boxes 40 units across in a 50 x 40 field, a third of
// them under the water of one grid) through the reflection's and the refraction's tests (the world box from the
// instance matrix, the frustum, the distance and side tests, the water under the model), against the main view's
// choice of the same instances (their world box and the frustum test alone). The counter "ratio" is the two
// views' time over the main view's.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_timing.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/view.h"
#include "water/water_grid_manager.h"
#include "water/water_view_models.h"
#include "water/water_visuals.h"

namespace {

constexpr int kModels = 2000;

struct Field {
    Field() {
        InitModelInstanceTable(kModels + 16);
        for (int i = 0; i < kModels; ++i) {
            const ModelInstanceHandle h = CreateModelInstance();
            ModelInstanceRecord* r = ResolveModelInstance(h);
            StoreModelFlags(r, 0);
            for (int k = 0; k < 3; ++k) r->boxMin[k] = -20.0f, r->boxMax[k] = 20.0f;
            SetModelInstancePosition(h, Vec4{float(i % 50) * 60.0f, float(i / 50) * 60.0f, i % 3 ? -100.0f : 10.0f, 0});
            UpdateModelInstanceSphere(h);
            PublishModelInstance(h);
            list.push_back(uint32_t(h));
            list.push_back(0u);
        }
        manager.SetActiveRegions(&visuals, 0, nullptr, nullptr);
        manager.RegionEntry(1).level = 50.0f;
        WaterRegionShape shape{{{0.0f, 3000.0f, 0.0f, 600.0f, 0.0f, 300.0f, 0}}, {}, {}, {}};
        manager.AddRegionRecord(1, 1, shape, 0);
        manager.RebuildCellIndex();
        visuals.gridManager = &manager;
        visuals.TakeGridSnapshot(manager);
        visuals.models = list.data();
        visuals.modelCount = int32_t(list.size() / 2);
        SetViewCamera(MakeVec3(1500, -1500, -600), MakeVec3(1500, 1200, 0), MakeVec3(0, 0, -1));
    }
    ~Field() {
        manager.Reset();
        FreeModelInstanceTable();
    }
    QenWaterVisuals visuals;
    QenWaterGridManager manager;
    std::vector<uint32_t> list;
};

void BM_WaterViewModels(benchmark::State& state) {
    Field f;
    std::vector<uint32_t> reflected, refracted, main;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            SelectWaterViewModels(f.visuals, 1, MakeVec3(0, 0, -1), 200.0f, reflected);
            SelectWaterViewModels(f.visuals, 0, MakeVec3(0, 0, 1), 200.0f, refracted);
        },
        [&] {
            main.clear();
            for (int32_t i = 0; i < f.visuals.modelCount; ++i) {
                const uint32_t h = f.list[2 * size_t(i)];
                ModelInstanceRecord* r = ResolveModelInstance(ModelInstanceHandle(h));
                const Matrix4* w = ComputeModelInstanceMatrix(r, nullptr);
                Vec3 lo = MakeVec3(1e30f, 1e30f, 1e30f), hi = MakeVec3(-1e30f, -1e30f, -1e30f);
                for (int k = 0; k < 8; ++k) {
                    const float x = (k & 1) ? r->boxMax[0] : r->boxMin[0], y = (k & 2) ? r->boxMax[1] : r->boxMin[1],
                                z = (k & 4) ? r->boxMax[2] : r->boxMin[2];
                    const Vec3 p = MakeVec3(x * w->m[0][0] + y * w->m[1][0] + z * w->m[2][0] + w->m[3][0],
                                            x * w->m[0][1] + y * w->m[1][1] + z * w->m[2][1] + w->m[3][1],
                                            x * w->m[0][2] + y * w->m[1][2] + z * w->m[2][2] + w->m[3][2]);
                    lo = MakeVec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
                    hi = MakeVec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
                }
                if (IsBoxInViewFrustum(lo, hi)) main.push_back(h);
            }
        });
    state.counters["reflected"] = double(reflected.size());
    state.counters["refracted"] = double(refracted.size());
    state.counters["main"] = double(main.size());
    state.counters["ratio"] = s.Ratio();
}
BENCHMARK(BM_WaterViewModels);

}  // namespace

BENCHMARK_MAIN();
