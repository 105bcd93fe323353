#pragma once
// Least forms the object keys call until their own subsystems carry them: a content item's six
// inventory slots and whether it is out of play, the hiding and showing of content items, and the
// direction of a yaw and pitch.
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

// Takes the item out of play (its collision away) and brings it back (its body made again).
void HideContentItem(ZWMap* map, int content, int a, int b);
void ShowContentItem(ZWMap* map, int content, int a);
// The unit direction of yaw and pitch in degrees (game axes: up is -z); roll does not turn it.
Vec3 EulerDegreesToAxes(float yaw, float pitch, float roll);
