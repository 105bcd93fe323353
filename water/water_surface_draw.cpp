// The surface batches of the main view: every visible surface mesh compiled by the water's render compiler
// into the frame's alpha list, drawn by the render list's alpha pass after the opaque models.
#include <algorithm>
#include <cmath>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/thread.h"
#include "models/instances/vertex_formats.h"
#include "render/batch/batch_lists.h"
#include "render/batch/render_batch.h"
#include "render/view.h"
#include "water/water_grid.h"
#include "water/water_render_compiler.h"
#include "water/water_visuals.h"

namespace {

constexpr uint32_t kSurfaceBatchPool = 128;

// The static pool of surface batches, made on first use and destroyed at exit.
struct SurfaceBatchPool {
    KLRenderBatch* batches = nullptr;
    ~SurfaceBatchPool() {
        if (batches) FreeRenderBatchArray(batches);
    }
};
KLRenderBatch* Pool() {
    static SurfaceBatchPool pool;
    if (!pool.batches) pool.batches = AllocateRenderBatchArray(kSurfaceBatchPool);
    return pool.batches;
}

int32_t ZeptEdgeOn() {
    auto* v = dynamic_cast<KSLConsoleFloat*>(FindConsoleHandler("qenta.waterzeptedge"));
    return v && v->value != 0.0f ? 1 : 0;
}

float ClockMilliseconds() {
    const double ms = double(ReadPerformanceCounter()) * 1000.0 / double(ReadPerformanceFrequency());
    // Kept within a day so that the float keeps its milliseconds.
    return float(std::fmod(ms, 86400000.0));
}

}  // namespace

int QenWaterVisuals::SubmitSurfaceBatches() {
    if (!(flags & kWaterVisualsInitialised)) return 0;
    surfaceParams[3] = WaterSurfaceSign(surfaceParams[3], (flags & kWaterVisualsUnderwater) ? 1 : 0);
    KLRenderBatch* pool = Pool();
    KLVertexFormat* declaration = WaterMeshDeclaration();
    if (!pool || !declaration) return 0;
    // Until the refraction view has drawn, its camera is the main view's.
    if (!refraction.drawnFrames) {
        Matrix4Multiply(refractionViewProjection, CurrentView.view, CurrentView.projection);
        Matrix4Invert(CurrentView.projection, refractionInverseProjection);
    }
    static KLTransformState transform;
    transform.SetProjection(CurrentView.projection);
    transform.SetView(CurrentView.view);
    Matrix4 identity;
    Matrix4Identity(identity);
    transform.SetWorld(identity);
    WaterRenderCompiler compiler;
    FillWaterRenderCompiler(*this, compiler);
    compiler.timeMilliseconds = ClockMilliseconds();
    compiler.declaration = declaration;
    compiler.zeptEdge = ZeptEdgeOn();
    uint32_t used = 0;
    for (WaterMeshNode* n = meshes; n && used < kSurfaceBatchPool; n = n->next) {
        if (n->removalCountdown != 0 || !n->grid || !n->geometry || !n->geometry->ring) continue;
        const WaterGrid& g = *n->grid;
        if (!g.enabled.load(std::memory_order_relaxed) || g.touched != 0) continue;
        // The box as the frame began: the chain's stages write the grid while this runs.
        const WaterGridSnapshot* s = nullptr;
        for (const WaterGridSnapshot& e : GridSnapshot())
            if (e.grid == &g) s = &e;
        if (!s) continue;
        const Vec3 centre = Vec3Scale(Vec3Add(s->boxMin, s->boxMax), 0.5f);
        const float radius = 0.75f * Vec3Length(Vec3Sub(s->boxMax, s->boxMin));
        if (!IsSphereInViewFrustum(centre, radius)) continue;
        const ModelDynamicMesh& ring = *n->geometry->ring;
        // A mesh is drawn once its vertices and indices were written.
        if (!ring.frame || !ring.vertexBuffer || !ring.indexBuffer || n->indexRebuildCount >= kWaterMeshIndexRebuilds)
            continue;
        KLRenderBatch& batch = pool[used];
        compiler.splashTexture = 0;
        KLRenderCompileContext context;
        context.batch = &batch;
        context.transformState = &transform;
        compiler.Compile(context);
        if (!batch.shader) continue;
        KLBatchMesh mesh;
        mesh.vertexBuffer = ring.vertexBuffer;
        mesh.indexBuffer = ring.indexBuffer;
        mesh.vertexDeclaration = declaration;
        mesh.streamStride = uint32_t(n->geometry->vertexSize);
        mesh.primitiveType = kGfxPtTriangleStrip;
        mesh.numVertices = uint32_t(n->geometry->vertexCount);
        mesh.primitiveCount = uint32_t(n->geometry->primitiveCount);
        batch.SetDrawFromMesh(mesh);
        if (!AppendToBatchList(kBatchListAlpha, &batch)) break;
        ++used;
    }
    static bool reported = false;
    if (used > 0 && !reported) {
        reported = true;
        ConsolePrint("Water: %u surface meshes drawn\n", used);
    }
    return int(used);
}
