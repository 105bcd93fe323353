#pragma once
// Spent cartridges: small dynamic boxes thrown from a weapon that tumble to the floor. At most eight lie about; a
// new one takes the place of the oldest. Main thread.
#include <cstdint>

#include "app/core/maths.h"

// A cartridge at a game point with a velocity in game units a second; 0 without a physics world.
int SpawnCartridgeDebris(const Vec3& position, const Vec3& velocity);
int32_t CartridgeDebrisCount();
// Every cartridge leaves the world (the end of play).
void ClearCartridgeDebris();
