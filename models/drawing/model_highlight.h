#pragma once
// The renderer's list of highlighted instances: model instances drawn once more, alpha-blended, over what the
// frame drew. The light editor's influence viewer puts the instance it shows there and draws the list over its
// panel. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "models/instances/model_instance_table.h"

constexpr int32_t kHighlightedModelCapacity = 16;
// The opacity the list draws with.
constexpr float kHighlightedModelOpacity = 0.5f;

// 1 when the instance is listed (or was already); 0 for a handle that is not live or a full list.
int AddHighlightedModel(ModelInstanceHandle handle);
int32_t HighlightedModelCount();
// Draws every listed instance that is still live and in view, alpha-blended with the list's opacity, and empties
// the list. It opens a scene submission of its own, so it is called once the frame's batch lists are drawn.
// Returns the instances drawn.
int32_t DrawHighlightedModels();
// What the last draw of a non-empty list drew.
int32_t HighlightedModelsLastDrawn();
void ClearHighlightedModels();

// A copy of an instance drawn elsewhere: its pivot on the point, turned to the axes, at the opacity.
struct ModelInstanceCopy {
    Vec4 point = {}, forward = {}, up = {};
    float opacity = 1.0f;
};
// Draws the instance once per copy, each alpha-blended in a scene submission of its own (drawn before the next
// copy moves it, so called once the frame's batch lists are drawn); the instance's position, axes and opacity are
// given back afterwards. Returns the copies drawn (culled ones and those of a hidden or dead instance are not).
int32_t DrawModelInstanceCopies(ModelInstanceHandle handle, const ModelInstanceCopy* copies, int32_t count);

constexpr int32_t kGhostPathPoints = 256;
// The ghosts of a held item along a throw's path of count points, pathLength long, whose running highlight is at
// phase seconds: one copy at every point at opacity 0.2, turned 60 degrees a point about the path's horizontal
// direction from the instance's own axes, and where the highlight passes a second copy at 0.2 + 0.5 of its
// strength (1 at its head, falling to 0 a quarter of the path behind it). Fills out (room for twice the points)
// and returns the copies; none for a dead instance.
int32_t LayOutModelGhostPath(ModelInstanceHandle handle, const Vec4* points, int32_t count, float pathLength,
                             float phase, ModelInstanceCopy* out);
// The layout drawn: returns the copies drawn.
int32_t DrawModelGhostPath(ModelInstanceHandle handle, const Vec4* points, int32_t count, float pathLength,
                           float phase);
