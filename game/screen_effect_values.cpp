#include "game/screen_effect_values.h"

ScreenEffectValues g_ScreenEffectValues = {};
