#pragma once
// Attachments (kinds 7, 8, 11, 12 and 13): a map object B (content item, light, particle-system
// instance or source/sink record) keeps the placement relative to content item A that it had when
// the link was built; when A disappears the link ends and, by kind, B is switched off. Kind-12
// links also pull characters' bodies towards A. Device watches follow the content items the player
// fixed a device to.
#include <cstdint>

#include "app/core/maths.h"

class PhysRigidBody;

// A placement: position and two axes (game units).
struct ObjectPlacement {
    Vec3 position, forward, up;
};
// The placement of record `index` of a uid table: the stored one of a content item when `stored`
// is set; 0 for a table without placements.
int GetObjectPlacement(int index, int32_t table, int stored, ObjectPlacement* out);

// 1 when the entry was appended.
int BuildAttachment(int recordIndex, int32_t tableA, uint32_t uidA, int32_t tableB, uint32_t uidB);
void AddDeviceWatch(int deviceIndex, uint32_t contentUid);
// B follows the body from where both are now: 1 when the entry was appended (0 for a body out of any world or a B
// that does not resolve). Ended, with the body's reference, by DetachFromBody, the body leaving its world, B going
// and the clear at the end of play.
int AttachToBody(int32_t id, PhysRigidBody* body, int32_t tableB, uint32_t uidB);
int DetachFromBody(int32_t tableB, uint32_t uidB);  // the count of entries ended
bool IsAttachedToBody(int32_t tableB, uint32_t uidB);
// Pulls a character's body towards the kind-12 links' content items; out stays zero.
void ApplyContentForces(Vec4* out, void* characterObject, int characterId, int bone, PhysRigidBody* body);
// The bone slot positions of the characters (game units) for kind-12 forces: the nearest bone, or a
// fixed slot 1..19; -1 when none. Filled by the character controller.
struct ContentForceHooks {
    int (*boneCount)(void* characterObject);
    int (*bonePosition)(void* characterObject, int bone, Vec3* out);
    int (*fixedSlotBone)(void* characterObject, int slot);
};
extern ContentForceHooks g_ContentForceHooks;
