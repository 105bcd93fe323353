#pragma once
// The character watch and control rows the AI brain answers: its tasks, perception, suspicion, cover and fire
// state, points of interest, animation modes and respawns, read from and written to the actor's AI controller.
// Main thread, in the graph update.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
struct GSElement;
class ZWMap;

namespace GSActions {

// A watch row of the brain: 1 when its test holds, 2 otherwise; `failure` for a row it does not carry.
int CharacterBrainWatch(int row, CActor& actor, GSElement* e, ZWMap* map, int failure);
// A control row of the brain: its code; `failure` for a row it does not carry.
int CharacterBrainControl(int row, CActor& actor, GSElement* e, ZWMap* map, int firstRun, int failure);

// "Target Pos": a move task to the point (priority 3), unless the character is engaged with an enemy it saw
// within the last half second and ignoreEnemy is clear. 1 when the brain holds the character where it is.
int SetCharacterTargetPosition(CActor& actor, const Vec3& point, bool ignoreEnemy);
// After a teleport: the task list cleared and the stand state put back.
void ClearCharacterTasks(CActor& actor);
// Without a teleport: a walk to the start point as a move task (priority 3) in the walk animation.
void WalkCharacterTo(CActor& actor, const Vec3& start);
// The graphs' guarded animation state: nothing for the boss's head, a dead actor takes only the ragdoll, a dying
// one only the ragdoll or the get-up, the rolls are never replaced and a grenade throw stays while its task runs.
void SetGuardedAnimationState(CActor& actor, int32_t state);

}  // namespace GSActions
