#pragma once
// Spent cartridges: small dynamic boxes thrown from a weapon that tumble to the floor. At most eight lie about; a
// new one takes the place of the oldest. Main thread.
#include <cstdint>

#include "app/core/maths.h"

class PhysRigidBody;

// A cartridge at a game point with a velocity in game units a second; 0 without a physics world.
int SpawnCartridgeDebris(const Vec3& position, const Vec3& velocity);
// An emptied pistol magazine, in the same ring of eight; 0 without a physics world.
int SpawnMagazineDebris(const Vec3& position, const Vec3& velocity);
int32_t CartridgeDebrisCount();
// Every cartridge leaves the world (the end of play).
void ClearCartridgeDebris();

// A small dynamic box of debris quality (restitution 0.3), taken out of the world when it leaves the world's extent:
// half extents in metres, mass in kg, at a game point with a velocity in game units a second, added to the world
// under its writer side. The caller owns the reference; null without a physics world or for a point that is not
// finite.
PhysRigidBody* AddDebrisBox(const Vec3& halfExtents, float mass, const Vec3& position, const Vec3& velocity);
// Takes a debris box out of its world and releases it (the caller holds the world's writer side).
void RemoveDebrisBox(PhysRigidBody*& body);
