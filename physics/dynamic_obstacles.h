#pragma once
// The moving bodies as dynamic obstacles: after each world step the physics side writes one box volume
// (game/dynamic_objects.h) for every dynamic content body, under the dynamic-object lock. A box is active
// while its body is awake and moving; a body at rest stays in the list inactive (the navigation mesh's
// rebuild already has its content item where it lies). The path following and the mesh build only try
// the lock.
#include <cstdint>

class PhysRigidBody;

// The kind of a moving content body's box (kinds 0 and 5 are no obstacles).
constexpr int32_t kBoxVolumeKindMovingBody = 1;
// Linear speed (metres per second) from which an awake body counts as moving.
constexpr float kMovingBodySpeed = 0.1f;

// Rewrites this side's boxes in the list from the dynamic content bodies (other writers' entries are
// kept); the number of active boxes. Called inside the step, after the world's step.
int PublishDynamicObstacles();
// Takes this side's boxes out of the list (the world's reset, the end of play).
void ClearDynamicObstacles();
// This side's boxes in the list now, and how many of them are active.
int DynamicObstacleCount(int* active = nullptr);
// The most boxes one step listed and the most of them active at once, since the last reset (the AI's level
// set-up resets them; its shut-down line says them).
void GetDynamicObstaclePeaks(int* listed, int* active);
void ResetDynamicObstaclePeaks();
