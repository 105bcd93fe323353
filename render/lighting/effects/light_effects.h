#pragma once
// The light effects in the running game: glow volumes of the region light set's beam lights, projector lights
// and their beams, the sun flare, light shafts and electric arcs, made at game start and drawn by the render
// list's steps.
void InstallLightEffects();
// The game-start steps: the shaders and meshes, then the textures the effects read.
void InitLightEffects();
void LoadLightEffectTextures();
