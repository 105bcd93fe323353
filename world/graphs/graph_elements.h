#pragma once
// An area's graph-script elements (the node graphs of the level editor) as the map holds them: read
// from and written to the map data (section 34), edited by the editor link, and linked after every
// load or edit: links resolved, roots and their chains, old parameter blocks converted, function
// graphs inlined. Parameter blocks are carved from one arena of 256 KiB chunks. Main thread only.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/core/engine_array.h"
#include "world/graphs/graph_types.h"

class ZWMap;

// Element flags.
constexpr uint32_t kGSJustActivated = 0x01, kGSActive = 0x02, kGSExpanded = 0x04, kGSDisabled = 0x08,
                   kGSFunction = 0x10, kGSHasBeenActivated = 0x20, kGSLatched = 0x40, kGSLatching = 0x80,
                   kGSSingleShot = 0x100, kGSReusable = 0x200, kGSVisited = 0x800, kGSHasOutputs = 0x1000,
                   kGSTraced = 0x2000, kGSRoot = 0x8000, kGSExposedShift = 16, kGSGated = 0x70000000;
// The flag bits the map stores; the others start cleared when an element is read.
constexpr uint32_t kGSStoredFlags = 0x70FF2398u;
constexpr uint32_t kGSLinkOwned = 9;  // link storage kind: the element owns its link array

struct GSElement;
struct GSLink {
    uint32_t targetUid;
    GSElement* target;  // null when the uid names no element of the graph
    uint8_t bytes[4];   // the low four bits of the last hold the link kind
    int Kind() const { return bytes[3] & 0xF; }
};

struct GSElement {
    uint32_t uid;
    uint32_t flags;
    int16_t kind;
    uint8_t activations;  // since the element's last turn
    uint8_t blockFormat;  // 0, 1 an old parameter layout, 2 the current one
    uint32_t rectUid;     // the rectangle it stands in: its region and variable context
    GSLink* links;
    int32_t linkCount;
    int32_t linkCapacity;
    uint32_t linkStorage;  // kGSLinkOwned when links is the element's own heap block
    uint8_t* params;       // laid out by the kind's parameter row; null when none could be had
    uint32_t paramSize;
    GSElement* chainNext;  // the next element of its root's chain
    GSElement* root;       // the root whose chain it belongs to, null none
    const char* text;      // its description
    uint32_t storedSize;   // the bytes of its block the map data holds (at most paramSize)
    uint32_t textSize;     // the description's bytes as stored (it may hold zero characters)
};

// An area's graph: the map's elements first (recordCount of them), then the generated ones; the texts
// and the heap blocks (old-format blocks, blocks larger than their kind's) the elements point into.
struct GSGraph {
    std::vector<GSElement> elements;
    std::deque<std::vector<uint8_t>> heapBlocks;
    std::deque<std::string> texts;
    const ZWMap* owner = nullptr;  // the map whose area this is
    int recordCount = 0;
    int Count() const { return int(elements.size()); }
    GSElement* At(int i) { return i >= 0 && i < Count() ? &elements[size_t(i)] : nullptr; }
    int IndexOf(const GSElement* e) const {
        return e >= elements.data() && e < elements.data() + elements.size() ? int(e - elements.data()) : -1;
    }
};

// The graph of an area, null outside the areas.
GSGraph* GetAreaGraph(int area);
// The graph of the map's area: one another map left there is emptied first. Null outside the areas.
GSGraph* GSMapAreaGraph(ZWMap& map, int area);
// Empties the area's graph when it is the map's (its elements' storage goes; the arena starts over once
// no block of any graph is left).
void GSDropAreaGraph(const ZWMap& map, int area);
// Links the map's graph of the area: every link finds its target element by uid, elements no link
// leads to are roots and active, every root's chain is built breadth-first, old parameter blocks are
// converted and function graphs are inlined. The elements' run-time state and stored values stay as
// they are. The map's element array of the area then holds one pointer per element.
void GSLinkGraph(ZWMap* map, int area);
// Region preloading: adds to the set (each value once) the texture of every Override Texture Content
// Control and the content asset of every Content Spawn Misc Controls element the region lists.
void GSCollectRegionGraphAssets(ZWMap* map, int region, KLTArrayOf<uint32_t>& set);
// The sound a Sound Control element (type 74) of operation 0, 1, 8 or 9 plays (its row's field 1): 1 and the
// packed sound reference; 0 for any other element or a block too short.
int GSElementSoundReference(const GSElement& e, uint32_t* sound);
// The link steps over a graph: resolve, roots, chains, conversion, expansion.
void GSLinkElements(GSGraph& graph, ZWMap* map);

// Editing the map's elements (the section reader, the editor link's commits, the demo act's writer).
// Appends an element of kind 0 without a block in the current layout, its uid entered in uid table 16;
// the generated elements go first (the next link makes them again). Returns its index.
int GSAddElement(GSGraph& graph, uint32_t uid);
// A kind outside 0..130 becomes 0; the same kind with a block keeps it; else a zeroed arena block of the
// kind's size replaces the old one.
void GSSetElementKind(GSGraph& graph, GSElement& e, int kind);
// Copies n bytes into the element's block; a block too small for them is replaced by one of n bytes
// first (zeroed, the old contents kept). The stored size grows to n.
void GSSetElementBlock(GSGraph& graph, GSElement& e, const uint8_t* data, uint32_t n);
// A zeroed block of n bytes for the element: from the arena when n is at most the kind's block size,
// else one the graph holds; the old block goes. Null when none could be had.
uint8_t* GSNewElementBlock(GSGraph& graph, GSElement& e, uint32_t n);
void GSSetElementText(GSGraph& graph, GSElement& e, const char* text, uint32_t n);
// Appends a link (target uid, the four link bytes as one little-endian word) to the element's own array.
void GSAddLink(GSElement& e, uint32_t targetUid, uint32_t bytes);
// Removes link k (later links move down); an index outside the links does nothing.
void GSRemoveLink(GSElement& e, int k);
// The rectangle uid of element i of the current area's graph, 0 when none.
uint32_t GSElementRect(ZWMap* map, int element);
// Drops every area's graph and the parameter arena (tests, game shut-down).
void GSResetGraphs();

// Function graphs: removes the previous expansion, then inlines every Graph Function element whose
// function root resolves, up to four levels deep. Generated elements take uids 1, 2, 3 ... in order.
void GSExpandFunctionGraphs(GSGraph& graph, ZWMap* map);
void GSRemoveGeneratedElements(GSGraph& graph, ZWMap* map);
// Removes element i (the last element takes its slot); returns the new count. A negative or outside
// index does nothing. Removing one of the map's elements removes the generated ones first.
int GSRemoveElement(GSGraph& graph, int index);
// Releases an element's own link array and parameter block.
void FreeElementStorage(GSElement& e);
// The map's release of an element slot of its area array (the slot holds the element's pointer): the
// element's storage goes, and its next link builds it anew.
void GSReleaseElementSlot(void* slot);

// Old parameter blocks (formats 0 and 1: Value fields of 128 bytes) are rewritten in the current
// layout (Values of 32 bytes, at most 31 characters). Every copy is bounded by the old block's size;
// what it lacks reads as zero.
void GSConvertParamBlock(GSGraph& graph, GSElement& e, ZWMap* map);
// Copies the fields of one element's row into the new block at the cursor; onlyExposed copies only the
// fields whose exposure bit is set in mask. Returns the number of fields copied.
struct GSConvertState {
    const uint8_t* oldBlock;
    uint32_t oldSize;
    int32_t difference;  // old offset minus new offset
    uint8_t* newBlock;
    uint32_t newSize;
    uint32_t cursor;
};
int GSConvertParams(const GSElement& e, uint32_t mask, GSConvertState& s, bool onlyExposed);
int GSConvertParamField(int type, GSConvertState& s);

// The parameter arena: blocks of the size plus a 4-byte header, rounded to 16 bytes, from 256 KiB
// chunks. A block given back is reclaimed only when it is the last of its chunk. When the chunk table
// is full, the arena says so once and gives null.
constexpr uint32_t kGSArenaChunkBytes = 0x40000;
constexpr int kGSArenaChunks = 256;
uint8_t* GSParamArenaAlloc(uint32_t size);
void GSParamArenaFree(void* block);
void GSParamArenaReset();
int GSParamArenaChunkCount();
uint32_t GSParamArenaUsed(int chunk);
bool GSParamArenaOwns(const void* block);
// Tests: a smaller chunk table (0 restores 256).
void GSParamArenaSetChunkLimit(int chunks);

// Elements with bits 28-30 set run only while this switch is on (off at start).
int GSGetGatedElementSwitch();
void GSSetGatedElementSwitch(int value);
