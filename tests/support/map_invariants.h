#pragma once
// Checks that the derived links of the map's current area agree both ways: every record that
// stores its region is listed by that region once and by no other, every region list names
// records that belong to it, and every rectangle's region lists it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "world/map.h"

namespace map_invariants {

// Counts, per record index, how many region lists name it and in which region.
struct Listing {
    std::map<int, std::vector<int>> regionsOf;
    std::string bad;
};

inline Listing Collect(ZWMap& map, KLTArrayOf<int32_t> ZWRegion::*list, int count, const char* what) {
    Listing l;
    for (int r = -1; r < map.GetRegionCount(); ++r) {
        ZWRegion* region = map.GetRegion(r);
        for (int k = 0; k < (region->*list).Count(); ++k) {
            int i = *(region->*list).At(k);
            if (i < 0 || i >= count) l.bad += std::string(what) + " list of region " + std::to_string(r) +
                                              " names record " + std::to_string(i) + " out of range; ";
            else l.regionsOf[i].push_back(r);
        }
    }
    return l;
}

// Records that store their region (-2 none): listed exactly by that region.
template <class RegionOf>
::testing::AssertionResult StoredRegionsAgree(ZWMap& map, KLTArrayOf<int32_t> ZWRegion::*list, int count,
                                              RegionOf regionOf, const char* what) {
    Listing l = Collect(map, list, count, what);
    std::string bad = l.bad;
    for (int i = 0; i < count; ++i) {
        int r = regionOf(i);
        const std::vector<int>& in = l.regionsOf[i];
        bool expectListed = r >= -1 && r < map.GetRegionCount();
        if (expectListed && (in.size() != 1 || in[0] != r))
            bad += std::string(what) + " " + std::to_string(i) + " stores region " + std::to_string(r) + " but is listed " +
                   std::to_string(in.size()) + " times; ";
        if (!expectListed && !in.empty())
            bad += std::string(what) + " " + std::to_string(i) + " has no region but is listed; ";
    }
    if (!bad.empty()) return ::testing::AssertionFailure() << bad;
    return ::testing::AssertionSuccess();
}

// Records that do not store their region: listed once, by the region of their position.
template <class PositionOf>
::testing::AssertionResult PlacedRecordsAgree(ZWMap& map, KLTArrayOf<int32_t> ZWRegion::*list, int count,
                                              PositionOf positionOf, const char* what) {
    return StoredRegionsAgree(
        map, list, count, [&](int i) { return map.GetRegionAtFocus(positionOf(i)); }, what);
}
// The whole check of the current area. Content items are checked by their stored region, which
// membership moves keep current between link resolutions.
inline ::testing::AssertionResult LinksAgree(ZWMap& map) {
    int a = map.GetCurrentArea();
    if (a < 0) return ::testing::AssertionFailure() << "no current area";
    std::string bad;
    auto add = [&](const ::testing::AssertionResult& r) {
        if (!r) bad += r.message();
    };
    // Rectangles and regions.
    for (int r = 0; r < map.GetRegionCount(); ++r) {
        ZWRegion* region = map.GetRegion(r);
        for (int k = 0; k < region->rects.Count(); ++k) {
            const ZWRect* rect = map.GetRect(*region->rects.At(k));
            if (!rect || rect->region != r) bad += "region " + std::to_string(r) + " lists a rectangle of another region; ";
        }
    }
    for (int i = 0; i < map.GetRectCount(); ++i) {
        int r = map.GetRect(i)->region;
        ZWRegion* region = r >= 0 ? map.GetRegion(r) : nullptr;
        int seen = 0;
        for (int k = 0; region && k < region->rects.Count(); ++k) seen += *region->rects.At(k) == i;
        if (r >= 0 && seen != 1) bad += "rectangle " + std::to_string(i) + " not listed once by its region; ";
    }
    add(StoredRegionsAgree(map, &ZWRegion::content, map.m_content.count[a],
                           [&](int i) { return map.m_content.At(a, i)->region; }, "content"));
    add(StoredRegionsAgree(map, &ZWRegion::connectedContent, map.m_connectedContent.count[a],
                           [&](int i) { return map.m_connectedContent.At(a, i)->region; }, "connected content"));
    add(StoredRegionsAgree(map, &ZWRegion::triggers, map.m_triggers.count[a],
                           [&](int i) { return map.m_triggers.At(a, i)->region; }, "trigger"));
    add(StoredRegionsAgree(map, &ZWRegion::particleSystems, map.m_particleSystems.count[a],
                           [&](int i) { return map.m_particleSystems.At(a, i)->region; }, "particle system"));
    add(PlacedRecordsAgree(map, &ZWRegion::cameras, map.m_cameras.count[a],
                           [&](int i) { return Vec3FromVec4(map.m_cameras.At(a, i)->position); }, "camera"));
    add(PlacedRecordsAgree(map, &ZWRegion::sounds, map.m_sounds.count[a],
                           [&](int i) { return Vec3FromVec4(map.m_sounds.At(a, i)->position); }, "sound"));
    add(PlacedRecordsAgree(map, &ZWRegion::constraints, map.m_constraints.count[a],
                           [&](int i) { return Vec3FromVec4(map.m_constraints.At(a, i)->position); }, "constraint"));
    // A light is listed by its home region (and perhaps by regions it reaches).
    for (int i = 0; i < map.m_lights.count[a]; ++i) {
        const ZWLight* l = map.m_lights.At(a, i);
        ZWRegion* home = map.GetRegion(l->region);  // -1: the map-wide region
        if (!home) continue;
        bool listed = false;
        for (int k = 0; k < home->lights.Count(); ++k) listed |= *home->lights.At(k) == i;
        if (!listed) bad += "light " + std::to_string(i) + " not listed by its region; ";
    }
    if (!bad.empty()) return ::testing::AssertionFailure() << bad;
    return ::testing::AssertionSuccess();
}

}  // namespace map_invariants
