#pragma once
// Ties the renderer's per-frame model animation to the model-instance table: record handles and flag writes that
// keep the table's own flag word.
void InstallModelAnimationLink();
