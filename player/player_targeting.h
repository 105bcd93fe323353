#pragma once
// What the player's aim looks for near its line: people by hit zone, damageable objects and free physics objects,
// read through one table of populations (the game's actors and bodies by default; tests and benches put their own
// in), the aim target record the marker colours are chosen from, and the boss's two hint markers. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "game/game_ray_cast.h"

// Kinds of an aim target: a content object, a person, a physics object (the boss hint markers use 9).
inline constexpr int32_t kAimTargetContent = 1;
inline constexpr int32_t kAimTargetPerson = 2;
inline constexpr int32_t kAimTargetPhysics = 5;
inline constexpr int32_t kAimTargetHint = 9;
// Asset flags of a content object that is a target only when aimed at its centre or axis (the trip-mine carriers'
// flag), and of one whose marker never turns to the target colour.
inline constexpr uint32_t kAssetAimable = 0x20000u;
inline constexpr uint32_t kAssetAimNeutral = 0x2000000u;

struct AimTargetRecord {
    int32_t kind;
    int32_t id;     // person: its NPC record; content: its index; physics: its body record
    Vec3 point;     // the aim point
    int32_t zone;   // a person's hit zone (body part), -1 none
    Vec3 from;      // where the aim line starts (its line runs from here through the point)
};
// The target record of a ray's hit.
AimTargetRecord AimTargetOfHit(const GameRayHit& hit);

inline constexpr int32_t kMaxAimZones = 32;
struct PlayerAimPopulations {
    // People: rows 0..count-1; a row with a living actor of type 1 gives its id (the NPC record) and the points of
    // the zones that pass the actor's zone test (game units); 0 for a row without one.
    int32_t (*personCount)();
    int32_t (*personZones)(int32_t row, int32_t* id, Vec3* zones, int32_t maxZones);
    // Damageable objects that count (a physics body, and the damageable kind 1, 3 or 4 or content flag 0x4000):
    // their content index and position; 0 for an entry that does not count.
    int32_t (*damageableCount)();
    int (*damageable)(int32_t i, int32_t* contentIndex, Vec3* position);
    // Free physics objects that are not busy: up to max of their bodies' ids and positions (game units).
    int32_t (*physicsCount)();
    int32_t (*physicsBodies)(int32_t i, int32_t* ids, Vec3* positions, int32_t max);
    // Whether a ray's hit is that physics object's body.
    int (*hitsPhysicsBody)(const GameRayHit& hit, int32_t id);
};
extern PlayerAimPopulations g_PlayerAimPopulations;
// The game's own populations: the actor table, the damageable hooks of the map and the body records.
PlayerAimPopulations GamePlayerAimPopulations();

// The game's aim-assist setting (0 full, 1 no lock on a person's aim bone, 2 none) until the options carry it.
extern int32_t g_PlayerAimAssist;
// The marker animation switch of the HUD (on; off: the marker animation is never started).
extern int32_t g_PlayerMarkerAnimationSwitch;

// The boss's markers: its two hint points (slots 0 and 1) and its stunned head's target (slot 2), drawn among the
// HUD's device markers while shown.
struct BossHintMarker {
    int32_t shown;
    AimTargetRecord target;
};
inline constexpr int32_t kBossMarkerSlots = 3;
extern BossHintMarker g_BossHintMarkers[kBossMarkerSlots];
// Slots 0 to 2 only (kind 9 at the position).
void SetBossHintMarker(int32_t slot, const Vec3& position, int32_t shown);
// Every slot hidden and cleared (a level's end).
void ClearBossHintMarkers();

// Locks taken since start (counted when a lock starts), and the first-lock reports forgotten (a new play).
extern int32_t g_PlayerAimLocks;
void ForgetReportedAimLocks();

// A ray of the aim (filter 11) that passes through the player's own character: a hit on one of its bodies is cast
// on from just beyond it, the hit's fraction and distance kept of the whole ray. 1 on a hit.
int PlayerAimRayCast(const Vec3& start, const Vec3& direction, float length, GameRayHit* out);
