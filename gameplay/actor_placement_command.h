#pragma once
// "qenta.placeactor ID X Y Z [SECONDS [FACING]]": the living actor of that running id is set down at the point (game
// units, its feet) once play has run SECONDS (at once without), turned FACING degrees from +x towards +y when given,
// its body with it: for seeing what reaches a
// character where it stands (a blast, a fire, a hazard). Placements still waiting are dropped when play is left
// (the main menu, shut-down).
// Main thread.

// The command and its play-update pass.
void InstallActorPlacementCommand();
// Placements waiting (tests).
int PendingActorPlacements();
