#pragma once
// Particle systems as the map starts them: handles, creation descriptions and system records of
// the particle-system manager. The emitters themselves belong to lighting and effects, which
// replaces the manager through g_ZWParticleSystemHooks; without it the least form here keeps the
// 1024 system records and records every start, so the map's starts, clips and children hold.
#include <cstdint>

#include "app/core/maths.h"

constexpr int kZWParticleSlots = 1024;

// Live while slot is 1..1024 and the slot's record holds id; (0, 0) none.
struct ZWParticleSystemHandle {
    uint32_t id = 0;
    uint32_t slot = 0;
};

// Where game code places a started effect, laid out as in a placed particle-system instance.
struct ZWParticlePlacement {
    Vec4 position, spread, directionMin, directionMax, acceleration;
    float angles[2];
    uint32_t count;
};

// The start record of a particle system: position, five vectors and a count.
struct ParticleStartRecord {
    Vec4 position, a, b, c, d, e;
    int32_t count;
};
// Fills a particle start record: position, vectors A to E, count.
void BuildProjectileSpawn(ParticleStartRecord& out, const Vec4& position, const Vec4& a, const Vec4& b, const Vec4& c,
                          const Vec4& d, const Vec4& e, int32_t count);
// The placement a start record gives: vectors A to D are the spread, the two directions and the acceleration, E's
// first two values its two angles.
ZWParticlePlacement PlacementOfStart(const ParticleStartRecord& record);

struct ZWParticleSystemDesc {
    uint32_t definition[154];  // the definition's words; words 0 and 1 its asset references
    uint32_t nameHash;
    int32_t assets[2];         // resolved asset ids, -1 none
    Vec4 position, spread, directionMin, directionMax, acceleration;
    float angles[2];
    int32_t count;
    uint32_t childValues[2];
    float childFloats[2];
    uint32_t value;            // a system started by name: its value
};

constexpr uint32_t kZWParticleEnabled = 0x1;
constexpr uint32_t kZWParticleChild = 0x10;
constexpr uint32_t kZWParticleLocked = 0x08;  // in flags2
constexpr float kZWParticleNoClipUpper = 1e23f, kZWParticleNoClipLower = -1e23f;

struct ZWParticleSystemRecord {
    uint32_t id;  // 0 while the slot is free
    uint32_t state;
    float clipUpper, clipLower;
    uint32_t flags, flags2;
    int32_t mode;
    float control[2];
    uint32_t attachments[3];
    ZWParticleSystemHandle children[2];
    float childAngles[2];
    float childValues[2];
    ZWParticleSystemDesc desc;  // what it was created from
    uint32_t linkValues[2];     // the value each child was linked with
};

// Lighting and effects: the real manager. Each entry replaces the least form's operation.
struct ZWParticleSystemHooks {
    int (*create)(const ZWParticleSystemDesc& desc, ZWParticleSystemHandle& out);
    void (*release)(uint32_t id, uint32_t slot, int immediate);
    ZWParticleSystemRecord* (*record)(ZWParticleSystemHandle handle);
    // Holds (1) or releases (0) a running system's emission; released, a stream whose cycle ended while held
    // runs a new one. Null in the least form: the enabled flag alone switches it.
    void (*hold)(ZWParticleSystemHandle handle, int hold);
};
extern ZWParticleSystemHooks g_ZWParticleSystemHooks;

// The manager's operations (under the particle lock). CreateSystem returns 1 with a live handle,
// 0 with (0, 0) when every slot is taken.
int ZWCreateParticleSystem(const ZWParticleSystemDesc& desc, ZWParticleSystemHandle& out);
void ZWReleaseParticleSystem(uint32_t id, uint32_t slot, int immediate);
// The record of a live handle, null otherwise.
ZWParticleSystemRecord* ZWGetParticleSystem(ZWParticleSystemHandle handle);
inline bool ZWIsParticleSystemLive(ZWParticleSystemHandle h) { return ZWGetParticleSystem(h) != nullptr; }
// Attaches child as the parent's first (which 0) or second child with a value (through the
// table's links below); the child's flags get bit 4.
void ZWAttachChildParticleSystem(ZWParticleSystemHandle parent, ZWParticleSystemHandle child, int which,
                                 uint32_t value = 0);

// Links between entries of the system table (under the particle lock). Entry (id, slot) gets the
// child as its first (A) or second (B) child with the value, and the child is marked a child;
// 1 when linked, 0 (nothing changed) when slot is outside 1..1024, the slot does not hold id or
// the child is not live.
struct ParticleSystemTable {
    static int SetLinkA(uint32_t id, uint32_t slot, ZWParticleSystemHandle child, uint32_t value);
    static int SetLinkB(uint32_t id, uint32_t slot, ZWParticleSystemHandle child, uint32_t value);
};
// Systems created by the least form since the last reset, and those still live.
int ZWParticleSystemStarts();
int ZWLiveParticleSystemCount();
void ZWResetParticleSystems();
