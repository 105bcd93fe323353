#pragma once
// Fills the editor's decal placement seam with the game's decal layer (its input, its pick along the view
// ray and its live-area test) and the renderer's view as the placement's camera.
void InstallEditorDecalServices();
