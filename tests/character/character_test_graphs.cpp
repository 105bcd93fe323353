#include "tests/character/character_test_graphs.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "character/character_controller.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "tools/qentara-behave/behave_names.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The file of that name in the folder, its case ignored; empty when absent.
std::string FindCaseBlind(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    if (fs::is_regular_file(folder / name, ec)) return (folder / name).string();
    const std::string want = Lower(name);
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (Lower(e.path().filename().string()) == want) return e.path().string();
    return {};
}

BhvGraph* LoadGraph(const fs::path& folder, const std::string& fileName, AuthoredGraph& out, std::string& error,
                    int depth) {
    const std::string key = Lower(fileName);
    if (auto it = out.byFile.find(key); it != out.byFile.end()) return it->second;
    const std::string path = FindCaseBlind(folder, fileName);
    if (path.empty()) {
        error = (folder / fileName).string() + ": missing";
        return nullptr;
    }
    BhvRef<BhvResource> r = LoadBehaviourDataFile(path, error);
    BhvGraph* graph = r ? r->FindObject<BhvGraph>() : nullptr;
    if (!graph) {
        if (error.empty()) error = path + ": holds no behaviour graph";
        return nullptr;
    }
    out.resources.push_back(r);
    out.byFile[key] = graph;
    if (depth > 32 || !graph->RootGenerator()) return graph;
    std::vector<BhvReferenceGenerator*> refs;
    BhvGraph::CollectNodesOfClass(graph->RootGenerator(), refs);
    for (BhvReferenceGenerator* ref : refs)
        if (!ref->Behavior())
            if (BhvGraph* g = LoadGraph(folder, BehaveHkxFileName(ref->behaviorName), out, error, depth + 1))
                ref->SetBehavior(g);
    return graph;
}

}  // namespace

std::string BehaviourDataPath(const char* relative) { return (fs::path(QENTARA_DEMO_DIR) / relative).string(); }

BhvRef<BhvResource> LoadBehaviourDataFile(const std::string& path, std::string& error) {
    BhvRegisterBuiltInClasses();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return nullptr;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    BhvRef<BhvResource> r =
        BhvLoader::Get().LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path.c_str());
    if (!r) error = path + ": not a readable behaviour file";
    return r;
}

bool LoadAuthoredGraph(const char* relative, AuthoredGraph& out, std::string& error) {
    const fs::path path = BehaviourDataPath(relative);
    out.root = LoadGraph(path.parent_path(), path.filename().string(), out, error, 0);
    return out.root != nullptr && error.empty();
}

void BindAuthoredGraph(CharacterController& controller, int32_t graphSet, AuthoredGraph& graph) {
    FillBehaviourNameLists(graphSet);
    for (auto& [file, g] : graph.byFile)
        g->Link(BehaviourEventNameList(graphSet), BehaviourVariableNameList(graphSet), nullptr);
    controller.graphSet = graphSet;
    controller.behaviourCharacter.SetBehavior(graph.root);
    controller.behaviourGraph = graph.root;
    controller.CollectStateMachines(graph.root);
    controller.BuildStateTable();
}

BhvRagdollInstance* LoadPlayerRagdoll(BhvRef<BhvResource>& file, std::string& error) {
    const std::string path = BehaviourDataPath(kPlayerRagdollFile);
    file = LoadBehaviourDataFile(path, error);
    BhvRagdollInstance* ragdoll = file ? file->FindObject<BhvRagdollInstance>() : nullptr;
    if (!ragdoll) {
        if (error.empty()) error = path + ": holds no ragdoll";
        return nullptr;
    }
    if (ragdoll->Build() != 1) {
        error = path + ": the ragdoll does not build";
        return nullptr;
    }
    return ragdoll;
}

void FirstMappedAndUnmappedBones(const BhvRagdollInstance& ragdoll, int32_t& mapped, int32_t& unmapped) {
    mapped = unmapped = -1;
    for (int32_t b = 0; b < ragdoll.BoneCount(); ++b) {
        if (ragdoll.BodyIndexOfBone(b) >= 0 && mapped < 0) mapped = b;
        if (ragdoll.BodyIndexOfBone(b) < 0 && unmapped < 0) unmapped = b;
    }
}
