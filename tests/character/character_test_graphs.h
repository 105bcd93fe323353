#pragma once
// The authored behaviour graphs of the build's behaviour data, loaded and linked as the game's
// set-up does: the root graph file and every graph it references (beside it, by the graph
// file-name rule), linked against the graph set's event and variable lists, bound to a controller
// whose state machines and state table are then built.
#include <map>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"

class CharacterController;

constexpr char kPlayerGraphFile[] = "havokbehaviour/marra_m/behaviors/qenta_main_WN.hkx";
constexpr char kSoldierGraphFile[] = "havokbehaviour/Terrorist_SG/behaviors/terrorist_WN.hkx";
constexpr char kPlayerRagdollFile[] = "havokbehaviour/marra_m/characters/marra06_ragdoll_WN.hkx";

struct AuthoredGraph {
    std::vector<BhvRef<BhvResource>> resources;
    std::map<std::string, BhvGraph*> byFile;  // lower-case file name
    BhvGraph* root = nullptr;
};

// The path of a file of the build's behaviour data.
std::string BehaviourDataPath(const char* relative);
// Loads a file of the build's behaviour data; null with the reason in error.
BhvRef<BhvResource> LoadBehaviourDataFile(const std::string& path, std::string& error);
// The player's authored ragdoll, built: null with the reason in error. file keeps it alive.
class BhvRagdollInstance;
BhvRagdollInstance* LoadPlayerRagdoll(BhvRef<BhvResource>& file, std::string& error);
// The first bone of the ragdoll's skeleton with a body and the first without one (-1 for none).
void FirstMappedAndUnmappedBones(const BhvRagdollInstance& ragdoll, int32_t& mapped, int32_t& unmapped);
// false with the reason in error.
bool LoadAuthoredGraph(const char* relative, AuthoredGraph& out, std::string& error);
// Fills the set's lists, links every graph, binds the root and builds the set's state table.
void BindAuthoredGraph(CharacterController& controller, int32_t graphSet, AuthoredGraph& graph);
