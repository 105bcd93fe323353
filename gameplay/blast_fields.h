#pragma once
// Blast fields: the short-lived spheres an explosion (or a heavy splash) leaves behind. Whatever moves something
// samples the one global table at its own points: the physics step for dynamic bodies and characters, the windows, and
// the water spray, which turns a field touching the surface into a ring of spray particles. Stored in game units (z
// down); the sampling calls take and give physics units (metres, z up). Main thread writes; the physics step reads
// inside the same game update.
#include <cstdint>

#include "app/core/maths.h"

// Mask bits: who a field pushes.
constexpr uint32_t kBlastCharacters = 1, kBlastBodies = 2, kBlastWater = 4, kBlastWindows = 8;
constexpr int kMaxBlastFields = 64;
constexpr float kBlastFieldLife = 0.4f;
// A field given this life never ages.
constexpr float kBlastFieldForever = 3.4028235e38f;

struct BlastSphere {
    uint32_t active = 0;  // 0 acts; any other value is ignored by every query
    Vec4 centre = {};
    uint32_t reserved[4] = {};
    float radius = 0.0f;
};

struct BlastField {
    uint32_t active;
    Vec4 centre;
    uint32_t reserved[4];
    float radius;
    const void* id;  // the creator (an actor or null), reported back by sampling
    uint32_t mask;
    float edgeStrength, centreStrength;
    float life;
    int32_t splash;  // makes water spray
    float splashValue;
};

struct BlastFieldTable {
    BlastField fields[kMaxBlastFields];
    int32_t count = 0;
};
BlastFieldTable& GetBlastFieldTable();

// 1, or 0 when the table is full (the field is dropped).
int AddBlastField(const BlastSphere& sphere, BlastFieldTable& table, float edgeStrength, float centreStrength,
                  uint32_t mask, const void* id);
int AddBlastFieldAt(const Vec4& position, uint32_t mask, BlastFieldTable& table, float radius, float edgeStrength,
                    float centreStrength, const void* id);
void UpdateBlastFields(BlastFieldTable& table, float ticks);
// The summed push (physics units) of the fields sharing a bit with mask at a physics point; idOut may be null.
Vec3 SampleBlastFieldsAtPoint(const Vec3& point, const BlastFieldTable& table, uint32_t mask, int lineOfSight,
                              const void** idOut = nullptr);
// 1 when the physics point grown by extra metres lies in a body-pushing field.
int IsInsideBlastField(const Vec3& point, const BlastFieldTable& table, float extraRadius);
// 1 when point lies within radiusA + radiusB of centre, with the direction away and |d|^2 / R^2; outputs may be null.
// At the centre the direction is (0, 0, -1), upwards in game axes.
int BlastSphereTest(const Vec3& point, const Vec3& centre, float radiusA, float radiusB, Vec3* direction,
                    float* fraction);

struct BlastSplashParticle {
    uint32_t word0;
    uint64_t handle;
    uint32_t word1;
    Vec4 position;
    float size;
    uint32_t unused[2];
    uint32_t flags;
    Vec4 velocity;
    uint32_t unused2, word2;
};
int CountBlastFieldSprayParticles(const BlastFieldTable& table);
// Spray particle n of the table's splashing fields (8 each), null beyond the count.
const BlastSplashParticle* GetBlastSplashParticle(const BlastFieldTable& table, int n);

// Fills the physics step's blast services and the player's splash field; called at start-up.
void InstallBlastFields();
