#pragma once
// Graph-script elements of an area as the map data holds them (section 34).
#include <cstdint>
#include <string>
#include <vector>

class ZWMap;
class ZWWordReader;
class ZWWordWriter;

struct ZWGraphElementRecord {
    uint32_t uid = 0;
    uint32_t flags = 0;  // masked with 0x70FF2398 on reading
    uint32_t version = 0;
    uint32_t type = 0;  // 0..130
    uint32_t valueA = 0;
    std::string text;
    std::vector<uint32_t> links;  // pairs: target, four byte fields
    std::vector<uint8_t> params;  // the type's parameter block as its bytes
};

// Element type of the type word: its low 16 bits when bit 16 is set, else the older coding
// (bits 0..3, and bits 4 and up moved up by two); a type above 130 becomes 0.
uint32_t ZWGraphElementType(uint32_t word);
// Reads section 34 (map null: walks it); on reading, the records go to the area's store, their
// uids to uid table 16, and the section's bytes are kept in the marked form.
void ZWReadGraphElements(ZWWordReader& r, ZWMap* map, int area);
// The marked form; leaveOut omits elements whose flags hold both 0x8000 and 8.
void ZWWriteGraphElementList(ZWWordWriter& w, const std::vector<ZWGraphElementRecord>& elements, bool leaveOut);
// The current area's element of a uid, null when none.
const ZWGraphElementRecord* ZWFindGraphElement(ZWMap& map, uint32_t uid);
// Removes element index of a list: its data and links go, its uid leaves uid table 16 (the table's current area)
// and the last element moves into its slot (its uid then finds the slot). An index outside the list does nothing.
void DeleteGSElement(std::vector<ZWGraphElementRecord>& list, int index);
// Writes the area's element list anew into the kept form of section 34 (after an edit of the records).
void ZWKeepGraphElementBytes(ZWMap& map, int area);
