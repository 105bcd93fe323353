#pragma once
// Particle emitters of scene files: one table of at most 256 emitters, each with its own particle buffer, drawn
// as camera-facing textured quads from a ring of 64 dynamic vertex and index buffers shared by all emitters.
// Also the renderer's particle random generator and the table of scene point lists. Main thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "render/services/scene_placement.h"

constexpr int32_t kMaxSceneEmitters = 256;
constexpr size_t kSceneEmitterBlockSize = 204;
constexpr int32_t kMaxKeyedParticles = 2048;
constexpr int32_t kEmitterRingSize = 64;
constexpr int32_t kEmitterBatchVertices = 256;  // 64 particles
constexpr int32_t kEmitterBatchIndices = 384;
constexpr uint32_t kEmitterVertexBytes = 24;
constexpr uint32_t kDeadParticleAge = 0x7FFFFFF0u;
constexpr int32_t kMaxScenePointLists = 63;
constexpr int32_t kMaxEmitterFrameLog2 = 8;

constexpr uint32_t kEmitterPlaced = 1u, kEmitterHidden = 4u, kEmitterVelocityAligned = 0x10u,
                   kEmitterDrawnByAttachment = 0x80u;
enum SceneEmitterBlend { kEmitterBlendAlpha = 0, kEmitterBlendAdd, kEmitterBlendRevSubtract, kEmitterBlendMin,
                         kEmitterBlendMax };

struct SceneParticle {
    float x, y, z;
    uint32_t age;  // ticks; kDeadParticleAge or more: dead
    float vx, vy, vz;
    uint32_t spare;
};
static_assert(sizeof(SceneParticle) == 32);

struct SceneEmitterAttachment {
    const Vec4* vectors = nullptr;  // the emitter's first vector
    int32_t references = 1;
    uint8_t spare[200] = {};
};

struct SceneEmitter {
    int32_t particleCount = -1;  // negative: free record
    int32_t capacity = 0, capacity2 = 0;
    int32_t emission = 1;
    uint32_t seed = 0;
    int32_t counters[2] = {};
    uint32_t texture = 0;
    int32_t blend = 0;
    uint32_t flags = 0;
    int32_t lifeMin = 0, lifeRange = 0;
    float pairs[6][2] = {};  // (base, range); the first is the particle size
    float sizeOverLife[2] = {};
    int32_t birthColour[4] = {};  // red, green, blue, alpha
    int32_t colourRange[4] = {};
    Vec4 vectors[5] = {};
    int32_t spare[4] = {};
    SceneParticle* particles = nullptr;
    int32_t next = 0;
    uint32_t group = 0;
    uint32_t instance = 0;
    uint32_t chunkValue = 0;
    Vec4 position = {};
    Vec4 axes[3] = {};
    uint32_t word = 0;
    int16_t columnsLog2 = 0, animationValue = 0, rowsLog2 = 0;
    int32_t frameRate = 0;  // 1/256 frame per tick
    uint32_t frameMode = 0;  // low 16 bits: 0 wrap, 1 ping-pong, 2 clamp; bit 16: every particle starts at 0
    float signedSquare = 0.0f;
    float depthBias = 0.0f;
    float alphaScale = 1.0f;
    uint32_t blockWords[2] = {};
    SceneEmitterAttachment* attachment = nullptr;
};

// Start-up settings of the renderer; while the table is off every emitter is refused and nothing is drawn.
struct SceneEmitterSettings {
    int32_t enabled = 0;
    int32_t particleDivisor = 1;
    int32_t frustumCheck = 1;
    float tint[3] = {1.0f, 1.0f, 1.0f};
    // Binds the particle shader with its view-projection constant; null draws with the fixed vertex format.
    void (*bindShader)() = nullptr;
    // The model runtime's release of one pair of dynamic geometry records, and the count of pairs.
    void (*releaseDynamicGeometry)(int32_t pair) = nullptr;
    int32_t dynamicGeometryPairs = 0;
};
extern SceneEmitterSettings g_SceneEmitterSettings;

void InitSceneEmitterTable(int enabled);
void ClearSceneEmitters();
SceneEmitter* GetSceneEmitter(int32_t id);

// Reads an emitter parameter block of size bytes: the new id, or 0 when the table is off or full, the block is
// shorter than its layout, the capacity is negative or a frame-grid size is outside 0..8 (printed).
int32_t CreateSceneEmitter(const uint8_t* block, size_t size);
// Frees the emitter's particles and attachment; its id becomes free. 0 for an id that names no emitter.
int ReleaseSceneEmitter(int32_t id);
int SetSceneEmitterNext(int32_t id, int32_t next);
int SetSceneEmitterGroup(int32_t id, uint32_t value);
// Places every emitter of the chain from first, for the scene's instance.
int SetSceneEmitterTransform(const Vec4& position, const Vec4 axes[3], int32_t first, uint32_t instance,
                             uint32_t chunkValue);

// One vertex of a particle quad as the ring buffers hold it.
struct EmitterVertex {
    float x, y, z;
    uint32_t colour;  // ARGB
    float u, v;
};
static_assert(sizeof(EmitterVertex) == kEmitterVertexBytes);

// The quads one draw of the emitter makes, batch by batch (at most 64 particles each), in drawing order.
struct EmitterBatch {
    std::vector<EmitterVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<int32_t> particles;
};
int BuildSceneEmitterBatches(int32_t id, std::vector<EmitterBatch>& out);
void DrawSceneEmitter(int32_t id);
int32_t GetSceneEmitterRingIndex();
int32_t GetSceneEmitterDrawCount();  // batches drawn since start-up

// Device hooks: the ring buffers are made on every reset and released on every loss.
void CreateSceneEmitterBuffers();
void ReleaseSceneEmitterBuffers();
void ReleaseSceneDynamicGeometry();

void ParticleRandomSeed(uint32_t value);
uint32_t ParticleRandomNext();
float ParticleRandomScaled(float scale);
uint32_t ParticleRandomBelow(uint32_t n);

// Scene point lists: a record of a 32-bit point count and the byte offset of its points (x, y, z, w floats).
// The slot id, or 0 when the record does not hold its points or no slot is free.
int32_t RegisterScenePointList(const uint8_t* record, size_t size, const SceneLoadPlacement& placement);
int32_t AllocScenePointListId();
const std::vector<Vec4>* GetScenePointList(int32_t id);
void ClearScenePointLists();
