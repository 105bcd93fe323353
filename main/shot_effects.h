#pragma once
// What a person sees of a shot: at the muzzle the shooter's flash, light and particles (the actor's own, see
// ai/actor_weapon.h), and where the bullet strikes a surface a puff off it along its normal. The bullets' hooks,
// filled at start-up.
#include <cstdint>

// What the shots showed since start-up: flash systems started, muzzle lights lit and strikes shown.
struct ShotEffectCounts {
    int32_t flashEffects = 0, muzzleLights = 0, impactEffects = 0, impactSounds = 0;
    int32_t gunshotCues = 0, gunshotsUnheard = 0, passingShots = 0;
    // Strikes on a wooden surface, and the bullet holes left on the struck surfaces or missing for want of the act's
    // "Bullet_Hole" decal material.
    int32_t woodStrikes = 0, decals = 0, decalsMissing = 0;
};
const ShotEffectCounts& GetShotEffectCounts();

// 1 on success.
int InstallShotEffects();
