// `check DIR [--data DATADIR]`: holds a built behaviour data folder to the name lists and
// event-to-state tables of DATADIR (default data/behaviour): every listed name present where it
// belongs, every animation-state event raised by a clip, no node under a name the set-ups make in
// code, the game's nodes indexing only what the character's skeletons and tables hold, every clip's
// file in its pool, ragdoll files with a ragdoll instance, every pair reaching its state when the
// graph is stepped, every (machine, state) pair the climbing set-ups name, and the player's facial
// graph, clips and skeleton.
// `check-ids GRAPH IDS [--data DATADIR]`: holds one built graph to the list of ids the AI drives of
// its character: every state it waits for in a machine, every request it makes an event of the graph
// that a transition takes and that its pairs lead where they say, every variable it writes a
// variable of the graph.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hkAbi/node_classes.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tools/qentara-behave/behave_anim.h"
#include "tools/qentara-behave/behave_commands.h"
#include "tools/qentara-behave/behave_names.h"
#include "tools/tool_args.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kGlobalStateCount = 528;
constexpr int32_t kGameEventCount = 614;
constexpr int32_t kAnimStateEventFirst = 614;
constexpr int32_t kAnimStateEventCount = 110;
constexpr int32_t kGameVariableCount = 196;
constexpr size_t kMaxBehaviourFileBytes = 64u << 20;
constexpr size_t kMaxTableBytes = 4u << 20;

// One character kind of the demo data: where its files stand and which tables it answers to.
struct CharacterFiles {
    const char* label;        // the prefix of its name lists and pair table in the data folder
    const char* graph;        // the root graph file
    const char* pool;         // the folder of its clip files
    const char* ragdoll;      // its ragdoll file
    const char* skeleton;     // the file of its animation skeleton (null: none to hold nodes to)
};

const CharacterFiles kCharacters[] = {
    {"player", "havokbehaviour/marra_m/behaviors/qenta_main_WN.hkx", "havokbehaviour/animationpool/marra_dovra",
     "havokbehaviour/marra_m/characters/marra06_ragdoll_WN.hkx", "havokbehaviour/marra_m/characters/marra06_skeleton_WN.hkx"},
    {"soldier", "havokbehaviour/Terrorist_SG/behaviors/terrorist_WN.hkx",
     "havokbehaviour/animationpool/cindr_eng_shotgun", "havokbehaviour/Terrorist_SG/characters/terrorist_ragdoll_v02_WN.hkx",
     "havokbehaviour/Terrorist_SG/characters/terrorist_ragdoll_v02_WN.hkx"},
    {"dead", "havokbehaviour/Terrorist_SG/behaviors/terrorist_dead_WN.hkx",
     "havokbehaviour/animationpool/cindr_eng_shotgun", "havokbehaviour/Terrorist_SG/characters/terrorist_ragdoll_v02_WN.hkx",
     "havokbehaviour/Terrorist_SG/characters/terrorist_ragdoll_v02_WN.hkx"},
};

// Nodes the character set-ups make in code and find by name: a file node of the same name would
// be found first.
const char* const kCodeNodeNames[] = {
    "FootIKModifier", "LookAtModifier", "HandIkModifier", "RigidBodyRagdollControlsModifier",
    "PoweredRagdollControlsModifier", "KeyFrameBonesModifier", "PoseMatchingGenerator", "RootModifierSequence",
    "RootModifierGenerator", "cTriggerCoverModifierList", "cContinualModifierList", "cCoverToCoverModifierList",
    "cExternalCornerCoverModifierList", "cTransitionModifierList", "pcContinualCoverModifier",
    "pcContinualCoverSensingModifier", "pcCoverToCoverModifier", "pcCoverToCoverSensingModifier",
    "pcEnterCoverModifier", "pcExternalCornerCoverModifier", "pcExternalCornerCoverSensingModifier",
    "pcInitialCoverSensingModifier", "pcTriggerCoverModifier",
};

// Names that may stand at two ids of a list: the state table maps both numbers of a state name to
// one graph state, and the event and variable maps keep the later id.
const char* const kSharedStateNames[] = {
    "Sneak_Turn_Right_180", "Sneak_Turn_Left_180", "Ladder_Lean_Right_Transition", "Ladder_Lean_Left_Transition",
    "Cover_Left_Reload", "Cover_Right_Reload",
};
const char* const kSharedEventNames[] = {"Land", "Fall", "Fail"};
const char* const kSharedVariableNames[] = {"Underwater_Idle", "TwistH"};

bool InList(const char* const* list, size_t count, const std::string& name) {
    for (size_t i = 0; i < count; ++i)
        if (name == list[i]) return true;
    return false;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The path of rel under root with every component matched without regard to case; empty when absent.
std::string FindCaseBlind(const fs::path& root, const std::string& rel) {
    fs::path at = root;
    std::error_code ec;
    size_t begin = 0;
    while (begin <= rel.size()) {
        size_t end = rel.find_first_of("/\\", begin);
        if (end == std::string::npos) end = rel.size();
        const std::string part = rel.substr(begin, end - begin);
        begin = end + 1;
        if (part.empty()) continue;
        if (fs::exists(at / part, ec)) {
            at /= part;
            continue;
        }
        const std::string want = Lower(part);
        fs::path found;
        if (fs::is_directory(at, ec))
            for (const fs::directory_entry& e : fs::directory_iterator(at, ec))
                if (Lower(e.path().filename().string()) == want && (found.empty() || e.path() < found)) found = e.path();
        if (found.empty()) return {};
        at = found;
    }
    return fs::is_regular_file(at, ec) ? at.string() : std::string();
}

BhvRef<BhvResource> LoadBehaviourFile(const std::string& path, std::string& error) {
    std::string bytes;
    if (!BehaveReadTextFile(path, kMaxBehaviourFileBytes, bytes, error)) return nullptr;
    BhvRef<BhvResource> r =
        BhvLoader::Get().LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path.c_str());
    if (!r) error = path + ": not a readable behaviour file";
    return r;
}

class Checker {
public:
    Checker(fs::path dir, fs::path data) : m_dir(std::move(dir)), m_data(std::move(data)) {}

    int Run() {
        for (const CharacterFiles& c : kCharacters) CheckCharacter(c);
        CheckFacial();
        std::printf("%d errors, %d warnings\n", m_errors, m_warnings);
        return m_errors ? 1 : 0;
    }

private:
    struct Names {
        std::vector<BehaveName> states, events, variables, animEvents;
        std::vector<std::string> stateById;  // kGlobalStateCount entries
    };
    struct Place {
        std::string machine, state;
        int line = 0;
    };
    struct Later {
        std::string kind, machine, name;
    };
    // One character's graphs, loaded and linked as the set-up does.
    struct Loaded {
        std::vector<BhvRef<BhvResource>> resources;
        std::map<std::string, BhvGraph*> byFile;
        BhvGraph* root = nullptr;
        BhvNameList events, variables;
        std::vector<BhvStateMachine*> machines;
        std::vector<int32_t> row;  // the state table: machine << 24 | state id, or kNoState
        std::map<const BhvStateMachine*, std::pair<BhvStateMachine*, int32_t>> parent;
    };
    static constexpr int32_t kNoState = int32_t(0xff000000u);

    void Error(const std::string& label, const std::string& what) {
        std::fprintf(stderr, "check: %s: %s\n", label.c_str(), what.c_str());
        ++m_errors;
    }
    void Warning(const std::string& label, const std::string& what) {
        std::fprintf(stderr, "warning: %s: %s\n", label.c_str(), what.c_str());
        ++m_warnings;
    }

    bool ReadList(const std::string& label, const std::string& file, BehaveNameKind kind, bool optional,
                  std::vector<BehaveName>& out) {
        const fs::path p = m_data / "names" / file;
        std::error_code ec;
        if (optional && !fs::exists(p, ec)) return true;
        std::string error;
        if (BehaveReadNameList(p.string(), kind, out, error)) return true;
        Error(label, error);
        return false;
    }

    // A name at two ids of one list, unless the lists share it on purpose.
    void CheckDoubles(const std::string& label, const char* what, const std::vector<BehaveName>& list,
                      const char* const* allowed, size_t allowedCount, bool cutsceneAllowed) {
        std::map<std::string, std::vector<int32_t>> ids;
        for (const BehaveName& n : list) ids[n.name].push_back(n.id);
        for (const auto& [name, at] : ids) {
            if (at.size() < 2 || InList(allowed, allowedCount, name) || (cutsceneAllowed && name[0] == '_')) continue;
            std::string s = std::string(what) + " \"" + name + "\" stands at ids";
            for (int32_t id : at) s += " " + std::to_string(id);
            Error(label, s);
        }
    }

    bool ReadNames(const std::string& label, Names& n) {
        bool ok = ReadList(label, label + "_states.txt", BehaveNameKind::kPlain, false, n.states);
        ok = ReadList(label, label + "_events.txt", BehaveNameKind::kPlain, false, n.events) && ok;
        ok = ReadList(label, label + "_variables.txt", BehaveNameKind::kVariable, false, n.variables) && ok;
        ok = ReadList(label, label + "_anim_events.txt", BehaveNameKind::kPlain, true, n.animEvents) && ok;
        if (!ok) return false;
        n.stateById.assign(kGlobalStateCount, std::string());
        for (const BehaveName& s : n.states) {
            if (s.id >= kGlobalStateCount) {
                Error(label, "state \"" + s.name + "\" at id " + std::to_string(s.id) + " is past the last state");
                continue;
            }
            n.stateById[size_t(s.id)] = s.name;
        }
        for (const BehaveName& e : n.events)
            if (e.id >= kGameEventCount) Error(label, "event \"" + e.name + "\" at id " + std::to_string(e.id) + " is past the game's events");
        for (const BehaveName& e : n.animEvents)
            if (e.id < kAnimStateEventFirst || e.id >= kAnimStateEventFirst + kAnimStateEventCount)
                Error(label, "animation-state event \"" + e.name + "\" at id " + std::to_string(e.id) + " is outside 614..723");
        for (const BehaveName& v : n.variables)
            if (v.id >= kGameVariableCount) Error(label, "variable \"" + v.name + "\" at id " + std::to_string(v.id) + " is past the game's variables");
        CheckDoubles(label, "state", n.states, kSharedStateNames, std::size(kSharedStateNames), false);
        CheckDoubles(label, "event", n.events, kSharedEventNames, std::size(kSharedEventNames), true);
        CheckDoubles(label, "variable", n.variables, kSharedVariableNames, std::size(kSharedVariableNames), false);
        return true;
    }

    // MACHINE STATE lines of LABEL_places.txt: a state that must stand in that machine (or of
    // another list of the same form).
    bool ReadPlaces(const std::string& label, std::vector<Place>& out, const char* suffix = "_places.txt") {
        const fs::path p = m_data / "names" / (label + suffix);
        std::error_code ec;
        if (!fs::exists(p, ec)) return true;
        std::string text, error;
        const bool ok = BehaveReadTextFile(p.string(), kMaxTableBytes, text, error) &&
                        BehaveForEachLine(text, p.string(), error, [&](int line, const std::string& s) {
                            const size_t gap = s.find_first_of(" \t");
                            const size_t name = gap == std::string::npos ? gap : s.find_first_not_of(" \t", gap);
                            if (name == std::string::npos) {
                                error = p.string() + ":" + std::to_string(line) + ": expected MACHINE STATE";
                                return false;
                            }
                            out.push_back(Place{s.substr(0, gap), s.substr(name), line});
                            return true;
                        });
        if (!ok) Error(label, error);
        return ok;
    }

    // KIND NAME lines (state MACHINE NAME, clip NAME, file NAME of the pool in exact case, event
    // NAME, variable NAME): names later behaviour needs; a missing one is a warning.
    void ReadLater(const std::string& label, std::vector<Later>& out) {
        const fs::path p = m_data / "names" / (label + "_later.txt");
        std::error_code ec;
        if (!fs::exists(p, ec)) return;
        std::string text, error;
        const bool ok = BehaveReadTextFile(p.string(), kMaxTableBytes, text, error) &&
                        BehaveForEachLine(text, p.string(), error, [&](int line, const std::string& s) {
                            const size_t gap = s.find_first_of(" \t");
                            const std::string kind = s.substr(0, gap);
                            const std::string rest = gap == std::string::npos ? std::string() : s.substr(s.find_first_not_of(" \t", gap));
                            const size_t gap2 = rest.find_first_of(" \t");
                            const bool one = !rest.empty() && gap2 == std::string::npos;
                            if (kind == "state" && !rest.empty() && gap2 != std::string::npos) {
                                out.push_back(Later{kind, rest.substr(0, gap2), rest.substr(rest.find_first_not_of(" \t", gap2))});
                            } else if ((kind == "clip" || kind == "file" || kind == "event" || kind == "variable") && one) {
                                out.push_back(Later{kind, {}, rest});
                            } else {
                                error = p.string() + ":" + std::to_string(line) +
                                        ": expected state MACHINE NAME, clip NAME, file NAME, event NAME or variable NAME";
                                return false;
                            }
                            return true;
                        });
        if (!ok) Error(label, error);
    }

    // Loads a graph file and, recursively, every behaviour it references (beside it, by the graph
    // file-name rule); one graph per file name.
    BhvGraph* LoadGraph(const std::string& label, const fs::path& folder, const std::string& fileName, Loaded& l,
                        int depth) {
        const std::string key = Lower(fileName);
        if (auto it = l.byFile.find(key); it != l.byFile.end()) return it->second;
        const std::string path = FindCaseBlind(folder, fileName);
        if (path.empty()) {
            Error(label, (folder / fileName).string() + ": missing");
            return nullptr;
        }
        std::string error;
        BhvRef<BhvResource> r = LoadBehaviourFile(path, error);
        if (!r) {
            Error(label, error);
            return nullptr;
        }
        BhvGraph* graph = r->FindObject<BhvGraph>();
        l.resources.push_back(r);
        if (!graph) {
            Error(label, path + ": holds no behaviour graph");
            return nullptr;
        }
        l.byFile[key] = graph;
        if (depth > 32) {
            Error(label, path + ": references nest deeper than 32 files");
            return graph;
        }
        std::vector<BhvReferenceGenerator*> refs;
        if (graph->RootGenerator()) BhvGraph::CollectNodesOfClass(graph->RootGenerator(), refs);
        for (BhvReferenceGenerator* ref : refs) {
            if (ref->Behavior()) continue;
            if (BhvGraph* g = LoadGraph(label, folder, BehaveHkxFileName(ref->behaviorName), l, depth + 1))
                ref->SetBehavior(g);
        }
        return graph;
    }

    static void FillList(BhvNameList& list, const std::vector<BehaveName>& names, int32_t from, int32_t count) {
        size_t i = 0;
        for (int32_t id = from; id < from + count; ++id) {
            while (i < names.size() && names[i].id < id) ++i;
            list.Append(i < names.size() && names[i].id == id ? names[i].name : std::string());
        }
    }

    void Link(const Names& n, Loaded& l) {
        FillList(l.events, n.events, 0, kGameEventCount);
        FillList(l.events, n.animEvents, kAnimStateEventFirst, kAnimStateEventCount);
        FillList(l.variables, n.variables, 0, kGameVariableCount);
        for (auto& [file, graph] : l.byFile) graph->Link(&l.events, &l.variables, nullptr);
    }

    // The machines in node-search order, the state table by name, and each machine's parent state.
    void Index(const Names& n, Loaded& l) {
        BhvGraph::CollectNodesOfClass(l.root->RootGenerator(), l.machines);
        l.row.assign(kGlobalStateCount, kNoState);
        for (int32_t i = 0; i < kGlobalStateCount; ++i) {
            const std::string& name = n.stateById[size_t(i)];
            if (name.empty()) continue;
            for (size_t j = 0; j < l.machines.size() && l.row[size_t(i)] == kNoState && j < 256; ++j)
                for (const BhvStateMachine::StateInfo& s : l.machines[j]->states)
                    if (s.name == name) {
                        l.row[size_t(i)] = int32_t(uint32_t(j) << 24 | (uint32_t(s.stateId) & 0xffffffu));
                        break;
                    }
        }
        // Search order puts every ancestor before its descendants, so the last machine that
        // reaches a machine through one of its states is its parent.
        for (BhvStateMachine* m : l.machines)
            for (const BhvStateMachine::StateInfo& s : m->states) {
                if (!s.generator) continue;
                std::vector<BhvNode*> below;
                BhvGraph::CollectNodes(s.generator.Get(), below);
                for (BhvNode* node : below)
                    if (BhvStateMachine* d = dynamic_cast<BhvStateMachine*>(node); d && d != m)
                        l.parent[d] = {m, s.stateId};
            }
    }

    int32_t FindGlobalState(const Loaded& l, size_t machine, int32_t stateId) const {
        const int32_t key = int32_t(uint32_t(machine & 0xff) << 24 | (uint32_t(stateId) & 0xffffffu));
        for (int32_t i = 0; i < kGlobalStateCount; ++i)
            if (l.row[size_t(i)] == key) return i;
        return -1;
    }

    static std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

    void CheckStates(const std::string& label, const Names& n, const Loaded& l, const std::vector<Place>& places) {
        std::map<std::string, std::vector<const BhvStateMachine*>> where;
        for (const BhvStateMachine* m : l.machines)
            for (const BhvStateMachine::StateInfo& s : m->states) {
                auto& list = where[s.name];
                if (std::find(list.begin(), list.end(), m) == list.end()) list.push_back(m);
            }
        std::map<std::string, std::string> placed;
        for (const Place& p : places) placed.emplace(p.state, p.machine);
        const std::string rootMachine = l.machines.empty() ? std::string() : l.machines[0]->name;
        std::set<std::string> seen;
        for (const BehaveName& s : n.states) {
            if (!seen.insert(s.name).second) continue;
            auto it = where.find(s.name);
            if (it == where.end()) {
                Error(label, "state " + Quoted(s.name) + " (" + std::to_string(s.id) + ") is in no machine");
                continue;
            }
            if (it->second.size() > 1) {
                std::string m;
                for (const BhvStateMachine* x : it->second) m += " " + Quoted(x->name);
                Error(label, "state " + Quoted(s.name) + " stands in machines" + m);
                continue;
            }
            const auto p = placed.find(s.name);
            const std::string& want = p != placed.end() ? p->second : rootMachine;
            if (it->second[0]->name != want)
                Error(label, "state " + Quoted(s.name) + " stands in " + Quoted(it->second[0]->name) + ", not in " +
                                 Quoted(want));
        }
        for (const Place& p : places) {
            if (seen.count(p.state)) continue;
            auto it = where.find(p.state);
            const bool found = it != where.end() && std::any_of(it->second.begin(), it->second.end(),
                                                                [&](const BhvStateMachine* m) { return m->name == p.machine; });
            if (!found) Error(label, "machine " + Quoted(p.machine) + " has no state " + Quoted(p.state));
        }
    }

    void CheckSymbols(const std::string& label, const Names& n, const Loaded& l) {
        std::set<std::string> events;
        std::map<std::string, int32_t> variables;
        for (const auto& [file, graph] : l.byFile) {
            BhvGraphData& d = graph->Data();
            events.insert(d.eventNames.begin(), d.eventNames.end());
            for (size_t i = 0; i < d.variableNames.size(); ++i)
                variables.emplace(d.variableNames[i], i < d.variableInfos.size() ? d.variableInfos[i].type : -1);
        }
        for (const std::vector<BehaveName>* list : {&n.events, &n.animEvents})
            for (const BehaveName& e : *list)
                if (!events.count(e.name)) Error(label, "event " + Quoted(e.name) + " (" + std::to_string(e.id) + ") is in no graph");
        for (const BehaveName& v : n.variables) {
            auto it = variables.find(v.name);
            if (it == variables.end()) {
                Error(label, "variable " + Quoted(v.name) + " (" + std::to_string(v.id) + ") is in no graph");
                continue;
            }
            const int32_t want = v.type == "int"     ? kBhvVariableInt32
                                 : v.type == "bool"  ? kBhvVariableBool
                                 : v.type == "pointer" ? kBhvVariablePointer
                                                       : kBhvVariableFloat;
            if (it->second != want) Error(label, "variable " + Quoted(v.name) + " is not of type " + v.type);
        }
    }

    // Calls each(graph, node) for every node of every loaded graph that the graph holds itself, not
    // through a graph it references: a node's event ids are those of the graph that holds it.
    static void ForEachOwnNode(const Loaded& l, const std::function<void(BhvGraph&, const BhvNode*)>& each) {
        for (const auto& [file, graph] : l.byFile) {
            if (!graph->RootGenerator()) continue;
            std::vector<BhvNode*> nodes;
            BhvGraph::CollectNodes(graph->RootGenerator(), nodes);
            std::set<const BhvNode*> referenced;
            for (BhvNode* node : nodes)
                if (auto* ref = dynamic_cast<BhvReferenceGenerator*>(node);
                    ref && ref->Behavior() && ref->Behavior()->RootGenerator()) {
                    std::vector<BhvNode*> below;
                    BhvGraph::CollectNodes(ref->Behavior()->RootGenerator(), below);
                    referenced.insert(below.begin(), below.end());
                }
            for (BhvNode* node : nodes)
                if (!referenced.count(node)) each(*graph, node);
        }
    }

    // Every animation-state event of the character's list is raised by a trigger of some clip. A
    // trigger holds the event id of the graph its clip belongs to, so each graph reads only its own
    // clips (not those of the graphs it references).
    void CheckAnimEventsRaised(const std::string& label, const Names& n, const Loaded& l) {
        std::set<std::string> raised;
        ForEachOwnNode(l, [&](BhvGraph& graph, const BhvNode* node) {
            const std::vector<std::string>& names = graph.Data().eventNames;
            if (const BhvClipGenerator* clip = dynamic_cast<const BhvClipGenerator*>(node))
                for (const BhvClipTrigger& t : clip->triggers)
                    if (t.eventId >= 0 && size_t(t.eventId) < names.size()) raised.insert(names[size_t(t.eventId)]);
        });
        for (const BehaveName& e : n.animEvents)
            if (!raised.count(e.name))
                Error(label, "animation-state event " + Quoted(e.name) + " (" + std::to_string(e.id) + ") is raised by no clip");
    }

    void CheckNodes(const std::string& label, const Loaded& l, const CharacterFiles& c) {
        std::vector<BhvNode*> nodes;
        BhvGraph::CollectNodes(l.root->RootGenerator(), nodes);
        std::set<std::string> clips;
        for (BhvNode* node : nodes) {
            if (InList(kCodeNodeNames, std::size(kCodeNodeNames), node->name))
                Error(label, "node " + Quoted(node->name) + " has the name of a node the set-up makes");
            if (const BhvClipGenerator* clip = dynamic_cast<const BhvClipGenerator*>(node))
                if (!clip->animationName.empty()) clips.insert(clip->animationName);
        }
        const fs::path pool = m_dir / c.pool;
        for (const std::string& clip : clips)
            if (FindCaseBlind(pool, BehaveHkxFileName(clip)).empty())
                Error(label, "clip " + Quoted(clip) + " has no file " + BehaveHkxFileName(clip) + " in " + pool.string());
        CheckGameNodeIndices(label, l, c);
    }

    // The game's nodes index the character's skeletons and tables with numbers of the file: each
    // within what the character has, as the nodes hold them at their first activation.
    void CheckGameNodeIndices(const std::string& label, const Loaded& l, const CharacterFiles& c) {
        if (!c.skeleton || !c.ragdoll) return;
        const std::string skeletonPath = FindCaseBlind(m_dir, c.skeleton);
        const std::string ragdollPath = FindCaseBlind(m_dir, c.ragdoll);
        if (skeletonPath.empty() || ragdollPath.empty()) return;  // nothing to hold the nodes to
        std::string error;
        BhvRef<BhvResource> skeletonFile, ragdollFile = LoadBehaviourFile(ragdollPath, error);
        BhvRef<BhvSkeleton> skeleton = LoadSkeletonFile(skeletonPath.c_str(), skeletonFile, error);
        BhvRagdollInstance* ragdoll = ragdollFile ? ragdollFile->FindObject<BhvRagdollInstance>() : nullptr;
        if (!skeleton || !ragdoll) return;
        BhvCharacter character;
        character.setup = BhvMake<BhvCharacterSetup>();
        character.setup->animationSkeleton = skeleton;
        BhvRagdollDriver driver;
        driver.SetRagdoll(ragdoll);
        character.ragdollDriver = &driver;
        for (const std::string& fault : CheckGameNodes(l.root, character.MakeContext(nullptr)))
            Error(label, "node " + fault);
    }

    void CheckRagdoll(const std::string& label, const CharacterFiles& c) {
        const std::string path = FindCaseBlind(m_dir, c.ragdoll);
        if (path.empty()) {
            Error(label, (m_dir / c.ragdoll).string() + ": missing");
            return;
        }
        std::string error;
        BhvRef<BhvResource> r = LoadBehaviourFile(path, error);
        if (!r) Error(label, error);
        else if (!r->FindObject<BhvRagdollInstance>()) Error(label, path + ": holds no ragdoll instance");
    }

    // The global states the active machines stand for.
    std::vector<int32_t> Reached(const Loaded& l) const {
        std::vector<int32_t> out;
        for (size_t j = 0; j < l.machines.size() && j < 256; ++j)
            if (l.machines[j]->IsActive())
                if (int32_t g = FindGlobalState(l, j, l.machines[j]->CurrentStateId()); g >= 0) out.push_back(g);
        return out;
    }

    // Puts the graph in global state `from` (by the start states of the machines that lead to it),
    // sends the event, and returns what was reached; false when the state has no place.
    bool Step(Loaded& l, int32_t from, int32_t eventId, std::vector<int32_t>& reached) {
        std::vector<std::pair<BhvStateMachine*, int32_t>> saved;
        if (from >= 0) {
            const int32_t word = l.row[size_t(from)];
            if (word == kNoState) return false;
            BhvStateMachine* m = l.machines[size_t(uint32_t(word) >> 24)];
            int32_t state = word & 0xffffff;
            for (int guard = 0; m && guard < 256; ++guard) {
                saved.push_back({m, m->startStateId});
                m->startStateId = state;
                auto p = l.parent.find(m);
                if (p == l.parent.end()) break;
                m = p->second.first;
                state = p->second.second;
            }
        }
        BhvCharacter character;
        character.SetBehavior(l.root);
        const BhvContext context{&character, nullptr, l.root};
        l.root->Activate(context);
        l.root->HandleEvent(context, BhvEvent{eventId, nullptr});
        reached = Reached(l);
        l.root->Deactivate(context);
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) it->first->startStateId = it->second;
        return true;
    }

    // Every table of the character: LABEL.pairs and LABEL_*.pairs, in name order.
    std::vector<fs::path> PairTables(const std::string& label) const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::directory_iterator it(m_data, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name == label + ".pairs" ||
                (name.size() > label.size() + 7 && name.compare(0, label.size() + 1, label + "_") == 0 &&
                 name.compare(name.size() - 6, 6, ".pairs") == 0))
                out.push_back(it->path());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void CheckPairs(const std::string& label, const Names& n, Loaded& l) {
        for (const fs::path& p : PairTables(label)) CheckPairTable(label, n, l, p);
    }

    void CheckPairTable(const std::string& label, const Names& n, Loaded& l, const fs::path& p) {
        std::vector<BehavePair> pairs;
        std::string error;
        if (!BehaveReadPairs(p.string(), pairs, error)) {
            Error(label, error);
            return;
        }
        CheckPairList(label, n, l, p.string(), pairs);
    }

    void CheckPairList(const std::string& label, const Names& n, Loaded& l, const std::string& file,
                       const std::vector<BehavePair>& pairs) {
        auto name = [&](int32_t g) {
            return g >= 0 && g < kGlobalStateCount && !n.stateById[size_t(g)].empty() ? Quoted(n.stateById[size_t(g)])
                                                                                       : std::string("(unnamed)");
        };
        for (const BehavePair& pair : pairs) {
            const std::string at = file + ":" + std::to_string(pair.line) + ": ";
            if (pair.toState >= kGlobalStateCount || l.row[size_t(pair.toState)] == kNoState) {
                Error(label, at + "state " + std::to_string(pair.toState) + " " + name(pair.toState) + " has no place in the graph");
                continue;
            }
            std::vector<int32_t> froms = pair.fromStates;
            if (pair.fromAny) froms = {-1};
            for (int32_t from : froms) {
                std::vector<int32_t> reached;
                if (from >= kGlobalStateCount || !Step(l, from, pair.eventId, reached)) {
                    Error(label, at + "from-state " + std::to_string(from) + " " + name(from) + " has no place in the graph");
                    continue;
                }
                if (std::find(reached.begin(), reached.end(), pair.toState) != reached.end()) continue;
                std::string got;
                for (int32_t g : reached) got += " " + std::to_string(g);
                Error(label, at + "event " + std::to_string(pair.eventId) + " from " +
                                 (from < 0 ? std::string("the start") : std::to_string(from)) + " reaches" +
                                 (got.empty() ? std::string(" no state") : got) + ", not " +
                                 std::to_string(pair.toState) + " " + name(pair.toState));
            }
        }
    }

    // The (machine, state) pairs the character's climbing set-ups put their nodes into: each one the
    // graphs lack is named, as the game's set-up line names it. A state "PREFIX..." is met by any
    // state of the machine whose name begins with PREFIX (case counts).
    void CheckSetupPairs(const std::string& label, const Loaded& l, const std::vector<Place>& pairs) {
        std::map<std::string, std::vector<const BhvStateMachine*>> byName;
        for (const BhvStateMachine* m : l.machines) byName[m->name].push_back(m);
        for (const Place& p : pairs) {
            const bool group = p.state.size() > 3 && p.state.compare(p.state.size() - 3, 3, "...") == 0;
            const std::string want = group ? p.state.substr(0, p.state.size() - 3) : p.state;
            bool found = false;
            if (auto it = byName.find(p.machine); it != byName.end())
                for (const BhvStateMachine* m : it->second)
                    for (const BhvStateMachine::StateInfo& s : m->states)
                        found = found || (group ? s.name.compare(0, want.size(), want) == 0 : s.name == want);
            if (!found) Error(label, "climbing set-up: missing " + Quoted(p.machine) + " " + Quoted(p.state));
        }
    }

    void CheckLater(const std::string& label, const Loaded& l, const CharacterFiles& c, const std::vector<Later>& later) {
        std::error_code ec;
        const fs::path pool = m_dir / c.pool;
        std::set<std::pair<std::string, std::string>> states;
        for (const BhvStateMachine* m : l.machines)
            for (const BhvStateMachine::StateInfo& s : m->states) states.insert({m->name, s.name});
        std::set<std::string> clips, events, variables;
        std::vector<BhvNode*> nodes;
        BhvGraph::CollectNodes(l.root->RootGenerator(), nodes);
        for (BhvNode* node : nodes)
            if (const BhvClipGenerator* clip = dynamic_cast<const BhvClipGenerator*>(node)) clips.insert(clip->animationName);
        for (const auto& [file, graph] : l.byFile) {
            events.insert(graph->Data().eventNames.begin(), graph->Data().eventNames.end());
            variables.insert(graph->Data().variableNames.begin(), graph->Data().variableNames.end());
        }
        for (const Later& x : later) {
            const bool have = x.kind == "state"  ? states.count({x.machine, x.name}) > 0
                              : x.kind == "clip" ? clips.count(x.name) > 0
                              : x.kind == "file" ? fs::is_regular_file(pool / BehaveHkxFileName(x.name), ec)
                              : x.kind == "event" ? events.count(x.name) > 0
                                                  : variables.count(x.name) > 0;
            if (!have)
                Warning(label, x.kind + " " + (x.machine.empty() ? std::string() : Quoted(x.machine) + " ") + Quoted(x.name) +
                                   " is not in the data yet");
        }
    }

    // Loads a root graph of the data folder with its references; false when it has no root generator.
    bool LoadRoot(const std::string& label, const char* graph, Loaded& l) {
        const fs::path graphPath = m_dir / graph;
        l.root = LoadGraph(label, graphPath.parent_path(), graphPath.filename().string(), l, 0);
        if (l.root && !l.root->RootGenerator()) Error(label, graphPath.string() + ": the graph has no root generator");
        return l.root && l.root->RootGenerator();
    }

    void CheckCharacter(const CharacterFiles& c) {
        const std::string label = c.label;
        Names names;
        std::vector<Place> places, setupPairs;
        std::vector<Later> later;
        const bool tablesRead = ReadNames(label, names) && ReadPlaces(label, places) &&
                                ReadPlaces(label, setupPairs, "_setup_pairs.txt");
        ReadLater(label, later);
        CheckRagdoll(label, c);
        Loaded l;
        if (!LoadRoot(label, c.graph, l)) return;
        CheckNodes(label, l, c);
        if (!tablesRead) return;
        Link(names, l);
        Index(names, l);
        CheckStates(label, names, l, places);
        CheckSymbols(label, names, l);
        CheckAnimEventsRaised(label, names, l);
        CheckPairs(label, names, l);
        CheckSetupPairs(label, l, setupPairs);
        CheckLater(label, l, c, later);
    }

    // The player's facial files, when the data folder has facial name lists: the graph loads and
    // holds every facial event and variable, each event names a state ('_' ones in the "_Cutscene"
    // machine, the rest in the root machine), every clip has its file in the facial pool, and the
    // facial skeleton holds every bone of the bone list by its exact name.
    void CheckFacial() {
        std::error_code ec;
        if (!fs::exists(m_data / "names" / "facial_events.txt", ec)) return;
        const std::string label = "facial";
        const CharacterFiles files{"facial", "havokbehaviour/Marra_Facial/behaviors/marra_facial_WN.hkx",
                                   "havokbehaviour/animationpool/marra_dovra_facial", nullptr, nullptr};
        Names names;
        std::vector<BehaveName> bones;
        bool listsRead = ReadList(label, "facial_events.txt", BehaveNameKind::kPlain, false, names.events);
        listsRead = ReadList(label, "facial_variables.txt", BehaveNameKind::kVariable, false, names.variables) && listsRead;
        listsRead = ReadList(label, "facial_bones.txt", BehaveNameKind::kPlain, true, bones) && listsRead;

        const char* const skeletonFile = "havokbehaviour/Marra_Facial/characters/marra_skeleton_facial_WN.hkx";
        const std::string skeletonPath = FindCaseBlind(m_dir, skeletonFile);
        BhvRef<BhvResource> holder;
        std::string error;
        BhvRef<BhvSkeleton> skeleton;
        if (skeletonPath.empty()) Error(label, (m_dir / skeletonFile).string() + ": missing");
        else if (!(skeleton = LoadSkeletonFile(skeletonPath.c_str(), holder, error))) Error(label, error);
        if (skeleton)
            for (const BehaveName& b : bones)
                if (std::find(skeleton->boneNames.begin(), skeleton->boneNames.end(), b.name) == skeleton->boneNames.end())
                    Error(label, "bone " + Quoted(b.name) + " is not in the facial skeleton");

        Loaded l;
        if (!LoadRoot(label, files.graph, l)) return;
        CheckNodes(label, l, files);
        if (!listsRead) return;
        BhvGraph::CollectNodesOfClass(l.root->RootGenerator(), l.machines);
        std::vector<Place> places;
        for (const BehaveName& e : names.events)
            if (e.name[0] == '_') places.push_back(Place{"_Cutscene", e.name, e.line});
        names.states = names.events;
        CheckStates(label, names, l, places);
        CheckSymbols(label, names, l);
    }

public:
    // The ids the AI drives of one character (`check-ids`): the graph at graphPath with the graphs it
    // references, against the id list at idsPath and the character's name lists and pair tables.
    int RunIds(const std::string& graphPath, const std::string& idsPath) {
        std::string label;
        std::vector<AiId> ids;
        if (!ReadIds(idsPath, label, ids)) {
            std::printf("%d errors\n", m_errors);
            return 1;
        }
        Names names;
        Loaded l;
        const fs::path graph = graphPath;
        if (ReadNames(label, names)) {
            l.root = LoadGraph(label, graph.parent_path(), graph.filename().string(), l, 0);
            if (l.root && !l.root->RootGenerator()) Error(label, graphPath + ": the graph has no root generator");
        }
        if (l.root && l.root->RootGenerator()) {
            Link(names, l);
            Index(names, l);
            CheckIds(label, names, l, ids);
        }
        std::fflush(stderr);
        std::printf("%d errors\n", m_errors);
        return m_errors ? 1 : 0;
    }

private:
    // One line of an AI id list: KIND ID NAME [what the AI does with it].
    struct AiId {
        std::string kind;  // "state", "request" or "variable"
        int32_t id = 0;    // a variable's key: its id + 1, as the AI writes it
        std::string name;
        int line = 0;
    };

    bool ReadIds(const std::string& path, std::string& label, std::vector<AiId>& out) {
        std::string text, error;
        const bool ok = BehaveReadTextFile(path, kMaxTableBytes, text, error) &&
                        BehaveForEachLine(text, path, error, [&](int line, const std::string& s) {
                            std::istringstream in(s);
                            std::string kind, id, name;
                            in >> kind >> id >> name;
                            const std::string at = path + ":" + std::to_string(line) + ": ";
                            if (kind == "names" && label.empty() && !id.empty() && name.empty()) {
                                label = id;
                                return true;
                            }
                            char* end = nullptr;
                            const long n = id.empty() ? -1 : std::strtol(id.c_str(), &end, 10);
                            if (label.empty()) {
                                error = at + "expected \"names LABEL\" before the ids";
                                return false;
                            }
                            if ((kind != "state" && kind != "request" && kind != "variable") || name.empty() ||
                                *end != '\0' || n < 0 || n > kBehaveMaxNameId || (kind == "variable" && n < 1)) {
                                error = at + "expected state ID NAME, request ID NAME or variable KEY NAME";
                                return false;
                            }
                            out.push_back(AiId{kind, int32_t(n), name, line});
                            return true;
                        });
        if (!ok) Error("ids", error);
        else if (label.empty()) Error("ids", path + ": no \"names LABEL\" line");
        return ok && !label.empty();
    }

    // The name a list gives an id, or empty.
    static std::string NameAt(const std::vector<BehaveName>& list, int32_t id) {
        for (const BehaveName& n : list)
            if (n.id == id) return n.name;
        return {};
    }

    // Graph event names that some transition or wildcard of the graph's own machines takes.
    static std::set<std::string> TakenEvents(const Loaded& l) {
        std::set<std::string> taken;
        ForEachOwnNode(l, [&](BhvGraph& graph, const BhvNode* node) {
            const std::vector<std::string>& names = graph.Data().eventNames;
            auto take = [&](const BhvTransitionInfo& t) {
                if (t.eventId >= 0 && size_t(t.eventId) < names.size()) taken.insert(names[size_t(t.eventId)]);
            };
            if (const BhvStateMachine* m = dynamic_cast<const BhvStateMachine*>(node)) {
                for (const BhvTransitionInfo& t : m->wildcardTransitions) take(t);
                for (const BhvStateMachine::StateInfo& s : m->states)
                    for (const BhvTransitionInfo& t : s.transitions) take(t);
            }
        });
        return taken;
    }

    void CheckIds(const std::string& label, const Names& n, Loaded& l, const std::vector<AiId>& ids) {
        std::set<std::string> events, variables;
        for (const auto& [file, graph] : l.byFile) {
            events.insert(graph->Data().eventNames.begin(), graph->Data().eventNames.end());
            variables.insert(graph->Data().variableNames.begin(), graph->Data().variableNames.end());
        }
        const std::set<std::string> taken = TakenEvents(l);
        std::vector<std::pair<std::string, std::vector<BehavePair>>> tables;
        std::vector<BehavePair> pairs;
        for (const fs::path& p : PairTables(label)) {
            std::string error;
            tables.push_back({p.string(), {}});
            if (!BehaveReadPairs(p.string(), tables.back().second, error)) Error(label, error);
            pairs.insert(pairs.end(), tables.back().second.begin(), tables.back().second.end());
        }
        std::set<int32_t> requests;
        for (const AiId& x : ids) {
            const std::string what = x.kind + " " + std::to_string(x.id) + " " + Quoted(x.name);
            const std::vector<BehaveName>& list = x.kind == "state" ? n.states : x.kind == "request" ? n.events : n.variables;
            const int32_t id = x.kind == "variable" ? x.id - 1 : x.id;
            const std::string listed = NameAt(list, id);
            if (listed != x.name) {
                Error(label, what + ": the " + (x.kind == "request" ? std::string("event") : x.kind) + " list names " +
                                 (listed.empty() ? std::string("nothing") : Quoted(listed)) + " at id " + std::to_string(id));
                continue;
            }
            if (x.kind == "state") {
                if (id >= kGlobalStateCount || l.row[size_t(id)] == kNoState)
                    Error(label, what + ": the graph has no such state, the AI waits for it");
            } else if (x.kind == "variable") {
                if (!variables.count(x.name)) Error(label, what + ": the graph has no such variable, the AI writes it");
            } else if (!events.count(x.name)) {
                Error(label, what + ": the graph has no such event, the AI requests it");
            } else {
                // A request whose every pair keeps its state (a shot) needs no transition.
                bool any = false, kept = true;
                for (const BehavePair& p : pairs)
                    if (p.eventId == x.id) {
                        any = true;
                        kept = kept && !p.fromAny && p.fromStates.size() == 1 && p.fromStates[0] == p.toState;
                    }
                if (!any) Error(label, what + ": no pair says where it leads");
                else if (!kept && !taken.count(x.name))
                    Error(label, what + ": no transition of the graph takes it, the AI requests it");
                else requests.insert(x.id);
            }
        }
        // Where each request leads: its pairs stepped on the graph.
        for (const auto& [file, table] : tables) {
            std::vector<BehavePair> asked;
            for (const BehavePair& p : table)
                if (requests.count(p.eventId)) asked.push_back(p);
            CheckPairList(label, n, l, file, asked);
        }
    }

    fs::path m_dir, m_data;
    int m_errors = 0;
    int m_warnings = 0;
};

}  // namespace

int BehaveCheck(int argc, char** argv) {
    std::string dir, data = "data/behaviour";
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            data = argv[++i];
        } else if (dir.empty() && argv[i][0] != '-') {
            dir = argv[i];
        } else {
            std::fprintf(stderr, "usage: qentara-behave check DIR [--data DATADIR]\n");
            return kToolUsageError;
        }
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: qentara-behave check DIR [--data DATADIR]\n");
        return kToolUsageError;
    }
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        std::fprintf(stderr, "check: %s: not a folder\n", dir.c_str());
        return 1;
    }
    return Checker(dir, data).Run();
}

int BehaveCheckIds(int argc, char** argv) {
    std::string data = "data/behaviour";
    std::vector<std::string> files;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) data = argv[++i];
        else if (argv[i][0] != '-' && files.size() < 2) files.push_back(argv[i]);
        else files.assign(3, std::string());
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: qentara-behave check-ids GRAPH IDS [--data DATADIR]\n");
        return kToolUsageError;
    }
    return Checker(fs::path(files[0]).parent_path(), data).RunIds(files[0], files[1]);
}
