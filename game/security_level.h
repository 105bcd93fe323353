#pragma once
// The security level: one signed word set by scripts and graph actions and read by the systems
// that react to it.
#include <cstdint>

extern int32_t g_SecurityLevel;
