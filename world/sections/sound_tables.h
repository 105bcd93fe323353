#pragma once
// The sound system's tables in the global block: the cue-id list (section 5), the six-word
// list (6), cue-name lists (9), music records (10), named 7-word tables (11), ducking
// categories (12), named values (13) and stream cue groups (14).
#include "world/sections/word_stream.h"

class ZWMap;
struct ZWSoundTables;

bool ZWIsSoundTableSection(int s);
// Reads section s into the map's sound tables; map null only walks and checks.
void ZWReadSoundTable(ZWWordReader& r, ZWMap* map, int s);
void ZWWriteSoundTable(ZWWordWriter& w, ZWMap& map, int s);
// Releases every list of the tables, nested lists included.
void ZWFreeSoundTables(ZWSoundTables& tables);
