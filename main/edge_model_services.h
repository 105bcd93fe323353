#pragma once
// Fills the map's seam for the models of edge assets (doors, windows) with the model-instance
// table's services.
void InstallEdgeModelServices();
