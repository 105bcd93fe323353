#pragma once
// What the physics parts (door and window bodies, breaking parts, trip mines) use of the models,
// gameplay, sound and particles, in their least form until those services exist.
void InstallPhysicsPartServices();
