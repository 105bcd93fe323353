#pragma once
// The droplets and foam flecks thrown up by the water: a fixed pool of 1,024 particles of four kinds,
// moved by a Verlet step under per-kind gravity in one job of the water frame, and copied each step into
// the back one of two render lists, which the game update flips once a frame. Spawns come from the main
// thread and from the water's jobs and take the particle lock; the step never waits for it inside its loop.
#include <atomic>
#include <cstdint>

#include "app/core/random.h"
#include "app/core/sync.h"

class QenWaterGridManager;

constexpr int kWaterParticleCount = 1024;
constexpr int kWaterParticleSettingsCount = 52;

struct WaterParticle {
    float position[3];
    std::atomic<float> alive{0.0f};  // 1 while alive: spawns on other threads publish a slot through it
    float previous[3];
    float w;
    float size;
    float endSize;
    float life;
    int32_t grid;
    int32_t kind;
    int32_t angle;  // top 8 bits index a 256-step sine table
    int32_t spin;
};

struct WaterParticleRenderRecord {
    float x, y, z;  // position at the start of the step, z down
    float w;
    float size;
    float fade;
    int32_t grid;
    int32_t next;  // in its grid's depth list
    float depth;   // along the camera's forward axis
    int32_t kind;
    int32_t angle;
};

// The 52 floats: 0-2 base colour, 3-5 tint, 6 and 7 render scalars, 8-10 render scales, 11 the speed
// normaliser; 12 + 10k .. 21 + 10k for kind k: start size, end size at full speed, spawn weight, gravity per
// step, life lost per step (both at 30 steps a second), largest spawn speed x, y, z, spin scale, vertical
// spawn offset.
struct WaterParticleSettings {
    float v[kWaterParticleSettingsCount];
    float StartSize(int k) const { return v[12 + 10 * k]; }
    float EndSize(int k) const { return v[13 + 10 * k]; }
    float Weight(int k) const { return v[14 + 10 * k]; }
    float Gravity(int k) const { return v[15 + 10 * k]; }
    float LifeLoss(int k) const { return v[16 + 10 * k]; }
    float MaxSpeed(int k, int axis) const { return v[17 + 10 * k + axis]; }
    float SpinScale(int k) const { return v[20 + 10 * k]; }
    float Offset(int k) const { return v[21 + 10 * k]; }
};
// The game's own record, used while the live map gives none.
const WaterParticleSettings& DefaultWaterParticleSettings();

// What the step reads of the water powers' pulse, set by the game on the main thread before the chain starts.
struct WaterParticlePulse {
    int32_t active = 0;
    float value = 0.0f;
};

class WaterParticleSystem {
public:
    WaterParticleSystem();
    WaterParticleSystem(const WaterParticleSystem&) = delete;
    WaterParticleSystem& operator=(const WaterParticleSystem&) = delete;

    // All dead and free.
    void Reset();
    // The settings the spawns and the step read (the live map's, else the default); main thread, chain idle.
    void SetSettings(const WaterParticleSettings* settings);
    const WaterParticleSettings& Settings() const { return *m_settings; }
    void SetManager(const QenWaterGridManager* manager) { m_manager = manager; }
    void SetPulse(WaterParticlePulse pulse) { m_pulse = pulse; }
    // The powers' pulse of this update (main thread, while the chain may run); the step reads it from the next
    // buffer cycle on, when the chain is idle, so every run blends the same decay in the same frame.
    void QueuePulse(WaterParticlePulse pulse) { m_queuedPulse = pulse; }

    // Positions are heights upward. grid -1 looks the grid up at the point. rng: the caller's generator.
    void SpawnWaterParticle(RandomGenerator& rng, int grid, float x, float y, float z, float w, float vx, float vy, float vz);
    void SpawnWaterParticlePlain(RandomGenerator& rng, int grid, float x, float y, float z, float w, float vx, float vy, float vz);
    // One step of every live particle into the back render list.
    void Update(float dt);
    // Grids first .. first + n - 1 have left the manager's list.
    void RemapGrids(int n, int first);
    // The display flip of "Update:CycleSprayBfrs".
    void CycleBuffers() {
        m_display ^= 1;
        m_pulse = m_queuedPulse;
    }

    int DisplayedCount() const { return m_count[m_display]; }
    const WaterParticleRenderRecord* Displayed() const { return m_records[m_display]; }
    WaterParticleRenderRecord* DisplayedMutable() { return m_records[m_display]; }
    int FreeCount();
    int PeakLive() {
        ScopedLock lock(m_lock);
        return m_peakLive;
    }
    void ResetPeakLive() {
        ScopedLock lock(m_lock);
        m_peakLive = 0;
    }
    const WaterParticle& Particle(int i) const { return m_particles[i]; }
    float DecayFactor(int kind) const { return m_decay[kind]; }

private:
    int ChooseKind(float r) const;
    int Pop();

    WaterParticle m_particles[kWaterParticleCount];
    CriticalSection m_lock;
    int32_t m_free[kWaterParticleCount];
    int32_t m_freeCount = 0;
    int32_t m_peakLive = 0;
    std::atomic<float> m_dt{0.0f};
    float m_decay[4] = {0.04f, 0.01f, 0.075f, 0.04f};
    WaterParticleRenderRecord m_records[2][kWaterParticleCount];
    int32_t m_count[2] = {};
    int32_t m_display = 0;
    const WaterParticleSettings* m_settings;
    const QenWaterGridManager* m_manager = nullptr;
    WaterParticlePulse m_pulse;
    WaterParticlePulse m_queuedPulse;
};

// The game's one pool.
WaterParticleSystem& GetWaterParticles();
