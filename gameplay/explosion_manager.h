#pragma once
// The explosions. One call does everything an explosion means to the game: blast fields that push bodies, characters,
// windows and water, a threat the AI hears, damage to characters and content by distance and line of sight, the
// underwater and splash decisions, its sound, a camera shake and its orientation away from nearby surfaces; the record
// then lives 1.4 s, its effect layers starting on the first update. Main thread.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "gameplay/effect_registry.h"

class CActor;

// Explosion kinds.
enum ExplosionKind : int32_t {
    kExplosionDefault = 0,
    kExplosionGrenade = 1,
    kExplosionBarrel = 2,
    kExplosionUnderwater = 3,
    kExplosionBomb = 4,
    kExplosionSonicImpact = 5,
    kExplosionSticky = 6,
    kExplosionTripMine = 7,
    kExplosionSilent = 8,
    kExplosionSonicFull = 9,
    kExplosionPowerCell = 10,
    kExplosionKinds = 11,
};
constexpr int kMaxExplosions = 16;
constexpr float kExplosionLife = 1.4f;

// The damage kind the damage passes hand on for a kind the caller passed.
int32_t ExplosionDamageKind(int32_t kind);

struct ExplosionRecord {
    Vec4 position;
    Vec4 axisA, axisB;
    float radius, force, charge, life;
    ZWParticleSystemHandle layers[kMaxEffectLayers];
    uint32_t voice;
    int32_t light;
    int32_t kind;
    int32_t reserved;
    int32_t splash;
    float splashValue;
    int32_t damageKind;
    CActor* source;
};

class ExplosionManager {
public:
    ExplosionManager();
    static ExplosionManager& Get();
    // A blast of a kind at a game point; radius in game units, force its strength (the blast field's centre strength; a
    // character at the centre takes force x 0.01). direction: only the boss's bomb uses it; charge 0..1: only the sonic
    // shot. 1 when started; 0 when 16 are active or the radius is not positive (then nothing at all happens).
    int32_t AddExplosion(int32_t kind, const Vec3& position, float radius, float force, const Vec3* direction,
                         CActor* source, float charge);
    void Update(float ticks);
    void RemoveExpired();
    int32_t LayerCount(int32_t kind) const;
    // Three circles of each active explosion's radius (debug drawing).
    void DrawDebug() const;

    int32_t Count() const { return m_count; }
    const ExplosionRecord& Record(int i) const { return m_records[i]; }
    int32_t EffectIndex(int32_t kind) const { return kind >= 0 && kind < kExplosionKinds ? m_effects[kind] : -1; }
    // The registry entries re-resolved against the live map (a map load).
    void ResolveEffects();
    void Reset();

private:
    void DamageTurrets(const ExplosionRecord& e);
    void DamageCharacters(const ExplosionRecord& e, int32_t callerKind);
    void DamageContent(const ExplosionRecord& e);

    // The items a blast reached, watched for a second: how far it threw them goes to the console.
    struct Thrown {
        int32_t content;
        Vec3 start;  // physics units
        float seconds;
    };
    void WatchThrown(float dt);

    ExplosionRecord m_records[kMaxExplosions];
    int32_t m_count = 0;
    std::vector<Thrown> m_thrown;
    int32_t m_effects[kExplosionKinds];
    int32_t m_waterSurfaceEffect = -1;
};

// The console line of the last explosion (damaged characters and content items), for the game's log.
struct ExplosionTally {
    int32_t characters = 0, content = 0, fires = 0;
};
ExplosionTally LastExplosionTally();

// Registers the update (after the explosions, the blast fields age), the debug drawing and the callers' hooks.
int InstallExplosions();
