#pragma once
// Wires the physics subsystem into the running game: the game-update phases (the wait for the step
// and the player's water samples early, the transform upkeep, the step request at the end of a
// frame in play), the game-flow steps (start of play, the play reset), the map's region unload
// service, the GameRayCast hook and the console command.

// 1 when every hook was installed.
int InstallPhysicsHooks();
// The game's shut-down first waits for the step the last frame requested: it reads the map, its
// doors and their models, which the other shut-down steps release. Shut-down steps run in reverse
// order of registration, so this goes in after every other subsystem's; 1 when registered.
int InstallPhysicsShutdownWait();
void UninstallPhysicsShutdownWait();

#include <cstdint>

// The body of a model the map released leaves collision and goes (deferred until no map lock is
// held: after a region's unload and at the wait for the step).
void QueueBodySuspension(uint32_t handle);
void FlushBodySuspensions();
