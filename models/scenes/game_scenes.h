#pragma once
// The game's scenes: the front end's HUD scene loads at game initialisation and is released at shut-down.
constexpr const char* kHudScene = "scenes\\hud.ngf";
int InstallSceneHooks();
// Scene particle systems to the renderer's scene emitters (part of InstallSceneHooks).
void InstallSceneParticleServices();
