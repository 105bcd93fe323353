#pragma once
// Fills the editor's decal placement seam with the game's decal layer: its input, its pick along the view
// ray and its live-area test.
void InstallEditorDecalServices();
