#pragma once
// A character of the demo's authored behaviour data (as the build wrote it under
// QENTARA_DEMO_DIR), loaded, linked and indexed the way the character set-up does: the graph
// file and every behaviour it references, linked against the graph set's event and variable
// lists, bound to a controller whose state machines and state table are built from it.
#include <cstdint>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "platform/behaviour/bhv_loader.h"

// The player's and the soldier's root graphs under the demo folder.
inline constexpr const char* kPlayerGraphFile = "havokbehaviour/marra_m/behaviors/qenta_main_WN.hkx";
inline constexpr const char* kSoldierGraphFile = "havokbehaviour/Terrorist_SG/behaviors/terrorist_WN.hkx";
inline constexpr const char* kPlayerRagdollFile = "havokbehaviour/marra_m/characters/Marra06_Ragdoll.hkx";

// The full path of a file of the demo folder.
std::string DemoDataPath(const std::string& relative);
// A behaviour file of the demo folder; null with the reason in error.
BhvRef<BhvResource> LoadDemoBehaviourFile(const std::string& relative, std::string& error);

class AuthoredCharacter {
public:
    AuthoredCharacter() = default;
    ~AuthoredCharacter();
    AuthoredCharacter(const AuthoredCharacter&) = delete;
    AuthoredCharacter& operator=(const AuthoredCharacter&) = delete;

    // Loads graphFile (relative to the demo folder) for graphSet; false with the reason in error.
    bool Load(int32_t graphSet, const char* graphFile, std::string& error);

    // The graph active for this character, with no world.
    void Activate();
    // An event by its id, then the controller's state from the machines.
    void Send(int32_t eventId);
    void Send(const char* eventName);
    void Update(float dt);
    // The event id of a name in the set's list; -1 when it has none.
    int32_t EventId(const char* eventName) const { return controller.FindEventId(eventName); }

    CharacterController controller;
    BhvGraph* root = nullptr;

private:
    std::vector<BhvRef<BhvResource>> m_resources;
    BhvContext m_context;
    bool m_active = false;
};
