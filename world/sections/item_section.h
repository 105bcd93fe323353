#pragma once
// The item-table section of the map data: an item count, then one block per definition (its asset reference,
// name, description, core values, class and pick-up sound, its component indices and its 128 bytes of class
// data; 448 bytes plus 4 per component). The icons are runtime fields and are not stored.
#include <cstdint>
#include <string>
#include <vector>

#include "world/game_map.h"

class ZWWordReader;
class ZWWordWriter;

// Reads the section at the reader into out. A damaged section (a count or a component count that cannot fit in
// what remains, a block cut short) fails the reader at the damaged word, leaves out empty and, with message given,
// says what was damaged.
bool ReadItemSection(ZWWordReader& r, std::vector<ItemDef>& out, std::string* message = nullptr);
void WriteItemSection(ZWWordWriter& w, const std::vector<ItemDef>& items);
// The section's bytes alone.
std::vector<uint8_t> ItemSectionBytes(const std::vector<ItemDef>& items);
