#pragma once
// The player's controller: the AI events that reach her pawn turn her head toward them. Each accepted event makes
// (or refreshes) one head-only look task of its own duration and order; the order check keeps a more urgent look
// from being overtaken by a lesser one. Main thread, during the AI update and the player's frame.
#include <cstdint>

struct AIEvent;
struct CharacterController;
class CAIController;

// The look that an event asks for: its seconds, its order, and whether the camera's state rules apply.
struct PlayerLookRule {
    float seconds;
    int32_t order;
    bool camera;
    bool withinFacing;  // the point must lie within 70 degrees of the pawn's facing
};
// False when the event's kind and description make no look.
bool FindPlayerLookRule(const AIEvent& event, PlayerLookRule& out);
// Whether the character's state lets her look: the normal set of states, or the camera's.
bool IsPlayerLookStateAllowed(const CharacterController* character, bool camera);
// The state allows a look and the controller has no task, or its first task's order is at least `order`.
bool CanPlayerLookAt(const CAIController& controller, int32_t order, bool camera);
// The level's line of the player's head looks (nothing without a player controller).
void PrintPlayerLooks();
