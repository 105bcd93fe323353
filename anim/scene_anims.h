#pragma once
// The animation side of scene files: a skeleton record becomes an animation set (an animation state over a copy
// of the image, owned by nobody yet), its animation records join that state's core model, and the first skinned
// model naming the set takes the state; a later one gets its own state over the same core model.

// Fills the skeleton, animation and binding services of the scene loader (idempotent).
void InstallSceneAnimHooks();
