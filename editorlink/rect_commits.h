#pragma once
// Rectangle and edge commits of one area's floor plan: rectangles (uid table 1), the rectangle-pair records
// of the computed-edge mode (the edge descriptions, table 2) and the edge parts (table 34). Chain positions 1
// and 2.
#include <cstdint>

class ZWMap;
struct ZWCommit;

void ApplyRectangleCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyEdgeCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyEdgePartCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);

// Connector clipping (computed-edge mode only): connector rectangles (flag 2) that overlap rectangle `rect`
// are trimmed against it on their long axis; one trimmed away is deleted and its uid in the pair records and
// the link list becomes the rectangle's. The rectangle's index afterwards (lower when a connector before it
// went).
int ClipConnectorRectangles(ZWMap& map, int rect);
// Half-open overlap of two rectangles on x, y and height.
bool RectanglesOverlap(const struct ZWRect& a, const struct ZWRect& b);

// The area the game plays in: the chain's edits there rebuild the edges at once; edits of another area are
// rebuilt when that area is selected.
void SetCommitPlayArea(int area);
// The play area set last (-2 while none is known).
int CommitPlayArea();
