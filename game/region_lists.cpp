#include "game/region_lists.h"

#include <algorithm>

#include "app/core/sync.h"

namespace {

struct RegionList {
    CriticalSection lock;
    int32_t regions[kMaxViewpointRegions];
    int count = 0;
    void Set(const int32_t* r, int n, int cap) {
        n = r ? std::clamp(n, 0, cap) : 0;
        ScopedLock hold(lock);
        std::copy(r, r + n, regions);
        count = n;
    }
};

RegionList& Active() {
    static RegionList list;
    return list;
}
RegionList& Viewpoints(int k) {
    static RegionList lists[kViewpointRegionLists];
    return lists[k];
}

}  // namespace

void SetActiveRegions(const int32_t* regions, int n) { Active().Set(regions, n, kGameActiveRegions); }

int GetActiveRegions(int32_t* out, int max) {
    RegionList& list = Active();
    ScopedLock hold(list.lock);
    const int n = out ? std::clamp(list.count, 0, std::max(max, 0)) : 0;
    std::copy(list.regions, list.regions + n, out);
    return n;
}

void SetViewpointRegions(int list, const int32_t* regions, int n) {
    if (list >= 0 && list < kViewpointRegionLists) Viewpoints(list).Set(regions, n, kMaxViewpointRegions);
}

int GetViewpointRegions(int32_t* out, int n) {
    int found = 0;
    for (int k = 0; k < kViewpointRegionLists && out; ++k) {
        RegionList& list = Viewpoints(k);
        ScopedLock hold(list.lock);
        for (int i = 0; i < list.count && found < n; ++i)
            if (std::find(out, out + found, list.regions[i]) == out + found) out[found++] = list.regions[i];
    }
    return found;
}

void ClearRegionLists() {
    SetActiveRegions(nullptr, 0);
    for (int k = 0; k < kViewpointRegionLists; ++k) SetViewpointRegions(k, nullptr, 0);
}
