#pragma once
// Fires on the map: map fires of the placed fire instances, free fires, fires set on actors and
// content items, the particle light list of started particle-system instances and the burning
// list. The fire object's own behaviour (spread, damage, drawing), the particle systems, sounds,
// lights and actors belong to other subsystems and are reached through QenFireHooks; without a
// hook the least form below runs (a fire burns its time away, a definition in the map starts one
// emitter).
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "app/core/sync.h"

class ZWMap;
class QenMap;

constexpr const char* kQenFireDefinition = "WK_System_01_Fire";
constexpr const char* kQenFloatingFireDefinition = "Floating_Fire";

struct QenFireParticle {
    uint32_t state[8];  // state[0] nonzero while the particle is alive
    Vec4 position;
    uint32_t lightGeneration, lightSlot;
};

// What a fire needs of its emitters: the spawn record the particle system starts from.
struct QenFireSpawn {
    Vec4 position;
    float extents[2];
    Vec4 size;
    Vec4 direction;
    int32_t emitters;  // emitters started
    uint32_t systemId, systemSlot;  // the running main system, (0, 0) none
};

struct QenFire {
    int32_t kind = 0;  // 1 map fire, 2 attached or free fire
    float burnTime = 0.0f;
    int32_t target = -1;     // content uid or actor handle, -1 none
    int32_t character = -1;  // character index, -1 for content and free fires
    uint32_t link[3] = {};
    int32_t region = -1, listPosition = -1;
    uint32_t instanceUid = 0;
    int32_t floating = 0;
    uint32_t lightGeneration = 0, lightSlot = 0;
    int32_t enabled = 1;
    float lightLevel = 0.0f;
    float factor = 1.0f;
    uint32_t flags = 0;
    int32_t source = -1;  // handle of the actor that started it (credited with its burns), -1 none
    QenFireSpawn spawn = {};
    std::vector<QenFireParticle> particles;
};

struct QenParticleLight {
    uint32_t state[8];
    int32_t region;
    float lightValue;
    uint32_t effect;
    int32_t enabled;
    uint32_t uid;
    uint32_t lightGeneration, lightSlot;
};

// One entry of the burning list: the fire particle that burns.
struct QenBurningEntry {
    const QenFireParticle* particle;
    uint32_t words[3];
};

// The player's block for the fire update: the body position in game units and its reach.
struct QenFirePlayerBlock {
    Vec3 position;
    float reach;
    int32_t present;
};

struct QenFireHooks {
    // The fire object (gameplay).
    void (*update)(QenMap& map, QenFire& fire, float seconds, const QenFirePlayerBlock& player);
    // Before the pass's first update: the bodies the last physics step found at the flames' probes.
    void (*beginPass)(QenMap& map);
    void (*release)(QenFire& fire);
    void (*scatter)(QenFire& fire);
    void (*debugDraw)(const QenFire& fire);
    // Puts out the fires burning on an actor handle (life 0; the fire pass then removes them).
    void (*putOutForTarget)(int32_t handle);
    // Sound system: particle sounds of started instances, and actor speech.
    void (*addParticleSound)(int region, int position);
    void (*removeParticleSound)(int region, int position);
    void (*setParticleSoundOn)(int instance, int on);
    void (*playActorSpeech)(int32_t actor, const char* cue);
    // Lights.
    void (*switchLightSlotOff)(uint32_t generation, uint32_t slot);
    int (*isLightSlotOn)(uint32_t generation, uint32_t slot);
    void (*moveLightSlot)(uint32_t generation, uint32_t slot, const Vec4& position);
    // Actors and the player.
    int (*actorExists)(int32_t actor);
    float (*actorWaterDepth)(int32_t actor);
    int (*actorIsDead)(int32_t actor);
    int (*actorInCountdown)(int32_t actor);
    int (*actorIsBurnableEnemy)(int32_t actor);  // has a controller and is of actor type 1
    void (*addBurningEnemyScore)(int32_t actor);
    int (*playerFireBlock)(Vec3* bodyPosition);  // 1 with the player in state 104 with a body
    // The radius of a model instance's world bounds (the fourth component of its world centre).
    float (*modelRadius)(uint32_t handle);
    // Hazard volumes (gameplay): an instance with a hazard kind got its running system (id, slot), lost it, or was
    // switched on or off.
    void (*addHazard)(float amount, int32_t kind, int32_t region, int32_t instance, uint32_t key, uint32_t systemId,
                      uint32_t systemSlot);
    void (*removeHazard)(uint32_t key);
    void (*setHazardEnabled)(int enabled, uint32_t key);
};
extern QenFireHooks g_QenFireHooks;
// The game's debug-draw switches; bit 2 draws every fire.
extern uint32_t g_QenFireDebugDraw;

// The map's fire lists. The particle light list is read from other threads: change it only under
// its lock.
struct QenFireLists {
    std::vector<QenFire*> fires;
    std::vector<QenBurningEntry> burning;
    std::vector<QenParticleLight*> particleLights;
    CriticalSection particleLightLock;

    ~QenFireLists();
    void AddParticleLight(float value, uint32_t effect, int32_t region, uint32_t uid, uint32_t generation,
                          uint32_t slot);
    void RemoveParticleLight(uint32_t uid);
    void SetParticleLightOn(int on, uint32_t uid);
    void RemoveBurningEntries(const QenFireParticle* particle);
};

// Registers the "FireUpdate" phase of the live map and the level-start reset; 1 on success.
int InstallMapFireHooks();
