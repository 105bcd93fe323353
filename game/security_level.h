#pragma once
// The security level: one signed word set by scripts and graph actions and read by the systems
// that react to it.
#include <cstdint>

extern int32_t g_SecurityLevel;
// The tharne override, the word after the security level (0 at start).
extern int32_t g_TharneOverride;

// The player's permitted actions: bit k permits "Jog", "Jump", "Climb", "Sneak", "Roll", "Torch",
// "ZEPT", "Weapon" (k = 0..7); all permitted at start.
extern uint32_t g_PlayerActionPermissions;
