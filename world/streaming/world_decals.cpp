#include "world/streaming/world_decals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "app/core/console.h"
#include "app/core/hash.h"
#include "app/core/random.h"
#include "game/game_ray_cast.h"
#include "render/texture_table.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/regions/asset_packs.h"
#include "world/sections/map_data_store.h"
#include "world/streaming/streaming_model_services.h"


namespace {

WorldMaterial g_materials[kMaxWorldMaterials];
int32_t g_materialCount = 0;
DecalRequest g_queue[kDecalQueueSize];
int32_t g_queued = 0;
// Updates each queued map decal has waited for its instance's geometry (the region build queues a decal as it makes
// the instance, and the mesher fills the instance in the background).
int32_t g_waited[kDecalQueueSize] = {};
constexpr int32_t kDecalGeometryWait = 300;
bool g_geometryPending = false;  // set by ProcessRequest: the instance lives but has no geometry yet

// Working buffers of one projection.
struct Scratch {
    Vec3* positions = nullptr;  // decal space
    Vec3* normals = nullptr;
    DecalProjectionBuffers* lists = nullptr;  // the part's points and its triangle list in triangle order
    DecalVertex* out = nullptr;
    uint16_t* outIndices = nullptr;
} g_scratch;

float AsFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

void FreeMaterial(WorldMaterial& m) {
    delete[] m.vertices;
    delete[] m.indices;
    delete[] m.decals;
    delete[] m.ranges;
    std::memset(&m, 0, sizeof m);
}

int RangeOf(const WorldMaterial& m, int32_t handle) {
    for (int r = 0; r < m.rangeCount; ++r)
        if (m.ranges[r].handle == handle) return r;
    return -1;
}

void RemoveDecal(WorldMaterial& m, int d) {
    DecalEntry e = m.decals[d];
    std::memmove(m.vertices + e.firstVertex, m.vertices + e.firstVertex + e.vertexCount,
                 sizeof(DecalVertex) * size_t(m.vertexCount - e.firstVertex - e.vertexCount));
    m.vertexCount -= e.vertexCount;
    std::memmove(m.indices + e.firstIndex, m.indices + e.firstIndex + e.indexCount,
                 sizeof(uint16_t) * size_t(m.indexCount - e.firstIndex - e.indexCount));
    m.indexCount -= e.indexCount;
    for (int i = 0; i < m.indexCount; ++i)
        if (m.indices[i] >= e.firstVertex + e.vertexCount) m.indices[i] = uint16_t(m.indices[i] - e.vertexCount);
    int r = RangeOf(m, e.handle);
    if (r >= 0) {
        m.ranges[r].indexCount -= e.indexCount;
        for (int k = 0; k < m.rangeCount; ++k)
            if (m.ranges[k].firstIndex > e.firstIndex) m.ranges[k].firstIndex -= e.indexCount;
        if (m.ranges[r].indexCount <= 0) {
            std::memmove(m.ranges + r, m.ranges + r + 1, sizeof(DecalRange) * size_t(m.rangeCount - r - 1));
            --m.rangeCount;
        }
    }
    std::memmove(m.decals + d, m.decals + d + 1, sizeof(DecalEntry) * size_t(m.decalCount - d - 1));
    --m.decalCount;
    for (int k = 0; k < m.decalCount; ++k) {
        if (m.decals[k].firstIndex > e.firstIndex) m.decals[k].firstIndex -= e.indexCount;
        if (m.decals[k].firstVertex > e.firstVertex) m.decals[k].firstVertex -= e.vertexCount;
    }
}

// Clips a polygon to one plane of the box: axis a, keeping s * x[a] <= h.
int ClipPolygon(const Vec3* in, const Vec3* nin, int n, Vec3* out, Vec3* nout, int a, float s, float h) {
    auto value = [&](const Vec3& p) { return h - s * (a == 0 ? p.x : a == 1 ? p.y : p.z); };
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const Vec3& p = in[i];
        const Vec3& q = in[(i + 1) % n];
        float dp = value(p), dq = value(q);
        if (dp >= 0.0f) out[m] = p, nout[m++] = nin[i];
        if ((dp >= 0.0f) != (dq >= 0.0f)) {
            float t = dp / (dp - dq);
            out[m] = Vec3Lerp(p, q, t), nout[m++] = nin[i];
        }
    }
    return m;
}

// The path of the texture entry a material's reference names (asset group << 16 | entry); null for none.
const char* TexturePath(const ZWMap& map, int32_t ref) {
    const ZWMapDataStore* store = map.m_mapDataStore;
    if (!store || ref < 0 || (ref >> 16) >= kZWAssetGroups) return nullptr;
    const std::vector<ZWTextureEntry>& list = store->textures[ref >> 16];
    const size_t entry = size_t(ref & 0xFFFF);
    return entry < list.size() && list[entry].path[0] ? list[entry].path : nullptr;
}

// Projects one request; false when it is dropped.
bool ProcessRequest(const DecalRequest& q) {
    const StreamingModelServicesTable& s = g_StreamingModelServices;
    if (q.material < 0 || q.material >= g_materialCount || q.handle <= 0 || q.kind < 0 || q.kind >= kDecalKinds)
        return false;
    if (!s.isAlive || !s.isAlive(q.handle) || !s.getMesh || !g_scratch.positions) return false;
    StreamingMesh mesh = {};
    if (!s.getMesh(q.handle, mesh) || !mesh.positions || !mesh.normals || !mesh.indices || mesh.vertexCount <= 0) {
        g_geometryPending = true;
        return false;
    }
    for (int p = 0; p < mesh.partCount; ++p)
        if (mesh.parts[p].vertexCount > kDecalScratch || mesh.parts[p].indexCount > kDecalScratch) return false;
    Vec3 centre = MakeVec3(q.centre.x, q.centre.y, q.centre.z), normal = MakeVec3(q.normal.x, q.normal.y, q.normal.z);
    Vec3 upDir = MakeVec3(q.up.x, q.up.y, q.up.z);
    if (!q.modelSpace) {
        Matrix4 world, inverse;
        if (!s.getMatrix || !s.getMatrix(q.handle, world) || !Matrix4Invert(world, inverse)) return false;
        centre = Vec3TransformPoint(centre, inverse);
        normal = Vec3TransformNormal(normal, inverse);
        upDir = Vec3TransformNormal(upDir, inverse);
    }
    normal = Vec3Normalise(normal);
    Vec3 side = Vec3Normalise(Vec3Cross(upDir, normal));
    Vec3 second = Vec3Normalise(Vec3Cross(side, normal));
    if (Vec3LengthSquared(normal) == 0.0f || Vec3LengthSquared(side) == 0.0f) return false;
    auto toDecal = [&](const float* p) {
        Vec3 d = Vec3Sub(MakeVec3(p[0], p[1], p[2]), centre);
        return MakeVec3(Vec3Dot(d, side), Vec3Dot(d, second), Vec3Dot(d, normal));
    };
    const int glassMaterial = FindWorldMaterial("Glass");
    for (int p = 0; p < mesh.partCount; ++p) {
        const StreamingMeshPart& part = mesh.parts[p];
        bool glass = part.materialKind == 3 || part.materialKind == 6;
        int mi = glass ? glassMaterial : q.material;
        if (mi < 0) continue;
        WorldMaterial& m = g_materials[mi];
        const float hx = m.extents[q.kind][0] * q.scale, hy = m.extents[q.kind][1] * q.scale,
                    hz = m.extents[q.kind][2] * q.scale;
        if (!(hx > 0.0f) || !(hy > 0.0f) || !(hz > 0.0f)) continue;
        const float half[3] = {hx, hy, hz};
        if (part.firstVertex < 0 || part.firstIndex < 0 || part.firstVertex + part.vertexCount > mesh.vertexCount ||
            part.firstIndex + part.indexCount > mesh.indexCount)
            continue;
        // The pool holds the part's points (decal space, their normals) and after them the points of the cut
        // triangles; the list names the kept triangles' points in triangle order, and its compaction numbers the
        // points in the order of first use.
        DecalProjectionBuffers& lists = *g_scratch.lists;
        for (int v = 0; v < part.vertexCount; ++v) {
            g_scratch.positions[v] = toDecal(mesh.positions + 3 * (part.firstVertex + v));
            const float* n = mesh.normals + 3 * (part.firstVertex + v);
            const Vec3& dp = g_scratch.positions[v];
            lists.poolPositions[v][0] = dp.x, lists.poolPositions[v][1] = dp.y, lists.poolPositions[v][2] = dp.z;
            lists.poolValues[v][0] = n[0], lists.poolValues[v][1] = n[1], lists.poolValues[v][2] = n[2];
        }
        lists.poolPointCount = part.vertexCount;
        lists.insideIndexCount = 0;
        int nv = 0, ni = 0;
        auto emitVertex = [&](const Vec3& dp, const Vec3& n) -> int {
            if (nv >= kDecalScratch) return -1;
            DecalVertex& o = g_scratch.out[nv];
            Vec3 mp = Vec3Add(centre, Vec3Add(Vec3Scale(side, dp.x), Vec3Add(Vec3Scale(second, dp.y), Vec3Scale(normal, dp.z))));
            o.position[0] = mp.x, o.position[1] = mp.y, o.position[2] = mp.z;
            o.normal[0] = n.x, o.normal[1] = n.y, o.normal[2] = n.z, o.normal[3] = 0.0f;
            o.tangent[0] = -second.x, o.tangent[1] = -second.y, o.tangent[2] = -second.z;
            o.tangentSign = -1.0f;
            float u = 1.0f - (dp.y + hy) / (2.0f * hy), v = 1.0f - (dp.x + hx) / (2.0f * hx);
            o.u = m.uRange[q.kind][0] + (m.uRange[q.kind][1] - m.uRange[q.kind][0]) * u;
            o.v = m.vRange[q.kind][0] + (m.vRange[q.kind][1] - m.vRange[q.kind][0]) * v;
            o.fade1 = o.fade2 = 1.0f;
            return nv++;
        };
        auto emitIndex = [&](int i) {
            if (ni < kDecalScratch) g_scratch.outIndices[ni++] = uint16_t(i);
        };
        int step = part.strip ? 1 : 3;
        for (int t = 0; t + 2 < part.indexCount; t += step) {
            int ia = mesh.indices[part.firstIndex + t] - part.firstVertex;
            int ib = mesh.indices[part.firstIndex + t + 1] - part.firstVertex;
            int ic = mesh.indices[part.firstIndex + t + 2] - part.firstVertex;
            if (ia == ib || ib == ic || ia == ic) continue;
            if (ia < 0 || ib < 0 || ic < 0 || ia >= part.vertexCount || ib >= part.vertexCount || ic >= part.vertexCount)
                continue;
            const int tri[3] = {ia, ib, ic};
            Vec3 nsum = MakeVec3(0, 0, 0);
            for (int k : tri) {
                const float* n = mesh.normals + 3 * (part.firstVertex + k);
                nsum = Vec3Add(nsum, MakeVec3(n[0], n[1], n[2]));
            }
            if (!glass && Vec3Dot(nsum, normal) <= 0.0f) continue;
            const Vec3* P = g_scratch.positions;
            bool miss = false, inside = true;
            for (int a = 0; a < 3 && !miss; ++a)
                for (float sgn : {1.0f, -1.0f}) {
                    int out = 0;
                    for (int k : tri) {
                        float c = a == 0 ? P[k].x : a == 1 ? P[k].y : P[k].z;
                        out += sgn * c > half[a];
                    }
                    if (out == 3) miss = true;
                    if (out > 0) inside = false;
                }
            if (miss) continue;
            if (inside) {
                if (lists.insideIndexCount + 3 > kDecalScratch) continue;
                for (int k : tri) lists.insideIndices[lists.insideIndexCount++] = uint32_t(k);
                continue;
            }
            Vec3 mean = Vec3Normalise(nsum);
            Vec3 a[12] = {P[ia], P[ib], P[ic]}, b[12], na[12] = {mean, mean, mean}, nb[12];
            int n = 3;
            for (int axis = 0; axis < 3 && n >= 3; ++axis) {
                n = ClipPolygon(a, na, n, b, nb, axis, 1.0f, half[axis]);
                n = ClipPolygon(b, nb, n, a, na, axis, -1.0f, half[axis]);
            }
            if (n < 3) continue;
            // A cut triangle that does not fit the pool or the list is left out whole.
            if (lists.poolPointCount + n > kDecalScratch || lists.insideIndexCount + 3 * (n - 2) > kDecalScratch) continue;
            const int first = lists.poolPointCount;
            for (int k = 0; k < n; ++k) {
                float* pp = lists.poolPositions[first + k];
                float* pv = lists.poolValues[first + k];
                pp[0] = a[k].x, pp[1] = a[k].y, pp[2] = a[k].z;
                pv[0] = mean.x, pv[1] = mean.y, pv[2] = mean.z;
            }
            lists.poolPointCount += n;
            for (int k = 1; k + 1 < n; ++k) {
                lists.insideIndices[lists.insideIndexCount++] = uint32_t(first);
                lists.insideIndices[lists.insideIndexCount++] = uint32_t(first + k);
                lists.insideIndices[lists.insideIndexCount++] = uint32_t(first + k + 1);
            }
        }
        CompactInsideTriangleList(lists);
        for (int k = 0; k < lists.insidePointCount; ++k) {
            const float* pp = lists.insidePositions[k];
            const float* pv = lists.insideValues[k];
            emitVertex(MakeVec3(pp[0], pp[1], pp[2]), MakeVec3(pv[0], pv[1], pv[2]));
        }
        for (int k = 0; k < lists.insideIndexCount; ++k) emitIndex(int(lists.insideIndices[k]));
        if (ni < 3) continue;
        // The first part that takes triangles receives the decal.
        if (m.vertexCount + nv >= m.vertexCapacity || m.indexCount + ni >= m.indexCapacity) return false;
        while (m.decalCount >= m.decalCapacity) {
            int lowest = 0;
            for (int d = 1; d < m.decalCount; ++d)
                if (m.decals[d].life < m.decals[lowest].life) lowest = d;
            RemoveDecal(m, lowest);
        }
        int firstVertex = m.vertexCount;
        std::memcpy(m.vertices + firstVertex, g_scratch.out, sizeof(DecalVertex) * size_t(nv));
        m.vertexCount += nv;
        int r = RangeOf(m, q.handle);
        if (r < 0) {
            int at = 0;
            while (at < m.rangeCount && m.ranges[at].handle < q.handle) ++at;
            int firstIndex = at < m.rangeCount ? m.ranges[at].firstIndex : m.indexCount;
            std::memmove(m.ranges + at + 1, m.ranges + at, sizeof(DecalRange) * size_t(m.rangeCount - at));
            m.ranges[at] = {q.handle, firstIndex, 0};
            ++m.rangeCount;
            r = at;
        }
        int insert = m.ranges[r].firstIndex + m.ranges[r].indexCount;
        std::memmove(m.indices + insert + ni, m.indices + insert, sizeof(uint16_t) * size_t(m.indexCount - insert));
        for (int k = 0; k < ni; ++k) m.indices[insert + k] = uint16_t(g_scratch.outIndices[k] + firstVertex);
        m.indexCount += ni;
        for (int k = 0; k < m.rangeCount; ++k)
            if (k != r && m.ranges[k].firstIndex >= insert) m.ranges[k].firstIndex += ni;
        m.ranges[r].indexCount += ni;
        for (int d = 0; d < m.decalCount; ++d)
            if (m.decals[d].firstIndex >= insert) m.decals[d].firstIndex += ni;
        DecalEntry& e = m.decals[m.decalCount++];
        e = {insert, ni, firstVertex, nv, 1.0f, 1.0f, 1.0f, q.handle, q.mapIndex, q.oneFrame,
             {centre.x, centre.y, centre.z, 1.0f}};
        return true;
    }
    return false;
}

}  // namespace

int LoadWorldMaterialTextures(ZWMap& map) {
    int loaded = 0;
    for (int mi = 0; mi < g_materialCount; ++mi)
        for (int t = 0; t < 3; ++t) {
            const char* path = TexturePath(map, g_materials[mi].textureRefs[t]);
            if (!path || KLTextureManager::FindLoaded(HashFileName(path)) > 0) continue;
            if (KLTextureManager::LoadTexture(path, nullptr, 0) > 0) ++loaded;
            else ConsolePrint("Decals: the texture \"%s\" of material \"%s\" does not load\n", path, g_materials[mi].name);
        }
    return loaded;
}

int FindWorldMaterial(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < g_materialCount; ++i)
        if (std::strncmp(g_materials[i].name, name, sizeof g_materials[i].name) == 0) return i;
    return -1;
}

void ClearWorldMaterials() {
    for (int i = 0; i < kMaxWorldMaterials; ++i) FreeMaterial(g_materials[i]);
    g_materialCount = 0;
}

int AddWorldMaterial(const ZWMapMaterial& rec) {
    if (g_materialCount >= kMaxWorldMaterials) return 0;
    WorldMaterial& m = g_materials[g_materialCount];
    std::memset(&m, 0, sizeof m);
    ZWCopyName(m.name, sizeof m.name, rec.name);
    m.id = rec.id;
    for (int t = 0; t < 3; ++t) m.textures[t] = -1, m.textureRefs[t] = rec.textures[t];
    m.level = rec.level;
    for (int k = 0; k < kDecalKinds; ++k) {
        for (int a = 0; a < 3; ++a) m.extents[k][a] = rec.halfExtents[k][a];
        m.extents[k][3] = 0.0f;
        m.uRange[k][0] = AsFloat(rec.rangeA[k]), m.uRange[k][1] = AsFloat(rec.rangeC[k]);
        m.vRange[k][0] = AsFloat(rec.rangeB[k]), m.vRange[k][1] = AsFloat(rec.rangeD[k]);
        m.valueE[k] = rec.valueE[k];
    }
    m.fadeRates[0] = m.fadeRates[1] = AsFloat(rec.fades[0]);
    m.fadeRates[2] = AsFloat(rec.fades[1]);
    m.glass = std::strcmp(m.name, "Glass") == 0 ? 1 : 0;
    m.decalCapacity = kDecalCapacity, m.vertexCapacity = kDecalVertexCapacity, m.indexCapacity = kDecalIndexCapacity;
    m.vertices = new (std::nothrow) DecalVertex[kDecalVertexCapacity];
    m.indices = new (std::nothrow) uint16_t[kDecalIndexCapacity];
    m.decals = new (std::nothrow) DecalEntry[kDecalCapacity];
    m.ranges = new (std::nothrow) DecalRange[kDecalCapacity];
    if (!m.vertices || !m.indices || !m.decals || !m.ranges) {
        FreeMaterial(m);
        return 0;
    }
    ++g_materialCount;
    return 1;
}

int32_t WorldMaterialCount() { return g_materialCount; }
WorldMaterial* GetWorldMaterial(int i) { return i >= 0 && i < g_materialCount ? &g_materials[i] : nullptr; }

int32_t QueueStaticBatchEntry(const Vec4& up, const Vec4& normal, const Vec4& centre, float scale, int32_t material,
                              int32_t kind, int32_t handle, uint32_t spare, int32_t modelSpace, int32_t oneFrame,
                              int32_t mapIndex) {
    if (g_queued >= kDecalQueueSize) return -1;
    g_waited[g_queued] = 0;
    g_queue[g_queued] = {material, kind, handle, spare, centre, normal, up, modelSpace, scale, mapIndex, oneFrame};
    return int32_t(sizeof(DecalRequest)) * g_queued++;
}

int32_t QueuedDecalRequests() { return g_queued; }

int PlaceDecalAtHit(int material, int32_t kind, float size, const GameRayHit& hit) {
    if (material < 0 || material >= g_materialCount || !hit.model || g_queued >= kDecalQueueSize) return 0;
    const Vec3 n0 = hit.normal;
    const float len = Vec3Length(n0);
    if (!(len > 1e-6f) || !std::isfinite(len)) return 0;
    const Vec3 n = Vec3Scale(n0, 1.0f / len);
    const Vec3 helper = std::fabs(n.z) < 0.9f ? MakeVec3(0, 0, 1) : MakeVec3(1, 0, 0);
    const Vec3 side = Vec3Normalise(Vec3Cross(n, helper)), other = Vec3Cross(n, side);
    const float angle = RandomFloat() * 6.2831853f;
    const Vec3 up = Vec3Add(Vec3Scale(side, std::cos(angle)), Vec3Scale(other, std::sin(angle)));
    return QueueStaticBatchEntry({up.x, up.y, up.z, 0.0f}, {n.x, n.y, n.z, 0.0f},
                                 {hit.point.x, hit.point.y, hit.point.z, 0.0f}, size, material, kind,
                                 int32_t(hit.model), 0, 0, 0, -1) >= 0
               ? 1
               : 0;
}

void UpdateWorldDecals() {
    for (int mi = 0; mi < g_materialCount; ++mi) {
        WorldMaterial& m = g_materials[mi];
        for (int d = 0; d < m.decalCount; ++d) {
            DecalEntry& e = m.decals[d];
            e.life -= m.fadeRates[0];
            e.fade1 -= m.fadeRates[1];
            e.fade2 -= m.fadeRates[2];
            if (e.oneFrame) e.life = -1.0f;
        }
        for (int d = m.decalCount - 1; d >= 0; --d)
            if (m.decals[d].life <= 0.0f) RemoveDecal(m, d);
        for (int d = 0; d < m.decalCount; ++d) {
            const DecalEntry& e = m.decals[d];
            for (int v = e.firstVertex; v < e.firstVertex + e.vertexCount; ++v)
                m.vertices[v].fade1 = e.fade1, m.vertices[v].fade2 = e.fade2;
        }
    }
    // A map decal whose instance has no geometry yet waits for it (at most 10 s), ahead of the next frame's requests.
    int32_t kept = 0;
    for (int i = 0; i < g_queued; ++i) {
        g_geometryPending = false;
        const bool ok = ProcessRequest(g_queue[i]);
        if (ok || !g_geometryPending || g_queue[i].mapIndex < 0 || g_waited[i] >= kDecalGeometryWait) continue;
        g_waited[kept] = g_waited[i] + 1;
        g_queue[kept++] = g_queue[i];
    }
    // A texture reference names a texture entry of one of the live map's asset groups.
    ZWMap* map = GetLiveMap();
    for (int mi = 0; mi < g_materialCount; ++mi) {
        WorldMaterial& m = g_materials[mi];
        for (int t = 0; t < 3; ++t) {
            if (m.resolved[t]) continue;
            if (m.textureRefs[t] == -1) {
                m.resolved[t] = 1;
                continue;
            }
            if ((m.textureRefs[t] >> 16) >= 128 || m.textureRefs[t] < 0) continue;
            int32_t h = map ? ZWAssetGroupExtraTexture(*map, m.textureRefs[t] >> 16, m.textureRefs[t] & 0xFFFF) : 0;
            // A texture no asset pack bound is found among the loaded ones by its entry's name.
            if (!h && map)
                if (const char* path = TexturePath(*map, m.textureRefs[t])) h = KLTextureManager::FindLoaded(HashFileName(path));
            if (h) m.textures[t] = h, m.resolved[t] = 1;
        }
    }
    g_queued = kept;
}

void RenderWorldDecals(uint32_t glass) {
    const StreamingModelServicesTable& s = g_StreamingModelServices;
    if (!s.drawDecals || !s.isAlive || !s.getMatrix) return;
    for (int mi = 0; mi < g_materialCount; ++mi) {
        WorldMaterial& m = g_materials[mi];
        if (m.glass != glass || m.indexCount <= 0) continue;
        for (int r = 0; r < m.rangeCount; ++r) {
            const DecalRange& range = m.ranges[r];
            if (range.indexCount <= 0 || !s.isAlive(range.handle)) continue;
            if (s.isHidden && s.isHidden(range.handle)) continue;
            StreamingDecalDraw draw = {};
            if (!s.getMatrix(range.handle, draw.world)) continue;
            draw.vertices = m.vertices;
            draw.vertexCount = m.vertexCount;
            draw.indices = m.indices + range.firstIndex;
            draw.indexCount = range.indexCount;
            draw.textures = m.textures;
            draw.glass = int32_t(glass);
            s.drawDecals(draw);
            // Without a texture the draw writes no colour.
            if (m.textures[0] > 0 || m.textures[1] > 0 || m.textures[2] > 0) ++m.timesShown;
        }
    }
}

void RemoveDecalsOfModel(int32_t handle) {
    for (int mi = 0; mi < g_materialCount; ++mi)
        for (int d = g_materials[mi].decalCount - 1; d >= 0; --d)
            if (g_materials[mi].decals[d].handle == handle) RemoveDecal(g_materials[mi], d);
}

DecalEditSelection g_DecalEditSelection = {-1, -1, -1};

void CloseDecalKeyGap(int32_t removed) {
    for (int mi = 0; mi < g_materialCount; ++mi)
        for (int d = 0; d < g_materials[mi].decalCount; ++d)
            if (g_materials[mi].decals[d].mapIndex > removed) --g_materials[mi].decals[d].mapIndex;
}

void RemoveMapDecal(int32_t material, int32_t mapIndex, int32_t keep) {
    WorldMaterial* m = GetWorldMaterial(material);
    if (!m) return;
    for (int d = 0; d < m->decalCount; ++d)
        if (m->decals[d].mapIndex == mapIndex) {
            RemoveDecal(*m, d);
            if (!keep) CloseDecalKeyGap(mapIndex);
            return;
        }
}

int32_t NextFreeDecalKey() {
    int32_t top = -1;
    for (int mi = 0; mi < g_materialCount; ++mi)
        for (int d = 0; d < g_materials[mi].decalCount; ++d) top = std::max(top, g_materials[mi].decals[d].mapIndex);
    return top + 1;
}

int32_t FindWorldMaterialById(int32_t id) {
    for (int mi = 0; mi < g_materialCount; ++mi)
        if (int32_t(g_materials[mi].id) == id) return mi;
    return -1;
}

int32_t FindMaterialVariantIndex() {
    const WorldMaterial* m = GetWorldMaterial(g_DecalEditSelection.currentMaterial);
    if (!m) return -1;
    const int n = m->variantCount < 0 ? 0 : m->variantCount > kDecalVariants ? kDecalVariants : m->variantCount;
    for (int v = 0; v < n; ++v)
        if (m->variantIds[v] == g_DecalEditSelection.selectedVariant) return v;
    return -1;
}

int32_t GetCurrentDecalInstance() {
    const WorldMaterial* m = GetWorldMaterial(g_DecalEditSelection.currentMaterial);
    for (int d = 0; m && d < m->decalCount; ++d)
        if (m->decals[d].mapIndex == g_DecalEditSelection.currentKey) return m->decals[d].handle;
    return -1;
}

void SetCurrentDecalLife(int32_t material, float life) {
    WorldMaterial* m = GetWorldMaterial(material);
    for (int d = 0; m && d < m->decalCount; ++d)
        if (m->decals[d].mapIndex == g_DecalEditSelection.currentKey) {
            m->decals[d].life = life;
            return;
        }
}

void KeepMapDecalsOnly() {
    for (int mi = 0; mi < g_materialCount; ++mi) {
        WorldMaterial& m = g_materials[mi];
        for (int d = m.decalCount - 1; d >= 0; --d)
            if (m.decals[d].mapIndex < 0) RemoveDecal(m, d);
        for (int t = 0; t < 3; ++t) m.textures[t] = -1, m.resolved[t] = 0;
    }
}

int WorldMaterialsAre(const ZWMapMaterial* records, int count) {
    if (count != g_materialCount || (count > 0 && !records)) return 0;
    for (int mi = 0; mi < count; ++mi) {
        char name[sizeof g_materials[mi].name];
        ZWCopyName(name, sizeof name, records[mi].name);
        if (g_materials[mi].id != records[mi].id || std::strcmp(g_materials[mi].name, name) != 0) return 0;
    }
    return 1;
}

int FitDecalToModel(int32_t handle, Vec4& point, Vec4& direction, Vec4* up) {
    const StreamingModelServicesTable& s = g_StreamingModelServices;
    StreamingMesh mesh = {};
    if (handle <= 0 || !s.isAlive || !s.isAlive(handle) || !s.getMesh || !s.getMesh(handle, mesh) || !mesh.positions ||
        !mesh.normals || !mesh.indices)
        return 0;
    const Vec3 dir = MakeVec3(direction.x, direction.y, direction.z);
    if (!(Vec3LengthSquared(dir) > 0.0f)) return 0;
    const Vec3 d = Vec3Normalise(dir);
    constexpr float kBackOff = 10.0f, kReach = 100000.0f;
    const Vec3 origin = Vec3Sub(MakeVec3(point.x, point.y, point.z), Vec3Scale(d, kBackOff));
    auto at = [&](int i) { return MakeVec3(mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]); };
    float best = kReach;
    int hit[3] = {-1, -1, -1};
    for (int p = 0; p < mesh.partCount; ++p) {
        const StreamingMeshPart& part = mesh.parts[p];
        if (part.firstIndex < 0 || part.indexCount < 3 || part.firstIndex + part.indexCount > mesh.indexCount) continue;
        const int step = part.strip ? 1 : 3;
        for (int t = 0; t + 2 < part.indexCount; t += step) {
            const int i0 = mesh.indices[part.firstIndex + t], i1 = mesh.indices[part.firstIndex + t + 1],
                      i2 = mesh.indices[part.firstIndex + t + 2];
            if (i0 == i1 || i1 == i2 || i0 == i2 || i0 >= mesh.vertexCount || i1 >= mesh.vertexCount ||
                i2 >= mesh.vertexCount)
                continue;
            // Moeller-Trumbore, both faces.
            const Vec3 a = at(i0), e1 = Vec3Sub(at(i1), a), e2 = Vec3Sub(at(i2), a);
            const Vec3 pv = Vec3Cross(d, e2);
            const float det = Vec3Dot(e1, pv);
            if (std::fabs(det) < 1e-12f) continue;
            const float inv = 1.0f / det;
            const Vec3 tv = Vec3Sub(origin, a);
            const float u = Vec3Dot(tv, pv) * inv;
            if (u < 0.0f || u > 1.0f) continue;
            const Vec3 qv = Vec3Cross(tv, e1);
            const float v = Vec3Dot(d, qv) * inv;
            if (v < 0.0f || u + v > 1.0f) continue;
            const float along = Vec3Dot(e2, qv) * inv;
            if (along < 0.0f || along >= best) continue;
            best = along;
            hit[0] = i0, hit[1] = i1, hit[2] = i2;
        }
    }
    if (hit[0] < 0) return 0;
    Vec3 n = MakeVec3(0, 0, 0);
    for (int k = 0; k < 3; ++k)
        n = Vec3Add(n, MakeVec3(mesh.normals[3 * hit[k]], mesh.normals[3 * hit[k] + 1], mesh.normals[3 * hit[k] + 2]));
    if (!(Vec3LengthSquared(n) > 0.0f)) return 0;
    n = Vec3Normalise(n);
    const Vec3 h = Vec3Add(origin, Vec3Scale(d, best));
    point = {h.x, h.y, h.z, point.w};
    direction = {n.x, n.y, n.z, 0.0f};
    if (up) {
        const Vec3 side = Vec3Sub(at(hit[0]), at(hit[1]));
        const Vec3 u = Vec3LengthSquared(side) > 0.0f ? Vec3Normalise(side) : side;
        *up = {u.x, u.y, u.z, 0.0f};
    }
    return 1;
}

void ClearAllWorldMaterialDecals() {
    for (int mi = 0; mi < g_materialCount; ++mi) {
        WorldMaterial& m = g_materials[mi];
        m.decalCount = m.vertexCount = m.indexCount = m.rangeCount = 0;
    }
}

namespace {

// The run's index list rewritten to new point numbers, each point copied once on first use.
template <class Copy>
int32_t CompactIndexList(DecalProjectionBuffers& b, uint32_t* indices, int32_t indexCount, Copy copy) {
    const int32_t n = b.poolPointCount < 0 ? 0 : b.poolPointCount > kDecalScratch ? kDecalScratch : b.poolPointCount;
    std::memset(b.seen, 0, size_t(n));
    int32_t k = 0;
    const int32_t count = indexCount < 0 ? 0 : indexCount > kDecalScratch ? kDecalScratch : indexCount;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = indices[i];
        if (p >= uint32_t(n)) {
            indices[i] = 0;  // an index past the pool names no point
            continue;
        }
        if (!b.seen[p]) {
            copy(p, k);
            b.remap[p] = k++;
            b.seen[p] = 1;
        }
        indices[i] = uint32_t(b.remap[p]);
    }
    return k;
}

// The crossing compaction's gathered points.
float (*g_gatherPositions)[3] = nullptr;
float (*g_gatherValues)[3] = nullptr;

}  // namespace

void CompactInsideTriangleList(DecalProjectionBuffers& b) {
    b.insidePointCount = 0;
    b.insidePointCount = CompactIndexList(b, b.insideIndices, b.insideIndexCount, [&b](uint32_t p, int32_t k) {
        std::memcpy(b.insidePositions[k], b.poolPositions[p], sizeof b.insidePositions[k]);
        std::memcpy(b.insideValues[k], b.poolValues[p], sizeof b.insideValues[k]);
    });
}

void CompactCrossingTriangleList(DecalProjectionBuffers& b) {
    if (!g_gatherPositions) g_gatherPositions = new (std::nothrow) float[kDecalScratch][3];
    if (!g_gatherValues) g_gatherValues = new (std::nothrow) float[kDecalScratch][3];
    if (!g_gatherPositions || !g_gatherValues) {
        b.poolPointCount = b.crossingIndexCount = 0;  // without its scratch the list is dropped, never overrun
        return;
    }
    float (*positions)[3] = g_gatherPositions;
    float (*values)[3] = g_gatherValues;
    const int32_t k = CompactIndexList(b, b.crossingIndices, b.crossingIndexCount, [&](uint32_t p, int32_t at) {
        std::memcpy(positions[at], b.poolPositions[p], sizeof positions[at]);
        std::memcpy(values[at], b.poolValues[p], sizeof values[at]);
    });
    std::memcpy(b.poolPositions, positions, sizeof positions[0] * size_t(k));
    std::memcpy(b.poolValues, values, sizeof values[0] * size_t(k));
    b.poolPointCount = k;
}

int InitWorldDecals() {
    if (g_scratch.positions) return 1;
    g_scratch.positions = new (std::nothrow) Vec3[kDecalScratch];
    g_scratch.normals = new (std::nothrow) Vec3[kDecalScratch];
    g_scratch.lists = new (std::nothrow) DecalProjectionBuffers;
    g_scratch.out = new (std::nothrow) DecalVertex[kDecalScratch];
    g_scratch.outIndices = new (std::nothrow) uint16_t[kDecalScratch];
    if (g_scratch.positions && g_scratch.normals && g_scratch.lists && g_scratch.out && g_scratch.outIndices) return 1;
    FreeDecalScratch();
    return 0;
}

void FreeDecalScratch() {
    g_queued = 0;  // what waits in the queue goes with the buffers that would project it
    delete[] g_gatherPositions;
    delete[] g_gatherValues;
    g_gatherPositions = g_gatherValues = nullptr;
    delete[] g_scratch.positions;
    delete[] g_scratch.normals;
    delete g_scratch.lists;
    delete[] g_scratch.out;
    delete[] g_scratch.outIndices;
    g_scratch = Scratch{};
}
