#pragma once
// The player character's directional shadow: one light camera made at start-up that follows her from above, her
// models (and what she holds) re-listed as its casters every frame after the updates.

// 1 on success.
int InstallCharacterShadow();
