#pragma once
// A character of an authored graph, bound to a controller and active (with no world), that a
// test steps by events and updates; after each the controller's state is that of the first active
// machine whose state has a global number.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "tests/character/character_test_graphs.h"

class AuthoredCharacter {
public:
    AuthoredCharacter() = default;
    ~AuthoredCharacter();
    AuthoredCharacter(const AuthoredCharacter&) = delete;
    AuthoredCharacter& operator=(const AuthoredCharacter&) = delete;

    // Loads graphFile (relative to the behaviour data) for graphSet; false with the reason in error.
    bool Load(int32_t graphSet, const char* graphFile, std::string& error);

    void Activate();
    // Activates again with the named machine started in its named state (the machines above it
    // start as authored); false when there is no such machine or state.
    bool ActivateIn(const char* machine, const char* state);
    void Send(int32_t eventId);
    void Send(const char* eventName) { Send(EventId(eventName)); }
    void Update(float dt);
    // The event id of a name in the set's list; -1 when it has none.
    int32_t EventId(const char* eventName) const { return controller.FindEventId(eventName); }

    CharacterController controller;
    AuthoredGraph graph;
    BhvGraph* root = nullptr;

private:
    BhvContext m_context;
    bool m_active = false;
};

// The player's authored graph loaded for graph set 0 (not active); null with the reason in error.
std::unique_ptr<AuthoredCharacter> LoadAuthoredPlayer(std::string& error);

// Gives back the proxy and every prepared proxy shape of a test's controller (the controller keeps its shapes).
void ReleaseProxyAndShapes(CharacterController& c);

// A character setup whose animation skeleton is a chain of the named bones (each the child of the
// one before) at the identity reference pose.
BhvRef<BhvCharacterSetup> ChainSkeletonSetup(const std::vector<const char*>& boneNames);

// A graph holding only the named float variables, linked against the player's variable list so
// that they answer to their ids.
BhvRef<BhvGraph> PlayerVariableGraph(const std::vector<const char*>& names);

// The ragdoll controls a driver runs when it drives once toward the ragdoll's reference pose.
enum class RagdollControls { kNone, kPowered, kRigidBody };
// A step of 0 drives nothing (the driver is left with no control).
void DriveRagdollAtReferencePose(BhvRagdollDriver& driver, BhvRagdollInstance& ragdoll, RagdollControls controls,
                                 float dt);
