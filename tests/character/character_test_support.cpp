#include "tests/character/character_test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "tools/qentara-behave/behave_names.h"

namespace fs = std::filesystem;

std::string DemoDataPath(const std::string& relative) { return std::string(QENTARA_DEMO_DIR) + "/" + relative; }

BhvRef<BhvResource> LoadDemoBehaviourFile(const std::string& relative, std::string& error) {
    BhvRegisterBuiltInClasses();
    const std::string path = DemoDataPath(relative);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": missing";
        return nullptr;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    BhvRef<BhvResource> r =
        BhvLoader::Get().LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path.c_str());
    if (!r) error = path + ": not a readable behaviour file";
    return r;
}

namespace {

// The graph of a file and, recursively, of every behaviour it references (beside it, by the graph
// file-name rule); one graph per file name.
BhvGraph* LoadGraph(const fs::path& folder, const std::string& fileName, std::map<std::string, BhvGraph*>& byFile,
                    std::vector<BhvRef<BhvResource>>& resources, std::string& error) {
    if (auto it = byFile.find(fileName); it != byFile.end()) return it->second;
    BhvRef<BhvResource> r = LoadDemoBehaviourFile((folder / fileName).string(), error);
    BhvGraph* graph = r ? r->FindObject<BhvGraph>() : nullptr;
    if (!graph) {
        if (r) error = (folder / fileName).string() + ": holds no behaviour graph";
        return nullptr;
    }
    resources.push_back(r);
    byFile[fileName] = graph;
    std::vector<BhvReferenceGenerator*> refs;
    if (graph->RootGenerator()) BhvGraph::CollectNodesOfClass(graph->RootGenerator(), refs);
    for (BhvReferenceGenerator* ref : refs) {
        if (ref->Behavior()) continue;
        BhvGraph* g = LoadGraph(folder, BehaveHkxFileName(ref->behaviorName), byFile, resources, error);
        if (!g) return nullptr;
        ref->SetBehavior(g);
    }
    return graph;
}

}  // namespace

AuthoredCharacter::~AuthoredCharacter() {
    if (m_active && root) root->Deactivate(m_context);
    controller.behaviourCharacter.SetBehavior(nullptr);
}

bool AuthoredCharacter::Load(int32_t graphSet, const char* graphFile, std::string& error) {
    const fs::path path(graphFile);
    std::map<std::string, BhvGraph*> byFile;
    root = LoadGraph(path.parent_path(), path.filename().string(), byFile, m_resources, error);
    if (!root) return false;
    FillBehaviourNameLists(graphSet);
    for (auto& [file, graph] : byFile)
        graph->Link(BehaviourEventNameList(graphSet), BehaviourVariableNameList(graphSet), nullptr);
    controller.graphSet = graphSet;
    controller.behaviourCharacter.SetBehavior(root);
    controller.behaviourGraph = root;
    controller.CollectStateMachines(root);
    controller.BuildStateTable();
    m_context = controller.behaviourCharacter.MakeContext(nullptr);
    return true;
}

void AuthoredCharacter::Activate() {
    root->Activate(m_context);
    m_active = true;
    controller.UpdateCurrentState();
}

void AuthoredCharacter::Send(int32_t eventId) {
    root->HandleEvent(m_context, BhvEvent{eventId, nullptr});
    controller.UpdateCurrentState();
}

void AuthoredCharacter::Send(const char* eventName) { Send(EventId(eventName)); }

void AuthoredCharacter::Update(float dt) {
    root->Update(m_context, dt);
    controller.UpdateCurrentState();
}
