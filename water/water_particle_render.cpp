#include "water/water_particle_render.h"

#include <algorithm>
#include <cmath>

#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_particles.h"

namespace {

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
