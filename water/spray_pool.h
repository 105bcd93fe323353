#pragma once
// Foam, spray and bubbles riding the water grids: one pool of 10,000 particles per grid manager,
// double-buffered in position so that the renderer reads one buffer while the update writes the other.
// The update runs in up to three batches on the task threads (on the calling thread below kSprayParallelFrom); compaction, re-batching and the per-grid
// links run in one job after them. Spawns come from the manager's flush job or from the main thread while
// the water's job chain is idle, never alongside the update.
#include <cstdint>

#include "app/core/maths.h"
#include "app/core/random.h"
#include "app/core/sync.h"

class KSLTaskList;
class QenWaterGridManager;

constexpr int kSprayCapacity = 10000;
constexpr int kSprayMaxLinks = 20000;
constexpr int kSprayMaxBatches = 3;
// Live particles from which the update's batches run as one task each; below, the calling thread runs them in
// turn. Three tasks lost to one thread at every size bench/spray_bench measures (the demo's 430, 4x that and the
// full pool): a batch's walk costs less than waking more threads.
constexpr int32_t kSprayParallelFrom = kSprayCapacity + 1;

struct SprayParticle {
    float position[6];   // x[0], x[1], y[0], y[1], h[0], h[1]: heights upward
    float basis[2][8];   // per buffer: forward (4 floats), side (4 floats)
    float direction[4];  // horizontal unit direction chosen at spawn
    float velocityX, velocityY;
    float riseRate;
    float life;   // dead below 0; falls by 30 a second
    float depth;  // water under the particle (kind 3: below the surface)
    int32_t next;
    int32_t grid;
    int32_t cellX, cellY;
    float variation;
    int32_t flags;
    float scale;
    uint8_t gridBytes[4];  // grids linked to, 255 none
    int32_t kind;          // 3 stays under the surface, the rest ride it

    float X(int b) const { return position[b]; }
    float Y(int b) const { return position[2 + b]; }
    float H(int b) const { return position[4 + b]; }
};

struct SprayLink {
    int32_t particle;
    int32_t next;
};

struct SprayParticlePool;
// What one batch job is handed: its pool and batch.
struct SprayBatchJob {
    SprayParticlePool* pool;
    int32_t batch;
};

struct SprayParticlePool {
    int32_t dirty = 1;
    float stepTime = 0.0f;
    int32_t batchStart[kSprayMaxBatches] = {};
    int32_t batchCount[kSprayMaxBatches] = {};
    int32_t batchTotal = 0;
    CriticalSection lock;
    int32_t buffer = 0;
    SprayParticle* particles = nullptr;
    int32_t capacity = kSprayCapacity;
    int32_t liveHead = -1;
    int32_t freeHead = 0;
    int32_t liveCount = 0;
    QenWaterGridManager* manager = nullptr;
    // Per buffer: the grids' link table and its count.
    SprayLink* links[2] = {};
    int32_t linkCount[2] = {};
    SprayBatchJob batchJobs[kSprayMaxBatches] = {};
    // The most particles alive at once, for the shut-down report.
    int32_t peakLive = 0;

    ~SprayParticlePool();
};

// The pool for the manager (stored in it); null when its blocks cannot be had.
SprayParticlePool* CreateSprayParticlePool(QenWaterGridManager& manager);
// 1 spawned, 0 refused. grid -1 looks the grid up at (x, y, height) of point; a height of exactly 0 puts
// the particle on the sampled surface. rng: the calling job's generator.
int SpawnSprayParticle(SprayParticlePool& pool, int grid, int cellX, int cellY, float life, int kind,
                       int useGivenVelocity, const Vec4& point, float velocityX, float velocityY,
                       RandomGenerator& rng);
// Job body: the update of one batch into the buffer not current.
void UpdateSprayParticleBatch(SprayParticlePool& pool, int batch);
// The update of every batch: pushed on tasks, a task a batch, from parallelFrom live particles; else run here.
void RunSprayParticleUpdate(SprayParticlePool& pool, KSLTaskList& tasks, int32_t parallelFrom = kSprayParallelFrom);
void CompactSprayParticles(SprayParticlePool& pool);
void SplitSprayParticleBatches(SprayParticlePool& pool);
void LinkSprayParticlesToGrids(SprayParticlePool& pool);
// The current buffer's view of particle index: 0 for -1. outPosition w is the fade, outMotion w the
// variation.
int GetSprayParticle(const SprayParticlePool& pool, int index, Vec4& outMotion, Vec4& outPosition,
                     int32_t& outFlags, int32_t& outKind);
// clamp(life / 12, 0, 1) x the depth term: depth x 0.1, 0 below 0.2 and 1 above 1.
float SprayParticleFade(const SprayParticle& p);
