#pragma once
// A stand-in model table and asset pieces for the mesher's tests: instances are plain records of the parts a job
// appended; assets are made here (unit quads, a dense tile, a two-material wall piece).
#include <map>
#include <mutex>
#include <vector>

#include "world/streaming/mesher.h"

struct FakeModelPart {
    std::vector<ZWMesherVertex> vertices;
    std::vector<uint16_t> strip;
    ZWMesherAssetPart material;
};
struct FakeModel {
    int32_t partCapacity = 0;
    uint32_t modelId = 0;
    uint32_t ownerTag = 0;
    Vec4 min = {}, max = {};
    std::vector<FakeModelPart> parts;
};

struct FakeModelTable {
    std::mutex lock;
    std::map<int32_t, FakeModel> live;
    int32_t next = 1;
    int32_t capacity = 1 << 30;
    int32_t deletes = 0;

    static FakeModelTable& Get() {
        static FakeModelTable table;
        return table;
    }
    int32_t Live() {
        std::lock_guard<std::mutex> g(lock);
        return int32_t(live.size());
    }
    FakeModel* Find(int32_t h) {
        auto it = live.find(h);
        return it == live.end() ? nullptr : &it->second;
    }
    static void Install() {
        g_ZWMesherModelServices.createInstance = [] {
            FakeModelTable& t = Get();
            std::lock_guard<std::mutex> g(t.lock);
            if (int32_t(t.live.size()) >= t.capacity) return int32_t(0);
            const int32_t h = t.next++;
            t.live[h] = FakeModel{};
            return h;
        };
        g_ZWMesherModelServices.deleteInstance = [](int32_t h) {
            FakeModelTable& t = Get();
            std::lock_guard<std::mutex> g(t.lock);
            if (t.live.erase(h)) ++t.deletes;
        };
        g_ZWMesherModelServices.initModel = [](int32_t h, int32_t parts, int32_t, int32_t, uint32_t, uint32_t id) {
            FakeModelTable& t = Get();
            std::lock_guard<std::mutex> g(t.lock);
            FakeModel* m = t.Find(h);
            if (!m) return 0;
            *m = FakeModel{};
            m->partCapacity = parts;
            m->modelId = id;
            return 1;
        };
        g_ZWMesherModelServices.appendPart = [](int32_t h, const ZWMesherVertex* v, int32_t n, const uint16_t* s,
                                                 int32_t sn, const ZWMesherAssetPart& material) {
            FakeModelTable& t = Get();
            std::lock_guard<std::mutex> g(t.lock);
            FakeModel* m = t.Find(h);
            if (!m || int32_t(m->parts.size()) >= m->partCapacity) return 0;
            m->parts.push_back(FakeModelPart{{v, v + n}, {s, s + sn}, material});
            return 1;
        };
        g_ZWMesherModelServices.setBounds = [](int32_t h, const Vec4& lo, const Vec4& hi) {
            FakeModelTable& t = Get();
            std::lock_guard<std::mutex> g(t.lock);
            if (FakeModel* m = t.Find(h)) m->min = lo, m->max = hi;
        };
        g_ZWMesherModelServices.setOwnerTag = [](int32_t h, uint32_t tag) {
            FakeModelTable& t = Get();
            std::lock_guard<std::mutex> g(t.lock);
            if (FakeModel* m = t.Find(h)) m->ownerTag = tag;
        };
        g_ZWMesherModelServices.setShadowExcluded = nullptr;
        g_ZWMesherModelServices.readGeometry = nullptr;
        g_ZWMesherModelServices.getBounds = [](int32_t h, Vec4& lo, Vec4& hi) {
            FakeModelTable& t = Get();
            std::lock_guard<std::mutex> g(t.lock);
            FakeModel* m = t.Find(h);
            if (!m) return 0;
            lo = m->min, hi = m->max;
            return 1;
        };
    }
    // An instance standing for a door leaf: only its world box.
    int32_t AddBox(const Vec4& lo, const Vec4& hi) {
        std::lock_guard<std::mutex> g(lock);
        const int32_t h = next++;
        live[h] = FakeModel{};
        live[h].min = lo, live[h].max = hi;
        return h;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(lock);
        live.clear();
        capacity = 1 << 30;
    }
};

// Test assets of row 0, as the packfiles hold them: clockwise about the normal of the side they face (the
// world's front-face winding); wall pieces face -y.
enum FakeAsset : uint32_t {
    kFakeWall = 1,       // 100 x 100 upright quad in x-z, facing -y
    kFakeFloor = 2,      // 100 x 100 quad facing up, -z
    kFakeCeiling = 3,    // 100 x 100 quad facing down, +z
    kFakeDenseFloor = 4, // 100 x 100 tile of 40 x 40 cells facing up (1681 vertices)
    kFakeTwoMaterialWall = 5,  // 100 x 100 wall in two halves of different materials
    kFakeWallB = 6,      // as kFakeWall with another texture
};

struct FakeAssetData {
    std::vector<ZWMesherAssetPart> parts;
    std::vector<ZWMesherVertex> vertices;
    std::vector<uint16_t> indices;
    Vec3 min, max;
};

inline ZWMesherVertex FakeVertex(float x, float y, float z, float nx, float ny, float nz) {
    ZWMesherVertex v = {};
    v.position[0] = x, v.position[1] = y, v.position[2] = z, v.position[3] = 1.0f;
    v.normal[0] = nx, v.normal[1] = ny, v.normal[2] = nz;
    v.uv[0] = x * 0.01f, v.uv[1] = (y + z) * 0.01f;
    return v;
}

// A grid quad of n x n cells as one strip of row strips joined with repeats: corner(i, j) gives the position.
template <class Corner>
void AddGrid(FakeAssetData& a, int n, Corner corner, const float normal[3], int32_t texture) {
    const int32_t first = int32_t(a.vertices.size()), firstIndex = int32_t(a.indices.size());
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const Vec3 p = corner(float(i) / float(n), float(j) / float(n));
            a.vertices.push_back(FakeVertex(p.x, p.y, p.z, normal[0], normal[1], normal[2]));
        }
    std::vector<uint16_t> strip;
    for (int j = 0; j < n; ++j) {
        std::vector<uint16_t> row;
        for (int i = 0; i <= n; ++i) {
            row.push_back(uint16_t(j * (n + 1) + i));
            row.push_back(uint16_t((j + 1) * (n + 1) + i));
        }
        if (!strip.empty()) {
            const bool odd = strip.size() & 1u;
            strip.push_back(strip.back());
            strip.push_back(row[0]);
            if (odd) strip.push_back(row[0]);
        }
        strip.insert(strip.end(), row.begin(), row.end());
    }
    a.indices.insert(a.indices.end(), strip.begin(), strip.end());
    ZWMesherAssetPart part = {};
    part.firstVertex = first;
    part.vertexCount = int32_t(a.vertices.size()) - first;
    part.firstIndex = firstIndex;
    part.indexCount = int32_t(strip.size());
    part.formatFlags = 0x7;
    part.textures[0] = texture;
    a.parts.push_back(part);
}

inline const FakeAssetData* FakeAssetFor(uint32_t ref) {
    static std::map<uint32_t, FakeAssetData> assets = [] {
        std::map<uint32_t, FakeAssetData> m;
        const float up[3] = {0, 0, -1}, down[3] = {0, 0, 1}, front[3] = {0, -1, 0};
        // The first triangle of a grid is (c(0,0), c(0,1/n), c(1/n,0)): its edges dc/dv then dc/du.
        auto wall = [](float x0, float x1) {
            return [x0, x1](float u, float v) { return MakeVec3(x0 + (x1 - x0) * u, 0.0f, 100.0f * v); };
        };
        FakeAssetData w;
        AddGrid(w, 1, wall(0, 100), front, 11);
        w.min = MakeVec3(0, 0, 0), w.max = MakeVec3(100, 0, 100);
        m[kFakeWall] = w;
        FakeAssetData wb;
        AddGrid(wb, 1, wall(0, 100), front, 12);
        wb.min = w.min, wb.max = w.max;
        m[kFakeWallB] = wb;
        FakeAssetData w2;
        AddGrid(w2, 1, wall(0, 50), front, 21);
        AddGrid(w2, 1, wall(50, 100), front, 22);
        w2.min = w.min, w2.max = w.max;
        m[kFakeTwoMaterialWall] = w2;
        FakeAssetData f;
        AddGrid(f, 1, [](float u, float v) { return MakeVec3(100.0f * v, 100.0f * u, 0.0f); }, up, 31);
        f.min = MakeVec3(0, 0, 0), f.max = MakeVec3(100, 100, 0);
        m[kFakeFloor] = f;
        FakeAssetData c;
        AddGrid(c, 1, [](float u, float v) { return MakeVec3(100.0f * u, 100.0f * v, 0.0f); }, down, 41);
        c.min = f.min, c.max = f.max;
        m[kFakeCeiling] = c;
        FakeAssetData d;
        AddGrid(d, 40, [](float u, float v) { return MakeVec3(100.0f * v, 100.0f * u, 0.0f); }, up, 51);
        d.min = f.min, d.max = f.max;
        m[kFakeDenseFloor] = d;
        return m;
    }();
    auto it = assets.find(ref);
    return it == assets.end() ? nullptr : &it->second;
}

inline int FakeAssetSource(const ZWMesher&, int32_t, uint32_t ref, ZWMesherAsset& out) {
    const FakeAssetData* a = FakeAssetFor(ref);
    if (!a) return 0;
    out.parts = a->parts.data();
    out.partCount = int32_t(a->parts.size());
    out.partStride = sizeof(ZWMesherAssetPart);
    out.vertices = a->vertices.data();
    out.vertexCount = int32_t(a->vertices.size());
    out.indices = a->indices.data();
    out.indexCount = int32_t(a->indices.size());
    out.min = a->min;
    out.max = a->max;
    out.hasBounds = 1;
    return 1;
}
