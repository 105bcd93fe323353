#include "hkAbi/behaviour_events.h"

#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_graph.h"

namespace {

// A negative number, and any number while the graph is not linked, is queued as it is; otherwise the graph's map
// gives the id (-1 for a number it does not know).
bool QueueTranslated(BhvCharacter& character, int32_t event, void* payload) {
    const BhvGraph* graph = event >= 0 ? character.Behavior() : nullptr;
    if (graph && graph->IsLinked()) return character.eventQueue.EnqueueExternal(event, payload, &graph->EventIdMap());
    return character.eventQueue.Enqueue(BhvEvent{event, payload});
}

}  // namespace

bool QueueCharacterEvent(BhvCharacter& character, int32_t event, void* payload) {
    if (event == -1) return false;
    return QueueTranslated(character, event, payload);
}

bool QueueBehaviourEvent(const BhvContext& context, int32_t event, void* payload) {
    return context.character && QueueTranslated(*context.character, event, payload);
}

void ClearBehaviourEvents(const BhvContext& context) {
    if (context.character) context.character->eventQueue.Clear();
}

bool RaiseBehaviourEvent(const BhvContext& context, int32_t event, void* payload) {
    if (!context.character) return false;
    context.character->eventQueue.Clear();
    return QueueTranslated(*context.character, event, payload);
}
