// The surface batches of the main view: every visible surface mesh compiled by the water's render compiler
// into the frame's alpha list, drawn by the render list's alpha pass after the opaque models.
#include <algorithm>
#include <cmath>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/thread.h"
#include "models/drawing/model_render_item.h"
#include "models/instances/vertex_formats.h"
#include "render/batch/batch_lists.h"
#include "render/batch/render_batch.h"
#include "render/device_user.h"
#include "render/light_set.h"
#include "render/lighting/omni_lights.h"
#include "render/render_state_cache.h"
#include "render/shader/constant_table.h"
#include "render/shader/draw_states.h"
#include "render/shader/vertex_format.h"
#include "render/view.h"
#include "water/water_construction.h"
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

// The node's grid sphere as the frame began (the chain's stages write the grid while the frame draws): centre of
// the water box, 0.75 of its diagonal.
const WaterGridSnapshot* NodeSnapshot(const QenWaterVisuals& v, const WaterMeshNode& n) {
    for (const WaterGridSnapshot& e : v.GridSnapshot())
        if (e.grid == n.grid) return &e;
    return nullptr;
}

// A node that is drawn: not dying, its grid enabled and settled, its mesh written (vertices and indices), and
// with cull its sphere in the view frustum.
bool SurfaceInView(const QenWaterVisuals& v, const WaterMeshNode& n, int cull, const WaterGridSnapshot** out) {
    if (n.removalCountdown != 0 || !n.grid || !n.geometry || !n.geometry->ring) return false;
    const WaterGrid& g = *n.grid;
    if (!g.enabled.load(std::memory_order_relaxed) || g.touched != 0) return false;
    const WaterGridSnapshot* s = NodeSnapshot(v, n);
    if (!s) return false;
    const Vec3 centre = Vec3Scale(Vec3Add(s->boxMin, s->boxMax), 0.5f);
    const float radius = 0.75f * Vec3Length(Vec3Sub(s->boxMax, s->boxMin));
    if (cull && !IsSphereInViewFrustum(centre, radius)) return false;
    const ModelDynamicMesh& ring = *n.geometry->ring;
    if (!ring.frame || !ring.vertexBuffer || !ring.indexBuffer || n.indexRebuildCount >= kWaterMeshIndexRebuilds ||
        n.geometry->primitiveCount <= 0)
        return false;
    if (out) *out = s;
    return true;
}

// The frame's surface compiler and the view's transform state (identity world).
void PrepareSurfaceCompile(const QenWaterVisuals& v, WaterRenderCompiler& compiler, KLTransformState& transform,
                           KLVertexFormat* declaration) {
    transform.SetProjection(CurrentView.projection);
    transform.SetView(CurrentView.view);
    Matrix4 identity;
    Matrix4Identity(identity);
    transform.SetWorld(identity);
    FillWaterRenderCompiler(v, compiler);
    compiler.timeMilliseconds = ClockMilliseconds();
    compiler.declaration = declaration;
    compiler.zeptEdge = ZeptEdgeOn();
}

// The batch draws the node's strip.
void SetSurfaceDraw(KLRenderBatch& batch, const WaterMeshNode& n, KLVertexFormat* declaration) {
    const ModelDynamicMesh& ring = *n.geometry->ring;
    KLBatchMesh mesh;
    mesh.vertexBuffer = ring.vertexBuffer;
    mesh.indexBuffer = ring.indexBuffer;
    mesh.vertexDeclaration = declaration;
    mesh.streamStride = uint32_t(n.geometry->vertexSize);
    mesh.primitiveType = kGfxPtTriangleStrip;
    mesh.numVertices = uint32_t(n.geometry->vertexCount);
    mesh.primitiveCount = uint32_t(n.geometry->primitiveCount);
    batch.SetDrawFromMesh(mesh);
}

bool CompileSurface(WaterRenderCompiler& compiler, KLTransformState& transform, const WaterMeshNode& n,
                    KLRenderBatch& batch) {
    KLRenderCompileContext context;
    context.batch = &batch;
    context.transformState = &transform;
    compiler.Compile(context);
    if (!batch.shader) return false;
    SetSurfaceDraw(batch, n, compiler.declaration);
    return true;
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
    WaterRenderCompiler compiler;
    PrepareSurfaceCompile(*this, compiler, transform, declaration);
    uint32_t used = 0;
    // The main view lights its surfaces through no light of their own: the shader's light slots are zero, never
    // what another shader left in them.
    static const float noLights[25][4] = {};
    static const int32_t omniLights = GetShaderConstantId("g_omniLights");
    for (WaterMeshNode* n = meshes; n && used < kSurfaceBatchPool; n = n->next) {
        if (!SurfaceInView(*this, *n, 1, nullptr)) continue;
        KLRenderBatch& batch = pool[used];
        // The splash map, once the pre-render has drawn it: the foam where spray lies.
        compiler.splashTexture = splashMapTexture;
        if (!CompileSurface(compiler, transform, *n, batch)) continue;
        batch.SetPixelConstants(omniLights, 0, noLights[0], 25);
        if (!AppendToBatchList(kBatchListAlpha, &batch)) break;
        ++used;
    }
    if (used > 0 && TellWaterLineOnce(kToldSurfacesDrawn)) {
        ConsolePrint("Water: %u surface meshes drawn\n", used);
    }
    return int(used);
}

int QenWaterVisuals::DrawSurfaces() {
    if (!(flags & kWaterVisualsInitialised)) return 0;
    const int under = (flags & kWaterVisualsUnderwater) ? 1 : 0;
    surfaceParams[3] = WaterSurfaceSign(surfaceParams[3], under);
    GatherMeshLights();
    KLVertexFormat* declaration = WaterMeshDeclaration();
    if (!declaration) return 0;
    if (!refraction.drawnFrames) {
        Matrix4Multiply(refractionViewProjection, CurrentView.view, CurrentView.projection);
        Matrix4Invert(CurrentView.projection, refractionInverseProjection);
    }
    static KLTransformState transform;
    WaterRenderCompiler compiler;
    PrepareSurfaceCompile(*this, compiler, transform, declaration);
    // The immediate draw places the ripple map over half the batches' span.
    compiler.ripplePlacement[0] = 256.0f;
    static KLRenderBatch* batch = AllocateRenderBatch();
    if (!batch) return 0;
    static const int32_t omniLights = GetShaderConstantId("g_omniLights");
    int drawn = 0;
    BeginBatchStateTracking(0);
    for (WaterMeshNode* n = meshes; n; n = n->next) {
        const WaterGridSnapshot* s = nullptr;
        if (!SurfaceInView(*this, *n, 1, &s)) continue;
        compiler.splashTexture = 0;
        if (!CompileSurface(compiler, transform, *n, *batch)) continue;
        // The first pass is opaque over the surface's own blend: alpha blending off, the cull of the batches.
        batch->SetRenderState(kGfxRsAlphaBlendEnable, 0);
        batch->SetRenderState(kGfxRsColorWriteEnable, 7);
        // The five strongest lights at the grid's corners and centre, at its mean surface.
        const WaterGrid& g = *n->grid;
        const float x0 = g.originX, y0 = g.originY, x1 = g.originX + float(g.cols) * g.cellSize,
                    y1 = g.originY + float(g.rows) * g.cellSize, z = -s->meanSurface;
        const Vec3 points[5] = {MakeVec3(x0, y0, z), MakeVec3(x1, y0, z), MakeVec3(x1, y1, z), MakeVec3(x0, y1, z),
                                MakeVec3(0.5f * (x0 + x1), 0.5f * (y0 + y1), z)};
        meshLights.Collect(g_LightSet.records, kLightSetRecords, LightPassMask, points, 5);
        float registers[25][4] = {};
        WriteWaterSurfaceLights(meshLights, g_LightSet.records, registers);
        batch->SetPixelConstants(omniLights, 0, registers[0], 25);
        if (DrawBatch(batch, nullptr)) ++drawn;
    }
    // The second pass: the splash map's foam over every surface of the first, lit by the surface's light list.
    static KLRenderBatch* foam = AllocateRenderBatch();
    static ModelPartRenderItem foamItem;
    static ModelPartShaderCache foamShaders;
    if (foam && splashMapTexture) {
        for (WaterMeshNode* n = meshes; n; n = n->next) {
            if (!SurfaceInView(*this, *n, 1, nullptr)) continue;
            FillWaterFoamItem(foamItem, n->lights, splashMapTexture);
            CompileWaterFoamBatch(*foam, transform, under, foamItem, declaration, &foamShaders);
            if (!foam->shader) break;
            SetSurfaceDraw(*foam, *n, declaration);
            DrawBatch(foam, nullptr);
        }
    }
    EndBatchStateTracking();
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    return drawn;
}

int QenWaterVisuals::DrawnMeshBoxes(Vec3* lo, Vec3* hi, int max) const {
    int count = 0;
    for (const WaterMeshNode* n = meshes; n; n = n->next) {
        if (!SurfaceInView(*this, *n, 0, nullptr)) continue;
        if (count == max) return -1;
        const WaterGrid& g = *n->grid;
        const WaterMeshGeometry& m = *n->geometry;
        lo[count] = MakeVec3(g.originX, g.originY, m.written ? m.writtenZ[0] : -(g.top + 10.0f));
        hi[count] = MakeVec3(g.originX + float(g.cols) * g.cellSize, g.originY + float(g.rows) * g.cellSize,
                             m.written ? m.writtenZ[1] : -(g.floor - 2.0f));
        ++count;
    }
    return count;
}

int QenWaterVisuals::DrawMeshes(int cull) {
    if (!(flags & kWaterVisualsInitialised)) return 0;
    KLVertexFormat* declaration = WaterMeshDeclaration();
    GfxDevice* device = MainDevice.device;
    if (!declaration || !device) return 0;
    SetMainVertexDeclaration(declaration->declaration);
    int drawn = 0;
    for (WaterMeshNode* n = meshes; n; n = n->next) {
        if (!SurfaceInView(*this, *n, cull, nullptr)) continue;
        const ModelDynamicMesh& ring = *n->geometry->ring;
        if (!SetIndexedDrawBuffers(device, 0, ring.vertexBuffer, uint32_t(n->geometry->vertexSize), ring.indexBuffer))
            continue;
        if (device->DrawIndexedPrimitive(kGfxPtTriangleStrip, 0, 0, uint32_t(n->geometry->vertexCount), 0,
                                         uint32_t(n->geometry->primitiveCount)) == kGfxOk)
            ++drawn;
    }
    return drawn;
}
