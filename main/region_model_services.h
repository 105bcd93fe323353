#pragma once
// Fills the map's seam for the model layer with the model-instance table's services.
void InstallRegionModelServices();
