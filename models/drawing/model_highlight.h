#pragma once
// The renderer's list of highlighted instances: model instances drawn once more, alpha-blended, over what the
// frame drew. The light editor's influence viewer puts the instance it shows there and draws the list over its
// panel. Main thread.
#include <cstdint>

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
