#include "water/water_particle_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "models/drawing/model_part_drawing.h"
#include "models/drawing/model_render_item.h"
#include "models/drawing/model_shading.h"
#include "models/instances/vertex_formats.h"
#include "render/batch/render_batch.h"
#include "render/batch/transform_state.h"
#include "render/light_record.h"
#include "render/light_set.h"
#include "render/lighting/object_lights.h"
#include "render/render_state_cache.h"
#include "render/shader/draw_states.h"
#include "render/shader/screen_quads.h"
#include "render/shader/vertex_format.h"
#include "render/view.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_particles.h"
#include "water/water_render_compiler.h"
#include "water/water_visuals.h"

namespace {

// The material flags whose shader multiplies in the vertex colour, and reads the vertices' tangents.
constexpr uint32_t kWaterParticleVertexColourFlag = 0x10u, kWaterParticleTangentFlag = 0x40u;

const float* SineTable() {
    static float table[256];
    static const bool made = [] {
        for (int i = 0; i < 256; ++i) table[i] = std::sin(6.2831855f * float(i) / 256.0f);
        return true;
    }();
    (void)made;
    return table;
}

Vec3 Rotate(const Vec3& v, const Vec3& F, float S, float C) {
    const Vec3 fx = Vec3Cross(F, v);
    const float d = Vec3Dot(F, v) * (1.0f - S);
    return MakeVec3(v.x * S + fx.x * C + F.x * d, v.y * S + fx.y * C + F.y * d, v.z * S + fx.z * C + F.z * d);
}

}  // namespace

int CompareWaterGridsForView(const WaterGrid& a, const WaterGrid& b, const Vec3& F) {
    if (a.originX >= b.originX + b.sizeX) return F.x > 0.0f ? -1 : 1;
    if (b.originX >= a.originX + a.sizeX) return F.x > 0.0f ? 1 : -1;
    if (a.originY >= b.originY + b.sizeY) return F.y > 0.0f ? -1 : 1;
    if (b.originY >= a.originY + a.sizeY) return F.y > 0.0f ? 1 : -1;
    return 0;
}

void WaterParticleRenderer::Sort(WaterParticleRenderRecord* records, int count, int gridCount,
                                 const WaterParticleCamera& camera) {
    heads.assign(size_t(std::max(gridCount, 0)), -1);
    const Vec3& F = camera.forward;
    for (int i = 0; i < count; ++i) {
        WaterParticleRenderRecord& r = records[i];
        r.next = -1;
        r.depth = F.x * (r.x - camera.position.x) + F.y * (r.y - camera.position.y) + F.z * (r.z - camera.position.z);
        if (!(r.depth > 0.0f)) continue;
        r.fade *= std::min(r.depth * 0.005f, 1.0f);
        if (r.grid < 0 || r.grid >= gridCount) continue;
        int32_t* link = &heads[size_t(r.grid)];
        while (*link >= 0 && !(records[*link].depth < r.depth)) link = &records[*link].next;
        r.next = *link;
        *link = i;
    }
}

void WaterParticleRenderer::Build(WaterParticleSystem& particles, const QenWaterGridManager& manager,
                                  const WaterParticleCamera& camera) {
    BuildFrom(particles.DisplayedMutable(), particles.DisplayedCount(), manager, camera);
}

void WaterParticleRenderer::BuildFrom(WaterParticleRenderRecord* records, int count, const QenWaterGridManager& manager,
                                      const WaterParticleCamera& camera) {
    const int grids = int(manager.GridCount());
    Sort(records, count, grids, camera);
    stripA.clear();
    stripB.clear();
    order.resize(size_t(grids));
    for (int i = 0; i < grids; ++i) order[size_t(i)] = i;
    // An insertion sort: the comparison is not a strict order (overlapping grids compare equal), which a
    // library sort may not be given.
    for (int i = 1; i < grids; ++i)
        for (int j = i; j > 0 && CompareWaterGridsForView(*manager.Grid(order[size_t(j)]),
                                                          *manager.Grid(order[size_t(j - 1)]), camera.forward) < 0;
             --j)
            std::swap(order[size_t(j)], order[size_t(j - 1)]);
    countA.assign(size_t(grids), 0);
    countB.assign(size_t(grids), 0);
    const float* sine = SineTable();
    const Vec3 F = camera.forward, N = MakeVec3(-F.x, -F.y, -F.z);
    static const float kCells[4][2] = {{0.0f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.0f}, {0.5f, 0.5f}};
    for (int slot = 0; slot < grids; ++slot) {
        const size_t a0 = stripA.size(), b0 = stripB.size();
        for (int32_t i = heads[size_t(order[size_t(slot)])]; i >= 0; i = records[i].next) {
            const WaterParticleRenderRecord& r = records[i];
            const Vec3 P = MakeVec3(r.x, r.y, r.z);
            const Vec3 d = MakeVec3(P.x - camera.position.x, P.y - camera.position.y, P.z - camera.position.z);
            if (Vec3Dot(d, d) < kWaterParticleNearSquared) continue;
            const int kind = r.kind & 3;
            std::vector<WaterParticleVertex>& strip = kind == 3 ? stripA : stripB;
            if (int(strip.size()) >= kWaterParticleStripLimit) continue;
            const uint32_t a = uint32_t(r.angle) >> 24;
            const float S = sine[a], C = sine[(a + 64) & 255];
            const Vec3 R = Rotate(camera.right, F, S, C), U = Rotate(camera.up, F, S, C);
            const Vec3 H = MakeVec3(R.x * r.size, R.y * r.size, R.z * r.size);
            const Vec3 K = MakeVec3(U.x * r.size, U.y * r.size, U.z * r.size);
            const float hl = std::sqrt(Vec3Dot(H, H));
            const Vec3 T = hl > 0.0f ? MakeVec3(H.x / hl, H.y / hl, H.z / hl) : MakeVec3(1.0f, 0.0f, 0.0f);
            const uint32_t alpha = uint32_t(std::clamp(r.fade, 0.0f, 1.0f) * 255.0f);
            const uint32_t colour = alpha << 24 | 0x00FFFFFFu;
            const float* cell = kCells[kind];
            auto vertex = [&](float sx, float sy, float u, float v) {
                return WaterParticleVertex{P.x + sx * H.x + sy * K.x, P.y + sx * H.y + sy * K.y, P.z + sx * H.z + sy * K.z,
                                           colour, cell[0] + u, cell[1] + v, N.x, N.y, N.z, T.x, T.y, T.z, 1.0f};
            };
            const WaterParticleVertex A = vertex(-1, 1, 0.0f, 0.5f), B = vertex(-1, -1, 0.0f, 0.0f),
                                      Cc = vertex(1, 1, 0.5f, 0.5f), D = vertex(1, -1, 0.5f, 0.0f);
            for (const WaterParticleVertex& v : {A, A, B, Cc, D, D}) strip.push_back(v);
        }
        countA[size_t(slot)] = int32_t(stripA.size() - a0);
        countB[size_t(slot)] = int32_t(stripB.size() - b0);
    }
}

ObjectLightList* WaterGridLightList(const WaterGrid& grid) {
    if (grid.flat || !grid.visualHandle) return nullptr;
    auto* node = static_cast<WaterMeshNode*>(grid.visualHandle);
    return node->removalCountdown == 0 ? &node->lights : nullptr;
}

int32_t GatherWaterParticleLights(const WaterParticleRenderer& r, const QenWaterGridManager& manager,
                                  const std::vector<WaterGridSnapshot>& grids) {
    int32_t gathered = 0;
    const size_t slots = std::min(r.order.size(), r.countA.size());
    for (size_t slot = 0; slot < slots; ++slot) {
        const WaterGrid* g = r.countA[slot] > 0 ? manager.Grid(r.order[slot]) : nullptr;
        ObjectLightList* list = g ? WaterGridLightList(*g) : nullptr;
        // The box as the water frame's start left it: the chain's jobs write the grid's own while the frame draws.
        const auto s = std::find_if(grids.begin(), grids.end(), [g](const WaterGridSnapshot& e) { return e.grid == g; });
        if (!list || s == grids.end()) continue;
        const Vec3 c = Vec3Scale(Vec3Add(s->boxMin, s->boxMax), 0.5f);
        const float radius = 0.5f * Vec3Length(Vec3Sub(s->boxMax, s->boxMin));
        GatherAffectingLights(*list, &s->boxMax, &s->boxMin, {c.x, c.y, c.z, radius}, 0, kObjectLightListMax,
                              0xFFFFFFFFu, nullptr, nullptr, 0);
        ++gathered;
    }
    return gathered;
}

uint32_t LightWaterParticleColour(uint32_t colour, const ObjectLightList* list, const LightRecord* table,
                                  const float ambient[3], const Vec3& p) {
    float rgb[3] = {ambient[0], ambient[1], ambient[2]};
    for (int32_t k = 0; list && table && k < std::clamp(list->chosenCount, 0, kObjectLightListMax); ++k) {
        const LightRecord& l = table[list->chosen[k]];
        if (l.kind != kLightOmni) continue;
        const float d = Vec3Length(Vec3Sub(p, MakeVec3(l.position.x, l.position.y, l.position.z)));
        const float span = l.outerRadius - l.innerRadius;
        const float f = d <= l.innerRadius ? 1.0f : span > 0.0f ? std::clamp(1.0f - (d - l.innerRadius) / span, 0.0f, 1.0f) : 0.0f;
        const Vec4& c = l.EffectiveColour();
        rgb[0] += c.x * f, rgb[1] += c.y * f, rgb[2] += c.z * f;
    }
    uint32_t out = colour & 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        const float v = std::isfinite(rgb[i]) ? std::clamp(rgb[i], 0.0f, 1.0f) : 0.0f;
        const uint32_t white = (colour >> (16 - 8 * i)) & 0xFFu;
        out |= uint32_t(std::lround(float(white) * v)) << (16 - 8 * i);
    }
    return out;
}

namespace {

constexpr uint32_t kSprayAlphaRef = 22, kOverSceneAlphaRef = 8, kBlendInvDestAlpha = 8;
std::vector<ColouredRibbonVertex> s_dropletTriangles;

// Without the material shader (its fragments missing) or the strips on the device: the slots that draw (as
// below), each range lit on the processor by its node's light list; the offset grows by every slot's count, drawn or not. Each quad goes out as two
// triangles with its lit colour in its vertices.
const std::vector<ColouredRibbonVertex>& DropletTriangles(const WaterParticleRenderer& r, const QenWaterGridManager& m,
                                                          const std::vector<WaterParticleVertex>& strip,
                                                          const std::vector<int32_t>& counts) {
    float ambient[4];
    GetAmbientColour(ambient);
    std::vector<ColouredRibbonVertex>& tris = s_dropletTriangles;
    tris.clear();
    size_t first = 0;
    for (size_t slot = 0; slot < counts.size() && first < strip.size(); ++slot) {
        const size_t end = std::min(strip.size(), first + size_t(std::max(counts[slot], 0)));
        const WaterGrid* g = slot < r.order.size() ? m.Grid(r.order[slot]) : nullptr;
        const ObjectLightList* lights = g ? WaterGridLightList(*g) : nullptr;
        for (size_t q = first; lights && q + 6 <= end; q += 6) {
            const WaterParticleVertex* s = &strip[q];
            const Vec3 centre = MakeVec3((s[1].x + s[4].x) * 0.5f, (s[1].y + s[4].y) * 0.5f, (s[1].z + s[4].z) * 0.5f);
            const uint32_t colour = LightWaterParticleColour(s[1].colour, lights, g_LightSet.records, ambient, centre);
            for (int k : {1, 2, 3, 3, 2, 4}) tris.push_back({s[k].x, s[k].y, s[k].z, colour, s[k].u, s[k].v});
        }
        first = end;
    }
    return tris;
}

// One draw of the triangles (or, without the vertex-colour shader, one strip a quad with its colour): alpha blended
// (source alpha, inverse source alpha), no depth writes, no culling, the given colour writes and an alpha test
// above the reference.
void DrawDropletTriangles(const std::vector<ColouredRibbonVertex>& tris, int32_t texture, uint32_t colourWrite,
                          uint32_t alphaRef) {
    auto begin = [&](uint32_t colour) {
        BeginDebugRibbons(texture, colour, 1, 0, 0.0f);
        SetRenderStateCached(kGfxRsColorWriteEnable, colourWrite);
        SetRenderStateCached(kGfxRsAlphaTestEnable, 1);
        SetRenderStateCached(kGfxRsAlphaRef, alphaRef);
        SetRenderStateCached(kGfxRsAlphaFunc, kGfxCmpGreater);
    };
    begin(0xFFFFFFFFu);
    if (DrawColouredRibbonTriangles(texture, tris.data(), int32_t(tris.size()))) return;
    for (size_t q = 0; q + 6 <= tris.size(); q += 6) {
        const ColouredRibbonVertex* t = &tris[q];
        begin(t[0].colour);
        DebugRibbons.count = 0;
        DebugRibbons.stripStart = 1;
        for (const ColouredRibbonVertex* v : {&t[0], &t[1], &t[2], &t[5]})
            AddRibbonVertex({v->x, v->y, v->z, 0.0f, 0.0f, 0.0f, v->u, v->v});
        FlushRibbons();
    }
}

}  // namespace

WaterParticleRenderer::~WaterParticleRenderer() {
    ReleaseWaterParticleBuffers(*this);
    for (ModelDynamicMesh*& g : geometry) {
        delete g;
        g = nullptr;
    }
}

KLVertexFormat* WaterParticleDeclaration() {
    static WaterVertexFormatCache cache;
    return CachedWaterVertexFormat(cache,
                                   {{kVtxFloat3, kGfxUsagePosition},
                                    {kVtxColour, kGfxUsageColor},
                                    {kVtxFloat2, kGfxUsageTexCoord},
                                    {kVtxFloat3, kGfxUsageNormal},
                                    {kVtxFloat4, kGfxUsageTangent}},
                                   uint32_t(sizeof(WaterParticleVertex)));
}

namespace {

// A strip into its ring's next buffer, with the indices 0 .. n - 1 (the batch draws are indexed).
int UploadStrip(ModelDynamicMesh*& ring, const std::vector<WaterParticleVertex>& strip) {
    if (strip.empty()) return 1;
    if (!ring) {
        ring = new (std::nothrow) ModelDynamicMesh;
        if (!ring) return 0;
        ring->slotCount = 2;
        ring->stride = int32_t(sizeof(WaterParticleVertex));
        ring->hasIndices = 1;
        ring->vertexCount = kWaterParticleStripVertices;
        ring->indexCount = kWaterParticleStripVertices;
    }
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!LockDynamicMeshBuffers(ring, &vertices, &indices)) return 0;
    const bool locked = vertices && indices;
    const size_t n = std::min(strip.size(), size_t(kWaterParticleStripVertices));
    if (locked) {
        std::memcpy(vertices, strip.data(), n * sizeof(WaterParticleVertex));
        auto* out = static_cast<uint16_t*>(indices);
        for (size_t i = 0; i < n; ++i) out[i] = uint16_t(i);
    }
    UnlockDynamicMeshBuffers(ring);
    return locked && ring->vertexBuffer && ring->indexBuffer ? 1 : 0;
}

}  // namespace

int UploadWaterParticleStrips(WaterParticleRenderer& r) {
    const int a = UploadStrip(r.geometry[0], r.stripA);
    const int b = UploadStrip(r.geometry[1], r.stripB);
    return a && b;
}

void ReleaseWaterParticleBuffers(WaterParticleRenderer& r) {
    for (ModelDynamicMesh* g : r.geometry)
        if (g) ReleaseDynamicBuffers(g);
}

void FillWaterParticleItem(ModelPartRenderItem& item, const WaterParticleSettings& settings,
                           const WaterParticleTextures& textures, uint32_t takes, const ObjectLightList* lights) {
    item = ModelPartRenderItem();
    item.diffuseTexture = textures.diffuse;
    item.materialFlags = kWaterParticleVertexColourFlag;
    if (takes & kDropletItemMaps) {
        item.bumpTexture = std::max(textures.normal, 0);
        if (item.bumpTexture) item.materialFlags |= kWaterParticleTangentFlag;
        item.specularTexture = std::max(textures.specular, 0);
        item.specularMap = item.specularTexture ? 1 : 0;
    }
    if (takes & kDropletItemScene) item.sceneColourTexture = std::max(textures.scene, 0);
    item.tinted = true;
    for (int i = 0; i < 3; ++i) {
        item.colourScale[i] = settings.v[i];
        item.tint[i] = GlobalTintOffset[i] + settings.v[3 + i];
    }
    item.colourScale[3] = 1.0f;
    item.tint[3] = GlobalTintAlpha;
    float ambient[4];
    GetAmbientColour(ambient);
    item.ambient = {ambient[0], ambient[1], ambient[2], 1.0f};
    if (lights) SetRenderItemLights(item, lights->chosen, std::clamp(lights->chosenCount, 0, kObjectLightListMax));
}

namespace {

int32_t s_materialRanges = 0;

struct DropletPass {
    uint32_t colourWrite;
    uint32_t alphaRef;
    bool lit;
    bool overScene;
    uint32_t takes;  // kDropletItem*
};

// Whether any slot of the strip draws: its grid not flat with a live surface mesh node, and a quad in its range.
bool AnyRangeDraws(const WaterParticleRenderer& r, const QenWaterGridManager& m, const std::vector<int32_t>& counts) {
    for (size_t slot = 0; slot < counts.size() && slot < r.order.size(); ++slot) {
        const WaterGrid* g = m.Grid(r.order[slot]);
        if (counts[slot] >= 3 && g && WaterGridLightList(*g)) return true;
    }
    return false;
}

// Whether the strip draws through the material shader: on the device, with its declaration and a shader for its
// first drawing range's item.
bool MaterialPathReady(const WaterParticleRenderer& r, const WaterParticleSettings& s, int strip,
                       const WaterParticleTextures& textures) {
    const ModelDynamicMesh* ring = r.geometry[strip];
    // A new buffer of the ring waits for the deferred queue to make it on the device.
    if (!ring || !ring->vertexBuffer || !ring->vertexBuffer->GetDeviceBuffer() || !ring->indexBuffer ||
        !ring->indexBuffer->GetDeviceBuffer() || !WaterParticleDeclaration())
        return false;
    RegisterModelShading();
    for (int32_t f : {kModelFragPositionTransform, kModelFragAttributeMap, kModelFragWriteColour})
        if (ModelFragmentId(f) <= 0) return false;
    static ModelPartRenderItem item;
    static ModelPartShaderCache shaders;
    FillWaterParticleItem(item, s, textures, 0, nullptr);
    return SelectMaterialShader(item, &shaders) != nullptr;
}

// The slots of a strip that draw, each its own range of the uploaded strip through its render item's material
// shader: alpha blended (source alpha, inverse source alpha), no depth writes, no culling, the pass's colour writes
// and an alpha test above its reference. The offset grows by every slot's count, drawn or not. The triangles drawn.
int32_t DrawStripRanges(const WaterParticleRenderer& r, const QenWaterGridManager& m, const WaterParticleSettings& s,
                        int strip, const WaterParticleTextures& textures, const DropletPass& pass) {
    const ModelDynamicMesh* ring = r.geometry[strip];
    const std::vector<int32_t>& counts = strip == 0 ? r.countA : r.countB;
    const size_t vertices = (strip == 0 ? r.stripA : r.stripB).size();
    KLVertexFormat* declaration = WaterParticleDeclaration();
    static KLRenderBatch* batch = AllocateRenderBatch();
    static ModelPartRenderItem item;
    static ModelPartShaderCache shaders;
    static KLTransformState transform;
    if (!ring || !ring->vertexBuffer || !ring->indexBuffer || !declaration || !batch) return 0;
    Matrix4 identity;
    Matrix4Identity(identity);
    transform.SetWorld(identity);
    transform.SetView(CurrentView.view);
    transform.SetProjection(CurrentView.projection);
    int32_t drawn = 0;
    size_t first = 0;
    BeginBatchStateTracking(0);
    for (size_t slot = 0; slot < counts.size() && first < vertices; ++slot) {
        const size_t count = std::min(vertices - first, size_t(std::max(counts[slot], 0)));
        const WaterGrid* g = slot < r.order.size() ? m.Grid(r.order[slot]) : nullptr;
        const ObjectLightList* lights = g ? WaterGridLightList(*g) : nullptr;
        if (count >= 3 && lights) {
            FillWaterParticleItem(item, s, textures, pass.takes, pass.lit ? lights : nullptr);
            CompileWaterItemBatch(*batch, transform, kGfxCullNone, false, item, declaration, &shaders);
            if (!batch->shader) break;
            batch->AddRenderState(kGfxRsColorWriteEnable, pass.colourWrite);
            batch->AddRenderState(kGfxRsAlphaTestEnable, 1);
            batch->AddRenderState(kGfxRsAlphaRef, pass.alphaRef);
            batch->AddRenderState(kGfxRsAlphaFunc, kGfxCmpGreater);
            if (pass.overScene) {
                batch->AddRenderState(kGfxRsSeparateAlphaBlendEnable, 1);
                batch->SetBlend(0, PackBlend(kGfxBlendSrcAlpha, kGfxBlendOpAdd, kGfxBlendInvSrcAlpha, kBlendInvDestAlpha,
                                             kGfxBlendOpAdd, kGfxBlendOne));
            }
            KLBatchMesh mesh;
            mesh.vertexBuffer = ring->vertexBuffer;
            mesh.indexBuffer = ring->indexBuffer;
            mesh.vertexDeclaration = declaration;
            mesh.streamStride = uint32_t(sizeof(WaterParticleVertex));
            mesh.primitiveType = kGfxPtTriangleStrip;
            mesh.startIndex = uint32_t(first);
            mesh.numVertices = uint32_t(vertices);
            mesh.primitiveCount = uint32_t(count - 2);
            batch->SetDrawFromMesh(mesh);
            if (DrawBatch(batch, nullptr)) {
                drawn += int32_t(count - 2);
                ++s_materialRanges;
            }
        }
        first += count;
    }
    EndBatchStateTracking();
    return drawn;
}

// How a strip draws this frame: through its ranges' material shader (1), as the processor-lit list it fills into
// *tris (0), or not at all (-1: no range draws, no state touched).
int ChooseDropletPath(const WaterParticleRenderer& r, const QenWaterGridManager& m, const WaterParticleSettings& s,
                      int strip, const WaterParticleTextures& textures, const std::vector<ColouredRibbonVertex>** tris) {
    const std::vector<WaterParticleVertex>& vertices = strip == 0 ? r.stripA : r.stripB;
    const std::vector<int32_t>& counts = strip == 0 ? r.countA : r.countB;
    if (vertices.empty() || !AnyRangeDraws(r, m, counts)) return -1;
    if (MaterialPathReady(r, s, strip, textures)) return 1;
    *tris = &DropletTriangles(r, m, vertices, counts);
    return (*tris)->empty() ? -1 : 0;
}

}  // namespace

int32_t DrawWaterSprayStrip(const WaterParticleRenderer& r, const QenWaterGridManager& m,
                            const WaterParticleSettings& settings, const WaterParticleTextures& textures) {
    const int32_t texture = textures.diffuse;
    const std::vector<ColouredRibbonVertex>* tris = nullptr;
    const int path = ChooseDropletPath(r, m, settings, 0, textures, &tris);
    if (path < 0) return 0;
    const bool material = path == 1;
    SetStencilMarkStates();
    ClearStencilToZero();
    int32_t drawn = 0;
    if (material) drawn = DrawStripRanges(r, m, settings, 0, textures, {0, kSprayAlphaRef, false, false, kDropletItemScene});
    else DrawDropletTriangles(*tris, texture, 0, kSprayAlphaRef), drawn = int32_t(tris->size() / 3);
    SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 0);
    SetStencilWriteAlwaysStates();
    SetStencilTestEqualStates();
    if (material) DrawStripRanges(r, m, settings, 0, textures, {15, kSprayAlphaRef, true, false, kDropletItemMaps});
    else DrawDropletTriangles(*tris, texture, 15, kSprayAlphaRef);
    SetRenderStateCached(kGfxRsStencilEnable, 0);
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    if (material) SetRenderStateCached(kGfxRsZWriteEnable, 1);
    else EndDebugRibbons();
    return drawn;
}

int32_t DrawWaterParticlesOverScene(const WaterParticleRenderer& r, const QenWaterGridManager& m,
                                    const WaterParticleSettings& settings, const WaterParticleTextures& textures) {
    const int32_t texture = textures.diffuse;
    const std::vector<ColouredRibbonVertex>* tris = nullptr;
    const int path = ChooseDropletPath(r, m, settings, 1, textures, &tris);
    if (path < 0) return 0;
    const bool material = path == 1;
    const uint32_t colourWrite = GetRenderStateCache(kGfxRsColorWriteEnable);
    int32_t drawn = 0;
    if (material) {
        drawn = DrawStripRanges(r, m, settings, 1, textures,
                                {15, kOverSceneAlphaRef, true, true, kDropletItemMaps | kDropletItemScene});
    } else {
        SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 1);
        SetRenderStateCached(kGfxRsSrcBlendAlpha, kBlendInvDestAlpha);
        SetRenderStateCached(kGfxRsDestBlendAlpha, kGfxBlendOne);
        SetRenderStateCached(kGfxRsBlendOpAlpha, kGfxBlendOpAdd);
        DrawDropletTriangles(*tris, texture, 15, kOverSceneAlphaRef);
        drawn = int32_t(tris->size() / 3);
    }
    SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 0);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsColorWriteEnable, colourWrite);
    if (material) SetRenderStateCached(kGfxRsZWriteEnable, 1);
    else EndDebugRibbons();
    return drawn;
}

int32_t TakeWaterParticleMaterialRanges() {
    const int32_t n = s_materialRanges;
    s_materialRanges = 0;
    return n;
}
