#pragma once
// Exports through which an editor host moves, turns and measures map items while the user drags them, and turns
// an item's new state into the matching commit when the drag ends. Items are named by (uid, uid table): 1
// rectangles, 5 content items, 6 connected content, 7 lights, 34 edge parts, in the current area. Vectors are four
// floats. The host holds the map access lock around them.
#include <cstddef>
#include <cstdint>
#include <vector>

class ZWMap;
struct ZWRegionItem;

#include "app/core/maths.h"

class ZWMap;

extern "C" {
int ZWMapGetItemPosition(uint32_t uid, int table, int end, float* out);
float ZWMapGetItemSize(uint32_t uid, int table);
int ZWMapGetItemOrientation(uint32_t uid, int table, float* outA, float* outB);
int ZWMapSetItemOrientation(uint32_t uid, int table, int reserved, const float* a, const float* b);
int ZWMapSetItemPosition(uint32_t uid, int table, int end, const float* position, const float* anchor, int* moved,
                         int noSnap);
// -1 no record of the table has the uid; 0 the world server has not accepted the login (nothing sent); 1 sent;
// the record's index when the combination sends nothing.
int ZWMapCommitItemChange(uint32_t uid, int table, int reserved, int mode);
int ZWMapCommitItemColour(uint32_t uid, int table, int reserved, int flag);
// Highlights the models of the region whose item has the uid (tint 4, 0, 0, 1); content flagged 0x100 shows
// (1, 0, 1, 0.5); the item highlighted before gets its stored tint back. Region -1 does nothing.
void ZWSetRenderHighlight(int region, uint32_t uid);
// With flags bit 0, the debug lines of the markers of the models of the region whose item has the uid: each from
// its point to point + 10 x its direction, in world space. The lines replace those of the call before and are
// drawn by every frame until the next call; the uid is remembered.
void ZWRenderHighlightExtras(int region, uint32_t uid, int flags);
}

// A highlight extra: a line of width 0.1 in 0xFF8080FF.
constexpr float kZWHighlightLineWidth = 0.1f;
constexpr uint32_t kZWHighlightLineColour = 0xFF8080FFu;
struct ZWHighlightLine {
    Vec3 points[2];
};
// The lines of the last ZWRenderHighlightExtras (the frame's render draws them) and the uid it was given.
std::vector<ZWHighlightLine> ZWHighlightExtraLines();
uint32_t ZWHighlightExtrasUid();

// The uid of the map item whose model a region item is (the mesher's models of an edge or a rectangle and an edge
// part's model by the uid they carry, content and connected content by their index in the current area); 0 when
// the item does not carry it.
uint32_t RegionItemUid(ZWMap& map, const ZWRegionItem& item);
// The uid ZWSetRenderHighlight was last given.
uint32_t ZWHighlightedUid();

// Where the commits built from items go (the link's outgoing-commit hook) and whether the world server has
// accepted the login; the tests take them.
struct ZWItemCommitSink {
    void (*send)(const void* message, size_t length);
    int (*loggedIn)();
};
extern ZWItemCommitSink g_ZWItemCommitSink;

// Joins the ends of connected-content item i to another item's end within 40 units (end 3: the whole item moves;
// end 1 or 2: that end is dragged and the item stretches).
void SnapConnectedContent(ZWMap& map, int item, int end);
