#include "game/security_level.h"

int32_t g_SecurityLevel = 0;
uint32_t g_PlayerActionPermissions = 0xFFu;
int32_t g_TharneOverride = 0;
