#pragma once
// Breaking door and window parts: a door leaf pushed hard enough flies off as a free dynamic body
// that keeps the leaf's model; a window pane shatters into glass debris with a sound.
//
// Nothing here removes a body at once: the part's record is retired (out of collision at once) and
// destroyed in the next sub-step, and impacts found inside the step are queued by model handle, not
// by body, and applied by the breakable-window update after the step.
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;
class PhysRigidBody;
struct PhysicsBodyRecord;
struct ZWEdgeDesc;

constexpr uint32_t kGameChangeWindowBroke = 0x400000;

// Breaks the part of a kind-1 record out of its door with an impulse in physics units. Nothing when
// the record has no body, is retiring already or its door cannot be found.
void SpawnContentPartBody(PhysicsBodyRecord* partRecord, const Vec3& impulse);

// The four corners (game units) of a window pane from its model's box and placement: corners 1
// and 2 at one end, 3 and 4 at the other, 1 and 4 at one height and 2 and 3 at the other; the pane
// lies along x or y by its door's direction. 0 without the set-up flag or a model.
int GetDoorPaneCorners(ZWMap& map, const ZWEdgeDesc& door, int pane, Vec3 corners[4]);

// The content push: takes the impulse's length from the part's hit points and breaks the part when
// it had hit points and none are left.
void PushContentParts(PhysicsBodyRecord* record, const Vec3& impulse);
// A push on a whole door (a blast, a sequence's "Destroy"): every part still in place that has a body
// breaks off with the impulse (game axes, physics units); the parts of a door of two or more are fanned
// about the vertical by -7.5, 7.5, -10, 10, -12.5 and 12.5 degrees in turn.
void PushDoorParts(ZWMap& map, ZWEdgeDesc& door, const Vec3& impulse);
// Damage to a whole door: every part in place with a body loses the amount from its hit points.
void DamageDoorParts(ZWMap& map, ZWEdgeDesc& door, float amount);
// The window listener of a pane body: impacts on it are queued as pushes (the impulse the solver
// applied to the pair along the contact normal in the step of the first touch, or the momentum of
// the approach when the touch was found ahead of the contact).
void AttachWindowListener(PhysRigidBody* pane);
// Once per frame after the step: the queued window pushes, each to the pane record that holds
// the model now (none when it went meanwhile).
void UpdateBreakableWindows();
int PendingWindowHits();
void ClearWindowHits();
