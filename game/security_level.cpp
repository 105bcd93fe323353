#include "game/security_level.h"

int32_t g_SecurityLevel = 0;
