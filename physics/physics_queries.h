#pragma once
// Ray casts in game and physics units, tracked bone positions, look-ups from a rigid body to what
// it stands for, and the per-frame transform upkeep.
#include <cstdint>

#include "app/core/maths.h"
#include "game/game_ray_cast.h"

class PhysRigidBody;
class PhysWorld;

// The world and filter info a cast uses.
struct PhysicsCaster {
    PhysWorld* world;
    uint32_t filterInfo;
};

// One ray from -> to (physics units) as a reader of the world lock; on a hit sets *hit and writes
// the fraction and normal, else *hit is 0 and the outputs are left alone.
void CastRayClosest(const Vec3& from, const PhysicsCaster& caster, int* hit, const Vec3& to, float* fraction,
                    Vec4* normal);
// A ray from origin to target in game units through the world; the hit fraction, 1 when nothing
// is hit (also without a world).
float CastRayGame(const Vec3& target, const Vec3& origin, uint32_t filterInfo);
// The GameRayCast of the game flow, over this world.
// The character whose ragdoll holds the body: the player's, else one of the physics step's rows; null when none.
// A body's character key is only a mark (the impact sounds' listener sets it to 1), never the character.
void* FindCharacterOfBody(const PhysRigidBody* body);
int PhysicsGameRayCast(const Vec3& start, const Vec3& direction, float length, uint32_t filterInfo,
                       const void* ignoreBody, int countAsReader, GameRayHit* out);

// World position (game units, w 0) of the ragdoll body of the character's first (second) tracked
// bone; the zero vector for a null character or no such bone.
Vec4 GetPrimaryBonePosition(void* character);
Vec4 GetSecondaryBonePosition(void* character);

void* GetDoorObjectOfRigidBody(const PhysRigidBody* body);
uint32_t GetDoorAssetOfRigidBody(const PhysRigidBody* body);
uint32_t GetModelHandleOfHit(const void* hitRecord);  // a hit record whose first word is the body
int HasBodyProperty147(const PhysRigidBody* body);
int IsCharacterActorAbove(void* character, float value);
int IsCharacterStateWordEqual(void* controller);

// The game update's phase "HavokTransforms".
void UpdatePhysicsTransforms();
// How often the upkeep took the memory statistic (every 51st counted frame) and the last one.
int32_t GetPhysicsStatisticRefreshes();
int32_t GetStoredPhysicsStatistic();
void ResetPhysicsTransformCounters();
// Once per frame in "Update2": the player's ragdoll bodies (at most 20) for the water.
void SamplePlayerBonesForWater();
int GetPlayerBoneSampleCount();
Vec3 GetPlayerBoneSamplePosition(int i);
