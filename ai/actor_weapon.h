#pragma once
// An armed actor's weapon: the cartridge and magazine item types of its weapon and ammunition kinds, the weapon's
// reference points, and what a shot shows at the muzzle: a light from the light table for the flash's eighth of a
// second and the weapon's particle systems along the aim. Main thread.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
class ZWMap;

// Item types of the cartridges and magazines, by name; -1 none.
int32_t FindItemTypeIndex(const char* name);
const char* GetItemTypeName(int32_t index);
// The item type of the cartridge a weapon kind throws with an ammunition kind; -1 for kinds without one.
int32_t GetCartridgeItem(int32_t weaponKind, int32_t ammoKind);

// The weapon's points from a base point p along two directions a and b: p + b x f + a x u + (b cross a) x s by
// weapon kind; p for kinds without values.
Vec3 GetWeaponFrontPoint(const Vec3& p, const Vec3& a, const Vec3& b, int32_t weaponKind);
Vec3 GetWeaponBackPoint(const Vec3& p, const Vec3& a, const Vec3& b, int32_t weaponKind);
Vec3 GetWeaponSidePoint(const Vec3& p, const Vec3& a, const Vec3& b, int32_t weaponKind);

// A short burst of the named particle system at a point with its axis along a direction: marked as a short effect
// and, when it already ran, played again from its start. False when it did not start.
bool StartShotParticles(ZWMap& map, const char* name, const Vec3& at, const Vec3& direction, float spread,
                        int32_t count);

// Records of the light table the muzzle lights may take: from the record below the region lights down to 1.
constexpr int32_t kMuzzleLightFirstRecord = 159;

// Once a frame of the AI update: every live actor's flash time and light; a light whose actor left the table goes
// out. At the level's end every muzzle light goes out.
void UpdateActorWeapons(float seconds);
void ReleaseAllMuzzleLights();

// What the shots showed since start-up: particle systems started at muzzles and muzzle lights lit.
struct MuzzleEffectCounts {
    int32_t particleSystems, lights;
    int32_t glowFrames;  // frames a sonic glow held its light
};
const MuzzleEffectCounts& GetMuzzleEffectCounts();
