#include "ai/controller_alert.h"

#include <algorithm>

BehaviourToGroup BehaviourBetweenTypes(int32_t pawn, int32_t other) {
    auto in = [other](std::initializer_list<int32_t> types) {
        return std::find(types.begin(), types.end(), other) != types.end();
    };
    switch (pawn) {
    case ActorType_Cindral:
        if (in({1, 11, 14})) return BehaviourToGroup_Friend;
        if (in({0, 2, 3, 4, 6, 9, 10})) return BehaviourToGroup_Hostile;
        return BehaviourToGroup_Neutral;
    case ActorType_Player:
    case ActorType_Engineer:
        if (in({0, 3, 4, 9, 10})) return BehaviourToGroup_Friend;
        if (in({1, 2})) return BehaviourToGroup_Hostile;
        return BehaviourToGroup_Neutral;
    case ActorType_Passenger:
        if (in({0, 2, 3, 4, 6, 9, 10})) return BehaviourToGroup_Friend;
        return BehaviourToGroup_Hostile;
    default: return BehaviourToGroup_Neutral;
    }
}

void UpdateAlertValues(const AIAlertValues& v, float dt) {
    if (v.status != AlertStatus_Panic) {
        if ((v.suspicion > kAlertRaise && v.holdTime <= 0.0f) || v.suspicion > kAlertRaiseAtOnce) {
            ++v.status;
            v.holdTime = kAlertHoldTime;
            if (v.suspicion > kAlertRaiseAtOnce) v.suspicion = kAlertRaise;
        }
        if (v.status >= AlertStatus_Alert) v.minStatus = AlertStatus_Cautious;
    }
    if (v.suspicion <= 0.0f && v.holdTime <= 0.0f && v.status != v.minStatus) {
        --v.status;
        v.holdTime = kAlertHoldTime;
    }
    const float step = 8.0f * dt;
    v.suspicion = std::max(v.suspicion - step, std::min(v.suspicion, v.minSuspicion));
    v.holdTime -= step;
    v.suspicion = std::clamp(v.suspicion, 0.0f, kMaxSuspicion);
}
