#pragma once
// Particle effects that follow characters' bodies: smoke over a corpse, a cloud of blood where an underwater
// character is hit, and the drips of the wet player. Each effect is a particle system of the map's table whose
// position a tracker on one ragdoll body gives every frame. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "world/regions/particle_starts.h"

class CharacterController;
class KLPositionTracker;

struct EffectHandle {
    int32_t id;
    int32_t index;  // 1..1024; 0 none
};

// The particle systems, trackers and bodies the effects use; start-up fills it, tests fill their own.
struct CharacterEffectServices {
    EffectHandle (*start)(const char* name, const ParticleStartRecord& record, float scale);
    int (*valid)(EffectHandle h);   // the table entry still carries the handle's id
    int (*ended)(EffectHandle h);
    uint32_t (*flags)(EffectHandle h);
    void (*setFlags)(EffectHandle h, uint32_t flags);  // a new tracked flag bumps the attached object's use count
    int (*restartPending)(EffectHandle h);
    void (*restart)(EffectHandle h);
    int32_t (*liveParticles)(EffectHandle h);
    float (*rate)(EffectHandle h);
    void (*setRate)(EffectHandle h, float rate);
    void (*setPosition)(EffectHandle h, const Vec4& position);
    void (*setEmission)(EffectHandle h, const Vec3& direction, float speed);  // frame, parameters 800 and 0.4
    void (*release)(EffectHandle h);
    // A tracker on the ragdoll body of the character's bone at a world point (null without a body).
    KLPositionTracker* (*track)(CharacterController* c, int32_t bone, const Vec4& point);
    void (*dropTracker)(KLPositionTracker* t);
    // The character whose animation the model instance shows (null when none owns it).
    CharacterController* (*ownerOfModel)(int32_t modelHandle);
};
extern CharacterEffectServices g_CharacterEffectServices;
// The engine's own: the map's particle-system table and the ragdoll bodies' trackers.
void InstallCharacterEffectServices();

constexpr int kCorpseSmokeMax = 12;
constexpr int kUnderwaterBloodMax = 8;
constexpr int kWetSlots = 11;
constexpr uint32_t kEffectTrackedFlag = 0x400u;
constexpr uint32_t kEffectWetFlag = 0x400000u;

struct WetnessBand {
    float amount;
    float level;  // a fraction of body height
};
struct WetnessRecord {
    int32_t count;  // at most 5
    WetnessBand bands[5];
};

struct EffectEntry {
    EffectHandle handle;
    KLPositionTracker* tracker;
    CharacterController* owner;  // whose ragdoll the tracker follows
    int32_t bone;
};

struct CharacterEffects {
    EffectEntry smoke[kCorpseSmokeMax];
    int32_t smokeCount;
    EffectEntry blood[kUnderwaterBloodMax];
    int32_t bloodCount;
    EffectEntry wet[kWetSlots];
    int32_t bodyModel, headModel;  // the player's
    const WetnessRecord* wetness;  // null: never wet
    int32_t mapPresent;
};
CharacterEffects& GetCharacterEffects();
// The effects set-up of a level: the lists cleared, the player's models and wetness record kept.
void ResetCharacterEffects(int32_t bodyModel, int32_t headModel, const WetnessRecord* wetness, int mapPresent);

int StartCorpseSmoke(CharacterController* c, int32_t bone, const Vec4& position);
// A pooled character's body handed on: the smoke and blood that followed its ragdoll follow the same bones of `to`
// from where they stand now (null: they let go and stay there), so a character lent again never carries them.
// The count of effects that went along.
int MoveCharacterEffectTrackers(CharacterController* from, CharacterController* to);
int StartUnderwaterBlood(float strength, int32_t modelHandle, int32_t bone, const Vec4& position);
int StartPlayerWetEffect(int slot);
void UpdateCharacterEffects();
// The count of an underwater hit's blood, and a wet slot's emission rate at a speed.
int32_t UnderwaterBloodCount(float strength);
float WetSlotWetness(const WetnessRecord* record, int slot);
float WetEmissionRate(float speed, float wetness);
