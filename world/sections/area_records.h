#pragma once
// Record sections of the per-area block that fill the map's own record arrays: the fixed-size
// records (sound records, water sources, cameras, reverb, HDR and AO settings, constraints,
// reflectors, dirt information, water and fog parameters), Bezier curves, zones, region names,
// the area's word lists, packed link bytes and trailer records, the preset identifiers and
// references, and the map-wide area music table.
#include <cstdint>

#include "world/sections/word_stream.h"

class ZWMap;

// True for a section number read and written here.
bool ZWIsAreaRecordSection(int s);
// True for a section here whose count is a header word.
bool ZWIsHeaderCountedRecordSection(int s);
// Reads section s into the area's records (map null: walks and checks only). headerCount is
// the header word of a header-counted section.
void ZWReadAreaRecordSection(ZWWordReader& r, ZWMap* map, int area, int s, uint32_t headerCount);
// Writes section s from the area's records. The empty form writes nothing for header-counted
// sections and empty lists for the area's own lists; map-wide sections are always written.
void ZWWriteAreaRecordSection(ZWWordWriter& w, ZWMap& map, int area, int s, bool emptyForm);
// Header word of a header-counted section here: the record count of the area.
uint32_t ZWAreaRecordHeaderCount(ZWMap& map, int area, int s);

// The sections whose records hold lists of their own (area_lists.cpp): map materials (3),
// list sets (23), sequences (24), named string pairs (25), area items (36).
void ZWReadAreaListSection(ZWWordReader& r, ZWMap* map, int area, int s, uint32_t headerCount);
void ZWWriteAreaListSection(ZWWordWriter& w, ZWMap& map, int area, int s, bool emptyForm);
// Frees what the area's list sets, sequences, named string pairs and area items own and
// empties those arrays.
void ZWReleaseAreaLists(ZWMap& map, int area);
