#include "water/source_head_heights.h"

#include <cmath>
#include <cstring>

#include "world/map.h"

namespace {

struct HeadHeightChange {
    int area, index;
    float from, to, seconds, elapsed;
};
HeadHeightChange s_changes[kMaxHeadHeightChanges];
int s_count = 0;

ZWWaterSource* Source(ZWMap& map, int area, int index) {
    return area >= 0 && area < kZWMaxAreas && index >= 0 && index < map.m_waterSources.count[area]
               ? map.m_waterSources.At(area, index)
               : nullptr;
}
float HeadHeight(const ZWWaterSource& s) {
    float h;
    std::memcpy(&h, &s.fileValues3[0], sizeof h);
    return h;
}
void SetHeadHeight(ZWWaterSource& s, float h) { std::memcpy(&s.fileValues3[0], &h, sizeof h); }

}  // namespace

int StartSourceHeadHeightChange(ZWMap& map, int index, float height, float seconds) {
    const int area = map.GetCurrentArea();
    ZWWaterSource* s = Source(map, area, index);
    if (!s || !std::isfinite(height) || !std::isfinite(seconds)) return 0;
    int slot = 0;
    while (slot < s_count && (s_changes[slot].area != area || s_changes[slot].index != index)) ++slot;
    if (seconds <= 0.0f) {
        SetHeadHeight(*s, height);
        if (slot < s_count) s_changes[slot] = s_changes[--s_count];
        return 1;
    }
    if (slot == s_count) {
        if (s_count == kMaxHeadHeightChanges) return 0;
        ++s_count;
    }
    const float from = HeadHeight(*s);
    s_changes[slot] = {area, index, std::isfinite(from) ? from : height, height, seconds, 0.0f};
    return 1;
}

void AdvanceSourceHeadHeights(ZWMap& map, float seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0f) return;
    for (int i = 0; i < s_count;) {
        HeadHeightChange& c = s_changes[i];
        ZWWaterSource* s = Source(map, c.area, c.index);
        c.elapsed += seconds;
        const bool done = !s || c.elapsed >= c.seconds;
        if (s) SetHeadHeight(*s, done ? c.to : c.from + (c.to - c.from) * (c.elapsed / c.seconds));
        if (done) s_changes[i] = s_changes[--s_count];
        else ++i;
    }
}

void ClearSourceHeadHeightChanges() { s_count = 0; }

int RunningHeadHeightChanges() { return s_count; }
