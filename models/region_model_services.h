#pragma once
// Fills the map's seam for the model layer with the model-instance table's services: liveness, bounds and
// spheres, parts (environment texture, environment map, texture frame range), an asset's model and file checks.
void InstallRegionModelServices();
