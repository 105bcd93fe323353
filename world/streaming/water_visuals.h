#pragma once
// The water's drawing state: the one process-wide device user through which the surface meshes' dynamic buffers
// survive a device loss, with the two water views, the water render item and its parameter block, the lights
// that shade the water and the list of surface meshes. The water rendering fills and draws it.
#include <cstdint>

#include "app/core/sync.h"
#include "render/device_user.h"
#include "render/render_target.h"
#include "render/texture_object.h"

constexpr uint32_t kWaterVisualsInitialised = 1;
constexpr uint32_t kWaterVisualsUnderwater = 2;
constexpr int kWaterLightEntries = 256;
constexpr int kWaterRenderParams = 86;

struct QenWaterLightSet {
    struct Entry {
        int32_t light;
        float weight;
    } entries[kWaterLightEntries] = {};
    int32_t count = 0;
    float colourScale = 0.5f;
};

// The cells of a water grid as its surface mesh uses them: c1 along one strip row, c2 strip rows.
struct WaterMeshCells {
    int32_t rowCells = 0;
    int32_t rows = 0;
};

// A surface mesh's buffer ring and its counts; the ring is the model runtime's dynamic mesh.
struct WaterSurfaceMesh {
    void* ring = nullptr;
    int32_t vertexCount = 0, indexCount = 0, primitiveCount = 0;
    uint32_t state = 0;
    uint32_t retireCountdown = 0;  // 0 while live
    WaterMeshCells grid;
    WaterSurfaceMesh* next = nullptr;
};

// The water rendering's shared ring of water particles.
struct WaterParticleRing {
    void* ring = nullptr;
    int32_t setUp = 0;
};
extern WaterParticleRing WaterParticleBufferRing;

// The two views of the water: each a scene copy drawn into its own target.
struct QenWaterRefractionRender {
    KLTextureObject texture;
    KLRenderTarget target;
};
struct QenWaterReflectionRender {
    KLTextureObject texture;
    KLRenderTarget target;
};

// The render item of the water surface (cleared by Init).
struct WaterRenderItem {
    uint32_t words[16] = {};
    uint32_t* params = nullptr;
    void Init() { *this = WaterRenderItem{}; }
};

// The ring counts of a grid: vertices (c1 + 1)(c2 + 1), indices (2n - 2) c2 with n = (c1 + 1) + 2 floor((c1 + 8) / 8),
// primitives indices - 2.
void WaterMeshCounts(const WaterMeshCells& grid, int32_t& vertices, int32_t& indices, int32_t& primitives);

class QenWaterVisuals : public KLDeviceUser {
public:
    QenWaterVisuals();
    ~QenWaterVisuals() override;
    QenWaterVisuals(const QenWaterVisuals&) = delete;
    QenWaterVisuals& operator=(const QenWaterVisuals&) = delete;

    int32_t ReleaseDeviceObjects(int32_t reason) override;
    void CreateDeviceObjects() override;
    void ShareDeviceObjects(KLDeviceUser* first) override;

    // A new record at the head of the list for a grid, state 3 (to be built).
    WaterSurfaceMesh* AddSurfaceMesh(const WaterMeshCells& grid, void* ring);
    // Bit 2 from the surface height h at the view: set unless -h is above the view's z.
    void DecideUnderwater(float surfaceHeight, float viewZ);

    uint32_t flags = 0;
    QenWaterLightSet lights;
    KLRenderTarget* particleTarget = nullptr;
    WaterRenderItem renderItem;
    uint32_t params[kWaterRenderParams] = {};
    QenWaterRefractionRender refraction;
    QenWaterReflectionRender reflection;
    KLDualTextureTarget spareTarget;
    WaterSurfaceMesh* meshes = nullptr;
    CriticalSection lock;
};

// The process-wide object, made on first use.
QenWaterVisuals& WaterVisuals();
