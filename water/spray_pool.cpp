#include "water/spray_pool.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/core/task.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"

namespace {

constexpr float kSprayLifePerSecond = 30.0f;
constexpr float kSprayGrowthRate = 0.29850993f;
constexpr float kSprayDeepSlowStart = 100.0f;
constexpr float kSprayKind3Deep = -1e10f;

void SetIdentityBasis(float* basis) {
    const float b[8] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    std::copy(b, b + 8, basis);
}

bool GridAlive(const QenWaterGridManager& m, int grid) {
    const WaterGrid* g = m.Grid(grid);
    return g && g->enabled.load(std::memory_order_relaxed);
}

}  // namespace

SprayParticlePool::~SprayParticlePool() {
    WaterFree(particles);
    WaterFree(links[0]);
    WaterFree(links[1]);
}

SprayParticlePool* CreateSprayParticlePool(QenWaterGridManager& manager) {
    auto* pool = new (std::nothrow) SprayParticlePool();
    if (!pool) return nullptr;
    pool->particles = static_cast<SprayParticle*>(WaterAlloc(sizeof(SprayParticle) * kSprayCapacity));
    pool->links[0] = static_cast<SprayLink*>(WaterAlloc(sizeof(SprayLink) * kSprayMaxLinks));
    pool->links[1] = static_cast<SprayLink*>(WaterAlloc(sizeof(SprayLink) * kSprayMaxLinks));
    if (!pool->particles || !pool->links[0] || !pool->links[1]) {
        delete pool;
        return nullptr;
    }
    for (int i = 0; i < kSprayCapacity; ++i) {
        pool->particles[i].next = i + 1 < kSprayCapacity ? i + 1 : -1;
        pool->particles[i].grid = -1;
    }
    pool->manager = &manager;
    for (int b = 0; b < kSprayMaxBatches; ++b) pool->batchJobs[b] = {pool, b};
    return pool;
}

int SpawnSprayParticle(SprayParticlePool& pool, int grid, int cellX, int cellY, float life, int kind,
                       int useGivenVelocity, const Vec4& point, float velocityX, float velocityY,
                       RandomGenerator& rng) {
    if (pool.freeHead < 0 || !pool.manager) return 0;
    const QenWaterGridManager& m = *pool.manager;
    float ground = 0.0f, depth = 0.0f;
    if (grid == -1) {
        grid = m.FindGridAtPoint(point);
        if (grid < 0) return 0;
        float vx = 0.0f, vy = 0.0f;
        int32_t count = 0;
        m.Grid(grid)->SampleFlow(point.x, point.y, cellX, cellY, ground, depth, vx, vy, count);
    }
    const WaterGrid* g = m.Grid(grid);
    if (!g || !g->enabled.load(std::memory_order_relaxed)) return 0;
    if (!g->flat && !g->Inside(cellX, cellY)) return 0;
    if (point.z == 0.0f && !g->flat) {
        const int64_t i = g->Index(cellX, cellY);
        ground = g->GroundAt(i);
        depth = g->SavedDepthAt(i);
    } else if (point.z == 0.0f) {
        ground = g->flatGround;
        depth = g->flatDepth;
    }

    const int32_t index = pool.freeHead;
    SprayParticle& p = pool.particles[index];
    pool.freeHead = p.next;
    std::fill(p.gridBytes, p.gridBytes + 4, uint8_t(255));
    p.next = pool.liveHead;
    pool.liveHead = index;
    pool.peakLive = std::max(pool.peakLive, ++pool.liveCount);

    float a = 2.0f * rng.Float() - 1.0f, b = 2.0f * rng.Float() - 1.0f;
    float n = std::sqrt(a * a + b * b);
    // Both draws at -1 exactly is the one way to a zero direction: take the x axis.
    if (!(n > 0.0f)) a = 1.0f, b = 0.0f, n = 1.0f;
    const float dx = a / n, dy = b / n;
    const float dir[4] = {dx, dy, 0.0f, 0.0f};
    std::copy(dir, dir + 4, p.direction);
    for (auto& basis : p.basis) {
        const float v[8] = {dx, dy, 0.0f, 0.0f, dy, -dx, 0.0f, 0.0f};
        std::copy(v, v + 8, basis);
    }
    p.life = life;
    const float h = point.z == 0.0f ? ground + depth : point.z;
    const float pos[6] = {point.x, point.x, point.y, point.y, h, h};
    std::copy(pos, pos + 6, p.position);
    if (useGivenVelocity) {
        p.velocityX = velocityX;
        p.velocityY = velocityY;
    } else if (g->flat) {
        p.velocityX = g->flatVelocityX;
        p.velocityY = g->flatVelocityY;
    } else {
        const int64_t i = g->Index(cellX, cellY);
        p.velocityX = g->SavedVelocityXAt(i);
        p.velocityY = g->SavedVelocityYAt(i);
    }
    p.riseRate = point.z == 0.0f ? -0.1f : g->GetRiseSpeed(cellX, cellY) * rng.Float();
    p.variation = rng.Float();
    p.scale = 1.0f;
    p.flags = 0;
    p.depth = depth;
    p.grid = grid;
    p.cellX = cellX;
    p.cellY = cellY;
    p.kind = kind;
    return 1;
}

void UpdateSprayParticleBatch(SprayParticlePool& pool, int batch) {
    if (batch < 0 || batch >= kSprayMaxBatches || !pool.manager) return;
    const QenWaterGridManager& m = *pool.manager;
    const float t = pool.stepTime;
    const float growth = std::exp(kSprayGrowthRate * t);
    const int c = pool.buffer, w = 1 - pool.buffer;
    int32_t index = pool.batchStart[batch];
    for (int32_t n = 0; n < pool.batchCount[batch] && index >= 0; ++n, index = pool.particles[index].next) {
        SprayParticle& p = pool.particles[index];
        float h = 1.0f;
        if (p.kind == 3 && p.depth > kSprayDeepSlowStart)
            h = std::max(0.0f, 1.0f - (p.depth - kSprayDeepSlowStart) * 0.0033333334f);
        const float x = p.X(c) + t * p.velocityX * h, y = p.Y(c) + t * p.velocityY * h;
        p.position[w] = x;
        p.position[2 + w] = y;

        int32_t grid = -1, cx = 0, cy = 0, count = 0;
        float ground = 0.0f, depth = 0.0f, vx = 0.0f, vy = 0.0f;
        const WaterGrid* g = m.Grid(p.grid);
        if (g && x >= g->originX && x <= g->originX + g->sizeX && y >= g->originY && y <= g->originY + g->sizeY) {
            grid = p.grid;
            if (g->flat) {
                ground = g->flatGround, depth = g->flatDepth, vx = g->flatVelocityX, vy = g->flatVelocityY;
                cx = int32_t((x - g->originX) / g->cellSize);
                cy = int32_t((y - g->originY) / g->cellSize);
            } else {
                cx = std::min(int32_t((x - g->originX) / g->cellSize), g->cols - 1);
                cy = std::min(int32_t((y - g->originY) / g->cellSize), g->rows - 1);
                const int64_t i = g->Index(cx, cy);
                ground = g->GroundAt(i);
                count = g->particleCount ? g->particleCount[i] : 0;
                depth = g->SavedDepthAt(i);
                vx = g->SavedVelocityXAt(i);
                vy = g->SavedVelocityYAt(i);
            }
        } else {
            const float mid = g ? (g->floor + g->top) * 0.5f : 0.0f;
            grid = m.FindGridAtPoint({x, y, mid, 0.0f});
            if (const WaterGrid* f = m.Grid(grid)) f->SampleFlow(x, y, cx, cy, ground, depth, vx, vy, count);
            else grid = -1;
        }
        std::fill(p.gridBytes, p.gridBytes + 4, uint8_t(255));
        if (grid >= 0 && grid < 255) p.gridBytes[0] = uint8_t(grid);
        p.depth = p.kind == 3 ? ground + depth - p.H(c) : depth;
        p.grid = grid;
        p.cellX = cx;
        p.cellY = cy;
        p.flags &= ~1;
        if (grid >= 0) {
            p.velocityX = 0.95f * p.velocityX + 0.05f * vx;
            p.velocityY = 0.95f * p.velocityY + 0.05f * vy;
            const float surface = ground + depth;
            if (p.kind == 3)
                p.position[4 + w] = depth < 10.0f ? kSprayKind3Deep
                                                  : surface - (0.2f + 0.6f * float(index % 16) * 0.0625f) * depth;
            else
                p.position[4 + w] = surface;
        }
        p.life -= t * kSprayLifePerSecond;
        p.scale = std::min(p.scale * growth, 2.0f);
        if (count >= 4 && p.life > 12.0f && (index & 1) == 0) p.life = 12.0f;
        if (grid < 0) {
            p.life = -1.0f;
            SetIdentityBasis(p.basis[w]);
        }
    }
}

void RunSprayParticleUpdate(SprayParticlePool& pool, KSLTaskList& tasks, int32_t parallelFrom) {
    if (pool.liveCount >= parallelFrom) {
        for (SprayBatchJob& job : pool.batchJobs)
            tasks.Push(
                [](int, uintptr_t user) {
                    auto* j = reinterpret_cast<SprayBatchJob*>(user);
                    UpdateSprayParticleBatch(*j->pool, j->batch);
                },
                reinterpret_cast<uintptr_t>(&job));
        return;
    }
    for (int b = 0; b < kSprayMaxBatches; ++b) UpdateSprayParticleBatch(pool, b);
}

namespace {

// The live list in up to three batches: a new one starts at the particle after more than a (then 2a)
// kept. keep decides, per particle, whether it stays (and does the pass's own work on it).
template <class Keep>
void FormBatches(SprayParticlePool& pool, Keep keep) {
    std::fill(pool.batchStart, pool.batchStart + kSprayMaxBatches, 0);
    std::fill(pool.batchCount, pool.batchCount + kSprayMaxBatches, 0);
    const int32_t a = pool.liveCount / 3;
    int32_t batch = 0, kept = 0, inBatch = 0;
    pool.batchStart[0] = pool.liveHead;
    int32_t prev = -1;
    for (int32_t i = pool.liveHead; i >= 0;) {
        SprayParticle& p = pool.particles[i];
        const int32_t next = p.next;
        if (!keep(i, p)) {
            if (prev < 0) pool.liveHead = next;
            else pool.particles[prev].next = next;
            if (pool.batchStart[batch] == i) pool.batchStart[batch] = next;
            p.next = pool.freeHead;
            pool.freeHead = i;
            --pool.liveCount;
            i = next;
            continue;
        }
        if (kept > a * (batch + 1) && batch + 1 < kSprayMaxBatches) {
            pool.batchCount[batch] = inBatch;
            pool.batchStart[++batch] = i;
            inBatch = 0;
        }
        ++kept;
        ++inBatch;
        prev = i;
        i = next;
    }
    pool.batchCount[batch] = inBatch;
    pool.batchTotal = batch + 1;
}

}  // namespace

void CompactSprayParticles(SprayParticlePool& pool) {
    if (!pool.manager) return;
    QenWaterGridManager& m = *pool.manager;
    for (uint32_t k = 0; k < m.GridCount(); ++k) {
        WaterGrid& g = *m.Grid(int(k));
        if (!g.flat && g.particleCount) std::fill(g.particleCount, g.particleCount + g.Entries(), uint8_t(0));
    }
    FormBatches(pool, [&](int32_t i, const SprayParticle& p) {
        const bool dead = p.life < 0.0f || p.grid < 0 || uint32_t(p.grid) >= m.GridCount() || !GridAlive(m, p.grid);
        if (dead && i != 0) return false;
        WaterGrid* g = m.Grid(p.grid);
        if (g && !g->flat && g->particleCount && g->Inside(p.cellX, p.cellY)) {
            uint8_t& c = g->particleCount[g->Index(p.cellX, p.cellY)];
            if (c < 255) ++c;
        }
        return true;
    });
}

void SplitSprayParticleBatches(SprayParticlePool& pool) {
    if (!pool.dirty) return;
    pool.dirty = 0;
    FormBatches(pool, [](int32_t, const SprayParticle&) { return true; });
}

void LinkSprayParticlesToGrids(SprayParticlePool& pool) {
    if (!pool.manager) return;
    QenWaterGridManager& m = *pool.manager;
    const int b = 1 - pool.buffer;
    const uint32_t grids = m.GridCount();
    for (uint32_t k = 0; k < grids; ++k) m.Grid(int(k))->particleHeads[b] = -1;
    int32_t& count = pool.linkCount[b];
    count = 0;
    SprayLink* links = pool.links[b];
    for (int32_t i = pool.liveHead; i >= 0; i = pool.particles[i].next) {
        const SprayParticle& p = pool.particles[i];
        if (p.kind == 3) continue;
        for (uint8_t gb : p.gridBytes) {
            if (gb == 255) break;
            if (count >= kSprayMaxLinks || gb >= grids) continue;
            WaterGrid& g = *m.Grid(gb);
            links[count] = {i, g.particleHeads[b]};
            g.particleHeads[b] = count++;
        }
    }
}

float SprayParticleFade(const SprayParticle& p) {
    float d = p.depth * 0.1f;
    if (!(d >= 0.2f)) d = 0.0f;
    else if (d > 1.0f) d = 1.0f;
    return std::clamp(p.life / 12.0f, 0.0f, 1.0f) * d;
}

int GetSprayParticle(const SprayParticlePool& pool, int index, Vec4& outMotion, Vec4& outPosition, int32_t& outFlags,
                     int32_t& outKind) {
    if (index < 0 || index >= pool.capacity || !pool.particles) return 0;
    const SprayParticle& p = pool.particles[index];
    const int c = pool.buffer;
    outPosition = {p.X(c), p.Y(c), p.H(c), SprayParticleFade(p)};
    outMotion = {p.velocityX, p.velocityY, p.riseRate, std::clamp(p.variation, 0.0f, 1.0f)};
    outFlags = p.flags;
    outKind = p.kind;
    return 1;
}
