#pragma once
// What an actor (the player's pawn) could use right now: the hacking trigger it stands in, the nearest door fitted to
// an edge of its region and the nearest dead body with something left to take.
// The caller owns a list of at most four candidates kept nearest first. Main thread.
#include <cstdint>

#include "app/core/maths.h"

class CActor;

enum InteractionKind : int32_t {
    kInteractItem = 0,     // a content item (id: its content index)
    kInteractTrigger = 1,  // a hacking trigger (id: its index in the current area's triggers, -1 not found)
    kInteractDoor = 2,     // a door on an edge (id: the edge index)
    kInteractBody = 3,     // a dead body (id: its controller's NPC record)
    kInteractAmmo = 4,     // an ammunition pick-up (id: its content index)
};

struct InteractionCandidate {
    int32_t kind;
    int32_t id;
    float distance;  // units from the actor's reference point (0 for a trigger)
};
constexpr int kMaxInteractionCandidates = 4;

// -1, 0 or 1 by distance, the smaller first.
int CompareInteractionCandidates(const InteractionCandidate& a, const InteractionCandidate& b);
// Into the sorted list: appended while it holds fewer than four; a full list takes the candidate in place of the
// first entry farther than it (the last falls out), and not at all when none is farther.
void InsertInteractionCandidate(int32_t& count, InteractionCandidate* list, const InteractionCandidate& candidate);

// What the search needs besides the actor and the map: whether the player's state offers the hacking game, and the
// level scripts' interaction restriction (doors only of found collectables, no bodies) with its collectable test.
struct InteractionContext {
    bool hackAvailable = false;
    bool restricted = false;
    bool (*collectableFound)(int32_t collectable) = nullptr;
};

// The trigger, door and body candidates of the actor's region added to the list; nothing when the region is
// negative or there is no map.
void CollectInteractionCandidates(const CActor& actor, InteractionCandidate* list, int32_t& count,
                                  const InteractionContext& context);
// The content items in front of the actor within reach of its reference point and in its sight there, nearest first
// (kind 4 an ammunition pick-up, else 0; id the content index); its own linked object is none. Nothing when the region
// is negative or there is no map.
void FindInteractionCandidates(const CActor& actor, InteractionCandidate* list, int32_t& count);
// The actor's reference point: its character's head bone, else 170 above its place.
Vec3 InteractionReferencePoint(const CActor& actor);
