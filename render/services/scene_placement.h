#pragma once
// The scene loader's current placement, as the scene reader hands it to the services that place scene records:
// every position becomes position x scale + offset (the loader's unit switch is already folded into the scale).
#include "app/core/maths.h"

struct SceneLoadPlacement {
    float scale = 1.0f;
    Vec3 offset = {};
};
