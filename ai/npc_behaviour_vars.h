#pragma once
// The per-frame side of an NPC's animation: the aim, lean and gait variables of its behaviour graph, and the small
// corrections of the animation request; the player's recovery after a spell of drowning damage. Run by the actor
// update on the main thread.
#include <cstdint>

class CActor;

// The variable writes of one update, in order: key, value, and whether the graph had the key (a key the graph
// lacks is skipped).
struct NpcVariableWrites {
    static constexpr int kMax = 24;
    struct Write {
        int32_t key;
        float value;
        bool taken;
    } writes[kMax];
    int count;
    const Write* Find(int32_t key) const {
        for (int i = count - 1; i >= 0; --i)
            if (writes[i].key == key) return &writes[i];
        return nullptr;
    }
};

// A non-player actor with a controller and a character: the graph's aim yaw (26) and pitch (27), gait (163), lean,
// stance and the fixed values, from its target, look and cover; frame time in seconds. Nothing otherwise.
void UpdateBehaviourVariables(CActor& actor, float frameTime, NpcVariableWrites* writes = nullptr);
// The request's corrections: a swimming NPC's walk becomes a swim, a hit reaction of 9 kills, a dead body ragdolls;
// the player's pending reaction is requested.
void SyncAnimationState(CActor& actor);
// The player in state 0 within 15 s of her last drowning damage asks once for the recovery state 410.
void UpdatePlayerState(CActor& player, uint32_t now);
// The "Fall into water" line: while content requests and play are on, an actor whose body box lies wholly under a
// water surface more than 100 above the floor under it, in none of the listed behaviour states (the ragdoll's among
// them), speaks the line (the speech does not restart a line still playing). True when it was asked for.
bool CheckFallIntoWater(CActor& actor);
// An NPC's actor stands where its character's body stands and faces its way (game units).
void FollowNpcBody(CActor& actor);
// The actor update's share: the body followed, then the three above for the actor's kind.
void UpdateActorAnimationShare(CActor& actor);
