#include "physics/part_hooks.h"

PhysicsPartHooks g_PhysicsPartHooks = {};
