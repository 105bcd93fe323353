// The game's nodes of a character's graph files: counted, and bound to the controller that owns the
// graph.
#include <cstring>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/core/console.h"
#include "character/character_controller.h"
#include "hkAbi/node_classes.h"
#include "hkAbi/spring_modifier.h"
#include "hkAbi/water_modifiers.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_state_machine.h"

namespace {

bool IsGameNodeClass(const char* className) {
    for (int32_t i = 0; i < BehaviourNodeClassCount(); ++i)
        if (std::strcmp(BehaviourNodeClassName(i), className) == 0)
            return std::strcmp(className, hkABICustomTarget::kClassName) != 0;
    return false;
}

// Every node below the root, and the conditions and effects of every machine's transitions.
template <class Visit>
void ForEachGraphObject(BhvGraph* graph, Visit visit) {
    if (!graph || !graph->RootGenerator()) return;
    std::vector<BhvNode*> nodes;
    BhvGraph::CollectNodes(graph->RootGenerator(), nodes);
    std::unordered_set<const BhvObject*> seen;
    const auto once = [&](BhvObject* object) {
        if (object && seen.insert(object).second) visit(object);
    };
    for (BhvNode* node : nodes) {
        once(node);
        auto* machine = dynamic_cast<BhvStateMachine*>(node);
        if (!machine) continue;
        const auto transitions = [&](const std::vector<BhvTransitionInfo>& list) {
            for (const BhvTransitionInfo& t : list) {
                once(t.condition.Get());
                once(t.transitionEffect.Get());
            }
        };
        for (const BhvStateMachine::StateInfo& state : machine->states) transitions(state.transitions);
        transitions(machine->wildcardTransitions);
    }
}

}  // namespace

std::string CheckGameNodeFields(BhvObject& node, const BhvContext& context) {
    if (auto* modifier = dynamic_cast<hkABIGraphModifier*>(&node)) return modifier->CheckLoadedFields(context);
    if (auto* mount = dynamic_cast<hkABIClimbMountingPredicate*>(&node)) return mount->CheckLoadedFields();
    if (auto* target = dynamic_cast<hkABICustomTarget*>(&node))
        if (target->valueCount < 0 || target->valueCount > hkABICustomTarget::kMaxValues)
            return "valueCount " + std::to_string(target->valueCount) + " lies outside 0 to 10";
    return {};
}

std::vector<std::string> CheckGameNodes(BhvGraph* graph, const BhvContext& context) {
    std::vector<std::string> faults;
    ForEachGraphObject(graph, [&](BhvObject* object) {
        const std::string why = CheckGameNodeFields(*object, context);
        if (why.empty()) return;
        const auto* node = dynamic_cast<const BhvNode*>(object);
        faults.push_back((node && !node->name.empty() ? "\"" + node->name + "\" " : std::string()) + "(" +
                         object->ClassName() + "): " + why);
    });
    return faults;
}

GameNodeCount CountGameNodes(BhvGraph* graph) {
    GameNodeCount count;
    std::set<std::string> classes;
    ForEachGraphObject(graph, [&](BhvObject* object) {
        if (!IsGameNodeClass(object->ClassName())) return;
        ++count.nodes;
        classes.insert(object->ClassName());
    });
    count.classes = int32_t(classes.size());
    return count;
}

void BindGameNodes(CharacterController& controller) {
    BhvGraph* graph = controller.behaviourCharacter.Behavior();
    ForEachGraphObject(graph, [&](BhvObject* object) {
        if (auto* mount = dynamic_cast<hkABIClimbMountingPredicate*>(object)) mount->controller = &controller;
    });
    if (controller.graphSet != kGraphSetPlayer) return;
    InjectGrabIdleWaterForce(controller);
    WaterBraceSetup(controller);
    const GameNodeCount count = CountGameNodes(graph);
    ConsolePrint("Behaviour: player graph: %d game nodes from files (%d classes)\n", int(count.nodes),
                 int(count.classes));
}
