#pragma once
// The actor's body in the world (the CActor members of ai/actor_health.cpp): the water at its head, its water
// level, the fatal fall, breath and drowning, the swim bubbles. UpdateActorBody is the actor update's body step,
// installed as g_ActorBodyStep by InstallAIManager; it runs for every live actor with a character, the player's too.
#include "ai/actors/actor.h"

// Seconds of a humanoid's breathing: the reserve A used up first, the refill D above water, the breath C, and the
// drowning damage time E (0: death as soon as the breath is gone). NPCs: 120, 0.001, 15, 15 (a stunned one 3 and
// 5); the player: the map's player drown settings (values 0, 3, 2 + 4) and E 0.
struct DrownTimes {
    float reserve, refill, breath, damage;
};
DrownTimes DrownTimesOf(const CActor& actor);

void UpdateActorBody(CActor& actor);
