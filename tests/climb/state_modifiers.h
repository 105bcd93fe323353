#pragma once
// The game modifiers wrapped round a state's generator in the player's graphs, as the set-ups inject them.
#include <vector>

#include "hkAbi/hkABIBehavUtils.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_state_machine.h"

// The modifiers round the generator of the machine's state, innermost (first injected) first.
inline std::vector<BhvModifier*> StateModifiers(BhvStateMachine& machine, const char* state) {
    std::vector<BhvModifier*> out;
    for (const auto& s : machine.states) {
        if (s.name != state) continue;
        const BhvGenerator* g = s.generator.Get();
        while (const auto* w = dynamic_cast<const BhvModifierGenerator*>(g)) {
            if (const auto* list = dynamic_cast<const BhvModifierList*>(w->modifier.Get()))
                for (auto it = list->modifiers.rbegin(); it != list->modifiers.rend(); ++it)
                    out.insert(out.begin(), it->Get());
            g = w->generator.Get();
        }
    }
    return out;
}

// The same for a state of a named graph of the character; none when the graph has no machine.
inline std::vector<BhvModifier*> StateModifiers(CharacterController& c, const char* graph, const char* state) {
    BhvStateMachine* machine = hkABIBehavUtils::findStateMachine(graph, &c);
    return machine ? StateModifiers(*machine, state) : std::vector<BhvModifier*>{};
}

// The modifiers of one kind among them, in their order.
template <class T>
std::vector<T*> Of(const std::vector<BhvModifier*>& mods) {
    std::vector<T*> v;
    for (BhvModifier* m : mods)
        if (auto* t = dynamic_cast<T*>(m)) v.push_back(t);
    return v;
}
