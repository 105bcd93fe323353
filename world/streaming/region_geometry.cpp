#include "world/streaming/region_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/world_axes.h"
#include "app/core/engine_heap.h"

namespace {

// Two building workers and one shared by threads that run a queued job themselves.
MesherScratch g_scratch[3];
CriticalSection g_featureBoxLock;

Vec4 V4(float x, float y, float z, float w = 0.0f) { return Vec4{x, y, z, w}; }
float Dot3(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec4 Add(const Vec4& a, const Vec4& b) { return V4(a.x + b.x, a.y + b.y, a.z + b.z, a.w); }
Vec4 Sub(const Vec4& a, const Vec4& b) { return V4(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec4 Scale(const Vec4& a, float s) { return V4(a.x * s, a.y * s, a.z * s); }
Vec4 Cross(const Vec4& a, const Vec4& b) {
    return V4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
bool Usable(const Vec4& v) {
    return std::isfinite(v.x + v.y + v.z) && Dot3(v, v) > 1e-8f;
}
Vec4 Unit(const Vec4& v) {
    const float l = std::sqrt(Dot3(v, v));
    return l > 0.0f ? Scale(v, 1.0f / l) : V4(0, 0, 0);
}
Plane MakePlane(const Vec4& n, float d) { return Plane{n.x, n.y, n.z, d}; }
float PlaneSide(const Plane& p, const float* v) { return p.nx * v[0] + p.ny * v[1] + p.nz * v[2] + p.d; }

int32_t LeadingAssets(const ZWMesherJob& job, int32_t max) {
    int32_t n = 0;
    while (n < job.assetCount && n < max && job.assets[n]) ++n;
    return n;
}
// The leading non-zero references of a list (at most 16).
int32_t LeadingRefs(const uint32_t* refs, int32_t count) {
    int32_t n = 0;
    while (refs && n < count && n < kZWMesherMaxAssets && refs[n]) ++n;
    return n;
}

// Vertex bytes of a format: position and normal always; texture sets, colour and tangent when flagged.
int32_t FormatVertexSize(uint32_t flags) {
    int32_t size = 24;
    if (flags & 0x8u) size += 16;
    else if (flags & 0x4u) size += 8;
    if (flags & 0x10u) size += 4;
    if (flags & 0x40u) size += 16;
    return size;
}

// The mesher's vertices carry position, normal, two texture sets and a tangent; other format bits are dropped.
uint32_t MesherFormat(uint32_t flags) { return (flags & (0x1u | 0x2u | 0x4u | 0x8u | 0x40u)) | 0x1u | 0x2u | 0x4u; }

bool SameMaterial(const ZWMesherAssetPart& a, const ZWMesherAssetPart& b) {
    return std::memcmp(a.textures, b.textures, sizeof a.textures) == 0 && a.colour == b.colour &&
           a.shading[0] == b.shading[0] && a.shading[1] == b.shading[1] && a.flags[0] == b.flags[0] &&
           a.flags[1] == b.flags[1] && a.value == b.value;
}

// Appends a strip to a joined strip: the last index and the first new one are repeated (once more when the
// joined strip's length is odd) so every triangle keeps its winding.
template <class Index>
void JoinStrip(std::vector<Index>& joined, const uint16_t* strip, int32_t length, uint32_t offset) {
    if (length < 3) return;
    if (!joined.empty()) {
        const Index last = joined.back();
        const Index first = Index(strip[0] + offset);
        const bool odd = joined.size() & 1u;
        joined.push_back(last);
        joined.push_back(first);
        if (odd) joined.push_back(first);
    }
    for (int32_t i = 0; i < length; ++i) joined.push_back(Index(strip[i] + offset));
}

// A fixed-capacity array over a block of the scratch arena, with the few vector operations the mesh operations use;
// a push past the capacity is dropped and marks the array as overflowed.
template <class T>
struct ArenaArray {
    T* items = nullptr;
    size_t count = 0, capacity = 0;
    bool overflow = false;
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    void clear() { count = 0; }
    void push_back(const T& v) {
        if (count < capacity) items[count++] = v;
        else overflow = true;
    }
    T& operator[](size_t i) { return items[i]; }
    const T& operator[](size_t i) const { return items[i]; }
    T& back() { return items[count - 1]; }
    T* data() { return items; }
    T* begin() { return items; }
    T* end() { return items + count; }
};

// Triangle triples -> one strip.
template <class Tris, class Out>
void EncodeStrip(const Tris& tris, Out& out) {
    out.clear();
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const uint32_t tri[3] = {tris[t], tris[t + 1], tris[t + 2]};
        const size_t L = out.size();
        if (L >= 3) {
            // Continue the strip when a rotation of the triangle starts with the strip's last two indices in the
            // order the next position's parity wants.
            const bool oddNext = ((L - 2) & 1u) != 0;
            const uint32_t p = oddNext ? out[L - 1] : out[L - 2], q = oddNext ? out[L - 2] : out[L - 1];
            bool continued = false;
            for (int r = 0; r < 3 && !continued; ++r) {
                if (tri[r] == p && tri[(r + 1) % 3] == q) {
                    out.push_back(uint16_t(tri[(r + 2) % 3]));
                    continued = true;
                }
            }
            if (continued) continue;
            out.push_back(out[L - 1]);
            out.push_back(uint16_t(tri[0]));
            if (L & 1u) out.push_back(uint16_t(tri[0]));
        }
        out.push_back(uint16_t(tri[0]));
        out.push_back(uint16_t(tri[1]));
        out.push_back(uint16_t(tri[2]));
    }
}

ZWMesherVertex Lerp(const ZWMesherVertex& a, const ZWMesherVertex& b, float t) {
    ZWMesherVertex v;
    const float* pa = &a.position[0];
    const float* pb = &b.position[0];
    float* pv = &v.position[0];
    for (int i = 0; i < 16; ++i) pv[i] = pa[i] + (pb[i] - pa[i]) * t;
    return v;
}

void Transform(const MesherPiece& piece, ZWMesherVertex& v) {
    const float lx = v.position[0] - piece.anchor.x, ly = v.position[1] - piece.anchor.y,
                lz = v.position[2] - piece.anchor.z;
    const Vec4* a = piece.axes;
    const float nx = v.normal[0], ny = v.normal[1], nz = v.normal[2];
    const float tx = v.extra[0], ty = v.extra[1], tz = v.extra[2];
    for (int k = 0; k < 3; ++k) {
        const float ax = (&a[0].x)[k], ay = (&a[1].x)[k], az = (&a[2].x)[k];
        v.position[k] = (&piece.position.x)[k] + lx * ax + ly * ay + lz * az;
        v.normal[k] = nx * ax + ny * ay + nz * az;
        v.extra[k] = tx * ax + ty * ay + tz * az;
    }
}

// Mesh operations over any array with the vector operations used (std::vector or ArenaArray).

template <class Out>
void AppendStripTriangles(const uint16_t* strip, size_t length, Out& out) {
    for (size_t i = 0; i + 2 < length; ++i) {
        uint32_t a = strip[i], b = strip[i + 1], c = strip[i + 2];
        if (a == b || b == c || a == c) continue;
        if (i & 1) std::swap(a, b);
        out.push_back(a);
        out.push_back(b);
        out.push_back(c);
    }
}

// 0 unchanged, 1 clipped into outVertices / outStrip, -1 nothing kept (or more than 16-bit indices reach).
template <class VOut, class SOut, class Tris>
int ClipMesh(const ZWMesherVertex* vertices, size_t count, const uint16_t* strip, size_t length, const Plane& plane,
             VOut& outVertices, SOut& outStrip, Tris& tris, Tris& kept) {
    bool anyIn = false, anyOut = false;
    for (size_t k = 0; k < length; ++k) {
        const uint16_t i = strip[k];
        if (i >= count) continue;
        if (PlaneSide(plane, vertices[i].position) >= 0.0f) anyIn = true;
        else anyOut = true;
    }
    if (!anyIn) return -1;
    if (!anyOut) return 0;
    tris.clear();
    kept.clear();
    AppendStripTriangles(strip, length, tris);
    outVertices.clear();
    for (size_t i = 0; i < count; ++i) outVertices.push_back(vertices[i]);
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        uint32_t poly[4];
        int32_t n = 0;
        for (int e = 0; e < 3; ++e) {
            const uint32_t ia = tris[t + e], ib = tris[t + (e + 1) % 3];
            if (ia >= count || ib >= count) {
                n = 0;
                break;
            }
            const float da = PlaneSide(plane, vertices[ia].position), db = PlaneSide(plane, vertices[ib].position);
            if (da >= 0.0f) poly[n++] = ia;
            // A vertex on the plane is kept as it is: no new vertex (and no sliver) at a crossing of length 0.
            if ((da > 0.0f && db < 0.0f) || (da < 0.0f && db > 0.0f)) {
                if (outVertices.size() >= 0xFFFFu) return -1;
                outVertices.push_back(Lerp(vertices[ia], vertices[ib], da / (da - db)));
                poly[n++] = uint32_t(outVertices.size() - 1);
            }
        }
        for (int32_t k = 1; k + 1 < n; ++k) {
            kept.push_back(poly[0]);
            kept.push_back(poly[k]);
            kept.push_back(poly[k + 1]);
        }
    }
    if (kept.empty()) return -1;
    EncodeStrip(kept, outStrip);
    return 1;
}

// Writes the vertices the strip uses to `kept` in the order of first use and renumbers the strip; remap holds
// count entries of -1.
template <class VOut>
void CompactInto(const ZWMesherVertex* vertices, size_t count, uint16_t* strip, size_t length, int32_t* remap,
                 VOut& kept) {
    for (size_t k = 0; k < length; ++k) {
        uint16_t& i = strip[k];
        if (i >= count) {
            i = 0;
            continue;
        }
        if (remap[i] < 0) {
            remap[i] = int32_t(kept.size());
            kept.push_back(vertices[i]);
        }
        i = uint16_t(remap[i]);
    }
}

// What a piece part reserves (step 2 of the build): a clipped part may gain vertices and indices.
size_t VertexReservation(size_t d, bool clipped) {
    if (!clipped) return d;
    return size_t(d > 199 ? float(d) * std::max(2.0f, 8.0f - float(d) * 0.001f) : float(d) * 20.0f);
}
size_t IndexReservation(size_t i, bool clipped) {
    if (!clipped) return i + 3;
    return size_t(float(i) * std::max(5.0f, 22.5f - float(i) * 0.002f));
}

// One piece part ready to append: world-space vertices and a clean strip.
struct PartGeometry {
    const ZWMesherVertex* vertices = nullptr;
    size_t vertexCount = 0;
    const uint16_t* strip = nullptr;
    size_t stripLength = 0;
};

// The scratch blocks one piece part works in, given back newest first.
struct PartBlocks {
    explicit PartBlocks(MesherScratch& scratch) : s(scratch) {}
    ~PartBlocks() {
        while (n > 0) s.Free(blocks[--n]);
    }
    template <class T>
    bool Take(ArenaArray<T>& array, size_t capacity) {
        if (n == 4 || capacity > 0x10000000u / sizeof(T)) return false;
        void* p = s.Alloc(uint32_t(capacity * sizeof(T)));
        if (!p) return false;
        blocks[n++] = p;
        array.items = static_cast<T*>(p);
        array.capacity = capacity;
        return true;
    }
    MesherScratch& s;
    void* blocks[4] = {};
    int n = 0;
};

bool PartFits(const ZWMesherAsset& asset, const ZWMesherAssetPart& part) {
    if (part.vertexCount <= 0 || part.indexCount < 3 || part.firstVertex < 0 || part.firstIndex < 0 ||
        int64_t(part.firstVertex) + part.vertexCount > asset.vertexCount ||
        int64_t(part.firstIndex) + part.indexCount > asset.indexCount || part.vertexCount > 0x10000)
        return false;
    for (int32_t k = 0; k < part.indexCount; ++k)
        if (asset.indices[part.firstIndex + k] >= part.vertexCount) return false;
    return true;
}

// The piece part in the scratch arena, in arrays of its reserved size: 1 built into out, 0 nothing of it is left,
// -1 the reservation did not hold it (the caller builds it again in growable arrays).
int BuildPiecePartInArena(const MesherPiece& piece, const ZWMesherAsset& asset, const ZWMesherAssetPart& part,
                          MesherScratch& s, PartBlocks& blocks, PartGeometry& out) {
    const bool clipped = piece.planeCount > 0;
    const size_t d = size_t(part.vertexCount), len = size_t(part.indexCount);
    const size_t vertexCap = VertexReservation(d, clipped), indexCap = std::max(IndexReservation(len, clipped), len);
    ArenaArray<ZWMesherVertex> v, w;
    ArenaArray<uint16_t> strip, other;
    if (!blocks.Take(v, vertexCap) || !blocks.Take(strip, indexCap) || !blocks.Take(w, vertexCap) ||
        (clipped && !blocks.Take(other, indexCap)))
        return -1;
    std::memcpy(v.items, asset.vertices + part.firstVertex, d * sizeof(ZWMesherVertex));
    std::memcpy(strip.items, asset.indices + part.firstIndex, len * sizeof(uint16_t));
    v.count = d;
    strip.count = len;
    for (ZWMesherVertex& x : v) Transform(piece, x);
    for (int32_t k = 0; k < piece.planeCount; ++k) {
        const int r = ClipMesh(v.items, v.count, strip.items, strip.count, piece.planes[k], w, other, s.triangles,
                               s.keptTriangles);
        if (w.overflow || other.overflow) return -1;
        if (r < 0) return 0;
        if (r > 0) {
            std::swap(v, w);
            std::swap(strip, other);
        }
    }
    s.triangles.clear();
    AppendStripTriangles(strip.items, strip.count, s.triangles);
    EncodeStrip(s.triangles, strip);
    if (strip.overflow) return -1;
    if (strip.count < 3) return 0;
    s.remap.assign(v.count, -1);
    w.clear();
    CompactInto(v.items, v.count, strip.items, strip.count, s.remap.data(), w);
    out = PartGeometry{w.items, w.count, strip.items, strip.count};
    return w.count > 0 ? 1 : 0;
}

// The same in the scratch's growable arrays, for a part that outgrew its reservation.
bool BuildPiecePartInVectors(const MesherPiece& piece, const ZWMesherAsset& asset, const ZWMesherAssetPart& part,
                             MesherScratch& s, PartGeometry& out) {
    s.vertices.assign(asset.vertices + part.firstVertex, asset.vertices + part.firstVertex + part.vertexCount);
    s.strip.assign(asset.indices + part.firstIndex, asset.indices + part.firstIndex + part.indexCount);
    for (ZWMesherVertex& v : s.vertices) Transform(piece, v);
    for (int32_t k = 0; k < piece.planeCount; ++k) {
        const int r = ClipMeshByPlane(s.vertices, s.strip, piece.planes[k], s.clipped, s.clippedStrip);
        if (r < 0) return false;
        if (r > 0) {
            s.vertices.swap(s.clipped);
            s.strip.swap(s.clippedStrip);
        }
    }
    CleanStrip(s.strip);
    if (s.strip.size() < 3) return false;
    CompactVertices(s.vertices, s.strip);
    out = PartGeometry{s.vertices.data(), s.vertices.size(), s.strip.data(), s.strip.size()};
    return !s.vertices.empty();
}

struct MeshChunk {
    std::vector<ZWMesherVertex> vertices;
    std::vector<uint16_t> strip;
};
struct MaterialGroup {
    ZWMesherAssetPart material;
    std::vector<MeshChunk> chunks;
    size_t reserveVertices = 0, reserveIndices = 0;
};

// Adds the piece part to its material group; a chunk that would pass 65,536 vertices starts a new one. A new
// chunk takes the group's reservation, its first capped at 65,536 vertices; later growth is the arrays' own.
void AppendToGroup(MaterialGroup& g, const PartGeometry& part) {
    const size_t n = part.vertexCount;
    if (g.chunks.empty() || g.chunks.back().vertices.size() + n > size_t(kMesherGroupVertexLimit)) {
        g.chunks.emplace_back();
        g.chunks.back().vertices.reserve(std::min(g.reserveVertices, size_t(kMesherGroupVertexLimit)));
        g.chunks.back().strip.reserve(std::min(g.reserveIndices, size_t(kMesherGroupVertexLimit) * 3));
    }
    MeshChunk& c = g.chunks.back();
    const uint32_t offset = uint32_t(c.vertices.size());
    c.vertices.insert(c.vertices.end(), part.vertices, part.vertices + n);
    JoinStrip(c.strip, part.strip, int32_t(part.stripLength), offset);
}

// The part's material with the region table's texture overrides of slots 0-2.
ZWMesherAssetPart PartMaterial(const ZWMesherJob& job, const ZWMesherAssetPart& source) {
    ZWMesherAssetPart material = source;
    const ZWMesherRegionAssets* ra = job.regionAssets;
    if (ra && ra->overrides)
        for (int32_t slot = 0; slot < 3; ++slot)
            for (int32_t o = 0; o < ra->overrideCount; ++o)
                if (ra->overrides[o].slot == slot && ra->overrides[o].texture == material.textures[slot]) {
                    material.textures[slot] = ra->overrides[o].replacement;
                    break;
                }
    return material;
}

// Collects every piece's parts into material groups (at most 32; further materials are skipped): first the groups
// and what each reserves, then the parts, each built in the scratch arena and appended to its group.
void GatherGroups(const ZWMesherJob& job, MesherScratch& s, std::vector<MaterialGroup>& groups) {
    const ZWMesher& mesher = *job.owner;
    struct Entry {
        int32_t piece, part, group;
    };
    thread_local std::vector<Entry> entries;
    thread_local std::vector<ZWMesherAsset> assets;
    entries.clear();
    assets.resize(size_t(s.pieceCount));
    for (int32_t p = 0; p < s.pieceCount; ++p) {
        const MesherPiece& piece = s.pieces[p];
        ZWMesherAsset& asset = assets[size_t(p)];
        if (!mesher.GetAsset(piece.row, piece.assetRef, asset) || !asset.parts || !asset.vertices || !asset.indices)
            continue;
        for (int32_t k = 0; k < asset.partCount; ++k) {
            const ZWMesherAssetPart& source = *asset.Part(k);
            const ZWMesherAssetPart material = PartMaterial(job, source);
            size_t gi = 0;
            while (gi < groups.size() && !SameMaterial(groups[gi].material, material)) ++gi;
            if (gi == groups.size()) {
                if (groups.size() >= size_t(kMesherMaxGroups)) continue;
                groups.push_back(MaterialGroup{material, {}, 0, 0});
            }
            if (!PartFits(asset, source)) continue;
            const bool clipped = piece.planeCount > 0;
            groups[gi].reserveVertices += VertexReservation(size_t(source.vertexCount), clipped);
            groups[gi].reserveIndices += IndexReservation(size_t(source.indexCount), clipped);
            entries.push_back(Entry{p, k, int32_t(gi)});
        }
    }
    for (const Entry& e : entries) {
        const MesherPiece& piece = s.pieces[e.piece];
        const ZWMesherAsset& asset = assets[size_t(e.piece)];
        const ZWMesherAssetPart& source = *asset.Part(e.part);
        PartBlocks blocks(s);
        PartGeometry part;
        int built = BuildPiecePartInArena(piece, asset, source, s, blocks, part);
        if (built < 0) built = BuildPiecePartInVectors(piece, asset, source, s, part) ? 1 : 0;
        if (built > 0) AppendToGroup(groups[size_t(e.group)], part);
    }
}

// Fills the job's model instance from the chunks: one mesh part each. 1 when a model was made.
int EmitModel(ZWMesherJob& job, std::vector<MaterialGroup>& groups) {
    int32_t parts = 0;
    int64_t vertices = 0, indices = 0;
    uint32_t flags = 0;
    for (MaterialGroup& g : groups)
        for (MeshChunk& c : g.chunks) {
            if (c.vertices.empty() || c.strip.size() < 3) continue;
            ++parts;
            vertices += int64_t(c.vertices.size());
            indices += int64_t(c.strip.size());
            flags |= g.material.formatFlags;
        }
    if (parts == 0 || vertices == 0 || indices == 0 || vertices > 0x7FFFFFFF || indices > 0x7FFFFFFF) return 0;
    const ZWMesherModelServices& m = g_ZWMesherModelServices;
    const int32_t handle = job.handle.load();
    flags = MesherFormat(flags);
    if (!m.initModel || !m.appendPart ||
        !m.initModel(handle, parts, int32_t(vertices), int32_t(indices), flags, kMesherModelTag | uint32_t(job.kind)))
        return 0;
    Vec4 lo = V4(1e20f, 1e20f, 1e20f), hi = V4(-1e20f, -1e20f, -1e20f);
    for (MaterialGroup& g : groups)
        for (MeshChunk& c : g.chunks) {
            if (c.vertices.empty() || c.strip.size() < 3) continue;
            for (const ZWMesherVertex& v : c.vertices) {
                lo = V4(std::min(lo.x, v.position[0]), std::min(lo.y, v.position[1]), std::min(lo.z, v.position[2]));
                hi = V4(std::max(hi.x, v.position[0]), std::max(hi.y, v.position[1]), std::max(hi.z, v.position[2]));
            }
            ZWMesherAssetPart material = g.material;
            material.formatFlags = flags;
            m.appendPart(handle, c.vertices.data(), int32_t(c.vertices.size()), c.strip.data(),
                         int32_t(c.strip.size()), material);
        }
    job.boundsMin = lo;
    job.boundsMax = hi;
    if (m.setBounds) m.setBounds(handle, lo, hi);
    if (m.setOwnerTag) m.setOwnerTag(handle, job.ownerTag);
    if (m.setShadowExcluded && job.regionAssets && job.regionAssets->excludeFromShadows)
        m.setShadowExcluded(handle, 1);
    job.owner->AddStatsFor(job.statsKey, int32_t(vertices), int32_t(indices),
                           FormatVertexSize(flags) + ((flags & 0x10u) ? 4 : 0), job.category);
    return 1;
}

// The chunks as one collision strip in physics units.
int EmitCollision(ZWMesherJob& job, std::vector<MaterialGroup>& groups) {
    size_t vertices = 0;
    std::vector<uint32_t> strip;
    for (MaterialGroup& g : groups)
        for (MeshChunk& c : g.chunks) {
            JoinStrip(strip, c.strip.data(), int32_t(c.strip.size()), uint32_t(vertices));
            vertices += c.vertices.size();
        }
    if (vertices == 0 || strip.size() < 3) return 0;
    ZWMesherCollisionOutput& out = job.collision;
    FreeCollisionOutput(out);
    out.vertices = static_cast<float*>(EngineHeapAlloc(vertices * 12));
    out.indices = static_cast<uint32_t*>(EngineHeapAlloc(strip.size() * 4));
    if (!out.vertices || !out.indices) {
        FreeCollisionOutput(out);
        return 0;
    }
    Vec4 lo = V4(1e20f, 1e20f, 1e20f), hi = V4(-1e20f, -1e20f, -1e20f);
    size_t i = 0;
    for (MaterialGroup& g : groups)
        for (MeshChunk& c : g.chunks)
            for (const ZWMesherVertex& v : c.vertices) {
                const Vec3 p = GameToPhysics(MakeVec3(v.position[0], v.position[1], v.position[2]));
                out.vertices[3 * i + 0] = p.x, out.vertices[3 * i + 1] = p.y, out.vertices[3 * i + 2] = p.z;
                lo = V4(std::min(lo.x, v.position[0]), std::min(lo.y, v.position[1]), std::min(lo.z, v.position[2]));
                hi = V4(std::max(hi.x, v.position[0]), std::max(hi.y, v.position[1]), std::max(hi.z, v.position[2]));
                ++i;
            }
    std::memcpy(out.indices, strip.data(), strip.size() * 4);
    out.vertexCount = int32_t(vertices);
    out.indexCount = int32_t(strip.size());
    job.boundsMin = lo;
    job.boundsMax = hi;
    return 1;
}

// Marks the job as having built nothing.
void NothingBuilt(ZWMesherJob& job) {
    const int32_t h = job.handle.load();
    if (h > 0) job.handle.store(-h);
}

// A face as a wall: its direction along the wall, its facing normal (horizontal) and the offset of its plane.
// Wall, frame and panel pieces face their asset's -y and wind as every front face does (clockwise about the
// normal, the world being left-handed); a piece's frame maps asset x to `along`, -y to the normal and z to z
// (up stays -z), a rotation (along x -normal = +z), so winding holds.
struct WallFrame {
    Vec4 along, normal, up;
    float plane;  // normal . point of the face
    float s0, s1;  // along-wall extent, ordered
    float bottom, top;
};
WallFrame MakeWallFrame(const ZWMesherFace& f) {
    WallFrame w;
    const bool alongY = f.x[0] == f.x[1];
    if (alongY)
        w.normal = f.normal.x < 0.0f ? V4(-1, 0, 0) : V4(1, 0, 0);
    else
        w.normal = f.normal.y < 0.0f ? V4(0, -1, 0) : V4(0, 1, 0);
    w.up = V4(0, 0, 1);
    w.along = V4(-w.normal.y, w.normal.x, 0);
    const Vec4 a = V4(f.x[0], f.y[0], 0), b = V4(f.x[1], f.y[1], 0);
    const float sa = Dot3(a, w.along), sb = Dot3(b, w.along);
    w.s0 = std::min(sa, sb);
    w.s1 = std::max(sa, sb);
    w.plane = Dot3(a, w.normal);
    w.bottom = std::min(f.z[0], f.z[1]);
    w.top = std::max(f.z[0], f.z[1]);
    return w;
}
Vec4 WallPoint(const WallFrame& w, float s, float z) {
    return V4(w.along.x * s + w.normal.x * w.plane, w.along.y * s + w.normal.y * w.plane, z, 1.0f);
}

// A new piece of the given type placing an asset of a slot; null once the scratch holds its 1024 pieces.
MesherPiece* NewPiece(MesherScratch& s, int32_t type, int32_t slot, int32_t row, uint32_t assetRef) {
    if (s.pieceCount >= kMesherMaxPieces) return nullptr;
    MesherPiece* p = &s.pieces[s.pieceCount++];
    std::memset(p, 0, sizeof *p);
    p->type = type;
    p->slot = slot;
    p->row = row;
    p->assetRef = assetRef;
    return p;
}
void AddPlane(MesherPiece& p, const Vec4& n, float d) {
    if (p.planeCount < kMesherMaxClipPlanes) p.planes[p.planeCount++] = MakePlane(n, d);
}

// Builds the laid pieces into the job's result; 1 when something was built.
int BuildPieces(ZWMesherJob& job, MesherScratch& s) {
    if (s.pieceCount == 0) return 0;
    MergeCoincidentPieces(s);
    return job.collisionOutput ? BuildCollisionFromPieces(job, s) : BuildModelFromPieces(job, s);
}

// A textured quad of four corners (strip 0 1 2 3), texture coordinates in units of 100 map units.
void BuildQuad(ZWMesherJob& job, const Vec4 corners[4], const Vec4& normal, const float uv[4][2]) {
    if (job.collisionOutput) {
        ZWMesherCollisionOutput& out = job.collision;
        FreeCollisionOutput(out);
        out.vertices = static_cast<float*>(EngineHeapAlloc(4 * 12));
        out.indices = static_cast<uint32_t*>(EngineHeapAlloc(6 * 4));
        if (!out.vertices || !out.indices) {
            FreeCollisionOutput(out);
            NothingBuilt(job);
            return;
        }
        for (int i = 0; i < 4; ++i) {
            const Vec3 p = GameToPhysics(MakeVec3(corners[i].x, corners[i].y, corners[i].z));
            out.vertices[3 * i + 0] = p.x, out.vertices[3 * i + 1] = p.y, out.vertices[3 * i + 2] = p.z;
        }
        const uint32_t strip[6] = {0, 0, 1, 2, 3, 3};
        std::memcpy(out.indices, strip, sizeof strip);
        out.vertexCount = 4;
        out.indexCount = 6;
        return;
    }
    MaterialGroup g;
    g.material = ZWMesherAssetPart{};
    ZWMesherAsset asset;
    if (job.owner->GetAsset(job.row, job.assets[0], asset) && asset.Part(0)) g.material = *asset.Part(0);
    g.material.formatFlags = 0x7u;
    g.chunks.emplace_back();
    MeshChunk& c = g.chunks.back();
    for (int i = 0; i < 4; ++i) {
        ZWMesherVertex v = {};
        v.position[0] = corners[i].x, v.position[1] = corners[i].y, v.position[2] = corners[i].z;
        v.normal[0] = normal.x, v.normal[1] = normal.y, v.normal[2] = normal.z;
        v.uv[0] = uv[i][0], v.uv[1] = uv[i][1];
        c.vertices.push_back(v);
    }
    c.strip = {0, 1, 2, 3};
    std::vector<MaterialGroup> groups;
    groups.push_back(std::move(g));
    if (!EmitModel(job, groups)) NothingBuilt(job);
}

// Collision of a segment run: one box per piece, its asset's bounds pulled in by those of its clip planes that lie
// across one of its axes, as 8 vertices (four around the bottom, the four above them) and a 22-index strip. 1 when
// any box was written.
// The strip of an 8-vertex box: vertices 0-3 around its bottom (lo lo, hi lo, hi hi, lo hi), 4-7 above them.
constexpr uint32_t kBoxStrip[22] = {0, 1, 3, 2, 2, 4, 4, 5, 7, 6, 6, 4, 4, 0, 7, 3, 6, 2, 5, 1, 4, 4};

// Hands collision arrays built by a worker to the job's output (physics units already); 0 when out of memory.
int StoreCollision(ZWMesherJob& job, const std::vector<float>& vertices, const std::vector<uint32_t>& indices,
                   const Vec4& lo, const Vec4& hi) {
    ZWMesherCollisionOutput& out = job.collision;
    FreeCollisionOutput(out);
    out.vertices = static_cast<float*>(EngineHeapAlloc(vertices.size() * sizeof(float)));
    out.indices = static_cast<uint32_t*>(EngineHeapAlloc(indices.size() * sizeof(uint32_t)));
    if (!out.vertices || !out.indices) {
        FreeCollisionOutput(out);
        return 0;
    }
    std::memcpy(out.vertices, vertices.data(), vertices.size() * sizeof(float));
    std::memcpy(out.indices, indices.data(), indices.size() * sizeof(uint32_t));
    out.vertexCount = int32_t(vertices.size() / 3);
    out.indexCount = int32_t(indices.size());
    job.boundsMin = lo;
    job.boundsMax = hi;
    return 1;
}

// Collision of a wall around an opening: 12 vertices of the wall face as four trapezoids from the opening's edges
// to the wall's (the strip below), then four boxes of 8 vertices lining the opening, each 0.1 thick about the
// plane of one side of the opening and as deep as the door instances' combined box (slot 18) across the wall:
// 44 vertices, 114 indices. The instances give only the depth: a region built while its door moves finds the
// leaves slid along the wall or lifted, and a lining box on their sides would stand in the doorway.
int BuildOpeningCollision(ZWMesherJob& job, const WallFrame& w, float o0, float o1, float zb, float zt,
                          const MesherScratch& s) {
    static const uint32_t kFaceStrip[22] = {0, 0, 1, 2, 3, 3, 4, 8, 9, 9, 4, 4, 5, 6, 7, 7, 11, 11, 6, 10, 1, 1};
    // Along the wall and in z: wall corners (s0, s1; bottom, top), opening corners (o0, o1; zb, zt). Each
    // trapezoid keeps its own outer corners.
    const float face[12][2] = {{w.s0, w.bottom}, {o0, zb},        {w.s0, w.top},    {o0, zt},
                               {o1, zt},         {w.s1, w.top},   {o1, zb},         {w.s1, w.bottom},
                               {w.s0, w.top},    {w.s1, w.top},   {w.s0, w.bottom}, {w.s1, w.bottom}};
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    vertices.reserve(44 * 3);
    indices.reserve(114);
    Vec4 lo = V4(1e20f, 1e20f, 1e20f), hi = V4(-1e20f, -1e20f, -1e20f);
    auto add = [&](const Vec4& p) {
        lo = V4(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = V4(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        const Vec3 q = GameToPhysics(MakeVec3(p.x, p.y, p.z));
        vertices.insert(vertices.end(), {q.x, q.y, q.z});
    };
    for (const auto& f : face) add(WallPoint(w, f[0], f[1]));
    indices.assign(kFaceStrip, kFaceStrip + 22);
    // The lining in the wall's frame: along the wall and in z the opening, across it (the normal) the door box.
    const MesherAssetSlot& d = s.slots[kSlotDoors];
    const Vec4 dmax = Add(d.min, d.size);
    const float n0 = Dot3(d.min, w.normal), n1 = Dot3(dmax, w.normal);
    const float span[3][2] = {{o0, o1}, {std::min(n0, n1), std::max(n0, n1)}, {zb, zt}};
    for (int k = 0; k < 4; ++k) {
        float box[3][2] = {{span[0][0], span[0][1]}, {span[1][0], span[1][1]}, {span[2][0], span[2][1]}};
        // Boxes 0 and 1 at the two ends along the wall, 2 and 3 at the two ends in z.
        const int axis = k < 2 ? 0 : 2;
        const float at = span[axis][k & 1];
        box[axis][0] = at - 0.05f, box[axis][1] = at + 0.05f;
        const uint32_t b = uint32_t(vertices.size() / 3);
        for (int i = 0; i < 8; ++i) {
            const int c = i & 3;
            const float u = (c == 1 || c == 2) ? box[0][1] : box[0][0], v = c >= 2 ? box[1][1] : box[1][0];
            const float z = i >= 4 ? box[2][1] : box[2][0];
            add(V4(w.along.x * u + w.normal.x * v, w.along.y * u + w.normal.y * v, z));
        }
        indices.push_back(b);
        for (uint32_t i : kBoxStrip) indices.push_back(b + i);
    }
    return StoreCollision(job, vertices, indices, lo, hi);
}

int BuildRunCollisionBoxes(ZWMesherJob& job, const MesherScratch& s) {
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    Vec4 boundsLo = V4(1e20f, 1e20f, 1e20f), boundsHi = V4(-1e20f, -1e20f, -1e20f);
    for (int32_t p = 0; p < s.pieceCount; ++p) {
        const MesherPiece& piece = s.pieces[p];
        ZWMesherAsset asset;
        if (!job.owner->GetAsset(piece.row, piece.assetRef, asset) || !asset.hasBounds) continue;
        float lo[3] = {asset.min.x, asset.min.y, asset.min.z}, hi[3] = {asset.max.x, asset.max.y, asset.max.z};
        const float anchor[3] = {piece.anchor.x, piece.anchor.y, piece.anchor.z};
        for (int32_t q = 0; q < piece.planeCount; ++q) {
            const Plane& plane = piece.planes[q];
            const Vec4 n = V4(plane.nx, plane.ny, plane.nz);
            const float at = Dot3(n, piece.position) + plane.d;
            for (int k = 0; k < 3; ++k) {
                const float c = Dot3(n, piece.axes[k]);
                if (std::fabs(c) < 0.999f) continue;
                // Kept where at + (x - anchor) c >= 0 along asset axis k.
                const float bound = anchor[k] - at / c;
                if (c > 0.0f) lo[k] = std::max(lo[k], bound);
                else hi[k] = std::min(hi[k], bound);
            }
        }
        if (lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]) continue;
        const uint32_t base = uint32_t(vertices.size() / 3);
        for (int i = 0; i < 8; ++i) {
            const int b = i & 3;
            const float q[3] = {(b == 1 || b == 2) ? hi[0] : lo[0], b >= 2 ? hi[1] : lo[1], i >= 4 ? hi[2] : lo[2]};
            Vec4 w = piece.position;
            for (int k = 0; k < 3; ++k) w = Add(w, Scale(piece.axes[k], q[k] - anchor[k]));
            boundsLo = V4(std::min(boundsLo.x, w.x), std::min(boundsLo.y, w.y), std::min(boundsLo.z, w.z));
            boundsHi = V4(std::max(boundsHi.x, w.x), std::max(boundsHi.y, w.y), std::max(boundsHi.z, w.z));
            const Vec3 phys = GameToPhysics(MakeVec3(w.x, w.y, w.z));
            vertices.insert(vertices.end(), {phys.x, phys.y, phys.z});
        }
        for (uint32_t i : kBoxStrip) indices.push_back(base + i);
    }
    if (indices.empty()) return 0;
    return StoreCollision(job, vertices, indices, boundsLo, boundsHi);
}

// The feature boxes of the laid pieces whose asset is one of refs (the assets the layout used).
void AddFeatureBoxes(ZWMesherJob& job, const MesherScratch& s, const uint32_t* refs, int32_t refCount) {
    const ZWMesherRegionAssets* ra = job.regionAssets;
    if (!job.featureBoxes || !ra || !ra->segments) return;
    ScopedLock lock(g_featureBoxLock);
    for (int32_t p = 0; p < s.pieceCount; ++p) {
        const MesherPiece& piece = s.pieces[p];
        bool own = false;
        for (int32_t k = 0; k < refCount && !own; ++k) own = refs[k] == piece.assetRef;
        if (!own) continue;
        for (int32_t k = 0; k < ra->segmentCount; ++k) {
            const ZWMesherFeatureSegment& seg = ra->segments[k];
            if (seg.assetRef != piece.assetRef) continue;
            ZWMesherVertex a = {}, b = {};
            std::memcpy(a.position, &seg.a.x, 12);
            std::memcpy(b.position, &seg.b.x, 12);
            Transform(piece, a);
            Transform(piece, b);
            bool kept = true;
            for (int32_t q = 0; q < piece.planeCount && kept; ++q) {
                const float da = PlaneSide(piece.planes[q], a.position), db = PlaneSide(piece.planes[q], b.position);
                if (da < 0 && db < 0) kept = false;
                else if (da < 0) a = Lerp(a, b, da / (da - db));
                else if (db < 0) b = Lerp(a, b, da / (da - db));
            }
            if (!kept) continue;
            const float dx = a.position[0] - b.position[0], dy = a.position[1] - b.position[1],
                        dz = a.position[2] - b.position[2];
            if (dx * dx + dy * dy + dz * dz <= 0.1f) continue;
            ZWMesherFeatureBox box;
            for (int i = 0; i < 3; ++i) {
                box.min[i] = std::min(a.position[i], b.position[i]);
                box.max[i] = std::max(a.position[i], b.position[i]);
            }
            box.min[3] = 0.0f;
            uint32_t tag = job.featureTag;
            std::memcpy(&box.max[3], &tag, 4);
            job.featureBoxes->PushBack(box);
        }
    }
}

}  // namespace

// Scratch.

void MesherScratch::Reset() {
    pieceCount = 0;
    // Every record is dropped, newest first, whatever it holds: a bad one must not keep the loop going.
    if (liveCount > kMesherArenaLive) liveCount = kMesherArenaLive;
    while (liveCount > 0) {
        const Live& l = live[--liveCount];
        if (l.fromHeap) EngineHeapFree(l.pointer);
    }
    liveCount = 0;
    fill = 0;
}

void* MesherScratch::Alloc(uint32_t size) {
    if (liveCount >= kMesherArenaLive) return nullptr;
    const uint32_t rounded = (size + 15u) & ~15u;
    void* p = nullptr;
    int32_t heap = 0;
    if (rounded <= kMesherArenaBytes - fill) {
        p = arena + fill;
        fill += rounded;
    } else {
        p = EngineHeapAlloc(rounded);
        if (!p) return nullptr;
        heap = 1;
    }
    live[liveCount++] = Live{p, rounded, heap};
    return p;
}

void MesherScratch::Free(void* pointer) {
    if (liveCount == 0 || !pointer || live[liveCount - 1].pointer != pointer) return;
    const Live& l = live[--liveCount];
    if (l.fromHeap) EngineHeapFree(l.pointer);
    else fill -= l.size;
}

MesherScratch* GetMesherScratch(int32_t index) { return index >= 0 && index < 3 ? &g_scratch[index] : nullptr; }

// Snapping.

float MesherFloor(float x) {
    constexpr float kBig = 8388608.0f;
    if (!(std::fabs(x) < kBig)) return x;
    volatile float t = x >= 0.0f ? x + kBig : x - kBig;
    float r = x >= 0.0f ? t - kBig : t + kBig;
    if (r > x) r -= 1.0f;
    return r;
}
float MesherSnapStart(float x, float size) { return MesherFloor(x / size + 0.001f) * size; }
float MesherSnapEnd(float x, float size) { return -MesherFloor(-(x / size - 0.001f)) * size; }
int32_t MesherCellCount(float start, float end, float size) {
    const float n = (end - start + size * 0.25f) / size;
    return n > 0.0f && n < 1e7f ? int32_t(n) : 0;
}

// Asset slots.

void MeasureAssetSlot(const ZWMesher& mesher, int32_t row, const uint32_t* assetRefs, int32_t count, int32_t slot,
                      MesherScratch& s) {
    if (slot < 0 || slot >= kMesherAssetSlots) return;
    MesherAssetSlot& out = s.slots[slot];
    if (slot >= kSlotPanels) {
        out.size = V4(0, 0, 0);
        out.min = V4(0, 0, 0);
        return;
    }
    Vec4 lo = V4(1e10f, 1e10f, 1e10f), hi = V4(-1e10f, -1e10f, -1e10f);
    bool any = false;
    for (int32_t k = 0; k < count; ++k) {
        ZWMesherAsset a;
        if (!assetRefs || !mesher.GetAsset(row, assetRefs[k], a) || !a.hasBounds) continue;
        lo = V4(std::min(lo.x, a.min.x), std::min(lo.y, a.min.y), std::min(lo.z, a.min.z));
        hi = V4(std::max(hi.x, a.max.x), std::max(hi.y, a.max.y), std::max(hi.z, a.max.z));
        any = true;
    }
    if (!any && slot == kSlotTop) {
        // A missing top piece: the opening inside the frame.
        const MesherAssetSlot& frame = s.slots[kSlotFrame];
        out.size = V4(frame.size.x - 20.0f, frame.size.y, frame.size.z - 40.0f);
        out.min = V4(frame.min.x, frame.min.y, frame.min.z + 40.0f);
        return;
    }
    if (!any) {
        out.size = V4(1, 1, 1);
        out.min = V4(0, 0, 0);
        return;
    }
    out.min = lo;
    out.size = Sub(hi, lo);
    if (slot < kSlotFrame && out.size.x > 100.0f) {
        out.min.x += (out.size.x - 100.0f) * 0.5f;
        out.size.x = 100.0f;
    } else if (slot >= kSlotFloorTiles && slot < kSlotSegment) {
        out.min.x += (out.size.x - 100.0f) * 0.5f;
        out.min.y += (out.size.y - 100.0f) * 0.5f;
        out.size.x = out.size.y = 100.0f;
        out.size.z += out.min.z;
        out.min.z = 0.0f;
    }
}

int32_t MeasureDoorSlot(const int32_t* handles, int32_t count, MesherScratch& s) {
    MesherAssetSlot& out = s.slots[kSlotDoors];
    Vec4 lo = V4(1e10f, 1e10f, 1e10f), hi = V4(-1e10f, -1e10f, -1e10f);
    int32_t measured = 0;
    for (int32_t k = 0; k < count && k < kZWMesherMaxDoors; ++k) {
        Vec4 a, b;
        if (!handles || handles[k] <= 0 || !g_ZWMesherModelServices.getBounds ||
            !g_ZWMesherModelServices.getBounds(handles[k], a, b) || !(a.x <= b.x && a.y <= b.y && a.z <= b.z))
            continue;
        lo = V4(std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z));
        hi = V4(std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z));
        ++measured;
    }
    if (!measured) {
        out.size = V4(1, 1, 1);
        out.min = V4(0, 0, 0);
        return 0;
    }
    out.min = lo;
    out.size = Sub(hi, lo);
    return measured;
}

// Piece layout of walls.

int32_t LayoutTiles(const ZWMesherJob& job, MesherScratch& s, float a, float b, float bottom, float top,
                    int32_t columnOffset, int32_t rowOffset, const uint32_t* variantRefs, int32_t variantCount) {
    const WallFrame w = MakeWallFrame(job.face);
    const uint32_t* refs = variantRefs ? variantRefs : job.assets;
    const int32_t variants = variantRefs ? LeadingRefs(variantRefs, variantCount) : LeadingAssets(job, kZWMesherMaxAssets);
    if (variants == 0 || b - a <= 0.0f || top - bottom <= 0.0f) return 0;
    const float tileW = s.slots[0].size.x > 0.5f ? s.slots[0].size.x : 100.0f;
    const float c0 = MesherSnapStart(a, tileW), c1 = MesherSnapEnd(b, tileW);
    const int32_t cols = MesherCellCount(c0, c1, tileW);
    const float r0 = MesherFloor(bottom * 0.01f + 0.001f) * 100.0f;
    const float r1 = -MesherFloor(-(top * 0.01f - 0.001f)) * 100.0f;
    const int32_t rows = MesherCellCount(r0, r1, 100.0f);
    const ZWMesherPattern& pat = job.pattern;
    const bool usePattern = pat.cells && pat.width > 0 && pat.height > 0 && int64_t(cols) * rows <= kMesherMaxCells;
    int32_t first = int32_t(MesherFloor(c0 / tileW + 0.001f)) % variants;
    if (first < 0) first += variants;
    auto cellAt = [&](int32_t c, int32_t r) {
        MesherScratch::Cell cell = {(first + c) % variants, 0};
        if (usePattern) {
            const int32_t col = pat.mirror ? cols - 1 - c : c;
            int32_t pc = (pat.startColumn + columnOffset + col) % pat.width;
            int32_t pr = (pat.startRow + rowOffset + r) % pat.height;
            if (pc < 0) pc += pat.width;
            if (pr < 0) pr += pat.height;
            const uint8_t byte = pat.cells[pr * pat.width + pc];
            cell.variant = byte & 15;
            if (cell.variant >= variants) cell.variant = 0;
            cell.second = byte >> 4;
        }
        return cell;
    };
    // The tile grid, column by column, when the face fits it; a larger face is read as it is laid.
    const bool gridded = int64_t(cols) * rows <= kMesherMaxCells;
    if (gridded)
        for (int32_t c = 0; c < cols; ++c)
            for (int32_t r = 0; r < rows; ++r) s.cells[c * rows + r] = cellAt(c, r);
    int32_t added = 0;
    for (int32_t c = 0; c < cols; ++c) {
        for (int32_t r = 0; r < rows; ++r) {
            const MesherScratch::Cell cell = gridded ? s.cells[c * rows + r] : cellAt(c, r);
            const int32_t variant = cell.variant, drop = cell.second;
            const MesherAssetSlot& slot = s.slots[variant];
            const float ts = c0 + float(c) * tileW;
            const float tz = r0 + float(r) * 100.0f - float(drop) * 100.0f;
            const float tileTop = tz + (slot.size.z > 0.0f ? slot.size.z : 100.0f);
            if (tileTop <= bottom || tz >= top) continue;
            MesherPiece* p = NewPiece(s, job.kind, variant, job.row, refs[variant]);
            if (!p) return added;
            p->axes[0] = w.along;
            p->axes[1] = Scale(w.normal, -1.0f);
            p->axes[2] = w.up;
            p->anchor = V4(slot.min.x, 0.0f, slot.min.z);
            p->position = WallPoint(w, ts, tz);
            p->normal = w.normal;
            p->sizeX = tileW;
            p->sizeY = slot.size.z;
            if (ts < a - 0.5f) AddPlane(*p, w.along, -(a - 0.1f));
            if (ts + tileW > b + 0.5f) AddPlane(*p, Scale(w.along, -1.0f), b + 0.1f);
            if (tz < bottom - 0.5f) AddPlane(*p, w.up, -(bottom - 0.1f));
            if (tileTop > top + 0.5f) AddPlane(*p, Scale(w.up, -1.0f), top + 0.1f);
            ++added;
        }
    }
    return added;
}

void MergeCoincidentPieces(MesherScratch& s) {
    int32_t out = 0;
    for (int32_t i = 0; i < s.pieceCount; ++i) {
        MesherPiece& cur = s.pieces[i];
        if (out > 0) {
            MesherPiece& prev = s.pieces[out - 1];
            const Vec4 d = Sub(prev.position, cur.position);
            if (prev.assetRef == cur.assetRef && prev.row == cur.row && prev.rotation == cur.rotation &&
                Dot3(d, d) < 0.1f) {
                bool dropPrev[kMesherMaxClipPlanes] = {}, dropCur[kMesherMaxClipPlanes] = {};
                for (int32_t a = 0; a < prev.planeCount; ++a)
                    for (int32_t b = 0; b < cur.planeCount; ++b) {
                        const Plane& p = prev.planes[a];
                        const Plane& q = cur.planes[b];
                        if (std::fabs(p.nx + q.nx) < 0.01f && std::fabs(p.ny + q.ny) < 0.01f &&
                            std::fabs(p.nz + q.nz) < 0.01f && std::fabs(p.d + q.d) < 0.3f)
                            dropPrev[a] = dropCur[b] = true;
                    }
                Plane kept[kMesherMaxClipPlanes * 2];
                int32_t n = 0;
                auto keep = [&](const Plane& p) {
                    for (int32_t k = 0; k < n; ++k)
                        if (std::fabs(kept[k].nx - p.nx) <= 0.11f && std::fabs(kept[k].ny - p.ny) <= 0.11f &&
                            std::fabs(kept[k].nz - p.nz) <= 0.11f && std::fabs(kept[k].d - p.d) <= 0.11f)
                            return;
                    kept[n++] = p;
                };
                for (int32_t a = 0; a < prev.planeCount; ++a)
                    if (!dropPrev[a]) keep(prev.planes[a]);
                for (int32_t b = 0; b < cur.planeCount; ++b)
                    if (!dropCur[b]) keep(cur.planes[b]);
                prev.planeCount = std::min(n, kMesherMaxClipPlanes);
                for (int32_t k = 0; k < prev.planeCount; ++k) prev.planes[k] = kept[k];
                continue;
            }
        }
        if (out != i) s.pieces[out] = cur;
        ++out;
    }
    s.pieceCount = out;
}

int BuildModelFromPieces(ZWMesherJob& job, MesherScratch& s) {
    std::vector<MaterialGroup> groups;
    GatherGroups(job, s, groups);
    return EmitModel(job, groups);
}

int BuildCollisionFromPieces(ZWMesherJob& job, MesherScratch& s) {
    std::vector<MaterialGroup> groups;
    GatherGroups(job, s, groups);
    return EmitCollision(job, groups);
}

// Mesh operations.

void StripTriangles(const uint16_t* strip, int32_t length, std::vector<uint32_t>& out) {
    AppendStripTriangles(strip, size_t(length > 0 ? length : 0), out);
}

int ClipMeshByPlane(const std::vector<ZWMesherVertex>& vertices, const std::vector<uint16_t>& strip,
                    const Plane& plane, std::vector<ZWMesherVertex>& outVertices, std::vector<uint16_t>& outStrip) {
    thread_local std::vector<uint32_t> tris, kept;
    return ClipMesh(vertices.data(), vertices.size(), strip.data(), strip.size(), plane, outVertices, outStrip, tris,
                    kept);
}

int32_t CompactVertices(std::vector<ZWMesherVertex>& vertices, std::vector<uint16_t>& strip) {
    thread_local std::vector<int32_t> remap;
    thread_local std::vector<ZWMesherVertex> kept;
    remap.assign(vertices.size(), -1);
    kept.clear();
    CompactInto(vertices.data(), vertices.size(), strip.data(), strip.size(), remap.data(), kept);
    vertices.swap(kept);
    return int32_t(vertices.size());
}

void CleanStrip(std::vector<uint16_t>& strip) {
    thread_local std::vector<uint32_t> tris;
    tris.clear();
    AppendStripTriangles(strip.data(), strip.size(), tris);
    EncodeStrip(tris, strip);
}

void PieceMatrix(const MesherPiece& piece, const MesherScratch&, Matrix4& out) {
    Matrix4Identity(out);
    for (int r = 0; r < 3; ++r) {
        out.m[r][0] = piece.axes[r].x;
        out.m[r][1] = piece.axes[r].y;
        out.m[r][2] = piece.axes[r].z;
    }
    for (int k = 0; k < 3; ++k)
        out.m[3][k] = (&piece.position.x)[k] - (piece.anchor.x * out.m[0][k] + piece.anchor.y * out.m[1][k] +
                                                 piece.anchor.z * out.m[2][k]);
}

// Workers.

void BuildWallQuad(ZWMesherJob& job) {
    const ZWMesherFace& f = job.face;
    const bool alongY = f.x[0] == f.x[1];
    const float lo = alongY ? std::min(f.y[0], f.y[1]) : std::min(f.x[0], f.x[1]);
    const float hi = alongY ? std::max(f.y[0], f.y[1]) : std::max(f.x[0], f.x[1]);
    const float b = std::min(f.z[0], f.z[1]), t = std::max(f.z[0], f.z[1]);
    auto at = [&](float s, float z) { return alongY ? V4(f.x[0], s, z, 1) : V4(s, f.y[0], z, 1); };
    // Front faces wind clockwise about their normal (the world is left-handed): facing +y (along x) or -x
    // (along y) as listed; the other facings take 0, 2, 1, 3.
    Vec4 corners[4] = {at(hi, b), at(hi, t), at(lo, b), at(lo, t)};
    // The texture's v grows downwards with z.
    float uv[4][2] = {{hi * 0.01f, b * 0.01f}, {hi * 0.01f, t * 0.01f}, {lo * 0.01f, b * 0.01f},
                      {lo * 0.01f, t * 0.01f}};
    const Vec4 n = MakeWallFrame(f).normal;
    if (n.y < 0.0f || n.x > 0.0f) {
        std::swap(corners[1], corners[2]);
        std::swap(uv[1], uv[2]);
    }
    BuildQuad(job, corners, n, uv);
}

void BuildFloorQuad(ZWMesherJob& job) {
    const ZWMesherFace& f = job.face;
    float x0 = std::min(f.x[0], f.x[1]), x1 = std::max(f.x[0], f.x[1]);
    float y0 = std::min(f.y[0], f.y[1]), y1 = std::max(f.y[0], f.y[1]);
    if (job.collisionOutput) x0 -= 10.0f, x1 += 10.0f, y0 -= 10.0f, y1 += 10.0f;
    const float h = f.z[0];
    const bool down = f.normal.z < 0.0f;
    // Facing +z (a ceiling) as listed, clockwise about the normal, the world being left-handed; facing -z (a
    // floor) takes 0, 2, 1, 3.
    Vec4 corners[4] = {V4(x0, y0, h, 1), V4(x0, y1, h, 1), V4(x1, y0, h, 1), V4(x1, y1, h, 1)};
    float uv[4][2] = {{x0 * 0.01f, y0 * 0.01f}, {x0 * 0.01f, y1 * 0.01f}, {x1 * 0.01f, y0 * 0.01f},
                      {x1 * 0.01f, y1 * 0.01f}};
    if (down) {
        std::swap(corners[1], corners[2]);
        std::swap(uv[1], uv[2]);
    }
    BuildQuad(job, corners, down ? V4(0, 0, -1) : V4(0, 0, 1), uv);
}

void BuildTiledWall(ZWMesherJob& job, MesherScratch& s) {
    const int32_t variants = LeadingAssets(job, kZWMesherMaxAssets);
    for (int32_t k = 0; k < variants; ++k) MeasureAssetSlot(*job.owner, job.row, &job.assets[k], 1, k, s);
    const WallFrame w = MakeWallFrame(job.face);
    const float tileW = s.slots[0].size.x, tileH = s.slots[0].size.z;
    int built = 0;
    if (variants > 0 && w.s1 - w.s0 >= 2.0f * tileW && w.top - w.bottom >= 2.0f * tileH &&
        LayoutTiles(job, s, w.s0, w.s1, w.bottom, w.top, 0, 0) > 0)
        built = BuildPieces(job, s);
    if (!built) BuildWallQuad(job);
    // The feature boxes come from a second layout of the face with the asset table's variants.
    const ZWMesherRegionAssets* ra = job.regionAssets;
    if (!job.featureBoxes || !ra || !ra->segments) return;
    const uint32_t* refs = ra->variants ? ra->variants : job.assets;
    const int32_t count = ra->variants ? LeadingRefs(ra->variants, ra->variantCount) : variants;
    if (count == 0) return;
    s.pieceCount = 0;
    for (int32_t k = 0; k < count; ++k) MeasureAssetSlot(*job.owner, job.row, &refs[k], 1, k, s);
    LayoutTiles(job, s, w.s0, w.s1, w.bottom, w.top, 0, 0, refs, count);
    AddFeatureBoxes(job, s, refs, count);
}

void BuildOpeningWall(ZWMesherJob& job, MesherScratch& s) {
    if (job.frameAsset) MeasureAssetSlot(*job.owner, job.frameRow, &job.frameAsset, 1, kSlotFrame, s);
    // The door instances stand in the opening: without one there is no opening to build around.
    if (MeasureDoorSlot(job.doors, kZWMesherMaxDoors, s) == 0) {
        NothingBuilt(job);
        return;
    }
    MeasureAssetSlot(*job.owner, job.frameRow, &job.topAsset, job.topAsset ? 1 : 0, kSlotTop, s);
    const int32_t variants = LeadingAssets(job, kZWMesherMaxAssets);
    for (int32_t k = 0; k < variants; ++k) MeasureAssetSlot(*job.owner, job.row, &job.assets[k], 1, k, s);
    const WallFrame w = MakeWallFrame(job.face);
    const float oa = Dot3(job.points[0], w.along), ob = Dot3(job.points[1], w.along);
    const float o0 = std::max(std::min(oa, ob), w.s0), o1 = std::min(std::max(oa, ob), w.s1);
    const float zb = std::max(std::min(job.points[0].z, job.points[1].z), w.bottom);
    const float zt = std::min(std::max(job.points[0].z, job.points[1].z), w.top);
    if (o1 <= o0 || zt <= zb) {
        // No opening inside the face: an ordinary tiled wall.
        BuildTiledWall(job, s);
        return;
    }
    if (job.collisionOutput) {
        if (!BuildOpeningCollision(job, w, o0, o1, zb, zt, s)) NothingBuilt(job);
        return;
    }
    const int32_t shift = int32_t(MesherFloor((o1 - w.s0) * 0.01f));
    const int32_t raise = int32_t(MesherFloor((zt - w.bottom) * 0.01f));
    if (o0 - w.s0 > 0.5f) LayoutTiles(job, s, w.s0, o0, w.bottom, w.top, 0, 0);
    if (w.s1 - o1 > 0.5f) LayoutTiles(job, s, o1, w.s1, w.bottom, w.top, shift, 0);
    const int32_t shiftOpening = int32_t(MesherFloor((o0 - w.s0) * 0.01f));
    if (w.top - zt > 0.5f) LayoutTiles(job, s, o0, o1, zt, w.top, shiftOpening, raise);
    if (zb - w.bottom > 0.5f) LayoutTiles(job, s, o0, o1, w.bottom, zb, shiftOpening, 0);
    const bool away = job.flip && Dot3(job.face.normal, w.normal) < 0.0f;
    const Vec4 n = away ? Scale(w.normal, -1.0f) : w.normal;
    const Vec4 along = V4(-n.y, n.x, 0);
    const Vec4 centre = WallPoint(w, (o0 + o1) * 0.5f, 0.0f);
    auto openingPiece = [&](int32_t slotIndex, uint32_t asset, float base) -> MesherPiece* {
        const MesherAssetSlot& slot = s.slots[slotIndex];
        MesherPiece* p = NewPiece(s, kZWJobOpeningWall, slotIndex, job.frameRow, asset);
        if (!p) return nullptr;
        p->axes[0] = along;
        p->axes[1] = Scale(n, -1.0f);
        p->axes[2] = w.up;
        p->anchor = V4(slot.min.x + slot.size.x * 0.5f, 0.0f, slot.min.z);
        p->position = V4(centre.x, centre.y, base, 1.0f);
        p->normal = n;
        p->sizeX = slot.size.x;
        p->sizeY = slot.size.z;
        return p;
    };
    if (job.frameAsset) {
        const MesherAssetSlot& slot = s.slots[kSlotFrame];
        const float base = slot.size.z > w.top - w.bottom ? w.bottom : zb;
        if (MesherPiece* p = openingPiece(kSlotFrame, job.frameAsset, base))
            if (base + slot.size.z > w.top) AddPlane(*p, V4(0, 0, -1), w.top);
    }
    // The top piece fills the opening from its edge at zb to the door instances, which stand from zt; it is kept
    // inside the opening and off the doors.
    const MesherAssetSlot& doors = s.slots[kSlotDoors];
    ZWMesherAsset top;
    if (job.topAsset && doors.min.z - zb > 0.5f && job.owner->GetAsset(job.frameRow, job.topAsset, top))
        if (MesherPiece* p = openingPiece(kSlotTop, job.topAsset, zb)) {
            AddPlane(*p, V4(0, 0, -1), std::min(doors.min.z, zt));
            AddPlane(*p, V4(0, 0, 1), -zb);
            AddPlane(*p, w.along, -o0);
            AddPlane(*p, Scale(w.along, -1.0f), o1);
        }
    if (!BuildPieces(job, s)) NothingBuilt(job);
}

void BuildTiledFloor(ZWMesherJob& job, MesherScratch& s) {
    const int32_t set = TileSetOfFace(job.face.normal);
    const bool floor = set == kSlotFloorTiles;
    const int32_t variants = LeadingAssets(job, kZWMesherMaxAssets);
    int32_t resolved = 0;
    for (int32_t k = 0; k < variants; ++k) {
        MeasureAssetSlot(*job.owner, job.row, &job.assets[k], 1, set + k, s);
        ZWMesherAsset a;
        if (job.owner->GetAsset(job.row, job.assets[k], a)) ++resolved;
    }
    const ZWMesherFace& f = job.face;
    const float x0 = std::min(f.x[0], f.x[1]), x1 = std::max(f.x[0], f.x[1]);
    const float y0 = std::min(f.y[0], f.y[1]), y1 = std::max(f.y[0], f.y[1]);
    const float h = f.z[0];
    const float sx = MesherSnapStart(x0, 100.0f), ex = MesherSnapEnd(x1, 100.0f);
    const float sy = MesherSnapStart(y0, 100.0f), ey = MesherSnapEnd(y1, 100.0f);
    const int32_t nx = MesherCellCount(sx, ex, 100.0f), ny = MesherCellCount(sy, ey, 100.0f);
    if (resolved == 0 || nx <= 0 || ny <= 0) {
        BuildFloorQuad(job);
        return;
    }
    const ZWMesherPattern& pat = job.pattern;
    const bool usePattern = pat.cells && pat.width > 0 && pat.height > 0 && int64_t(nx) * ny <= kMesherMaxCells;
    int32_t arrangement = 0;
    if (nx == 2 && variants == 6) arrangement = 4;
    else if (ny == 2 && variants == 6) arrangement = 3;
    else if (variants == 4) arrangement = 2;
    const uint32_t edges = (job.rectFlags >> (floor ? 8 : 12)) & 15u;
    auto cellAt = [&](int32_t ix, int32_t iy) {
        MesherScratch::Cell cell = {0, 0};
        if (usePattern) {
            int32_t pc = (pat.startColumn + ix) % pat.width, pr = (pat.startRow + iy) % pat.height;
            if (pc < 0) pc += pat.width;
            if (pr < 0) pr += pat.height;
            const uint8_t byte = pat.cells[pr * pat.width + pc];
            cell.variant = byte & 15;
            if (cell.variant >= variants) cell.variant = 0;
            cell.second = (byte >> 4) & 3;
        } else if (arrangement == 2) {
            cell.variant = (ix & 1) + 2 * (iy & 1);
        } else if (arrangement == 3) {
            cell.variant = (ix == 0 ? 0 : ix == nx - 1 ? 2 : 1) + 3 * iy;
        } else if (arrangement == 4) {
            cell.variant = (iy == 0 ? 0 : iy == ny - 1 ? 2 : 1) + 3 * ix;
        }
        return cell;
    };
    // The tile grid, column by column (variant and rotation), when the rectangle fits it.
    const bool gridded = int64_t(nx) * ny <= kMesherMaxCells;
    if (gridded)
        for (int32_t ix = 0; ix < nx; ++ix)
            for (int32_t iy = 0; iy < ny; ++iy) s.cells[ix * ny + iy] = cellAt(ix, iy);
    for (int32_t iy = 0; iy < ny; ++iy) {
        for (int32_t ix = 0; ix < nx; ++ix) {
            const MesherScratch::Cell cell = gridded ? s.cells[ix * ny + iy] : cellAt(ix, iy);
            const int32_t variant = cell.variant, rotation = cell.second;
            MesherPiece* p = NewPiece(s, kZWJobTiledFloor, set + variant, job.row, job.assets[variant]);
            if (!p) break;  // more than 1024 pieces: the rest is left out
            const MesherAssetSlot& slot = s.slots[set + variant];
            const float cx = sx + float(ix) * 100.0f, cy = sy + float(iy) * 100.0f;
            static const float kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
            p->rotation = rotation;
            p->axes[0] = V4(kCos[rotation], kSin[rotation], 0);
            p->axes[1] = V4(-kSin[rotation], kCos[rotation], 0);
            p->axes[2] = V4(0, 0, 1);
            p->anchor = V4(slot.min.x + slot.size.x * 0.5f, slot.min.y + slot.size.y * 0.5f, slot.min.z);
            p->position = V4(cx + 50.0f, cy + 50.0f, h, 1.0f);
            p->normal = f.normal;
            p->sizeX = p->sizeY = 100.0f;
            // Interior sides keep the tile in its cell; border sides clip where it overhangs by more than 0.5 or
            // the rectangle asks for a clean edge there.
            if (ix > 0) AddPlane(*p, V4(1, 0, 0), -cx);
            else if (x0 - cx > 0.5f || (edges & 1u)) AddPlane(*p, V4(1, 0, 0), -x0);
            if (iy > 0) AddPlane(*p, V4(0, 1, 0), -cy);
            else if (y0 - cy > 0.5f || (edges & 2u)) AddPlane(*p, V4(0, 1, 0), -y0);
            if (ix < nx - 1) AddPlane(*p, V4(-1, 0, 0), cx + 100.0f);
            else if (cx + 100.0f - x1 > 0.5f || (edges & 4u)) AddPlane(*p, V4(-1, 0, 0), x1);
            if (iy < ny - 1) AddPlane(*p, V4(0, -1, 0), cy + 100.0f);
            else if (cy + 100.0f - y1 > 0.5f || (edges & 8u)) AddPlane(*p, V4(0, -1, 0), y1);
        }
        if (s.pieceCount >= kMesherMaxPieces) break;
    }
    if (BuildPieces(job, s)) return;
    if (job.collisionOutput) BuildFloorQuad(job);
    else NothingBuilt(job);
}

void BuildPanelGrid(ZWMesherJob& job, MesherScratch& s) {
    const int32_t count = LeadingAssets(job, 10);
    for (int32_t k = 0; k < count; ++k) MeasureAssetSlot(*job.owner, job.row, &job.assets[k], 1, kSlotPanels + k, s);
    const Vec4 a = V4(job.points[0].x, job.points[0].y, 0), b = V4(job.points[1].x, job.points[1].y, 0);
    const float hx = std::fabs(b.x - a.x) * 0.5f, hy = std::fabs(b.y - a.y) * 0.5f;
    if (count == 0 || hx + hy < 50.0f) {
        NothingBuilt(job);
        return;
    }
    const Vec4 d = Sub(b, a);
    const float length = std::sqrt(Dot3(d, d));
    const Vec4 along = Scale(d, 1.0f / length);
    const Vec4 normal = V4(along.y, -along.x, 0);
    const float bottom = std::min(job.face.z[0], job.face.z[1]), top = std::max(job.face.z[0], job.face.z[1]);
    // Columns: a start and an end column of 50 with (half length - 50) x 0.04 middle columns between them (rounded
    // up, so they reach the end column); the end column is aligned to the panel's end. A panel shorter than two
    // columns (a slanted one whose half extents still pass the test above) keeps only the start and end columns,
    // each cut at the middle.
    const int32_t middle = std::max(0, int32_t(-MesherFloor(-((length * 0.5f - 50.0f) * 0.04f - 0.001f))));
    const int32_t cols = middle + 2;
    auto columnCell = [&](int32_t c, float& origin, float& from, float& to) {
        if (c == 0) {
            origin = 0.0f, from = 0.0f, to = std::min(50.0f, length * 0.5f);
        } else if (c == cols - 1) {
            origin = length - 50.0f, from = std::max(length - 50.0f, length * 0.5f), to = length;
        } else {
            origin = 50.0f * float(c), from = origin, to = std::min(origin + 50.0f, length - 50.0f);
        }
    };
    // Rows: 100 high, the first and last 50 high when asked.
    float rowEdges[64];
    int32_t rows = 0;
    float z = bottom;
    rowEdges[rows++] = z;
    while (z < top - 0.5f && rows < 63) {
        const bool first = rows == 1, last = top - z <= 100.0f;
        float hgt = 100.0f;
        if ((first && job.choices[0]) || (last && job.choices[1])) hgt = 50.0f;
        z = std::min(top, z + hgt);
        rowEdges[rows++] = z;
    }
    const int32_t rowCount = rows - 1;
    for (int32_t r = 0; r < rowCount; ++r) {
        const int32_t rowType = rowCount == 1 ? 0 : r == rowCount - 1 ? 1 : r == 0 ? 2 : 0;
        for (int32_t c = 0; c < cols; ++c) {
            const int32_t colType = c == 0 ? 0 : c == cols - 1 ? 2 : 1;
            int32_t k = rowType * 3 + colType;
            if (k >= count) k = 0;
            float s0 = 0.0f, from = 0.0f, to = 0.0f;
            columnCell(c, s0, from, to);
            if (to - from <= 0.01f) continue;
            MesherPiece* p = NewPiece(s, kZWJobPanelGrid, kSlotPanels + k, job.row, job.assets[k]);
            if (!p) break;
            p->axes[0] = along;
            p->axes[1] = Scale(normal, -1.0f);
            p->axes[2] = V4(0, 0, 1);
            p->anchor = V4(0, 0, 0);
            p->position = V4(a.x + along.x * s0, a.y + along.y * s0, rowEdges[r], 1.0f);
            p->normal = normal;
            // Each piece stays inside its own cell of the panel.
            AddPlane(*p, along, -(Dot3(a, along) + from));
            AddPlane(*p, Scale(along, -1.0f), Dot3(a, along) + to);
            AddPlane(*p, V4(0, 0, 1), -rowEdges[r]);
            AddPlane(*p, V4(0, 0, -1), rowEdges[r + 1]);
        }
    }
    if (!BuildPieces(job, s)) NothingBuilt(job);
}

void BuildSegmentRun(ZWMesherJob& job, MesherScratch& s) {
    const int32_t count = LeadingAssets(job, 4);
    if (count == 0) {
        NothingBuilt(job);
        return;
    }
    for (int32_t k = 0; k < count; ++k) MeasureAssetSlot(*job.owner, job.row, &job.assets[k], 1, kSlotSegment, s);
    // Slot 51 keeps the run piece's measure; caps and joints read their own bounds.
    MeasureAssetSlot(*job.owner, job.row, &job.assets[0], 1, kSlotSegment, s);
    const Vec4 start = V4(job.points[0].x, job.points[0].y, job.points[0].z);
    const Vec4 end = V4(job.points[1].x, job.points[1].y, job.points[1].z);
    const Vec4 d = Sub(end, start);
    float length = std::sqrt(Dot3(d, d));
    if (!(length > 0.01f)) {
        NothingBuilt(job);
        return;
    }
    const Vec4 dir = Scale(d, 1.0f / length);
    Vec4 side = Cross(dir, std::fabs(dir.z) > 0.5f ? V4(1, 0, 0) : V4(0, 0, 1));
    if (!Usable(side)) side = Cross(dir, std::fabs(dir.z) > 0.5f ? V4(0, 0, 1) : V4(1, 0, 0));
    side = Unit(side);
    Vec4 upv = Unit(Cross(dir, side));
    if (Usable(job.up) && Dot3(upv, job.up) < 0.0f) {
        upv = Scale(upv, -1.0f);
        side = Scale(side, -1.0f);
    }
    const MesherAssetSlot run = s.slots[kSlotSegment];
    const float pieceLength = run.size.x > 0.5f ? run.size.x : 100.0f;
    auto place = [&](uint32_t asset, float at, const MesherAssetSlot& slot, bool backwards) -> MesherPiece* {
        MesherPiece* p = NewPiece(s, kZWJobSegmentRun, kSlotSegment, job.row, asset);
        if (!p) return nullptr;
        p->axes[0] = backwards ? Scale(dir, -1.0f) : dir;
        p->axes[1] = backwards ? Scale(side, -1.0f) : side;
        p->axes[2] = upv;
        p->anchor = V4(slot.min.x, 0.0f, 0.0f);
        p->position = Add(start, Scale(dir, at));
        p->position.w = 1.0f;
        p->normal = upv;
        return p;
    };
    float runStart = 0.0f, runEnd = length;
    // Ends: a neighbour that continues the run needs nothing; otherwise a neighbour point further than a squared
    // distance of 0.05 from the end takes a cap there, a nearer one a joint.
    for (int end = 0; end < 2; ++end) {
        const Vec4 here = end == 0 ? start : V4(job.points[1].x, job.points[1].y, job.points[1].z);
        const Vec4 other = V4(job.points[2 + end].x, job.points[2 + end].y, job.points[2 + end].z);
        const Vec4 n = end == 0 ? Sub(here, other) : Sub(other, here);
        const float nn = Dot3(n, n);
        const float dn = Dot3(n, d);
        if (nn > 0.05f && dn * dn > 0.9025f * nn * length * length) continue;
        const bool cap = nn > 0.05f;
        const uint32_t asset = cap ? (job.choices[end] && count > 1 + end ? job.assets[1 + end] : 0)
                                   : (count > 3 ? job.assets[3] : 0);
        if (!asset) continue;
        MesherAssetSlot slot = {};
        MeasureAssetSlot(*job.owner, job.row, &asset, 1, kSlotSegment, s);
        slot = s.slots[kSlotSegment];
        s.slots[kSlotSegment] = run;
        const float capLength = slot.size.x;
        if (capLength <= 0.0f || capLength >= runEnd - runStart) continue;
        if (end == 0) {
            place(asset, runStart, slot, false);
            runStart += capLength;
        } else {
            place(asset, runEnd, slot, true);
            runEnd -= capLength;
        }
    }
    // Run pieces aligned to the end; the first one takes the remainder and is clipped at the run's start.
    const float remaining = runEnd - runStart;
    const int32_t pieces = int32_t(-MesherFloor(-(remaining / pieceLength - 0.001f)));
    const float first = runEnd - float(pieces) * pieceLength;
    for (int32_t k = 0; k < pieces; ++k) {
        MesherPiece* p = place(job.assets[0], first + float(k) * pieceLength, run, false);
        if (!p) break;
        if (k == 0 && first < runStart - 0.01f) AddPlane(*p, dir, -(Dot3(start, dir) + runStart));
        if (k == pieces - 1 && first + float(k + 1) * pieceLength > runEnd + 0.01f)
            AddPlane(*p, Scale(dir, -1.0f), Dot3(start, dir) + runEnd);
    }
    AddFeatureBoxes(job, s, job.assets, job.assetCount);
    if (job.collisionOutput) {
        if (!BuildRunCollisionBoxes(job, s)) NothingBuilt(job);
        return;
    }
    if (!BuildPieces(job, s)) NothingBuilt(job);
}
