#pragma once
// Least forms the object keys call until their own subsystems carry them: a content item's six
// inventory slots and whether it is out of play, the hiding and showing of content items, and the
// direction of a yaw and pitch and the blend of two orientation frames.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

class ZWMap;

constexpr int kInventorySlots = 6;
struct ContentInventories {
    struct Entry {
        int content;
        int count;
        int16_t slots[kInventorySlots];
    };
    std::vector<Entry> entries;
    std::vector<int> hidden;  // content items taken out of play
    Entry* Find(int content, bool make);
    bool Hidden(int content) const;
    void Clear() { entries.clear(), hidden.clear(); }
};
extern ContentInventories g_ContentInventories;

// The run-time wetness of the map's edges (0 dry .. 1 soaked) that door and wall "Set Wet" keys blend; held here
// until the edge records carry it. Every edge starts dry, and again whenever another map (or the same map with
// another edge count) asks. A negative edge or one past the map's edges reads 0 and takes nothing.
float GetEdgeWetness(ZWMap* map, int edge);
void SetEdgeWetness(ZWMap* map, int edge, float wetness);

// Takes the item out of play (its collision away) and brings it back (its body made again).
void HideContentItem(ZWMap* map, int content, int a, int b);
void ShowContentItem(ZWMap* map, int content, int a);
// The unit direction of yaw and pitch in degrees (game axes: up is -z); roll does not turn it.
Vec3 EulerDegreesToAxes(float yaw, float pitch, float roll);
// The two-vector frame (forward, up) blended from `from` to `to` by the fraction: each vector blended and
// normalised, the second made square to the first. A blend that passes through a zero vector keeps `from`.
void InterpolateOrientation(const Vec3 from[2], const Vec3 to[2], Vec3 out[2], float fraction);
