#include "platform/behaviour/bhv_graph.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "app/core/console.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_state_machine.h"

void BhvVariableInfo::Describe(BhvFieldVisitor& v) { v.Int32("type", type); }

void BhvGraphData::Describe(BhvFieldVisitor& v) {
    v.StringArray("eventNames", eventNames);
    v.StringArray("variableNames", variableNames);
    v.StringArray("attributeNames", attributeNames);
    v.RecordArray("variableInfos", variableInfos);
    v.Int32Array("wordVariableInitialValues", wordVariableInitialValues);
}

int32_t BhvGraphData::AddEvent(const char* eventName) {
    eventNames.emplace_back(eventName ? eventName : "");
    return int32_t(eventNames.size()) - 1;
}

int32_t BhvGraphData::AddVariable(const char* variableName, int32_t type, int32_t initialWord) {
    variableNames.emplace_back(variableName ? variableName : "");
    variableInfos.push_back(BhvVariableInfo{type});
    wordVariableInitialValues.push_back(type == kBhvVariablePointer ? 0 : initialWord);
    return int32_t(variableNames.size()) - 1;
}

int32_t BhvGraphData::AddAttribute(const char* attributeName) {
    attributeNames.emplace_back(attributeName ? attributeName : "");
    return int32_t(attributeNames.size()) - 1;
}

int32_t BhvNameList::Append(const std::string& name) {
    const int32_t position = int32_t(m_names.size());
    m_names.push_back(name);
    m_positions[name] = position;
    return position;
}

int32_t BhvNameList::Find(const std::string& name) const {
    auto it = m_positions.find(name);
    return it == m_positions.end() ? -1 : it->second;
}

void BhvGraph::Describe(BhvFieldVisitor& v) {
    v.String("name", name);
    v.Int32("variableMode", variableMode);
    v.Ref("rootGenerator", rootGenerator);
    v.Ref("data", data);
}

void BhvGraph::Finish() {
    m_active = false;
    m_machinesPrepared = false;
    m_nodesPrepared = false;
    m_linked = false;
    m_eventIdMap = BhvEventIdMap{};
    m_variableIdMap = BhvSymbolIdMap{};
    m_attributeIdMap = BhvSymbolIdMap{};
    m_machines.clear();
    m_nodes.clear();
    ResetVariables();
}

void BhvGraph::SetRootGenerator(BhvGenerator* root) {
    rootGenerator = BhvRef<BhvGenerator>::Share(root);
    m_machinesPrepared = false;
    m_nodesPrepared = false;
}

BhvGraphData& BhvGraph::Data() {
    if (!data) data = BhvMake<BhvGraphData>();
    return *data;
}

void BhvGraph::PrepareStateMachines() {
    m_machines.clear();
    CollectNodesOfClass(rootGenerator.Get(), m_machines);
    for (size_t i = 0; i < m_machines.size(); ++i) m_machines[i]->SetMachineId(int32_t(i));
    m_machinesPrepared = true;
}

void BhvGraph::PrepareNodeLists() {
    m_nodes.clear();
    CollectNodes(rootGenerator.Get(), m_nodes);
    m_nodesPrepared = true;
}

BhvStateMachine* BhvGraph::MachineById(int32_t machineId) const {
    if (machineId < 0 || size_t(machineId) >= m_machines.size()) return nullptr;
    return m_machines[size_t(machineId)];
}

BhvContext BhvGraph::Own(const BhvContext& context) const {
    BhvContext own = context;
    own.graph = const_cast<BhvGraph*>(this);
    return own;
}

void BhvGraph::Activate(const BhvContext& context) {
    if (m_active) return;
    if (!m_machinesPrepared) PrepareStateMachines();
    if (!m_nodesPrepared) PrepareNodeLists();
    SyncVariableCount();
    m_active = true;
    if (rootGenerator) rootGenerator->Activate(Own(context));
}

void BhvGraph::Deactivate(const BhvContext& context) {
    if (!m_active) return;
    if (rootGenerator) rootGenerator->Deactivate(Own(context));
    m_active = false;
    if (variableMode == kVariableModeDiscardWhenInactive) ResetVariables();
}

void BhvGraph::Update(const BhvContext& context, float timestep) {
    if (m_active && rootGenerator) rootGenerator->Update(Own(context), timestep);
}

void BhvGraph::HandleEvent(const BhvContext& context, const BhvEvent& event) {
    HandleInternalEvent(context, BhvEvent{EventIdToInternal(event.id), event.payload});
}

void BhvGraph::HandleInternalEvent(const BhvContext& context, const BhvEvent& event) {
    if (m_active && rootGenerator) rootGenerator->HandleEvent(Own(context), event);
}

void BhvGraph::GenerateNested(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) {
    if (m_active && rootGenerator) rootGenerator->Generate(Own(context), output, timeOffset);
}

void BhvGraph::Generate(const BhvContext& context, BhvGeneratorOutput& output, bool setCharacterPose,
                        float timeOffset, bool updateActiveNodes) {
    // The active paths are walked afresh by every generate, so there is no separate list to refresh.
    (void)updateActiveNodes;
    output.WorldFromModel() = BhvIdentityTransform();
    GenerateNested(context, output, timeOffset);
    if (context.character) {
        output.WorldFromModel() = BhvCompose(context.character->worldFromModel, output.WorldFromModel());
        if (setCharacterPose) context.character->generatedPose = &output;
    }
    output.MarkWritten(BhvGeneratorOutput::kTrackWorldFromModel, 1.0f);
}

// Variables.

void BhvGraph::SyncVariableCount() {
    const size_t n = data ? data->variableNames.size() : 0;
    const size_t had = m_words.size();
    if (had == n && m_pointers.size() == n) return;
    m_words.resize(n, 0);
    m_pointers.resize(n, nullptr);
    for (size_t i = had; i < n && i < data->wordVariableInitialValues.size(); ++i)
        m_words[i] = data->wordVariableInitialValues[i];
}

void BhvGraph::ResetVariables() {
    const size_t n = data ? data->variableNames.size() : 0;
    m_words.assign(n, 0);
    m_pointers.assign(n, nullptr);
    if (!data) return;
    for (size_t i = 0; i < n && i < data->wordVariableInitialValues.size(); ++i)
        m_words[i] = data->wordVariableInitialValues[i];
}

int32_t BhvGraph::VariableType(int32_t index) const {
    if (!data || index < 0 || size_t(index) >= data->variableNames.size()) return -1;
    if (size_t(index) >= data->variableInfos.size()) return kBhvVariableInt32;
    return data->variableInfos[size_t(index)].type;
}

bool BhvGraph::GetVariableWord(int32_t index, int32_t& out) const {
    const int32_t type = VariableType(index);
    if (type < 0 || type == kBhvVariablePointer) return false;
    if (size_t(index) < m_words.size()) {
        out = m_words[size_t(index)];
    } else {
        out = size_t(index) < data->wordVariableInitialValues.size() ? data->wordVariableInitialValues[size_t(index)] : 0;
    }
    return true;
}

bool BhvGraph::SetVariableWord(int32_t index, int32_t word) {
    const int32_t type = VariableType(index);
    if (type < 0 || type == kBhvVariablePointer) return false;
    SyncVariableCount();
    m_words[size_t(index)] = type == kBhvVariableBool ? (word != 0 ? 1 : 0) : word;
    return true;
}

bool BhvGraph::GetVariableFloat(int32_t index, float& out) const {
    int32_t word = 0;
    if (!GetVariableWord(index, word)) return false;
    std::memcpy(&out, &word, sizeof out);
    return true;
}

bool BhvGraph::SetVariableFloat(int32_t index, float value) {
    int32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return SetVariableWord(index, word);
}

bool BhvGraph::GetVariablePointer(int32_t index, void*& out) const {
    if (VariableType(index) != kBhvVariablePointer) return false;
    out = size_t(index) < m_pointers.size() ? m_pointers[size_t(index)] : nullptr;
    return true;
}

bool BhvGraph::SetVariablePointer(int32_t index, void* pointer) {
    if (VariableType(index) != kBhvVariablePointer) return false;
    SyncVariableCount();
    m_pointers[size_t(index)] = pointer;
    return true;
}

int32_t BhvGraph::VariableIndexOfId(int32_t variableId) const {
    if (!m_linked) return -1;
    const int32_t index = m_variableIdMap.ToInternal(variableId);
    return VariableType(index) < 0 ? -1 : index;
}

int32_t BhvGraph::FindVariableByName(const char* variableName) const {
    if (!data || !variableName) return -1;
    for (size_t i = 0; i < data->variableNames.size(); ++i)
        if (data->variableNames[i] == variableName) return int32_t(i);
    return -1;
}

// Linking.

static void LinkNames(const std::vector<std::string>& graphNames, BhvNameList* list, BhvSymbolIdMap& map) {
    map = BhvSymbolIdMap{};
    if (!list) return;
    map.internalToExternal.assign(graphNames.size(), -1);
    for (size_t i = 0; i < graphNames.size(); ++i) {
        int32_t position = list->Find(graphNames[i]);
        if (position < 0) position = list->Append(graphNames[i]);
        map.internalToExternal[i] = position;
        const size_t key = size_t(position) + 1;
        if (map.externalToInternal.size() <= key) map.externalToInternal.resize(key + 1, -1);
        map.externalToInternal[key] = int32_t(i);
    }
}

void BhvGraph::Link(BhvNameList* events, BhvNameList* variables, BhvNameList* attributes) {
    const BhvGraphData& d = Data();
    LinkNames(d.attributeNames, attributes, m_attributeIdMap);
    LinkNames(d.variableNames, variables, m_variableIdMap);
    LinkNames(d.eventNames, events, m_eventIdMap);
    m_linked = true;
}

int32_t BhvGraph::EventIdToInternal(int32_t eventId) const {
    if (!m_linked) return eventId < 0 ? -1 : eventId;
    return m_eventIdMap.ToInternal(eventId);
}

int32_t BhvGraph::EventInternalToId(int32_t internalId) const {
    return m_linked ? m_eventIdMap.ToExternal(internalId) : internalId;
}

// Node search.

int32_t BhvGraph::GetActiveNodeNames(const char** out, int32_t capacity, int32_t* leftOut) const {
    const int32_t limit = capacity < 0 ? 0 : (capacity > kMaxActiveNodeNames ? kMaxActiveNodeNames : capacity);
    int32_t written = 0;
    int32_t skipped = 0;
    if (m_active && rootGenerator) {
        std::vector<const BhvNode*> stack{rootGenerator.Get()};
        std::vector<BhvNode*> children;
        while (!stack.empty()) {
            const BhvNode* node = stack.back();
            stack.pop_back();
            if (written < limit && out)
                out[written++] = node->name.c_str();
            else
                ++skipped;
            children.clear();
            node->GetActiveChildren(children);
            for (size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
        }
    }
    if (leftOut) *leftOut = skipped;
    return written;
}

static void CollectBelow(BhvNode* node, std::unordered_set<const BhvNode*>& seen, std::vector<BhvNode*>& out) {
    if (!node || !seen.insert(node).second) return;
    out.push_back(node);
    std::vector<BhvNode*> children;
    node->GetChildren(children);
    for (BhvNode* child : children) CollectBelow(child, seen, out);
}

void BhvGraph::CollectNodes(BhvGenerator* root, std::vector<BhvNode*>& out) {
    std::unordered_set<const BhvNode*> seen;
    CollectBelow(root, seen, out);
}

void BhvGraph::CollectNodesOfClass(BhvGenerator* root, const char* className, std::vector<BhvNode*>& out) {
    std::vector<BhvNode*> all;
    CollectNodes(root, all);
    for (BhvNode* node : all)
        if (className && std::strcmp(node->ClassName(), className) == 0) out.push_back(node);
}

BhvNode* BhvGraph::FindNodeByName(BhvGenerator* root, const char* nodeName) {
    if (!nodeName || !*nodeName) return nullptr;
    std::vector<BhvNode*> all;
    CollectNodes(root, all);
    for (BhvNode* node : all)
        if (node->name == nodeName) return node;
    return nullptr;
}

// Shallow clone: every node reachable through stored references, and every other object that keeps
// per-character state (ClonesWithGraph), becomes a new object of its class with its stored fields
// copied; the rest (stateless conditions, animations, bindings, skeletons, graph data) is shared.
// Runtime fields start afresh through Finish.

namespace {

enum FieldKind : uint8_t {
    kFieldBool, kFieldInt16, kFieldInt32, kFieldInt64, kFieldFloat, kFieldString, kFieldVector, kFieldQuaternion,
    kFieldTransform, kFieldBytes, kFieldReference, kFieldBoolArray, kFieldInt16Array, kFieldInt32Array,
    kFieldFloatArray, kFieldStringArray, kFieldVectorArray, kFieldQuaternionArray, kFieldTransformArray,
    kFieldReferenceArray, kFieldStruct, kFieldStructArray,
};

// Every plain-value field method of the visitor: name, C++ type, recorded kind.
#define BHV_VALUE_FIELDS(X)                                                  \
    X(Bool, bool, kFieldBool)                                          \
    X(Int16, int16_t, kFieldInt16)                                     \
    X(Int32, int32_t, kFieldInt32)                                     \
    X(Int64, int64_t, kFieldInt64)                                     \
    X(Float, float, kFieldFloat)                                       \
    X(String, std::string, kFieldString)                               \
    X(Vector, Vec4, kFieldVector)                                      \
    X(Quaternion, Vec4, kFieldQuaternion)                              \
    X(Transform, BhvQsTransform, kFieldTransform)                      \
    X(Bytes, std::vector<uint8_t>, kFieldBytes)                        \
    X(BoolArray, std::vector<uint8_t>, kFieldBoolArray)                \
    X(Int16Array, std::vector<int16_t>, kFieldInt16Array)              \
    X(Int32Array, std::vector<int32_t>, kFieldInt32Array)              \
    X(FloatArray, std::vector<float>, kFieldFloatArray)                \
    X(StringArray, std::vector<std::string>, kFieldStringArray)        \
    X(VectorArray, std::vector<Vec4>, kFieldVectorArray)               \
    X(QuaternionArray, std::vector<Vec4>, kFieldQuaternionArray)       \
    X(TransformArray, std::vector<BhvQsTransform>, kFieldTransformArray)

struct FieldEntry {
    FieldKind kind;
    void* field = nullptr;
    BhvObject* object = nullptr;
    uint32_t count = 0;
};

// Records where each stored field of one object lives, in description order.
class FieldRecorder final : public BhvFieldVisitor {
public:
    explicit FieldRecorder(std::vector<FieldEntry>& entries) : m_entries(entries) {}

#define BHV_RECORD(METHOD, TYPE, KIND) \
    void METHOD(const char*, TYPE& v) override { m_entries.push_back(FieldEntry{KIND, &v, nullptr, 0}); }
    BHV_VALUE_FIELDS(BHV_RECORD)
#undef BHV_RECORD

    void Reference(const char*, BhvRefSlot& slot) override {
        m_entries.push_back(FieldEntry{kFieldReference, nullptr, slot.Get(), 0});
    }
    void ReferenceArray(const char*, BhvArraySlot& slot) override {
        m_entries.push_back(FieldEntry{kFieldReferenceArray, nullptr, nullptr, slot.Count()});
        for (uint32_t i = 0; i < slot.Count(); ++i) slot.VisitElement(i, *this);
    }
    void Struct(const char*, void (*visitFields)(void*, BhvFieldVisitor&), void* record) override {
        m_entries.push_back(FieldEntry{kFieldStruct, nullptr, nullptr, 0});
        visitFields(record, *this);
    }
    void StructArray(const char*, BhvArraySlot& slot) override {
        m_entries.push_back(FieldEntry{kFieldStructArray, nullptr, nullptr, slot.Count()});
        for (uint32_t i = 0; i < slot.Count(); ++i) slot.VisitElement(i, *this);
    }

private:
    std::vector<FieldEntry>& m_entries;
};

using CloneMap = std::unordered_map<const BhvObject*, BhvObject*>;

// Assigns recorded fields to an object of the same class, references mapped through the clones.
class FieldWriter final : public BhvFieldVisitor {
public:
    FieldWriter(const std::vector<FieldEntry>& entries, const CloneMap& clones) : m_entries(entries), m_clones(clones) {}
    bool Failed() const { return m_failed; }

#define BHV_WRITE(METHOD, TYPE, KIND)                                             \
    void METHOD(const char*, TYPE& v) override {                                  \
        if (const FieldEntry* e = Next(KIND)) v = *static_cast<TYPE*>(e->field); \
    }
    BHV_VALUE_FIELDS(BHV_WRITE)
#undef BHV_WRITE

    void Reference(const char*, BhvRefSlot& slot) override {
        const FieldEntry* e = Next(kFieldReference);
        if (!e) return;
        BhvObject* target = e->object;
        auto it = m_clones.find(target);
        if (it != m_clones.end()) target = it->second;
        if (!slot.Set(target)) m_failed = true;
    }
    void ReferenceArray(const char*, BhvArraySlot& slot) override {
        const FieldEntry* e = Next(kFieldReferenceArray);
        if (!e) return;
        slot.Resize(e->count);
        for (uint32_t i = 0; i < e->count && !m_failed; ++i) slot.VisitElement(i, *this);
    }
    void Struct(const char*, void (*visitFields)(void*, BhvFieldVisitor&), void* record) override {
        if (Next(kFieldStruct)) visitFields(record, *this);
    }
    void StructArray(const char*, BhvArraySlot& slot) override {
        const FieldEntry* e = Next(kFieldStructArray);
        if (!e) return;
        slot.Resize(e->count);
        for (uint32_t i = 0; i < e->count && !m_failed; ++i) slot.VisitElement(i, *this);
    }

private:
    const FieldEntry* Next(FieldKind kind) {
        if (m_failed || m_next >= m_entries.size() || m_entries[m_next].kind != kind) {
            m_failed = true;
            return nullptr;
        }
        return &m_entries[m_next++];
    }

    const std::vector<FieldEntry>& m_entries;
    const CloneMap& m_clones;
    size_t m_next = 0;
    bool m_failed = false;
};

#undef BHV_VALUE_FIELDS

}  // namespace

BhvRef<BhvGraph> BhvGraph::CloneShallow() const {
    BhvRef<BhvGraph> clone = BhvMake<BhvGraph>();
    clone->name = name;
    clone->variableMode = variableMode;
    clone->data = data;
    clone->m_linked = m_linked;
    clone->m_eventIdMap = m_eventIdMap;
    clone->m_variableIdMap = m_variableIdMap;
    clone->m_attributeIdMap = m_attributeIdMap;
    clone->m_words = m_words;
    clone->m_pointers = m_pointers;
    if (!rootGenerator) return clone;

    // Every object to copy reachable through stored references, each with its recorded fields.
    std::vector<BhvObject*> nodes{rootGenerator.Get()};
    std::vector<std::vector<FieldEntry>> fields;
    std::unordered_set<const BhvObject*> seen{rootGenerator.Get()};
    for (size_t i = 0; i < nodes.size(); ++i) {
        fields.emplace_back();
        FieldRecorder recorder(fields.back());
        nodes[i]->Describe(recorder);
        for (const FieldEntry& e : fields.back()) {
            BhvObject* object = e.kind == kFieldReference ? e.object : nullptr;
            if (object && object->ClonesWithGraph() && seen.insert(object).second) nodes.push_back(object);
        }
    }
    const auto nameOf = [](const BhvObject* object) {
        const auto* node = dynamic_cast<const BhvNode*>(object);
        return node ? node->name.c_str() : "";
    };

    CloneMap clones;
    std::vector<BhvRef<BhvObject>> made(nodes.size());
    const BhvClassRegistry& registry = BhvClassRegistry::Get();
    for (size_t i = 0; i < nodes.size(); ++i) {
        made[i] = BhvRef<BhvObject>::Adopt(registry.Create(nodes[i]->ClassName()));
        if (!made[i]) {
            ConsolePrint("behaviour: node \"%s\" of unregistered class %s is shared by the clone of graph \"%s\"\n",
                         nameOf(nodes[i]), nodes[i]->ClassName(), name.c_str());
            continue;
        }
        clones[nodes[i]] = made[i].Get();
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!made[i]) continue;
        FieldWriter writer(fields[i], clones);
        made[i]->Describe(writer);
        if (writer.Failed())
            ConsolePrint("behaviour: fields of node \"%s\" (%s) did not copy in the clone of graph \"%s\"\n",
                         nameOf(nodes[i]), nodes[i]->ClassName(), name.c_str());
        auto* reference = dynamic_cast<BhvReferenceGenerator*>(nodes[i]);
        if (reference && reference->Behavior())
            if (auto* copy = dynamic_cast<BhvReferenceGenerator*>(made[i].Get()))
                copy->SetBehavior(reference->Behavior()->CloneShallow().Get());
    }
    for (BhvRef<BhvObject>& object : made)
        if (object) object->Finish();

    auto it = clones.find(rootGenerator.Get());
    BhvGenerator* root = it != clones.end() ? static_cast<BhvGenerator*>(it->second) : rootGenerator.Get();
    clone->rootGenerator = BhvRef<BhvGenerator>::Share(root);
    return clone;
}
