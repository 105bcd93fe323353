#pragma once
// Behaviour events raised by the game's nodes and traversal callbacks on a character's event queue:
// a game event number, translated through the map of the character's graph into the id the queue
// holds (the number itself while that graph is not linked; a negative number is queued as it is), with
// an optional payload that is not owned.
//
// Threads: the character's behaviour step (main thread, character write lock).
#include <cstdint>

#include "platform/behaviour/bhv_node.h"

class BhvCharacter;

// Empties the character's queue first (its pending events are dropped), so that the last event
// raised in a step is the one left queued. Nothing without a character. False when nothing was queued.
bool RaiseBehaviourEvent(const BhvContext& context, int32_t event, void* payload = nullptr);
// Empties the character's queue (its pending events are dropped).
void ClearBehaviourEvents(const BhvContext& context);
// The same behind the events already queued.
bool QueueBehaviourEvent(const BhvContext& context, int32_t event, void* payload = nullptr);
// On another character (the one a sensed body belongs to), through that character's own graph; nothing for -1.
bool QueueCharacterEvent(BhvCharacter& character, int32_t event, void* payload);
