#include "world/streaming/water_visuals.h"

#include <new>

#include "world/streaming/streaming_model_services.h"

WaterParticleRing WaterParticleBufferRing;

void WaterMeshCounts(const WaterMeshCells& g, int32_t& vertices, int32_t& indices, int32_t& primitives) {
    int32_t c1 = g.rowCells, c2 = g.rows;
    int32_t n = (c1 + 1) + 2 * ((c1 + 8) / 8);
    vertices = (c1 + 1) * (c2 + 1);
    indices = (2 * n - 2) * c2;
    primitives = indices - 2;
}

QenWaterVisuals::QenWaterVisuals() {
    renderItem.Init();
    lights.colourScale = 0.5f;
    flags = 0;
    meshes = nullptr;
    particleTarget = nullptr;
}

QenWaterVisuals::~QenWaterVisuals() {
    while (meshes) {
        WaterSurfaceMesh* next = meshes->next;
        delete meshes;
        meshes = next;
    }
}

int32_t QenWaterVisuals::ReleaseDeviceObjects(int32_t) {
    const StreamingModelServicesTable& s = g_StreamingModelServices;
    for (WaterSurfaceMesh* m = meshes; m; m = m->next)
        if (m->ring && s.releaseDynamicRing) s.releaseDynamicRing(m->ring);
    if (WaterParticleBufferRing.ring && s.releaseDynamicRing) s.releaseDynamicRing(WaterParticleBufferRing.ring);
    WaterParticleBufferRing.setUp = 0;
    return 1;
}

void QenWaterVisuals::CreateDeviceObjects() {
    const StreamingModelServicesTable& s = g_StreamingModelServices;
    for (WaterSurfaceMesh* m = meshes; m; m = m->next) {
        WaterMeshCounts(m->grid, m->vertexCount, m->indexCount, m->primitiveCount);
        if (m->ring && s.forgetDynamicRing) s.forgetDynamicRing(m->ring, m->vertexCount, m->indexCount);
        m->state = 3;
        m->retireCountdown = 0;
    }
}

void QenWaterVisuals::ShareDeviceObjects(KLDeviceUser*) {}

WaterSurfaceMesh* QenWaterVisuals::AddSurfaceMesh(const WaterMeshCells& grid, void* ring) {
    WaterSurfaceMesh* m = new (std::nothrow) WaterSurfaceMesh;
    if (!m) return nullptr;
    m->grid = grid;
    m->ring = ring;
    WaterMeshCounts(grid, m->vertexCount, m->indexCount, m->primitiveCount);
    m->state = 3;
    m->next = meshes;
    meshes = m;
    return m;
}

void QenWaterVisuals::DecideUnderwater(float h, float z) {
    if (-h > z) flags &= ~kWaterVisualsUnderwater;
    else flags |= kWaterVisualsUnderwater;
}

QenWaterVisuals& WaterVisuals() {
    static QenWaterVisuals visuals;
    return visuals;
}
