#pragma once
// The particle systems in the running game: the map's starts reach the manager, the game update runs it and
// the render list draws its layers.
#include "render/lighting/particles/psys.h"
#include "world/regions/particle_starts.h"

// The world's description (definition words, resolved textures, placement) as the manager's. The definition's
// words 0 and 1 are its asset references and word 2 its marker; words 3 on hold the description from offset 0.
PSysDesc PSysDescFromWorld(const ZWParticleSystemDesc& d);
constexpr int kPSysDefinitionFirstWord = 3;

// The owner-facing record of a slot: owners write it unlocked; the update pass reads it once into the slot
// and writes the system's state back.
ZWParticleSystemRecord* PSysOwnerRecord(int32_t slot);

// Owners on any thread: the state and live particles of a system as the last update pass left it (0 for a
// handle that names no system the map started since), its emission rate (a requested one until the pass takes
// it); and a rewind of an armed system, a move and a new rate, applied by the next pass.
int PSysSystemState(int32_t id, int32_t slot, int32_t* state, int32_t* live);
float PSysSystemRate(int32_t id, int32_t slot);
// The radius of the bounding sphere the last update pass gave the system's particles; 0 when it names no live
// system or has none yet.
float PSysSystemRadius(int32_t id, int32_t slot);
void PSysRequestRewind(int32_t id, int32_t slot);
void PSysRequestMove(int32_t id, int32_t slot, const Vec4& position);
void PSysRequestRate(int32_t id, int32_t slot, float rate);
// The speed of the particles it emits from now on, the same for every particle.
void PSysRequestSpeed(int32_t id, int32_t slot, float speed);
// The two orientation vectors of a system (unit vectors; a zero one keeps the axis it was created with).
void PSysRequestAxes(int32_t id, int32_t slot, const Vec4& axisA, const Vec4& axisB);
// Mode bits added to a system's mode word (SetMode with the bits or-ed in).
void PSysRequestModeBits(int32_t id, int32_t slot, int32_t bits);

// The record words owners steer besides (fires, hazards); the next pass takes them. On the map's own system table
// (no manager) the same words of its record are written at once.
// The emission held (control bit 0 through the record's enabled flag, the emission timer 0) or let go (the flag
// back, the timer back to its start value: the budget to the capacity). A system that waits for its trigger
// (flag 0x8) is left alone either way.
void PSysHoldEmission(ZWParticleSystemHandle h, int hold);
// The emitter offset added to every spawn point (a heat haze's height -50 lifts it above its flame).
void PSysRequestEmitterOffset(int32_t id, int32_t slot, const Vec4& offset);
// The spawn values (particle size minimum and range) set; and scaled, with the emission box extents after them.
void PSysRequestSpawnValues(int32_t id, int32_t slot, float sizeMin, float sizeRange);
void PSysRequestSpawnScale(int32_t id, int32_t slot, float spawnScale, float boxScale);
// The system put at a place without a trail: its position, previous position and trail point there, the emitter
// offset and the particles' position sum zeroed.
void PSysRequestPlace(int32_t id, int32_t slot, const Vec4& position);
// The cycle's two run-state words (stop and its request) cleared: a stopped system emits again.
void PSysRequestClearRunState(int32_t id, int32_t slot);
// A system stopped by its handle: it emits no more, starts no new cycle, and finishes (its slot freed) once its live
// particles are gone. A clear of its run state asked for before the next pass is dropped, and one asked for after
// the stop cancels it.
void PSysRequestStop(int32_t id, int32_t slot);
// The system's mode mask word (its view mask: the render passes and hazard modes it is in; 0 every mode) as the
// last pass left it, or its description's before the first pass; 0 for a handle that names no live system.
int PSysSystemModeMask(int32_t id, int32_t slot, int32_t* mask);

// The system's one landing plane (a particle whose next place lies behind it lands: the hook is called with the
// particle, which then dies), applied by the next pass; again with another distance to move the plane. The hook
// runs on the update task.
void PSysRequestLandingPlane(int32_t id, int32_t slot, const Vec4& normal, float distance, PSysParticleHook landed);

struct ZWParticleSystemInstance;
// A burst of the placed instance's running system: a burst system (one that waits armed for its start) that is
// not free starts its emission again, the timer from its start value, with the next update pass; a stream system
// or an instance without a running system does nothing. Without the manager the map's own system table takes the
// same step on its record. 1 when the burst was handed on.
int ParticleBurst(const ZWParticleSystemInstance& instance);
// The placed instance's running stream stopped or started again: a stopped one emits again with its timer at the
// start value (a cycle that ended while it was stopped starts anew), a running one is held with its timer at 0
// (`PSysHoldEmission`). Nothing for a burst system or an instance without a running system. 1 when handed on.
int ParticleToggleStream(const ZWParticleSystemInstance& instance);

// Fills the map's particle hooks, the render list's particle layers, and the game update's calls.
void InstallParticleSystems();

// The game update's part: the camera of the current view, the placed systems of the current area, one Update.
void UpdateParticleSystemsForFrame(float seconds);

// Systems created and the most particles one frame drew, for the shut-down line.
struct PSysRunStats {
    int32_t created = 0;
    int32_t peakParticles = 0;
    int32_t peakSystems = 0;
    int32_t peakBySlot[kPSysSlots + 1] = {};
};
extern PSysRunStats g_PSysRunStats;
