#pragma once
// The state, event, variable and animation-state event names of each graph set, as the build
// generates them from the behaviour name files (id and name pairs in id order).
#include <cstdint>

struct BehaviourNameEntry {
    int16_t id;
    const char* name;
};

struct BehaviourNameTable {
    const BehaviourNameEntry* entries;
    int32_t count;
};

enum class BehaviourNameKind { kStates, kEvents, kVariables, kAnimStateEvents };

// The names of a set (an empty table for a set without such names or outside 0..13).
BehaviourNameTable GetBehaviourNames(BehaviourNameKind kind, int32_t graphSet);
