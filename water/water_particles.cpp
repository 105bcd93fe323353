#include "water/water_particles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "water/water_grid_manager.h"

namespace {

constexpr float kStepsPerSecond = 30.0f;

WaterParticleSettings MakeDefaultSettings() {
    WaterParticleSettings s = {};
    const float shared[12] = {0.85f, 0.92f, 1.0f, 0.6f, 0.75f, 0.8f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 400.0f};
    std::copy(shared, shared + 12, s.v);
    // Per kind: start size, end size, weight, gravity, life loss, largest speeds x y z, spin scale, offset.
    const float kinds[4][10] = {
        {4.0f, 12.0f, 0.4f, 0.9f, 0.04f, 300.0f, 300.0f, 500.0f, 1.0f, 0.0f},   // droplets
        {6.0f, 20.0f, 0.3f, 0.3f, 0.01f, 200.0f, 200.0f, 300.0f, 0.5f, 2.0f},   // mist
        {3.0f, 8.0f, 0.2f, 1.2f, 0.075f, 350.0f, 350.0f, 600.0f, 2.0f, 0.0f},   // flecks
        {8.0f, 24.0f, 0.1f, 0.2f, 0.04f, 100.0f, 100.0f, 150.0f, 0.25f, 0.0f},  // foam
    };
    for (int k = 0; k < 4; ++k) std::copy(kinds[k], kinds[k] + 10, s.v + 12 + 10 * k);
    return s;
}

}  // namespace

const WaterParticleSettings& DefaultWaterParticleSettings() {
    static const WaterParticleSettings s = MakeDefaultSettings();
    return s;
}

WaterParticleSystem::WaterParticleSystem() : m_settings(&DefaultWaterParticleSettings()) { Reset(); }

void WaterParticleSystem::Reset() {
    ScopedLock lock(m_lock);
    for (int i = 0; i < kWaterParticleCount; ++i) {
        m_particles[i].alive.store(0.0f, std::memory_order_relaxed);
        m_free[i] = kWaterParticleCount - 1 - i;  // pops hand out 0 first
    }
    m_freeCount = kWaterParticleCount;
    m_count[0] = m_count[1] = 0;
}

void WaterParticleSystem::SetSettings(const WaterParticleSettings* settings) {
    m_settings = settings ? settings : &DefaultWaterParticleSettings();
}

int WaterParticleSystem::FreeCount() {
    ScopedLock lock(m_lock);
    return m_freeCount;
}

int WaterParticleSystem::ChooseKind(float r) const {
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) {
        sum += m_settings->Weight(k);
        if (sum >= r) return k;
    }
    return 0;
}

int WaterParticleSystem::Pop() {
    if (m_freeCount == 0) return -1;
    const int i = m_free[--m_freeCount];
    m_peakLive = std::max(m_peakLive, kWaterParticleCount - m_freeCount);
    return i;
}

namespace {
// A spawn at a position or with a velocity that is not finite is refused.
bool AllFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}
int32_t Spin(RandomGenerator& rng) { return int32_t(uint32_t(rng.Int(-1)) % 67108863u) - 33554432; }
// A spin scaled by the settings: truncated and held to the 32-bit range (a NaN scale spins nothing).
int32_t ScaledSpin(float scale, int32_t spin) {
    const float v = std::trunc(scale * float(spin));
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}
int LookUpGrid(const QenWaterGridManager* m, int grid, float x, float y, float z) {
    if (grid != -1 || !m) return grid;
    int32_t g, cx, cy;
    return m->FindCellAtPoint({x, y, z, 0.0f}, g, cx, cy) ? g : -1;
}
}  // namespace

void WaterParticleSystem::SpawnWaterParticle(RandomGenerator& rng, int grid, float x, float y, float z, float w, float vx, float vy,
                                float vz) {
    if (!AllFinite({x, y, z, vx, vy, vz})) return;
    ScopedLock lock(m_lock);
    const int i = Pop();
    if (i < 0) return;
    WaterParticle& p = m_particles[i];
    grid = LookUpGrid(m_manager, grid, x, y, z);
    const WaterParticleSettings& s = *m_settings;
    const int k = ChooseKind(rng.Float());
    const float normaliser = s.v[11];
    const float q = normaliser != 0.0f ? std::min(vz / normaliser, 1.0f) : 1.0f;
    vx = std::clamp(vx, -s.MaxSpeed(k, 0), s.MaxSpeed(k, 0));
    vy = std::clamp(vy, -s.MaxSpeed(k, 1), s.MaxSpeed(k, 1));
    vz = std::clamp(vz, -s.MaxSpeed(k, 2), s.MaxSpeed(k, 2));
    const float dt = m_dt.load(std::memory_order_relaxed), o = s.Offset(k);
    p.position[0] = x + dt * vx;
    p.position[1] = y + dt * vy;
    p.position[2] = z + o + dt * vz;
    p.previous[0] = x;
    p.previous[1] = y;
    p.previous[2] = z + o;
    p.w = w;
    p.size = s.StartSize(k);
    p.endSize = s.EndSize(k) * q;
    p.grid = grid;
    p.kind = k;
    p.angle = rng.Int(-1);
    p.spin = ScaledSpin(s.SpinScale(k), Spin(rng));
    p.life = (rng.Float() + 1.0f) * 0.5f;
    p.alive.store(1.0f, std::memory_order_release);
}

void WaterParticleSystem::SpawnWaterParticlePlain(RandomGenerator& rng, int grid, float x, float y, float z, float w, float vx,
                                     float vy, float vz) {
    if (!AllFinite({x, y, z, vx, vy, vz})) return;
    ScopedLock lock(m_lock);
    const int i = Pop();
    if (i < 0) return;
    WaterParticle& p = m_particles[i];
    grid = LookUpGrid(m_manager, grid, x, y, z);
    const int k = ChooseKind(rng.Float());
    const float dt = m_dt.load(std::memory_order_relaxed);
    p.position[0] = x + dt * vx;
    p.position[1] = y + dt * vy;
    p.position[2] = z + dt * vz;
    p.previous[0] = x;
    p.previous[1] = y;
    p.previous[2] = z;
    p.w = w;
    p.size = 0.5f;
    p.endSize = 2.0f;
    p.grid = grid;
    p.kind = k;
    p.angle = rng.Int(-1);
    const int32_t spin = Spin(rng);
    p.spin = k == 0 ? spin : 0;
    p.life = (rng.Float() + 1.0f) * 0.5f;
    p.alive.store(1.0f, std::memory_order_release);
}

void WaterParticleSystem::Update(float dt) {
    m_dt.store(dt, std::memory_order_relaxed);
    const WaterParticleSettings& s = *m_settings;
    for (int k = 0; k < 4; ++k) {
        const float d = s.LifeLoss(k);
        m_decay[k] = m_pulse.active && k < 3 ? d + (1.0f - d) * (1.0f - m_pulse.value) : d;
    }
    const float c = dt * kStepsPerSecond;
    const int back = m_display ^ 1;
    WaterParticleRenderRecord* out = m_records[back];
    int n = 0;
    // The dead are collected here and go back to the free list after the loop, under the lock.
    int32_t dead[kWaterParticleCount];
    int deadCount = 0;
    for (int i = 0; i < kWaterParticleCount; ++i) {
        WaterParticle& p = m_particles[i];
        if (p.alive.load(std::memory_order_acquire) == 0.0f) continue;
        const float old[3] = {p.position[0], p.position[1], p.position[2]};
        const int k = p.kind & 3;
        p.position[0] = 2.0f * old[0] - p.previous[0];
        p.position[1] = 2.0f * old[1] - p.previous[1];
        p.position[2] = 2.0f * old[2] - p.previous[2] - s.Gravity(k) * c * c;
        std::copy(old, old + 3, p.previous);
        p.w = 1.0f;
        p.life -= m_decay[k] * c;
        p.size = p.endSize + (s.StartSize(k) - p.endSize) * p.life;
        // The angle goes round the circle and on: it wraps as an unsigned count (its top 8 bits index the sines).
        const int64_t turn = (int64_t(std::trunc(c * 16777215.0f)) * int64_t(p.spin)) >> 24;
        p.angle = int32_t(uint32_t(p.angle) + uint32_t(uint64_t(turn)));
        if (p.life < 0.0f) {
            p.alive.store(0.0f, std::memory_order_relaxed);
            dead[deadCount++] = i;
            continue;
        }
        out[n++] = {old[0], old[1], -old[2], p.w, p.size, p.life, p.grid, -1, 0.0f, p.kind, p.angle};
    }
    m_count[back] = n;
    if (deadCount > 0) {
        ScopedLock lock(m_lock);
        for (int d = 0; d < deadCount; ++d) m_free[m_freeCount++] = dead[d];
        }
}

void WaterParticleSystem::RemapGrids(int n, int first) {
    if (n <= 0) return;
    for (WaterParticle& p : m_particles) {
        if (p.alive.load(std::memory_order_acquire) == 0.0f || p.grid < first) continue;
        if (p.grid < first + n) p.life = 0.0f;
        else p.grid -= n;
    }
}

WaterParticleSystem& GetWaterParticles() {
    static WaterParticleSystem s;
    return s;
}
