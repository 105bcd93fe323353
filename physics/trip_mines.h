#pragma once
// Trip mines: a content item whose asset carries the trip-mine flag runs up to eight laser beams
// outward, in one horizontal plane, to the nearest obstacle. Each beam is a thin fixed phantom box
// (layer 11); a suitable body that enters a beam five seconds or more after it was built makes the
// carrier take damage equal to its whole health, so that it goes off.
//
// The beams are kept in the carrier's body record (its run-time state holds the eight beam bodies)
// and go with it. Going off never removes a body inside the world step: what the damage does to the
// carrier's record (retirement) takes effect in the next sub-step.
#include <cstdint>

#include "app/core/maths.h"

class PhysRigidBody;
struct PhysicsBodyRecord;
struct ZWAsset;
struct ZWContent;

constexpr uint32_t kAssetTripMineFlag = 0x20000;
constexpr int kTripMineMaxBeams = 8;
constexpr float kTripMineArmingSeconds = 5.0f;
constexpr float kTripMineBeamReach = 10000.0f;  // game units
constexpr uint32_t kTripMineRayFilter = 16;     // the ray casts' filter info (layer 16)

// Start point (game units) and horizontal unit direction of beam k (1..8) of a carrier at position
// p with forward f and up u (both horizontal) and asset sizes w (along f), d (along u), h (height).
void TripMineBeamLayout(int beam, const Vec3& p, const Vec3& f, const Vec3& u, float w, float d, float h,
                        Vec3* start, Vec3* direction);

// Clears the record's beam slots and builds beam 1 and, while the asset's beam count allows, beams
// 2 to 8, each to the nearest obstacle its ray meets within 10000 units. Called after a kind-0
// body was made for a content item that is not part of a breakable set and whose asset has the
// trip-mine flag; takes the writer side of the world lock around its adds.
void BuildTripMineBeams(const ZWAsset* asset, int content, PhysicsBodyRecord* record);
// One beam from start to end (physics units, z not mirrored: the game's z x 0.01), thickness in
// metres (may be negative), lying along the box's second axis (1) or first (0) of the rotation;
// null when the model handle is 0. The body is in the world.
PhysRigidBody* CreateTripMineBeam(const Vec4& rotation, uint32_t modelHandle, const Vec3& position, int content,
                                  float thickness, int alongSecondAxis, const Vec3& start, const Vec3& end);
// Removes and frees the beams kept in the record and clears the slots (the carrier's release).
void ReleaseTripMineBeams(PhysicsBodyRecord* record);

// Beam k (1..8) of a record: its body (null when not built) and its length in game units (0).
PhysRigidBody* GetTripMineBeam(const PhysicsBodyRecord* record, int beam);
float GetTripMineBeamLength(const PhysicsBodyRecord* record, int beam);
// Times the mines went off since start (tests and the console).
int32_t GetTripMineDetonations();

// Fills the content bodies' creation and release seams with the beams.
void InstallTripMineHooks();
