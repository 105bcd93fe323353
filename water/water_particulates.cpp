#include "water/water_particulates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "app/core/random.h"
#include "models/drawing/model_part_drawing.h"
#include "models/drawing/model_render_item.h"
#include "models/instances/vertex_formats.h"
#include "render/batch/render_batch.h"
#include "render/batch/transform_state.h"
#include "render/device_user.h"
#include "render/light_set.h"
#include "render/lighting/object_lights.h"
#include "render/object_light_list.h"
#include "render/shader/screen_quads.h"
#include "render/render_state_cache.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_items.h"
#include "water/water_particle_render.h"
#include "water/water_render_compiler.h"

namespace {

Vec3 Unit(const Vec3& v) {
    const float l = Vec3Length(v);
    return l > 0.0f && std::isfinite(l) ? Vec3Scale(v, 1.0f / l) : MakeVec3(0.0f, 0.0f, 0.0f);
}
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The grid's box against a particulate box (heights up), with the grid's water top.
bool GridMeetsBox(const WaterGrid& g, float top, const ParticulateBox& b) {
    return g.originX <= b.maxX && g.originY <= b.maxY && g.floor + g.baseZ <= b.maxHeight &&
           b.minX <= g.originX + float(g.cols) * g.cellSize && b.minY <= g.originY + float(g.rows) * g.cellSize &&
           b.minHeight <= top;
}
bool GridMeetsBox(const WaterGrid& g, const ParticulateBox& b) { return GridMeetsBox(g, g.waterBoundsMax.z, b); }

struct CellRange {
    int32_t i0, i1, j0, j1;  // columns and rows, the ends exclusive
};
CellRange CellsUnder(const WaterGrid& g, const ParticulateBox& b) {
    const float c = g.cellSize;
    CellRange r;
    r.i0 = std::max(0, int32_t((b.minX - g.originX) / c) - 1);
    r.i1 = std::min(g.cols, 1 + int32_t((b.maxX - g.originX) / c));
    r.j0 = std::max(0, int32_t((b.minY - g.originY) / c) - 1);
    r.j1 = std::min(g.rows, 1 + int32_t((b.maxY - g.originY) / c));
    return r;
}

// A box whose extents are finite and whose cells a grid can hold without overflowing the trunc to int32.
bool UsableBox(const ParticulateBox& b) {
    const float v[6] = {b.minX, b.minY, b.minHeight, b.maxX, b.maxY, b.maxHeight};
    for (float f : v)
        if (!std::isfinite(f) || std::fabs(f) > 1e8f) return false;
    return b.valid != 0;
}

ParticulateBox Grown(ParticulateBox b, float by) {
    b.minX -= by, b.minY -= by, b.minHeight -= by;
    b.maxX += by, b.maxY += by, b.maxHeight += by;
    return b;
}

// The saved surface (depth plus ground) and the ground of a cell; a flat grid's constants for every cell.
float CellSurface(const WaterGrid& g, int32_t i, int32_t j) {
    if (g.flat) return g.flatDepth + g.flatGround;
    const int64_t k = g.Index(i, j);
    return g.SavedDepthAt(k) + g.GroundAt(k);
}
float CellGround(const WaterGrid& g, int32_t i, int32_t j) { return g.flat ? g.flatGround : g.GroundAt(g.Index(i, j)); }

// The copied offsets of cell (i, j); false when the copy does not hold the cell.
bool CopiedOffsets(const WaterParticulates& p, int gridIndex, const WaterGrid& g, int32_t i, int32_t j, float& ox,
                   float& oy) {
    if (gridIndex < 0 || size_t(gridIndex) >= p.offsets.size()) return false;
    const ParticulateOffsetRows& rows = p.offsets[size_t(gridIndex)];
    const int32_t row = j + 2 - rows.firstRow;
    if (rows.grid != &g || row < 0 || row >= rows.rowCount || rows.stride != g.Stride()) return false;
    const size_t k = size_t(row) * size_t(rows.stride) + size_t(i + 2);
    if (k >= rows.x.size()) return false;
    ox = rows.x[k] + (g.flat ? g.flatCentreX : 0.0f);
    oy = rows.y[k] + (g.flat ? g.flatCentreY : 0.0f);
    return std::isfinite(ox) && std::isfinite(oy);
}

// E and F turned about D by angle t (radians).
Vec3 Rotated(const Vec3& v, const Vec3& d, float t) {
    const float c = std::cos(t), s = std::sin(t);
    return Vec3Add(Vec3Add(Vec3Scale(v, c), Vec3Scale(Vec3Cross(d, v), s)), Vec3Scale(d, (1.0f - c) * Vec3Dot(v, d)));
}

void PutVertex(WaterParticulates& p, const Vec3& at, const Vec4& n, float u, float v) {
    p.vertices.push_back({at.x, at.y, at.z, n.x, n.y, n.z, u, v, kParticulateColour});
}

}  // namespace

WaterParticulates& GetWaterParticulates() {
    static WaterParticulates* p = new WaterParticulates;
    return *p;
}

void InitWaterParticulates(WaterParticulates& p) {
    p.vertices.clear();
    p.vertices.reserve(kParticulateMaxVertices);
    p.indices.clear();
    p.indices.reserve(kParticulateMaxIndices);
    p.batches.clear();
    p.count = 0;
    p.box = ParticulateBox{};
    p.jobBox = ParticulateBox{};
    p.offsets.clear();
    for (int i = 0; i < 256; ++i) {
        p.permutation[i] = i;
        p.samples[i] = RandomFloat();
    }
    for (int n = 0; n < 256; ++n) {
        const int a = RandomInt(255), b = RandomInt(255);
        std::swap(p.permutation[a], p.permutation[b]);
    }
    for (int i = 0; i < 256; ++i) {
        p.permutation[256 + i] = p.permutation[i];
        p.samples[256 + i] = p.samples[i];
    }
    for (int s = 0; s < kParticulateSlots; ++s) {
        p.slotAngles[s] = RandomFloat() * 360.0f;
        p.slotSpeeds[s] = RandomFloat() * 2.0f - 1.0f;
    }
    p.initialised = 1;
}

void AdvectWaterParticulates(WaterParticulates& p, const QenWaterGridManager& m, int record) {
    const ParticulateBox& b = p.jobBox;
    if (!UsableBox(b) || record < 0 || record >= m.RecordCount()) return;
    const float t = m.stepTime;
    if (!std::isfinite(t) || t == 0.0f) return;
    const WaterRegionRecordHead& r = m.Record(record);
    for (int32_t k = 0; k < r.gridCount; ++k) {
        WaterGrid* g = m.Grid(r.firstGrid + k);
        if (!g || g->forcePointCount == 0 || !g->driftX || !g->driftY || !GridMeetsBox(*g, b)) continue;
        const CellRange c = CellsUnder(*g, b);
        for (int32_t j = c.j0; j < c.j1; ++j)
            for (int32_t i = c.i0; i < c.i1; ++i) {
                const Vec3 at = MakeVec3(g->originX + float(i) * g->cellSize, g->originY + float(j) * g->cellSize,
                                         -b.meanHeight);
                const Vec3 v = SampleWaterCurrentVelocity(*g, at);
                const int64_t e = g->Index(i, j);
                g->driftX[e] += v.x * t;
                g->driftY[e] += v.y * t;
            }
    }
}

void PublishWaterParticulateFrame(WaterParticulates& p, const QenWaterGridManager& m) {
    p.jobBox = p.box;
    p.offsets.resize(m.GridCount());
    const bool usable = UsableBox(p.box);
    const ParticulateBox wide = Grown(p.box, kParticulateCopyMargin);
    for (uint32_t gi = 0; gi < m.GridCount(); ++gi) {
        ParticulateOffsetRows& rows = p.offsets[gi];
        const WaterGrid* g = m.Grid(int(gi));
        rows.grid = nullptr;
        rows.rowCount = 0;
        if (!usable || !g || !g->driftX || !g->driftY || !GridMeetsBox(*g, wide)) continue;
        const CellRange c = CellsUnder(*g, wide);
        if (c.j1 <= c.j0 || c.i1 <= c.i0) continue;
        rows.grid = g;
        rows.top = g->waterBoundsMax.z;
        rows.stride = g->Stride();
        rows.firstRow = c.j0 + 2;
        rows.rowCount = c.j1 - c.j0;
        const size_t n = size_t(rows.rowCount) * size_t(rows.stride);
        const size_t first = size_t(rows.firstRow) * size_t(rows.stride);
        rows.x.assign(g->driftX + first, g->driftX + first + n);
        rows.y.assign(g->driftY + first, g->driftY + first + n);
    }
}

void BuildWaterParticulates(WaterParticulates& p, const QenWaterGridManager& m, const Vec3 view[8], int paused,
                            float environmentDensity) {
    p.count = 0;
    p.batches.clear();
    p.vertices.clear();
    p.indices.clear();
    if (!p.initialised) return;
    p.density = std::isfinite(environmentDensity) ? std::max(0.4f * environmentDensity, 0.2f) : 0.2f;
    // The view's corners in the order of the frustum's side edges: 0-1, 3-2, 4-5 and 7-6 run near to far.
    const Vec3 c[8] = {view[0], view[4], view[5], view[1], view[2], view[6], view[7], view[3]};
    for (const Vec3& v : c)
        if (!Vec3IsFinite(v)) {
            p.box.valid = 0;
            return;
        }
    const Vec3 nearMean = Vec3Scale(Vec3Add(Vec3Add(c[0], c[3]), Vec3Add(c[4], c[7])), 0.25f);
    const Vec3 farMean = Vec3Scale(Vec3Add(Vec3Add(c[1], c[2]), Vec3Add(c[5], c[6])), 0.25f);
    const Vec3 D = Unit(Vec3Sub(farMean, nearMean));
    const Vec3 E = Unit(Vec3Sub(c[3], c[0])), F = Unit(Vec3Sub(c[4], c[0]));
    p.viewDirection = D, p.edgeE = E, p.edgeF = F;
    Vec3 t[8];
    for (int k = 0; k < 8; ++k) t[k] = c[k];
    const int edges[4][2] = {{0, 1}, {4, 5}, {7, 6}, {3, 2}};
    for (const auto& e : edges) t[e[1]] = Vec3Add(c[e[0]], Vec3Scale(Unit(Vec3Sub(c[e[1]], c[e[0]])), kParticulateReach));
    Vec3 slotE[kParticulateSlots], slotF[kParticulateSlots];
    for (int s = 0; s < kParticulateSlots; ++s) {
        if (!paused) {
            p.slotAngles[s] += 5.0f * p.slotSpeeds[s];
            if (p.slotAngles[s] > 360.0f) p.slotAngles[s] -= 360.0f;
        }
        const float a = p.slotAngles[s] * 0.017453292f;
        slotE[s] = Rotated(E, D, a);
        slotF[s] = Rotated(F, D, a);
    }
    ParticulateBox& box = p.box;
    box = ParticulateBox{};
    box.minX = box.minY = box.minHeight = 3e38f;
    box.maxX = box.maxY = box.maxHeight = -3e38f;
    float heightSum = 0.0f;
    for (int k = 0; k < 8; ++k) {
        p.corners[k] = Vec4{t[k].x, t[k].y, -t[k].z, 0.0f};
        box.minX = std::min(box.minX, t[k].x), box.maxX = std::max(box.maxX, t[k].x);
        box.minY = std::min(box.minY, t[k].y), box.maxY = std::max(box.maxY, t[k].y);
        box.minHeight = std::min(box.minHeight, -t[k].z), box.maxHeight = std::max(box.maxHeight, -t[k].z);
        heightSum += -t[k].z;
    }
    box.meanHeight = heightSum * 0.125f;
    box.valid = 1;
    if (!UsableBox(box)) {
        box.valid = 0;
        return;
    }
    const float f = m.cameraFade;
    for (uint32_t gi = 0; gi < m.GridCount() && p.count < kParticulateMaxSpecks; ++gi) {
        // Only grids with a copy of their offsets have specks; their box test takes the copied top.
        const WaterGrid* g = m.Grid(int(gi));
        if (!g || gi >= p.offsets.size() || p.offsets[gi].grid != g || !(g->cellSize > 0.0f) ||
            !GridMeetsBox(*g, p.offsets[gi].top, box))
            continue;
        if (!g->flat && (!g->ground || !g->savedDepthBuffer[0] || !g->savedDepthBuffer[1])) continue;
        const float cs = g->cellSize;
        const CellRange r = CellsUnder(*g, box);
        // The grid's seed: its origin and base summed as bit patterns, hashed once by a generator of the shared
        // one's step. The shared state is not touched: gameplay's own draws must not hang on what is in view.
        RandomGenerator hash;
        hash.state = FloatBits(g->originX) + FloatBits(g->originY) + FloatBits(g->baseZ);
        const int32_t k = hash.Int(255);
        const int32_t first = p.count;
        for (int32_t j = r.j0; j < r.j1 && p.count < kParticulateMaxSpecks; ++j)
            for (int32_t i = r.i0; i < r.i1 && p.count < kParticulateMaxSpecks; ++i) {
                const float s = std::min(std::min(CellSurface(*g, i, j), CellSurface(*g, i, j + 1)),
                                         std::min(CellSurface(*g, i + 1, j + 1), CellSurface(*g, i + 1, j)));
                const float top0 = (1.0f - f) * g->levelTarget + f * s;
                const float bottom = std::max(CellGround(*g, i, j), box.minHeight);
                const float top = std::min(top0, box.maxHeight);
                float ox, oy;
                if (!std::isfinite(top0) || !std::isfinite(bottom) || !CopiedOffsets(p, int(gi), *g, i, j, ox, oy))
                    continue;
                const float xa = g->originX + float(i) * cs, ya = g->originY + float(j) * cs;
                const float l0f = (xa - ox) / cs, m0f = (ya - oy) / cs;
                const float n0f = (top0 - bottom) / cs, n1f = 1.0f - (top - top0) / cs;
                // Offsets far from the cell (a grid drifted for hours) would overflow the lattice's integers.
                if (std::fabs(l0f) > 1e6f || std::fabs(m0f) > 1e6f || std::fabs(n0f) > 1e6f || std::fabs(n1f) > 1e6f)
                    continue;
                const int32_t L0 = int32_t(l0f), L1 = int32_t((xa + cs - ox) / cs + 1.0f);
                const int32_t M0 = int32_t(m0f), M1 = int32_t((ya + cs - oy) / cs + 1.0f);
                const int32_t N0 = int32_t(n0f), N1 = int32_t(n1f);
                for (int32_t N = N0; N >= N1 && p.count < kParticulateMaxSpecks; --N)
                    for (int32_t M = M0; M < M1 && p.count < kParticulateMaxSpecks; ++M)
                        for (int32_t L = L0; L < L1 && p.count < kParticulateMaxSpecks; ++L) {
                            const int32_t idx =
                                p.permutation[p.permutation[p.permutation[k + p.permutation[M & 255]] + (L & 255)] +
                                              (N & 255)];
                            for (int32_t q = 0; q < 4 && p.count < kParticulateMaxSpecks; ++q) {
                                const int32_t base = idx + 6 * q;
                                const float* V = &p.samples[base];
                                if (!(V[6] < p.density)) continue;
                                ParticulateSpeck& sp = p.specks[p.count];
                                sp.x = (float(L) + V[0]) * cs + ox;
                                sp.y = (float(M) + V[1]) * cs + oy;
                                sp.height = top0 - (float(N) + V[2]) * cs;
                                sp.slot = base + 6;
                                const Vec3 n = Unit(MakeVec3(2.0f * V[3] - 1.0f, 2.0f * V[4] - 1.0f, 2.0f * V[5] - 1.0f));
                                p.normals[p.count] = Vec4{n.x, n.y, n.z, 0.0f};
                                const Vec3 at = MakeVec3(sp.x, sp.y, -sp.height);
                                if (Vec3Dot(D, Vec3Sub(at, nearMean)) > kParticulateNearCut) ++p.count;
                            }
                        }
            }
        if (p.count == first) continue;
        const int32_t before = int32_t(p.indices.size());
        for (int32_t n = first; n < p.count; ++n) {
            const ParticulateSpeck& sp = p.specks[n];
            const int32_t s = sp.slot & 15;
            const float u = 0.25f * float(s % 4), v = 0.25f * float(s / 4);
            const Vec3 at = MakeVec3(sp.x, sp.y, -sp.height);
            const Vec3 e = Vec3Scale(slotE[s], kParticulateHalfSize), fv = Vec3Scale(slotF[s], kParticulateHalfSize);
            const uint16_t q = uint16_t(p.vertices.size());
            PutVertex(p, Vec3Sub(Vec3Sub(at, e), fv), p.normals[n], u, v);
            PutVertex(p, Vec3Add(Vec3Sub(at, e), fv), p.normals[n], u, v + 0.25f);
            PutVertex(p, Vec3Add(Vec3Add(at, e), fv), p.normals[n], u + 0.25f, v + 0.25f);
            PutVertex(p, Vec3Sub(Vec3Add(at, e), fv), p.normals[n], u + 0.25f, v);
            const uint16_t strip[6] = {uint16_t(q + 1), uint16_t(q + 1), q, uint16_t(q + 2), uint16_t(q + 3),
                                       uint16_t(q + 3)};
            p.indices.insert(p.indices.end(), strip, strip + 6);
        }
        p.batches.push_back({g, int32_t(gi), before, int32_t(p.indices.size()) - before});
    }
    p.peak = std::max(p.peak, p.count);
}

// The material flag whose shader multiplies in the vertex colour.
constexpr uint32_t kParticulateVertexColourFlag = 0x10u;

const ObjectLightList* ParticulateBatchLights(const WaterGrid& grid, ObjectLightList& scratch) {
    if (!grid.flat) return WaterGridLightList(grid);
    const Vec3 lo = MakeVec3(grid.waterBoundsMin.x, grid.waterBoundsMin.y, grid.waterBoundsMin.z);
    const Vec3 hi = MakeVec3(grid.waterBoundsMax.x, grid.waterBoundsMax.y, grid.waterBoundsMax.z);
    const Vec3 centre = Vec3Scale(Vec3Add(lo, hi), 0.5f);
    scratch = ObjectLightList{};
    GatherAffectingLights(scratch, &hi, &lo, {centre.x, centre.y, centre.z, 0.5f * Vec3Length(Vec3Sub(hi, lo))}, 0,
                          kObjectLightListMax, 0xFFFFFFFFu, nullptr, nullptr, 0);
    return &scratch;
}

void FillParticulateItem(ModelPartRenderItem& item, int32_t texture, const ObjectLightList* lights) {
    item = ModelPartRenderItem();
    item.diffuseTexture = texture;
    item.materialFlags = kParticulateVertexColourFlag;
    item.tinted = true;
    for (int i = 0; i < 3; ++i) item.tint[i] = GlobalTintOffset[i] + float(128) / 255.0f;
    item.tint[3] = GlobalTintAlpha;
    const float scale[4] = {1.25f, 1.25f, 1.25f, 1.0f};
    std::copy(scale, scale + 4, item.colourScale);
    float ambient[4];
    GetAmbientColour(ambient);
    item.ambient = {ambient[0], ambient[1], ambient[2], 1.0f};
    if (lights) SetRenderItemLights(item, lights->chosen, std::clamp(lights->chosenCount, 0, kObjectLightListMax));
}

int UploadWaterParticulates(WaterParticulates& p) {
    if (p.vertices.empty() || p.indices.empty()) return 0;
    if (!p.geometry) {
        p.geometry = new (std::nothrow) ModelDynamicMesh;
        if (!p.geometry) return 0;
        // Room for the most specks a frame, so a slot is made once and kept.
        p.geometry->slotCount = 2;
        p.geometry->stride = int32_t(sizeof(ParticulateVertex));
        p.geometry->hasIndices = 1;
        p.geometry->vertexCount = kParticulateMaxVertices;
        p.geometry->indexCount = kParticulateMaxIndices;
    }
    // The release when the device is lost; made with the first buffers, kept for the run.
    static KLDeviceUserProxy* deviceUser = new (std::nothrow) KLDeviceUserProxy(ReleaseWaterParticulateBuffers, nullptr);
    (void)deviceUser;
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!LockDynamicMeshBuffers(p.geometry, &vertices, &indices)) return 0;
    const bool locked = vertices && indices;
    if (locked) {
        std::memcpy(vertices, p.vertices.data(), p.vertices.size() * sizeof(ParticulateVertex));
        std::memcpy(indices, p.indices.data(), p.indices.size() * sizeof(uint16_t));
    }
    UnlockDynamicMeshBuffers(p.geometry);
    return locked && p.geometry->vertexBuffer && p.geometry->indexBuffer ? 1 : 0;
}

int32_t ReleaseWaterParticulateBuffers(int32_t) {
    ReleaseDynamicBuffers(GetWaterParticulates().geometry);
    return 1;
}

void RenderWaterParticulates(WaterParticulates& p) {
    if (p.batches.empty()) return;
    if (!p.texture) p.texture = KLTextureManager::LoadTexture("textures\\particles\\water_under_dirt", nullptr, 0);
    KLVertexFormat* declaration = WaterMeshDeclaration();
    if (!declaration || !UploadWaterParticulates(p)) return;
    static KLRenderBatch* batch = AllocateRenderBatch();
    static ModelPartRenderItem item;
    static ModelPartShaderCache shaders;
    static KLTransformState transform;
    if (!batch) return;
    Matrix4 identity;
    Matrix4Identity(identity);
    transform.SetWorld(identity);
    transform.SetView(CurrentView.view);
    transform.SetProjection(CurrentView.projection);
    ObjectLightList gathered;
    BeginBatchStateTracking(0);
    for (const ParticulateBatch& b : p.batches) {
        if (b.indexCount < 3 || b.firstIndex < 0 || size_t(b.firstIndex + b.indexCount) > p.indices.size()) continue;
        FillParticulateItem(item, p.texture, b.grid ? ParticulateBatchLights(*b.grid, gathered) : nullptr);
        CompileWaterItemBatch(*batch, transform, kGfxCullNone, false, item, declaration, &shaders);
        if (!batch->shader) break;
        KLBatchMesh mesh;
        mesh.vertexBuffer = p.geometry->vertexBuffer;
        mesh.indexBuffer = p.geometry->indexBuffer;
        mesh.vertexDeclaration = declaration;
        mesh.streamStride = uint32_t(sizeof(ParticulateVertex));
        mesh.primitiveType = kGfxPtTriangleStrip;
        mesh.startIndex = uint32_t(b.firstIndex);
        mesh.numVertices = uint32_t(p.vertices.size());
        mesh.primitiveCount = uint32_t(b.indexCount - 2);
        batch->SetDrawFromMesh(mesh);
        DrawBatch(batch, nullptr);
    }
    EndBatchStateTracking();
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
}

WaterParticulates::~WaterParticulates() { ReleaseWaterParticulates(*this); }

void ReleaseWaterParticulates(WaterParticulates& p) {
    p.batches.clear();
    p.batches.shrink_to_fit();
    p.vertices.clear();
    p.indices.clear();
    p.count = 0;
    p.box = ParticulateBox{};
    p.jobBox = ParticulateBox{};
    p.offsets.clear();
    if (p.geometry) {
        ReleaseDynamicBuffers(p.geometry);
        delete p.geometry;
        p.geometry = nullptr;
    }
}
