#include "models/instances/model_markers.h"

#include <mutex>
#include <unordered_map>

namespace {
std::mutex g_markerLock;
// Keyed by the instance's slot, so a plain handle finds the list too; a delete drops it before the slot is reused.
std::unordered_map<uint32_t, std::vector<ModelMarker>>& Markers() {
    static std::unordered_map<uint32_t, std::vector<ModelMarker>> markers;
    return markers;
}
}  // namespace

int SetModelInstanceMarkers(ModelInstanceHandle handle, const ModelMarker* markers, int32_t count) {
    if (handle <= 0 || count < 0 || count > kModelMarkerLimit || (count && !markers)) return 0;
    std::lock_guard<std::mutex> lock(g_markerLock);
    if (count == 0) Markers().erase(ModelRecordIndex(handle));
    else Markers()[ModelRecordIndex(handle)].assign(markers, markers + count);
    return 1;
}

std::vector<ModelMarker> GetModelInstanceMarkers(ModelInstanceHandle handle) {
    if (handle <= 0) return {};
    std::lock_guard<std::mutex> lock(g_markerLock);
    auto it = Markers().find(ModelRecordIndex(handle));
    return it == Markers().end() ? std::vector<ModelMarker>() : it->second;
}

void ForgetModelInstanceMarkers(ModelInstanceHandle handle) {
    if (handle <= 0) return;
    std::lock_guard<std::mutex> lock(g_markerLock);
    Markers().erase(ModelRecordIndex(handle));
}
