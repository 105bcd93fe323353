#pragma once
// How one actor treats another, and how a controller's suspicion moves its alert status. Suspicion lies in 0..30
// after each alert update; above 20 (once the hold time has run out) or above 40 at once it raises the status by
// one, and the status falls back by one only when suspicion and hold time are both spent. Times in seconds.
#include <cstdint>

#include "ai/actors/ai_enums.h"

// Friend, hostile or neutral, by the pawn's and the other actor's types (ActorType_*).
BehaviourToGroup BehaviourBetweenTypes(int32_t pawnType, int32_t otherType);

struct AIAlertValues {
    float& suspicion;
    float minSuspicion;
    int32_t& status;     // AlertStatus_*
    int32_t& minStatus;  // its floor
    float& holdTime;
};
// One frame of dt seconds.
void UpdateAlertValues(const AIAlertValues& v, float dt);

// The hold time after a change of status, seconds; the suspicion that raises it, and that raises it at once.
constexpr float kAlertHoldTime = 3.0f;
constexpr float kAlertRaise = 20.0f;
constexpr float kAlertRaiseAtOnce = 40.0f;
constexpr float kMaxSuspicion = 30.0f;
