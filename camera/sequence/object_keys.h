#pragma once
// What the object keys keep of the map's items: a content item's six inventory slots and whether it is out of
// play, the edges' wetness, the hiding and showing of content items, and the direction of a yaw and pitch and
// the blend of two orientation frames.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

class ZWMap;

constexpr int kInventorySlots = 6;
// The content items taken out of play (their collision away), emptied at the start of play.
struct ContentInventories {
    std::vector<int> hidden;
    bool Hidden(int content) const;
    void Clear() { hidden.clear(); }
};
extern ContentInventories g_ContentInventories;

// The run-time wetness of the map's edges (0 dry .. 1 soaked) that door and wall "Set Wet" keys blend, kept on the
// edge records. A negative edge or one past the map's edges reads 0 and takes nothing.
float GetEdgeWetness(ZWMap* map, int edge);
void SetEdgeWetness(ZWMap* map, int edge, float wetness);
// The content items a content item holds (the "Fill Slot" keys), kept on its record; 0 without the item.
int ContentInventoryCount(ZWMap* map, int content);
// Empties the inventories and dries the edges of the current area: the start of play.
void ResetContentKeyState(ZWMap* map);

// Takes the item out of play (hidden bits set, model hidden, collision away) and brings it back (hidden bits
// cleared, model shown, its body made again).
void HideContentItem(ZWMap* map, int content, int a, int b);
void ShowContentItem(ZWMap* map, int content, int a);
// The two-vector frame (forward, up) blended from `from` to `to` by the fraction: each vector blended and
// normalised, the second made square to the first. A blend that passes through a zero vector keeps `from`.
void InterpolateOrientation(const Vec3 from[2], const Vec3 to[2], Vec3 out[2], float fraction);
