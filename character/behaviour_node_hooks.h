#pragma once
// What the character controller calls of the game's behaviour utilities, which lie above it: the
// closest-hit ray cast of its casters and the operations of its ragdoll set-up. The composition root
// fills the record at start-up; while an entry is empty the controller does that work in its own
// simpler form (so the controller's tests run without the behaviour nodes).
//
// Threads: the main thread, in a character's set-up or behaviour step (readers of the physics world).
#include <cstdint>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_ragdoll.h"

class BhvCharacter;
class CharacterController;
class PhysWorld;
struct BodyPartMap;

struct CharacterBehaviourHooks {
    // A closest-hit ray from -> to (physics units) with the filter info: 1 with the fraction
    // (pulled back by a convex translate's radius over the ray length, at least 0) and the normal
    // written; 0 for a miss, both left alone.
    int (*castRay)(PhysWorld* world, uint32_t filterInfo, const Vec4& from, const Vec4& to, float& fraction,
                   Vec4& normal);
    // The character's own ragdoll made from the instance of a loaded ragdoll file (bodies of its
    // own), handed to the character's driver when it has one; null when it cannot be built.
    BhvRef<BhvRagdollInstance> (*attachRagdoll)(const BhvRagdollInstance* data, BhvCharacter& character);
    // Both body-part maps of a character of the kind (its graph set) from its ragdoll and
    // animation skeletons; also sets the character data's model axes.
    void (*buildBodyPartMaps)(BhvCharacter& character, BodyPartMap& ragdoll, BodyPartMap& animation, int32_t kind);
    // Every mapped body's filter info becomes (group << 16) | bits.
    void (*setRagdollFilterInfo)(BhvRagdollInstance* ragdoll, uint16_t group, uint32_t bits);
    // The bodies of the listed bones (every bone without a list) get the property (key, the
    // character's address) unless they carry the key already.
    void (*tagRagdollBodies)(BhvCharacter& character, uint32_t key, const int16_t* bones, int32_t count);
    // Joints of the limited-hinge and ragdoll kinds: friction torque 0, and motors of their own.
    void (*clearRagdollJointFriction)(BhvRagdollInstance* ragdoll);
    void (*cloneRagdollMotors)(BhvRagdollInstance* ragdoll);
    // After a character's graph is set up (its own or a clone of the set's template): the game's
    // nodes of the graph's files are bound to the controller.
    void (*graphSetUp)(CharacterController& controller);
    // After each behaviour step of a character: its ragdoll's hit reactions and keyframe blend, stepped by dt.
    void (*postStep)(CharacterController& controller, float dt);
    // The player's traversal set-up, between the cover and the custom-target injections of its
    // graph set-up (the climbing subsystem's).
    void (*traversalSetUp)(CharacterController& controller);
    // The player's recoil set-up, last of its graph set-up (the recoil modifier's).
    void (*recoilSetUp)(CharacterController& controller);
    // The player's ladder set-up, after the cover set-up of its graph set-up (the climbing
    // subsystem's).
    void (*ladderSetUp)(CharacterController& controller);
    // The player's teeter set-up, after the custom-target injections of its graph set-up (the
    // climbing subsystem's).
    void (*teeterSetUp)(CharacterController& controller);
    // The player's water-manipulation set-up, first of its graph injections (the climbing
    // subsystem's).
    void (*waterManipulationSetUp)(CharacterController& controller);
};
extern CharacterBehaviourHooks g_CharacterBehaviourHooks;
