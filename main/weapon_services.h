#pragma once
// The bullets', blasts' and cartridges' services: what a bullet does to bodies, content and water, where a sticky
// device goes, and the explosions and debris the player's devices and pistol call.
int InstallWeaponServices();
