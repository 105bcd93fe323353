#pragma once
// The region build in the running game: the model-instance services of region render data, the
// live map's mesher behind the region build and the streaming step, region model creation once per
// game update after the streaming step, and the wanted regions following the view the frame draws.

// Registers the hooks and steps; 1 on success. Called after InstallPackfileStreaming.
int InstallRegionRenderServices();
