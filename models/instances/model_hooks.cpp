#include "models/instances/model_hooks.h"

ModelAnimationHooks g_ModelAnimationHooks;
