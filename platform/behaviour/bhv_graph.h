#pragma once
// A behaviour graph: a root generator, the graph's own names for its events, variables and
// attributes, the variable values of one character, and the id maps that linking builds between
// the game's fixed numbers and the graph's own indices.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/behaviour/bhv_events.h"
#include "platform/behaviour/bhv_node.h"

class BhvStateMachine;

enum BhvVariableType : int32_t {
    kBhvVariableBool = 0,
    kBhvVariableInt32 = 1,
    kBhvVariableFloat = 2,
    kBhvVariablePointer = 3,  // an address; has no 32-bit word view
};

struct BhvVariableInfo {
    int32_t type = kBhvVariableFloat;
    void Describe(BhvFieldVisitor& v);  // "type"
};

// What a graph and its clones share: the names (index = the graph's own id) and the variables'
// types and initial words.
class BhvGraphData : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvGraphData)
    void Describe(BhvFieldVisitor& v) override;
    // "eventNames", "variableNames", "attributeNames", "variableInfos", "wordVariableInitialValues"

    std::vector<std::string> eventNames;
    std::vector<std::string> variableNames;
    std::vector<std::string> attributeNames;
    std::vector<BhvVariableInfo> variableInfos;       // parallel to variableNames
    std::vector<int32_t> wordVariableInitialValues;   // parallel to variableNames; 0 for pointers

    int32_t AddEvent(const char* eventName);  // returns the graph's own event id
    int32_t AddVariable(const char* variableName, int32_t type, int32_t initialWord = 0);
    int32_t AddAttribute(const char* attributeName);
};

// A growable list of names with a name-to-position map; appending a name that is already present
// re-maps it, so a name that stands twice answers to its later position. Positions never move.
class BhvNameList {
public:
    int32_t Append(const std::string& name);  // the new position
    int32_t Find(const std::string& name) const;  // -1 when absent
    int32_t Count() const { return int32_t(m_names.size()); }
    const std::string& Name(int32_t position) const { return m_names[size_t(position)]; }

private:
    std::vector<std::string> m_names;
    std::unordered_map<std::string, int32_t> m_positions;
};

// Variables and attributes map like events: key id + 1 (or direct), graph index back to id.
using BhvSymbolIdMap = BhvEventIdMap;

class BhvGraph : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvGraph)
    void Describe(BhvFieldVisitor& v) override;  // "name", "variableMode", "rootGenerator", "data"
    void Finish() override;

    enum VariableMode : int32_t {
        kVariableModeDiscardWhenInactive = 0,  // every activation starts from the initial values
        kVariableModeMaintainValuesWhenInactive = 1,
    };
    static constexpr int32_t kMaxActiveNodeNames = 255;

    std::string name;
    int32_t variableMode = kVariableModeDiscardWhenInactive;
    BhvRef<BhvGenerator> rootGenerator;
    BhvRef<BhvGraphData> data;

    BhvGenerator* RootGenerator() const { return rootGenerator.Get(); }
    // Takes a reference to the new root (the old one is released). Only while inactive.
    void SetRootGenerator(BhvGenerator* root);
    BhvGraphData& Data();  // made on first use

    // The two preparations before a first activation: machine ids and the machine-id map over
    // every state machine, then the node list. Activate runs whichever has not run.
    void PrepareStateMachines();
    void PrepareNodeLists();
    // Machine id -> machine (null outside the map).
    BhvStateMachine* MachineById(int32_t machineId) const;
    const std::vector<BhvStateMachine*>& StateMachines() const { return m_machines; }

    void Activate(const BhvContext& context);
    void Deactivate(const BhvContext& context);
    bool IsActive() const { return m_active; }
    // Advances the active nodes, running transition effects and active modifiers.
    void Update(const BhvContext& context, float timestep);
    // An event by the game's (external) id, mapped through the event id map when the graph is
    // linked; ids outside the map reach the nodes as -1.
    void HandleEvent(const BhvContext& context, const BhvEvent& event);
    // An event already in the graph's own numbering.
    void HandleInternalEvent(const BhvContext& context, const BhvEvent& event);
    // Generates the active paths; the world-from-model track becomes absolute: the character's
    // world-from-model composed with this step's extracted motion. With setCharacterPose the
    // character keeps the output as its pose; with updateActiveNodes the active node list is
    // refreshed first.
    void Generate(const BhvContext& context, BhvGeneratorOutput& output, bool setCharacterPose, float timeOffset,
                  bool updateActiveNodes);
    // The root's output only (extracted motion stays relative): a graph played by a reference node.
    void GenerateNested(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset);
    // Float tracks the graph adds to a generator output.
    int32_t GraphTrackCount() const { return 0; }

    // A clone sharing the nodes' stored data, conditions, animations and bindings, with its own
    // nodes' runtime state, variable values and active state. Ids and maps are copied.
    BhvRef<BhvGraph> CloneShallow() const;

    // Variables, by the graph's own index.
    int32_t VariableCount() const { return int32_t(m_words.size()); }
    int32_t VariableType(int32_t index) const;  // -1 outside the set
    // 32-bit word view of bool, int and float variables; false for a pointer variable or a bad index.
    bool GetVariableWord(int32_t index, int32_t& out) const;
    bool SetVariableWord(int32_t index, int32_t word);
    bool GetVariableFloat(int32_t index, float& out) const;
    bool SetVariableFloat(int32_t index, float value);
    // Pointer variables only.
    bool GetVariablePointer(int32_t index, void*& out) const;
    bool SetVariablePointer(int32_t index, void* pointer);
    // The graph index of a game variable id (key id + 1 through the variable id map); -1 when the
    // graph lacks it or has no map (not linked).
    int32_t VariableIndexOfId(int32_t variableId) const;
    int32_t FindVariableByName(const char* variableName) const;  // graph index or -1

    // Id maps (empty until linked).
    const BhvEventIdMap& EventIdMap() const { return m_eventIdMap; }
    const BhvSymbolIdMap& VariableIdMap() const { return m_variableIdMap; }
    const BhvSymbolIdMap& AttributeIdMap() const { return m_attributeIdMap; }
    bool IsLinked() const { return m_linked; }
    // Links the graph's attribute, variable and event names against the lists (any may be null):
    // a name in a list gets its position as its id, an unknown name is appended and gets the new one.
    void Link(BhvNameList* events, BhvNameList* variables, BhvNameList* attributes);
    int32_t EventIdToInternal(int32_t eventId) const;
    int32_t EventInternalToId(int32_t internalId) const;

    // Names of the nodes on the active paths in search order, at most min(capacity, 255); the
    // count written is returned and the number of active nodes left out goes to leftOut.
    int32_t GetActiveNodeNames(const char** out, int32_t capacity, int32_t* leftOut) const;

    // Node search: every node below (and including) root, each once, in the fixed depth-first order
    // of BhvNode::GetChildren.
    static void CollectNodes(BhvGenerator* root, std::vector<BhvNode*>& out);
    // Every node of exactly this class name.
    static void CollectNodesOfClass(BhvGenerator* root, const char* className, std::vector<BhvNode*>& out);
    template <class T>
    static void CollectNodesOfClass(BhvGenerator* root, std::vector<T*>& out) {
        std::vector<BhvNode*> nodes;
        CollectNodesOfClass(root, T::kClassName, nodes);
        for (BhvNode* n : nodes) out.push_back(static_cast<T*>(n));
    }
    // The first node whose name equals nodeName exactly (case-sensitive); null when none.
    static BhvNode* FindNodeByName(BhvGenerator* root, const char* nodeName);

private:
    void ResetVariables();
    // Sizes the value set to the data's variables, keeping the values already there.
    void SyncVariableCount();
    BhvContext Own(const BhvContext& context) const;

    bool m_active = false;
    bool m_everActivated = false;
    bool m_machinesPrepared = false;
    bool m_nodesPrepared = false;
    bool m_linked = false;
    std::vector<int32_t> m_words;
    std::vector<void*> m_pointers;  // parallel to m_words; used by pointer variables only
    BhvEventIdMap m_eventIdMap;
    BhvSymbolIdMap m_variableIdMap;
    BhvSymbolIdMap m_attributeIdMap;
    std::vector<BhvStateMachine*> m_machines;
    std::vector<BhvNode*> m_nodes;
};
