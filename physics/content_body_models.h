#pragma once
// The models' side of content bodies: a body moves its item's model instance (pivot and axes), the
// pivot is set to the model's local centre, and hull and mesh points come from the geometry of the
// model the asset's items are cloned from.
#include <cstdint>

#include "app/core/maths.h"

void MoveContentModel(uint32_t handle, const Vec4& position, const Vec4& forward, const Vec4& up);
// Fills the model entries of g_ContentBodyHooks.
void InstallContentBodyModelServices();
