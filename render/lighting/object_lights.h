#pragma once
// Light reach tests and per-object light lists: for one forward-lit object, which of the light set's 256 lights
// reach it (a reach test per light kind, giving an influence byte) and which up to eight of them it takes, within
// its light budget and a cost budget of 248. A list is gathered again only when the light counter moved, and then
// only the lights stamped since its last gather are tested again, unless the object itself moved. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "render/light_record.h"
#include "render/object_light_list.h"

constexpr int32_t kObjectLightCostBudget = 248;

// The cost of a kind index (kind, plus 7 with the projected-texture flag).
int32_t LightKindCost(int32_t kindIndex);
int32_t LightKindIndex(const LightRecord& light);

// The influence byte of a light on an object: a box (max and min, world-aligned; null for a sphere), the centre
// and radius, and the box frame with its inverse (null: the object is the sphere).
int32_t TestLightReach(const LightRecord& light, const Vec3* boxMax, const Vec3* boxMin, const Vec3& centre,
                       float radius, const Matrix4* boxFrame, const Matrix4* inverseBoxFrame);

// Updates the list against the light set. centre.w is the radius; force retests every light; skip leaves out the
// lights with flag bit 8.
void GatherAffectingLights(ObjectLightList& list, const Vec3* boxMax, const Vec3* boxMin, const Vec4& centre,
                           int force, int32_t budget, uint32_t groupMask, const Matrix4* boxFrame,
                           const Matrix4* inverseBoxFrame, int skip);
// The same over a copy of the light set's records (kLightSetRecords of them) holding every change up to the stamp
// counter: a task beside the frame gathers from a copy the frame took before it started, as the frame goes on
// changing the set.
void GatherAffectingLightsFrom(const LightRecord* records, uint32_t counter, ObjectLightList& list,
                               const Vec3* boxMax, const Vec3* boxMin, const Vec4& centre, int force, int32_t budget,
                               uint32_t groupMask, const Matrix4* boxFrame, const Matrix4* inverseBoxFrame, int skip);

// A model instance's list: nothing while the list's stamp is the light counter's.
void UpdateObjectLightList(ObjectLightList& list, int32_t handle);
// The model submission's light gather: the instance's list, then its chosen lights, the light set's ambient and
// the shadowed omni count into the light block its shading reads.
void GatherModelInstanceLights(int32_t handle);

// Every model instance: moved stamp past the counter, influences cleared, list updated.
void ResetAllObjectLightLists();
// Light indices that reach the instance (the list) without being chosen; written to buffer when given.
int32_t CountUnlistedLights(int32_t handle, uint8_t* buffer);
int32_t CountUnlistedLights(const ObjectLightList& list, uint8_t* buffer);
// The chosen, reaching and overflow counts and the kind counts to 0 (influences and stamp kept).
void ClearObjectLightList(ObjectLightList& list);
