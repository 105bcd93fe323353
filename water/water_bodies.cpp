// Bodies moving through the water: the splash of a fast body crossing the surface and the refresh of the
// water's momentum around it, and the push of a line current at a point.
#include <algorithm>
#include <cmath>

#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_particles.h"

void QenWaterGridManager::ApplyBodyWake(float x, float y, float height, float vx, float vy, float vz,
                                        RandomGenerator& rng) {
    if (!std::isfinite(vx) || !std::isfinite(vy) || !std::isfinite(vz)) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(height) || m_gridCount == 0) return;
    const float R = 24.0f / m_grids[0]->cellSize;
    for (uint32_t n = 0; n < m_gridCount; ++n) {
        WaterGrid& g = *m_grids[n];
        if (!g.enabled.load(std::memory_order_relaxed)) continue;
        if (x < g.originX - R || x > g.originX + g.sizeX + R || y < g.originY - R || y > g.originY + g.sizeY + R)
            continue;
        const int32_t cx = int32_t(std::trunc((x - g.originX) / g.cellSize + 0.5f));
        const int32_t cy = int32_t(std::trunc((y - g.originY) / g.cellSize + 0.5f));
        const int32_t k = int32_t(std::trunc(R + 0.5f));
        const int32_t x0 = std::max(cx - k, 0), x1 = std::min(cx + k, g.cols - 1);
        const int32_t y0 = std::max(cy - k, 0), y1 = std::min(cy + k, g.rows - 1);
        if (!g.flat && (x0 > x1 || y0 > y1 || !g.depth[0])) continue;
        float d = g.flatDepth, ground = g.flatGround;
        if (!g.flat) {
            const int64_t i = g.Index((x0 + x1) / 2, (y0 + y1) / 2);
            d = g.depth[g.current][i];
            ground = g.ground[i];
        }
        const float s = d + ground - height;
        if (!(d > 0.1f)) continue;
        if (rng.Float() < 0.2f) {
            const bool entering = s > 0.0f && s < 50.0f && vz < -50.0f;
            const bool leaving = s > -50.0f && s < 0.0f && vz > 50.0f;
            if ((entering || leaving) && particles) {
                const float px = x + 10.0f * (rng.Float() - 0.5f), py = y + 10.0f * (rng.Float() - 0.5f);
                particles->SpawnWaterParticle(rng, -1, px, py, d + ground, 0.0f, vx, vy, std::fabs(vz));
            }
        }
        if (g.flat) continue;
        for (int32_t j = y0; j <= y1; ++j)
            for (int32_t i = x0; i <= x1; ++i) {
                const float di = float(i - cx), dj = float(j - cy);
                if (!(R * R - di * di - dj * dj > 0.0f)) continue;
                const int64_t e = g.Index(i, j);
                if (!(g.depth[g.current][e] + g.ground[e] - height > -20.0f)) continue;
                g.SetVelocityY(i, j, g.velocityY[e]);
                g.SetVelocityX(i, j, g.velocityX[e]);
            }
    }
}

void QenWaterGridManager::QueueBodyWake(const Vec3& position, const Vec3& velocity) {
    ScopedLock lock(m_wakeLock);
    if (m_wakes.size() < kWaterMaxQueuedWakes) m_wakes.push_back({position, velocity, false, -1});
}

void QenWaterGridManager::QueueStepDroplet(int grid, const Vec3& position, const Vec3& velocity) {
    ScopedLock lock(m_wakeLock);
    if (m_wakes.size() < kWaterMaxQueuedWakes)
        m_wakes.push_back({position, velocity, true, grid});
}

int QenWaterGridManager::QueueRipple(const Vec3& position, float radius, float speed) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return 0;
    if (!(radius >= 1.0f && radius <= 1000.0f) || !(speed >= 0.0f && speed <= 2000.0f)) return 0;
    ScopedLock lock(m_wakeLock);
    if (m_wakes.size() >= kWaterMaxQueuedWakes) return 0;
    m_wakes.push_back({position, MakeVec3(speed, 0.0f, 0.0f), false, -1, radius});
    return 1;
}

void QenWaterGridManager::ApplyRipple(float x, float y, float radius, float speed) {
    for (uint32_t n = 0; n < m_gridCount; ++n) {
        WaterGrid& g = *m_grids[n];
        if (!g.enabled.load(std::memory_order_relaxed) || g.flat || !g.depth[0]) continue;
        if (x < g.originX - radius || x > g.originX + g.sizeX + radius || y < g.originY - radius ||
            y > g.originY + g.sizeY + radius)
            continue;
        const float r = radius / g.cellSize;
        const float fx = (x - g.originX) / g.cellSize, fy = (y - g.originY) / g.cellSize;
        const int32_t x0 = std::max(int32_t(std::floor(fx - r)), 0), x1 = std::min(int32_t(std::ceil(fx + r)), g.cols - 1);
        const int32_t y0 = std::max(int32_t(std::floor(fy - r)), 0), y1 = std::min(int32_t(std::ceil(fy + r)), g.rows - 1);
        for (int32_t j = y0; j <= y1; ++j)
            for (int32_t i = x0; i <= x1; ++i) {
                const float di = float(i) - fx, dj = float(j) - fy, l = std::sqrt(di * di + dj * dj);
                if (!(l > 0.0f) || l >= r) continue;
                const int64_t e = g.Index(i, j);
                if (!(g.depth[g.current][e] > 0.1f)) continue;
                const float v = speed * (1.0f - l / r);
                g.SetVelocityX(i, j, g.velocityX[e] + v * di / l);
                g.SetVelocityY(i, j, g.velocityY[e] + v * dj / l);
            }
    }
}

void QenWaterGridManager::ApplyQueuedBodyWater() {
    std::vector<QueuedWake> wakes;
    {
        ScopedLock lock(m_wakeLock);
        wakes.swap(m_wakes);
    }
    for (const QueuedWake& w : wakes) {
        const Vec3 &p = w.position, &v = w.velocity;
        if (w.ripple > 0.0f) ApplyRipple(p.x, p.y, w.ripple, v.x);
        else if (!w.droplet) ApplyBodyWake(p.x, p.y, p.z, v.x, v.y, v.z, itemRandom);
        else if (particles) particles->SpawnWaterParticle(itemRandom, w.grid, p.x, p.y, p.z, 0.0f, v.x, v.y, v.z);
    }
}

Vec4 ComputeFlowDeflection(const Vec4& D, const Vec4& A, const Vec4& P, float radius) {
    const float m = D.x * D.x + D.y * D.y + D.z * D.z;
    if (!(m > 0.0f) || !std::isfinite(m) || !std::isfinite(radius)) return {0.0f, 0.0f, 0.0f, 0.0f};
    const float t = ((P.x - A.x) * D.x + (P.y - A.y) * D.y + (P.z - A.z) * D.z) / m;
    const float qx = A.x + t * D.x - P.x, qy = A.y + t * D.y - P.y, qz = A.z + t * D.z - P.z;
    const float dist = std::sqrt(qx * qx + qy * qy + qz * qz);
    // On the line there is no way toward it: D is the limit from every side.
    if (!(dist > 0.0f)) return {D.x, D.y, D.z, 0.0f};
    if (!std::isfinite(dist)) return {0.0f, 0.0f, 0.0f, 0.0f};
    const float w = std::min(1.0f, radius / (dist + 0.001f)), w2 = w * w;
    const float len = std::sqrt(m);
    const float vx = w2 * D.x / len + (1.0f - w2) * qx / dist, vy = w2 * D.y / len + (1.0f - w2) * qy / dist,
                vz = w2 * D.z / len + (1.0f - w2) * qz / dist;
    const float vl = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (!(vl > 0.0f)) return {0.0f, 0.0f, 0.0f, 0.0f};
    const float k = len * w2 / vl;
    return {vx * k, vy * k, vz * k, 0.0f};
}
