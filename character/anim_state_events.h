#pragma once
// Animation-state events: behaviour events 614..723 that a graph raises when an animation reaches
// a notable moment. Each turns into an animation event code for the sound and effect triggers,
// with a count of how often the same code came in a row.
#include <cstdint>

class CharacterController;

// The trigger the game installs: (code, repeat count, owner number, controller); the result is
// not used. Null: nothing is triggered (the repeat count still advances).
using AnimationEventTrigger = int (*)(uint32_t code, int32_t repeat, int32_t owner, CharacterController* controller);
void SetAnimationEventTrigger(AnimationEventTrigger trigger);
AnimationEventTrigger GetAnimationEventTrigger();

// Creates the 14 x 110 name table when it does not exist and stores the names of the sets that
// have animation-state events; other entries keep their value.
void FillAnimStateNames();
// Frees the table at the level's end (the next load fills it again).
void ReleaseAnimStateNames();
// Row of 110 names of a graph set (null entries: no name); null before the table exists or
// outside 0..13.
const char* const* AnimStateNameRow(int32_t graphSet);
// The code of event id, 0 when it has none (ids outside 614..723 included).
uint32_t AnimStateEventCode(int32_t eventId);

// The handler of an animation-state event of a character.
void OnAnimStateEvent(CharacterController* controller, int32_t eventId);
