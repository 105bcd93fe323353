#pragma once
// The droplets drawn as camera-facing, rotated quads from a four-cell atlas: the displayed render list sorted
// per water grid far to near, the grids ordered far to near, two triangle strips (kind 3 alone, kinds 0-2
// together) with each grid's vertex count per strip so that a grid's range can be drawn with its own lights.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

class QenWaterGridManager;
class WaterParticleSystem;
struct KLVertexFormat;
struct LightRecord;
struct ModelDynamicMesh;
struct ModelPartRenderItem;
struct ObjectLightList;
struct WaterParticleSettings;
struct WaterGrid;
struct WaterGridSnapshot;
struct WaterParticleRenderRecord;

constexpr int kWaterParticleStripVertices = 10000;
// A quad starts only below this count.
constexpr int kWaterParticleStripLimit = 9994;
// Records nearer the camera than this (squared, 200 units) are not drawn.
constexpr float kWaterParticleNearSquared = 40000.0f;

struct WaterParticleVertex {
    float x, y, z;
    uint32_t colour;  // ARGB: white with alpha trunc(fade x 255)
    float u, v;
    float nx, ny, nz;  // the negated camera forward axis
    float tx, ty, tz;  // unit, along the quad's diagonal from its first corner to its third
    float one;
};
static_assert(sizeof(WaterParticleVertex) == 52);

struct WaterParticleCamera {
    Vec3 right, up, forward, position;
};

// -1 when grid a sorts before b for a camera looking along forward (a lies wholly beyond b along x, or,
// overlapping in x, along y), 1 the other way, 0 when the boxes overlap on both axes.
int CompareWaterGridsForView(const WaterGrid& a, const WaterGrid& b, const Vec3& forward);

class WaterParticleRenderer {
public:
    // The depth lists of gridCount grids over count records: each record's depth along the forward axis, its
    // fade lowered near the camera plane; a record in front of the camera joins its grid's list, which runs
    // from the largest depth to the smallest with ties in arrival order.
    void Sort(WaterParticleRenderRecord* records, int count, int gridCount, const WaterParticleCamera& camera);
    // The sort, the grid order and both strips from the displayed list of the pool.
    void Build(WaterParticleSystem& particles, const QenWaterGridManager& manager, const WaterParticleCamera& camera);
    // The same from a list of records (tests, and Build's body).
    void BuildFrom(WaterParticleRenderRecord* records, int count, const QenWaterGridManager& manager,
                   const WaterParticleCamera& camera);

    std::vector<int32_t> heads;  // per grid, into the records; -1 empty
    std::vector<int32_t> order;  // grid indices, far to near
    std::vector<int32_t> countA, countB;  // per slot of the order: vertices written to each strip
    std::vector<WaterParticleVertex> stripA, stripB;
    // The strips on the device (A, B): rings of two vertex buffers of kWaterParticleStripVertices particle vertices
    // with the indices 0, 1, 2 ... the batch draw takes, written by UploadWaterParticleStrips; null until then.
    ModelDynamicMesh* geometry[2] = {};

    WaterParticleRenderer() = default;
    WaterParticleRenderer(const WaterParticleRenderer&) = delete;
    WaterParticleRenderer& operator=(const WaterParticleRenderer&) = delete;
    ~WaterParticleRenderer();
};

// The particle vertex's declaration (position, colour, atlas coordinates, normal, tangent: 52 bytes), made on first
// use on the main device; null without one.
KLVertexFormat* WaterParticleDeclaration();
// Both strips into their rings' next buffers (a strip without vertices is left alone): 1 when every strip that has
// vertices is on the device.
int UploadWaterParticleStrips(WaterParticleRenderer& r);
// The rings' buffers released (a device loss, the level's end); the next upload makes them again.
void ReleaseWaterParticleBuffers(WaterParticleRenderer& r);
// The droplets' textures: the atlas, its normal and glint sheets (0: none), and the copy of the scene behind them.
struct WaterParticleTextures {
    int32_t diffuse = 0, normal = 0, specular = 0, scene = 0;
};
// What a pass's items take beyond the atlas: the normal and glint sheets, the scene behind.
enum : uint32_t { kDropletItemMaps = 0x1u, kDropletItemScene = 0x2u };
// A range's render item from the particle settings: the atlas as its diffuse texture multiplied by the vertex colour
// (the fade in its alpha), the base colour (values 0-2) as its colour scale, the tint (values 3-5) added to the
// renderer's base tint, the light set's ambient and the chosen lights of the list (none without one); with
// kDropletItemMaps the normal sheet bends the lighting along the vertices' tangents and the glint sheet weighs the
// lights' highlights, with kDropletItemScene the scene behind shows through.
void FillWaterParticleItem(ModelPartRenderItem& item, const WaterParticleSettings& settings,
                           const WaterParticleTextures& textures, uint32_t takes, const ObjectLightList* lights);

// The surface mesh node's light list of a grid that is not flat and whose node is live; null otherwise.
ObjectLightList* WaterGridLightList(const WaterGrid& grid);
// The lighting phase's step: for every slot of the order with vertices in strip A, its grid's light list (above)
// gathers at most 8 lights of any mask that reach the grid's water box (its snapshot's, in world axes). Returns the
// lists gathered.
int32_t GatherWaterParticleLights(const WaterParticleRenderer& r, const QenWaterGridManager& manager,
                                  const std::vector<WaterGridSnapshot>& grids);
// A droplet's colour lit at p: its alpha kept, its white scaled by the ambient plus every chosen omni light of the
// list (each light's colour falling off from 1 at its inner radius to 0 at its outer), each channel at most 1. Without a
// list the droplet takes the ambient alone. The draws' processor lighting while the material shader cannot be made.
uint32_t LightWaterParticleColour(uint32_t colour, const ObjectLightList* list, const LightRecord* table,
                                  const float ambient[3], const Vec3& p);

// "Std_Render_Spray": strip A (kind 3) in two passes. The first clears the stencil and marks 128 where a droplet's
// alpha passes the test (above 22), writing no colour, its items unlit with the atlas and the scene behind; the
// second draws the colour where it is marked, each item lit by its grid's list with the atlas and its two sheets. Only the slots whose grid has a surface mesh draw, each its own range
// of the uploaded strip through its render item's material shader (the offset grows by every slot's count, drawn or
// not); without that shader or the uploaded strip, each range's quads lit on the processor (LightWaterParticleColour)
// as one triangle list. Returns the triangles drawn a pass (0: none, no state touched).
int32_t DrawWaterSprayStrip(const WaterParticleRenderer& r, const QenWaterGridManager& manager,
                            const WaterParticleSettings& settings, const WaterParticleTextures& textures);
// Particle layer 0's water pass: strip B (kinds 0-2) over the scene, alpha test above 8, its alpha added into the
// layer's (a separate alpha blend of inverse destination alpha and one), its items lit with the atlas, its two sheets
// and the scene behind; the colour writes the layer set are kept. Returns the triangles drawn.
int32_t DrawWaterParticlesOverScene(const WaterParticleRenderer& r, const QenWaterGridManager& manager,
                                    const WaterParticleSettings& settings, const WaterParticleTextures& textures);
// The ranges the two draws above drew through their render items' material shader since the last call.
int32_t TakeWaterParticleMaterialRanges();
