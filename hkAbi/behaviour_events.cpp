#include "hkAbi/behaviour_events.h"

#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_graph.h"

bool QueueCharacterEvent(BhvCharacter& character, int32_t event, void* payload) {
    if (event == -1) return false;
    const BhvGraph* graph = character.Behavior();
    if (graph && graph->IsLinked()) return character.eventQueue.EnqueueExternal(event, payload, &graph->EventIdMap());
    return character.eventQueue.Enqueue(BhvEvent{event < 0 ? -1 : event, payload});
}

bool QueueBehaviourEvent(const BhvContext& context, int32_t event, void* payload) {
    return context.character && QueueCharacterEvent(*context.character, event, payload);
}

bool RaiseBehaviourEvent(const BhvContext& context, int32_t event, void* payload) {
    if (!context.character) return false;
    context.character->eventQueue.Clear();
    return QueueCharacterEvent(*context.character, event, payload);
}
