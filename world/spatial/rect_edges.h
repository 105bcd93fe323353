#pragma once
// Edge pieces computed from an area's rectangles: every side of every rectangle, with the
// overlaps of sides on the same line cut out as shared pieces that name both rectangles.
#include <cstdint>

#include "app/core/engine_array.h"
#include "world/map_records.h"

// One piece of a rectangle side.
struct RectEdge {
    float start, end;  // along the line; start < end for a usable piece
    float line;        // fixed coordinate: a y for a piece along x, an x for one along y
    float top, base;
    uint32_t axis;         // 1 along x, 0 along y
    int32_t attr[4];       // attribute words of the matched pair edge; attr[0] wall value, -1 open
    int32_t rect;          // the rectangle whose side this is
    int32_t neighbour;     // the rectangle across a shared piece, -1 open
    int32_t inward;        // +1 on the low side of its rectangle, -1 on the high side
    int32_t pairEdge;      // matched rectangle-pair edge, -1 none
    int32_t chain[2];      // next piece in the chain of rect and of neighbour, -1 ends
    float zero;
    uint32_t descValue;
};

// A saved rectangle pair of the computed-edge mode: uid A is the smaller after normalising.
struct ZWRectPairEdge {
    uint32_t uid;
    uint32_t word1;
    uint32_t uidA, uidB;
    int32_t firstA, firstB;  // -1 none
    int32_t value;
    uint32_t word2;
    int32_t secondA, secondB;
    uint32_t word3;
    int32_t thirdA, thirdB;
    uint32_t dirt[2][2];     // per rectangle side: dirt value, dirt second value
    uint32_t wetBump[6];     // str, spd, envMod, clr, flags, ttime (ZWWetBumpWord order); clr 0xffffff at add
    uint32_t filled[3];
    uint32_t selectionSet;  // the editor's selection set (uid), 0 none

    void Normalise();
    // Appends a normalised rectangle-pair edge to the area; its index, -1 on failure.
    static int Add(class ZWMap& map, int area, uint32_t uidA, uint32_t uidB, int32_t firstA, int32_t firstB,
                   int32_t value, uint32_t word);
};
static_assert(sizeof(ZWRectPairEdge) == 108);

// Packed lists of variable-size entries (an engine array read as bytes): each entry is 32-bit
// words, the first its size in bytes counting itself, the next two the ids it joins.
// The entry at byteOffset: its two ids and the offset of the next entry; 0 at the end or when
// the size word is below 12, not whole words, or runs past the list.
int PackedListEntry(const KLTArray& list, int byteOffset, uint32_t* outA, uint32_t* outB, int* outNext);
// Byte offset of the entry whose two ids are a and b, in that order; -1 when absent.
int FindLinkEntry(const KLTArray& list, uint32_t a, uint32_t b);
// Rewrites the ids of the entry at byteOffset; 0 when there is no entry there.
int SetPackedListIds(KLTArray& list, int byteOffset, uint32_t a, uint32_t b);

struct QenRectList {
    KLTArrayOf<ZWRect>* rects;
    KLTArrayOf<RectEdge> pieces;
    uint32_t edgesChanged;

    // Replaces the pieces by those of the current rectangles; sets edgesChanged.
    void CalculateRectEdges();
    // Chains every piece to its rectangle and its neighbour; first-edge heads of the rectangles.
    void LinkEdgePieces();
    int AddEdgePiece(int rect, float start, float end, float line, uint32_t axis, float top, float base);
    int PieceCount() const { return pieces.Count() > 0 ? pieces.Count() : 0; }
};
