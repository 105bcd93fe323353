#include "water/water_visuals.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/core/console.h"
#include "app/core/task.h"
#include "models/instances/vertex_formats.h"
#include "app/core/thread.h"
#include "render/lighting/omni_lights.h"
#include "render/scene_targets.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "world/map_records.h"
#include "world/streaming/streaming_model_services.h"

const char* const kWaterParticleTextureNames[kWaterParticleTextures] = {
    "textures\\particles\\alpha_d0", "textures\\particles\\watersplash2", "textures\\particles\\watersplash3",
    "textures\\particles\\alpha_d2", "textures\\particles\\blob",         "textures\\particles\\bubble",
};

namespace {

constexpr uint32_t kSplashTextureSize = 1024;
// A scaled scene (the low render preset) takes the splash map at a quarter of its size each way: it is drawn in the
// map's own units, so only its detail changes (about 8 units a texel near the focus). On a software rasteriser the
// strip's draw into it cost 4-7 ms a frame at 512 and takes half that at 256.
uint32_t SplashTextureSize() { return SceneIsScaled() ? kSplashTextureSize / 4 : kSplashTextureSize; }

void ReleaseRing(ModelDynamicMesh* ring) {
    if (ring && g_StreamingModelServices.releaseDynamicRing) g_StreamingModelServices.releaseDynamicRing(ring);
}

void SetUpGeometry(WaterMeshGeometry& g, int32_t rows, int32_t columns) {
    WaterMeshCounts(rows, columns, g.vertexCount, g.indexCount, g.primitiveCount);
    if (!g.ring) return;
    g.ring->slotCount = 2;
    g.ring->stride = g.vertexSize;
    g.ring->hasIndices = 1;
    g.ring->vertexCount = g.vertexCount;
    g.ring->indexCount = g.indexCount;
}

}  // namespace

void WaterMeshCounts(int32_t rows, int32_t columns, int32_t& vertices, int32_t& indices, int32_t& primitives) {
    const int64_t R = int64_t(rows) + 1;
    vertices = int32_t(R * (int64_t(columns) + 1));
    indices = int32_t((2 * (R + 2 * ((R + 7) / 8)) - 2) * columns);
    primitives = indices - 2;
}

QenWaterVisuals::QenWaterVisuals() {
    surfaceItem.Init();
    surfaceItem.lights = &surfaceLights;
}

QenWaterVisuals::~QenWaterVisuals() {
    while (meshes) {
        WaterMeshNode* next = meshes->next;
        FreeNode(meshes);
        meshes = next;
    }
    delete splashGeometry.ring;
    delete splashTarget;
    delete splashTexture;
    delete meshTasks;
}

int32_t QenWaterVisuals::ReleaseDeviceObjects(int32_t) {
    for (WaterMeshNode* n = meshes; n; n = n->next)
        if (n->geometry) ReleaseRing(n->geometry->ring);
    ReleaseRing(splashGeometry.ring);
    splashSetUp = 0;
    splashMapTexture = 0;
    return 1;
}

void QenWaterVisuals::CreateDeviceObjects() {
    for (WaterMeshNode* n = meshes; n; n = n->next) {
        // A dying node's grid is gone: its counts come from the node, and its countdown runs on, so that the
        // reset does not bring it back into drawing.
        if (n->removalCountdown == 0 && n->grid) {
            n->rows = n->grid->rows;
            n->columns = n->grid->cols;
        }
        if (!n->geometry) continue;
        WaterMeshGeometry& g = *n->geometry;
        WaterMeshCounts(n->rows, n->columns, g.vertexCount, g.indexCount, g.primitiveCount);
        if (g.ring && g_StreamingModelServices.forgetDynamicRing)
            g_StreamingModelServices.forgetDynamicRing(g.ring, g.vertexCount, g.indexCount);
        n->indexRebuildCount = kWaterMeshIndexRebuilds;
    }
}

void QenWaterVisuals::ShareDeviceObjects(KLDeviceUser*) {}

void QenWaterVisuals::SetLevelWaterSettings(const ZWWaterParams& water) {
    ZWWaterParams w = water;
    const float params[4] = {w.Word(1), w.Word(4), w.Word(2), w.Word(3)};
    // The fourth is signed again for the camera's side at every draw.
    std::copy(params, params + 4, surfaceParams);
    const float fog[4] = {w.Word(14), w.Word(15), w.Word(16), 1.0f}, falloff[4] = {w.Word(7), w.Word(8), 0.0f, 0.0f};
    std::copy(fog, fog + 4, fogColour);
    std::copy(falloff, falloff + 4, fogFalloff);
}

void QenWaterVisuals::Init(QenWaterGridManager* manager) {
    reflectionLevel = kWaterNoReflectionLevel;
    if (!meshTasks) meshTasks = new KSLTaskList("QenWaterVisualsMesh", 256, 0, 0);
    gridManager = manager;
    surfaceLights = ObjectLightList{};
    surfaceItem.lights = &surfaceLights;
    const float tint[4] = {0.2f, 0.25f, 0.3f, 0.0f};
    std::copy(tint, tint + 4, surfaceItem.tint);
    surfaceItem.tintScale = 0.5f;
    const float factors[3][4] = {{1, 1, 1, 0}, {240, 240, 240, 0}, {1, 1, 1, 0}};
    for (int i = 0; i < 3; ++i) std::copy(factors[i], factors[i] + 4, surfaceItem.factors[i]);
    const float distances[5] = {0.03f, 4.0f / 127.0f, 0.3f, 1.0f, 1.0f};
    std::copy(distances, distances + 5, surfaceItem.distances);
    const float params[4] = {0.85f, 160.0f, 0.7f, 0.25f};
    std::copy(params, params + 4, surfaceParams);
    std::fill(std::begin(surfaceExtras), std::end(surfaceExtras), 0.0f);
    // The water's own colour and how much of it the surface shows, until an act's environment gives its own.
    const float fog[4] = {0.09f, 0.2f, 0.24f, 1.0f}, falloff[4] = {0.15f, 0.0015f, 0.0f, 0.0f};
    std::copy(fog, fog + 4, fogColour);
    std::copy(falloff, falloff + 4, fogFalloff);
    ClearViewModels();
    if (!splashTexture) {
        KLTextureDescription d;
        d.poolKey = kTexturePoolKeyOwn;
        d.width = d.height = SplashTextureSize();
        d.format = kWaterColourFormat;
        d.levels = 1;
        d.source = kTexSourceParameters;
        splashTexture = new KLTextureObject(d);
        splashTarget = new KLRenderTarget;
        splashTarget->SetColourTexture(0, splashTexture, 0);
    }
    int loaded = 0;
    for (int i = 0; i < kWaterParticleTextures; ++i) {
        particleTextures[i] = KLTextureManager::LoadTexture(kWaterParticleTextureNames[i], nullptr, 0);
        if (particleTextures[i]) ++loaded;
        else ConsolePrint("Water: the particle texture \"%s\" does not load\n", kWaterParticleTextureNames[i]);
    }
    if (!splashGeometry.ring) splashGeometry.ring = new (std::nothrow) ModelDynamicMesh;
    CausticDepthCallback = GetWaterCausticFactor;
    RegisterWaterViewConsoleValues();
    flags |= kWaterVisualsInitialised;
    ConsolePrint("Water: visuals ready, %d of %d particle textures loaded\n", loaded, kWaterParticleTextures);
}

WaterMeshNode* QenWaterVisuals::CreateMesh(WaterGrid* grid) {
    if (!grid) return nullptr;
    WaterMeshNode* node = new (std::nothrow) WaterMeshNode;
    WaterMeshGeometry* geometry = node ? new (std::nothrow) WaterMeshGeometry : nullptr;
    ModelDynamicMesh* ring = geometry ? new (std::nothrow) ModelDynamicMesh : nullptr;
    if (!ring) {
        // The grid is simulated without a surface mesh.
        delete geometry;
        delete node;
        if (m_failedMeshes++ == 0) ConsolePrint("Water: no memory for a surface mesh; its grid is not drawn\n");
        return nullptr;
    }
    geometry->ring = ring;
    node->geometry = geometry;
    node->grid = grid;
    node->rows = grid->rows;
    node->columns = grid->cols;
    node->indexRebuildCount = kWaterMeshIndexRebuilds;
    node->removalCountdown = 0;
    SetUpGeometry(*geometry, node->rows, node->columns);
    node->next = meshes;
    meshes = node;
    return node;
}

void QenWaterVisuals::FreeNode(WaterMeshNode* node) {
    if (node->geometry) {
        ReleaseRing(node->geometry->ring);
        delete node->geometry->ring;
        delete node->geometry;
    }
    delete node;
}

void QenWaterVisuals::AgeMeshes() {
    for (WaterMeshNode** link = &meshes; *link;) {
        WaterMeshNode* n = *link;
        if (n->removalCountdown != 0 && --n->removalCountdown == 0) {
            *link = n->next;
            if (jobCursor == n) jobCursor = nullptr;
            FreeNode(n);
            continue;
        }
        link = &n->next;
    }
}

void QenWaterVisuals::DestroyMeshes() {
    while (meshes) {
        WaterMeshNode* next = meshes->next;
        FreeNode(meshes);
        meshes = next;
    }
    jobCursor = nullptr;
    ReleaseRing(splashGeometry.ring);
    splashSetUp = 0;
}

int QenWaterVisuals::MeshCount() const {
    int n = 0;
    for (const WaterMeshNode* m = meshes; m; m = m->next) ++n;
    return n;
}

void QenWaterVisuals::TakeGridSnapshot(const QenWaterGridManager& m) {
    m_snapshot.clear();
    for (uint32_t i = 0; i < m.GridCount(); ++i) {
        const WaterGrid& g = *m.Grid(int(i));
        WaterGridSnapshot s;
        s.centreX = g.originX + g.sizeX * 0.5f;
        s.centreY = g.originY + g.sizeY * 0.5f;
        s.meanSurface = g.meanSurface;
        s.meanDepth = g.meanDepth;
        s.area = g.sizeX * g.sizeY;
        s.cells = double(g.cols) * double(g.rows);
        const float lo = std::min(g.waterBoundsMin.z, g.waterBoundsMax.z),
                    hi = std::max(g.waterBoundsMin.z, g.waterBoundsMax.z);
        s.boxMin = MakeVec3(g.waterBoundsMin.x, g.waterBoundsMin.y, -hi);
        s.boxMax = MakeVec3(g.waterBoundsMax.x, g.waterBoundsMax.y, -lo);
        s.regionValue = g.regionValue;
        s.live = g.enabled.load(std::memory_order_relaxed) && g.built ? 1 : 0;
        s.grid = &g;
        m_snapshot.push_back(s);
    }
}

int QenWaterVisuals::UpdateReflectionLevel(const Vec3& eye, float eyeSurface,
                                           int (*inView)(const Vec3&, const Vec3&), int havePlayer,
                                           float playerHeadZ) {
    double total = 0.0, sum = 0.0;
    const bool eyeAbove = -eye.z > eyeSurface;
    for (const WaterGridSnapshot& g : m_snapshot) {
        if (g.meanSurface == kWaterNoSurface || g.regionValue != 0) continue;
        if (inView && !inView(g.boxMin, g.boxMax)) continue;
        if (eyeAbove && havePlayer && playerHeadZ > -g.meanSurface) continue;
        total += g.cells;
        sum -= g.cells * double(g.meanSurface);
    }
    if (total == 0.0) return 0;
    const float mean = float(-sum / total);
    if (reflectionLevel == kWaterNoReflectionLevel) reflectionLevel = mean;
    reflectionLevel = 0.8f * reflectionLevel + 0.2f * mean;
    return 1;
}

float QenWaterVisuals::CausticFactor(float x, float y, float z, float radius) const {
    double sum = 0.0, total = 0.0;
    const float r2 = radius * radius;
    for (const WaterGridSnapshot& g : m_snapshot) {
        if (!g.live) continue;
        const float dx = x - g.centreX, dy = y - g.centreY, dz = z + g.meanSurface;
        if (!(dx * dx + dy * dy + dz * dz < r2)) continue;
        sum += double(g.meanDepth) * double(g.area);
        total += double(g.area);
    }
    return total != 0.0 ? float(sum / total) : float(sum);
}

void QenWaterVisuals::PreRender(int32_t view, void*) {
    if (!(flags & kWaterVisualsInitialised)) return;
    viewIndex = view;
    const Matrix4& m = CurrentView.inverseView;
    const Vec3 eye = MakeVec3(m.m[3][0], m.m[3][1], m.m[3][2]);
    const float h = gridManager ? gridManager->GetSurfaceHeight({eye.x, eye.y, eye.z, 0.0f}) : -1e8f;
    if (eye.z < -h) flags &= ~kWaterVisualsUnderwater;
    else flags |= kWaterVisualsUnderwater;
    if (gridManager) gridManager->UpdateCameraWaterFade({eye.x, eye.y, eye.z, 0.0f});
    const uint64_t start = ReadPerformanceCounter();
    CausticDepthCallback = GetWaterCausticFactor;
    Vec3 head = {};
    const int havePlayer = playerHead && playerHead(&head);
    UpdateReflectionLevel(eye, h, IsBoxInViewFrustum, havePlayer, head.z);
    // The reflection and refraction views pre-render here with the level and the plane (0, 0, +1) under
    // water, (0, 0, -1) above it, once the views draw.
    const uint64_t end = ReadPerformanceCounter();
    preRenderTime = float(double(end - start) / (double(ReadPerformanceFrequency()) * 0.001));
}

QenWaterVisuals& GetWaterVisuals() {
    // Never destroyed: the grid manager, a static of its own, may still release its grids' meshes at exit.
    static QenWaterVisuals* visuals = new QenWaterVisuals;
    return *visuals;
}

float GetWaterCausticFactor(float x, float y, float z, float, float radius) {
    return GetWaterVisuals().CausticFactor(x, y, z, radius);
}
