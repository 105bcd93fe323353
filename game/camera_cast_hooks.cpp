#include "game/camera_cast_hooks.h"

CameraCastHooks g_CameraCastHooks = {};
