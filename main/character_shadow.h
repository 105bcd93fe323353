#pragma once
// The game's directional shadow: one orthographic light camera made at start-up that follows the demo figure
// (content 2004) from above, its one caster re-listed every frame after the updates.

// 1 on success.
int InstallCharacterShadow();
