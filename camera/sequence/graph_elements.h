#pragma once
// The runnable form of an area's graph-script elements (the node graphs of the level editor): the
// elements with their flags, links, parameter blocks and root chains, linked from the map's element
// records after every load or edit, and the parameter layout of the element types, by which the
// runner finds an element's fields.
#include <cstdint>
#include <string>
#include <vector>

class ZWMap;

// Element flags.
constexpr uint32_t kGSJustActivated = 0x01, kGSActive = 0x02, kGSExpanded = 0x04, kGSDisabled = 0x08,
                   kGSFunction = 0x10, kGSHasBeenActivated = 0x20, kGSLatched = 0x40, kGSLatching = 0x80,
                   kGSSingleShot = 0x100, kGSReusable = 0x200, kGSVisited = 0x800, kGSHasOutputs = 0x1000,
                   kGSTraced = 0x2000, kGSRoot = 0x8000, kGSGated = 0x70000000;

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
    uint8_t blockFormat;
    uint32_t rectUid;  // the rectangle it stands in: its region and variable context
    GSLink* links;
    int32_t linkCount;
    uint8_t* params;  // laid out by the kind's parameter row
    uint32_t paramSize;
    GSElement* chainNext;  // the next element of its root's chain
    GSElement* root;       // the root whose chain it belongs to, null none
    const char* text;      // its description
};

// An area's graph: the elements and the storage of their links and parameter blocks.
struct GSGraph {
    std::vector<GSElement> elements;
    std::vector<GSLink> links;
    std::vector<uint8_t> params;
    std::vector<std::string> texts;
    int Count() const { return int(elements.size()); }
    GSElement* At(int i) { return i >= 0 && i < Count() ? &elements[size_t(i)] : nullptr; }
    int IndexOf(const GSElement* e) const {
        return e >= elements.data() && e < elements.data() + elements.size() ? int(e - elements.data()) : -1;
    }
};

// The graph of an area (built by GSLinkGraph; empty until then), null outside the areas.
GSGraph* GetAreaGraph(int area);
// Builds the area's graph from the map's element records (their flags, links and parameter blocks)
// and links it: every link finds its target element by uid, elements no link leads to are roots and
// active, and every root's chain is built breadth-first. A relink of the same records keeps the
// elements' run-time state. The map's element array of the area then holds one pointer per element.
void GSLinkGraph(ZWMap* map, int area);
// The rectangle uid of element i of the current area's graph, 0 when none.
uint32_t GSElementRect(ZWMap* map, int element);
// Drops every area's graph (tests, game shut-down).
void GSResetGraphs();

// Parameter types: byte sizes and the parameter rows of the element types.
constexpr int kGSParamTypes = 60;
constexpr int kGSParamRows = 554;
constexpr int kGSMaxKind = 130;
constexpr int kGSSelector = 15;  // the sub-kind selector: the next two row words are its row range
int GSParamTypeSize(int type);
// Builds the field offsets of every row once (also called on first use).
void GSBuildParamLayout();
// Byte offset of field n of a row (a kind row 0..130, or a sub-kind row 134..553), -1 when the row
// has no such field.
int GSParamOffset(int row, int field);
// The parameter type of field n of a row, 0 when none.
int GSParamType(int row, int field);
// The sub-kind row a kind's selector value picks: first + value inside [first, end), else first; -1
// for a kind without a selector.
int GSSubKindRow(int kind, int value);
// The block size of a kind (its fields with its largest sub-kind, and its run-time bytes); 4 above
// kind 130.
uint32_t GSKindBlockSize(int kind);
// The block size the layout gives (0 for a kind whose row the layout does not hold).
uint32_t GSLayoutBlockSize(int kind);
