#pragma once
// The game's scenes: the front end's HUD scene loads at game initialisation and is released at shut-down.
#include <cstddef>
#include <cstdint>

constexpr const char* kHudScene = "scenes\\hud.ngf";

int InstallSceneHooks();
// A scene occluder to the renderer's occluder table, placed with the loader's current transform: the load scale
// (times 100 while the centimetre switch is on) and the load offset. Its id, 0 when refused.
int32_t RegisterSceneOccluder(const uint8_t* record, size_t size);
// Scene particle systems to the renderer's scene emitters (part of InstallSceneHooks).
void InstallSceneParticleServices();
