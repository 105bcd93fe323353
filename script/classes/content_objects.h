#pragma once
// What the content class shares with the inventory and the tests: the component list of a
// container item, the region listing of an item, the emissive channel rule and the rotation
// built from two axes.
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;
struct lua_State;
struct ZWContent;

// The rotation (a unit quaternion) whose axes are the first vector, the second made perpendicular
// to it, and their cross product; false for a zero axis or two parallel axes.
bool BuildRotationFromAxes(const Vec3& first, const Vec3& second, Vec4& out);
// int(value x 255) kept to its low 8 bits (1.5 gives 126, -0.5 gives 129); 0 for a product that
// is not finite.
uint8_t EmissiveChannel(float value);
// True when some region 0..count-1 of the map lists the content index.
bool IsContentInAnyRegion(ZWMap* map, int index);

// A container's components: a 16-bit count and at most five 16-bit content indices, kept in the
// item's first runtime list (renumbered by the map when content is removed).
int ContentComponentCount(const ZWContent& c);
int ContentComponent(const ZWContent& c, int i);  // -1 outside the list
// Stores item as a component of container: true when it is listed already or was added (the item
// then leaves play, its model hidden); false for items outside the current area, an item and
// itself, items flagged 0x10004 and a full list.
bool StoreContentComponent(ZWMap* map, ZWContent* container, ZWContent* item);

void RegisterContentClass(lua_State* L);
