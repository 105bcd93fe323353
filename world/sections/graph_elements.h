#pragma once
// Section 34 of the per-area block: the area's graph-script elements (world/graphs), read into and
// written from the map's `GSGraph` of the area in the marked form.
#include <cstdint>

class ZWMap;
class ZWWordReader;
class ZWWordWriter;
struct GSElement;
struct GSGraph;

// Element type of the type word: its low 16 bits when bit 16 is set, else the older coding
// (bits 0..3, and bits 4 and up moved up by two); a type above 130 becomes 0.
uint32_t ZWGraphElementType(uint32_t word);
// One stored element into e: stored flags, kind, block format, rectangle, description, links and block.
// With graph null the record is only walked; otherwise its links, text and block come to be the
// element's (a block from the arena of its kind's size, or one the graph holds when the stored block is
// larger). Returns 0 when the words run out (e then owns nothing).
int GSElementReader(ZWWordReader& r, GSGraph* graph, GSElement& e);
// Reads section 34 (map null: walks it). On reading, the area's graph is replaced by the elements read,
// their uids go to uid table 16; a section that fails to read leaves the area without elements.
void ZWReadGraphElements(ZWWordReader& r, ZWMap* map, int area);
// The marked form of the graph's map elements (not the generated ones); leaveOut omits elements whose
// flags hold both 0x8000 and 8 (disabled roots, once linked). The kinds' run-time bytes and a Graph
// Function's expansion index are written as zero.
void ZWWriteGraphElements(ZWWordWriter& w, const GSGraph* graph, bool leaveOut);
// Section 34 of the map's area (an empty section when the area has no graph of this map).
void ZWWriteAreaGraphElements(ZWWordWriter& w, ZWMap& map, int area, bool leaveOut);
// The current area's element of a uid, null when none.
const GSElement* ZWFindGraphElement(ZWMap& map, uint32_t uid);
