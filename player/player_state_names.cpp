// The names of the player state machine's actions, and the lookups of action and state names (the state names are
// the transition table's), for the overlay, the history and the console.
#include <cstring>

#include "player/player_state_machine.h"

namespace {

const char* const kPlayerActionNames[kPlayerMachineActions] = {
    "Default",           "ZEPTHackGame",       "ToggleWaterPowers",  "Holster",
    "Reload",            "WaterPowerFire",     "WaterPowerCharge",   "WaterPowerNoCharge",
    "WaterPowerOverload", "StartAiming",       "StopAiming",         "WaterPowerChange",
    "QuickslotChange",   "ToggleZEPT",         "Sprint",             "CancelZEPT",
    "Unholster",         "Fire",               "Tase",               "WaterPowerSecondry",
    "FireChargedShot",   "ChargedShotOverload", "ForceCancelChargedShot",
};

}  // namespace

const char* PlayerStateMachine::GetStateName(int32_t s) {
    return s >= 0 && s < kPlayerStateCount ? kPlayerStateNames[s] : "NoState";
}

const char* PlayerStateMachine::GetActionName(int32_t a) {
    return a >= 0 && a < kPlayerMachineActions ? kPlayerActionNames[a] : "NoAction";
}

namespace {

// The index of the name in a table (exact); -1 when none.
int32_t FindName(const char* const* names, int32_t count, const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0) return i;
    return -1;
}

}  // namespace

int32_t PlayerStateMachine::FindState(const char* name) {
    return FindName(kPlayerStateNames, kPlayerStateCount, name);
}

int32_t PlayerStateMachine::FindAction(const char* name) {
    return FindName(kPlayerActionNames, kPlayerMachineActions, name);
}
