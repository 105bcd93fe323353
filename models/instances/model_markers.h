#pragma once
// The markers of a model: points with a direction in the model's own space, carried by its file and handed to
// each instance made from it (clones too). A model without markers has an empty list. Guarded: the editor host
// reads them on its own thread.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "models/instances/model_instance_table.h"

struct ModelMarker {
    Vec4 point;      // w 1
    Vec4 direction;  // w 0
};

constexpr int32_t kModelMarkerLimit = 256;

// Replaces the instance's list (an empty list removes it); refused (0) for handle 0 or more than the limit.
int SetModelInstanceMarkers(ModelInstanceHandle handle, const ModelMarker* markers, int32_t count);
// The instance's markers; empty when it has none.
std::vector<ModelMarker> GetModelInstanceMarkers(ModelInstanceHandle handle);
// The list of a deleted instance goes with it.
void ForgetModelInstanceMarkers(ModelInstanceHandle handle);
