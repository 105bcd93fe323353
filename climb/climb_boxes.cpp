#include "climb/climb_boxes.h"

#include <mutex>
#include <vector>

namespace {

std::mutex s_lock;
std::vector<ClimbBox> s_boxes;
int s_dropped = 0;

bool SameBox(const ClimbBox& a, const ClimbBox& b) {
    return a.region == b.region && a.centre.x == b.centre.x && a.centre.y == b.centre.y && a.centre.z == b.centre.z &&
           a.halfExtents.x == b.halfExtents.x && a.halfExtents.y == b.halfExtents.y &&
           a.halfExtents.z == b.halfExtents.z;
}

}  // namespace

void RegisterClimbBox(const Vec3& min, const Vec3& max, int region) {
    const ClimbBox box{MakeVec3((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f),
                       MakeVec3((max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f), region};
    std::lock_guard<std::mutex> hold(s_lock);
    // A region built again (streamed out and in) gives the same boxes: keep each once.
    for (const ClimbBox& b : s_boxes)
        if (SameBox(b, box)) return;
    if (int(s_boxes.size()) >= kMaxClimbBoxes) {
        ++s_dropped;
        return;
    }
    s_boxes.push_back(box);
}

int ClimbBoxCount() {
    std::lock_guard<std::mutex> hold(s_lock);
    return int(s_boxes.size());
}

int DroppedClimbBoxCount() {
    std::lock_guard<std::mutex> hold(s_lock);
    return s_dropped;
}

bool GetClimbBox(int i, ClimbBox& out) {
    std::lock_guard<std::mutex> hold(s_lock);
    if (i < 0 || i >= int(s_boxes.size())) return false;
    out = s_boxes[size_t(i)];
    return true;
}

int GetRegionClimbBoxes(int region, ClimbBox* out, int max) {
    std::lock_guard<std::mutex> hold(s_lock);
    int n = 0;
    for (const ClimbBox& b : s_boxes)
        if (b.region == region && n < max) out[n++] = b;
    return n;
}

void ClearClimbBoxes() {
    std::lock_guard<std::mutex> hold(s_lock);
    s_boxes.clear();
    s_dropped = 0;
}
