#pragma once
// The retreat's way probe through the team mesh, handed to the controllers' retreat executor.

// Fills the cover hooks' retreat probe.
void InstallRetreatProbe();
