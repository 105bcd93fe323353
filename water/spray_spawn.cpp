// Spray thrown by fast, breaking or steep water: per-grid spawn jobs collect requests, one flush job
// carries them out into the spray pool and the droplets, and throws the spouts' water.
#include <algorithm>
#include <cmath>

#include "water/spray_pool.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_particles.h"

namespace {

constexpr float kSprayMinLaunch = 300.0f;
constexpr float kSprayMinDepth = 5.0f;
constexpr float kSprayLife = 80.0f;
constexpr float kSpoutGravity = 900.0f;

float RandomIn(RandomGenerator& rng, int32_t cell, float cellSize, float origin) {
    return (rng.Float() + float(cell)) * cellSize + origin;
}

// Above 300 the horizontal speed is scaled so that a faster flow throws its spray less far.
float HorizontalFactor(float u, float v) {
    const float s2 = u * u + v * v;
    return s2 > kSprayMinLaunch * kSprayMinLaunch ? 90000.0f / s2 : 1.0f;
}

}  // namespace

void QenWaterGridManager::SpawnGridSpray(int i) {
    WaterSpawnScratch* slot = SpawnScratch(i);
    WaterGrid* gp = Grid(i);
    if (!slot || !gp) return;
    slot->splashCount = slot->sprayCount = 0;
    WaterGrid& g = *gp;
    if (!g.built || g.flat || !g.depth[0]) return;
    RandomGenerator& rng = slot->rng;
    const float k = g.invCellSize * 0.5f, T = kWaterSprayThreshold;
    const float* U = g.velocityX;
    const float* V = g.velocityY;
    auto surface = [&](int32_t x, int32_t y) {
        const int64_t e = g.Index(x, y);
        return g.SavedDepthAt(e) + g.GroundAt(e);
    };
    auto addSplash = [&](float px, float py, int64_t e, float launch, float u, float v) {
        if (slot->splashCount >= kWaterSplashRequests) return;
        const float f = HorizontalFactor(u, v);
        slot->splash[slot->splashCount++] = {px, py, g.SavedDepthAt(e) + g.GroundAt(e), 0.0f, f * u, f * v, launch, 0.0f};
    };
    auto addSpray = [&](float px, float py, float z, int32_t x, int32_t y) {
        if (slot->sprayCount < kWaterSprayRequests) slot->spray[slot->sprayCount++] = {px, py, z, 0.0f, x, y};
    };
    double sum = 0.0;
    for (int32_t y = 1; y < g.rows - 2; ++y)
        for (int32_t x = 1; x < g.cols - 2; ++x) {
            const int64_t e = g.Index(x, y);
            const float u = U[e], v = V[e];
            const float uxx = U[g.Index(x + 1, y)] - U[g.Index(x - 1, y)];
            const float uxy = U[g.Index(x, y + 1)] - U[g.Index(x, y - 1)];
            const float vxx = V[g.Index(x + 1, y)] - V[g.Index(x - 1, y)];
            const float vxy = V[g.Index(x, y + 1)] - V[g.Index(x, y - 1)];
            const float ax = (v * uxy + u * uxx) * k, ay = (v * vxy + u * vxx) * k;
            const float a2 = ax * ax + ay * ay;
            const float depth = g.SavedDepthAt(e);
            if (ax * u + ay * v < 0.0f && a2 > T * T) {
                const float a = std::sqrt(a2);
                const float p = std::max(0.5f, (a - T) * 0.001f);
                if (rng.Float() < p) {
                    const float px = RandomIn(rng, x, g.cellSize, g.originX);
                    const float py = RandomIn(rng, y, g.cellSize, g.originY);
                    if (depth > kSprayMinDepth) {
                        const float launch = std::max(
                            kSprayMinLaunch, (rng.Float() + 1.0f) * 0.5f * std::max(kSprayMinLaunch, (a - T) * 300.0f));
                        if (rng.Int(100) < 10) addSplash(px, py, e, launch, u, v);
                        if (rng.Int(100) < 3) addSpray(px, py, 0.0f, x, y);
                    }
                }
            }
            if (rng.Int(100) < 5) {
                const float sx = surface(x + 1, y) - surface(x - 1, y), sy = surface(x, y + 1) - surface(x, y - 1);
                const float s2 = sx * sx + sy * sy;
                if (s2 > 160.0f) {
                    const float px = RandomIn(rng, x, g.cellSize, g.originX);
                    const float py = RandomIn(rng, y, g.cellSize, g.originY);
                    if (depth > kSprayMinDepth) {
                        const float launch = std::max(
                            kSprayMinLaunch, (rng.Float() + 1.0f) * 0.5f * std::max(kSprayMinLaunch, s2 * 0.46875f));
                        addSplash(px, py, e, launch, u, v);
                        if (rng.Int(100) < 3) addSpray(px, py, 0.0f, x, y);
                    }
                }
            }
            // The present depth is read from the saved frame: the link pass rewrites the live depths of the
            // grids' edges while this job runs.
            if (depth > 0.01f && (!g.particleCount || g.particleCount[e] <= 2)) {
                const float t = (vxy * vxy + vxx * vxx + uxy * uxy + uxx * uxx) * 0.25f;
                sum += t;
                const float w = g.waveSpeed ? g.waveSpeed[e] : 0.0f;
                if (w * w * 0.25f < g.cellSize * g.cellSize * t && rng.Float() < 0.003f)
                    addSpray(RandomIn(rng, x, g.cellSize, g.originX), RandomIn(rng, y, g.cellSize, g.originY), g.baseZ,
                             x, y);
            }
        }
    g.turbulence = g.rows > 0 && g.cols > 0 ? float(sum / (double(g.rows) * g.cols)) : 0.0f;
}

void QenWaterGridManager::FlushSprayRequests() {
    SprayParticlePool* pool = m_sprayPool;
    RandomGenerator& rng = flushRandom;
    for (uint32_t i = 0; i < m_gridCount; ++i) {
        const WaterGrid& g = *m_grids[i];
        WaterSpawnScratch* slot = SpawnScratch(int(i));
        if (!slot || !g.built || g.touched != 0) continue;
        for (int r = 0; pool && r < slot->sprayCount; ++r) {
            const WaterSprayRequest& q = slot->spray[r];
            SpawnSprayParticle(*pool, int(i), q.cellX, q.cellY, kSprayLife, 0, 0, {q.x, q.y, q.z, q.w}, 0.0f, 0.0f, rng);
        }
        for (int r = 0; particles && r < slot->splashCount; ++r) {
            const WaterSplashRequest& q = slot->splash[r];
            particles->SpawnWaterParticle(rng, int(i), q.x, q.y, q.surface, q.unused, q.vx, q.vy, q.launch);
        }
        slot->splashCount = slot->sprayCount = 0;
    }
    for (const WaterSpoutState& s : emitterStates) {
        const float dx = s.direction[0], dy = s.direction[1], dz = s.direction[2];
        if (particles) particles->SpawnWaterParticlePlain(rng, s.grid, s.x, s.y, s.height, 0.0f, dx, dy, dz);
        const float surface = GetSurfaceHeight({s.x, s.y, -s.height, 0.0f});
        const float disc = dz * dz + 2.0f * kSpoutGravity * (s.height - surface);
        if (!(disc > 0.0f)) continue;
        const float t = (dz + std::sqrt(disc)) / kSpoutGravity;
        if (!(t > 0.0f)) continue;
        const float c = std::cos(rng.Float() * 6.2831855f) * t * 10.0f;
        const float lx = s.x + dx * t + c, ly = s.y + dy * t + c;
        int32_t gi, cx, cy;
        // The landing is looked up at the spout's own height: the arc falls through the grid's range.
        if (!FindCellAtPoint({lx, ly, s.height, 0.0f}, gi, cx, cy)) continue;
        WaterGrid& g = *m_grids[gi];
        float h = g.flatDepth + g.flatGround;
        if (!g.flat && g.depth[0] && g.Inside(cx, cy)) {
            const int64_t e = g.Index(cx, cy);
            h = g.SavedDepthAt(e) + g.GroundAt(e);
        } else if (!g.flat) {
            continue;
        }
        if (pool) SpawnSprayParticle(*pool, gi, cx, cy, kSprayLife, 0, 0, {lx, ly, h, 0.0f}, 0.0f, 0.0f, rng);
        if (g.flat || !g.depth[0]) continue;
        const int64_t e = g.Index(cx, cy);
        g.velocityX[e] += dx * 0.5f;
        g.velocityY[e] += dy * 0.5f;
        g.flowX[g.current][e] = g.depth[g.current][e] * g.velocityX[e];
        g.flowY[g.current][e] = g.depth[g.current][e] * g.velocityY[e];
    }
}

uint32_t QenWaterGridManager::JobSeed(uint32_t job) const {
    return HashFourBytes(HashFourBytes(kWaterHashSeed, jobFrame), job);
}
