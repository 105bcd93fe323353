#pragma once
// Fills the mesher's seam with the model-instance table: reserved instances, empty models that the mesher's
// jobs fill part by part on the task workers, and geometry read-back for the collision of placed models.
void InstallMesherModelServices();
